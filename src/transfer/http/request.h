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
// Through an http proxy an http request names its whole address (the
// absolute form, RFC 9112, 3.2.2: "GET http://" host [ ":" port ] target)
// and, when the proxy has a login, carries
//
//   "Proxy-Authorization: Basic " credentials   (after User-Agent)
//
// which the proxy takes for itself and never passes on. An https request
// through one goes inside a tunnel that this request opens (RFC 9110, 9.3.6):
//
//   "CONNECT " host ":" port " HTTP/1.1"
//   "Host: " host ":" port
//   "User-Agent: " ...
//   "Proxy-Authorization: Basic " credentials   (when the proxy has a login)
//   ""

#include "transfer/proxy/proxy.h"
#include "transfer/text/address.h"

#include <string>
#include <string_view>

// Every header goes on one line, however long: servers refuse folded lines
// (RFC 9112, 5.2, forbids senders to fold).

std::string userAgent();

// The whole request text; `cookies` is the Cookie value, empty for none;
// `httpProxy` the http proxy a plain request goes through, if any;
// `extraLines` are whole header lines, each ending in CR LF.
std::string buildRequest(const HttpAddress& address, std::string_view cookies,
                         const ProxyAddress* httpProxy = nullptr, std::string_view extraLines = {});

// The request for a tunnel to `host` and `port` (the origin's host as the
// address names it, an IPv6 literal in its brackets) through `proxy`.
std::string buildConnectRequest(std::string_view host, int32_t port, const ProxyAddress& proxy);
