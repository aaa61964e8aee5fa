// Which bodies are fetched in parts, the bytes of a part request, and what
// each answer to one means.

#include "transfer/http/parts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each head is parsed by a parser of its own, so no case can affect the next.
ResponseHead headOf(const std::string& text) {
    ResponseHeadParser parser;
    parser.feed(text);
    return parser.head();
}

// Taken from the constant and not written out, so the cases stay exactly at the limit if it is
// changed.
const std::string kEightMiB = std::to_string(kMinPartsBody);
// The quotes belong to the validator: an ETag is compared and sent back in If-Range with them.
const Validator kV1{Validator::Kind::EntityTag, "\"v1\""};
// Must stay the same text as the Last-Modified line in kDates, as one case expects the two to
// match.
const Validator kDate{Validator::Kind::Date, "Tue, 01 Dec 2026 10:00:00 GMT"};
// Far past Last-Modified: a date that any rule takes as a validator.
const std::string kDates =
    "Date: Fri, 01 Jan 2027 10:00:00 GMT\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";

// `inParts` says only whether partsBodyOf returns a value; what the value holds is checked after
// the loop.
struct BodyCase {
    const char* name;
    std::string head;
    bool inParts;
};

// All the conditions must hold at once: a 200, a known length of at least kMinPartsBody, bytes
// among the accepted units, and a validator strong enough to join parts by. The cases take away
// one at a time.
TEST(PartsBodyOf, KnownLengthOfEightMiBRangesAndAValidator) {
    const std::string ranges = "Accept-Ranges: bytes\r\n";
    const std::string etag = "ETag: \"v1\"\r\n";
    const std::string length = "Content-Length: " + kEightMiB + "\r\n";
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Units are compared whole and without regard to case, over all Accept-Ranges lines: "BYTES"
    // in a list counts, "bytesx" does not, and a "none" on one line does not cancel "bytes" on
    // another. A weak ETag promises only equivalent content, not equal bytes, so it can't join
    // parts. Chunked bodies and those that run until the close have no total to divide.
    const BodyCase cases[] = {
        {"all of it", ok + length + ranges + etag + "\r\n", true},
        {"one byte short of 8 MiB",
         ok + "Content-Length: " + std::to_string(kMinPartsBody - 1) + "\r\n" + ranges + etag +
             "\r\n",
         false},
        {"no Accept-Ranges", ok + length + etag + "\r\n", false},
        {"Accept-Ranges: none", ok + length + "Accept-Ranges: none\r\n" + etag + "\r\n", false},
        {"bytes among other units, in capitals",
         ok + length + "Accept-Ranges: pages, BYTES\r\n" + etag + "\r\n", true},
        {"bytes in a second Accept-Ranges",
         ok + length + "Accept-Ranges: none\r\nAccept-Ranges: bytes\r\n" + etag + "\r\n", true},
        {"a unit that only starts with bytes",
         ok + length + "Accept-Ranges: bytesx\r\n" + etag + "\r\n", false},
        {"no validator", ok + length + ranges + "\r\n", false},
        {"a weak ETag alone", ok + length + ranges + "ETag: W/\"v1\"\r\n\r\n", false},
        {"Last-Modified long before the Date", ok + length + ranges + kDates + "\r\n", true},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n" + ranges + etag + "\r\n", false},
        {"until the close", ok + ranges + etag + "\r\n", false},
        {"a 203",
         "HTTP/1.1 203 Non-Authoritative Information\r\n" + length + ranges + etag + "\r\n", false},
    };
    for (const BodyCase& c : cases) {
        const ResponseHead head = headOf(c.head);
        EXPECT_EQ(partsBodyOf(head, decideFraming(head)).has_value(), c.inParts) << c.name;
    }
    // The blank after "gzip" must not reach `codings`, or later answers would seem to have another
    // coding.
    const ResponseHead gzip =
        headOf(ok + length + ranges + etag + "Content-Encoding: gzip \r\n\r\n");
    const std::optional<PartsBody> body = partsBodyOf(gzip, decideFraming(gzip));
    // An ASSERT and not an EXPECT, because the lines below read through the optional.
    ASSERT_TRUE(body);
    EXPECT_EQ(body->total, kMinPartsBody);
    EXPECT_EQ(body->validator.text, "\"v1\"");
    EXPECT_EQ(body->codings, "gzip");
}

// The lines are compared byte for byte, since they are sent as they stand, each with its line end.
TEST(PartRequestLines, RangeAndValidator) {
    const PartsBody body{100, kV1, ""};
    // The span is half-open and the header inclusive: {40, 60} is 20 bytes and becomes 40-59.
    EXPECT_EQ(partRequestLines(body, {40, 60}), "Range: bytes=40-59\r\nIf-Range: \"v1\"\r\n");
    // The smallest part, the one last byte of the body: its first and last positions are equal.
    EXPECT_EQ(partRequestLines(body, {99, 100}), "Range: bytes=99-99\r\nIf-Range: \"v1\"\r\n");
}

// Continue takes the bytes as the part, Decline leaves the part to others, and Restart means that
// the body itself has changed.
struct AnswerCase {
    const char* name;
    std::string head;
    PartVerdict verdict;
};

