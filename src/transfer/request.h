#pragma once

// The request as it goes on the wire, every line ending in CR LF:
//
//   "GET " target " HTTP/1.1"
//   "Content-Type: text/html"
//   "Host: " host [ ":" port ]        (when there is a host)
//   "Accept: text/html, */*"
//   "User-Agent: Mozilla/3.0 (compatible; Quarrow/" maker-domain ")"
//   "Cookie: " cookies                 (when a stored cookie matches)
//   extra lines                        (a resumed body's Range and If-Range)
//   ""
//
// Nothing else is ever sent: no Connection, Referer or credentials.

#include "transfer/address.h"

#include <string>
#include <string_view>

// Every header goes on one line, however long: servers refuse folded lines
// (RFC 9112, 5.2, forbids senders to fold).

std::string userAgent();

// The whole request text; `cookies` is the Cookie value, empty for none;
// `extraLines` are whole header lines, each ending in CR LF.
std::string buildRequest(const HttpAddress& address, std::string_view cookies,
                         std::string_view extraLines = {});
