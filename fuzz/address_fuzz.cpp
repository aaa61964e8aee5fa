// Property: an address taken relative to the current one, and a second one
// taken relative to the result, never fail but in our own kinds, and only
// where a scheme without a known port has no port. A joined path is
// normalised for good (normalising it again changes nothing), with no ".."
// and no run of "/" left, "." segments kept, the rest in order; an address
// has an authority exactly when it begins with a scheme and "://" or with
// "//"; the parts hold no byte that should have ended them; the target on
// the wire holds only bytes a request line may hold, every "%" beginning an
// escape, and encoding it again changes nothing; the request built from the
// result has one request line, the fixed header lines unfolded in their
// order and the empty line, nothing else.
//
// A host name with letters outside ASCII may fail too (it has no ASCII
// form), and what goes to the network is ASCII. A host is percent-decoded
// first; one that then holds a byte no host may hold (a control, space,
// DEL or one of "#%/:<>?@[\\]^|"), unless it is an IPv6 literal in
// brackets, fails, and no such byte ever goes to the network.
//
// The proxy variables: a proxy address is read or fails in our own kind
// with one of a few fixed texts, so no byte of the value (its password
// least of all) reaches the text; one that is read names a host in ASCII
// and a port from 1 to 65535, its scheme agrees with a plain reading of the
// value, it is shown as scheme, host and port alone, its Basic credentials
// decode to its user and password, and reading what is shown gives the same
// proxy. The no_proxy rule: a list covers a host exactly when one of its
// items does; "*" covers every host; an item that is the host covers it; a
// name item covers a name exactly when it is that name or a parent of it.
//
// Input: the first address, a NUL, the second address, a NUL, the Cookie
// value for the request, a NUL, a proxy variable's value, a NUL, a no_proxy
// list, a NUL, a host; missing parts are empty.

#include "fuzzing.h"

#include "transfer/http/request.h"
#include "transfer/proxy/proxy.h"
#include "transfer/text/address.h"
#include "transfer/text/failures.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <vector>

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::vector<std::string_view> segmentsOf(std::string_view path) {
    std::vector<std::string_view> segments;
    for (const std::string_view segment : split(path, '/'))
        if (!segment.empty())
            segments.push_back(segment);
    return segments;
}

// The joined path, normalised: a ".." takes the segment before it away
// (nothing at the root), every other segment stays.
std::vector<std::string_view> normalSegments(std::string_view joined) {
    std::vector<std::string_view> kept;
    for (const std::string_view segment : segmentsOf(joined)) {
        if (segment != "..")
            kept.push_back(segment);
        else if (!kept.empty())
            kept.pop_back();
    }
    return kept;
}

void checkPath(const HttpAddress& current, const AddressParts& parts, const HttpAddress& next) {
    require(next.path.empty() || next.path.back() == '/', "a path ends with its last /");
    if (!parts.path.empty() && parts.path.front() == '/') {
        require(next.path == parts.path, "a path from the root replaces the current one");
        return;
    }
    std::string joined = current.path;
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined += parts.path;
    require(joinPath("", next.path) == next.path, "normalising twice changes nothing");
    require(next.path.find("//") == std::string::npos, "no run of / is left");
    require(segmentsOf(next.path) == normalSegments(joined), ".. takes the segment before it");
    require((!joined.empty() && joined.front() == '/') ==
                (!next.path.empty() && next.path.front() == '/'),
            "a joined path starts with / exactly when the joined text did");
}

void checkParts(const HttpAddress& next, const AddressParts& parts) {
    require(next.requestTarget().find('\\') == std::string::npos, "no \\ reaches the target");
    require(next.query.empty() || next.query.front() == '?', "a query starts with ?");
    require(next.query.find('#') == std::string::npos, "no fragment in the query");
    require((next.path + next.document).find('?') == std::string::npos, "no ? before the query");
    require(next.document.find('/') == std::string::npos, "no / in the document");
    require(!parts.hasAuthority || next.document.find('#') == std::string::npos,
            "no fragment in the document after an authority");
    require(next.host.find_first_of("/\\?#") == std::string::npos, "no / ? # in the host");
    require(parts.host.find(':') == std::string::npos || parts.host.starts_with('['),
            "no : in a host that was split, but in a bracketed literal");
    require(next.portText.find_first_of("/\\?#") == std::string::npos, "no / ? # in the port");
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void checkTarget(const HttpAddress& next) {
    const std::string target = next.requestTarget();
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        require(c > 0x20 && c < 0x7f &&
                    std::string_view("\"<>^`{|}").find(target[i]) == std::string_view::npos,
                "only bytes a request line may hold");
        if (c == '%')
            require(i + 2 < target.size() && isHex(target[i + 1]) && isHex(target[i + 2]),
                    "every % begins an escape");
    }
    require(encodeRequestTarget(target) == target, "encoding again changes nothing");
    const std::string raw = next.path + next.document + next.query;
    require(target.size() >= raw.size(), "encoding never drops a byte");
}

