// The cookie store: which cookies it accepts, and which go with a request.

#include "transfer/http/cookiedate.h"
#include "transfer/http/cookies.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

const CookieTime kArrival = CookieTime(std::chrono::seconds(1700000000));

struct Received {
    std::string_view setCookie;
    const char* host;
    bool overHttps = false;
};

struct CookieCase {
    const char* name;
    std::vector<Received> received; // all at kArrival
    const char* host;               // of the next request
    const char* path;               // of the next request
    std::chrono::milliseconds later;
    const char* header;
    bool overHttps = false; // of the next request
};

void PrintTo(const CookieCase& c, std::ostream* out) {
    *out << c.name;
}

class CookieRules : public testing::TestWithParam<CookieCase> {};

TEST_P(CookieRules, GiveThisCookieHeader) {
    const CookieCase& c = GetParam();
    CookieStore store;
    for (const Received& r : c.received)
        store.receive(r.setCookie, r.host, kArrival, r.overHttps);
    EXPECT_EQ(store.cookieHeader(c.host, c.path, kArrival + c.later, c.overHttps), c.header);
}

TEST(SecureCookies, AreStoredAndSentOverHttpsOnly) {
    CookieStore store;
    store.receive("plain=1", "h", kArrival, false);
    store.receive("overPlain=2; Secure", "h", kArrival, false);
    store.receive("overHttps=3; Secure; Path=/a/", "h", kArrival, true);
    ASSERT_EQ(store.cookies().size(), 2u);
    EXPECT_EQ(store.cookies()[1].name, "overHttps");
    EXPECT_EQ(store.cookieHeader("h", "/a/", kArrival, false), "plain=1");
    EXPECT_EQ(store.cookieHeader("h", "/a/", kArrival, true), "overHttps=3; plain=1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CookieRules,
    testing::Values(
        CookieCase{"NameAndValue", {{"id=42; Path=/", "h"}}, "h", "/dir/", 0ms, "id=42"},
        CookieCase{"NoPathMatchesEveryPath", {{"id=42", "h"}}, "h", "", 0ms, "id=42"},
        CookieCase{"PathMustBeAPrefix", {{"id=42; path=/a/", "h"}}, "h", "/b/", 0ms, ""},
        CookieCase{"PathPrefixIsPlainBytes", {{"id=42; Path=/a", "h"}}, "h", "/ab/", 0ms, "id=42"},
        CookieCase{
            "LongestPathFirst",
            {{"short=1; Path=/", "h"}, {"long=2; Path=/a/b/", "h"}, {"mid=3; Path=/a/", "h"}},
            "h",
            "/a/b/",
            0ms,
            "long=2; mid=3; short=1"},
        CookieCase{
            "SameDomainAndNameReplaces", {{"id=1", "h"}, {"id=2", "h"}}, "h", "/", 0ms, "id=2"},
        CookieCase{"OtherHostIsNotSent", {{"id=1", "h"}}, "k", "/", 0ms, ""},
        CookieCase{"HostLetterCaseIgnoredWhenSending",
                   {{"id=1", "h.example"}},
                   "H.EXAMPLE",
                   "/",
                   0ms,
                   "id=1"},
        CookieCase{"DomainOfTheHostsParent",
                   {{"id=1; Domain=.example.org", "www.example.org"}},
                   "ftp.example.org",
                   "/",
                   0ms,
                   "id=1"},
        CookieCase{"DomainTwoLevelsUpIsDropped",
                   {{"id=1; Domain=.example.org", "a.b.example.org"}},
                   "a.b.example.org",
                   "/",
                   0ms,
                   ""},
        CookieCase{"DomainWithoutLeadingDotIsDropped",
                   {{"id=1; Domain=example.org", "www.example.org"}},
                   "www.example.org",
                   "/",
                   0ms,
                   ""},
        CookieCase{"DomainLetterCaseCountsWhenAccepting",
                   {{"id=1; Domain=.Example.org", "www.example.org"}},
                   "www.example.org",
                   "/",
                   0ms,
                   ""},
        CookieCase{"AddressHostOnlySetsItself",
                   {{"id=1; Domain=.0.0.1", "127.0.0.1"}},
                   "127.0.0.1",
                   "/",
                   0ms,
                   ""},
        CookieCase{"AddressHostSetsItsOwnCookie",
                   {{"id=1; Domain=127.0.0.1", "127.0.0.1"}},
                   "127.0.0.1",
                   "/",
                   0ms,
                   "id=1"},
        CookieCase{"SecureIsNeverSent", {{"id=1; Secure", "h"}}, "h", "/", 0ms, ""},
        CookieCase{
            "EmptyValueIsNotSent", {{"id=", "h"}, {"other=x", "h"}}, "h", "/", 0ms, "other=x"},
        CookieCase{"MaxAgeStillValid", {{"id=1; Max-Age=60", "h"}}, "h", "/", 59s, "id=1"},
        CookieCase{"MaxAgeRunOut", {{"id=1; Max-Age=60", "h"}}, "h", "/", 60s, ""},
        CookieCase{
            "MaxAgeZeroDeletes", {{"id=1", "h"}, {"id=1; Max-Age=0", "h"}}, "h", "/", 0ms, ""},
        CookieCase{"ExpiresWinsOverMaxAge",
                   {{"id=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=600", "h"}},
                   "h",
                   "/",
                   0ms,
                   ""},
        CookieCase{"ExpiresInTheFuture",
                   {{"id=1; expires=Fri, 01-Jan-2100 00:00:00 GMT", "h"}},
                   "h",
                   "/",
                   0ms,
                   "id=1"},
        CookieCase{"UnreadableExpiresLeavesMaxAge",
                   {{"id=1; Expires=soon; Max-Age=5", "h"}},
                   "h",
                   "/",
                   10s,
                   ""},
        CookieCase{"ValueKeepsCommasAndEquals", {{"id=a=b, c", "h"}}, "h", "/", 0ms, "id=a=b, c"},
        CookieCase{"NamelessIsDropped", {{"=x", "h"}}, "h", "/", 0ms, ""}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A server's cookie that would reach the Cookie header with a control byte
// in it, reach every site under a public suffix, or forge what a secure
// connection set, is dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Hostile, CookieRules,
    testing::Values(
        CookieCase{"CarriageReturnInValue", {{"sid=1\rX-Injected: yes", "h"}}, "h", "/", 0ms, ""},
        CookieCase{"NulInValue", {{"sid=1\0x"sv, "h"}}, "h", "/", 0ms, ""},
        CookieCase{"LineFeedInName", {{"s\nid=1", "h"}}, "h", "/", 0ms, ""},
        CookieCase{"DeleteInName", {{"s\x7Fid=1", "h"}}, "h", "/", 0ms, ""},
        CookieCase{"ControlByteReplacesNothing",
                   {{"sid=1", "h"}, {"sid=2\x01", "h"}},
                   "h",
                   "/",
                   0ms,
                   "sid=1"},
        CookieCase{"TabInValueIsKept", {{"sid=a\tb", "h"}}, "h", "/", 0ms, "sid=a\tb"},
        CookieCase{
            "HighBytesInValueAreKept", {{"sid=\xC3\xA9", "h"}}, "h", "/", 0ms, "sid=\xC3\xA9"},
        CookieCase{"DomainThatIsAPublicSuffix",
                   {{"sid=attacker; Domain=.com", "evil.com"}},
                   "bank.com",
                   "/",
                   0ms,
                   ""},
        CookieCase{"PublicSuffixInAnyLetterCase",
                   {{"sid=attacker; Domain=.COM", "evil.COM"}},
                   "evil.com",
                   "/",
                   0ms,
                   ""},
        CookieCase{"DomainThatIsATwoLabelSuffix",
                   {{"sid=attacker; Domain=.co.uk", "evil.co.uk"}},
                   "bank.co.uk",
                   "/",
                   0ms,
                   ""},
        CookieCase{"DomainThatIsAPrivateSuffix",
                   {{"sid=attacker; Domain=.github.io", "evil.github.io"}},
                   "bank.github.io",
                   "/",
                   0ms,
                   ""},
        CookieCase{"DomainJustUnderASuffix",
                   {{"sid=1; Domain=.example.co.uk", "www.example.co.uk"}},
                   "shop.example.co.uk",
                   "/",
                   0ms,
                   "sid=1"},
        CookieCase{"SuffixHostSetsItsOwnCookie",
                   {{"a=1", "github.io"}, {"b=2; Domain=github.io", "github.io"}},
                   "github.io",
                   "/",
                   0ms,
                   "a=1; b=2"},
        CookieCase{"PlainNeverReplacesSecure",
                   {{"sid=good; Secure", "h", true}, {"sid=forged", "h"}},
                   "h",
                   "/",
                   0ms,
                   "sid=good",
                   true},
        CookieCase{"PlainOfAnotherPathNeverReplacesSecure",
                   {{"sid=good; Secure; Path=/a/", "h", true}, {"sid=forged; Path=/b/", "h"}},
                   "h",
                   "/a/",
                   0ms,
                   "sid=good",
                   true},
        CookieCase{"PlainNeverDeletesSecure",
                   {{"sid=good; Secure", "h", true}, {"sid=; Max-Age=0", "h"}},
                   "h",
                   "/",
                   0ms,
                   "sid=good",
                   true},
        CookieCase{"PlainNeverShadowsSecureFromAParentDomain",
                   {{"sid=good; Secure", "www.example.org", true},
                    {"sid=forged; Domain=.example.org", "ftp.example.org"}},
                   "www.example.org",
                   "/",
                   0ms,
                   "sid=good",
                   true},
        CookieCase{"PlainBesideSecureOfAnotherPathStands",
                   {{"sid=good; Secure; Path=/a/", "www.example.org", true},
                    {"sid=plain; Domain=.example.org; Path=/b/", "ftp.example.org"}},
                   "www.example.org",
                   "/b/",
                   0ms,
                   "sid=plain",
                   true},
        CookieCase{"PlainOfAnotherNameStands",
                   {{"sid=good; Secure", "h", true}, {"lang=en", "h"}},
                   "h",
                   "/",
                   0ms,
                   "sid=good; lang=en",
                   true},
        CookieCase{"HttpsReplacesSecure",
                   {{"sid=old; Secure", "h", true}, {"sid=new", "h", true}},
                   "h",
                   "/",
                   0ms,
                   "sid=new",
                   true},
        CookieCase{"PlainReplacesSecureOnceItExpired",
                   {{"sid=old; Secure; Max-Age=0", "h", true}, {"sid=new", "h"}},
                   "h",
                   "/",
                   0ms,
                   "sid=new"}),
    [](const auto& tested) { return std::string(tested.param.name); });

struct DateCase {
    const char* text;
    int64_t seconds; // since 1970; -1 for unreadable
};

TEST(CookieDate, ReadsTheUsualFormats) {
    const DateCase cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Fri, 01-Jan-2100 00:00:00 GMT", 4102444800},
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
        {"09 Jun 21 10:18:14", 1623233894},
        {"soon", -1},
        {"Sun, 06 Nov 1994", -1},
        {"Sun, 32 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
        {"", -1},
    };
    for (const DateCase& c : cases) {
        const auto date = parseCookieDate(c.text);
        if (c.seconds < 0) {
            EXPECT_FALSE(date) << c.text;
        } else {
            ASSERT_TRUE(date) << c.text;
            EXPECT_EQ(
                std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count(),
                c.seconds)
                << c.text;
        }
    }
}

TEST(SetCookie, AttributesInAnyLetterCase) {
    const auto cookie = parseSetCookie(" id = 42 ; PATH=/a/; domain=.x.org; SECURE", kArrival);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->name, "id");
    EXPECT_EQ(cookie->value, "42");
    EXPECT_EQ(cookie->path, "/a/");
    EXPECT_EQ(cookie->domain, ".x.org");
    EXPECT_TRUE(cookie->secure);
    EXPECT_FALSE(cookie->expires);
}

TEST(SetCookie, HugeMaxAgeDoesNotOverflow) {
    const auto cookie = parseSetCookie("id=1; Max-Age=9223372036854775807", kArrival);
    ASSERT_TRUE(cookie && cookie->expires);
    EXPECT_GT(*cookie->expires, kArrival);
}

} // namespace
