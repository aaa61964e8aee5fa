#include "transfer/http/cookies.h"

#include "transfer/http/cookiedate.h"
#include "transfer/http/publicsuffix.h"
#include "transfer/text/address.h"
#include "transfer/text/textrules.h"

#include <algorithm>

namespace {

// Max-Age is read to at most about 35,000 years either way, so that no sum
// of times overflows.
constexpr int64_t kLongestMaxAge = int64_t{1} << 40;

struct Pair {
    std::string_view name;
    std::string_view value;
};

// A pair without "=" is all name.
Pair splitPair(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return {trimSpaces(text), {}};
    return {trimSpaces(text.substr(0, equals)), trimSpaces(text.substr(equals + 1))};
}

// A control byte in a name or value would go out in the Cookie header as it
// stands: a CR or NUL there can end the header early or pose as another.
bool holdsControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// RFC 6265, 5.2.2: an optional "-" and digits; more digits than a number
// holds mean a very long time. nullopt for anything else, which is not
// read at all.
std::optional<int64_t> maxAgeSeconds(std::string_view text) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int64_t seconds = parseDecimal64(digits).value_or(kLongestMaxAge);
    return negative ? -std::min(seconds, kLongestMaxAge) : std::min(seconds, kLongestMaxAge);
}

bool isAddress(std::string_view host) {
    return !addressLiteralBytes(host).empty();
}

bool isExpired(const Cookie& cookie, CookieTime now) {
    return cookie.expires && *cookie.expires <= now;
}

// RFC 6265, 5.4: longest paths first; of equal lengths the earliest created.
bool sentBefore(const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size())
        return a->path.size() > b->path.size();
    return a->created < b->created;
}

} // namespace

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain)
        return true;
    return !domain.empty() && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.' && !isAddress(host);
}

std::string defaultCookiePath(std::string_view requestPath) {
    const std::size_t lastSlash = requestPath.rfind('/');
    if (!requestPath.starts_with('/') || lastSlash == 0)
        return "/";
    return std::string(requestPath.substr(0, lastSlash));
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (!requestPath.starts_with(cookiePath))
        return false;
    return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
           requestPath[cookiePath.size()] == '/';
}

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
    if (parts.front().find('=') == std::string_view::npos || first.name.empty() ||
        holdsControlByte(first.name) || holdsControlByte(first.value))
        return std::nullopt;

    Cookie cookie;
    cookie.name = first.name;
    cookie.value = first.value;
    std::size_t size = first.name.size() + first.value.size();
    std::optional<int64_t> maxAge;
    // Of each attribute the last one read counts (RFC 6265, 5.3).
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const Pair attribute = splitPair(parts[i]);
        size += attribute.name.size() + attribute.value.size();
        if (equalsNoCase(attribute.name, "Path")) {
            cookie.path = attribute.value.starts_with('/') ? attribute.value : "";
        } else if (equalsNoCase(attribute.name, "Domain") && !attribute.value.empty()) {
            const std::string_view domain = attribute.value;
            cookie.domain = asciiLowered(domain.substr(domain.starts_with('.') ? 1 : 0));
        } else if (equalsNoCase(attribute.name, "Expires")) {
            if (const auto date = parseCookieDate(attribute.value))
                cookie.expires = date;
        } else if (equalsNoCase(attribute.name, "Max-Age")) {
            if (const auto seconds = maxAgeSeconds(attribute.value))
                maxAge = seconds;
        } else if (equalsNoCase(attribute.name, "Secure")) {
            cookie.secure = true;
        }
    }
    if (size > kMaxCookieBytes)
        return std::nullopt;
    // Max-Age counts before Expires; none at all or less is gone at once.
    if (maxAge)
        cookie.expires = *maxAge <= 0 ? now : now + std::chrono::seconds(*maxAge);
    return cookie;
}

std::vector<Cookie> CookieStore::cookies() const {
    std::vector<Cookie> all;
    all.reserve(m_cookies.size());
    for (const auto& [key, cookie] : m_cookies)
        all.push_back(cookie);
    std::sort(all.begin(), all.end(),
              [](const Cookie& a, const Cookie& b) { return a.created < b.created; });
    return all;
}

void CookieStore::erase(Place place) {
    const Cookie& cookie = place->second;
    m_byUse.erase(cookie.lastUsed);
    if (cookie.secure && --m_secureNames[cookie.name] == 0)
        m_secureNames.erase(cookie.name);
    m_cookies.erase(place);
}

void CookieStore::touch(Cookie& cookie, Place place) {
    m_byUse.erase(cookie.lastUsed);
    cookie.lastUsed = ++m_sequence;
    m_byUse.emplace(cookie.lastUsed, place);
}

void CookieStore::dropExpired(CookieTime now) {
    for (Place place = m_cookies.begin(); place != m_cookies.end();) {
        const Place current = place++;
        if (isExpired(current->second, now))
            erase(current);
    }
}

