// A connection that breaks inside a body of known length: the exact bytes of
// every request that follows, and what becomes of the body. The waits
// between attempts are cut to milliseconds here (the recording client's
// tuning); their figures are the events' Retry(seconds).

#include "support/wire_support.h"

#include <algorithm>

namespace {

using namespace script;

// The server lets this much time pass between a head and its body, so that
// the body arrives in whole blocks, the same whether it is received whole or
// byte by byte.
constexpr int kApart = 200;
constexpr std::size_t kLength = 100000;

const std::string kBody = patternBytes(kLength);
// The file as it is after a change on the server: the same length, other
// bytes, so that a splice of the two versions shows.
const std::string kChanged = [] {
    std::string changed = kBody;
    std::reverse(changed.begin(), changed.end());
    return changed;
}();

const std::string kDate = "Tue, 01 Dec 2026 10:00:00 GMT";
const std::string kEtagHead =
    head(kOkStatus, {"Content-Length: 100000", "ETag: \"v1\"", "Accept-Ranges: bytes"});

// The plain request again with the range lines of a resume.
std::string rangedRequest(std::size_t from, const std::string& validator) {
    std::string request = kFileRequest;
    request.resize(request.size() - 2);
    return request + "Range: bytes=" + std::to_string(from) + "-\r\nIf-Range: " + validator +
           "\r\n\r\n";
}

std::string partialHead(std::size_t from, std::size_t to, std::size_t total) {
    return head("HTTP/1.1 206 Partial Content",
                {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                     std::to_string(total),
                 "Content-Length: " + std::to_string(to + 1 - from), "ETag: \"v1\""});
}

// A connection that answers with `headText` and then `body`, of which it
// sends only the first `sent` bytes before it closes.
ConnectionScript serving(const std::string& headText, const std::string& body,
                         std::size_t sent = std::string::npos) {
    return {request(), send(headText), pause(kApart), send(body.substr(0, sent))};
}

// The rest from 65,536 on, which is where a cut after 70,000 bytes leaves
// the body: the incomplete block is dropped.
ConnectionScript restFrom65536() {
    return serving(partialHead(65536, kLength - 1, kLength), kBody.substr(65536));
}

const std::string kCutAt65536 = "Begin(100000) Work(32768) Work(65536) Retry(1)";
const std::string kRestEvents = "Flowing Work(98304) Work(100000) End";
const std::string kWholeEvents = "Flowing Work(32768) Work(65536) Work(98304) Work(100000) End";

const std::vector<WireCase> kCases = {
    {.name = "CutInTheBodyResumesWhereItStopped",
     .server = {serving(kEtagHead, kBody, 70000), restFrom65536()},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "CutAfterOneBlockResumes",
     .server = {serving(kEtagHead, kBody, 40000),
                serving(partialHead(32768, kLength - 1, kLength), kBody.substr(32768))},
     .requests = {kFileRequest, rangedRequest(32768, "\"v1\"")},
     .events = "Begin(100000) Work(32768) Retry(1) Flowing Work(65536) Work(98304) "
               "Work(100000) End",
     .body = kBody,
     .complete = true},
    {.name = "CutOneByteShortResumes",
     .server = {serving(kEtagHead, kBody, kLength - 1),
                serving(partialHead(98304, kLength - 1, kLength), kBody.substr(98304))},
     .requests = {kFileRequest, rangedRequest(98304, "\"v1\"")},
     .events = "Begin(100000) Work(32768) Work(65536) Work(98304) Retry(1) Flowing "
               "Work(100000) End",
     .body = kBody,
     .complete = true},
    {.name = "CutRightAfterTheHeadAsksForTheWholeBody",
     .server = {serving(kEtagHead, kBody, 0), serving(kEtagHead, kBody)},
     .requests = {kFileRequest, kFileRequest},
     .events = "Begin(100000) Retry(1) " + kWholeEvents,
     .body = kBody,
     .complete = true},
    {.name = "ResetInTheBodyResumes",
     .server = {{request(), send(kEtagHead), pause(kApart), send(kBody.substr(0, 70000)),
                 pause(kApart), reset()},
                restFrom65536()},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "CutInTheHeadOfTheRestTriesAgain",
     .server = {serving(kEtagHead, kBody, 70000),
                {request(), send("HTTP/1.1 206 Partial Content\r\nContent-Ra")},
                restFrom65536()},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\""), rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " Retry(2) " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "RestOfUnknownLengthIsReadToTheTotal",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(head("HTTP/1.1 206 Partial Content",
                             {"Content-Range: bytes 65536-99999/100000"}),
                        kBody.substr(65536))},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "RestThatDoesNotFitFails",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(partialHead(0, kLength - 1, kLength), kBody)},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " End",
     .body = kBody.substr(0, 65536),
     .failure = "The server did not send the rest of the file that was asked for "
                "(Content-Range: bytes 0-99999/100000)"},
    {.name = "NewTotalFails",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(partialHead(65536, 119999, 120000), kBody.substr(65536))},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " End",
     .body = kBody.substr(0, 65536),
     .failure = "The server did not send the rest of the file that was asked for "
                "(Content-Range: bytes 65536-119999/120000)"},
    {.name = "WholeFileToARangedRequestStartsAgain",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(head(kOkStatus, {"Content-Length: 100000", "ETag: \"v2\""}), kChanged)},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " " + kWholeEvents,
     .body = kChanged,
     .complete = true},
    {.name = "RestartedBodyResumesWithItsOwnValidator",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(head(kOkStatus, {"Content-Length: 100000", "ETag: \"v2\""}), kChanged,
                        40000),
                serving(head("HTTP/1.1 206 Partial Content",
                             {"Content-Range: bytes 32768-99999/100000", "Content-Length: 67232"}),
                        kChanged.substr(32768))},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\""), rangedRequest(32768, "\"v2\"")},
     .events = kCutAt65536 +
               " Flowing Work(32768) Retry(2) Flowing Work(65536) Work(98304) Work(100000) End",
     .body = kChanged,
     .complete = true},
    {.name = "WholeFileOfAnotherLengthFails",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(head(kOkStatus, {"Content-Length: 99999"}), kBody.substr(1))},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " End",
     .body = kBody.substr(0, 65536),
     .failure = "The file changed on the server while it was downloaded"},
    {.name = "RangeNotSatisfiableFails",
     .server = {serving(kEtagHead, kBody, 70000),
                {request(), send(head("HTTP/1.1 416 Range Not Satisfiable",
                                      {"Content-Range: bytes */100000"}))}},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " End",
     .body = kBody.substr(0, 65536),
     .failure = "HTTP/1.1 416 Range Not Satisfiable"},
    {.name = "OtherStatusFails",
     .server = {serving(kEtagHead, kBody, 70000),
                {request(), send(head("HTTP/1.1 503 Service Unavailable", {"Content-Length: 0"}))}},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " End",
     .body = kBody.substr(0, 65536),
     .failure = "HTTP/1.1 503 Service Unavailable"},
    {.name = "WeakETagIsNoValidator",
     .server = {serving(head(kOkStatus, {"Content-Length: 100000", "ETag: W/\"v1\""}), kBody,
                        70000),
                serving(head(kOkStatus, {"Content-Length: 100000", "ETag: W/\"v1\""}), kBody)},
     .requests = {kFileRequest, kFileRequest},
     .events = kCutAt65536 + " " + kWholeEvents,
     .body = kBody,
     .complete = true},
    {.name = "LastModifiedAloneIsTheValidator",
     .server = {serving(head(kOkStatus, {"Content-Length: 100000", "Last-Modified: " + kDate}),
                        kBody, 70000),
                restFrom65536()},
     .requests = {kFileRequest, rangedRequest(65536, kDate)},
     .events = kCutAt65536 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "NoValidatorStartsAgainWithThePlainRequest",
     .server = {serving(head(kOkStatus, {"Content-Length: 100000"}), kBody, 70000),
                serving(head(kOkStatus, {"Content-Length: 100000"}), kBody)},
     .requests = {kFileRequest, kFileRequest},
     .events = kCutAt65536 + " " + kWholeEvents,
     .body = kBody,
     .complete = true},
    {.name = "LinkThatKeepsBreakingGivesUpAfterFiveAttempts",
     .server = {serving(kEtagHead, kBody, 70000),
                {request()},
                {request()},
                {request()},
                {request()},
                {request()}},
     .requests = {kFileRequest, rangedRequest(65536, "\"v1\""), rangedRequest(65536, "\"v1\""),
                  rangedRequest(65536, "\"v1\""), rangedRequest(65536, "\"v1\""),
                  rangedRequest(65536, "\"v1\"")},
     .events = kCutAt65536 + " Retry(2) Retry(4) Retry(8) Retry(16) End",
     .body = kBody.substr(0, 65536),
     .failure = kClosedGracefully},
    {.name = "AttemptThatBringsBytesCountsAnew",
     .server = {serving(kEtagHead, kBody, 40000),
                {request()},
                serving(partialHead(32768, kLength - 1, kLength), kBody.substr(32768),
                        70000 - 32768),
                {request()},
                restFrom65536()},
     .requests = {kFileRequest, rangedRequest(32768, "\"v1\""), rangedRequest(32768, "\"v1\""),
                  rangedRequest(65536, "\"v1\""), rangedRequest(65536, "\"v1\"")},
     .events = "Begin(100000) Work(32768) Retry(1) Retry(2) Flowing Work(65536) Retry(1) "
               "Retry(2) " +
               kRestEvents,
     .body = kBody,
     .complete = true},
    // Bodies whose end cannot be told from a cut are not asked for again.
    {.name = "ChunkedBodyIsNotResumed",
     .server = {{request(), send(head(kOkStatus, {"Transfer-Encoding: chunked", "ETag: \"v1\""}) +
                                 "5\r\nhello\r\n")}},
     .events = "Begin(0) Work(5) End",
     .splitEvents = "Begin(0) Work(5) End",
     .body = "hello",
     .failure = kClosedGracefully},
    {.name = "BodyUntilTheCloseIsNotResumed",
     .server = {{request(), send(head(kOkStatus, {"ETag: \"v1\""}) + "hello")}},
     .events = "Begin(0) Work(5) End",
     .splitEvents = "Begin(0) End",
     .body = "hello",
     .complete = true},
};

