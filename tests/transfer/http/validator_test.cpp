// What names a version of a file: entity tags, HTTP dates, and which of
// them a response offers for a range request.

#include "transfer/http/validator.h"

#include "head_of.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Runs four tables over the naming of file versions, from single values up to whole heads. The
// first two hand strings straight to the tag check and the date parser. The last two put header
// lines between a status line and an empty line, parse them with headOf, and ask which validator a
// response offers and whether a 206 still matches one. The later tables lean on the earlier rules:
// a tag or date refused on its own gives no validator in a head either.
struct TagCase {
    const char* name;
    // A std::string, so that a value can hold a NUL. The row with one gives its length, 5; without
    // that the literal would stop at the NUL and be refused for its missing end quote instead.
    std::string value;
    bool strong;
};

TEST(EntityTag, OnlyAQuotedStringOfTagCharacters) {
    // A hex escape takes in every hex digit that follows it. The t after \xa9 and the y after \x7f
    // end theirs; a letter from a to f in their place would change the byte.
    const TagCase cases[] = {
        {"plain", "\"v1\"", true},
        {"empty tag", "\"\"", true},
        {"bytes above 127", "\"\xc3\xa9t\xc3\xa9\"", true},
        {"weak", "W/\"v1\"", false},
        {"unquoted", "v1", false},
        {"one quote", "\"", false},
        {"quote inside", "\"a\"b\"", false},
        {"space inside", "\"a b\"", false},
        {"bare CR inside", "\"x\rX-Injected: 1\"", false},
        {"NUL inside", std::string("\"x\0y\"", 5), false},
        {"DEL inside", "\"x\x7fy\"", false},
        {"tab inside", "\"x\ty\"", false},
        {"two tags", "\"a\", \"b\"", false},
        {"empty", "", false},
    };
    for (const TagCase& c : cases)
        EXPECT_EQ(isStrongEntityTag(c.value), c.strong) << c.name;
}

struct DateCase {
    const char* name;
    std::string text;
    // Seconds since 1970 in UTC. Refusal is nullopt and not 0, because 0 is the right answer for
    // the epoch row.
    std::optional<int64_t> seconds;
};

