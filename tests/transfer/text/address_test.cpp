// From an address text, taken relative to the current address, to the
// request target, the Host value and the port.

#include "transfer/text/address.h"
#include "transfer/text/failures.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* name;
    HttpAddress current;
    const char* address;
    const char* target;
    const char* hostValue;
    const char* portText;
};

HttpAddress at(std::string host, std::string portText, std::string path) {
    HttpAddress address;
    address.host = std::move(host);
    address.portText = std::move(portText);
    address.path = std::move(path);
    return address;
}

const HttpAddress kFresh;

const AddressCase kCases[] = {
    {"HostAndPath", kFresh, "http://h/dir/file.zip", "/dir/file.zip", "h", "80"},
    {"Port8080", kFresh, "http://h:8080/dir/file.zip", "/dir/file.zip", "h:8080", "8080"},
    {"Port80IsNotNamed", kFresh, "http://h:80/dir/file.zip", "/dir/file.zip", "h", "80"},
    {"Port080IsNamed", kFresh, "http://h:080/f", "/f", "h:080", "080"},
    {"FragmentDropped", kFresh, "http://h/f.zip#part", "/f.zip", "h", "80"},
    {"FragmentInTheDocumentCutsTheQuery", kFresh, "http://h/f.zip#a?b=1", "/f.zip", "h", "80"},
    {"FragmentInTheQuery", kFresh, "http://h/f.zip?a=1#x", "/f.zip?a=1", "h", "80"},
    {"HashInThePathStays", kFresh, "http://h/a#b/c.zip", "/a#b/c.zip", "h", "80"},
    {"QueryKeptUnchanged", kFresh, "http://h/f.php?a=1&b=%20", "/f.php?a=1&b=%20", "h", "80"},
    {"SlashInTheQueryIsNoPath", kFresh, "http://h/get?file=/x/y.zip", "/get?file=/x/y.zip", "h",
     "80"},
    {"Backslashes", kFresh, "http:\\\\h\\dir\\file.zip", "/dir/file.zip", "h", "80"},
    {"NoPath", kFresh, "http://h", "/", "h", "80"},
    {"UserInformationDropped", kFresh, "http://user:pw@h:81/f", "/f", "h:81", "81"},
    {"HttpsHas443LeftOutOfTheHost", kFresh, "https://h/f", "/f", "h", "443"},
    {"HttpsOtherPortNamed", kFresh, "https://h:8443/f", "/f", "h:8443", "8443"},
    {"SchemeLetterCaseIgnored", kFresh, "HtTp://h/f", "/f", "h", "80"},
    {"OtherSchemeWithAPort", kFresh, "ftp://h:21/f", "/f", "h:21", "21"},
    {"BytesALineMayNotHoldEncoded", kFresh, "http://h/my files/\xc3\xbc.zip",
     "/my%20files/%C3%BC.zip", "h", "80"},
    // An authority used to run up to the first "/" only, taking a query or
    // a fragment into the port text.
    {"QueryEndsTheAuthority", kFresh, "http://h:8080?x=1", "/?x=1", "h:8080", "8080"},
    {"FragmentEndsTheAuthority", kFresh, "http://h:8080#f", "/", "h:8080", "8080"},
    // A bracketed IPv6 literal's colons used to be taken for the port's.
    {"IPv6Literal", kFresh, "http://[::1]:8080/f", "/f", "[::1]:8080", "8080"},
    {"IPv6LiteralWithoutAPort", kFresh, "http://[fe80::1]/f", "/f", "[fe80::1]", "80"},
    // A "://" in the query used to be taken for the scheme's mark.
    {"AddressInTheQueryIsNoScheme", at("h", "80", "/a/"), "/login?next=http://x/y",
     "/login?next=http://x/y", "h", "80"},
    {"RelativeAddressInTheQuery", at("h", "80", "/a/"), "go?to=http://x/y", "/a/go?to=http://x/y",
     "h", "80"},
    {"SchemeOnlyAtTheStart", kFresh, "x y://h/f", "x%20y:/h/f", "", "80"},
    // A network-path reference used to be taken as a path on the current
    // host.
    {"NetworkPathTakesTheNewHost", at("h", "8080", "/a/"), "//k/x.zip", "/x.zip", "k", "80"},
    {"NetworkPathWithAPort", at("h", "80", "/a/"), "//k:81/x.zip", "/x.zip", "k:81", "81"},
    {"NoSchemeMarkMeansNoHost", kFresh, "h/dir/file.zip", "h/dir/file.zip", "", "80"},
    {"NoSchemeMarkHashInTheDocumentStays", kFresh, "h/f#x.zip", "h/f#x.zip", "", "80"},
    {"NoSchemeMarkHashInTheQuery", kFresh, "h/f.zip?q#x", "h/f.zip?q", "", "80"},
    {"ParentAfterADirectory", at("h", "80", "/a/c/"), "../b/x.zip", "/a/b/x.zip", "h", "80"},
    {"DocumentAfterADirectory", at("h", "80", "/a/c/"), "x.zip", "/a/c/x.zip", "h", "80"},
    {"AbsolutePathKeepsHostAndPort", at("h", "8080", "/a/c/"), "/z/y.zip", "/z/y.zip", "h:8080",
     "8080"},
    {"RunsOfSlashesBecomeOne", at("h", "80", "/a/"), "b//c/../d.zip", "/a/b/d.zip", "h", "80"},
    {"DotSegmentsStay", at("h", "80", "/a/"), "./x.zip", "/a/./x.zip", "h", "80"},
    {"ParentsBeyondTheRootVanish", at("h", "80", "/"), "../../x.zip", "/x.zip", "h", "80"},
    {"JoinedWithASlashBetween", at("h", "80", "dir"), "x.zip", "dir/x.zip", "h", "80"},
    {"NewHostTakesItsSchemesPort", at("h", "8080", "/a/"), "http://k/x.zip", "/x.zip", "k", "80"},
    {"EmptyAddressKeepsThePath", at("h", "80", "/a/"), "", "/a/", "h", "80"},
};

