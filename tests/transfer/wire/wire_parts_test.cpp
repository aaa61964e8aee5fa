// A large body the server serves in ranges, fetched over several
// connections at once: the exact bytes of every part request, what each
// kind of answer to one does, and the body that results, always one
// version of the file, byte for byte.

#include "support/nginx_server.h"
#include "support/wire_support.h"

#include "core/exception.h"
#include "transfer/http/parts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using namespace script;

constexpr std::size_t kMiB = 1024 * 1024;
// The first connection brings this much, then waits until the second one
// has come.
constexpr std::size_t kAhead = 4 * kMiB;

std::string versionOf(std::size_t length, bool changed) {
    std::string bytes = patternBytes(length);
    if (changed)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::string wholeHead(std::size_t length, const std::string& etag = "\"v1\"") {
    return head(kOkStatus, {"Content-Length: " + std::to_string(length), "ETag: " + etag,
                            "Accept-Ranges: bytes"});
}

// The plain request with the lines of a part request for [first, last].
std::string partRequest(std::size_t first, std::size_t last) {
    std::string request = kFileRequest;
    request.resize(request.size() - 2);
    return request + "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) +
           "\r\nIf-Range: \"v1\"\r\n\r\n";
}

// The head of the answer with the bytes [first, last] of `total`.
std::string partHead(std::size_t first, std::size_t last, std::size_t total,
                     const std::string& etag = "\"v1\"") {
    return head("HTTP/1.1 206 Partial Content",
                {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                     "/" + std::to_string(total),
                 "Content-Length: " + std::to_string(last + 1 - first), "ETag: " + etag});
}

// The answer to the part the last request asked for out of `body`, under
// `etag`; with `cut`, only that many of its bytes.
ScriptStep partAnswer(const std::string& body, const std::string& etag = "\"v1\"",
                      std::size_t cut = std::string::npos) {
    return respond([&body, etag, cut](std::string_view request) {
        const std::size_t at = request.find("Range: bytes=");
        if (at == std::string_view::npos)
            return std::string("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        char* end = nullptr;
        const std::string range(request.substr(at + 13, 40));
        const std::size_t first = std::strtoull(range.c_str(), &end, 10);
        const std::size_t last = std::strtoull(end + 1, nullptr, 10);
        return partHead(first, last, body.size(), etag) +
               body.substr(first, std::min(last + 1 - first, cut));
    });
}

// Answers the one part request of a connection, as partAnswer.
ConnectionScript partServer(const std::string& body, const std::string& etag = "\"v1\"",
                            std::size_t cut = std::string::npos) {
    return {alongside(), request(), partAnswer(body, etag, cut), close()};
}

// The first connection: the whole body's answer, its first kAhead bytes at
// once and the rest once the second connection has come.
ConnectionScript firstServer(const std::string& body) {
    return {alongside(),
            request(),
            send(wholeHead(body.size()) + body.substr(0, kAhead)),
            awaitAccepted(2),
            send(body.substr(kAhead)),
            close()};
}

struct PartsCase {
    std::string name;
    std::size_t length;
    // The connections after the first.
    std::vector<ConnectionScript> others;
    // The requests on the connections, in the order they came; the first is
    // always the plain one.
    std::vector<std::string> requests;
    bool changed = false; // the body that results is the changed version
    // The first connection holds the rest back a while, so that the second
    // ends its part first and goes on to take over half of the first's.
    bool firstLags = false;
};

const std::string kBody = versionOf(kMinPartsBody, false);
const std::string kChanged = versionOf(kMinPartsBody, true);
// The connection that fetches the whole body again once it changed: the
// changed version, whole.
ConnectionScript changedWhole() {
    return {alongside(), request(), send(wholeHead(kMinPartsBody, "\"v2\"") + kChanged), close()};
}
const std::string kJustUnder = versionOf(kMinPartsBody - 1, false);
// The second connection takes the second half of what the first has left.
constexpr std::size_t kHalf = kAhead + (kMinPartsBody - kAhead) / 2;

// How many times `part` stands in `text`.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The get ended with `body`, whole, in one work period over its length; with
// `rising`, every work event counted more than the one before it.
void expectWholeBody(const GetResult& result, const std::vector<int64_t>& counts,
                     const std::string& body, bool rising) {
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.body == body);
    EXPECT_TRUE(result.events.starts_with("Begin(" + std::to_string(body.size()) + ") "));
    EXPECT_TRUE(result.events.ends_with(" Work(" + std::to_string(body.size()) + ") End"));
    EXPECT_EQ(occurrences(result.events, "Begin("), 1u);
    EXPECT_EQ(occurrences(result.events, "End"), 1u);
    if (rising) {
        EXPECT_TRUE(std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>()) ==
                    counts.end());
    }
}

