/*
 * Turns the proxy environment variables into a proxy address for one origin, or into none for a
 * direct connection. processProxyEnvironment copies the variables into a map, and the later steps
 * read only that map. proxyFor chooses a setting by the origin's scheme, drops it when the
 * no-proxy list covers the host, and parses what is left. A malformed address ends in
 * EIdBadProxyAddress, which is given the variable's name.
 */
#include "transfer/proxy/proxy.h"

#include "transfer/text/failures.h"
#include "transfer/text/idn.h"
#include "transfer/text/textrules.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// A proxy address without a port means 1080, SOCKS's port, whatever its
// scheme: curl reads it so.
constexpr int32_t kDefaultProxyPort = 1080;
// RFC 1929 gives the user name and the password one length byte each.
constexpr std::size_t kLongestSocksLogin = 255;

// HTTP_PROXY in capitals is left out: under CGI that name carries a request's Proxy header, so
// reading it would let a request choose the proxy.
constexpr std::array kVariables = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The first of `names` that is set.
std::optional<ProxySetting> firstSet(const ProxyEnvironment& environment,
                                     std::initializer_list<const char*> names) {
    // A variable set to an empty value counts as found and ends the search, so an empty
    // https_proxy hides HTTPS_PROXY.
    for (const char* name : names)
        if (const auto found = environment.find(name); found != environment.end())
            return ProxySetting{name, found->second};
    return std::nullopt;
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        // Missing bytes count as zero, and a digit is real only while j <= count. The single byte
        // "M" (0x4d) makes the group 0x4d0000, whose first two digits are 19 and 16, so the result
        // is "TQ==".
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            encoded += j <= count ? kDigits[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
    return encoded;
}

std::optional<ProxyKind> kindOfScheme(std::string_view scheme) {
    if (equalsNoCase(scheme, "http"))
        return ProxyKind::Http;
    if (equalsNoCase(scheme, "socks5"))
        return ProxyKind::Socks5;
    if (equalsNoCase(scheme, "socks5h"))
        return ProxyKind::Socks5h;
    return std::nullopt;
}

const char* schemeOf(ProxyKind kind) {
    switch (kind) {
    case ProxyKind::Socks5:
        return "socks5";
    case ProxyKind::Socks5h:
        return "socks5h";
    case ProxyKind::Http:
        break;
    }
    return "http";
}

// True for empty text too, so the port check tests for that before it calls.
bool isDigits(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string_view withoutBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// Whether the first `bits` bits of two addresses of one family agree.
bool samePrefix(std::string_view a, std::string_view b, std::size_t bits) {
    for (std::size_t i = 0; i < a.size() && bits > 0; ++i) {
        const std::size_t here = std::min<std::size_t>(bits, 8);
        const auto mask = static_cast<unsigned char>(0xff << (8 - here));
        if ((static_cast<unsigned char>(a[i]) & mask) != (static_cast<unsigned char>(b[i]) & mask))
            return false;
        bits -= here;
    }
    return true;
}

// An address item, with or without "/bits", against an address host.
bool addressItemCovers(std::string_view item, std::string_view hostBytes) {
    const std::size_t slash = item.find('/');
    const std::string itemBytes = addressLiteralBytes(item.substr(0, slash));
    // The host's bytes are never empty here, so an item that yields none is turned away together
    // with one of the other address family.
    if (itemBytes.size() != hostBytes.size())
        return false;
    std::size_t bits = itemBytes.size() * 8;
    if (slash != std::string_view::npos) {
        const std::string_view bitsText = item.substr(slash + 1);
        // The digit test keeps a sign out, so the number cannot be negative when it is cast below.
        // A prefix longer than the address, such as /33 on IPv4, makes the item cover nothing; it
        // is not cut down to 32.
        const auto parsed = isDigits(bitsText) ? parseDecimal32(bitsText) : std::nullopt;
        if (!parsed || *parsed > static_cast<int32_t>(bits))
            return false;
        bits = static_cast<std::size_t>(*parsed);
    }
    return samePrefix(itemBytes, hostBytes, bits);
}

// A name item against a name host: the name itself, or a subdomain of it.
bool nameItemCovers(std::string_view item, std::string_view host) {
    // "*.example.com" loses its star here and its dot in the next step, so it covers example.com
    // itself as well as its subdomains.
    if (item.starts_with("*."))
        item.remove_prefix(1);
    if (item.starts_with('.'))
        item.remove_prefix(1);
    item = withoutTrailingDot(item);
    // Declared outside the block because item becomes a view into it and is used to the end of the
    // function.
    std::string converted;
    if (hasNonAscii(item)) {
        try {
            converted = asciiHostName(item);
        } catch (const Exception&) {
            // An item that cannot be converted matches nothing, and the rest of the list still
            // counts.
            return false;
        }
        item = converted;
    }
    if (item.empty() || item.size() > host.size())
        return false;
    const std::string_view tail = host.substr(host.size() - item.size());
    return equalsNoCase(tail, item) &&
           (tail.size() == host.size() || host[host.size() - item.size() - 1] == '.');
}

} // namespace

ProxyEnvironment processProxyEnvironment() {
    ProxyEnvironment environment;
    // An unset variable gets no entry and an empty one gets an empty entry; proxySetting depends
    // on that difference.
    for (const char* name : kVariables)
        if (const char* value = std::getenv(name))
            environment[name] = value;
    return environment;
}

std::string ProxyAddress::hostPort() const {
    // The host is stored without brackets, so a colon in it marks an IPv6 literal, which needs
    // them back before a port can follow.
    const bool six = host.find(':') != std::string::npos;
    return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ProxyAddress::shown() const {
    return std::string(schemeOf(kind)) + "://" + hostPort();
}

bool ProxyAddress::hasLogin() const {
    // A bare "@" or ":@" before the host sets an empty user and no password, which counts as no
    // login.
    return user && !(user->empty() && password.empty());
}

std::string ProxyAddress::basicAuthorization() const {
    return "Basic " + base64(user.value_or("") + ":" + password);
}

ProxyAddress parseProxyAddress(std::string_view value, std::string_view variable) {
    // This always throws, so the code after a failed check may rely on the value checked, as *kind
    // does.
    const auto fail = [&](const char* reason) {
        throw EIdBadProxyAddress(std::string(variable), reason);
    };
    std::string_view rest = trimSpaces(value);
    ProxyAddress proxy;
    if (const std::size_t mark = rest.find("://"); mark != std::string_view::npos) {
        const auto kind = kindOfScheme(rest.substr(0, mark));
        if (!kind)
            fail("its scheme is not http, socks5 or socks5h");
        proxy.kind = *kind;
        rest.remove_prefix(mark + 3);
    }
    // The last "@" ends the login, so an "@" or a "/" typed into a password
    // is kept, and no part of it is ever taken for the host.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view login = rest.substr(0, at);
        // The first colon splits the login, so later ones belong to the password: "u:a:b" is user
        // "u" with password "a:b". Decoding comes after the split, so an encoded colon does not
        // move it.
        const std::size_t colon = login.find(':');
        proxy.user = percentDecoded(login.substr(0, colon));
        if (colon != std::string_view::npos)
            proxy.password = percentDecoded(login.substr(colon + 1));
        rest.remove_prefix(at + 1);
    }
    // A path after the authority says nothing to a proxy.
    const std::string_view authority = rest.substr(0, rest.find('/'));

    std::string_view host = authority;
    std::string_view portText;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            fail("its IPv6 address has no closing \"]\"");
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            fail("its port is not a number from 1 to 65535");
        portText = after.empty() ? after : after.substr(1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        // An IPv6 literal has to be in brackets: a bare fe80::1 splits into the host "fe80" and
        // the port ":1", which is refused below.
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    if (host.empty())
        fail("it names no host");
    proxy.port = kDefaultProxyPort;
    // A colon with nothing after it, as in "host:", keeps the default port.
    if (!portText.empty()) {
        const auto port = isDigits(portText) ? parseDecimal32(portText) : std::nullopt;
        if (!port || !isValidPort(*port))
            fail("its port is not a number from 1 to 65535");
        proxy.port = *port;
    }
    try {
        // An IPv6 literal has lost its brackets here.
        proxy.host = addressLiteralBytes(host).empty() ? networkHostName(host) : std::string(host);
    } catch (const EIdInvalidHostName&) {
        fail("its host name is not valid");
    }
    // hasLogin is true only when user is set, so user can be dereferenced inside. The lengths are
    // those of the decoded bytes, so "%41" counts as one.
    if (proxy.kind != ProxyKind::Http && proxy.hasLogin()) {
        // RFC 1929 has no room for an empty user name.
        if (proxy.user->empty())
            fail("its SOCKS5 login has a password but no user name");
        if (proxy.user->size() > kLongestSocksLogin || proxy.password.size() > kLongestSocksLogin)
            fail("a SOCKS5 user name or password is 255 bytes at most");
    }
    return proxy;
}

bool noProxyCovers(std::string_view noProxy, std::string_view host) {
    host = withoutBrackets(host);
    if (host.empty())
        return false;
    const std::string hostBytes = addressLiteralBytes(host);
    const std::string_view hostName = withoutTrailingDot(host);
    for (const std::string_view item : listItems(noProxy)) {
        if (item == "*")
            return true;
        if (item.empty())
            continue;
        // An address host is compared only with address items and a name only with name items, so
        // the item ".5" does not cover 10.0.0.5.
        if (hostBytes.empty() ? nameItemCovers(item, hostName) : addressItemCovers(item, hostBytes))
            return true;
    }
    return false;
}

std::optional<ProxySetting> proxySetting(const ProxyEnvironment& environment, bool secure) {
    auto setting = secure ? firstSet(environment, {"https_proxy", "HTTPS_PROXY"})
                          : firstSet(environment, {"http_proxy"});
    if (!setting)
        setting = firstSet(environment, {"all_proxy", "ALL_PROXY"});
    // An empty value means no proxy. Since all_proxy is tried only when nothing was found, an
    // empty https_proxy gives https a direct connection even with all_proxy set.
    if (setting && setting->value.empty())
        return std::nullopt;
    return setting;
}

std::optional<ProxyAddress> proxyFor(const ProxyEnvironment& environment,
                                     const HttpAddress& address) {
    if (address.host.empty())
        return std::nullopt;
    const auto setting = proxySetting(environment, address.isSecure());
    if (!setting)
        return std::nullopt;
    // The list is consulted before the address is parsed, so a malformed proxy address raises no
    // failure for a host that goes direct anyway.
    if (const auto noProxy = firstSet(environment, {"no_proxy", "NO_PROXY"});
        noProxy && noProxyCovers(noProxy->value, address.host))
        return std::nullopt;
    return parseProxyAddress(setting->value, setting->variable);
}