// Restart throws away what is stored, so it needs proof: a comparable validator that differs, on a
// 200 or on a 206 of the right range. Whatever is merely unusable or unclear is declined.
TEST(JudgePart, OnlyTheExactPartOfThisVersionContinues) {
    // Asked for bytes=40-59 of a body of 100 with ETag "v1".
    const PartsBody body{100, kV1, ""};
    const std::string part = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-59/100\r\n";
    const std::string etag = "ETag: \"v1\"\r\n";
    // The length of the part asked for, 60 - 40; one more, as in the case with 21, contradicts the
    // range and is declined.
    const std::string twenty = "Content-Length: 20\r\n";
    // Pairs of cases show where the line runs. "v2" on a 206 or 200 restarts, but on a 503 it
    // belongs to the error page and only declines. A missing or weak ETag proves neither sameness
    // nor change, so it declines as well. A part that is right in all else is still declined for a
    // Location header or a coding that the body does not have.
    const AnswerCase cases[] = {
        {"the part", part + etag + twenty + "\r\n", PartVerdict::Continue},
        {"the part, until the close", part + etag + "\r\n", PartVerdict::Continue},
        {"a length that disagrees with the range", part + etag + "Content-Length: 21\r\n\r\n",
         PartVerdict::Decline},
        {"chunked", part + etag + "Transfer-Encoding: chunked\r\n\r\n", PartVerdict::Decline},
        {"another range",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n" + etag +
             "Content-Length: 60\r\n\r\n",
         PartVerdict::Decline},
        {"another total",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-59/120\r\n" + etag + twenty +
             "\r\n",
         PartVerdict::Decline},
        {"several ranges",
         "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=x\r\n" +
             etag + "\r\n",
         PartVerdict::Decline},
        {"another ETag on the part", part + "ETag: \"v2\"\r\n" + twenty + "\r\n",
         PartVerdict::Restart},
        {"a part without a validator", part + twenty + "\r\n", PartVerdict::Decline},
        {"a part with a weak ETag only", part + "ETag: W/\"v1\"\r\n" + twenty + "\r\n",
         PartVerdict::Decline},
        {"another encoding", part + etag + "Content-Encoding: gzip\r\n" + twenty + "\r\n",
         PartVerdict::Decline},
        {"the whole body of this version",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n" + etag + "\r\n", PartVerdict::Decline},
        {"the whole body of another version",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"v2\"\r\n\r\n", PartVerdict::Restart},
        {"the whole body, no validator", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
         PartVerdict::Decline},
        {"416",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */100\r\n" + etag +
             "Content-Length: 0\r\n\r\n",
         PartVerdict::Decline},
        {"429", "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 5\r\n\r\n", PartVerdict::Decline},
        {"503 with another ETag",
         "HTTP/1.1 503 Service Unavailable\r\nETag: \"v2\"\r\nContent-Length: 0\r\n\r\n",
         PartVerdict::Decline},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", PartVerdict::Decline},
        {"a redirect", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n\r\n", PartVerdict::Decline},
        {"a 206 with a Location", part + etag + twenty + "Location: /elsewhere\r\n\r\n",
         PartVerdict::Decline},
    };
    for (const AnswerCase& c : cases) {
        const ResponseHead head = headOf(c.head);
        // The span is the half-open {40, 60}, matching bytes 40-59 in the heads.
        EXPECT_EQ(judgePart(body, {40, 60}, head, decideFraming(head)), c.verdict) << c.name;
    }
}

// Covers what the table above holds fixed: a body with a coding, and one known by its date instead
// of an ETag.
TEST(JudgePart, TheBodysEncodingAndDateValidator) {
    // Leaves out the blank line and any validator, so each case adds its own and closes the head.
    const std::string part = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-59/100\r\n"
                             "Content-Length: 20\r\n";
    // The body varies here too, so each case carries one. Its coding is in the lower-case form
    // that partsBodyOf returns, and the answer's "GZIP" must still match it. For the date cases
    // both Last-Modified values lie about a month before Date, so both are usable; the one a day
    // later than kDate therefore proves a change and restarts.
    struct Case {
        const char* name;
        PartsBody body;
        std::string head;
        PartVerdict verdict;
    } const cases[] = {
        {"gzip both, in other letter cases",
         {100, kV1, "gzip"},
         part + "ETag: \"v1\"\r\nContent-Encoding: GZIP\r\n\r\n",
         PartVerdict::Continue},
        {"gzip on the body only",
         {100, kV1, "gzip"},
         part + "ETag: \"v1\"\r\n\r\n",
         PartVerdict::Decline},
        {"the same date", {100, kDate, ""}, part + kDates + "\r\n", PartVerdict::Continue},
        {"a later date",
         {100, kDate, ""},
         part + "Date: Fri, 01 Jan 2027 10:00:00 GMT\r\n"
                "Last-Modified: Wed, 02 Dec 2026 10:00:00 GMT\r\n\r\n",
         PartVerdict::Restart},
    };
    for (const Case& c : cases) {
        const ResponseHead head = headOf(c.head);
        EXPECT_EQ(judgePart(c.body, {40, 60}, head, decideFraming(head)), c.verdict) << c.name;
    }
}

} // namespace
