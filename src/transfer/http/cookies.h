#pragma once

// The in-memory cookie store: cookies arrive in "Set-Cookie" and
// "Set-Cookie2" values and go back in the Cookie header, for as long as the
// client lives. Nothing is read from or written to disk.
//
//   set-cookie = name "=" value *( ";" attribute )
//   attribute  = ( "Path" / "Domain" / "Expires" / "Max-Age" ) "=" value
//              / "Secure"                          (names in any letter case)

#include "transfer/http/cookiedate.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::optional<std::string> path; // none: every path matches
    bool secure = false;
    std::optional<CookieTime> expires;
};

class CookieStore {
  public:
    // Takes one "Set-Cookie" value received in a response from `host` at
    // `now`. A cookie for another domain than the host's is dropped, and so
    // are one for a public suffix that is not the host itself, a Secure one
    // that did not come `overHttps`, and one that did not come `overHttps`
    // while a stored Secure cookie of its name has a domain that covers its
    // own or is covered by it, and a path that covers its own; one for the
    // domain and name of a stored cookie replaces it.
    void receive(std::string_view setCookie, std::string_view host, CookieTime now,
                 bool overHttps = false);

    // Drops expired cookies, then gives the Cookie value for a request to
    // `host` whose path is `requestPath` (the target up to and including its
    // last "/" before the query): name=value pairs joined by "; ", longest
    // paths first; empty when no cookie matches. Secure cookies go only
    // `overHttps`.
    std::string cookieHeader(std::string_view host, std::string_view requestPath, CookieTime now,
                             bool overHttps = false);

    const std::vector<Cookie>& cookies() const { return m_cookies; }

  private:
    void reindex();

    std::vector<Cookie> m_cookies; // in order of first arrival
    // Where the cookie of each domain and name is kept: a head may bring
    // thousands of cookies, and each must not cost a search of all before it.
    std::map<std::pair<std::string, std::string>, std::size_t> m_index;
    // How many stored Secure cookies have each name: a cookie from a plain
    // connection is checked against them only when its name is here.
    std::map<std::string, std::size_t> m_secureNames;
};

// Parses one "Set-Cookie" value; the domain stays empty unless the value
// names one. nullopt for a value without a name, and for one whose name or
// value holds a control byte (0x00 to 0x1F but tab, and 0x7F).
std::optional<Cookie> parseSetCookie(std::string_view setCookie, CookieTime now);
