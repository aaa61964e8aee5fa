/*
 * Turns an address text into the next request target in two stages. The text is first cut into
 * owned parts without looking at the current address; those parts are then laid over a copy of the
 * current address, where a missing host, port or leading slash falls back on what was there. Path
 * joining works on plain text and knows nothing of hosts. The dotted-number parser stands apart
 * and shares no state with the rest.
 */
#include "transfer/address.h"

#include "transfer/failures.h"
#include "transfer/textrules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <vector>

namespace {

constexpr std::string_view kAuthorityMark = "://";
constexpr char kHttpPort[] = "80";
constexpr char kHttpsPort[] = "443";

// Splits what follows the authority into path, document and query, and drops
// the fragment. With an authority a "#" in the document starts the fragment
// (and so cuts off the query too); otherwise only one in the query does.
void splitRest(std::string_view rest, bool hasAuthority, AddressParts& parts) {
    // Clamping "not found" to the length leaves an empty query. Cutting here first keeps slashes
    // in the query out of the path: "a/b/c?x=/y" gives path "a/b/", document "c" and query
    // "?x=/y".
    const std::size_t queryAt = std::min(rest.find('?'), rest.size());
    std::string_view beforeQuery = rest.substr(0, queryAt);
    std::string_view query = rest.substr(queryAt);
    const std::size_t lastSlash = beforeQuery.rfind('/');
    const std::size_t documentAt = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
    std::string_view path = beforeQuery.substr(0, documentAt);
    std::string_view document = beforeQuery.substr(documentAt);

    const std::size_t documentHash = document.find('#');
    // With an authority "a#b?c" leaves document "a" and no query; without one "a#b?q#f" leaves
    // document "a#b" and query "?q".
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

bool isHttpsScheme(std::string_view scheme) {
    return equalsNoCase(scheme, "https");
}

} // namespace

std::string HttpAddress::hostValue() const {
    // The port is compared as text, so "080" would still be named.
    return portText == kHttpPort ? host : host + ":" + portText;
}

AddressParts splitAddress(std::string_view address) {
    // Our texts are UTF-8, in which a "\" byte never belongs to a longer
    // character, so every one of them is a path separator typed the Windows way.
    std::string text(address);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string_view rest = text;

    AddressParts parts;
    const std::size_t mark = rest.find(kAuthorityMark);
    if (mark != std::string_view::npos) {
        parts.hasAuthority = true;
        parts.scheme = rest.substr(0, mark);
        rest.remove_prefix(mark + kAuthorityMark.size());
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // User information is never sent.
        const std::size_t at = authority.find('@');
        if (at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        const std::size_t colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            parts.hasPort = true;
            parts.portText = authority.substr(colon + 1);
        }
    }
    // The views point into the local text; the parts hold copies, so they outlive it.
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
    // These views point into the joined text, which must stay unchanged until the result is built.
    std::vector<std::string_view> segments;
    std::string_view remaining = joined;
    while (!remaining.empty()) {
        const std::size_t slash = std::min(remaining.find('/'), remaining.size());
        const std::string_view segment = remaining.substr(0, slash);
        // The last segment may have no slash after it, and removing more than is left would be
        // undefined.
        remaining.remove_prefix(std::min(slash + 1, remaining.size()));
        if (segment.empty())
            continue;
        if (segment == "..") {
            // A ".." with nothing before it is dropped, so the path never climbs above its start:
            // "/a/b/" with "../../../c/" gives "/c/".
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
    // Working on a copy leaves the caller's address untouched when a check below throws.
    HttpAddress next = current;
    next.path = !parts.path.empty() && parts.path.front() == '/'
                    ? parts.path
                    : joinPath(current.path, parts.path);
    next.document = parts.document;
    next.query = parts.query;
    next.scheme = parts.hasAuthority ? parts.scheme : "http";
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
            throw EIdUnknownProtocol();
    }
    // The length 3 is explicit because the NUL would otherwise end the literal early.
    for (const std::string* wirePart :
         {&next.host, &next.portText, &next.path, &next.document, &next.query})
        if (wirePart->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw EIdInvalidAddress();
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
    // Anything after the fourth number, even a lone dot, makes the host a name.
    if (!host.empty())
        return std::nullopt;
    return htonl(address);
}
