// Which connection carries the next request, across redirects and gets.

#include "support/wire_support.h"

#include <chrono>
#include <thread>

using namespace script;

namespace {

const std::string kAddress = "http://{host}/file.zip";
const std::string kRequest = requestText("/file.zip", "{host}");

// Two gets of kAddress by one client, each of which must deliver "ok".
struct TwoGetsCase {
    std::string name{};
    std::vector<ConnectionScript> server{};
    // A wait between the gets, so that what the server did after the first
    // has reached the client.
    int pauseMs = 0;
    // What each connection must have received.
    std::vector<std::string> requests{};
};

void PrintTo(const TwoGetsCase& twoGets, std::ostream* out) {
    *out << twoGets.name;
}

class TwoGets : public testing::TestWithParam<TwoGetsCase> {};

TEST_P(TwoGets, GoOnTheConnectionsTheyMust) {
    const TwoGetsCase& twoGets = GetParam();
    ScriptServer server(twoGets.server);
    RecordingClient client;
    const std::string address = server.fillIn(kAddress);
    const GetResult first = client.get(address);
    EXPECT_EQ(first.failure, std::nullopt);
    EXPECT_EQ(first.body, "ok");
    if (twoGets.pauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(twoGets.pauseMs));
    const GetResult second = client.get(address);
    EXPECT_EQ(second.failure, std::nullopt);
    EXPECT_EQ(second.body, "ok");
    client.http.Disconnect();
    std::vector<std::string> expected;
    for (const std::string& request : twoGets.requests)
        expected.push_back(server.fillIn(request));
    EXPECT_EQ(server.finish(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reuse, TwoGets,
    testing::Values(
        TwoGetsCase{.name = "KeptConnectionCarriesTheNextGet",
                    .server = {{request(), send(kOkReply), request(), send(kOkReply)}},
                    .requests = {kRequest + kRequest}},
        TwoGetsCase{.name = "ConnectionClosedByTheServerMeanwhileIsReplaced",
                    .server = {{request(), send(kOkReply), close()}, {request(), send(kOkReply)}},
                    .pauseMs = 100,
                    .requests = {kRequest, kRequest}},
        // Bytes past a declared body used to be read as the next response's head.
        TwoGetsCase{.name = "BytesBeyondTheBodyMeanANewConnection",
                    .server = {{request(), send(kOkReply + kOkStatus + "\r\n\r\n")},
                               {request(), send(kOkReply)}},
                    .requests = {kRequest, kRequest}},
        TwoGetsCase{
            .name = "ConnectionCloseEndsTheConnectionWithTheGet",
            .server = {{request(),
                        send(head(kOkStatus, {"Content-Length: 2", "Connection:  Close "}) + "ok")},
                       {request(), send(kOkReply)}},
            .requests = {kRequest, kRequest}},
        TwoGetsCase{
            .name = "CookiesOutliveTheGet",
            .server = {{request(),
                        send(head(kOkStatus, {"Set-Cookie: session=abc", "Content-Length: 2"}) +
                             "ok"),
                        request(), send(kOkReply)}},
            .requests = {kRequest + requestText("/file.zip", "{host}", "session=abc")}}),
    [](const auto& tested) { return tested.param.name; });

TEST(Reuse, AnotherPortMeansAnotherConnection) {
    ScriptServer first({{request(), send(kOkReply)}});
    ScriptServer second({{request(), send(kOkReply)}});
    RecordingClient client;
    EXPECT_EQ(client.get("http://" + first.hostValue() + "/a").body, "ok");
    EXPECT_EQ(client.get("http://" + second.hostValue() + "/b").body, "ok");
    client.http.Disconnect();
    EXPECT_EQ(first.finish(), std::vector<std::string>{requestText("/a", first.hostValue())});
    EXPECT_EQ(second.finish(), std::vector<std::string>{requestText("/b", second.hostValue())});
}

std::vector<WireCase> reuseCases() {
    const std::string requestA = requestText("/a.zip", "{host}");
    const std::string requestB = requestText("/b.zip", "{host}");
    const auto followed = [&](std::string name, std::vector<ConnectionScript> server,
                              std::vector<std::string> requests) {
        return deliversOk({.name = std::move(name),
                           .address = "http://{host}/a.zip",
                           .server = std::move(server),
                           .requests = std::move(requests)});
    };
    const std::string redirect10 = "HTTP/1.0 302 Found\r\nLocation: /b.zip\r\n";
    return {
        // An HTTP/1.0 server that closed a moment after a bodiless redirect
        // used to get the next request on the dying connection.
        followed("Http10ClosesUnlessItSaysKeepAlive",
                 {{request(), send(redirect10 + "Content-Length: 0\r\n\r\n"), pause(50), close()},
                  {request(), send(kOkReply)}},
                 {requestA, requestB}),
        followed(
            "Http10KeepAliveKeepsTheConnection",
            {{request(), send(redirect10 + "Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n"),
              request(), send(kOkReply)}},
            {requestA + requestB}),
        // A kept connection that the server closed as the request went out
        // used to fail the get with "Connection Closed Gracefully.".
        followed(
            "RequestOnAConnectionClosedMeanwhileGoesAgainOnANewOne",
            {{request(), send(found("/b.zip")), request(), close()}, {request(), send(kOkReply)}},
            {requestA + requestB, requestB}),
        {.name = "OnlyOneNewConnectionIsTried",
         .address = "http://{host}/a.zip",
         .server = {{request(), send(found("/b.zip")), request(), close()}, {request(), close()}},
         .requests = {requestA + requestB, requestB},
         .failure = kClosedGracefully},
    };
}

} // namespace

QUARROW_WIRE_CASES(ReuseWire, reuseCases());
