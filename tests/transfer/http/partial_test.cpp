// Partial answers: whether a 206 is exactly the rest of the same file, or
// exactly the range asked for, and what the texts say of one that is not.

#include "transfer/http/partial.h"

#include "head_of.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Shared by both range tests; `value` is the bare Content-Range value, without the header name.
struct RangeCase {
    const char* name;
    const char* value;
    bool fits;
};

// Three things must agree: the start with the 40 bytes already held, the end with the last byte of
// the body, and the total with the one known before. An unknown total is refused too, since it
// can't show that the body is still the same size.
TEST(RangeContinues, OnlyTheExactRestFits) {
    // Asked for bytes=40- of a body of 100.
    const RangeCase cases[] = {
        {"the rest", "bytes 40-99/100", true},
        {"unit in capitals", "BYTES 40-99/100", true},
        {"spaces around", "  bytes 40-99/100 ", true},
        {"starts earlier", "bytes 39-99/100", false},
        {"starts later", "bytes 41-99/100", false},
        {"ends early", "bytes 40-98/100", false},
        {"a new total", "bytes 40-199/200", false},
        {"unknown total", "bytes 40-99/*", false},
        {"unsatisfied form", "bytes */100", false},
        {"other unit", "items 40-99/100", false},
        {"no unit", "40-99/100", false},
        {"signed position", "bytes +40-99/100", false},
        {"empty", "", false},
        {"past 64 bits", "bytes 40-99999999999999999999/100000000000000000000", false},
    };
    // The arguments are the first byte wanted and the total; the end is derived, here 100 - 1 =
    // 99.
    for (const RangeCase& c : cases)
        EXPECT_EQ(rangeContinues(c.value, 40, 100), c.fits) << c.name;
    // The start is 2^32 and the total 6 GiB, so a position cut to 32 bits would become 0 and fail
    // here.
    EXPECT_TRUE(rangeContinues("bytes 4294967296-6442450943/6442450944", 4294967296, 6442450944))
        << "past 4 GiB";
}

// Here the end is asked for as well, so an answer that runs on to 99 is as wrong as one that stops
// at 58. Blanks around the value are accepted, but a second one after the unit is not.
TEST(RangeIsExactly, OnlyTheRangeAskedFor) {
    // Asked for bytes=40-59 of a body of 100.
    const RangeCase cases[] = {
        {"the part", "bytes 40-59/100", true},
        {"unit in capitals, spaces around", "  BYTES 40-59/100 ", true},
        {"starts earlier", "bytes 39-59/100", false},
        {"starts later", "bytes 41-59/100", false},
        {"ends later", "bytes 40-60/100", false},
        {"ends earlier", "bytes 40-58/100", false},
        {"the rest of the body", "bytes 40-99/100", false},
        {"another total", "bytes 40-59/101", false},
        {"unknown total", "bytes 40-59/*", false},
        {"unsatisfied form", "bytes */100", false},
        {"two spaces after the unit", "bytes  40-59/100", false},
        {"signed", "bytes 40-+59/100", false},
        {"no unit", "40-59/100", false},
        {"other unit", "pages 40-59/100", false},
        {"slash before dash", "bytes 40/59-100", false},
        {"empty", "", false},
    };
    // Both positions are inclusive, as in the header: 40 and 59 stand for 20 bytes.
    for (const RangeCase& c : cases)
        EXPECT_EQ(rangeIsExactly(c.value, 40, 59, 100), c.fits) << c.name;
    // Start, end and total all lie past 32 bits, and the end is not the last byte of the 8 GiB
    // body.
    EXPECT_TRUE(rangeIsExactly("bytes 4294967296-6442450943/8589934592", 4294967296, 6442450943,
                               8589934592))
        << "past 4 GiB";
}

// Each head is checked twice: for whether it is partial, and for the text that describes its
// range. The two are independent, so a head that is not partial still has a description.
struct PartialCase {
    const char* name;
    // Holds the status line and headers without the closing blank line, which the loop adds.
    std::string head;
    bool partial;
    std::string description;
};

// A 206 counts as partial whatever its range says, even 0-99/100. A 200 counts only if its
// Content-Range leaves something out: 50-99/100 does, 0-99/100 does not. A 416 carries a
// Content-Range too, but is no success and so is no part.
TEST(PartialAnswer, IsA206OrASuccessThatClaimsAPart) {
    const PartialCase cases[] = {
        {"206", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-49999/100000\r\n", true,
         "Content-Range: bytes 0-49999/100000"},
        {"206 of the whole", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/100\r\n",
         true, "Content-Range: bytes 0-99/100"},
        {"multipart 206",
         "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=XY\r\n",
         true, "several parts (Content-Type: multipart/byteranges; boundary=XY)"},
        {"206 without a range", "HTTP/1.1 206 Partial Content\r\n", true, "no Content-Range"},
        {"200 that claims a part", "HTTP/1.1 200 OK\r\nContent-Range: bytes 50-99/100\r\n", true,
         "Content-Range: bytes 50-99/100"},
        {"200 with a range of the whole", "HTTP/1.1 200 OK\r\nContent-Range: bytes 0-99/100\r\n",
         false, "Content-Range: bytes 0-99/100"},
        {"200", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false, "no Content-Range"},
        {"416 is no success",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */100\r\n", false,
         "Content-Range: bytes */100"},
    };
    for (const PartialCase& c : cases) {
        const ResponseHead head = headOf(c.head + "\r\n");
        EXPECT_EQ(isPartialAnswer(head), c.partial) << c.name;
        // A multipart answer is described by its Content-Type, since each part has its range
        // inside the body and the head may have none.
        EXPECT_EQ(partDescription(head), c.description) << c.name;
    }
}

