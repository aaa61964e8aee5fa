// A connection that breaks inside a body of known length: the exact bytes of
// every request that follows, and what becomes of the body. The waits
// between attempts are cut to milliseconds here (the recording client's
// tuning); their figures are the events' Retry(seconds).

#include "support/wire_support.h"

#include "transfer/http/resume.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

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

// A Last-Modified a day before the Date of its answer: a sound validator.
const std::string kModified = "Tue, 01 Dec 2026 10:00:00 GMT";
const std::string kDateLater = "Date: Wed, 02 Dec 2026 10:00:00 GMT";
const std::string kEtagHead =
    head(kOkStatus, {"Content-Length: 100000", "ETag: \"v1\"", "Accept-Ranges: bytes"});
const std::string kChangedHead = head(kOkStatus, {"Content-Length: 100000", "ETag: \"v2\""});

// The plain request again with the range lines of a resume.
std::string rangedRequest(std::size_t from, const std::string& validator,
                          std::string request = kFileRequest) {
    request.resize(request.size() - 2);
    return request + "Range: bytes=" + std::to_string(from) + "-\r\nIf-Range: " + validator +
           "\r\n\r\n";
}

std::string contentRange(std::size_t from, std::size_t to, std::size_t total) {
    return "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
           std::to_string(total);
}

std::string partialHead(std::size_t from, std::size_t to, std::size_t total,
                        const std::string& etag = "\"v1\"") {
    return head("HTTP/1.1 206 Partial Content",
                {contentRange(from, to, total), "Content-Length: " + std::to_string(to + 1 - from),
                 "ETag: " + etag});
}

// A connection that answers with `headText` and then `body`, of which it
// sends only the first `sent` bytes before it closes.
ConnectionScript serving(const std::string& headText, const std::string& body,
                         std::size_t sent = std::string::npos) {
    return {request(), send(headText), pause(kApart), send(body.substr(0, sent))};
}

// The rest of the first version from `from` on.
ConnectionScript restFrom(std::size_t from) {
    return serving(partialHead(from, kLength - 1, kLength), kBody.substr(from));
}

// Where a range request asks to begin; 0 for one without Range.
std::size_t rangeStart(std::string_view request) {
    const std::string mark = "\r\nRange: bytes=";
    const std::size_t at = request.find(mark);
    return at == std::string_view::npos
               ? 0
               : static_cast<std::size_t>(
                     std::atoll(std::string(request.substr(at + mark.size(), 20)).c_str()));
}

// A connection that answers what it is asked, the rest from the range or
// the whole, but sends at most `piece` bytes of it before it closes.
ConnectionScript piecesOf(std::size_t piece) {
    return {request(), respond([](std::string_view asked) {
                const std::size_t from = rangeStart(asked);
                return from == 0 ? kEtagHead : partialHead(from, kLength - 1, kLength);
            }),
            pause(kApart), respond([piece](std::string_view asked) {
                return kBody.substr(rangeStart(asked), piece);
            })};
}

const std::string kCutAt70000 = "Begin(100000) Work(32768) Work(65536) Work(70000) Retry(1)";
const std::string kRestEvents = "Flowing Work(100000) End";
const std::string kWholeEvents = "Flowing Work(32768) Work(65536) Work(98304) Work(100000) End";
const std::string kGaveUp = "\r\n" + std::string(kGaveUpAttempts);

// A 206 to the range request that is not the rest of the first version: it
// is not read, the whole file is asked for, and the changed one comes.
WireCase startsOver(std::string name, std::string partHead, std::string firstHead = kEtagHead,
                    std::string validator = "\"v1\"") {
    return {.name = std::move(name),
            .server = {serving(firstHead, kBody, 70000), serving(partHead, kChanged.substr(70000)),
                       serving(kChangedHead, kChanged)},
            .requests = {kFileRequest, rangedRequest(70000, validator), kFileRequest},
            .events = kCutAt70000 + " Retry(2) " + kWholeEvents,
            .body = kChanged,
            .complete = true};
}

