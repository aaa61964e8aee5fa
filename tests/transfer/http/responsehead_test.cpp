// Response heads from bytes, in any split, and the decisions taken from them.

#include "transfer/http/framing.h"
#include "transfer/http/responsehead.h"
#include "transfer/text/failures.h"

#include <gtest/gtest.h>

namespace {

// The code is 32 bits wide, which is why the table tries 2147483647 and the number after it.
struct CodeCase {
    const char* statusLine;
    int32_t code;
};

// The end of the line serves as the second space, so "HTTP/1.0 204" still has a code. Two spaces
// in a row enclose an empty text, which is no number and gives -1, as does a number past 32 bits.
TEST(StatusCode, IsTheTextBetweenTheFirstTwoSpaces) {
    const CodeCase cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1 404 Not Found", 404},
        {"HTTP/1.0 204", 204},
        {"HTTP/1.1 abc x", -1},
        {"HTTP/1.1", -1},
        {"HTTP/1.1  200 OK", -1},
        {"HTTP/1.1 2147483648 X", -1},
        {"", -1},
        {"HTTP/1.1 2147483647 X", 2147483647},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(statusCodeOf(c.statusLine), c.code) << c.statusLine;
}

// One head with the awkward cases together: a repeated Location, names in mixed case, a value
// folded with a space and with a tab, one line ending in a bare line feed, a name that merely
// begins like Set-Cookie, and body bytes right behind the blank line.
const std::string kHead = "HTTP/1.1 302 Found\r\n"
                          "Location: /first\r\n"
                          "location: /second\r\n"
                          "Set-Cookie: a=1\r\n"
                          "X-Folded: one\r\n"
                          " two\r\n"
                          "\tthree\r\n"
                          "SET-COOKIE: b=2\n"
                          "Set-cookie2: c=3\r\n"
                          "\r\n"
                          "body bytes";

// Both ways of feeding kHead must end in this same state. A single value is the first of its name,
// values() keeps all of them in order, folded parts are joined by one space, and names match whole
// and without regard to case. The return type must stay void, because ASSERT_TRUE returns from the
// function on failure.
void expectTheHead(const ResponseHeadParser& parser) {
    ASSERT_TRUE(parser.done());
    const ResponseHead& head = parser.head();
    EXPECT_EQ(head.statusLine, "HTTP/1.1 302 Found");
    EXPECT_EQ(head.statusCode, 302);
    EXPECT_EQ(head.location(), "/first");
    EXPECT_EQ(head.value("x-folded"), "one two three");
    EXPECT_EQ(head.values("Set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(head.values("Set-Cookie2"), std::vector<std::string>{"c=3"});
    EXPECT_EQ(head.value("Content-Length"), std::nullopt);
}

TEST(HeadParser, ReadsAWholeHeadAndLeavesTheBody) {
    ResponseHeadParser parser;
    // feed() returns how many bytes it took and stops after the blank line; the caller must treat
    // the rest as body.
    const std::size_t used = parser.feed(kHead);
    EXPECT_EQ(kHead.substr(used), "body bytes");
    expectTheHead(parser);
}

TEST(HeadParser, ReadsTheSameHeadByteByByte) {
    ResponseHeadParser parser;
    std::size_t used = 0;
    // done() is asked before each byte, so no body byte is fed. The size check ends the loop even
    // if the head never completes.
    while (!parser.done() && used < kHead.size())
        used += parser.feed(std::string_view(kHead).substr(used, 1));
    EXPECT_EQ(kHead.substr(used), "body bytes");
    expectTheHead(parser);
}

// Headers can be read before done(), but a line counts only once its end has arrived, so "X-Part"
// is not there yet.
TEST(HeadParser, HeadCutShortKeepsItsCompleteLines) {
    ResponseHeadParser parser;
    parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Part");
    EXPECT_FALSE(parser.done());
    EXPECT_TRUE(parser.hasStatusLine());
    EXPECT_EQ(parser.head().value("Content-Length"), "5");
    EXPECT_EQ(parser.head().value("X-Part"), std::nullopt);
}

TEST(HeadParser, StatusLineWithoutItsLineFeedIsNoStatusLine) {
    ResponseHeadParser parser;
    parser.feed("HTTP/1.1 200 OK");
    EXPECT_FALSE(parser.hasStatusLine());
}

TEST(HeadParser, LineOfTheLimitIsReadWhetherItsEndComesAtOnceOrLater) {
    // The carriage return counts towards the limit and the line feed does not: 3 characters of "X:
    // ", 16,380 letters and the carriage return make exactly 16,384.
    const std::string line = "X: " + std::string(16384 - 4, 'a') + "\r";
    ResponseHeadParser whole;
    whole.feed("HTTP/1.1 200 OK\r\n" + line + "\n\r\n");
    EXPECT_TRUE(whole.done());
    ResponseHeadParser pieces;
    pieces.feed("HTTP/1.1 200 OK\r\n");
    // The buffer is now full with no line end in sight, and this must not fail yet, since the next
    // byte may be the line feed.
    pieces.feed(line);
    pieces.feed("\n\r\n");
    EXPECT_TRUE(pieces.done());
    EXPECT_EQ(pieces.head().value("X"), std::string(16384 - 4, 'a'));
}

// Failing before the line feed arrives bounds what the parser holds for a server that never ends
// its line. The second parser shows that the limit also covers the first line, and a line whose
// end comes in the same call.
TEST(HeadParser, LineOnePastTheLimitFailsBeforeItsEndArrives) {
    ResponseHeadParser parser;
    parser.feed("HTTP/1.1 200 OK\r\n");
    parser.feed(std::string(16384, 'a'));
    EXPECT_THROW(parser.feed("a"), EIdReadLnMaxLineLengthExceeded);
    ResponseHeadParser whole;
    EXPECT_THROW(whole.feed(std::string(16385, 'a') + "\n"), EIdReadLnMaxLineLengthExceeded);
}

// The head has header lines alone and no status line, so the decisions tested with it rest on
// headers.
ResponseHead headWith(std::initializer_list<const char*> lines) {
    ResponseHead head;
    for (const char* line : lines)
        head.addHeaderLine(line);
    return head;
}

// The value is compared without regard to case or surrounding spaces, and a head with neither
// header allows reuse.
TEST(Reuse, ConnectionOrProxyConnectionCloseForbidsIt) {
    EXPECT_TRUE(headWith({}).allowsReuse());
    EXPECT_TRUE(headWith({"Connection: keep-alive"}).allowsReuse());
    EXPECT_FALSE(headWith({"Connection: close"}).allowsReuse());
    EXPECT_FALSE(headWith({"connection:   CLOSE  "}).allowsReuse());
    EXPECT_FALSE(headWith({"Proxy-Connection: Close"}).allowsReuse());
    EXPECT_TRUE(headWith({"Connection: close, upgrade"}).allowsReuse());
}

TEST(ContentRange, PositionsMustBeDecimalNumbers) {
    EXPECT_NO_THROW(headWith({}).checkContentRange());
    EXPECT_NO_THROW(headWith({"Content-Range: bytes 0-99/100"}).checkContentRange());
    // Regression: the unsatisfied range of a 416 (RFC 9110, 14.4) failed as
    // "'*' is not a valid integer value" in place of its status line.
    EXPECT_NO_THROW(headWith({"Content-Range: bytes */100"}).checkContentRange());
    // Caught by hand because the message is checked too; FAIL() covers the case where nothing is
    // thrown.
    try {
        headWith({"Content-Range: bytes *-5/100"}).checkContentRange();
        FAIL() << "no failure";
    } catch (const EConvertError& failure) {
        EXPECT_EQ(failure.Message(), "'*' is not a valid integer value");
    }
    try {
        // The end position is the text between the hyphen and the slash, so the message quotes
        // "9x" and not the whole range.
        headWith({"Content-Range: bytes 0-9x/100"}).checkContentRange();
        FAIL() << "no failure";
    } catch (const EConvertError& failure) {
        EXPECT_EQ(failure.Message(), "'9x' is not a valid integer value");
    }
}

struct FramingCase {
    const char* name;
    // An initializer_list does not own its elements. They live as long as the table here because
    // the table is brace-initialised directly from them.
    std::initializer_list<const char*> lines;
    BodyFraming framing;
    int64_t length;
};

// Chunked is looked for before the length, also as one coding in a list. A length of 0 has a
// framing of its own, and a length that is negative, no number or past 64 bits counts as none, so
// the body runs until the close. The decision's length is 0 for every framing but Length.
TEST(Framing, IsDecidedInThisOrder) {
    const FramingCase cases[] = {
        {"length", {"Content-Length: 100000"}, BodyFraming::Length, 100000},
        {"largest length", {"Content-Length: 2147483647"}, BodyFraming::Length, 2147483647},
        {"chunked", {"Transfer-Encoding: chunked"}, BodyFraming::Chunked, 0},
        // Both headers used to give the length, saving the chunk framing
        // inside the file.
        {"chunked wins",
         {"Content-Length: 5", "Transfer-Encoding: gzip, CHUNKED"},
         BodyFraming::Chunked,
         0},
        {"zero length", {"Content-Length: 0"}, BodyFraming::Empty, 0},
        {"no length", {}, BodyFraming::UntilClose, 0},
        // Regression: a length of 2 GiB or more was no number, so a 3 GiB
        // file ran as one of unknown length and failed at 2 GiB.
        {"length past 32 bits", {"Content-Length: 2147483648"}, BodyFraming::Length, 2147483648},
        {"5 GiB", {"Content-Length: 5368709120"}, BodyFraming::Length, 5368709120},
        {"largest 64-bit length",
         {"Content-Length: 9223372036854775807"},
         BodyFraming::Length,
         9223372036854775807},
        {"length past 64 bits",
         {"Content-Length: 9223372036854775808"},
         BodyFraming::UntilClose,
         0},
        {"far past 64 bits",
         {"Content-Length: 99999999999999999999999"},
         BodyFraming::UntilClose,
         0},
        {"negative length", {"Content-Length: -5"}, BodyFraming::UntilClose, 0},
        {"length not a number", {"Content-Length: 12 bytes"}, BodyFraming::UntilClose, 0},
        {"other coding", {"Transfer-Encoding: gzip"}, BodyFraming::UntilClose, 0},
    };
    for (const FramingCase& c : cases) {
        const FramingDecision decision = decideFraming(headWith(c.lines));
        EXPECT_EQ(decision.framing, c.framing) << c.name;
        EXPECT_EQ(decision.length, c.length) << c.name;
    }
}

// A proxy's answer to CONNECT opens a tunnel only as a true status line.
TEST(StrictStatusCode, OnlyAnHttpVersionAndThreeDigits) {
    // After the version come one space and exactly three digits, then a space or the end of the
    // line. The version is matched with its case, and a sign, a tab or a second space is refused.
    // In the table -1 stands for an empty optional, which value_or() below turns into that number.
    const std::pair<const char*, int32_t> cases[] = {
        {"HTTP/1.1 200 Connection established", 200},
        {"HTTP/1.0 200 OK", 200},
        {"HTTP/1.1 200", 200},
        {"HTTP/1.1 100 Continue", 100},
        {"HTTP/1.1 407 Proxy Authentication Required", 407},
        {"HTTP/1.1 200 OK\rThe proxy", 200},
        {"ICY 200 OK", -1},
        {"HTTP/1.1 +200 OK", -1},
        {"HTTP/1.1 -200 OK", -1},
        {"HTTP/1.1  200 OK", -1},
        {"HTTP/1.1 2000 OK", -1},
        {"HTTP/1.1 20 OK", -1},
        {"HTTP/1.1 20x OK", -1},
        {"HTTP/11 200 OK", -1},
        {"http/1.1 200 OK", -1},
        {"HTTP/1.1\t200 OK", -1},
        {"HTTP/1.1 200\tOK", -1},
        {"SSH-2.0-OpenSSH_9.2", -1},
        {"", -1},
    };
    for (const auto& [line, code] : cases)
        EXPECT_EQ(strictStatusCode(line).value_or(-1), code) << line;
}

} // namespace
