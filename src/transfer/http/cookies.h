#pragma once

// The in-memory cookie store, by the rules of RFC 6265 (with what the
// 6265bis draft adds about Secure cookies): cookies arrive in "Set-Cookie"
// and "Set-Cookie2" values and go back in the Cookie header, for as long as
// the client lives. Nothing is read from or written to disk.
//
//   set-cookie = name "=" value *( ";" attribute )
//   attribute  = ( "Path" / "Domain" / "Expires" / "Max-Age" ) "=" value
//              / "Secure"                          (names in any letter case)
//
// A cookie with a Domain goes to that domain and every name under it; one
// without goes to the host that set it alone. A cookie without a usable
// Path takes the directory of the request that set it, and a path covers
// the paths below it segment by segment ("/a" covers "/a" and "/a/b", not
// "/ab"). A cookie is one per name, domain and path; Max-Age counts before
// Expires.

#include "transfer/http/cookiedate.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// What the store holds at most, as browsers keep it (RFC 6265, 6.1): a
// bigger cookie is dropped, and beyond the counts the cookie least recently
// set or sent goes.
inline constexpr std::size_t kMaxCookieBytes = 4096; // name, value and attributes
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
inline constexpr std::size_t kMaxCookies = 3000;

struct Cookie {
    std::string name;
    std::string value;
    // In lower case, without a leading ".". Parsed alone: the Domain
    // attribute, empty when there is none.
    std::string domain;
    // Sent to `domain` itself only, not to the names under it.
    bool hostOnly = true;
    // Parsed alone: the Path attribute, empty for the default path.
    std::string path;
    bool secure = false;
    std::optional<CookieTime> expires;
    // Orders of creation (kept when a cookie is replaced) and of the last
    // time the cookie was set or sent.
    uint64_t created = 0;
    uint64_t lastUsed = 0;
};

class CookieStore {
  public:
    // Takes one "Set-Cookie" value received in a response from `host` to a
    // request for `requestPath` (the target before its query) at `now`.
    // Dropped: a cookie whose Domain the host does not belong to, one for a
    // public suffix that is not the host itself, a Secure one that did not
    // come `overHttps`, and one that did not come `overHttps` while a
    // stored Secure cookie of its name has its domain, or a domain that
    // covers its own or is covered by it and a path that covers its own.
    void receive(std::string_view setCookie, std::string_view host, std::string_view requestPath,
                 CookieTime now, bool overHttps = false);

    // Drops expired cookies, then gives the Cookie value for a request to
    // `host` whose path is `requestPath` (the target before its query):
    // name=value pairs joined by "; ", longest paths first, then the
    // earliest created; empty when no cookie matches. Secure cookies go
    // only `overHttps`.
    std::string cookieHeader(std::string_view host, std::string_view requestPath, CookieTime now,
                             bool overHttps = false);

    // The stored cookies in order of creation.
    std::vector<Cookie> cookies() const;

  private:
    using Key = std::tuple<std::string, std::string, std::string>; // domain, name, path
    using Place = std::map<Key, Cookie>::iterator;

    void erase(Place place);
    void touch(Cookie& cookie, Place place);
    void dropExpired(CookieTime now);
    void keepWithinLimits(const std::string& domain, CookieTime now);
    bool guardedBySecure(const Cookie& cookie, CookieTime now) const;

    std::map<Key, Cookie> m_cookies;
    // The cookies by lastUsed, so that the least recently used is found at
    // once: a head may bring thousands of cookies.
    std::map<uint64_t, Place> m_byUse;
    // How many stored Secure cookies have each name: a cookie from a plain
    // connection is checked against them only when its name is here.
    std::map<std::string, std::size_t> m_secureNames;
    uint64_t m_sequence = 0;
};

// Parses one "Set-Cookie" value (RFC 6265, 5.2); domain and path stay as
// their attributes say. nullopt for a value without "=" or a name, one
// whose name or value holds a control byte (0x00 to 0x1F but tab, and
// 0x7F), and one of more than kMaxCookieBytes.
std::optional<Cookie> parseSetCookie(std::string_view setCookie, CookieTime now);

// The rules of RFC 6265, 5.1.3 and 5.1.4, for hosts in lower case: whether
// `host` belongs to `domain` (an address only to itself), the path a cookie
// without one takes from the request's, and whether a cookie's path covers
// a request's.
bool domainMatches(std::string_view host, std::string_view domain);
std::string defaultCookiePath(std::string_view requestPath);
bool pathMatches(std::string_view requestPath, std::string_view cookiePath);
