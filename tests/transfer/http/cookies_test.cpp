// The cookie store: which cookies it accepts, and which go with a request.
// The rows are written the way public cookie test suites are: cookies set
// by a response from home.example.org to /cookie-parser, and the Cookie
// header of the next request, to /cookie-parser-result unless a row says
// otherwise.

#include "transfer/http/cookiedate.h"
#include "transfer/http/cookies.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

// Every row counts from this fixed moment instead of the real clock, so results do not change with
// the day of the run. It lies between the two dates below: 784111777 < 1700000000 < 4102444800
// seconds since 1970.
const CookieTime kArrival = CookieTime(std::chrono::seconds(1700000000));
constexpr char kHome[] = "home.example.org";
constexpr char kPast[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char kFuture[] = "Fri, 01-Jan-2100 00:00:00 GMT";

// One Set-Cookie value and the request it answers. The defaults let a row give just the cookie
// text. The default path has a single segment, so a cookie without a Path attribute gets "/" and
// matches any request path.
struct Received {
    std::string setCookie;
    const char* host = kHome;
    const char* path = "/cookie-parser";
    // Decides whether a Secure cookie is kept at all: with the default, "id=1; Secure" is dropped.
    // It also protects a stored one: "sid=forged" over plain leaves a live Secure "sid=good" in
    // place, while "sid=new" is accepted once the Secure cookie has expired.
    bool overHttps = false;
};

// One row: the cookies received in order, then a single request and the header it must carry. Rows
// use designated initializers, which must follow the order of these fields, so a new field belongs
// where the existing rows still compile.
struct CookieCase {
    const char* name;
    std::vector<Received> received; // all at kArrival
    // Empty means that no cookie may be sent. Rows about dropped, expired or foreign cookies leave
    // it out and rely on this default.
    const char* header = "";
    const char* host = kHome;                   // of the next request
    const char* path = "/cookie-parser-result"; // of the next request
    // Time between arrival and the next request; only the expiry rows need it.
    std::chrono::milliseconds later = 0ms;
    // Independent of the flag in Received, so a row can set a cookie over https and ask over
    // plain, or the reverse. A Secure cookie received over https still yields an empty header when
    // this is false.
    bool overHttps = false; // of the next request
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CookieCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CookieCase& c, std::ostream* out) {
    *out << c.name;
}

class CookieRules : public testing::TestWithParam<CookieCase> {};

// Each row gets a fresh store, so rows cannot influence each other. Within a row the order of
// receive calls matters: later cookies replace or delete earlier ones, and the order of arrival
// decides the order of cookies with equally long paths.
TEST_P(CookieRules, GiveThisCookieHeader) {
    const CookieCase& c = GetParam();
    CookieStore store;
    for (const Received& r : c.received)
        store.receive(r.setCookie, r.host, r.path, kArrival, r.overHttps);
    // Only the header is compared, so a row cannot tell a cookie that was never stored from one
    // that is stored but does not match this request. Where that difference matters, the tests
    // further down look at cookies() itself.
    EXPECT_EQ(store.cookieHeader(c.host, c.path, kArrival + c.later, c.overHttps), c.header);
}

// The returned text becomes part of the test's name, so row names may hold only letters, digits
// and underscores and must be unique within one instantiation.
std::string cookieName(const testing::TestParamInfo<CookieCase>& tested) {
    return tested.param.name;
}

// The text splits at the first equals sign only, so foo="a=b, c" has the value "a=b, c" with its
// quotes. Blanks are trimmed around the name, the value and the attributes. An empty value is a
// real cookie and goes out as "foo=", but an empty name or a missing equals sign drops the cookie.
INSTANTIATE_TEST_SUITE_P(
    Values, CookieRules,
    testing::Values(
        CookieCase{.name = "NameAndValue", .received = {{"foo=bar"}}, .header = "foo=bar"},
        CookieCase{.name = "EmptyValueIsSent",
                   .received = {{"foo="}, {"other=x"}},
                   .header = "foo=; other=x"},
        CookieCase{.name = "NoEqualsIsDropped", .received = {{"foo"}}},
        CookieCase{.name = "NamelessIsDropped", .received = {{"=bar"}}},
        CookieCase{.name = "SpacesAndTabsAroundAreTrimmed",
                   .received = {{" \tfoo = bar \t; Path = / "}},
                   .header = "foo=bar"},
        CookieCase{.name = "ValueKeepsQuotesCommasAndEquals",
                   .received = {{"foo=\"a=b, c\""}},
                   .header = "foo=\"a=b, c\""},
        CookieCase{.name = "UnknownAttributesAreIgnored",
                   .received = {{"foo=bar; HttpOnly; SameSite=Lax; Version=1"}},
                   .header = "foo=bar"}),
    cookieName);

INSTANTIATE_TEST_SUITE_P(
    Domains, CookieRules,
    testing::Values(
        CookieCase{.name = "HostOnlyGoesToTheHost", .received = {{"foo=bar"}}, .header = "foo=bar"},
        CookieCase{.name = "HostOnlyNeverGoesToASubdomain",
                   .received = {{"foo=bar"}},
                   .host = "sub.home.example.org"},
        CookieCase{.name = "HostOnlyNeverGoesToTheParent",
                   .received = {{"foo=bar"}},
                   .host = "example.org"},
        CookieCase{.name = "HostLetterCaseIgnored",
                   .received = {{"foo=bar", "Home.Example.ORG"}},
                   .header = "foo=bar",
                   .host = "HOME.example.org"},
        CookieCase{.name = "DomainWithoutADotGoesToTheDomain",
                   .received = {{"foo=bar; Domain=example.org"}},
                   .header = "foo=bar",
                   .host = "example.org"},
        CookieCase{.name = "DomainWithoutADotGoesToASibling",
                   .received = {{"foo=bar; Domain=example.org"}},
                   .header = "foo=bar",
                   .host = "www.example.org"},
        CookieCase{.name = "LeadingDotIsIgnored",
                   .received = {{"foo=bar; Domain=.example.org"}},
                   .header = "foo=bar",
                   .host = "www.example.org"},
        CookieCase{.name = "LeadingDotSetByTheDomainItself",
                   .received = {{"foo=bar; Domain=.example.org", "example.org"}},
                   .header = "foo=bar",
                   .host = "example.org"},
        CookieCase{.name = "DomainTwoLevelsUp",
                   .received = {{"foo=bar; Domain=example.org", "a.b.example.org"}},
                   .header = "foo=bar",
                   .host = "c.example.org"},
        CookieCase{.name = "DomainOfTheHostGoesToItsSubdomains",
                   .received = {{"foo=bar; Domain=home.example.org"}},
                   .header = "foo=bar",
                   .host = "deep.sub.home.example.org"},
        CookieCase{.name = "DomainLetterCaseIgnored",
                   .received = {{"foo=bar; Domain=.EXAMPLE.org"}},
                   .header = "foo=bar",
                   .host = "www.Example.Org"},
        CookieCase{.name = "DomainOfAnotherSiteIsDropped",
                   .received = {{"foo=bar; Domain=other.org"}},
                   .host = "other.org"},
        CookieCase{.name = "DomainOfASubdomainIsDropped",
                   .received = {{"foo=bar; Domain=sub.home.example.org"}},
                   .host = "sub.home.example.org"},
        CookieCase{.name = "DomainEndingAlikeButNotAtADotIsDropped",
                   .received = {{"foo=bar; Domain=me.example.org"}},
                   .host = "me.example.org"},
        CookieCase{.name = "DomainNeverGoesToANameEndingAlike",
                   .received = {{"foo=bar; Domain=example.org"}},
                   .host = "notexample.org"},
        CookieCase{.name = "EmptyDomainIsIgnored",
                   .received = {{"foo=bar; Domain="}},
                   .host = "sub.home.example.org"},
        CookieCase{.name = "LastDomainCounts",
                   .received = {{"foo=bar; Domain=other.org; Domain=example.org"}},
                   .header = "foo=bar",
                   .host = "www.example.org"},
        CookieCase{.name = "AddressSetsItsOwnCookie",
                   .received = {{"foo=bar; Domain=127.0.0.1", "127.0.0.1"}},
                   .header = "foo=bar",
                   .host = "127.0.0.1"},
        CookieCase{.name = "AddressIsNoDomainOfItsEnd",
                   .received = {{"foo=bar; Domain=0.0.1", "127.0.0.1"}},
                   .host = "127.0.0.1"},
        CookieCase{.name = "DomainCookieNeverGoesToAnAddressEndingAlike",
                   .received = {{"foo=bar; Domain=0.1", "0.1"}},
                   .host = "127.0.0.1"}),
    cookieName);

// Without a usable Path the cookie gets the directory of the request: /dir/page gives /dir, which
// covers /dir and /dir/other but not /directory/page, because a match must end at a slash or at
// the end of the path. A Path that is empty or does not begin with a slash falls back to this same
// default. A trailing slash in a given Path counts: /foo/ covers /foo/bar but not /foo. An empty
// request path is treated as "/".
INSTANTIATE_TEST_SUITE_P(
    Paths, CookieRules,
    testing::Values(CookieCase{.name = "DefaultPathIsTheDirectory",
                               .received = {{"foo=bar", kHome, "/dir/page"}},
                               .header = "foo=bar",
                               .path = "/dir/other"},
                    CookieCase{.name = "DefaultPathCoversTheDirectoryItself",
                               .received = {{"foo=bar", kHome, "/dir/page"}},
                               .header = "foo=bar",
                               .path = "/dir"},
                    CookieCase{.name = "DefaultPathNeverCoversAnotherDirectory",
                               .received = {{"foo=bar", kHome, "/dir/page"}},
                               .path = "/other/page"},
                    CookieCase{.name = "DefaultPathHasASegmentBoundary",
                               .received = {{"foo=bar", kHome, "/dir/page"}},
                               .path = "/directory/page"},
                    CookieCase{.name = "DefaultPathOfADirectoryTarget",
                               .received = {{"foo=bar", kHome, "/a/b/"}},
                               .header = "foo=bar",
                               .path = "/a/b"},
                    CookieCase{.name = "DefaultPathAtTheRootCoversAll",
                               .received = {{"foo=bar", kHome, "/page"}},
                               .header = "foo=bar",
                               .path = "/deep/down/file.bin"},
                    CookieCase{.name = "PathCoversTheWholeRequestPath",
                               .received = {{"id=1; Path=/download", kHome, "/login"}},
                               .header = "id=1",
                               .path = "/download"},
                    CookieCase{.name = "PathHasASegmentBoundary",
                               .received = {{"id=1; Path=/foo"}},
                               .path = "/foobar/file.bin"},
                    CookieCase{.name = "PathCoversWhatIsBelow",
                               .received = {{"id=1; Path=/foo"}},
                               .header = "id=1",
                               .path = "/foo/bar/file.bin"},
                    CookieCase{.name = "PathEndingInASlashCoversWhatIsBelow",
                               .received = {{"id=1; Path=/foo/"}},
                               .header = "id=1",
                               .path = "/foo/bar"},
                    CookieCase{.name = "PathEndingInASlashNeverCoversLess",
                               .received = {{"id=1; Path=/foo/"}},
                               .path = "/foo"},
                    CookieCase{.name = "PathLetterCaseCounts",
                               .received = {{"id=1; Path=/Foo"}},
                               .path = "/foo"},
                    CookieCase{.name = "RelativePathIsTheDefault",
                               .received = {{"id=1; Path=foo", kHome, "/dir/page"}},
                               .header = "id=1",
                               .path = "/dir/x"},
                    CookieCase{.name = "RelativePathNeverCoversTheRoot",
                               .received = {{"id=1; Path=foo", kHome, "/dir/page"}},
                               .path = "/x"},
                    CookieCase{.name = "EmptyPathIsTheDefault",
                               .received = {{"id=1; Path=", kHome, "/dir/page"}},
                               .path = "/x"},
                    CookieCase{.name = "LastPathCounts",
                               .received = {{"id=1; Path=/a; Path=/b"}},
                               .header = "id=1",
                               .path = "/b"},
                    CookieCase{.name = "EmptyRequestPathIsTheRoot",
                               .received = {{"id=1; Path=/"}},
                               .header = "id=1",
                               .path = ""}),
    cookieName);

// A cookie is identified by name, domain and path together; a second one with the same three takes
// over the first one's place, so a=1, b=2, a=3 gives "a=3; b=2". In the header longer paths come
// first: /a/b/, /a/ and / have 5, 3 and 1 characters and are sent in that order, though / arrived
// first. Equal lengths keep the order of arrival.
INSTANTIATE_TEST_SUITE_P(
    Identity, CookieRules,
    testing::Values(
        CookieCase{
            .name = "SameNameAndPathReplaces", .received = {{"id=1"}, {"id=2"}}, .header = "id=2"},
        CookieCase{.name = "SameNameOnTwoPathsBothLive",
                   .received = {{"id=1; Path=/"}, {"id=2; Path=/a"}},
                   .header = "id=2; id=1",
                   .path = "/a/b"},
        CookieCase{.name = "SameNameOnTwoDomainsBothLive",
                   .received = {{"id=1; Path=/"}, {"id=2; Path=/; Domain=example.org"}},
                   .header = "id=1; id=2"},
        CookieCase{.name = "DomainOfTheHostReplacesTheHostOnlyCookie",
                   .received = {{"id=1; Path=/"}, {"id=2; Path=/; Domain=home.example.org"}},
                   .header = "id=2",
                   .host = "sub.home.example.org"},
        CookieCase{.name = "ReplacedKeepsItsPlace",
                   .received = {{"a=1"}, {"b=2"}, {"a=3"}},
                   .header = "a=3; b=2"},
        CookieCase{.name = "LongestPathFirst",
                   .received = {{"short=1; Path=/"}, {"long=2; Path=/a/b/"}, {"mid=3; Path=/a/"}},
                   .header = "long=2; mid=3; short=1",
                   .path = "/a/b/"},
        CookieCase{.name = "EqualPathsEarliestFirst",
                   .received = {{"b=1; Path=/"}, {"a=2; Path=/"}, {"c=3; Path=/"}},
                   .header = "b=1; a=2; c=3"},
        CookieCase{.name = "PathLengthNotItsLetters",
                   .received = {{"z=1; Path=/z"}, {"a=2; Path=/aa"}},
                   .header = "a=2",
                   .path = "/aa"},
        CookieCase{.name = "LongerPathBeforeEarlierCookie",
                   .received = {{"first=1; Path=/"}, {"deep=2; Path=/z/y"}},
                   .header = "deep=2; first=1",
                   .path = "/z/y/x"}),
    cookieName);

// A cookie is gone at the very second its age is reached: Max-Age=60 is sent after 59 s and not
// after 60 s. A valid Max-Age beats Expires in either order. An invalid one is treated as absent:
// "+600" leaves the past Expires in force, so nothing is sent, and "60s" leaves no expiry at all,
// so the cookie still goes out after an hour. Deleting works by receiving the same cookie already
// expired, whatever its new value.
INSTANTIATE_TEST_SUITE_P(
    Expiry, CookieRules,
    testing::Values(
        CookieCase{.name = "MaxAgeStillValid",
                   .received = {{"id=1; Max-Age=60"}},
                   .header = "id=1",
                   .later = 59s},
        CookieCase{.name = "MaxAgeRunOut", .received = {{"id=1; Max-Age=60"}}, .later = 60s},
        CookieCase{.name = "MaxAgeZeroDeletes", .received = {{"id=1"}, {"id=1; Max-Age=0"}}},
        CookieCase{.name = "NegativeMaxAgeDeletes", .received = {{"id=1"}, {"id=2; Max-Age=-1"}}},
        CookieCase{.name = "MaxAgeWinsOverAnExpiresPast",
                   .received = {{std::string("id=1; Expires=") + kPast + "; Max-Age=600"}},
                   .header = "id=1"},
        CookieCase{.name = "MaxAgeWinsOverAnExpiresLater",
                   .received = {{std::string("id=1; Max-Age=0; Expires=") + kFuture}}},
        CookieCase{.name = "ExpiresInThePastDeletes",
                   .received = {{"id=1"}, {std::string("id=2; Expires=") + kPast}}},
        CookieCase{.name = "ExpiresInTheFuture",
                   .received = {{std::string("id=1; expires=") + kFuture}},
                   .header = "id=1",
                   .later = 3600s},
        CookieCase{.name = "UnreadableExpiresIsIgnored",
                   .received = {{"id=1; Expires=soon"}},
                   .header = "id=1"},
        CookieCase{.name = "MaxAgeWithAPlusIsIgnored",
                   .received = {{std::string("id=1; Max-Age=+600; Expires=") + kPast}}},
        CookieCase{.name = "MaxAgeNotANumberIsIgnored",
                   .received = {{"id=1; Max-Age=60s"}},
                   .header = "id=1",
                   .later = 3600s},
        CookieCase{.name = "LastMaxAgeCounts",
                   .received = {{"id=1; Max-Age=0; Max-Age=60"}},
                   .header = "id=1"},
        CookieCase{.name = "MaxAgeOfMoreDigitsThanANumberHolds",
                   .received = {{"id=1; Max-Age=99999999999999999999999"}},
                   .header = "id=1",
                   .later = 100000h}),
    cookieName);

// A server's cookie that would reach the Cookie header with a control byte
// in it, reach every site under a public suffix, or forge what a secure
// connection set, is dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Hostile, CookieRules,
    testing::Values(
        CookieCase{.name = "CarriageReturnInValue", .received = {{"sid=1\rX-Injected: yes"}}},
        CookieCase{.name = "NulInValue", .received = {{std::string("sid=1\0x"sv)}}},
        CookieCase{.name = "LineFeedInName", .received = {{"s\nid=1"}}},
        CookieCase{.name = "DeleteInName", .received = {{"s\x7Fid=1"}}},
        CookieCase{.name = "ControlByteReplacesNothing",
                   .received = {{"sid=1"}, {"sid=2\x01"}},
                   .header = "sid=1"},
        CookieCase{.name = "TabInValueIsKept", .received = {{"sid=a\tb"}}, .header = "sid=a\tb"},
        CookieCase{.name = "HighBytesInValueAreKept",
                   .received = {{"sid=\xC3\xA9"}},
                   .header = "sid=\xC3\xA9"},
        CookieCase{.name = "DomainThatIsAPublicSuffix",
                   .received = {{"sid=attacker; Domain=.com", "evil.com"}},
                   .host = "bank.com"},
        CookieCase{.name = "PublicSuffixInAnyLetterCase",
                   .received = {{"sid=attacker; Domain=COM", "evil.COM"}},
                   .host = "evil.com"},
        CookieCase{.name = "DomainThatIsATwoLabelSuffix",
                   .received = {{"sid=attacker; Domain=co.uk", "evil.co.uk"}},
                   .host = "bank.co.uk"},
        CookieCase{.name = "DomainThatIsAPrivateSuffix",
                   .received = {{"sid=attacker; Domain=.github.io", "evil.github.io"}},
                   .host = "bank.github.io"},
        CookieCase{.name = "DomainJustUnderASuffix",
                   .received = {{"sid=1; Domain=.example.co.uk", "www.example.co.uk"}},
                   .header = "sid=1",
                   .host = "shop.example.co.uk"},
        CookieCase{.name = "SuffixHostSetsItsOwnCookie",
                   .received = {{"a=1", "github.io"}, {"b=2; Domain=github.io", "github.io"}},
                   .header = "a=1; b=2",
                   .host = "github.io"},
        CookieCase{.name = "SuffixHostsOwnCookieStaysItsOwn",
                   .received = {{"b=2; Domain=github.io", "github.io"}},
                   .host = "bank.github.io"},
        CookieCase{.name = "SecureIsNeverSentOverPlain",
                   .received = {{"id=1; Secure", kHome, "/", true}}},
        CookieCase{
            .name = "SecureOverPlainIsDropped", .received = {{"id=1; Secure"}}, .overHttps = true},
        CookieCase{.name = "PlainNeverReplacesSecure",
                   .received = {{"sid=good; Secure", kHome, "/", true}, {"sid=forged", kHome, "/"}},
                   .header = "sid=good",
                   .overHttps = true},
        CookieCase{.name = "PlainOfAnotherPathNeverStandsBesideSecure",
                   .received = {{"sid=good; Secure; Path=/a/", kHome, "/", true},
                                {"sid=forged; Path=/b/"}},
                   .header = "sid=good",
                   .path = "/a/",
                   .overHttps = true},
        CookieCase{.name = "PlainNeverDeletesSecure",
                   .received = {{"sid=good; Secure", kHome, "/", true}, {"sid=; Max-Age=0"}},
                   .header = "sid=good",
                   .overHttps = true},
        CookieCase{.name = "PlainNeverShadowsSecureFromAParentDomain",
                   .received = {{"sid=good; Secure; Path=/", "www.example.org", "/", true},
                                {"sid=forged; Domain=.example.org; Path=/", "ftp.example.org"}},
                   .header = "sid=good",
                   .host = "www.example.org",
                   .overHttps = true},
        CookieCase{.name = "PlainBesideSecureOfAnotherPathStands",
                   .received = {{"sid=good; Secure; Path=/a/", "www.example.org", "/", true},
                                {"sid=plain; Domain=.example.org; Path=/b/", "ftp.example.org"}},
                   .header = "sid=plain",
                   .host = "www.example.org",
                   .path = "/b/",
                   .overHttps = true},
        CookieCase{.name = "PlainOfAnotherNameStands",
                   .received = {{"sid=good; Secure", kHome, "/", true}, {"lang=en", kHome, "/"}},
                   .header = "sid=good; lang=en",
                   .overHttps = true},
        CookieCase{
            .name = "HttpsReplacesSecure",
            .received = {{"sid=old; Secure", kHome, "/", true}, {"sid=new", kHome, "/", true}},
            .header = "sid=new",
            .overHttps = true},
        CookieCase{
            .name = "PlainReplacesSecureOnceItExpired",
            .received = {{"sid=old; Secure; Max-Age=0", kHome, "/", true}, {"sid=new", kHome, "/"}},
            .header = "sid=new"}),
    cookieName);