// The first answer names its version with `headers` that make no sound
// validator: after the cut the plain request goes, and the file starts again.
WireCase withoutValidator(std::string name, std::initializer_list<std::string_view> headers) {
    std::vector<std::string_view> lines = {"Content-Length: 100000"};
    lines.insert(lines.end(), headers);
    std::string firstHead = kOkStatus + "\r\n";
    for (const std::string_view line : lines)
        firstHead += std::string(line) + "\r\n";
    firstHead += "\r\n";
    return {.name = std::move(name),
            .server = {serving(firstHead, kBody, 70000), serving(firstHead, kBody)},
            .requests = {kFileRequest, kFileRequest},
            .events = kCutAt70000 + " " + kWholeEvents,
            .body = kBody,
            .complete = true};
}

// A link that breaks after every `piece` bytes, whatever it was asked for.
WireCase breakingEvery(std::string name, std::size_t piece) {
    WireCase wireCase{.name = std::move(name), .requests = {}, .body = kBody, .complete = true};
    wireCase.events = "Begin(100000)";
    int wait = 1;
    for (std::size_t from = 0; from < kLength; from += piece) {
        wireCase.server.push_back(piecesOf(piece));
        wireCase.requests.push_back(from == 0 ? kFileRequest : rangedRequest(from, "\"v1\""));
        if (from > 0) {
            wireCase.events += " Retry(" + std::to_string(wait) + ") Flowing";
            wait = std::min(wait * 2, 16);
        }
        wireCase.events += " Work(" + std::to_string(std::min(from + piece, kLength)) + ")";
    }
    wireCase.events += " End";
    return wireCase;
}