class AddressRules : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressRules, GiveTargetHostAndPort) {
    const AddressCase& c = GetParam();
    const HttpAddress next = resolveAddress(c.current, c.address);
    EXPECT_EQ(next.requestTarget(), c.target);
    EXPECT_EQ(next.host.empty() ? "" : next.hostValue(), std::string(c.hostValue));
    EXPECT_EQ(next.portText, c.portText);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressRules, testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Regression: the failure's text was empty, and so was the failure box.
TEST(AddressRules, OtherSchemeWithoutAPortFailsSayingSo) {
    try {
        resolveAddress(kFresh, "ftp://h/f");
        FAIL() << "no failure";
    } catch (const EIdUnknownProtocol& failure) {
        EXPECT_EQ(failure.Message(),
                  "Unknown protocol \"ftp\": Quarrow downloads http and https addresses.");
    }
}

// A CR, LF or NUL in an address used to go into the request line, where it
// could end the line and forge header lines.
TEST(AddressRules, LineBreakOrNulThatWouldReachTheWireFails) {
    const std::string_view refused[] = {
        "http://h/a\r\nX-Forged: 1",
        "http://h\r\n/a",
        "http://h:80\n/a",
        "http://h/a?q=\r",
        std::string_view("http://h/a\0b", 11),
        "/dir\n/x.zip",
    };
    for (std::string_view address : refused)
        EXPECT_THROW(resolveAddress(kFresh, address), EIdInvalidAddress) << address;
    // The fragment never reaches the wire.
    EXPECT_EQ(resolveAddress(kFresh, "http://h/a.zip#x\r\ny").requestTarget(), "/a.zip");
}

TEST(AddressRules, RelativeAndNetworkPathAddressesKeepTheScheme) {
    HttpAddress secure = at("h", "443", "/a/");
    secure.scheme = "https";
    for (const char* address : {"x.zip", "/x.zip", "//k/x.zip", "?q=1"}) {
        const HttpAddress next = resolveAddress(secure, address);
        EXPECT_EQ(next.scheme, "https") << address;
        EXPECT_EQ(next.portText, "443") << address;
    }
    EXPECT_EQ(resolveAddress(secure, "http://k/x").portText, "80");
    EXPECT_EQ(resolveAddress(kFresh, "//k/x").scheme, "http");
}

TEST(AddressRules, ResolverTakesTheIPv6LiteralWithoutBrackets) {
    EXPECT_EQ(resolveAddress(kFresh, "http://[::1]:81/f").connectHost(), "::1");
    EXPECT_EQ(resolveAddress(kFresh, "http://h/f").connectHost(), "h");
}

TEST(AddressRules, WithoutAHostTheSchemeNeedsNoPort) {
    EXPECT_EQ(resolveAddress(at("h", "8080", "/"), "/x").portText, "8080");
}

TEST(AddressRules, SplitKeepsThePortTextAsTyped) {
    const AddressParts parts = splitAddress("http://h:/f");
    EXPECT_TRUE(parts.hasPort);
    EXPECT_EQ(parts.portText, "");
}

struct QuadCase {
    const char* text;
    bool quad;
};

TEST(DottedQuad, OnlyFourDecimalNumbersUpTo255) {
    const QuadCase cases[] = {{"127.0.0.1", true},  {"0.0.0.0", true},    {"255.255.255.255", true},
                              {"01.2.3.4", true},   {"256.1.1.1", false}, {"1.2.3", false},
                              {"1.2.3.4.5", false}, {"1.2.3.", false},    {"a.b.c.d", false},
                              {"", false},          {"1..2.3", false},    {"-1.2.3.4", false}};
    for (const QuadCase& c : cases)
        EXPECT_EQ(dottedQuad(c.text).has_value(), c.quad) << c.text;
    EXPECT_EQ(dottedQuad("127.0.0.1"), htonl(0x7f000001));
}

} // namespace