// Looks at the store as well as at the header, which shows that the Secure cookie received over
// plain was refused on arrival and not just held back when sending.
TEST(SecureCookies, AreStoredAndSentOverHttpsOnly) {
    CookieStore store;
    store.receive("plain=1; Path=/", "h", "/", kArrival, false);
    store.receive("overPlain=2; Secure", "h", "/", kArrival, false);
    // The path need not cover the request that sets it: "/" may set a cookie for /a/.
    store.receive("overHttps=3; Secure; Path=/a/", "h", "/", kArrival, true);
    const std::vector<Cookie> stored = store.cookies();
    // Stops the test here if the count is wrong, since the next line indexes the second element.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].name, "overHttps");
    EXPECT_EQ(store.cookieHeader("h", "/a/", kArrival, false), "plain=1");
    // The https request gets both cookies. The one for /a/ comes first although it arrived last,
    // because its path is longer.
    EXPECT_EQ(store.cookieHeader("h", "/a/", kArrival, true), "overHttps=3; plain=1");
}

// Names of all the cookies held, in the order of the store, including those no request would
// match. Asking for a header instead would mark cookies as used and so change which one is evicted
// next.
std::vector<std::string> storedNames(const CookieStore& store) {
    std::vector<std::string> names;
    for (const Cookie& cookie : store.cookies())
        names.push_back(cookie.name);
    return names;
}

