// May the connection carry the next request: a table of what an answer said
// and how its body was read.

#include "transfer/http/reuse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts a table of answers through the head parser and the framing decision, then asks whether the
// connection may serve another request. A row gives the head as text and the outcome of the body
// read as flags. factsOf turns both into the facts that mayReuse judges, and the test compares the
// verdict with the last column. Rows are filled by position, so the order of the flags must stay
// as it is.
struct ReuseCase {
    const char* name;
    std::string head; // without its empty line: a head cut short leaves it out
    bool headComplete;
    bool readToTotal;
    bool bodyWhole;
    bool stillOpen;
    bool reusable;
};

ReuseFacts factsOf(const ReuseCase& c) {
    ResponseHeadParser parser;
    // The empty line is what ends a head, so without it the parser is left waiting after the last
    // header.
    parser.feed(c.head + (c.headComplete ? "\r\n" : ""));
    const ResponseHead& head = parser.head();
    ReuseFacts facts = reuseFactsOf(head, decideFraming(head));
    // No head can tell how the read went, so these three come from the row and replace what
    // reuseFactsOf put there.
    facts.readToTotal = c.readToTotal;
    facts.bodyWhole = c.bodyWhole;
    facts.stillOpen = c.stillOpen;
    return facts;
}

TEST(MayReuse, OnlyAWholeAnswerThatAllowsItOnAnOpenConnection) {
    const std::string length = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    // Bytes 5-9 are five bytes, hence the Content-Length: 5 that some rows add. Without it the
    // body has no end but the close.
    const std::string ranged = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n";
    const ReuseCase cases[] = {
        {"a length read whole", length, true, false, true, true, true},
        {"a chunked body read whole", chunked, true, false, true, true, true},
        {"no body", "HTTP/1.1 204 No Content\r\n", true, false, true, true, true},
        {"body cut short", length, true, false, false, true, false},
        {"connection closed after the body", length, true, false, true, false, false},
        {"head cut short", length, false, false, true, true, false},
        {"Connection: close", length + "Connection: close\r\n", true, false, true, true, false},
        {"Proxy-Connection: close", length + "Proxy-Connection: close\r\n", true, false, true, true,
         false},
        {"HTTP/1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n", true, false,
         true, true, false},
        {"HTTP/1.0 with keep-alive",
         "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n", true, false, true,
         true, true},
        {"a rest of declared length read to the total", ranged + "Content-Length: 5\r\n", true,
         true, true, true, true},
        {"a rest that runs until the close, read to the total", ranged, true, true, true, true,
         false},
        {"a rest read to the total, but Connection: close",
         ranged + "Content-Length: 5\r\nConnection: close\r\n", true, true, true, true, false},
    };
    for (const ReuseCase& c : cases)
        EXPECT_EQ(mayReuse(factsOf(c)), c.reusable) << c.name;
}

} // namespace
