// Host names in any script: their ASCII form, and the address that carries
// it to the request while the typed text stays as it was.

#include "transfer/http/request.h"
#include "transfer/text/address.h"
#include "transfer/text/failures.h"
#include "transfer/text/idn.h"

#include <gtest/gtest.h>

namespace {

struct IdnCase {
    const char* name;
    const char* host;
    const char* ascii;
};

void PrintTo(const IdnCase& row, std::ostream* out) {
    *out << row.name;
}

const IdnCase kConversions[] = {
    {"German", "bücher.example", "xn--bcher-kva.example"},
    {"UpperCaseMapped", "BÜCHER.Example", "xn--bcher-kva.example"},
    {"SharpSNotTransitional", "faß.de", "xn--fa-hia.de"},
    {"FinalSigma", "ς.test", "xn--3xa.test"},
    {"Greek", "παράδειγμα.δοκιμή", "xn--hxajbheg2az3al.xn--jxalpdlp"},
    {"Russian", "прокси.example", "xn--h1adldfi.example"},
    {"Chinese", "例子.测试", "xn--fsqu00a.xn--0zwm56d"},
    {"Japanese", "例え.テスト", "xn--r8jz45g.xn--zckzah"},
    {"IdeographicFullStopIsADot", "ü。ü", "xn--tda.xn--tda"},
    {"CircledLetterMapped", "Ⓐ.ü", "a.xn--tda"},
    {"TrailingDotKept", "bücher.example.", "xn--bcher-kva.example."},
    {"OnlyTheForeignLabelChanges", "www.Bücher.example", "www.xn--bcher-kva.example"},
    // Names of ASCII alone stay exactly as typed, letter case too.
    {"AsciiUntouched", "Example.COM", "Example.COM"},
    {"AceUntouched", "xn--bcher-kva.example", "xn--bcher-kva.example"},
    {"AddressUntouched", "127.0.0.1", "127.0.0.1"},
    {"Empty", "", ""},
};

class IdnRows : public testing::TestWithParam<IdnCase> {};

TEST_P(IdnRows, ConvertsTo) {
    EXPECT_EQ(asciiHostName(GetParam().host), GetParam().ascii);
}

INSTANTIATE_TEST_SUITE_P(Names, IdnRows, testing::ValuesIn(kConversions),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct BadNameCase {
    const char* name;
    std::string host;
    const char* reason;
};

void PrintTo(const BadNameCase& row, std::ostream* out) {
    *out << row.name;
}

const BadNameCase kBadNames[] = {
    {"Snowman", "☃.test", "string contains a disallowed character"},
    {"NotUtf8",
     "b\xfc"
     "cher.example",
     "string encoding error"},
    {"RightToLeftDigitsBeforeLatin", "١٢٣.ü", "string has forbidden bi-directional properties"},
    {"LabelTooLong", std::string(60, 'a') + "ü.example", "punycode encoded data will be too large"},
    // A full-width solidus maps to "/", which would end the host.
    {"MapsToASlash", "a／b.ü", "string contains a character a host name may not hold"},
};

class BadNameRows : public testing::TestWithParam<BadNameCase> {};

TEST_P(BadNameRows, FailWithAClearText) {
    const BadNameCase& row = GetParam();
    try {
        asciiHostName(row.host);
        FAIL() << "converted";
    } catch (const EIdInvalidHostName& failure) {
        EXPECT_EQ(failure.Message(),
                  "The host name \"" + row.host + "\" is not valid: " + row.reason + ".");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, BadNameRows, testing::ValuesIn(kBadNames),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The host an address (typed, or a Location relative to kTyped) leaves for
// the network.
struct HostCase {
    const char* name;
    const char* address;
    const char* host;
};

void PrintTo(const HostCase& row, std::ostream* out) {
    *out << row.name;
}

const HttpAddress kTyped = resolveAddress(HttpAddress(), "http://start.example/dir/page");

const HostCase kHosts[] = {
    {"PercentEncodedUtf8", "http://b%C3%BCcher.example/f", "xn--bcher-kva.example"},
    {"PercentEncodedUpperCaseMapped", "http://B%C3%9CCHER.example/f", "xn--bcher-kva.example"},
    {"PercentEncodedInALocation", "//b%c3%bccher.example/f", "xn--bcher-kva.example"},
    {"PercentEncodedAscii", "http://ex%61mple.org/f", "example.org"},
    {"PercentEncodedAddress", "http://127.0.0.%31/f", "127.0.0.1"},
    {"PercentInThePathLeavesTheHost", "http://example.org/%zz", "example.org"},
    {"LettersDigitsHyphensDots", "http://A-1.b2.Example.ORG/f", "A-1.b2.Example.ORG"},
    {"UnderscoreAsDnsNamesHoldIt", "http://_srv.under_score.example/f", "_srv.under_score.example"},
    {"TrailingDotKeptForTheLookup", "https://example.org./f", "example.org."},
    {"BracketedIPv6", "http://[::1]:8080/f", "[::1]"},
    {"BracketedIPv4InIPv6", "http://[::ffff:127.0.0.1]/f", "[::ffff:127.0.0.1]"},
    {"RelativeKeepsTheHost", "other/f", "start.example"},
};

class HostRows : public testing::TestWithParam<HostCase> {};

TEST_P(HostRows, GoToTheNetworkAs) {
    EXPECT_EQ(resolveAddress(kTyped, GetParam().address).host, GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(Addresses, HostRows, testing::ValuesIn(kHosts),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A host with a byte that has no place in one fails before anything is
// sent, from a typed address or a Location alike: such a byte would reach
// the request line, the Host header, a CONNECT line or a SOCKS name.
struct OddHostCase {
    const char* name;
    std::string address;
    std::string shown; // the host as the failure text shows it
};

void PrintTo(const OddHostCase& row, std::ostream* out) {
    *out << row.name;
}

const OddHostCase kOddHosts[] = {
    {"Space", "http://a b.example/f", "a b.example"},
    {"Tab", "http://a\tb.example/f", "a%09b.example"},
    {"VerticalTab", "http://a\vb.example/f", "a%0Bb.example"},
    {"Escape", "http://a\x1b[1mb.example/f", "a%1B[1mb.example"},
    {"Delete", "http://ab\x7f.example/f", "ab%7F.example"},
    {"InALocation", "//a b.example/f", "a b.example"},
    {"PercentEncodedSpace", "http://a%20b.example/f", "a b.example"},
    {"PercentEncodedSlash", "http://a%2Fb.example/f", "a/b.example"},
    {"PercentEncodedLineBreak", "http://a%0D%0Ab.example/f", "a%0D%0Ab.example"},
    {"PercentLeftOver", "http://a%zzb.example/f", "a%zzb.example"},
    {"AtAfterTheUserInformation", "http://a@b@h/f", "b@h"},
    {"AngleBrackets", "http://<h>/f", "<h>"},
    {"UnclosedBracket", "http://[::1/f", "[::1"},
    {"BracketsAroundAName", "http://[example.org]/f", "[example.org]"},
    {"OddByteInAScriptName", "http://b\xc3\xbc cher.example/f", "b\xc3\xbc cher.example"},
};

class OddHostRows : public testing::TestWithParam<OddHostCase> {};

TEST_P(OddHostRows, FailWithAClearText) {
    const OddHostCase& row = GetParam();
    try {
        resolveAddress(kTyped, row.address);
        FAIL() << "resolved";
    } catch (const EIdInvalidHostName& failure) {
        EXPECT_EQ(failure.Message(),
                  "The host name \"" + row.shown +
                      "\" is not valid: string contains a character a host name may not hold.");
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, OddHostRows, testing::ValuesIn(kOddHosts),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(IdnAddress, TheRequestCarriesTheAsciiFormAndRedirectsConvertToo) {
    const HttpAddress typed = resolveAddress(HttpAddress(), "http://bücher.example:8080/ü.zip");
    EXPECT_EQ(typed.host, "xn--bcher-kva.example");
    EXPECT_EQ(buildRequest(typed, ""),
              "GET /%C3%BC.zip HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: xn--bcher-kva.example:8080\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "\r\n");
    // A relative Location keeps the converted host; a new one is converted.
    EXPECT_EQ(resolveAddress(typed, "/other").host, "xn--bcher-kva.example");
    EXPECT_EQ(resolveAddress(typed, "https://例子.测试/f").host, "xn--fsqu00a.xn--0zwm56d");
    EXPECT_EQ(resolveAddress(typed, "//ü.test/f").host, "xn--tda.test");
    // A bracketed literal is no name.
    EXPECT_EQ(resolveAddress(typed, "http://[::1]/f").host, "[::1]");
}

TEST(IdnAddress, ANameThatCannotBeConvertedFailsBeforeAnythingIsSent) {
    EXPECT_THROW(resolveAddress(HttpAddress(), "http://☃.test/f.zip"), EIdInvalidHostName);
    // A line break in the address is still told as one.
    EXPECT_THROW(resolveAddress(HttpAddress(), "http://ü\r\n.test/f.zip"), EIdInvalidAddress);
}

} // namespace
