// Servers that lie, ramble or attack: every reply ends the get with a clear
// failure or the normal result, never a crash, a hang, unbounded memory, or
// an incomplete body counted complete. (The framing, failure, redirect and
// disconnect tables hold the plainer cases of the same kinds: short bodies,
// cut chunks, lines at the length limit, 64-bit chunk sizes, the 15th
// redirect, a server that accepts and never answers.)

#include "support/wire_support.h"

#include "transfer/http/responsehead.h"

using namespace script;

namespace {

const std::string kTarget = "/a/file.zip";
const std::string kAddress = "http://{host}" + kTarget;
const std::string kRequest = requestText(kTarget, "{host}");
const std::string kHeadTooLarge = "Max header size exceeded.";
const std::string kBadAddress = "Address contains a line break or a null character.";

std::string repeated(std::string_view text, int times) {
    std::string all;
    all.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// A head of exactly `total` bytes, status line and empty line included,
// ending in the header lines `last`: filler lines of 16,384 bytes (the
// longest allowed) before them, the first one shorter.
std::string headOfSize(std::size_t total, std::string_view last = "") {
    const std::string status = kOkStatus + "\r\n";
    std::size_t left = total - status.size() - last.size() - 2;
    std::string text = status;
    while (left > 0) {
        const std::size_t line = left % 16384 != 0 ? left % 16384 : 16384;
        text += "X-Filler: " + std::string(line - 12, 'f') + "\r\n";
        left -= line;
    }
    return text + std::string(last) + "\r\n";
}

// A redirect to `location` that must be refused before anything more is sent.
WireCase refusedRedirect(std::string name, std::string location, std::string failure) {
    return {.name = std::move(name),
            .address = kAddress,
            .server = answer({send(found(location))}),
            .requests = {kRequest},
            .failure = std::move(failure)};
}

// A redirect from kAddress to `location`, and the request for `target` it
// must lead to on the same connection.
WireCase followedFromTheFile(std::string name, std::string location, std::string_view target) {
    return followedRedirect(std::move(name), kTarget, std::move(location), target);
}

// Each row fetches kTarget (see the instantiation below).
std::vector<WireCase> bodyCases() {
    const std::string chunked = head(kOkStatus, {"Transfer-Encoding: chunked"});
    const std::string sixteen = patternBytes(16);
    return {
        // Bytes past a declared length belong to no body: they are neither
        // stored nor read as the next response.
        {.name = "MoreThanDeclaredKeepsTheDeclaredBytes",
         .server = answer({send(head(kOkStatus, {"Content-Length: 5"}) + "helloEXTRA BYTES")}),
         .events = "Begin(5) Work(5) End",
         .body = "hello",
         .complete = true},
        {.name = "ChunkedWithoutALastChunk",
         .server = answer({send(chunked + "5\r\nhello\r\n")}),
         .events = "Begin(0) Work(5) End",
         .body = "hello",
         .failure = kClosedGracefully},
        {.name = "ChunkSizeOfSeventeenDigitsWithLeadingZeros",
         .server = answer({send(chunked + "00000000000000005\r\nhello\r\n0\r\n\r\n")}),
         .events = "Begin(0) Work(5) End",
         .body = "hello",
         .complete = true},
        {.name = "ChunkExtensionsAreIgnored",
         .server = answer({send(chunked + "5;name=\"a;b\";x\r\nhello\r\n0;last\r\n\r\n")}),
         .events = "Begin(0) Work(5) End",
         .body = "hello",
         .complete = true},
        // The second size would take the stream past 2^63 - 1 bytes:
        // refused before anything is allocated for it.
        {.name = "ChunkSizesSummingPastTheLimit",
         .server = answer({send(chunked + "10\r\n" + sixteen + "\r\n7ffffffffffffff8\r\n")}),
         .events = "Begin(0) Work(16) End",
         .body = sixteen,
         .failure = "Out of memory while expanding memory stream"},
        {.name = "ContentLengthWithTrailingLetters",
         .server = answer({send(head(kOkStatus, {"Content-Length: 6badness"}) + "hello!")}),
         .events = "Begin(0) Work(6) End",
         .splitEvents = "Begin(0) End",
         .body = "hello!",
         .complete = true},
        {.name = "ContentLengthOfTwentyDigits",
         .server =
             answer({send(head(kOkStatus, {"Content-Length: 99999999999999999999"}) + "hello!")}),
         .events = "Begin(0) Work(6) End",
         .splitEvents = "Begin(0) End",
         .body = "hello!",
         .complete = true},
        {.name = "ContinuationLineFirst",
         .server = answer({send(kOkStatus + "\r\n Content-Length: 2\r\n\r\nok")}),
         .events = "Begin(2) Work(2) End",
         .body = "ok",
         .complete = true},
    };
}

// Each row fetches kTarget (see the instantiation below).
std::vector<WireCase> headCases() {
    const std::string continueHead = "HTTP/1.1 100 Continue\r\n\r\n";
    std::string cookies;
    for (int i = 0; i < 5000; ++i)
        cookies += "Set-Cookie: c" + std::to_string(i) + "=v; Path=/\r\n";
    return {
        {.name = "HeadOfExactlyTheLimit",
         .server = answer({send(headOfSize(kMaxHeadSize, "Content-Length: 4\r\n") + "body")}),
         .events = "Begin(4) Work(4) End",
         .body = "body",
         .complete = true},
        {.name = "HeadOneBytePastTheLimit",
         .server = answer({send(headOfSize(kMaxHeadSize + 1))}),
         .failure = kHeadTooLarge},
        {.name = "HeadOfManyLinesFarPastTheLimit",
         .server = answer({send(headOfSize(3 * kMaxHeadSize))}),
         .failure = kHeadTooLarge},
        {.name = "ThousandsOfCookies",
         .server = answer({send(kOkStatus + "\r\n" + cookies + "Content-Length: 2\r\n\r\nok")}),
         .events = "Begin(2) Work(2) End",
         .body = "ok",
         .complete = true},
        {.name = "ManyContinueHeadsThenTheAnswer",
         .server = answer({send(repeated(continueHead, 10000) + kOkReply)}),
         .events = "Begin(2) Work(2) End",
         .body = "ok",
         .complete = true},
        // Interim heads count together: an endless stream of them ends too.
        {.name = "EndlessContinueHeads",
         .server = answer({send(repeated(continueHead, 50000))}),
         .failure = kHeadTooLarge},
        {.name = "StatusLineOfControlBytes",
         .server = answer({send(std::string("\x01\x02\x00\x7f\r\n\r\n", 6))}),
         .failure = std::string("\x01\x02\x00\x7f", 4)},
    };
}

std::vector<WireCase> redirectCases() {
    WireCase loop = {.name = "RedirectLoopEndsAtTheFifteenthRequest",
                     .address = kAddress,
                     .server = {{}},
                     .requests = {""},
                     .failure = "HTTP/1.1 302 Found"};
    for (int i = 0; i < 20; ++i) {
        loop.server[0].push_back(request());
        loop.server[0].push_back(send(found("file.zip")));
    }
    for (int i = 0; i < 15; ++i)
        loop.requests[0] += kRequest;
    return {
        loop,
        followedFromTheFile("LocationClimbingPastTheRoot", "../../../../etc/x.zip", "/etc/x.zip"),
        followedFromTheFile("LocationWithAFragment", "http://{host}/b/x.zip#top", "/b/x.zip"),
        // Without a scheme only a "#" in the query starts a fragment.
        followedFromTheFile("PathLocationKeepsItsHash", "/b/x.zip#top", "/b/x.zip#top"),
        followedFromTheFile("LocationOfAnotherSchemeWithAPort", "ftp://{host}/b/x.zip", "/b/x.zip"),
        // Another host means another connection, even to the same server.
        deliversOk({.name = "LocationOnANewHost",
                    .address = kAddress,
                    .server = {{request(), send(found("http://localhost:{port}/b/x.zip"))},
                               {request(), send(kOkReply)}},
                    .requests = {kRequest, requestText("/b/x.zip", "localhost:{port}")}}),
        refusedRedirect("LocationPortNotANumber", "http://127.0.0.1:8o/x",
                        "'8o' is not a valid integer value"),
        refusedRedirect("LocationOfAnotherSchemeWithoutAPort", "ftp://files.test/x",
                        "Unknown protocol \"ftp\": Quarrow downloads http and https addresses."),
        // A CR or NUL in a Location would split the next request line and
        // forge header lines; the get fails before anything is sent.
        refusedRedirect("LocationWithACarriageReturn", "/x.zip\rX-Forged: 1", kBadAddress),
        refusedRedirect("LocationWithANul", std::string("/x.zip\0.html", 11), kBadAddress),
        refusedRedirect("LocationOnAHostWithACarriageReturn", "http://evil\r.test/x", kBadAddress),
    };
}

} // namespace

QUARROW_WIRE_CASES(HostileBodies, fetching(kTarget, bodyCases()));
QUARROW_WIRE_CASES(HostileHeads, fetching(kTarget, headCases()));
QUARROW_WIRE_CASES(HostileRedirects, redirectCases());

namespace {

TEST(HostileAddress, TypedLineBreakNeverReachesTheWire) {
    ScriptServer server({{request(), send(kOkReply)}});
    RecordingClient client;
    const GetResult result =
        client.get("http://" + server.hostValue() + "/x.zip HTTP/1.1\r\nX-Forged: 1\r\n\r\n");
    EXPECT_EQ(result.failure, kBadAddress);
    EXPECT_EQ(server.finish(), std::vector<std::string>{});
}

} // namespace

namespace {

// A server that declared 1,000,000,000 bytes and stalled used to make the
// client hold that much memory while it waited.
TEST(HostileLength, DeclaredGigabyteThatStallsCostsOnlyWhatArrived) {
    constexpr int64_t kDeclared = 1000000000;
    // The bytes that arrived, the read-ahead, and the test's own noise.
    constexpr int64_t kAllowance = 64 * 1024 * 1024;
    const std::string arrived = patternBytes(1 << 20);
    ScriptServer server(
        {{request(), send(head(kOkStatus, {"Content-Length: " + std::to_string(kDeclared)})),
          send(arrived), pause(10000)}});
    RecordingClient client;
    int64_t received = 0;
    int64_t before = residentBytes();
    int64_t most = before;
    int stalledPumps = 0;
    client.http.Tuning.onReceived = [&](int64_t count) { received = count; };
    client.onPump = [&] {
        most = std::max(most, residentBytes());
        // Once every byte has arrived the server stalls; a few waits later
        // the user gives up.
        if (received > static_cast<int64_t>(arrived.size()) && ++stalledPumps == 3)
            client.http.Disconnect();
    };
    const GetResult result = client.get(server.fillIn(kAddress));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(stalledPumps, 3);
    EXPECT_LT(most - before, kAllowance) << "resident before: " << before << ", at most: " << most;
    server.finish();
}

} // namespace