// RFC 6265, 5.3, step 12: expired cookies go first, then the least recently
// used of a domain that holds too many, then the least recently used of all.
void CookieStore::keepWithinLimits(const std::string& domain, CookieTime now) {
    const auto domainBegin = [&] { return m_cookies.lower_bound(Key{domain, {}, {}}); };
    const auto inDomain = [&](Place place) {
        return place != m_cookies.end() && std::get<0>(place->first) == domain;
    };
    std::size_t inThisDomain = 0;
    for (Place place = domainBegin(); inDomain(place); ++place)
        ++inThisDomain;
    if (inThisDomain <= kMaxCookiesPerDomain && m_cookies.size() <= kMaxCookies)
        return;
    dropExpired(now);
    for (;;) {
        std::size_t count = 0;
        Place oldest = m_cookies.end();
        for (Place place = domainBegin(); inDomain(place); ++place, ++count)
            if (oldest == m_cookies.end() || place->second.lastUsed < oldest->second.lastUsed)
                oldest = place;
        if (count <= kMaxCookiesPerDomain)
            break;
        erase(oldest);
    }
    while (m_cookies.size() > kMaxCookies)
        erase(m_byUse.begin()->second);
}

// A Secure cookie is the server's word that it must not cross a plain
// connection: nor may a plain connection forge or shadow it (an expired
// cookie is as good as gone).
bool CookieStore::guardedBySecure(const Cookie& cookie, CookieTime now) const {
    if (!m_secureNames.contains(cookie.name))
        return false;
    return std::any_of(m_cookies.begin(), m_cookies.end(), [&](const auto& entry) {
        const Cookie& stored = entry.second;
        if (!stored.secure || stored.name != cookie.name || isExpired(stored, now))
            return false;
        if (stored.domain == cookie.domain)
            return true;
        return (domainMatches(stored.domain, cookie.domain) ||
                domainMatches(cookie.domain, stored.domain)) &&
               pathMatches(cookie.path, stored.path);
    });
}

void CookieStore::receive(std::string_view setCookie, std::string_view host,
                          std::string_view requestPath, CookieTime now, bool overHttps) {
    std::optional<Cookie> cookie = parseSetCookie(setCookie, now);
    // A Secure cookie that arrives over a plain connection is not believed.
    if (!cookie || (cookie->secure && !overHttps))
        return;
    const std::string lowerHost = asciiLowered(host);
    // A public suffix (".com", ".co.uk") is nobody's: a cookie for it would
    // go to every site under it, so only a host that is exactly that name
    // may set one, for itself.
    if (!cookie->domain.empty() && isPublicSuffix(cookie->domain)) {
        if (cookie->domain != lowerHost)
            return;
        cookie->domain.clear();
    }
    if (cookie->domain.empty()) {
        cookie->domain = lowerHost;
    } else {
        if (!domainMatches(lowerHost, cookie->domain))
            return;
        cookie->hostOnly = false;
    }
    if (cookie->path.empty())
        cookie->path = defaultCookiePath(requestPath);
    if (!overHttps && guardedBySecure(*cookie, now))
        return;

    Key key{cookie->domain, cookie->name, cookie->path};
    cookie->created = ++m_sequence;
    if (const Place replaced = m_cookies.find(key); replaced != m_cookies.end()) {
        cookie->created = replaced->second.created;
        erase(replaced);
    }
    if (isExpired(*cookie, now))
        return;
    if (cookie->secure)
        ++m_secureNames[cookie->name];
    const Place place = m_cookies.emplace(std::move(key), std::move(*cookie)).first;
    touch(place->second, place);
    keepWithinLimits(place->second.domain, now);
}

std::string CookieStore::cookieHeader(std::string_view host, std::string_view requestPath,
                                      CookieTime now, bool overHttps) {
    dropExpired(now);
    const std::string lowerHost = asciiLowered(host);
    const std::string_view path = requestPath.empty() ? "/" : requestPath;
    std::vector<std::pair<Cookie*, Place>> matching;
    for (Place place = m_cookies.begin(); place != m_cookies.end(); ++place) {
        Cookie& cookie = place->second;
        if ((cookie.secure && !overHttps) || !pathMatches(path, cookie.path))
            continue;
        if (cookie.hostOnly ? cookie.domain != lowerHost : !domainMatches(lowerHost, cookie.domain))
            continue;
        matching.emplace_back(&cookie, place);
    }
    std::sort(matching.begin(), matching.end(),
              [](const auto& a, const auto& b) { return sentBefore(a.first, b.first); });

    std::string header;
    for (const auto& [cookie, place] : matching) {
        if (!header.empty())
            header += "; ";
        header += cookie->name + "=" + cookie->value;
        touch(*cookie, place);
    }
    return header;
}