// Each connection starts with its request of `requests`. A connection that
// finishes its piece before the others may then ask for half of the largest
// piece still running: which one does depends on how fast each side runs,
// so only the first request of each is fixed.
void expectFirstRequests(const ScriptServer& server, const std::vector<std::string>& received,
                         const std::vector<std::string>& requests) {
    ASSERT_GE(received.size(), requests.size());
    for (std::size_t at = 0; at < requests.size(); ++at) {
        const std::string expected = server.fillIn(requests[at]);
        EXPECT_EQ(received[at].substr(0, expected.size()), expected) << "connection " << at;
        const std::string_view later = std::string_view(received[at]).substr(expected.size());
        EXPECT_TRUE(later.empty() || later.starts_with("GET /dir/file.zip HTTP/1.1\r\n"))
            << "connection " << at << " then sent: " << later;
    }
}

// The count of the body's bytes the running test's client has stored, for
// a script that waits for it.
std::atomic<int64_t> storedSoFar{0};

// A second connection's `script` that holds its answer back until the
// client has stored the whole of the first connection's piece, which ends
// where the second's part begins.
ConnectionScript afterTheFirstPiece(ConnectionScript script) {
    script.insert(script.begin() + 2,
                  awaitUntil([] { return storedSoFar >= static_cast<int64_t>(kHalf); }));
    return script;
}

// `client` fetches over two connections at most, its work events' counts
// kept in `counts` and in storedSoFar.
void overTwoCounting(RecordingClient& client, std::vector<int64_t>& counts) {
    client.http.Tuning.maxConnections = 2;
    storedSoFar = 0;
    client.onWork = [&counts](int64_t count) {
        counts.push_back(count);
        storedSoFar = count;
    };
}

class WireParts : public testing::TestWithParam<PartsCase> {};

TEST_P(WireParts, EndsWithOneVersionOfTheBody) {
    const PartsCase& row = GetParam();
    const std::string& body = row.length == kJustUnder.size() ? kJustUnder : kBody;
    std::vector<ConnectionScript> scripts = {firstServer(body)};
    if (row.length == kJustUnder.size())
        scripts.front()[3] = pause(1500);
    if (row.firstLags)
        scripts.front().insert(scripts.front().begin() + 4, pause(2500));
    scripts.insert(scripts.end(), row.others.begin(), row.others.end());
    ScriptServer server(scripts);
    RecordingClient client;
    std::vector<int64_t> counts;
    overTwoCounting(client, counts);
    const GetResult result = client.get(server.fillIn(kFileAddress));
    const std::vector<std::string> received = server.finish();

    expectWholeBody(result, counts, row.changed ? kChanged : body, !row.changed);
    // Below the threshold nobody connects a second time; above it the
    // second connection comes, whatever becomes of it.
    if (row.others.empty()) {
        EXPECT_EQ(received.size(), 1u);
    }
    ASSERT_GE(received.size(), 1u + !row.others.empty());
    expectFirstRequests(server, received, row.requests);
}

const std::string kPlain = kFileRequest;
// What a server says when it wants fewer connections.
const std::string kUnavailable = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
const std::string kTooManyRequests = "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n";
const std::string kSecondPart = partRequest(kHalf, kMinPartsBody - 1);

