// Response heads and body framings on the wire: the events, the stored body
// and how the get ends, with the body whole and arriving byte by byte.

#include "wire_support.h"

using namespace script;

namespace {

// Holds no line end, because head() is given the bare line. The cases that need a header line of
// an exact size write the status line out with its CR LF instead.
const std::string kOk = "HTTP/1.1 200 OK";
// Expected once in every case, even where the server closes without a byte of reply, so a client
// that quietly asked again would not match.
const std::string kRequest = requestText("/dir/file.zip", "{host}");
const std::string kAddress = "http://{host}/dir/file.zip";
// The failure expected when the stream ends while bytes are still due: in the status line, a
// declared body, a chunk or a chunk size line. A body with neither length nor chunks ends normally
// at the close, and a success head cut after its status line fails with another text.
const std::string kClosedGracefully = "Connection Closed Gracefully.";
// Long enough for the client to take the head alone before the body comes.
constexpr int kApart = 200;

// Frames data as one chunk: "hello" becomes "5\r\nhello\r\n". Empty data would give "0\r\n\r\n",
// which is the end of a chunked body, so it cannot be used for a chunk in the middle. Sizes with
// an extension, or without the data they promise, are written out in the cases.
std::string chunk(std::string_view data) {
    // A 64-bit size takes at most 16 hex digits and the closing zero, so the text cannot be cut.
    char size[32];
    // Chunk sizes are hexadecimal without a prefix: 10 bytes are announced as "a", and 70000 bytes
    // would be "11170".
    std::snprintf(size, sizeof size, "%zx", data.size());
    // The view is copied by its length, so zero bytes in the data survive.
    return std::string(size) + "\r\n" + std::string(data) + "\r\n";
}

// A server that answers the one request with `reply` and closes.
std::vector<ConnectionScript> answer(std::vector<ScriptStep> reply) {
    // The request step comes first, so the reply follows what the client asked. With an empty
    // reply only this step and the close remain, which is the case of a connection closed before
    // the status line.
    ConnectionScript steps{request()};
    steps.insert(steps.end(), reply.begin(), reply.end());
    // The close is part of what is tested: it ends a body without a length and cuts short one that
    // promised more. A case that must end otherwise, such as with a reset, has to spell out its
    // own script.
    steps.push_back(close());
    // The outer list has one entry for each connection, so this server expects just one.
    return {steps};
}

// A head line of exactly `bytes` bytes before its LF, its CR included.
std::string headLineOf(std::size_t bytes) {
    // The name, colon and space take 8 bytes and the CR one, hence the 9: for 16384 the value is
    // 16375 letters. Below 9 the unsigned subtraction would wrap round to a huge length.
    return "X-Long: " + std::string(bytes - 9, 'a') + "\r\n";
}

// The number in Work is the running total, not the size of the step: 100000 bytes come as three
// blocks of 32768 and a rest of 1696. The second events string is for arrival byte by byte, where
// no body bytes come along with the head: 1000 bytes sent with it give Work(1000) and Work(33768)
// when whole, but Work(32768) otherwise. Without a usable length Begin has 0, and the last partial
// block is stored without a Work.
std::vector<WireCase> framingCases() {
    // The length is no multiple of 32768, so that a partial block is left at the end. On a failure
    // that block is not stored: of 70000 bytes sent before an early close, 65536 are kept, and of
    // 40000 before a reset, 32768.
    const std::string big = patternBytes(100000);
    // The limits are tested in pairs. A line may have 16384 bytes with its CR; in a chunk size
    // line "2;", 16381 letters and the CR make just that. A chunk of 7fffffff (2147483647) bytes
    // is accepted and then fails for want of data, while 80000000 is refused at once. A
    // Content-Length of 2147483648 is no error but counts as no length.
    return {
        {"DeclaredLengthInBlocks", kAddress,
         answer({send(head(kOk, {"Content-Length: 100000"})), pause(kApart), send(big)}),
         {kRequest}, "Begin(100000) Work(32768) Work(65536) Work(98304) Work(100000) End",
         std::nullopt, big, std::nullopt, true},
        {"BodyBytesWithTheHeadStoredFirst", kAddress,
         answer({send(head(kOk, {"Content-Length: 40000"}) + big.substr(0, 1000)), pause(kApart),
                 send(big.substr(1000, 39000))}),
         {kRequest}, "Begin(40000) Work(1000) Work(33768) Work(40000) End",
         "Begin(40000) Work(32768) Work(40000) End", big.substr(0, 40000), std::nullopt, true},
        // A declared length that ended short used to count as a success.
        {"ShortDeclaredBodyFails", kAddress,
         answer({send(head(kOk, {"Content-Length: 100000"})), pause(kApart),
                 send(big.substr(0, 70000))}),
         {kRequest}, "Begin(100000) Work(32768) Work(65536) End", std::nullopt,
         big.substr(0, 65536), kClosedGracefully, false},
        {"BodyUntilTheClose", kAddress, answer({send(head(kOk)), pause(kApart), send(big)}),
         {kRequest}, "Begin(0) Work(32768) Work(65536) Work(98304) End", std::nullopt, big,
         std::nullopt, true},
        {"SmallBodyUntilTheCloseWithTheHead", kAddress, answer({send(head(kOk) + "hello")}),
         {kRequest}, "Begin(0) Work(5) End", "Begin(0) End", "hello", std::nullopt, true},
        {"ThreeChunks", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + chunk("hello") +
                      "6;name=value\r\n world\r\n" + chunk("!") + "0\r\n\r\n")}),
         {kRequest}, "Begin(0) Work(5) Work(11) Work(12) End", std::nullopt, "hello world!",
         std::nullopt, true},
        // With both headers the file used to be saved with the chunk framing in it.
        {"ChunkedWinsOverContentLength", kAddress,
         answer({send(head(kOk, {"Content-Length: 5", "Transfer-Encoding: Chunked"}) +
                      chunk("hello") + chunk(" world") + "0\r\n\r\n")}),
         {kRequest}, "Begin(0) Work(5) Work(11) End", std::nullopt, "hello world", std::nullopt,
         true},
        {"ChunkLargerThanABlock", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + "11170\r\n"), pause(kApart),
                 send(big.substr(0, 70000) + "\r\n0\r\n\r\n")}),
         {kRequest}, "Begin(0) Work(32768) Work(65536) Work(70000) End", std::nullopt,
         big.substr(0, 70000), std::nullopt, true},
        {"ChunkedClosedInsideAChunk", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + "a\r\n"), pause(kApart),
                 send("hello")}),
         {kRequest}, "Begin(0) End", std::nullopt, "", kClosedGracefully, false},
        {"ChunkedClosedInASizeLine", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + chunk("hello") + "1")}),
         {kRequest}, "Begin(0) Work(5) End", std::nullopt, "hello", kClosedGracefully, false},
        {"ContinueHeadIsSkipped", kAddress,
         answer({send(head("HTTP/1.1 100 Continue") + head(kOk, {"Content-Length: 2"}) + "ok")}),
         {kRequest}, "Begin(2) Work(2) End", std::nullopt, "ok", std::nullopt, true},
        // An empty body used to get no work period, so no file was saved.
        {"EmptyDeclaredBodyStillHasAWorkPeriod", kAddress,
         answer({send(head(kOk, {"Content-Length: 0"}))}), {kRequest}, "Begin(0) End",
         std::nullopt, "", std::nullopt, true},
        {"NoContentHasAnEmptyWorkPeriod", kAddress,
         answer({send(head("HTTP/1.1 204 No Content"))}), {kRequest}, "Begin(0) End",
         std::nullopt, "", std::nullopt, true},
        {"LengthBeyond32BitsRunsUntilTheClose", kAddress,
         answer({send(head(kOk, {"Content-Length: 2147483648"}) + "abc")}), {kRequest},
         "Begin(0) Work(3) End", "Begin(0) End", "abc", std::nullopt, true},
        {"NegativeLengthRunsUntilTheClose", kAddress,
         answer({send(head(kOk, {"Content-Length: -1"}) + "abc")}), {kRequest},
         "Begin(0) Work(3) End", "Begin(0) End", "abc", std::nullopt, true},
        {"HeadLineAtTheLimit", kAddress,
         answer({send("HTTP/1.1 200 OK\r\n" + headLineOf(16384) + "Content-Length: 2\r\n\r\nok")}),
         {kRequest}, "Begin(2) Work(2) End", std::nullopt, "ok", std::nullopt, true},
        {"HeadLineOnePastTheLimit", kAddress,
         answer({send("HTTP/1.1 200 OK\r\n" + headLineOf(16385) + "Content-Length: 2\r\n\r\nok")}),
         {kRequest}, "", std::nullopt, "", "Max line length exceeded.", false},
        {"HeadLineOf20000Bytes", kAddress,
         answer({send("HTTP/1.1 200 OK\r\n" + headLineOf(20000) + "\r\n")}), {kRequest}, "",
         std::nullopt, "", "Max line length exceeded.", false},
        {"ChunkSizeLineAtTheLimit", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + "2;" +
                      std::string(16381, 'x') + "\r\nok\r\n0\r\n\r\n")}),
         {kRequest}, "Begin(0) Work(2) End", std::nullopt, "ok", std::nullopt, true},
        {"ChunkSizeLineOnePastTheLimit", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + "2;" +
                      std::string(16382, 'x') + "\r\nok\r\n0\r\n\r\n")}),
         {kRequest}, "Begin(0) End", std::nullopt, "", "Max line length exceeded.", false},
        {"ChunkSizeOverflowing64Bits", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + "10000000000000000\r\n")}),
         {kRequest}, "Begin(0) End", std::nullopt, "",
         "'10000000000000000' is not a valid integer value", false},
        {"ChunkTooLargeForTheStream", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + "80000000\r\n")}), {kRequest},
         "Begin(0) End", std::nullopt, "", "Out of memory while expanding memory stream", false},
        {"ChunkThatJustFitsTheStream", kAddress,
         answer({send(head(kOk, {"Transfer-Encoding: chunked"}) + "7fffffff\r\n")}), {kRequest},
         "Begin(0) End", std::nullopt, "", kClosedGracefully, false},
        {"ContentRangeNotANumber", kAddress,
         answer({send(head(kOk, {"Content-Range: bytes x-4/5", "Content-Length: 5"}) + "hello")}),
         {kRequest}, "", std::nullopt, "", "'x' is not a valid integer value", false},
        {"ClosedBeforeTheStatusLine", kAddress, answer({}), {kRequest}, "", std::nullopt, "",
         kClosedGracefully, false},
        {"ClosedInsideTheStatusLine", kAddress, answer({send("HTTP/1.1 20")}), {kRequest}, "",
         std::nullopt, "", kClosedGracefully, false},
        {"SuccessHeadCutByTheClose", kAddress,
         answer({send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n")}), {kRequest}, "",
         std::nullopt, "", "Undefined situation", false},
        {"ResetInsideTheBody", kAddress,
         {{request(), send(head(kOk, {"Content-Length: 100000"})), pause(kApart),
           send(big.substr(0, 40000)), pause(kApart), reset()}},
         {kRequest}, "Begin(100000) Work(32768) End", std::nullopt, big.substr(0, 32768),
         "Socket Error # 10054\r\nConnection reset by peer.", false},
    };
}

} // namespace

// A new case needs only an entry in the list, with a second events string if its body starts in
// the same send as the head and has no chunks.
QUARROW_WIRE_CASES(FramingWire, framingCases());
