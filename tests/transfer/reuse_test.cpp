// Which connection carries the next request, across redirects and gets.

#include "support/wire_support.h"

#include <chrono>
#include <thread>

using namespace script;

namespace {

// The reply declares its two body bytes, so the client can tell where it ends without waiting for
// a close. That is what makes a connection reusable in these tests; in HTTP/1.1 it stays open
// unless a header says otherwise.
const std::string kOk = head("HTTP/1.1 200 OK", {"Content-Length: 2"}) + "ok";

TEST(Reuse, KeptConnectionCarriesTheNextGet) {
    // Each inner list scripts one connection. Both requests stand in the same list, so a client
    // that connected a second time would not follow the script.
    ScriptServer server({{request(), send(kOk), request(), send(kOk)}});
    RecordingClient client;
    const std::string address = "http://" + server.hostValue() + "/file.zip";
    EXPECT_EQ(client.get(address).body, "ok");
    EXPECT_EQ(client.get(address).body, "ok");
    client.http.Disconnect();
    const std::string request1 = requestText("/file.zip", server.hostValue());
    // The server gives one string per connection. One string with both requests back to back
    // proves reuse; two connections would give two strings.
    EXPECT_EQ(server.finish(), std::vector<std::string>{request1 + request1});
}

TEST(Reuse, ConnectionClosedByTheServerMeanwhileIsReplaced) {
    ScriptServer server({{request(), send(kOk), close()}, {request(), send(kOk)}});
    RecordingClient client;
    const std::string address = "http://" + server.hostValue() + "/file.zip";
    EXPECT_EQ(client.get(address).body, "ok");
    // The wait lets the server's close arrive before the second get starts. Without it the close
    // could cross with the request, which is a different case, covered by the wire cases below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const GetResult second = client.get(address);
    EXPECT_EQ(second.failure, std::nullopt);
    EXPECT_EQ(second.body, "ok");
    client.http.Disconnect();
    const std::string request1 = requestText("/file.zip", server.hostValue());
    EXPECT_EQ(server.finish(), (std::vector<std::string>{request1, request1}));
}

// Bytes past a declared body used to be read as the next response's head.
TEST(Reuse, BytesBeyondTheBodyMeanANewConnection) {
    // After the two declared bytes come 19 more that form a complete response head. A client that
    // kept them would take them as the answer to its second get and never see the real "ok".
    ScriptServer server(
        {{request(), send(kOk + "HTTP/1.1 200 OK\r\n\r\n")}, {request(), send(kOk)}});
    RecordingClient client;
    const std::string address = "http://" + server.hostValue() + "/file.zip";
    EXPECT_EQ(client.get(address).body, "ok");
    const GetResult second = client.get(address);
    EXPECT_EQ(second.failure, std::nullopt);
    EXPECT_EQ(second.body, "ok");
    client.http.Disconnect();
    const std::string request1 = requestText("/file.zip", server.hostValue());
    EXPECT_EQ(server.finish(), (std::vector<std::string>{request1, request1}));
}

TEST(Reuse, ConnectionCloseEndsTheConnectionWithTheGet) {
    // The doubled space, the capital letter and the trailing space are deliberate: the value has
    // to be trimmed and compared without regard to case, or the connection would be taken for a
    // kept one.
    const std::string closing =
        head("HTTP/1.1 200 OK", {"Content-Length: 2", "Connection:  Close "}) + "ok";
    ScriptServer server({{request(), send(closing)}, {request(), send(kOk)}});
    RecordingClient client;
    const std::string address = "http://" + server.hostValue() + "/file.zip";
    EXPECT_EQ(client.get(address).body, "ok");
    EXPECT_EQ(client.get(address).body, "ok");
    client.http.Disconnect();
    const std::string request1 = requestText("/file.zip", server.hostValue());
    EXPECT_EQ(server.finish(), (std::vector<std::string>{request1, request1}));
}

TEST(Reuse, AnotherPortMeansAnotherConnection) {
    ScriptServer first({{request(), send(kOk)}});
    ScriptServer second({{request(), send(kOk)}});
    RecordingClient client;
    EXPECT_EQ(client.get("http://" + first.hostValue() + "/a").body, "ok");
    EXPECT_EQ(client.get("http://" + second.hostValue() + "/b").body, "ok");
    client.http.Disconnect();
    // One client made both gets, yet each server saw just the request meant for it: a kept
    // connection serves its own host and port alone.
    EXPECT_EQ(first.finish(), std::vector<std::string>{requestText("/a", first.hostValue())});
    EXPECT_EQ(second.finish(), std::vector<std::string>{requestText("/b", second.hostValue())});
}

TEST(Reuse, CookiesOutliveTheGet) {
    const std::string withCookie =
        head("HTTP/1.1 200 OK", {"Set-Cookie: session=abc", "Content-Length: 2"}) + "ok";
    ScriptServer server({{request(), send(withCookie), request(), send(kOk)}});
    RecordingClient client;
    const std::string address = "http://" + server.hostValue() + "/file.zip";
    EXPECT_EQ(client.get(address).body, "ok");
    EXPECT_EQ(client.get(address).body, "ok");
    client.http.Disconnect();
    // Both requests travel on one connection and differ only in the cookie: the first goes out
    // before any was set, the second returns the one from the first reply.
    EXPECT_EQ(server.finish(), std::vector<std::string>{
                                   requestText("/file.zip", server.hostValue()) +
                                   requestText("/file.zip", server.hostValue(), "session=abc")});
}

// These cases follow a redirect inside a single get. "{host}" stays a placeholder in the address
// and the expected requests, because no server, and so no port, exists while the table is built.
std::vector<WireCase> reuseCases() {
    const std::string requestA = requestText("/a.zip", "{host}");
    const std::string requestB = requestText("/b.zip", "{host}");
    // Fills in what the successful cases share. The expected events cover the final two-byte body
    // only, so the redirect's own reply must not show up in them.
    const auto followed = [&](std::string name, std::vector<ConnectionScript> server,
                              std::vector<std::string> requests) {
        return WireCase{std::move(name),
                        "http://{host}/a.zip",
                        std::move(server),
                        std::move(requests),
                        "Begin(2) Work(2) End",
                        std::nullopt,
                        "ok",
                        std::nullopt,
                        true};
    };
    // The head is left open, without its blank line, so that each case can add its own headers and
    // then end it.
    const std::string redirect10 = "HTTP/1.0 302 Found\r\nLocation: /b.zip\r\n";
    // In the expected requests a comma separates connections and a plus joins requests on one
    // connection. In the last two cases requestB appears twice: once on the kept connection that
    // closes, once more on a new one. The last case is written out in full because it fails: the
    // new connection closes as well, and no third is tried.
    return {
        // An HTTP/1.0 server that closed a moment after a bodiless redirect
        // used to get the next request on the dying connection.
        followed("Http10ClosesUnlessItSaysKeepAlive",
                 {{request(), send(redirect10 + "Content-Length: 0\r\n\r\n"), pause(50), close()},
                  {request(), send(kOk)}},
                 {requestA, requestB}),
        followed(
            "Http10KeepAliveKeepsTheConnection",
            {{request(), send(redirect10 + "Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n"),
              request(), send(kOk)}},
            {requestA + requestB}),
        // A kept connection that the server closed as the request went out
        // used to fail the get with "Connection Closed Gracefully.".
        followed("RequestOnAConnectionClosedMeanwhileGoesAgainOnANewOne",
                 {{request(), send(found("/b.zip")), request(), close()}, {request(), send(kOk)}},
                 {requestA + requestB, requestB}),
        {"OnlyOneNewConnectionIsTried",
         "http://{host}/a.zip",
         {{request(), send(found("/b.zip")), request(), close()}, {request(), close()}},
         {requestA + requestB, requestB},
         "",
         std::nullopt,
         "",
         "Connection Closed Gracefully.",
         false},
    };
}

} // namespace

QUARROW_WIRE_CASES(ReuseWire, reuseCases());