INSTANTIATE_TEST_SUITE_P(
    Rows, WireParts,
    testing::Values(
        PartsCase{"JustOverTheThresholdInTwoParts",
                  kMinPartsBody,
                  {partServer(kBody)},
                  {kPlain, kSecondPart}},
        PartsCase{"JustUnderTheThresholdOneRequest", kMinPartsBody - 1, {}, {kPlain}},
        PartsCase{"WholeBodyToAPartRequestIsDeclined",
                  kMinPartsBody,
                  {{alongside(), request(), send(wholeHead(kMinPartsBody)), close()}},
                  {kPlain, kSecondPart}},
        PartsCase{"ServiceUnavailableOnTheSecondGoesOnWithOne",
                  kMinPartsBody,
                  {{alongside(), request(), send(kUnavailable)}},
                  {kPlain, kSecondPart}},
        PartsCase{"TooManyRequestsOnTheSecondGoesOnWithOne",
                  kMinPartsBody,
                  {{alongside(), request(), send(kTooManyRequests)}},
                  {kPlain, kSecondPart}},
        PartsCase{"RangeNotSatisfiableOnTheSecondGoesOnWithOne",
                  kMinPartsBody,
                  {{alongside(), request(),
                    send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                         std::to_string(kMinPartsBody) + "\r\nContent-Length: 0\r\n\r\n")}},
                  {kPlain, kSecondPart}},
        PartsCase{"SecondConnectionClosedAtOnceGoesOnWithOne",
                  kMinPartsBody,
                  {{alongside(), hangUp()}},
                  {kPlain}},
        PartsCase{"PartOfAnotherVersionStartsTheWholeBodyOver",
                  kMinPartsBody,
                  {partServer(kChanged, "\"v2\""), changedWhole()},
                  {kPlain, kSecondPart, kPlain},
                  true},
        // The first piece is stored before the other version's part comes:
        // the first connection, done, asks for no more of this version.
        PartsCase{"PartOfAnotherVersionAfterTheFirstPieceStartsOver",
                  kMinPartsBody,
                  {afterTheFirstPiece(partServer(kChanged, "\"v2\"")), changedWhole()},
                  {kPlain, kSecondPart, kPlain},
                  true},
        // The server ends the second connection after its part and takes no
        // more: the part it was to take over goes back to the first.
        PartsCase{"TakeoverRefusedGoesBackToTheFirst",
                  kMinPartsBody,
                  {partServer(kBody)},
                  {kPlain, kSecondPart},
                  false,
                  true},
        PartsCase{"BrokenPieceIsContinuedWithItsRange",
                  kMinPartsBody,
                  {partServer(kBody, "\"v1\"", kMiB), partServer(kBody), partServer(kBody)},
                  {kPlain, kSecondPart, partRequest(kHalf + kMiB, kMinPartsBody - 1)}}),
    [](const testing::TestParamInfo<PartsCase>& row) { return row.param.name; });

// A third connection the server will not have, while two deliver: a server
// that caps each connection, so that the second raised the rate clearly
// and the client asks for one more. Its answer (a 429, a 503, or a close at
// once) means the server wants fewer: no fourth connection comes, although
// the client's own cap would allow more, and the two go on to the end.
//
// Each connection brings a block at once and holds the rest until the third
// has come, so that no timing moves the ranges or the verdicts. The first
// brings kLead in its second alone; the second then brings kSecondAhead,
// more than twice as much, at once: a clear gain however slowly either side
// runs, since it is all there long before its measure ends. The third
// halves the largest rest, the first's, where the first is held. After the
// third the second's rest is too small to be halved, and the first's can be
// halved once, into halves too small to be halved again: so only the second,
// ending its piece first, may take over, and on its own connection, since
// its answer ends where its piece does.
constexpr std::size_t kLead = kMiB;
constexpr std::size_t kWide = kMinPartsBody + kMiB / 2;
constexpr std::size_t kWideSecond = kLead + (kWide - kLead) / 2;
constexpr std::size_t kSecondAhead = 5 * kMiB / 2;
constexpr std::size_t kWideThird = kLead + (kWideSecond - kLead) / 2;
static_assert(kWideSecond - kLead >= 2 * kMinPieceBytes, "the third halves the first's piece");
static_assert(kWide - kWideSecond - kSecondAhead < 2 * kMinPieceBytes &&
                  (kWideSecond - kLead) / 2 < 2 * kMinPieceBytes,
              "no piece is halved after the third");
static_assert(kSecondAhead > 2 * kLead, "the second raises the rate clearly");

const std::string kWideBody = versionOf(kWide, false);

struct ThirdCase {
    std::string name;
    ConnectionScript third;
    // What the third connection received: its part request, or nothing when
    // the server closed it at once.
    std::string request;
};

void PrintTo(const ThirdCase& row, std::ostream* out) {
    *out << row.name;
}

class WirePartsThird : public testing::TestWithParam<ThirdCase> {};

