// Property: whatever Set-Cookie values arrive from whatever hosts and
// paths, the store holds exactly the cookies that a plain model of the rules
// (RFC 6265, written out here without the store's own helpers) holds, and
// a Cookie value is exactly the model's for the request.
//
// The model: a value is a name "=" value pair and attributes after ";";
// one without "=", without a name, with a control byte (0x00 to 0x1F but
// tab, and 0x7F) in its name or value, or of more than 4096 bytes of name,
// value and attributes is dropped. Of each attribute the last counts:
// Path when it begins with "/" (else the request's directory), a non-empty
// Domain without its leading "." in lower case, a readable Expires, a
// Max-Age of an optional "-" and digits, which counts before Expires. A
// Secure cookie that arrives over plain http is dropped; a Domain that is
// a public suffix (the Public Suffix List, asked here straight through
// libpsl) is the host's own when it is the host, else dropped; a Domain the
// host does not end with at a dot (or an address host that is not the
// Domain) is dropped; a cookie from plain http is dropped when an unexpired
// Secure one of its name has its domain, or a domain either side ends with
// and a path that covers its own. A cookie replaces the one of its domain,
// name and path, taking its place in the order. Beyond 50 cookies a domain
// or 3000 in all the expired go, then the least recently set or sent of the
// domain, then of all.
//
// A request drops the expired cookies, then sends those whose domain is the
// host (host-only) or one the host ends with at a dot, whose path is the
// request's or a prefix of it ending at a "/", not Secure unless over
// https; longest paths first, then the earliest created.
//
// Input: lines, each one step:
//   "S " host " " path " " set-cookie   the value arrives in a response
//                                       from host to a request for path
//   "Q " host " " path                  the Cookie value for a request
//   "s ", "q "                          the same over https
//   "T " seconds                        time passes
// Anything else is skipped.

#include "fuzzing.h"

#include "transfer/http/cookies.h"

#include <algorithm>
#include <arpa/inet.h>
#include <libpsl.h>
#include <optional>

namespace {

constexpr std::size_t kBiggest = 4096;
constexpr std::size_t kPerDomain = 50;
constexpr std::size_t kInAll = 3000;

// Four numbers of at most 255, dot-separated, or an IPv6 literal with or
// without its brackets: an address, not a name.
bool isAddress(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned char six[16];
    if (inet_pton(AF_INET6, std::string(host).c_str(), six) == 1)
        return true;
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

bool hasControlByte(std::string_view text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f')
            return true;
    return false;
}

// `host` is `domain`, or ends with "." and `domain` and is a name.
bool under(std::string_view host, std::string_view domain) {
    if (host == domain)
        return true;
    const std::string dotted = "." + std::string(domain);
    return !domain.empty() && host.size() >= dotted.size() &&
           host.substr(host.size() - dotted.size()) == dotted && !isAddress(host);
}

// `path` is `cookiePath`, or begins with it and a "/" ends or follows it.
bool covers(std::string_view cookiePath, std::string_view path) {
    if (path.substr(0, cookiePath.size()) != cookiePath)
        return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
           path[cookiePath.size()] == '/';
}

std::string directoryOf(std::string_view path) {
    if (path.empty() || path[0] != '/')
        return "/";
    const std::size_t last = path.rfind('/');
    return last == 0 ? "/" : std::string(path.substr(0, last));
}

struct ModelStore {
    std::vector<Cookie> cookies; // in any order; created and lastUsed are the model's own
    uint64_t sequence = 0;

    static bool expired(const Cookie& c, CookieTime now) { return c.expires && *c.expires <= now; }

    void dropExpired(CookieTime now) {
        std::erase_if(cookies, [now](const Cookie& c) { return expired(c, now); });
    }

    void dropLeastUsed(const std::string* domain) {
        auto oldest = cookies.end();
        for (auto c = cookies.begin(); c != cookies.end(); ++c)
            if ((!domain || c->domain == *domain) &&
                (oldest == cookies.end() || c->lastUsed < oldest->lastUsed))
                oldest = c;
        cookies.erase(oldest);
    }

    std::size_t countOf(const std::string& domain) const {
        return static_cast<std::size_t>(std::count_if(
            cookies.begin(), cookies.end(), [&](const Cookie& c) { return c.domain == domain; }));
    }

    void receive(std::string_view host, std::string_view path, std::string_view text,
                 CookieTime now, bool overHttps);
    std::string request(std::string_view host, std::string_view path, CookieTime now,
                        bool overHttps);
};

// The model's reading of a value: nullopt when it is dropped on its own.
std::optional<Cookie> read(std::string_view text, CookieTime now) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::size_t equals = parts[0].find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    Cookie c;
    c.name = trimmed(parts[0].substr(0, equals));
    c.value = trimmed(parts[0].substr(equals + 1));
    if (c.name.empty() || hasControlByte(c.name) || hasControlByte(c.value))
        return std::nullopt;
    std::size_t size = c.name.size() + c.value.size();
    std::optional<int64_t> maxAge;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t eq = parts[i].find('=');
        const std::string name = lowerCase(trimmed(parts[i].substr(0, eq)));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trimmed(parts[i].substr(eq + 1));
        size += trimmed(parts[i].substr(0, eq)).size() + value.size();
        if (name == "path") {
            c.path = !value.empty() && value[0] == '/' ? std::string(value) : "";
        } else if (name == "domain" && !value.empty()) {
            c.domain = lowerCase(value[0] == '.' ? value.substr(1) : value);
        } else if (name == "expires") {
            if (const auto date = parseCookieDate(value))
                c.expires = date;
        } else if (name == "max-age") {
            const std::string_view digits = value.substr(!value.empty() && value[0] == '-');
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
                // Far enough for any test: the store reads at most 2^40 s.
                int64_t seconds = 0;
                for (const char d : digits)
                    seconds = std::min<int64_t>(seconds * 10 + (d - '0'), int64_t{1} << 40);
                maxAge = value[0] == '-' ? -seconds : seconds;
            }
        } else if (name == "secure") {
            c.secure = true;
        }
    }
    if (size > kBiggest)
        return std::nullopt;
    if (maxAge)
        c.expires = *maxAge <= 0 ? now : now + std::chrono::seconds(*maxAge);
    return c;
}

