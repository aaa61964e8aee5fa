// Disconnect called from a handler nested inside the get, at each moment of
// the exchange: how the get goes on, and that the client stays usable.

#include "support/wire_support.h"

using namespace script;

namespace {

constexpr int kHold = 3000; // the server waits for the client's move

// When the nested handler disconnects.
struct Trigger {
    enum class Kind {
        ReceivedBytes, // in the first pump once this many bytes have arrived
        PumpAfterSend, // in the n-th pump after the request has been sent
        WorkCount,     // in OnWork with this count
    };
    Kind kind;
    int64_t count;
};

struct DisconnectCase {
    std::string name;
    std::vector<ConnectionScript> server;
    Trigger trigger;
    // Requests each connection received, "{host}" for the Host value.
    std::vector<std::string> requests;
    std::string events;
    std::string body;
    std::optional<std::string> failure;
    bool complete = false;
};

void PrintTo(const DisconnectCase& disconnectCase, std::ostream* out) {
    *out << disconnectCase.name;
}

int64_t sizeOf(std::initializer_list<std::string_view> parts) {
    int64_t size = 0;
    for (std::string_view part : parts)
        size += static_cast<int64_t>(part.size());
    return size;
}

std::vector<DisconnectCase> disconnectCases() {
    const std::string request1 = requestText("/file.zip", "{host}");
    const std::string big = patternBytes(100000);
    const std::string partialOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    const std::string partial404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n";
    const std::string partialRedirect = "HTTP/1.1 302 Found\r\nLocation: /next.zip\r\n";
    const std::string redirectHead =
        head("HTTP/1.1 302 Found", {"Location: /next.zip", "Content-Length: 10"});
    const std::string notFoundHead = head("HTTP/1.1 404 Not Found", {"Content-Length: 10"});
    const std::string notFoundChunked =
        head("HTTP/1.1 404 Not Found", {"Transfer-Encoding: chunked"});
    const std::string declaredHead = head(kOkStatus, {"Content-Length: 100000"});
    const std::string openHead = head(kOkStatus);
    const std::string chunkedHead = head(kOkStatus, {"Transfer-Encoding: chunked"});
    ConnectionScript drip{request()};
    for (const char byte : partialOk) {
        drip.push_back(send(std::string(1, byte)));
        drip.push_back(pause(100));
    }
    using K = Trigger::Kind;
    return {
        // A head that drips in a byte every 100 ms: the windows stay served
        // and Cancel ends the get without waiting for the rest.
        {"WhileTheHeadDripsIn",
         {drip},
         {K::ReceivedBytes, 12},
         {request1},
         "",
         "",
         kClosedGracefully,
         false},
        {"WhileTheRequestIsSent",
         {{request(), pause(kHold)}},
         {K::PumpAfterSend, 1},
         {request1},
         "",
         "",
         "Not Connected",
         false},
        {"BeforeTheStatusLine",
         {{request(), pause(kHold)}},
         {K::PumpAfterSend, 2},
         {request1},
         "",
         "",
         kClosedGracefully,
         false},
        {"WhileHeaderLinesOfASuccessAreRead",
         {{request(), send(partialOk), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({partialOk})},
         {request1},
         "",
         "",
         "Undefined situation",
         false},
        {"WhileHeaderLinesOfAFailureAreRead",
         {{request(), send(partial404), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({partial404})},
         {request1},
         "",
         "",
         "HTTP/1.1 404 Not Found",
         false},
        // A cancelled get used to follow the redirect and download the
        // whole file after Cancel.
        {"WhileHeaderLinesOfARedirectAreRead",
         {{request(), send(partialRedirect), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({partialRedirect})},
         {request1},
         "",
         "",
         std::nullopt,
         false},
        // A Cancel in the reuse test's wait after a redirect used to be lost:
        // a new connection was opened and the whole file downloaded.
        {"InTheReuseTestAfterARedirect",
         {{request(), send(found("/next.zip")), pause(kHold)}, {request(), send(kOkReply)}},
         {K::ReceivedBytes, sizeOf({found("/next.zip")})},
         {request1},
         "",
         "",
         "Not Connected",
         false},
        {"WhileARedirectBodyIsDropped",
         {{request(), send(redirectHead + "12345"), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({redirectHead, "12345"})},
         {request1},
         "",
         "",
         std::nullopt,
         false},
        {"WhileAFailureBodyIsRead",
         {{request(), send(notFoundHead + "12345"), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({notFoundHead, "12345"})},
         {request1},
         "",
         "",
         "HTTP/1.1 404 Not Found",
         false},
        {"WhileAChunkedFailureBodyIsRead",
         {{request(), send(notFoundChunked + "a\r\n12345"), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({notFoundChunked, "a\r\n12345"})},
         {request1},
         "",
         "",
         kClosedGracefully,
         false},
        // A declared length cut short by Cancel ends the get without a
        // failure, but the body is not complete.
        {"WhileADeclaredBodyArrives",
         {{request(), send(declaredHead), pause(200), send(big.substr(0, 40000)), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({declaredHead}) + 40000},
         {request1},
         "Begin(100000) Work(32768) End",
         big.substr(0, 32768),
         std::nullopt,
         false},
        // Cancel inside a body that runs until the close used to leave it
        // looking like a complete download.
        {"WhileABodyUntilTheCloseArrives",
         {{request(), send(openHead), pause(200), send(big.substr(0, 40000)), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({openHead}) + 40000},
         {request1},
         "Begin(0) Work(32768) End",
         big.substr(0, 40000),
         std::nullopt,
         false},
        {"WhileAChunkedBodyArrives",
         {{request(), send(chunkedHead + "5\r\nhello\r\n9c40\r\n"), pause(200),
           send(big.substr(0, 20000)), pause(kHold)}},
         {K::ReceivedBytes, sizeOf({chunkedHead, "5\r\nhello\r\n9c40\r\n"}) + 20000},
         {request1},
         "Begin(0) Work(5) End",
         "hello",
         kClosedGracefully,
         false},
        {"FromTheWorkEventOfADeclaredBody",
         {{request(), send(declaredHead), pause(200), send(big), pause(kHold)}},
         {K::WorkCount, 32768},
         {request1},
         "Begin(100000) Work(32768) End",
         big.substr(0, 32768),
         std::nullopt,
         false},
        {"FromTheLastWorkEventChangesNothing",
         {{request(), send(declaredHead), pause(200), send(big), pause(kHold)}},
         {K::WorkCount, 100000},
         {request1},
         "Begin(100000) Work(32768) Work(65536) Work(98304) Work(100000) End",
         big,
         std::nullopt,
         true},
    };
}

class DisconnectInside : public testing::TestWithParam<std::tuple<DisconnectCase, Feed>> {};

TEST_P(DisconnectInside, EndsTheGetAsTheMomentSaysAndLeavesTheClientUsable) {
    const auto& [disconnectCase, feed] = GetParam();
    ScriptServer server(disconnectCase.server);
    RecordingClient client(feed);
    int64_t received = 0;
    bool sent = false;
    int pumpsAfterSend = 0;
    bool fired = false;
    const auto fire = [&] {
        if (!fired) {
            fired = true;
            client.http.Disconnect();
        }
    };
    const Trigger trigger = disconnectCase.trigger;
    client.http.Tuning.onReceived = [&](int64_t count) { received = count; };
    client.http.Tuning.onSent = [&](int64_t) { sent = true; };
    client.onPump = [&] {
        if (trigger.kind == Trigger::Kind::ReceivedBytes && received >= trigger.count)
            fire();
        if (trigger.kind == Trigger::Kind::PumpAfterSend && sent &&
            ++pumpsAfterSend == trigger.count)
            fire();
    };
    client.onWork = [&](int64_t count) {
        if (trigger.kind == Trigger::Kind::WorkCount && count == trigger.count)
            fire();
    };

    const GetResult result = client.get("http://" + server.hostValue() + "/file.zip");
    EXPECT_TRUE(fired);
    EXPECT_EQ(result.events, disconnectCase.events);
    EXPECT_EQ(result.failure, disconnectCase.failure);
    EXPECT_EQ(result.body.size(), disconnectCase.body.size());
    EXPECT_TRUE(result.body == disconnectCase.body) << "the body differs";
    EXPECT_EQ(result.complete, disconnectCase.complete);
    client.http.Disconnect();
    std::vector<std::string> expected;
    for (const std::string& request : disconnectCase.requests)
        expected.push_back(server.fillIn(request));
    EXPECT_EQ(server.finish(), expected);

    // The same client makes the next get as if nothing had happened.
    client.onPump = nullptr;
    client.onWork = nullptr;
    ScriptServer next({{request(), send(kOkReply)}});
    const GetResult again = client.get("http://" + next.hostValue() + "/again");
    EXPECT_EQ(again.failure, std::nullopt);
    EXPECT_EQ(again.body, "ok");
    EXPECT_TRUE(again.complete);
    client.http.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Moments, DisconnectInside,
                         testing::Combine(testing::ValuesIn(disconnectCases()),
                                          testing::Values(Feed::Whole, Feed::Split)),
                         caseFeedName<DisconnectCase>);

TEST(Disconnect, WhileConnectingAbandonsTheAttempt) {
    StuckListener listener;
    RecordingClient client;
    client.onPump = [&] { client.http.Disconnect(); };
    const GetResult result =
        client.get("http://127.0.0.1:" + std::to_string(listener.port()) + "/file.zip");
    EXPECT_EQ(result.failure, "Not Connected");
    EXPECT_EQ(result.events, "");
}

TEST(Disconnect, WithNoGetRunningClosesTheKeptConnection) {
    ScriptServer server({{request(), send(kOkReply)}, {request(), send(kOkReply)}});
    RecordingClient client;
    const std::string address = "http://" + server.hostValue() + "/file.zip";
    EXPECT_EQ(client.get(address).body, "ok");
    client.http.Disconnect();
    EXPECT_EQ(client.get(address).body, "ok");
    client.http.Disconnect();
    const std::string request1 = requestText("/file.zip", server.hostValue());
    EXPECT_EQ(server.finish(), (std::vector<std::string>{request1, request1}));
}

TEST(Disconnect, WithNothingOpenDoesNothing) {
    TIdHTTP http;
    http.Disconnect();
    http.Disconnect();
    EXPECT_FALSE(http.BodyComplete());
}

} // namespace