TEST_P(WirePartsThird, GoesOnWithTwo) {
    const ThirdCase& row = GetParam();
    const std::string& body = kWideBody;
    ScriptServer server(
        {{alongside(), request(), send(wholeHead(kWide) + body.substr(0, kLead)), awaitAccepted(3),
          send(body.substr(kLead)), close()},
         {alongside(), request(),
          send(partHead(kWideSecond, kWide - 1, kWide) + body.substr(kWideSecond, kSecondAhead)),
          awaitAccepted(3), send(body.substr(kWideSecond + kSecondAhead)), request(),
          partAnswer(body), close()},
         row.third});
    RecordingClient client;
    std::vector<int64_t> counts;
    client.onWork = [&counts](int64_t count) { counts.push_back(count); };
    const GetResult result = client.get(server.fillIn(kFileAddress));
    const std::vector<std::string> received = server.finish();

    expectWholeBody(result, counts, body, true);
    ASSERT_EQ(received.size(), 3u) << "a connection after the third was opened";
    // The first carries its one request; the second its part, and perhaps a
    // takeover of half the first's rest after it.
    EXPECT_EQ(received[0], server.fillIn(kPlain));
    expectFirstRequests(server, received, {kPlain, partRequest(kWideSecond, kWide - 1)});
    EXPECT_EQ(received[2], server.fillIn(row.request));
}

const std::string kThirdPart = partRequest(kWideThird, kWideSecond - 1);

INSTANTIATE_TEST_SUITE_P(
    Rows, WirePartsThird,
    testing::Values(
        ThirdCase{"ServiceUnavailable", {alongside(), request(), send(kUnavailable)}, kThirdPart},
        ThirdCase{"TooManyRequests", {alongside(), request(), send(kTooManyRequests)}, kThirdPart},
        ThirdCase{"ClosedAtOnce", {alongside(), hangUp()}, ""}),
    [](const testing::TestParamInfo<ThirdCase>& row) { return row.param.name; });

// While an extra connection waits for the head of its answer, the others
// are read on: the second connection holds its head back until the client
// has stored the whole of the first one's piece, which ends where the
// second's part begins. Then it answers, or it never does and the stall
// limit ends it, the first taking its part back. Over https the opening
// is a TLS handshake too, and the first connection's bytes come in records.
struct HeldCase {
    std::string name;
    bool answers;
    bool secure = false;
};

class WirePartsHeldHead : public testing::TestWithParam<HeldCase> {};

TEST_P(WirePartsHeldHead, TheFirstConnectionDeliversMeanwhile) {
    const HeldCase& row = GetParam();
    // The count stored when the second connection went on after holding
    // back; none when the client closed it first.
    std::atomic<int64_t> storedThen{-1};
    ConnectionScript second = afterTheFirstPiece(partServer(kBody));
    second.insert(second.begin() + 3, respond([&storedThen](std::string_view) {
                      storedThen = storedSoFar.load();
                      return std::string();
                  }));
    // Else it holds on until the client gives up on it.
    if (!row.answers)
        second = {second[0], second[1], second[2], second[3], pause(10000)};
    std::optional<TestCertificates> certificates;
    std::optional<TrustedAuthority> trusted;
    if (row.secure) {
        certificates.emplace();
        trusted.emplace(certificates->files().authority);
    }
    ScriptServer server({firstServer(kBody), second}, Loopback::IPv4,
                        row.secure ? &certificates->files() : nullptr);
    // A certificate names a host, not an address.
    const std::string host =
        row.secure ? "localhost:" + std::to_string(server.port()) : server.hostValue();
    const auto named = [&host](std::string text) {
        return text.replace(text.find("{host}"), 6, host);
    };
    RecordingClient client;
    std::vector<int64_t> counts;
    overTwoCounting(client, counts);
    // Far longer than the first connection's piece takes, and still less
    // than the server's patience.
    client.http.Tuning.stallLimitMs = 4000;
    const GetResult result =
        client.get((row.secure ? "https://" : "http://") + host + "/dir/file.zip");
    const std::vector<std::string> received = server.finish();

    EXPECT_EQ(storedThen, static_cast<int64_t>(kHalf))
        << "the first connection's piece was not stored while the second's head was held back";
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.body == kBody);
    EXPECT_TRUE(result.events.ends_with(" Work(" + std::to_string(kBody.size()) + ") End"));
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    ASSERT_GE(received.size(), 2u);
    EXPECT_TRUE(received[0].starts_with(named(kPlain)));
    EXPECT_TRUE(received[1].starts_with(named(kSecondPart)));
}

