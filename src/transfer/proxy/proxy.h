#pragma once

// Proxies from the environment, read as network tools on Linux read them:
//
//   http_proxy                for http addresses; lower case only, since CGI
//                             programs set HTTP_PROXY from a request's
//                             "Proxy:" header
//   https_proxy, HTTPS_PROXY  for https addresses
//   all_proxy, ALL_PROXY      for either, when the one above is not set
//   no_proxy, NO_PROXY        the hosts that are reached directly
//
// The lower-case name is read first. A variable that is set but empty means
// no proxy, and the ones after it are not read.
//
// A proxy address:
//
//   proxy  = [ scheme "://" ] [ user [ ":" password ] "@" ] host [ ":" port ]
//            [ "/" anything ]
//   scheme = "http" / "socks5" / "socks5h"   letter case ignored; none: http
//   host   = name / IPv4 / "[" IPv6 "]"      a name in any script
//   port   = 1*DIGIT                         1 to 65535; none: 1080
//
// with user and password percent-decoded; the last "@" ends the login, so
// a password may hold "@" and "/" as they are. The no_proxy list:
//
//   no_proxy = item *( "," item )            spaces around an item ignored
//   item     = "*"                           every host
//            / [ "." / "*." ] name [ "." ]   the name and its subdomains
//            / address [ "/" bits ]          an IPv4 or IPv6 address (IPv6
//                                            in brackets or not), or a range

#include "transfer/text/address.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The proxy variables by name; a variable that is not set is absent.
using ProxyEnvironment = std::map<std::string, std::string>;

// The proxy variables of this process: the one place they are read from.
ProxyEnvironment processProxyEnvironment();

enum class ProxyKind {
    Http,    // requests in absolute form, and CONNECT tunnels for https
    Socks5,  // SOCKS5, host names looked up by us
    Socks5h, // SOCKS5, host names looked up by the proxy
};

struct ProxyAddress {
    ProxyKind kind = ProxyKind::Http;
    std::string host; // its ASCII form; an IPv6 literal without brackets
    int32_t port = 0;
    // Percent-decoded; no user when the address has no "@".
    std::optional<std::string> user;
    std::string password;

    bool operator==(const ProxyAddress&) const = default;

    // "host:port", an IPv6 literal in brackets.
    std::string hostPort() const;
    // The address as failure texts show it: scheme, host and port, never
    // the user or the password.
    std::string shown() const;
    // Whether a user and password go to the proxy.
    bool hasLogin() const;
    // "Basic " and the base64 of user ":" password (RFC 7617).
    std::string basicAuthorization() const;
};

// The proxy a variable's value names. `variable` is only for the failure
// text: a value that cannot be used throws EIdBadProxyAddress naming the
// variable, never showing the value.
ProxyAddress parseProxyAddress(std::string_view value, std::string_view variable);

// Whether the no_proxy list covers `host` (its ASCII form; an IPv6 literal
// with or without its brackets). Names are compared without regard to letter
// case, and an address is covered only by an address or range, never by a
// name, and the other way round.
bool noProxyCovers(std::string_view noProxy, std::string_view host);

// The variable that names the proxy for a request, and its value.
struct ProxySetting {
    std::string variable;
    std::string value;
};

// The setting for a secure (https) or plain request; nullopt when no
// variable names a proxy, or the one that is read is empty.
std::optional<ProxySetting> proxySetting(const ProxyEnvironment& environment, bool secure);

// The proxy a request to `address` goes through (its host in ASCII form),
// or nullopt for a direct connection: none is set, no_proxy covers the
// host, or the address names no host. Throws EIdBadProxyAddress when the
// proxy it would use cannot be read.
std::optional<ProxyAddress> proxyFor(const ProxyEnvironment& environment,
                                     const HttpAddress& address);