// The result is one normal form, so that the codings of two answers can be compared as plain text.
TEST(ContentCodings, ListedInLowerCaseWithoutIdentity) {
    EXPECT_EQ(contentCodings(headOf("HTTP/1.1 200 OK\r\n\r\n")), "");
    // Identity means no coding, so it must give the same empty text as a missing header.
    EXPECT_EQ(contentCodings(headOf("HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\n\r\n")), "");
    // Letter case and the blanks round the comma are evened out; the order stays, because it is
    // the order in which the codings were applied.
    EXPECT_EQ(contentCodings(headOf("HTTP/1.1 200 OK\r\nContent-Encoding: GZip , br\r\n\r\n")),
              "gzip, br");
    // Repeated header lines count as one list, so this must equal the single-line form above.
    EXPECT_EQ(contentCodings(headOf("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"
                                    "Content-Encoding: br\r\n\r\n")),
              "gzip, br");
}

// `mismatch` is the exact text for the first thing that does not fit, or nullopt if the answer can
// be appended to the bytes already held.
struct MismatchCase {
    const char* name;
    std::string headers; // of the 206
    std::optional<std::string> mismatch;
};

// Nearly every case spoils one property of a fitting answer, so its text shows which check spoke.
// The bytes are joined to those already held, so range, version and coding must all match.
TEST(PartMismatch, TheRestOfTheSameVersionInTheSameCoding) {
    // Asked for bytes=40- of a body of 100, "v1", gzip-coded.
    const Validator validator{Validator::Kind::EntityTag, "\"v1\""};
    // A named string that lives as long as `asked`, so the request stays valid whether it copies
    // the codings or refers to them.
    const std::string codings = "gzip";
    const RangeRequest asked{40, 100, validator, codings};
    // Has no length on purpose: alone it is an answer that runs until the close, and cases can add
    // a Content-Length or Transfer-Encoding.
    const std::string fits = "Content-Range: bytes 40-99/100\r\nETag: \"v1\"\r\n"
                             "Content-Encoding: gzip\r\n";
    // The asked range is printed with its inclusive end, 100 - 1 = 99, in the form of the header
    // it is compared with.
    const std::string wanted = " where bytes 40-99/100 was asked for";
    // Some cases fix the order of the checks. A multipart answer is reported as such even when its
    // own Content-Range fits, and a Transfer-Encoding is reported although the Content-Length of
    // 60 is right. The length must be 100 - 40 = 60: 59 is named with its number, while 0 counts
    // as no body and has a text of its own.
    const MismatchCase cases[] = {
        {"the rest by its length", fits + "Content-Length: 60\r\n", std::nullopt},
        {"the rest until the close", fits, std::nullopt},
        {"another range",
         "Content-Range: bytes 0-99/100\r\nETag: \"v1\"\r\nContent-Encoding: gzip\r\n",
         "Content-Range: bytes 0-99/100" + wanted},
        {"another total",
         "Content-Range: bytes 40-119/120\r\nETag: \"v1\"\r\nContent-Encoding: gzip\r\n",
         "Content-Range: bytes 40-119/120" + wanted},
        {"no range", "ETag: \"v1\"\r\nContent-Encoding: gzip\r\n", "no Content-Range" + wanted},
        {"several parts",
         "Content-Type: multipart/byteranges; boundary=B\r\nETag: \"v1\"\r\n"
         "Content-Encoding: gzip\r\n",
         "several parts (Content-Type: multipart/byteranges; boundary=B)" + wanted},
        {"several parts with a range of their own",
         fits + "Content-Type: multipart/byteranges; boundary=B\r\n",
         "several parts (Content-Type: multipart/byteranges; boundary=B)" + wanted},
        {"another version",
         "Content-Range: bytes 40-99/100\r\nETag: \"v2\"\r\nContent-Encoding: gzip\r\n",
         "ETag: \"v2\" where \"v1\" was asked for"},
        {"no coding", "Content-Range: bytes 40-99/100\r\nETag: \"v1\"\r\n",
         "Content-Encoding none where the file had gzip"},
        {"another coding",
         "Content-Range: bytes 40-99/100\r\nETag: \"v1\"\r\nContent-Encoding: br\r\n",
         "Content-Encoding br where the file had gzip"},
        {"chunked", fits + "Transfer-Encoding: chunked\r\n", "Transfer-Encoding: chunked"},
        {"another transfer coding", fits + "Transfer-Encoding: gzip\r\nContent-Length: 60\r\n",
         "Transfer-Encoding: gzip"},
        {"a length short of the rest", fits + "Content-Length: 59\r\n",
         "Content-Length: 59 where 60 bytes are left"},
        {"no body", fits + "Content-Length: 0\r\n", "a body that is not the 60 bytes left"},
    };
    for (const MismatchCase& c : cases) {
        const ResponseHead head = headOf("HTTP/1.1 206 Partial Content\r\n" + c.headers + "\r\n");
        // Comparing optionals covers both directions: a text where none is expected fails as well
        // as a missing one.
        EXPECT_EQ(partMismatch(asked, head, decideFraming(head)), c.mismatch) << c.name;
    }
    // The opposite case: the bytes held have no coding but the answer is gzip-coded, so joining
    // them would mix plain and compressed bytes.
    const std::string none;
    const ResponseHead gzipped =
        headOf("HTTP/1.1 206 Partial Content\r\n" + fits + "Content-Length: 60\r\n\r\n");
    EXPECT_EQ(partMismatch({40, 100, validator, none}, gzipped, decideFraming(gzipped)),
              "Content-Encoding gzip where the file had none");
}

} // namespace