// A plain reading of where an authority is: at the start, after a scheme of
// letters, digits, "+", "-" and "." and "://", or after "//".
bool hasAuthority(std::string_view text) {
    std::string typed(text);
    std::replace(typed.begin(), typed.end(), '\\', '/');
    if (typed.starts_with("//"))
        return true;
    const std::size_t mark = typed.find("://");
    if (mark == 0 || mark == std::string::npos)
        return false;
    for (std::size_t i = 0; i < mark; ++i)
        if (!std::isalnum(static_cast<unsigned char>(typed[i])) && typed[i] != '+' &&
            typed[i] != '-' && typed[i] != '.')
            return false;
    return true;
}

void checkRequest(const HttpAddress& next, std::string_view cookies) {
    const std::string request = buildRequest(next, cookies);
    const std::vector<std::string_view> lines = split(request, '\n');
    require(lines.size() >= 3 && lines.back().empty() && lines[lines.size() - 2] == "\r",
            "the request ends with an empty line");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        require(!lines[i].empty() && lines[i].back() == '\r', "every line ends with CR LF");

    std::vector<std::string_view> bare;
    for (const std::string_view line : lines)
        bare.push_back(line.substr(0, line.size() - (line.empty() ? 0 : 1)));
    require(bare[0] == "GET " + next.requestTarget() + " HTTP/1.1", "one request line");

    std::vector<std::string> expected = {"Content-Type: text/html"};
    if (!next.host.empty())
        expected.push_back("Host: " + next.host +
                           (next.portText == (lowerCase(next.scheme) == "https" ? "443" : "80")
                                ? ""
                                : ":" + next.portText));
    expected.push_back("Accept: text/html, */*");
    expected.push_back("User-Agent: " + userAgent());
    if (!cookies.empty())
        expected.push_back("Cookie: " + std::string(cookies));
    const std::vector<std::string_view> headers(bare.begin() + 1, bare.end() - 2);
    require(std::vector<std::string>(headers.begin(), headers.end()) == expected,
            "the fixed header lines, each on one line, and no others");
}

bool hasHighBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The checker's own percent-decoding: "%" and two hexadecimal digits.
std::string decoded(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

bool isBracketedIPv6(std::string_view host) {
    if (host.size() < 2 || host.front() != '[' || host.back() != ']')
        return false;
    unsigned char bytes[16];
    return inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), bytes) == 1;
}

// A byte no host may hold, outside an IPv6 literal in brackets.
bool holdsOddByte(std::string_view host) {
    if (isBracketedIPv6(host))
        return false;
    return std::any_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f ||
               std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
    });
}

bool breaksLines(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Takes `text` relative to `current`; false where it failed, as it may.
bool resolve(const HttpAddress& current, std::string_view text, HttpAddress& next) {
    AddressParts parts;
    bool portUnknown = false;
    try {
        parts = splitAddress(text);
        const std::string scheme = lowerCase(parts.scheme.empty() ? current.scheme : parts.scheme);
        portUnknown = parts.hasAuthority && !parts.host.empty() && !parts.hasPort &&
                      scheme != "http" && scheme != "https";
        next = resolveAddress(current, text);
    } catch (const Exception&) {
        // Bytes that would break the request's lines may be refused too, a
        // name that has no ASCII form, and a host with a byte no host holds.
        const std::string host = decoded(parts.host);
        require(portUnknown || breaksLines(text) || hasHighBytes(host) || holdsOddByte(host),
                "only a host without a port we know fails");
        return false;
    }
    require(parts.host.empty() || !holdsOddByte(decoded(parts.host)),
            "a host with a byte no host holds fails");
    require(!holdsOddByte(next.host), "no byte a host may not hold goes to the network");
    require(!hasHighBytes(next.host), "the host goes to the network in ASCII");
    require(!portUnknown, "a host without a port we know fails");
    require(parts.hasAuthority == hasAuthority(text), "an authority only at the start");
    require(next.scheme == (parts.scheme.empty() ? current.scheme : parts.scheme),
            "the scheme typed, or the current one");
    checkTarget(next);
    checkPath(current, parts, next);
    checkParts(next, parts);
    return true;
}

constexpr std::string_view kProxyFailure = "The proxy address in all_proxy cannot be used: ";
const std::string_view kProxyReasons[] = {
    "it names no host.",
    "its scheme is not http, socks5 or socks5h.",
    "its port is not a number from 1 to 65535.",
    "its IPv6 address has no closing \"]\".",
    "its host name is not valid.",
    "a SOCKS5 user name or password is 255 bytes at most.",
    "its SOCKS5 login has a password but no user name.",
};

std::string decodeBase64(std::string_view text) {
    static constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        group = group << 6 | static_cast<uint32_t>(kDigits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xff);
        }
    }
    return bytes;
}