// A cookie of name, value and attributes of `size` bytes together.
std::string cookieOfSize(std::size_t size) {
    // "big", the value, "Path" and "/".
    return "big=" + std::string(size - 8, 'v') + "; Path=/";
}

// The size counts name, value, attribute names and attribute values, but not the separators: 3 + 4
// + 1 = 8 bytes besides the value. For a limit of 4096 the value has 4088 bytes, and the whole
// text, at 4100 bytes, is longer than the limit.
TEST(CookieLimits, ACookieOfMoreThan4096BytesIsDropped) {
    CookieStore store;
    store.receive(cookieOfSize(kMaxCookieBytes), "h", "/", kArrival);
    EXPECT_EQ(store.cookies().size(), 1u);
    store.receive(cookieOfSize(kMaxCookieBytes + 1), "h", "/", kArrival);
    ASSERT_EQ(store.cookies().size(), 1u);
    // Both cookies share name, domain and path, so the count alone would also be 1 had the second
    // replaced the first. The length of the value shows that the first one is still there.
    EXPECT_EQ(store.cookies()[0].value.size(), kMaxCookieBytes - 8);
}

// Beyond 50 cookies a domain the one least recently set or sent goes: here
// c1, since c0 was set again and c2 was sent.
TEST(CookieLimits, FiftyADomainAndTheLeastRecentlyUsedGoes) {
    // The calls for all these cookies pass the same time, so the expected victims follow from the
    // order of the calls, not from the clock. Each cookie has a path of its own, which lets one
    // request use exactly one of them.
    CookieStore store;
    for (int i = 0; i < 50; ++i)
        store.receive("c" + std::to_string(i) + "=v; Path=/p" + std::to_string(i), "h", "/",
                      kArrival);
    // The Path must be repeated: without it this would be a new cookie for "/" and the 51st of the
    // domain, not a renewal of c0.
    store.receive("c0=again; Path=/p0", "h", "/", kArrival);
    // More than a check: sending c2 makes it recently used, and the evictions below depend on
    // that.
    EXPECT_EQ(store.cookieHeader("h", "/p2", kArrival), "c2=v");
    // Belongs to another domain, so it neither counts towards the 50 of h nor is it evicted for
    // them.
    store.receive("other=1; Path=/", "other.h", "/", kArrival);
    // The 51st cookie of h pushes out c1, the oldest that was not renewed. The next one skips c2,
    // which was sent, and pushes out c3.
    store.receive("c50=v; Path=/p50", "h", "/", kArrival);
    store.receive("c51=v; Path=/p51", "h", "/", kArrival);
    const std::vector<std::string> names = storedNames(store);
    // 50 cookies of h and the one of other.h.
    EXPECT_EQ(names.size(), 51u);
    for (const char* gone : {"c1", "c3"})
        EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << gone;
    for (const char* kept : {"c0", "c2", "c4", "c51", "other"})
        EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
}