QUARROW_WIRE_CASES(ResumeWire, kCases);

// Cancel is never a break: in the wait it ends the get at once, as it does
// in the body, and nothing more is asked for.
TEST(ResumeWaits, CancelDuringTheWaitEndsTheGet) {
    ScriptServer server({serving(kEtagHead, kBody, 70000), restFrom65536()});
    RecordingClient client;
    client.http.Tuning.retryUnitMs = 60000;
    client.onRetry = [&](int) { client.http.Disconnect(); };
    const GetResult result = client.get(server.fillIn(kFileAddress));
    EXPECT_EQ(server.finish(), std::vector<std::string>{server.fillIn(kFileRequest)});
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.events, kCutAt65536 + " End");
}

// The wait counts down its seconds, with messages processed all along.
TEST(ResumeWaits, CountDownWithMessagesProcessed) {
    ScriptServer server({serving(kEtagHead, kBody, 70000), {request()}, restFrom65536()});
    RecordingClient client;
    client.http.Tuning.retryUnitMs = 20;
    std::vector<int> seconds;
    std::vector<int> pumpsAt;
    client.onRetry = [&](int left) {
        seconds.push_back(left);
        pumpsAt.push_back(client.pumps);
        EXPECT_TRUE(client.http.Retrying());
    };
    const GetResult result = client.get(server.fillIn(kFileAddress));
    client.http.Disconnect();
    server.finish();
    EXPECT_TRUE(result.complete);
    EXPECT_FALSE(client.http.Retrying());
    EXPECT_EQ(seconds, (std::vector<int>{1, 0, 2, 1, 0}));
    for (std::size_t i = 1; i < pumpsAt.size(); ++i) {
        if (seconds[i - 1] > 0) {
            EXPECT_GT(pumpsAt[i], pumpsAt[i - 1]) << "messages processed in second " << i;
        }
    }
}

