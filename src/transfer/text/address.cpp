#include "transfer/text/address.h"

#include "transfer/text/failures.h"
#include "transfer/text/idn.h"
#include "transfer/text/textrules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <vector>

namespace {

constexpr std::string_view kAuthorityMark = "://";
// A reference to another host under the current scheme (RFC 3986, 4.2).
constexpr std::string_view kNetworkPathMark = "//";
constexpr char kHttpPort[] = "80";
constexpr char kHttpsPort[] = "443";

// Splits what follows the authority into path, document and query, and drops
// the fragment. With an authority a "#" in the document starts the fragment
// (and so cuts off the query too); otherwise only one in the query does.
void splitRest(std::string_view rest, bool hasAuthority, AddressParts& parts) {
    const std::size_t queryAt = std::min(rest.find('?'), rest.size());
    std::string_view beforeQuery = rest.substr(0, queryAt);
    std::string_view query = rest.substr(queryAt);
    const std::size_t lastSlash = beforeQuery.rfind('/');
    const std::size_t documentAt = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
    std::string_view path = beforeQuery.substr(0, documentAt);
    std::string_view document = beforeQuery.substr(documentAt);

    const std::size_t documentHash = document.find('#');
    if (hasAuthority && documentHash != std::string_view::npos) {
        document = document.substr(0, documentHash);
        query = {};
    } else {
        query = query.substr(0, query.find('#'));
    }
    parts.path = (hasAuthority ? "/" : "") + std::string(path);
    parts.document = document;
    parts.query = query;
}

bool isSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// The length of the scheme when the text begins with one and "://"; 0 when
// it does not, so a "://" later on (in a query, say) is no scheme's.
std::size_t schemePrefixLength(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && isSchemeCharacter(text[length]))
        ++length;
    return length > 0 && text.substr(length).starts_with(kAuthorityMark) ? length : 0;
}

// Bytes that may not stand in a request target as they are (RFC 9112,
// 3.2; RFC 3986, 2): controls, space, bytes above 127 and these.
bool needsEncoding(unsigned char c) {
    return c <= 0x20 || c >= 0x7f ||
           std::string_view("\"<>^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

bool isHttpsScheme(std::string_view scheme) {
    return equalsNoCase(scheme, "https");
}

bool HttpAddress::isSecure() const {
    return isHttpsScheme(scheme);
}

std::string HttpAddress::hostValue() const {
    return portText == (isSecure() ? kHttpsPort : kHttpPort) ? host : host + ":" + portText;
}

std::string HttpAddress::requestTarget() const {
    return encodeRequestTarget(path + document + query);
}

std::string HttpAddress::requestPath() const {
    return encodeRequestTarget(path + document);
}

std::string HttpAddress::connectHost() const {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::string encodeRequestTarget(std::string_view target) {
    std::string encoded;
    encoded.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        const bool escape = c == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 &&
                            hexValue(target[i + 2]) >= 0;
        if (needsEncoding(c) || (c == '%' && !escape))
            appendPercentEscape(encoded, c);
        else
            encoded += static_cast<char>(c);
    }
    return encoded;
}

AddressParts splitAddress(std::string_view address) {
    // Our texts are UTF-8, in which a "\\" byte never belongs to a longer
    // character, so every one of them is a path separator typed the Windows way.
    std::string text(address);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string_view rest = text;

    AddressParts parts;
    const std::size_t schemeLength = schemePrefixLength(rest);
    if (schemeLength > 0 || rest.starts_with(kNetworkPathMark)) {
        parts.hasAuthority = true;
        parts.scheme = rest.substr(0, schemeLength);
        rest.remove_prefix(schemeLength +
                           (schemeLength > 0 ? kAuthorityMark.size() : kNetworkPathMark.size()));
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // The path's own "/" is put back by splitRest.
        if (rest.starts_with('/'))
            rest.remove_prefix(1);
        // User information is never sent.
        const std::size_t at = authority.find('@');
        if (at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        // A bracketed IPv6 literal holds colons of its own; its port follows
        // the "]".
        const std::size_t hostEnd = authority.starts_with('[')
                                        ? std::min(authority.find(']'), authority.size() - 1) + 1
                                        : 0;
        const std::size_t colon = authority.find(':', hostEnd);
        parts.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            parts.hasPort = true;
            parts.portText = authority.substr(colon + 1);
        }
    }
    splitRest(rest, parts.hasAuthority, parts);
    return parts;
}

std::string joinPath(std::string_view current, std::string_view path) {
    std::string joined(current);
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined += path;

    const bool leadingSlash = !joined.empty() && joined.front() == '/';
    const bool trailingSlash = !joined.empty() && joined.back() == '/';
    std::vector<std::string_view> segments;
    std::string_view remaining = joined;
    while (!remaining.empty()) {
        const std::size_t slash = std::min(remaining.find('/'), remaining.size());
        const std::string_view segment = remaining.substr(0, slash);
        remaining.remove_prefix(std::min(slash + 1, remaining.size()));
        if (segment.empty())
            continue;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }

    std::string normalised = leadingSlash ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        normalised += segments[i];
        if (i + 1 < segments.size() || trailingSlash)
            normalised += '/';
    }
    return normalised;
}

HttpAddress resolveAddress(const HttpAddress& current, std::string_view address) {
    const AddressParts parts = splitAddress(address);
    HttpAddress next = current;
    next.path = !parts.path.empty() && parts.path.front() == '/'
                    ? parts.path
                    : joinPath(current.path, parts.path);
    next.document = parts.document;
    next.query = parts.query;
    // A relative reference, and a network-path one, stay with the current
    // scheme.
    if (!parts.scheme.empty())
        next.scheme = parts.scheme;
    if (!parts.host.empty())
        next.host = parts.host;

    if (parts.hasPort) {
        next.portText = parts.portText;
    } else if (!parts.host.empty()) {
        if (equalsNoCase(next.scheme, "http"))
            next.portText = kHttpPort;
        else if (isHttpsScheme(next.scheme))
            next.portText = kHttpsPort;
        else
            throw EIdUnknownProtocol(next.scheme);
    }
    for (const std::string* wirePart :
         {&next.host, &next.portText, &next.path, &next.document, &next.query})
        if (wirePart->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw EIdInvalidAddress();
    // A name in any script goes to the network in its ASCII form (a host of
    // ASCII alone, an IPv6 literal among them, stays as it is), and none
    // with a byte that has no place in a host.
    if (!parts.host.empty())
        next.host = networkHostName(next.host);
    return next;
}

std::optional<uint32_t> dottedQuad(std::string_view host) {
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (host.empty() || host.front() != '.')
                return std::nullopt;
            host.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < host.size() && host[digits] >= '0' && host[digits] <= '9')
            ++digits;
        if (digits == 0)
            return std::nullopt;
        const auto value = parseDecimal32(host.substr(0, digits));
        if (!value || *value > 255)
            return std::nullopt;
        address = address << 8 | static_cast<uint32_t>(*value);
        host.remove_prefix(digits);
    }
    if (!host.empty())
        return std::nullopt;
    return htonl(address);
}

std::string addressLiteralBytes(std::string_view host) {
    if (const auto quad = dottedQuad(host)) {
        const uint32_t value = *quad;
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string literal(host);
    in6_addr six{};
    if (inet_pton(AF_INET6, literal.c_str(), &six) == 1)
        return std::string(reinterpret_cast<const char*>(&six), sizeof six);
    return {};
}