// The scheme a plain reading gives: what stands before "://", lowered; http
// without one.
std::string schemeOfValue(std::string_view value) {
    const std::string_view trimmedValue = trimmed(value);
    const std::size_t mark = trimmedValue.find("://");
    return mark == std::string_view::npos ? "http" : lowerCase(trimmedValue.substr(0, mark));
}

void checkProxyAddress(std::string_view value) {
    ProxyAddress proxy;
    try {
        proxy = parseProxyAddress(value, "all_proxy");
    } catch (const EIdBadProxyAddress& failure) {
        const std::string_view message = failure.Message();
        require(message.starts_with(kProxyFailure), "a failure names the variable");
        require(std::find(std::begin(kProxyReasons), std::end(kProxyReasons),
                          message.substr(kProxyFailure.size())) != std::end(kProxyReasons),
                "a failure is one of the fixed texts");
        return;
    }
    require(!proxy.host.empty() && !hasHighBytes(proxy.host), "a proxy host in ASCII");
    require(proxy.port >= 1 && proxy.port <= 65535, "a proxy port from 1 to 65535");
    const std::string scheme = schemeOfValue(value);
    const char* kindScheme = proxy.kind == ProxyKind::Http     ? "http"
                             : proxy.kind == ProxyKind::Socks5 ? "socks5"
                                                               : "socks5h";
    require(scheme == kindScheme, "the scheme as the value names it");
    require(proxy.shown() == scheme + "://" + proxy.hostPort(), "shown without a login");
    require(decodeBase64(proxy.basicAuthorization().substr(6)) ==
                proxy.user.value_or("") + ":" + proxy.password,
            "the credentials are the user and password");
    const ProxyAddress again = parseProxyAddress(proxy.shown(), "all_proxy");
    require(again.kind == proxy.kind && again.host == proxy.host && again.port == proxy.port &&
                !again.user,
            "what is shown reads as the same proxy");
}

bool isNameLike(std::string_view host) {
    return std::any_of(host.begin(), host.end(), [](char c) {
        return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                 c == '.' || c == ':' || c == '[' || c == ']');
    });
}

// The name an item stands for, as a plain reading has it: no leading "." or
// "*.", no trailing ".", lowered.
std::string itemName(std::string_view item) {
    if (item.starts_with("*."))
        item.remove_prefix(2);
    else if (item.starts_with('.'))
        item.remove_prefix(1);
    if (item.ends_with('.'))
        item.remove_suffix(1);
    return lowerCase(item);
}

void checkNoProxy(std::string_view list, std::string_view host) {
    const bool covered = noProxyCovers(list, host);
    bool anyItem = false;
    for (const std::string_view item : split(list, ','))
        anyItem = anyItem || noProxyCovers(item, host);
    require(covered == anyItem, "a list covers a host exactly when one of its items does");
    const bool plainHost =
        !host.empty() && host == trimmed(host) && host.find(',') == std::string_view::npos &&
        host.find_first_not_of('.') != std::string_view::npos && !host.starts_with('[') &&
        !host.starts_with('.') && !host.starts_with('*') && !hasHighBytes(host);
    if (!plainHost)
        return;
    require(noProxyCovers("*", host), "* covers every host");
    require(noProxyCovers(host, host), "a host covers itself");
    // A plain name item against a plain name host.
    const std::string_view item = trimmed(list);
    if (item.find(',') != std::string_view::npos || item == "*" || hasHighBytes(item) ||
        !isNameLike(host) || host.find(':') != std::string_view::npos)
        return;
    const std::string name = itemName(item);
    std::string hostName = lowerCase(host);
    if (hostName.ends_with('.'))
        hostName.pop_back();
    const bool expected = !name.empty() && (hostName == name || hostName.ends_with("." + name));
    require(covered == expected, "a name item covers the name and its subdomains");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts =
        split({reinterpret_cast<const char*>(data), size}, '\0');
    const auto part = [&](std::size_t index) {
        return index < parts.size() ? parts[index] : std::string_view();
    };
    const std::string_view first = parts[0];
    const std::string_view second = part(1);
    const std::string_view cookies = part(2);
    checkProxyAddress(part(3));
    checkNoProxy(part(4), part(5));

    HttpAddress current;
    for (const std::string_view address : {first, second}) {
        HttpAddress next;
        if (!resolve(current, address, next))
            return 0;
        // Bytes that end a line are the wire's business elsewhere; here only
        // requests that stay on their lines are checked.
        if (!breaksLines(first) && !breaksLines(second) && !breaksLines(cookies))
            checkRequest(next, cookies);
        current = next;
    }
    return 0;
}