// A body that stops coming without a close (a dead link sends nothing at
// all) is a break once the stall limit has passed.
TEST(ResumeWaits, StalledBodyIsResumed) {
    for (const Feed feed : {Feed::Whole, Feed::Split}) {
        ScriptServer server({{request(), send(kEtagHead), pause(kApart),
                              send(kBody.substr(0, 70000)), pause(10000)},
                             restFrom65536()});
        RecordingClient client(feed);
        client.http.Tuning.stallLimitMs = 2000;
        const GetResult result = client.get(server.fillIn(kFileAddress));
        client.http.Disconnect();
        EXPECT_EQ(server.finish(),
                  (std::vector<std::string>{server.fillIn(kFileRequest),
                                            server.fillIn(rangedRequest(65536, "\"v1\""))}));
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_TRUE(result.body == kBody);
        EXPECT_EQ(result.events, kCutAt65536 + " " + kRestEvents);
    }
}

// A stall gives up like any other break: the last failure's text.
TEST(ResumeWaits, LinkThatStaysDeadGivesUpWithItsText) {
    ScriptServer server(
        {{request(), send(kEtagHead), pause(kApart), send(kBody.substr(0, 70000)), pause(10000)},
         {request(), pause(10000)},
         {request(), pause(10000)},
         {request(), pause(10000)},
         {request(), pause(10000)},
         {request(), pause(10000)}});
    RecordingClient client;
    client.http.Tuning.stallLimitMs = 1000;
    const GetResult result = client.get(server.fillIn(kFileAddress));
    client.http.Disconnect();
    EXPECT_EQ(server.finish().size(), 6u);
    EXPECT_EQ(result.failure, "Read Timeout");
    EXPECT_FALSE(result.complete);
}

} // namespace