void ModelStore::receive(std::string_view host, std::string_view path, std::string_view text,
                         CookieTime now, bool overHttps) {
    std::optional<Cookie> c = read(text, now);
    if (!c || (c->secure && !overHttps))
        return;
    const std::string lowerHost = lowerCase(host);
    if (!c->domain.empty() && publicSuffix(c->domain)) {
        if (c->domain != lowerHost)
            return;
        c->domain.clear();
    }
    c->hostOnly = c->domain.empty();
    if (c->hostOnly)
        c->domain = lowerHost;
    else if (!under(lowerHost, c->domain))
        return;
    if (c->path.empty())
        c->path = directoryOf(path);
    if (!overHttps && std::any_of(cookies.begin(), cookies.end(), [&](const Cookie& s) {
            return s.secure && s.name == c->name && !expired(s, now) &&
                   (s.domain == c->domain ||
                    ((under(s.domain, c->domain) || under(c->domain, s.domain)) &&
                     covers(s.path, c->path)));
        }))
        return;
    c->created = ++sequence;
    const auto same = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& s) {
        return s.domain == c->domain && s.name == c->name && s.path == c->path;
    });
    if (same != cookies.end()) {
        c->created = same->created;
        cookies.erase(same);
    }
    if (expired(*c, now))
        return;
    c->lastUsed = ++sequence;
    const std::string domain = c->domain;
    cookies.push_back(std::move(*c));
    if (countOf(domain) > kPerDomain || cookies.size() > kInAll)
        dropExpired(now);
    while (countOf(domain) > kPerDomain)
        dropLeastUsed(&domain);
    while (cookies.size() > kInAll)
        dropLeastUsed(nullptr);
}

std::string ModelStore::request(std::string_view host, std::string_view path, CookieTime now,
                                bool overHttps) {
    dropExpired(now);
    const std::string lowerHost = lowerCase(host);
    const std::string_view requestPath = path.empty() ? "/" : path;
    std::vector<Cookie*> sent;
    for (Cookie& c : cookies)
        if ((!c.secure || overHttps) && covers(c.path, requestPath) &&
            (c.hostOnly ? c.domain == lowerHost : under(lowerHost, c.domain)))
            sent.push_back(&c);
    std::sort(sent.begin(), sent.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() != b->path.size() ? a->path.size() > b->path.size()
                                                : a->created < b->created;
    });
    std::string header;
    for (Cookie* c : sent) {
        header += (header.empty() ? "" : "; ") + c->name + "=" + c->value;
        c->lastUsed = ++sequence;
    }
    return header;
}

// The store's cookies and the model's, in order of creation, agree.
void compare(const CookieStore& store, const ModelStore& model) {
    const std::vector<Cookie> stored = store.cookies();
    std::vector<const Cookie*> modelled;
    for (const Cookie& c : model.cookies)
        modelled.push_back(&c);
    std::sort(modelled.begin(), modelled.end(),
              [](const Cookie* a, const Cookie* b) { return a->created < b->created; });
    require(stored.size() == modelled.size(), "as many cookies as the model holds");
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Cookie& a = stored[i];
        const Cookie& b = *modelled[i];
        require(a.name == b.name && a.value == b.value && a.domain == b.domain &&
                    a.hostOnly == b.hostOnly && a.path == b.path && a.secure == b.secure &&
                    a.expires == b.expires,
                "the cookies the model holds, in its order");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view steps(reinterpret_cast<const char*>(data), size);
    CookieStore store;
    ModelStore model;
    CookieTime now{std::chrono::seconds(1700000000)};
    const auto word = [](std::string_view& text) {
        const std::size_t space = std::min(text.find(' '), text.size());
        const std::string_view first = text.substr(0, space);
        text.remove_prefix(std::min(space + 1, text.size()));
        return first;
    };
    while (!steps.empty()) {
        const std::size_t lf = std::min(steps.find('\n'), steps.size());
        const std::string_view line = steps.substr(0, lf);
        steps.remove_prefix(std::min(lf + 1, steps.size()));
        if (line.size() < 2 || line[1] != ' ')
            continue;
        std::string_view rest = line.substr(2);
        if (line[0] == 'S' || line[0] == 's') {
            const std::string_view host = word(rest);
            const std::string_view path = word(rest);
            store.receive(rest, host, path, now, line[0] == 's');
            model.receive(host, path, rest, now, line[0] == 's');
        } else if (line[0] == 'Q' || line[0] == 'q') {
            const std::string_view host = word(rest);
            const std::string header = store.cookieHeader(host, rest, now, line[0] == 'q');
            require(header == model.request(host, rest, now, line[0] == 'q'),
                    "the Cookie value the model gives");
        } else if (line[0] == 'T') {
            const std::string_view digits = rest.substr(0, std::min<std::size_t>(rest.size(), 9));
            int64_t seconds = 0;
            for (const char c : digits)
                if (c >= '0' && c <= '9')
                    seconds = seconds * 10 + (c - '0');
            now += std::chrono::seconds(seconds);
        } else {
            continue;
        }
        compare(store, model);
    }
    return 0;
}