// An expired cookie goes before any live one.
TEST(CookieLimits, ExpiredCookiesGoFirst) {
    // All 50 places are taken, and only c30 has an expiry, 10 s after arrival.
    CookieStore store;
    for (int i = 0; i < 50; ++i)
        store.receive("c" + std::to_string(i) + "=v" + (i == 30 ? "; Max-Age=10" : ""), "h", "/",
                      kArrival);
    // Arrives 20 s later, when c30 has expired. Removing c30 leaves 49, so there is room and c0
    // stays, although it is the least recently used.
    store.receive("late=v", "h", "/", kArrival + 20s);
    const std::vector<std::string> names = storedNames(store);
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "c30"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "c0"), 1);
}

TEST(CookieLimits, ThreeThousandInAllAndTheLeastRecentlyUsedGo) {
    // 61 hosts with 50 cookies each make 3050, so no host passes its own limit but the total is
    // passed by 50. Those 50 are exactly the cookies of h0, the host filled first.
    CookieStore store;
    for (int host = 0; host < 61; ++host)
        for (int i = 0; i < 50; ++i)
            store.receive("c" + std::to_string(i) + "=v", "h" + std::to_string(host) + ".test", "/",
                          kArrival);
    EXPECT_EQ(store.cookies().size(), kMaxCookies);
    EXPECT_EQ(store.cookieHeader("h0.test", "/", kArrival), "");
    // h1 is next in line for eviction, so its full set shows that not one cookie too many was
    // removed. Each pair has a single equals sign, so counting them counts the cookies.
    const std::string kept = store.cookieHeader("h1.test", "/", kArrival);
    EXPECT_TRUE(kept.starts_with("c0=v; c1=v; ")) << kept;
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '='), 50);
}

