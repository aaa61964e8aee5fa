#pragma once

// Opening a connection to an origin server, directly or through a proxy:
//
//   direct           connect to the origin; TLS for https
//   http proxy       connect to the proxy; for https a CONNECT tunnel, then
//                    TLS with the origin inside it (plain requests go to
//                    the proxy in absolute form, see request.h)
//   socks5, socks5h  connect to the proxy, log in if it has a login, have it
//                    connect to the origin (by the address we looked up, or
//                    by name); then TLS for https
//
// TLS inside a tunnel is the origin's: its certificate is checked for the
// origin's name, which also goes in SNI. Everything up to the tunnel counts
// towards the connect limit and is waited for with the connection's own
// waits, so Cancel works all along. A failure on the proxy's side says so
// (EIdProxyFailure); a Cancel stays "Not Connected".

#include "transfer/net/connection.h"
#include "transfer/proxy/proxy.h"
#include "transfer/text/address.h"

#include <cstdint>
#include <optional>

// Opens `connection` to the origin `address` names, on `port`, through
// `proxy` when there is one.
void openRoute(Connection& connection, const std::optional<ProxyAddress>& proxy,
               const HttpAddress& address, int32_t port);
