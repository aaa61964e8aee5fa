#pragma once

// What the wire tests share: a client that records its transfer events as
// text, the exact request the client must send, and byte patterns.

#include "support/script_server.h"
#include "transfer/idhttp.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// Every wire case runs twice: with the bytes as the server writes them, and
// with the client receiving one byte per call.
enum class Feed { Whole, Split };

struct GetResult {
    // e.g. "Begin(5) Work(5) End"; a wait before another attempt at a broken
    // body shows as "Retry(<seconds>)", its bytes flowing again as "Flowing".
    std::string events;
    std::string body;
    std::optional<std::string> failure; // the message; nullopt for a normal end
    bool complete = false;
};

class RecordingClient {
  public:
    explicit RecordingClient(Feed feed = Feed::Whole);
    // One get into a fresh stream.
    GetResult get(const std::string& address);

    TIdHTTP http;
    TIdAntiFreeze antiFreeze;
    // Runs in every round of message processing (the anti-freeze's pump).
    std::function<void()> onPump;
    // Runs in OnWork after the event has been recorded.
    std::function<void(int64_t count)> onWork;
    // Runs in OnRetry after the event has been recorded.
    std::function<void(int seconds)> onRetry;
    int pumps = 0;

  private:
    std::string m_events;
    int m_waitLeft = 0;
};

// The request the client must send, byte for byte.
std::string requestText(std::string_view target, std::string_view hostValue,
                        std::string_view cookie = {});

// `count` pseudo-random bytes, the same for the same count, so that a lost,
// doubled or shifted block shows.
std::string patternBytes(std::size_t count);

// Checks a large download that must have arrived whole: the body, the
// begin event's length, and work events at most one block apart ending at
// the whole length. `counts` are the counts of the work events.
void expectWholeDownload(const GetResult& result, const std::vector<int64_t>& counts,
                         const std::string& content);

// The bytes of this process that are resident in memory now.
int64_t residentBytes();

// A response head with the given status line and header lines.
std::string head(std::string_view statusLine, std::initializer_list<std::string_view> headers = {});

// A server that answers the one request with `reply` and closes.
std::vector<ConnectionScript> answer(std::vector<ScriptStep> reply);

// A "302 Found" to `location`, with `more` header lines and no page.
std::string found(std::string_view location, std::initializer_list<std::string_view> more = {});

// The status line of a success.
inline const std::string kOkStatus = "HTTP/1.1 200 OK";
// A whole success whose body is the two bytes "ok", and the events a get of
// it gives.
inline const std::string kOkReply = head(kOkStatus, {"Content-Length: 2"}) + "ok";
inline const std::string kOkEvents = "Begin(2) Work(2) End";
// The failure of a get whose connection the server closed too early.
inline const std::string kClosedGracefully = "Connection Closed Gracefully.";

// The file most cases fetch, and the one request that must ask for it.
inline const std::string kFileAddress = "http://{host}/dir/file.zip";
inline const std::string kFileRequest = requestText("/dir/file.zip", "{host}");

// One exchange: what the server sends, what the client must have sent on
// each connection, and the events, body and end the client must give.
// Rows name their fields; what a row leaves out is the default here, so
// every field has an initializer (a missing one would draw a warning).
struct WireCase {
    std::string name{};
    std::string address = kFileAddress;
    std::vector<ConnectionScript> server{};
    std::vector<std::string> requests = {kFileRequest};
    std::string events{};
    // The events when the client receives byte by byte, where they differ
    // (no body bytes then arrive together with the head).
    std::optional<std::string> splitEvents{};
    std::string body{};
    std::optional<std::string> failure{}; // nullopt for a normal end
    bool complete = false;
};

// The cases of a table whose rows all fetch `target` on the server, each
// with the one request for it.
std::vector<WireCase> fetching(std::string_view target, std::vector<WireCase> cases);

// `exchange` ending as a get of kOkReply ends: its events, the body "ok",
// complete.
WireCase deliversOk(WireCase exchange);

// `exchange` ending in `failure` before any body has arrived.
WireCase failsWith(std::string failure, WireCase exchange);

// `exchange`, whose body of known length broke, as it ends when nobody
// answers the attempts at it: five more of its last request, each after
// its wait, and then the get fails with the last attempt's failure and
// the line that says it gave up.
WireCase unansweredAttempts(WireCase exchange);

// A redirect from `fromTarget` to `location` on the server, and the request
// for `toTarget` it must lead to on the same connection, answered with
// kOkReply.
WireCase followedRedirect(std::string name, std::string_view fromTarget, std::string location,
                          std::string_view toTarget);

void PrintTo(const WireCase& wireCase, std::ostream* out);
// "<case name>_Whole" or "<case name>_Split".
template <class Case>
std::string caseFeedName(const testing::TestParamInfo<std::tuple<Case, Feed>>& tested) {
    return std::get<0>(tested.param).name +
           (std::get<1>(tested.param) == Feed::Whole ? "_Whole" : "_Split");
}
void runWireCase(const WireCase& wireCase, Feed feed);

// Runs every case of `cases` whole and split, as tests of `Suite`.
#define QUARROW_WIRE_CASES(Suite, cases)                                                           \
    class Suite : public testing::TestWithParam<std::tuple<WireCase, Feed>> {};                    \
    TEST_P(Suite, ExchangesTheseBytes) {                                                           \
        runWireCase(std::get<0>(GetParam()), std::get<1>(GetParam()));                             \
    }                                                                                              \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Cases, Suite,                                                                              \
        testing::Combine(testing::ValuesIn(cases), testing::Values(Feed::Whole, Feed::Split)),     \
        caseFeedName<WireCase>)
