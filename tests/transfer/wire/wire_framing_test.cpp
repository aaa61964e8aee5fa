// Response heads and body framings on the wire: the events, the stored body
// and how the get ends, with the body whole and arriving byte by byte.

#include "support/wire_support.h"

using namespace script;

namespace {

// Long enough for the client to take the head alone before the body comes.
constexpr int kApart = 200;

std::string chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + std::string(data) + "\r\n";
}

// A head line of exactly `bytes` bytes before its LF, its CR included.
std::string headLineOf(std::size_t bytes) {
    return "X-Long: " + std::string(bytes - 9, 'a') + "\r\n";
}

std::vector<WireCase> framingCases() {
    const std::string big = patternBytes(100000);
    return {
        {.name = "DeclaredLengthInBlocks",
         .server =
             answer({send(head(kOkStatus, {"Content-Length: 100000"})), pause(kApart), send(big)}),
         .events = "Begin(100000) Work(32768) Work(65536) Work(98304) Work(100000) End",
         .body = big,
         .complete = true},
        {.name = "BodyBytesWithTheHeadStoredFirst",
         .server = answer({send(head(kOkStatus, {"Content-Length: 40000"}) + big.substr(0, 1000)),
                           pause(kApart), send(big.substr(1000, 39000))}),
         .events = "Begin(40000) Work(1000) Work(33768) Work(40000) End",
         .splitEvents = "Begin(40000) Work(32768) Work(40000) End",
         .body = big.substr(0, 40000),
         .complete = true},
        // A declared length that ended short used to count as a success.
        // A declared length that the server ends short is a break, which
        // is tried again (resume rows: wire_resume_test.cpp).
        unansweredAttempts({.name = "ShortDeclaredBodyFails",
                            .server = answer({send(head(kOkStatus, {"Content-Length: 100000"})),
                                              pause(kApart), send(big.substr(0, 70000))}),
                            .events = "Begin(100000) Work(32768) Work(65536) Work(70000) End",
                            .body = big.substr(0, 70000),
                            .failure = kClosedGracefully}),
        {.name = "BodyUntilTheClose",
         .server = answer({send(head(kOkStatus)), pause(kApart), send(big)}),
         .events = "Begin(0) Work(32768) Work(65536) Work(98304) End",
         .body = big,
         .complete = true},
        {.name = "SmallBodyUntilTheCloseWithTheHead",
         .server = answer({send(head(kOkStatus) + "hello")}),
         .events = "Begin(0) Work(5) End",
         .splitEvents = "Begin(0) End",
         .body = "hello",
         .complete = true},
        {.name = "ThreeChunks",
         .server = answer({send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + chunk("hello") +
                                "6;name=value\r\n world\r\n" + chunk("!") + "0\r\n\r\n")}),
         .events = "Begin(0) Work(5) Work(11) Work(12) End",
         .body = "hello world!",
         .complete = true},
        // With both headers the file used to be saved with the chunk framing in it.
        {.name = "ChunkedWinsOverContentLength",
         .server =
             answer({send(head(kOkStatus, {"Content-Length: 5", "Transfer-Encoding: Chunked"}) +
                          chunk("hello") + chunk(" world") + "0\r\n\r\n")}),
         .events = "Begin(0) Work(5) Work(11) End",
         .body = "hello world",
         .complete = true},
        {.name = "ChunkLargerThanABlock",
         .server = answer({send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "11170\r\n"),
                           pause(kApart), send(big.substr(0, 70000) + "\r\n0\r\n\r\n")}),
         .events = "Begin(0) Work(32768) Work(65536) Work(70000) End",
         .body = big.substr(0, 70000),
         .complete = true},
        {.name = "ChunkedClosedInsideAChunk",
         .server = answer({send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "a\r\n"),
                           pause(kApart), send("hello")}),
         .events = "Begin(0) End",
         .failure = kClosedGracefully},
        {.name = "ChunkedClosedInASizeLine",
         .server =
             answer({send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + chunk("hello") + "1")}),
         .events = "Begin(0) Work(5) End",
         .body = "hello",
         .failure = kClosedGracefully},
        // Regression: an empty line before the status line (a stray CRLF
        // after a body, or after an interim head) failed the get with an
        // empty text. A few are skipped; more are no status line.
        deliversOk({.name = "EmptyLinesBeforeTheStatusLineAreSkipped",
                    .server = answer({send("\r\n\n\r\n\r\n" + kOkReply)})}),
        deliversOk({.name = "EmptyLineAfterAnInterimHeadIsSkipped",
                    .server = answer({send(head("HTTP/1.1 100 Continue") + "\r\n" + kOkReply)})}),
        {.name = "TooManyEmptyLinesAreAnEmptyStatusLine",
         .server = answer({send("\r\n\r\n\r\n\r\n\r\n" + kOkReply)}),
         .failure = "The server's answer has an empty status line."},
        {.name = "ContinueHeadIsSkipped",
         .server = answer({send(head("HTTP/1.1 100 Continue") + kOkReply)}),
         .events = "Begin(2) Work(2) End",
         .body = "ok",
         .complete = true},
        // An empty body used to get no work period, so no file was saved.
        {.name = "EmptyDeclaredBodyStillHasAWorkPeriod",
         .server = answer({send(head(kOkStatus, {"Content-Length: 0"}))}),
         .events = "Begin(0) End",
         .complete = true},
        // Regression: 2,147,483,648 and more was no number, so a body past
        // 2 GiB ran as one of unknown length.
        unansweredAttempts(
            {.name = "LengthBeyond32BitsIsALength",
             .server = answer({send(head(kOkStatus, {"Content-Length: 2147483648"}))}),
             .events = "Begin(2147483648) End",
             .failure = kClosedGracefully}),
        {.name = "LengthBeyond64BitsRunsUntilTheClose",
         .server = answer({send(head(kOkStatus, {"Content-Length: 9223372036854775808"}) + "abc")}),
         .events = "Begin(0) Work(3) End",
         .splitEvents = "Begin(0) End",
         .body = "abc",
         .complete = true},
        {.name = "NegativeLengthRunsUntilTheClose",
         .server = answer({send(head(kOkStatus, {"Content-Length: -1"}) + "abc")}),
         .events = "Begin(0) Work(3) End",
         .splitEvents = "Begin(0) End",
         .body = "abc",
         .complete = true},
        {.name = "HeadLineAtTheLimit",
         .server =
             answer({send(kOkStatus + "\r\n" + headLineOf(16384) + "Content-Length: 2\r\n\r\nok")}),
         .events = "Begin(2) Work(2) End",
         .body = "ok",
         .complete = true},
        {.name = "HeadLineOnePastTheLimit",
         .server =
             answer({send(kOkStatus + "\r\n" + headLineOf(16385) + "Content-Length: 2\r\n\r\nok")}),
         .failure = "Max line length exceeded."},
        {.name = "HeadLineOf20000Bytes",
         .server = answer({send(kOkStatus + "\r\n" + headLineOf(20000) + "\r\n")}),
         .failure = "Max line length exceeded."},
        {.name = "ChunkSizeLineAtTheLimit",
         .server = answer({send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "2;" +
                                std::string(16381, 'x') + "\r\nok\r\n0\r\n\r\n")}),
         .events = "Begin(0) Work(2) End",
         .body = "ok",
         .complete = true},
        {.name = "ChunkSizeLineOnePastTheLimit",
         .server = answer({send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "2;" +
                                std::string(16382, 'x') + "\r\nok\r\n0\r\n\r\n")}),
         .events = "Begin(0) End",
         .failure = "Max line length exceeded."},
        {.name = "ChunkSizeOverflowing64Bits",
         .server = answer(
             {send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "10000000000000000\r\n")}),
         .events = "Begin(0) End",
         .failure = "'10000000000000000' is not a valid integer value"},
        // Regression: a chunk of 2 GiB or more did not fit the 32-bit
        // stream. Sizes that would pass 2^63 - 1 in all are refused (the
        // hostile server's rows).
        {.name = "ChunkPast32BitsFitsTheStream",
         .server = answer({send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "80000000\r\n")}),
         .events = "Begin(0) End",
         .failure = kClosedGracefully},
        {.name = "ChunkOfTheLargestSizeFitsTheStream",
         .server = answer(
             {send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "7fffffffffffffff\r\n")}),
         .events = "Begin(0) End",
         .failure = kClosedGracefully},
        {.name = "ContentRangeNotANumber",
         .server = answer({send(
             head(kOkStatus, {"Content-Range: bytes x-4/5", "Content-Length: 5"}) + "hello")}),
         .failure = "'x' is not a valid integer value"},
        {.name = "ClosedBeforeTheStatusLine", .server = answer({}), .failure = kClosedGracefully},
        {.name = "ClosedInsideTheStatusLine",
         .server = answer({send("HTTP/1.1 20")}),
         .failure = kClosedGracefully},
        {.name = "SuccessHeadCutByTheClose",
         .server = answer({send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n")}),
         .failure = "Undefined situation"},
        // The reset is a break: the body is asked for again.
        unansweredAttempts(
            {.name = "ResetInsideTheBody",
             .server = {{request(), send(head(kOkStatus, {"Content-Length: 100000"})),
                         pause(kApart), send(big.substr(0, 40000)), pause(kApart), reset()}},
             .events = "Begin(100000) Work(32768) Work(40000) End",
             .body = big.substr(0, 40000)}),
    };
}

} // namespace

QUARROW_WIRE_CASES(FramingWire, framingCases());