INSTANTIATE_TEST_SUITE_P(Rows, WirePartsHeldHead,
                         testing::Values(HeldCase{"AnswersOnceTheFirstPieceIsStored", true},
                                         HeldCase{"NeverAnswersAndIsLeft", false},
                                         HeldCase{"AnswersOverHttps", true, true},
                                         HeldCase{"NeverAnswersOverHttps", false, true}),
                         [](const testing::TestParamInfo<HeldCase>& row) {
                             return row.param.name;
                         });

// The first connection breaks while the second waits for its head: the
// second holds it back until the client has closed the broken one. The
// break is taken up once the opening is over, by the resume rules, and the
// first piece's rest comes over a third connection.
TEST(WireParts, ABreakFoundBesideAnOpeningIsResumedAfterIt) {
    std::atomic<bool> firstClosed{false};
    ConnectionScript second = partServer(kBody);
    second.insert(second.begin() + 2, awaitUntil([&firstClosed] { return firstClosed.load(); }));
    ScriptServer server(
        {{alongside(), request(), send(wholeHead(kBody.size()) + kBody.substr(0, kAhead)),
          awaitAccepted(2), send(kBody.substr(kAhead, kMiB)), close(),
          // Until the client closes its end.
          pause(10000), respond([&firstClosed](std::string_view) {
              firstClosed = true;
              return std::string();
          })},
         second,
         partServer(kBody)});
    RecordingClient client;
    client.http.Tuning.maxConnections = 2;
    const GetResult result = client.get(server.fillIn(kFileAddress));
    const std::vector<std::string> received = server.finish();

    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.body == kBody);
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0], server.fillIn(kPlain));
    EXPECT_TRUE(received[1].starts_with(server.fillIn(kSecondPart)));
    EXPECT_TRUE(received[2].starts_with(server.fillIn(partRequest(kAhead + kMiB, kHalf - 1))));
}

// A handler that fails in a read beside an opening (the work event, here)
// ends the get with its failure, as anywhere else: it is not taken for a
// failure of the connection being opened, which would only leave that one
// out and go on.
TEST(WireParts, AFailureBesideAnOpeningEndsTheGet) {
    ScriptServer server({firstServer(kBody), afterTheFirstPiece(partServer(kBody))});
    RecordingClient client;
    client.http.Tuning.maxConnections = 2;
    // It fails once: a failure taken for the opening's would be lost.
    bool failed = false;
    storedSoFar = 0;
    client.onWork = [&failed](int64_t count) {
        storedSoFar = count;
        if (count > static_cast<int64_t>(kAhead + kMiB) && !failed) {
            failed = true;
            throw Exception("The handler failed.");
        }
    };
    const GetResult result = client.get(server.fillIn(kFileAddress));
    const std::vector<std::string> received = server.finish();

    EXPECT_EQ(result.failure, "The handler failed.");
    EXPECT_FALSE(result.complete);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], server.fillIn(kSecondPart));
}

// A cancel while two connections deliver ends both at once: the server's
// connections, each holding on until its client closes (or its patience of
// 10 s runs out), end as soon as the get does.
TEST(WireParts, CancelClosesEveryConnectionAtOnce) {
    ConnectionScript second = partServer(kBody, "\"v1\"", kMiB);
    second.back() = awaitAccepted(99);
    ScriptServer server(
        {{alongside(), request(), send(wholeHead(kBody.size()) + kBody.substr(0, kAhead)),
          awaitAccepted(2), send(kBody.substr(kAhead, kMiB)), awaitAccepted(99)},
         second});
    RecordingClient client;
    client.http.Tuning.maxConnections = 2;
    client.onWork = [&client](int64_t count) {
        if (count >= static_cast<int64_t>(kAhead + kMiB + kMiB / 2))
            client.http.Disconnect();
    };
    const GetResult result = client.get(server.fillIn(kFileAddress));
    const auto cancelled = std::chrono::steady_clock::now();
    const std::vector<std::string> received = server.finish();
    const std::chrono::duration<double> closing = std::chrono::steady_clock::now() - cancelled;

    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.events.ends_with(" End"));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], server.fillIn(kSecondPart));
    EXPECT_LT(closing.count(), 5.0) << "a connection was left open after the cancel";
}

} // namespace
