#pragma once

// The request as it goes on the wire, every line ending in CR LF:
//
//   "GET " target " HTTP/1.1"
//   "Content-Type: text/html"
//   "Host: " host [ ":" port ]        (when there is a host)
//   "Accept: text/html, */*"
//   "User-Agent: Mozilla/3.0 (compatible; Quarrow/" maker-domain ")"
//   "Cookie: " cookies                 (when a stored cookie matches)
//   ""
//
// Nothing else is ever sent: no Connection, Range, Referer or credentials.

#include "transfer/address.h"

#include <string>
#include <string_view>

// Lines longer than this are folded (only a Cookie line ever grows so long).
inline constexpr std::size_t kHeaderFoldLength = 1024;

std::string userAgent();

// Folds one header line longer than kHeaderFoldLength onto continuation
// lines, each beginning with a space; a break falls just after a space, tab
// or comma that does not stand between double quotes, as late as the length
// allows. Shorter lines come back unchanged.
std::string foldHeaderLine(std::string_view line);

// The whole request text; `cookies` is the Cookie value, empty for none.
std::string buildRequest(const HttpAddress& address, std::string_view cookies);
