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