struct DateCase {
    const char* text;
    // Zero cannot mark an unreadable date, because it is the valid result for 1 January 1970. The
    // type has 64 bits because the row for 2100 exceeds a signed 32-bit number.
    int64_t seconds; // since 1970; -1 for unreadable
};

// The first three rows write one moment in three formats and must give the same number. Two-digit
// years are completed, 94 to 1994 and 21 to 2021, and the weekday may be missing. A date without a
// time, a day 32 or an hour 24 makes the whole text unreadable rather than being rounded or
// carried over.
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
            // Ends the test at once, since the next statement dereferences the result.
            ASSERT_TRUE(date) << c.text;
            // The clock may tick finer than a second, so the value is converted before it is
            // compared with whole seconds.
            EXPECT_EQ(
                std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count(),
                c.seconds)
                << c.text;
        }
    }
}

// The parser sees just the text and the time of arrival. Whether the domain fits the host, or
// Secure fits the connection, cannot be decided here; that happens in CookieStore::receive. The
// domain comes out in lower case and without its leading dot, ready to be compared.
TEST(SetCookie, AttributesInAnyLetterCase) {
    const auto cookie = parseSetCookie(" id = 42 ; PATH=/a/; domain=.X.org; SECURE", kArrival);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->name, "id");
    EXPECT_EQ(cookie->value, "42");
    EXPECT_EQ(cookie->path, "/a/");
    EXPECT_EQ(cookie->domain, "x.org");
    EXPECT_TRUE(cookie->secure);
    // No Max-Age and no Expires leaves this empty, which is distinct from a cookie that has
    // already expired.
    EXPECT_FALSE(cookie->expires);
}

// The age is 2^63 - 1 seconds. Added plainly to the time of arrival it would overflow a signed
// 64-bit count, and a result wrapped into the past would delete the cookie instead of keeping it.
TEST(SetCookie, HugeMaxAgeDoesNotOverflow) {
    const auto cookie = parseSetCookie("id=1; Max-Age=9223372036854775807", kArrival);
    // Both levels are checked, as the next line dereferences the cookie and its expiry.
    ASSERT_TRUE(cookie && cookie->expires);
    EXPECT_GT(*cookie->expires, kArrival);
}

} // namespace