// Date arithmetic is checked by differences: 16 November lies ten days, 864000 s, after the 6th.
// Second 60 is accepted and counts on into the next minute, so 23:59:60 on 31 December 2016 equals
// midnight of 1 January 2017. The weekday is not held against the date, as that row says Wed for a
// Saturday. Two-digit years have to land in both centuries, 94 in 1994 and 26 in 2026.
TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
    // 784111777: Sun, 06 Nov 1994 08:49:37 GMT (RFC 9110, 5.6.7).
    const DateCase cases[] = {
        {"IMF-fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"asctime", "Sun Nov  6 08:49:37 1994", 784111777},
        {"asctime with two digits", "Sun Nov 16 08:49:37 1994", 784111777 + 10 * 86400},
        {"the epoch", "Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"29 February of a leap year", "Mon, 29 Feb 2016 12:00:00 GMT", 1456747200},
        {"a leap second", "Wed, 31 Dec 2016 23:59:60 GMT", 1483228800},
        {"rfc850 of this century", "Tuesday, 01-Dec-26 10:00:00 GMT", 1796119200},
        {"past 2038", "Fri, 01 Jan 2100 00:00:00 GMT", 4102444800},
        {"0", "0", std::nullopt},
        {"empty", "", std::nullopt},
        {"29 February of another year", "Tue, 29 Feb 2022 12:00:00 GMT", std::nullopt},
        {"31 April", "Thu, 31 Apr 2026 12:00:00 GMT", std::nullopt},
        {"hour 24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"minute 60", "Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"another zone", "Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"lower case month", "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"one-digit day", "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"something after", "Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
        {"space before", " Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"a CR inside", "Sun, 06 Nov 1994\r08:49:37 GMT", std::nullopt},
        {"a NUL after", std::string("Sun, 06 Nov 1994 08:49:37 GMT\0", 30), std::nullopt},
    };
    for (const DateCase& c : cases)
        EXPECT_EQ(parseHttpDate(c.text), c.seconds) << c.name;
}

struct ValidatorCase {
    const char* name;
    // Each header line brings its own line end; the test adds the empty line after them.
    std::string headers;
    std::optional<std::string> validator; // what goes into If-Range
};

// Any ETag header settles the matter: if its value is not a strong tag, the date is not used in
// its place. A date counts as strong from 60 s before Date: 10:00:00 passes against 10:01:00 and
// fails against 10:00:59. Without a readable Date there is nothing to measure against, so the
// result is nullopt.
TEST(ResumeValidator, IsAStrongETagElseAStrongDateWithoutAnyETag) {
    const std::string modified = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";
    const std::string minuteLater = "Date: Tue, 01 Dec 2026 10:01:00 GMT\r\n";
    const ValidatorCase cases[] = {
        {"strong ETag", "ETag: \"v1\"\r\n" + modified + minuteLater, "\"v1\""},
        {"strong ETag alone", "ETag: \"v1\"\r\n", "\"v1\""},
        {"weak ETag: no date either", "ETag: W/\"v1\"\r\n" + modified + minuteLater, std::nullopt},
        {"unquoted ETag: no date either", "ETag: v1\r\n" + modified + minuteLater, std::nullopt},
        {"ETag with a bare CR", "ETag: \"x\rX-Injected: 1\"\r\n", std::nullopt},
        {"empty ETag", "ETag:\r\n" + modified + minuteLater, std::nullopt},
        {"date a minute before Date", modified + minuteLater, "Tue, 01 Dec 2026 10:00:00 GMT"},
        {"date of the same second as Date", modified + "Date: Tue, 01 Dec 2026 10:00:00 GMT\r\n",
         std::nullopt},
        {"date 59 s before Date", modified + "Date: Tue, 01 Dec 2026 10:00:59 GMT\r\n",
         std::nullopt},
        {"date without Date", modified, std::nullopt},
        {"date after Date", modified + "Date: Tue, 01 Dec 2026 09:00:00 GMT\r\n", std::nullopt},
        {"Last-Modified: 0", "Last-Modified: 0\r\n" + minuteLater, std::nullopt},
        {"date with a bare CR",
         "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\rX-Injected: 1\r\n" + minuteLater,
         std::nullopt},
        {"Date that is no date", modified + "Date: soon\r\n", std::nullopt},
        {"neither", "Content-Length: 5\r\n", std::nullopt},
    };
    for (const ValidatorCase& c : cases) {
        const auto validator = resumeValidator(headOf("HTTP/1.1 200 OK\r\n" + c.headers + "\r\n"));
        EXPECT_EQ(validator ? std::optional(validator->text) : std::nullopt, c.validator) << c.name;
    }
}

struct VersionCase {
    const char* name;
    Validator validator;
    std::string headers; // of the 206
    // nullopt means the same version. Otherwise this is the exact message, so a change of its
    // wording has to be made here too.
    std::optional<std::string> mismatch;
};

// Tags are compared as text, so W/"v1" does not match "v1". Dates are compared as moments, so the
// rfc850 form of the same second matches. Only the header of the validator's own kind counts: an
// ETag does not help when a date was asked for.
TEST(VersionMismatch, TheSameTagOrTheSameDate) {
    const Validator tag{Validator::Kind::EntityTag, "\"v1\""};
    const Validator date{Validator::Kind::Date, "Tue, 01 Dec 2026 10:00:00 GMT"};
    const VersionCase cases[] = {
        {"the same tag", tag, "ETag: \"v1\"\r\n", std::nullopt},
        {"another tag", tag, "ETag: \"v2\"\r\n", "ETag: \"v2\" where \"v1\" was asked for"},
        {"the tag made weak", tag, "ETag: W/\"v1\"\r\n",
         "ETag: W/\"v1\" where \"v1\" was asked for"},
        {"no tag", tag, "", "no ETag where \"v1\" was asked for"},
        {"the same date", date, "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n", std::nullopt},
        {"the same date in another form", date,
         "Last-Modified: Tuesday, 01-Dec-26 10:00:00 GMT\r\n", std::nullopt},
        {"another date", date, "Last-Modified: Tue, 01 Dec 2026 10:00:01 GMT\r\n",
         "Last-Modified: Tue, 01 Dec 2026 10:00:01 GMT where Tue, 01 Dec 2026 10:00:00 GMT was "
         "asked for"},
        {"no date", date, "ETag: \"v1\"\r\n",
         "no Last-Modified where Tue, 01 Dec 2026 10:00:00 GMT was asked for"},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(versionMismatch(c.validator,
                                  headOf("HTTP/1.1 206 Partial Content\r\n" + c.headers + "\r\n")),
                  c.mismatch)
            << c.name;
}

} // namespace