const std::vector<WireCase> kCases = {
    {.name = "CutInTheBodyResumesWhereItStopped",
     .server = {serving(kEtagHead, kBody, 70000), restFrom(70000)},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "CutAfterOneBlockResumes",
     .server = {serving(kEtagHead, kBody, 40000), restFrom(40000)},
     .requests = {kFileRequest, rangedRequest(40000, "\"v1\"")},
     .events =
         "Begin(100000) Work(32768) Work(40000) Retry(1) Flowing Work(72768) Work(100000) End",
     .body = kBody,
     .complete = true},
    {.name = "CutOneByteShortResumes",
     .server = {serving(kEtagHead, kBody, kLength - 1), restFrom(kLength - 1)},
     .requests = {kFileRequest, rangedRequest(kLength - 1, "\"v1\"")},
     .events =
         "Begin(100000) Work(32768) Work(65536) Work(98304) Work(99999) Retry(1) " + kRestEvents,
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
                restFrom(70000)},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "CutInTheHeadOfTheRestTriesAgain",
     .server = {serving(kEtagHead, kBody, 70000),
                {request(), send("HTTP/1.1 206 Partial Content\r\nContent-Ra")},
                restFrom(70000)},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\""), rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " Retry(2) " + kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "RestOfUnknownLengthIsReadToTheTotal",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(head("HTTP/1.1 206 Partial Content",
                             {contentRange(70000, 99999, 100000), "ETag: \"v1\""}),
                        kBody.substr(70000))},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    // A 206 used to be checked for its range only, so a server or cache that
    // ignores If-Range had a new version's rest saved after the old one's
    // start, as if it were the file.
    startsOver("PartOfAnotherETagStartsOver", partialHead(70000, 99999, 100000, "\"v2\"")),
    startsOver("PartWithoutETagStartsOver",
               head("HTTP/1.1 206 Partial Content",
                    {contentRange(70000, 99999, 100000), "Content-Length: 30000"})),
    startsOver(
        "PartOfAnotherLastModifiedStartsOver",
        head("HTTP/1.1 206 Partial Content",
             {contentRange(70000, 99999, 100000), "Content-Length: 30000",
              "Last-Modified: Tue, 01 Dec 2026 10:00:01 GMT"}),
        head(kOkStatus, {"Content-Length: 100000", "Last-Modified: " + kModified, kDateLater}),
        kModified),
    startsOver("PartInAnotherEncodingStartsOver",
               head("HTTP/1.1 206 Partial Content",
                    {contentRange(70000, 99999, 100000), "Content-Length: 30000", "ETag: \"v1\"",
                     "Content-Encoding: gzip"})),
    startsOver(
        "PartsInMultipartStartOver",
        head("HTTP/1.1 206 Partial Content", {"Content-Type: multipart/byteranges; boundary=THIS",
                                              "Content-Length: 30000", "ETag: \"v1\""})),
    startsOver("PartOfOtherBytesStartsOver", partialHead(0, kLength - 1, kLength)),
    startsOver("PartOfANewTotalStartsOver", partialHead(70000, 119999, 120000)),
    startsOver("ChunkedPartStartsOver", head("HTTP/1.1 206 Partial Content",
                                             {contentRange(70000, 99999, 100000),
                                              "Transfer-Encoding: chunked", "ETag: \"v1\""})),
    {.name = "SecondPartOfAnotherVersionFails",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(partialHead(70000, 99999, 100000, "\"v2\""), kChanged.substr(70000)),
                serving(kChangedHead, kChanged, 40000),
                serving(partialHead(40000, 99999, 100000, "\"v3\""), kBody.substr(40000))},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\""), kFileRequest,
                  rangedRequest(40000, "\"v2\"")},
     .events = kCutAt70000 + " Retry(2) Flowing Work(32768) Work(40000) Retry(4) End",
     .body = kChanged.substr(0, 40000),
     .failure = "The server sends parts of different versions of the file (ETag: \"v3\" where "
                "\"v2\" was asked for)"},
    // A 206 to the plain first request used to be saved as the whole file.
    {.name = "PartToThePlainRequestFails",
     .server = {serving(partialHead(0, 49999, 100000), kBody.substr(0, 50000))},
     .failure = "The server sent a part of the file where the whole file was asked for "
                "(Content-Range: bytes 0-49999/100000)"},
    {.name = "PartsToThePlainRequestSayWhatTheyAre",
     .server = {serving(
         head("HTTP/1.1 206 Partial Content",
              {"Content-Type: multipart/byteranges; boundary=THIS", "Content-Length: 300"}),
         std::string(300, '-'))},
     .failure = "The server sent a part of the file where the whole file was asked for (several "
                "parts (Content-Type: multipart/byteranges; boundary=THIS))"},
    {.name = "PartToThePlainRequestAfterACutFails",
     .server = {serving(head(kOkStatus, {"Content-Length: 100000"}), kBody, 70000),
                restFrom(70000)},
     .requests = {kFileRequest, kFileRequest},
     .events = kCutAt70000 + " End",
     .body = kBody.substr(0, 70000),
     .failure = "The server sent a part of the file where the whole file was asked for "
                "(Content-Range: bytes 70000-99999/100000)"},
    {.name = "WholeFileToARangedRequestStartsAgain",
     .server = {serving(kEtagHead, kBody, 70000), serving(kChangedHead, kChanged)},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " " + kWholeEvents,
     .body = kChanged,
     .complete = true},
    {.name = "RestartedBodyResumesWithItsOwnValidator",
     .server = {serving(kEtagHead, kBody, 70000), serving(kChangedHead, kChanged, 40000),
                serving(partialHead(40000, 99999, 100000, "\"v2\""), kChanged.substr(40000))},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\""), rangedRequest(40000, "\"v2\"")},
     .events = kCutAt70000 +
               " Flowing Work(32768) Work(40000) Retry(2) Flowing Work(72768) Work(100000) End",
     .body = kChanged,
     .complete = true},
    {.name = "WholeFileOfAnotherLengthFails",
     .server = {serving(kEtagHead, kBody, 70000),
                serving(head(kOkStatus, {"Content-Length: 99999"}), kBody.substr(1))},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " End",
     .body = kBody.substr(0, 70000),
     .failure = "The file changed on the server while it was downloaded"},
    {.name = "RangeNotSatisfiableFails",
     .server = {serving(kEtagHead, kBody, 70000),
                {request(), send(head("HTTP/1.1 416 Range Not Satisfiable",
                                      {"Content-Range: bytes */100000"}))}},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " End",
     .body = kBody.substr(0, 70000),
     .failure = "HTTP/1.1 416 Range Not Satisfiable"},
    {.name = "OtherStatusFails",
     .server = {serving(kEtagHead, kBody, 70000),
                {request(), send(head("HTTP/1.1 503 Service Unavailable", {"Content-Length: 0"}))}},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " End",
     .body = kBody.substr(0, 70000),
     .failure = "HTTP/1.1 503 Service Unavailable"},
    // A date stood in for a weak ETag, and any Last-Modified counted, so a
    // change within its second was spliced on; a server's bytes went into
    // If-Range as they came, a bare CR or a NUL among them.
    withoutValidator("WeakETagIsNoValidatorNorIsTheDateBesideIt",
                     {"ETag: W/\"v1\"", "Last-Modified: " + kModified, kDateLater}),
    withoutValidator("DateOfTheSameSecondAsTheAnswerIsNoValidator",
                     {"Last-Modified: " + kModified, "Date: " + kModified}),
    withoutValidator("DateWithoutTheAnswersDateIsNoValidator", {"Last-Modified: " + kModified}),
    withoutValidator("LastModifiedZeroIsNoValidator", {"Last-Modified: 0", kDateLater}),
    withoutValidator("ETagWithABareCRIsNotSentBack", {"ETag: \"x\rX-Injected: 1\""}),
    withoutValidator("ETagWithANulIsNotSentBack", {std::string_view("ETag: \"x\0y\"", 11)}),
    withoutValidator("LastModifiedWithABareCRIsNotSentBack",
                     {"Last-Modified: " + kModified + "\rX-Injected: 1", kDateLater}),
    {.name = "LastModifiedAloneIsTheValidator",
     .server = {serving(head(kOkStatus,
                             {"Content-Length: 100000", "Last-Modified: " + kModified, kDateLater}),
                        kBody, 70000),
                serving(head("HTTP/1.1 206 Partial Content",
                             {contentRange(70000, 99999, 100000), "Content-Length: 30000",
                              "Last-Modified: " + kModified}),
                        kBody.substr(70000))},
     .requests = {kFileRequest, rangedRequest(70000, kModified)},
     .events = kCutAt70000 + " " + kRestEvents,
     .body = kBody,
     .complete = true},
    withoutValidator("NoValidatorStartsAgainWithThePlainRequest", {}),
    {.name = "LinkThatKeepsBreakingGivesUpAfterFiveAttempts",
     .server = {serving(kEtagHead, kBody, 70000),
                {request()},
                {request()},
                {request()},
                {request()},
                {request()}},
     .requests = {kFileRequest, rangedRequest(70000, "\"v1\""), rangedRequest(70000, "\"v1\""),
                  rangedRequest(70000, "\"v1\""), rangedRequest(70000, "\"v1\""),
                  rangedRequest(70000, "\"v1\"")},
     .events = kCutAt70000 + " Retry(2) Retry(4) Retry(8) Retry(16) End",
     .body = kBody.substr(0, 70000),
     .failure = kClosedGracefully + kGaveUp},
    // Progress was counted in whole blocks: a link that broke every 20 KB
    // never got further, and gave up with 120 KB come.
    {.name = "AttemptThatBringsBytesCountsAnewWhileTheWaitsGoOn",
     .server = {serving(kEtagHead, kBody, 40000),
                {request()},
                {request()},
                {request()},
                {request()},
                serving(partialHead(40000, kLength - 1, kLength), kBody.substr(40000), 30000),
                {request()},
                {request()},
                {request()},
                {request()},
                restFrom(70000)},
     .requests = {kFileRequest, rangedRequest(40000, "\"v1\""), rangedRequest(40000, "\"v1\""),
                  rangedRequest(40000, "\"v1\""), rangedRequest(40000, "\"v1\""),
                  rangedRequest(40000, "\"v1\""), rangedRequest(70000, "\"v1\""),
                  rangedRequest(70000, "\"v1\""), rangedRequest(70000, "\"v1\""),
                  rangedRequest(70000, "\"v1\""), rangedRequest(70000, "\"v1\"")},
     .events = "Begin(100000) Work(32768) Work(40000) Retry(1) Retry(2) Retry(4) Retry(8) "
               "Retry(16) Flowing Work(70000) Retry(16) Retry(16) Retry(16) Retry(16) Retry(16) " +
               kRestEvents,
     .body = kBody,
     .complete = true},
    {.name = "AttemptThatBringsMuchStartsTheWaitsAgain",
     .server = {serving(kEtagHead, kBody, 10000),
                {request()},
                serving(partialHead(10000, kLength - 1, kLength), kBody.substr(10000), 70000),
                restFrom(80000)},
     .requests = {kFileRequest, rangedRequest(10000, "\"v1\""), rangedRequest(10000, "\"v1\""),
                  rangedRequest(80000, "\"v1\"")},
     .events = "Begin(100000) Work(10000) Retry(1) Retry(2) Flowing Work(42768) Work(75536) "
               "Work(80000) Retry(1) " +
               kRestEvents,
     .body = kBody,
     .complete = true},
    breakingEvery("LinkThatBreaksEvery20KBKeepsGoing", 20000),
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
    ScriptServer server({serving(kEtagHead, kBody, 70000), restFrom(70000)});
    RecordingClient client;
    client.http.Tuning.retryUnitMs = 60000;
    client.onRetry = [&](int) { client.http.Disconnect(); };
    const GetResult result = client.get(server.fillIn(kFileAddress));
    EXPECT_EQ(server.finish(), std::vector<std::string>{server.fillIn(kFileRequest)});
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.events, kCutAt70000 + " End");
}

