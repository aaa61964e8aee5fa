#include "transfer/http/cookies.h"

#include "transfer/http/cookiedate.h"
#include "transfer/http/publicsuffix.h"
#include "transfer/text/address.h"
#include "transfer/text/textrules.h"

#include <algorithm>

namespace {

struct Pair {
    std::string_view name;
    std::string_view value;
};

Pair splitPair(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return {trimSpaces(text), {}};
    return {trimSpaces(text.substr(0, equals)), trimSpaces(text.substr(equals + 1))};
}

// The domain of a cookie set by `host`: the host itself, or a domain that
// begins with "." and equals the host from its first "." on; letter case
// counts. A host given as an IPv4 address only sets cookies for itself.
// A public suffix (".com", ".co.uk") is nobody's: a cookie for it would go
// to every site under it, so only a host that is exactly that name may set
// one, for itself.
bool hostMaySet(std::string_view host, std::string_view domain) {
    if (domain == host)
        return true;
    if (dottedQuad(host) || domain.empty() || domain.front() != '.')
        return false;
    const std::size_t dot = host.find('.');
    return dot != std::string_view::npos && host.substr(dot) == domain &&
           !isPublicSuffix(domain.substr(1));
}

// A control byte in a name or value would go out in the Cookie header as it
// stands: a CR or NUL there can end the header early or pose as another.
bool holdsControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// The request goes to a host the cookie's domain covers: letter case ignored.
bool domainMatches(std::string_view domain, std::string_view host) {
    if (equalsNoCase(domain, host))
        return true;
    return !domain.empty() && domain.front() == '.' && host.size() >= domain.size() &&
           equalsNoCase(host.substr(host.size() - domain.size()), domain);
}

// Whether a cookie that did not come over https would take the place of
// `stored`, a Secure one (the same domain and name, whatever the path), or
// stand beside it: the same name, domains of which one covers the other,
// and a path the stored cookie's covers.
bool shadows(const Cookie& cookie, const Cookie& stored) {
    if (!stored.secure || cookie.name != stored.name)
        return false;
    if (cookie.domain == stored.domain)
        return true;
    return (domainMatches(stored.domain, cookie.domain) ||
            domainMatches(cookie.domain, stored.domain)) &&
           (!stored.path || cookie.path.value_or("").starts_with(*stored.path));
}

} // namespace

std::optional<Cookie> parseSetCookie(std::string_view setCookie, CookieTime now) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t semicolon = setCookie.find(';');
        parts.push_back(setCookie.substr(0, semicolon));
        if (semicolon == std::string_view::npos)
            break;
        setCookie.remove_prefix(semicolon + 1);
    }
    const Pair first = splitPair(parts.front());
    if (first.name.empty() || holdsControlByte(first.name) || holdsControlByte(first.value))
        return std::nullopt;

    Cookie cookie;
    cookie.name = first.name;
    cookie.value = first.value;
    std::optional<std::string_view> maxAge;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const Pair attribute = splitPair(parts[i]);
        if (equalsNoCase(attribute.name, "Path"))
            cookie.path = std::string(attribute.value);
        else if (equalsNoCase(attribute.name, "Domain"))
            cookie.domain = attribute.value;
        else if (equalsNoCase(attribute.name, "Expires"))
            cookie.expires = parseCookieDate(attribute.value);
        else if (equalsNoCase(attribute.name, "Max-Age"))
            maxAge = attribute.value;
        else if (equalsNoCase(attribute.name, "Secure"))
            cookie.secure = true;
    }
    // Max-Age counts only for a cookie without a readable Expires.
    if (maxAge && !cookie.expires) {
        if (const auto seconds = parseDecimal64(*maxAge))
            cookie.expires = now + std::chrono::seconds(std::clamp<int64_t>(
                                       *seconds, -(int64_t{1} << 40), int64_t{1} << 40));
    }
    return cookie;
}

void CookieStore::receive(std::string_view setCookie, std::string_view host, CookieTime now,
                          bool overHttps) {
    std::optional<Cookie> cookie = parseSetCookie(setCookie, now);
    // A Secure cookie is the server's word that it must not cross a plain
    // connection: one that arrives over one is not believed either.
    if (!cookie || (cookie->secure && !overHttps))
        return;
    if (cookie->domain.empty())
        cookie->domain = host;
    if (!hostMaySet(host, cookie->domain))
        return;
    // Nor may a plain connection forge or shadow what came over a secure one
    // (an expired cookie is as good as gone).
    if (!overHttps && m_secureNames.contains(cookie->name) &&
        std::any_of(m_cookies.begin(), m_cookies.end(), [&](const Cookie& stored) {
            return !(stored.expires && *stored.expires <= now) && shadows(*cookie, stored);
        }))
        return;
    if (cookie->secure)
        ++m_secureNames[cookie->name];
    const auto [place, isNew] =
        m_index.try_emplace({cookie->domain, cookie->name}, m_cookies.size());
    if (isNew) {
        m_cookies.push_back(std::move(*cookie));
        return;
    }
    Cookie& replaced = m_cookies[place->second];
    if (replaced.secure && --m_secureNames[replaced.name] == 0)
        m_secureNames.erase(replaced.name);
    replaced = std::move(*cookie);
}

void CookieStore::reindex() {
    m_index.clear();
    m_secureNames.clear();
    for (std::size_t i = 0; i < m_cookies.size(); ++i) {
        m_index.try_emplace({m_cookies[i].domain, m_cookies[i].name}, i);
        if (m_cookies[i].secure)
            ++m_secureNames[m_cookies[i].name];
    }
}

std::string CookieStore::cookieHeader(std::string_view host, std::string_view requestPath,
                                      CookieTime now, bool overHttps) {
    if (std::erase_if(m_cookies, [now](const Cookie& c) { return c.expires && *c.expires <= now; }))
        reindex();

    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : m_cookies) {
        if (cookie.value.empty() || (cookie.secure && !overHttps) ||
            !domainMatches(cookie.domain, host))
            continue;
        if (cookie.path && !requestPath.starts_with(*cookie.path))
            continue;
        matching.push_back(&cookie);
    }
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        return asciiLowered(a->path.value_or("")) > asciiLowered(b->path.value_or(""));
    });

    std::string header;
    for (const Cookie* cookie : matching) {
        if (!header.empty())
            header += "; ";
        header += cookie->name + "=" + cookie->value;
    }
    return header;
}
