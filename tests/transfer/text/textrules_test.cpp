// Decimal numbers and letter-case rules shared by the parsers.

#include "transfer/text/textrules.h"

#include <gtest/gtest.h>

namespace {

TEST(Decimal32, AcceptsOnlyASignAndDigitsWithin32Bits) {
    EXPECT_EQ(parseDecimal32("0"), 0);
    EXPECT_EQ(parseDecimal32("+80"), 80);
    EXPECT_EQ(parseDecimal32("-5"), -5);
    EXPECT_EQ(parseDecimal32("2147483647"), 2147483647);
    EXPECT_EQ(parseDecimal32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(parseDecimal32("2147483648"), std::nullopt);
    EXPECT_EQ(parseDecimal32("-2147483649"), std::nullopt);
    EXPECT_EQ(parseDecimal32("99999999999999999999999"), std::nullopt);
    for (const char* text : {"", "+", "-", " 1", "1 ", "1a", "0x10", "$10", "--1", "1.0"})
        EXPECT_EQ(parseDecimal32(text), std::nullopt) << "'" << text << "'";
}

TEST(Decimal64, ReachesTheLimitsOf64Bits) {
    EXPECT_EQ(parseDecimal64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseDecimal64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseDecimal64("-9223372036854775808"), INT64_MIN);
}

TEST(LetterCase, IgnoredForAsciiLettersOnly) {
    EXPECT_TRUE(equalsNoCase("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(equalsNoCase("close", "closed"));
    EXPECT_FALSE(equalsNoCase("\xc3\xa4", "\xc3\x84"));
    EXPECT_TRUE(containsNoCase("gzip, CHUNKED", "chunked"));
    EXPECT_FALSE(containsNoCase("chunk", "chunked"));
}

TEST(TrimSpaces, TakesSpacesAndTabsFromBothEnds) {
    EXPECT_EQ(trimSpaces(" \t close \t"), "close");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(trimSpaces("a b"), "a b");
}

TEST(ListItems, SplitsAtEveryCommaAndTrimsEachItem) {
    using Items = std::vector<std::string_view>;
    EXPECT_EQ(listItems(" 5 ,5\t"), (Items{"5", "5"}));
    EXPECT_EQ(listItems("close"), (Items{"close"}));
    EXPECT_EQ(listItems("a,,b"), (Items{"a", "", "b"}));
    EXPECT_EQ(listItems(""), (Items{""}));
}

} // namespace

TEST(ShownInText, EscapesControlBytesOnly) {
    struct Case {
        std::string_view bytes;
        std::string_view shown;
    };
    const Case cases[] = {
        {"\"v2\"", "\"v2\""},
        {"\"x\rX-Injected: 1\"", "\"x%0DX-Injected: 1\""},
        {std::string_view("a\0b", 3), "a%00b"},
        {"tab\there\x1b[31m\x7f", "tab%09here%1B[31m%7F"},
        {"caf\xc3\xa9 %41", "caf\xc3\xa9 %41"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownInText(c.bytes), c.shown) << c.shown;
}