// The wait counts down its seconds, with messages processed all along.
TEST(ResumeWaits, CountDownWithMessagesProcessed) {
    ScriptServer server({serving(kEtagHead, kBody, 70000), {request()}, restFrom(70000)});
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
                             restFrom(70000)});
        RecordingClient client(feed);
        client.http.Tuning.stallLimitMs = 2000;
        const GetResult result = client.get(server.fillIn(kFileAddress));
        client.http.Disconnect();
        EXPECT_EQ(server.finish(),
                  (std::vector<std::string>{server.fillIn(kFileRequest),
                                            server.fillIn(rangedRequest(70000, "\"v1\""))}));
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_TRUE(result.body == kBody);
        EXPECT_EQ(result.events, kCutAt70000 + " " + kRestEvents);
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
    EXPECT_EQ(result.failure, "Read Timeout" + kGaveUp);
    EXPECT_FALSE(result.complete);
}

} // namespace

namespace {

// A server that brings 200 bytes before every break used to keep a get
// going for as long as the file took at 200 bytes a connection: weeks.
TEST(ResumeBounds, ServerThatBrings200BytesAConnectionIsGivenUp) {
    constexpr std::size_t kPiece = 200;
    // The 5 minutes are 300 units of the waits: 6 s here.
    constexpr int kUnitMs = 20;
    for (const Feed feed : {Feed::Whole, Feed::Split}) {
        std::vector<ConnectionScript> scripts;
        for (int i = 0; i < 60; ++i)
            scripts.push_back({request(), respond([](std::string_view asked) {
                                   const std::size_t from = rangeStart(asked);
                                   return (from == 0 ? kEtagHead
                                                     : partialHead(from, kLength - 1, kLength)) +
                                          kBody.substr(from, kPiece);
                               })});
        ScriptServer server(scripts);
        RecordingClient client(feed);
        client.http.Tuning.retryUnitMs = kUnitMs;
        const GetResult result = client.get(server.fillIn(kFileAddress));
        client.http.Disconnect();
        const std::vector<std::string> requests = server.finish();
        EXPECT_EQ(result.failure, kClosedGracefully + "\r\n" + kGaveUpLean);
        EXPECT_FALSE(result.complete);
        // Waits of 1, 2, 4, 8 and then 16 units fit 21 times into 300.
        EXPECT_LE(requests.size(), 22u);
        EXPECT_GE(requests.size(), 6u) << "given up by the five attempts' rule";
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i],
                      server.fillIn(i == 0 ? kFileRequest : rangedRequest(i * kPiece, "\"v1\"")))
                << "request " << i;
        EXPECT_TRUE(result.body == kBody.substr(0, kPiece * requests.size()));
    }
}

