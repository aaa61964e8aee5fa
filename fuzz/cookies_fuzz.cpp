// Property: whatever Set-Cookie values arrive from whatever hosts, the store
// keeps exactly the cookies that a plain reading of the rules accepts, and a
// Cookie value lists exactly the unexpired stored cookies that may go with
// the request: a non-empty value, not Secure unless over https, a domain that is the host or
// begins with "." and ends the host (letter case ignored), a path that
// begins the request's path when there is one; longest paths first. The
// expectations are worked out here, not with the store's own helpers.
//
// A Secure cookie that arrives over plain http is not stored, nor is one
// whose name or value holds a control byte, one for a public suffix (the
// Public Suffix List, asked here straight through libpsl) unless it is the
// host's own, or one from plain http that would replace or stand beside an
// unexpired Secure cookie of its name.
//
// Input: lines, each one step:
//   "S " host " " set-cookie   the value arrives in a response from host
//   "Q " host " " path         the Cookie value for a request to host, path
//   "s ", "q "                 the same over https
//   "T " seconds               time passes
// Anything else is skipped.

#include "fuzzing.h"

#include "transfer/http/cookies.h"

#include <algorithm>
#include <libpsl.h>
#include <optional>

namespace {

// Four numbers of at most 255, dot-separated: an address, not a name.
bool isAddress(std::string_view host) {
    for (int numbers = 1;; ++numbers) {
        const std::size_t dot = host.find('.');
        const std::string_view number = host.substr(0, dot);
        int value = 0;
        for (const char c : number) {
            if (c < '0' || c > '9')
                return false;
            value = std::min(value * 10 + (c - '0'), 256);
        }
        if (number.empty() || value > 255)
            return false;
        if (dot == std::string_view::npos)
            return numbers == 4;
        host.remove_prefix(dot + 1);
    }
}

bool publicSuffix(std::string_view domain) {
    static const psl_ctx_t* const list = psl_latest(nullptr);
    return psl_is_public_suffix2(list, lowerCase(domain).c_str(), PSL_TYPE_ANY) != 0;
}

// A server may set a cookie for its own host, or for the domain that starts
// at the host's first dot when that is no public suffix; letter case counts,
// and an address sets only its own.
bool maySet(std::string_view host, std::string_view domain) {
    if (domain == host)
        return true;
    const std::size_t dot = host.find('.');
    return !isAddress(host) && dot != std::string_view::npos && host.substr(dot) == domain &&
           !publicSuffix(domain.substr(1));
}

bool hasControlByte(std::string_view text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f')
            return true;
    return false;
}

// `domain` covers `other`: the same, letter case ignored, or `domain` begins
// with "." and `other` ends with it.
bool covers(std::string_view domain, std::string_view other) {
    const std::string d = lowerCase(domain), o = lowerCase(other);
    return d == o || (!d.empty() && d.front() == '.' && o.size() >= d.size() &&
                      o.compare(o.size() - d.size(), d.size(), d) == 0);
}

bool goesTo(const Cookie& cookie, std::string_view host, std::string_view path, bool overHttps) {
    const std::string domain = lowerCase(cookie.domain);
    const std::string lowerHost = lowerCase(host);
    const bool hostMatches =
        domain == lowerHost ||
        (!domain.empty() && domain.front() == '.' && lowerHost.size() >= domain.size() &&
         lowerHost.compare(lowerHost.size() - domain.size(), domain.size(), domain) == 0);
    return !cookie.value.empty() && (!cookie.secure || overHttps) && hostMatches &&
           (!cookie.path || path.substr(0, cookie.path->size()) == *cookie.path);
}

// What a Set-Cookie value says, leaving its times to the store.
struct Said {
    std::string name, value, domain;
    std::optional<std::string> path;
    bool secure = false;
};

Said readSetCookie(std::string_view text) {
    Said said;
    bool first = true;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = part.find('=');
        const std::string_view name = trimmed(part.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos
                                           ? std::string_view()
                                           : trimmed(part.substr(equals + 1));
        if (first) {
            said.name = name;
            said.value = value;
            first = false;
        } else if (lowerCase(name) == "path") {
            said.path = std::string(value);
        } else if (lowerCase(name) == "domain") {
            said.domain = value;
        } else if (lowerCase(name) == "secure") {
            said.secure = true;
        }
    }
    return said;
}

bool sameCookie(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.value == b.value && a.domain == b.domain && a.path == b.path &&
           a.secure == b.secure && a.expires == b.expires;
}

void receive(CookieStore& store, std::string_view host, std::string_view setCookie, CookieTime now,
             bool overHttps) {
    const std::vector<Cookie> before = store.cookies();
    store.receive(setCookie, host, now, overHttps);
    const std::vector<Cookie>& after = store.cookies();

    const Said said = readSetCookie(setCookie);
    const std::string domain = said.domain.empty() ? std::string(host) : said.domain;
    const auto guarded = [&](const Cookie& c) {
        return c.secure && !(c.expires && *c.expires <= now) && c.name == said.name &&
               (c.domain == domain || ((covers(c.domain, domain) || covers(domain, c.domain)) &&
                                       (!c.path || said.path.value_or("").starts_with(*c.path))));
    };
    if (said.name.empty() || hasControlByte(said.name) || hasControlByte(said.value) ||
        !maySet(host, domain) || (said.secure && !overHttps) ||
        (!overHttps && std::any_of(before.begin(), before.end(), guarded))) {
        require(after.size() == before.size() &&
                    std::equal(after.begin(), after.end(), before.begin(), sameCookie),
                "a cookie the host may not set leaves the store as it was");
        return;
    }
    const auto taken = [&](const Cookie& c) { return c.domain == domain && c.name == said.name; };
    const auto isNew = std::find_if(after.begin(), after.end(), taken);
    require(isNew != after.end(), "an accepted cookie is stored");
    require(isNew->value == said.value && isNew->path == said.path && isNew->secure == said.secure,
            "stored as it was said");
    require(std::count_if(after.begin(), after.end(), taken) == 1,
            "one cookie per domain and name");
    std::vector<Cookie> othersBefore, othersAfter;
    std::copy_if(before.begin(), before.end(), std::back_inserter(othersBefore),
                 [&](const Cookie& c) { return !taken(c); });
    std::copy_if(after.begin(), after.end(), std::back_inserter(othersAfter),
                 [&](const Cookie& c) { return !taken(c); });
    require(
        othersAfter.size() == othersBefore.size() &&
            std::equal(othersAfter.begin(), othersAfter.end(), othersBefore.begin(), sameCookie),
        "the other cookies stay as they were");
}

void request(CookieStore& store, std::string_view host, std::string_view path, CookieTime now,
             bool overHttps) {
    std::vector<Cookie> unexpired = store.cookies();
    std::erase_if(unexpired, [now](const Cookie& c) { return c.expires && *c.expires <= now; });
    const std::string header = store.cookieHeader(host, path, now, overHttps);
    const std::vector<Cookie>& kept = store.cookies();
    require(kept.size() == unexpired.size() &&
                std::equal(kept.begin(), kept.end(), unexpired.begin(), sameCookie),
            "exactly the expired cookies are dropped");

    std::vector<const Cookie*> sent;
    for (const Cookie& cookie : kept)
        if (goesTo(cookie, host, path, overHttps))
            sent.push_back(&cookie);
    std::stable_sort(sent.begin(), sent.end(), [](const Cookie* a, const Cookie* b) {
        return lowerCase(a->path.value_or("")) > lowerCase(b->path.value_or(""));
    });
    std::string expected;
    for (const Cookie* cookie : sent)
        expected += (expected.empty() ? "" : "; ") + cookie->name + "=" + cookie->value;
    require(header == expected, "the Cookie value lists exactly the cookies for the request");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view steps(reinterpret_cast<const char*>(data), size);
    CookieStore store;
    CookieTime now{std::chrono::seconds(1700000000)};
    while (!steps.empty()) {
        const std::size_t lf = std::min(steps.find('\n'), steps.size());
        const std::string_view line = steps.substr(0, lf);
        steps.remove_prefix(std::min(lf + 1, steps.size()));
        if (line.size() < 2 || line[1] != ' ')
            continue;
        const std::string_view rest = line.substr(2);
        const std::size_t space = std::min(rest.find(' '), rest.size());
        const std::string_view host = rest.substr(0, space);
        const std::string_view text = rest.substr(std::min(space + 1, rest.size()));
        if (line[0] == 'S' || line[0] == 's') {
            receive(store, host, text, now, line[0] == 's');
        } else if (line[0] == 'Q' || line[0] == 'q') {
            request(store, host, text, now, line[0] == 'q');
        } else if (line[0] == 'T') {
            const std::string_view digits = rest.substr(0, std::min<std::size_t>(rest.size(), 9));
            int64_t seconds = 0;
            for (const char c : digits)
                if (c >= '0' && c <= '9')
                    seconds = seconds * 10 + (c - '0');
            now += std::chrono::seconds(seconds);
        }
    }
    return 0;
}