// The request of an attempt used to be sent with no limit: a peer that
// accepts and never reads held the get for as long as TCP tried.
TEST(ResumeBounds, PeerThatNeverReadsTheRequestIsABreak) {
    // Far more than the kernel holds for a peer that does not read.
    const std::string target = "/dir/file.zip?" + std::string(8 << 20, 'q');
    const std::string plain = requestText(target, "{host}");
    ScriptServer server({serving(kEtagHead, kBody, 70000),
                         {send(std::string(16 << 20, 'z'))},
                         {request(), send(partialHead(70000, kLength - 1, kLength)), pause(kApart),
                          send(kBody.substr(70000))}});
    RecordingClient client;
    client.http.Tuning.stallLimitMs = 1000;
    const GetResult result = client.get(server.fillIn("http://{host}" + target));
    client.http.Disconnect();
    const std::vector<std::string> received = server.finish();
    const std::string ranged = server.fillIn(rangedRequest(70000, "\"v1\"", plain));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received[0] == server.fillIn(plain));
    EXPECT_LT(received[1].size(), ranged.size());
    EXPECT_TRUE(ranged.starts_with(received[1]));
    EXPECT_TRUE(received[2] == ranged);
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == kBody);
    EXPECT_EQ(result.events, kCutAt70000 + " Retry(2) " + kRestEvents);
}

// The first request's send is bounded by the connect limit.
TEST(ResumeBounds, PeerThatNeverReadsTheFirstRequestFailsWithinTheConnectLimit) {
    const std::string address = "http://{host}/dir/file.zip?" + std::string(8 << 20, 'q');
    ScriptServer server({{send(std::string(16 << 20, 'z'))}});
    RecordingClient client;
    client.http.Tuning.connectLimitMs = 1000;
    const GetResult result = client.get(server.fillIn(address));
    client.http.Disconnect();
    server.finish();
    EXPECT_EQ(result.failure, "Send timed out.");
    EXPECT_EQ(result.events, "");
}

const std::string kOriginAddress = "http://origin.test/dir/file.zip";

// A proxy's connect failure was wrapped as a proxy failure, which was no
// break: behind a proxy one failed reconnect ended the download.
TEST(ResumeThroughAProxy, ThatWentAwayIsABreakLikeAnyOther) {
    for (const Feed feed : {Feed::Whole, Feed::Split}) {
        auto proxy = std::make_unique<ScriptServer>(
            std::vector<ConnectionScript>{serving(kEtagHead, kBody, 70000)});
        const std::string proxyAddress = proxy->fillIn("http://{host}");
        RecordingClient client(feed);
        client.http.Environment = {{"http_proxy", proxyAddress}};
        std::vector<std::string> received;
        client.onRetry = [&](int) {
            if (!proxy)
                return;
            received = proxy->finish();
            proxy.reset();
        };
        const GetResult result = client.get(kOriginAddress);
        client.http.Disconnect();
        EXPECT_EQ(received, std::vector{requestText(kOriginAddress, "origin.test")});
        EXPECT_EQ(result.failure, "Socket Error # 10061\r\nConnection refused.\r\nThe proxy " +
                                      proxyAddress + " cannot be reached." + kGaveUp);
        EXPECT_EQ(result.events, kCutAt70000 + " Retry(2) Retry(4) Retry(8) Retry(16) End");
        EXPECT_TRUE(result.body == kBody.substr(0, 70000));
    }
}

// The SOCKS5 messages of a tunnel to origin.test:80 without a login (RFC
// 1928).
const std::string kSocksGreeting("\x05\x01\x00", 3);
const std::string kSocksConnect =
    std::string("\x05\x01\x00\x03\x0b", 5) + "origin.test" + std::string("\x00\x50", 2);
const std::string kSocksOpened("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10);

// A connection through the tunnel that answers with `headText` and `body`.
ConnectionScript tunnelled(const std::string& headText, const std::string& body) {
    return {receive(),     send(std::string("\x05\x00", 2)),
            receive(),     send(kSocksOpened),
            request(),     send(headText),
            pause(kApart), send(body)};
}

TEST(ResumeThroughAProxy, TunnelThatBreaksIsABreakLikeAnyOther) {
    for (const Feed feed : {Feed::Whole, Feed::Split}) {
        ScriptServer proxy(
            {tunnelled(kEtagHead, kBody.substr(0, 70000)),
             {receive(), close()},
             tunnelled(partialHead(70000, kLength - 1, kLength), kBody.substr(70000))});
        RecordingClient client(feed);
        client.http.Environment = {{"http_proxy", proxy.fillIn("socks5h://{host}")}};
        const GetResult result = client.get(kOriginAddress);
        client.http.Disconnect();
        const std::string plain = requestText("/dir/file.zip", "origin.test");
        EXPECT_EQ(
            proxy.finish(),
            (std::vector{kSocksGreeting + kSocksConnect + plain, kSocksGreeting,
                         kSocksGreeting + kSocksConnect + rangedRequest(70000, "\"v1\"", plain)}));
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_TRUE(result.body == kBody);
        EXPECT_EQ(result.events, kCutAt70000 + " Retry(2) " + kRestEvents);
    }
}

} // namespace
