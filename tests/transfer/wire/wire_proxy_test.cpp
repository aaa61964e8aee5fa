// Requests through a proxy, byte for byte, on a scripted loopback server that
// plays the proxy: what the proxy receives, and, through a SOCKS5 proxy, the
// request the origin receives after the handshake. Each failure says which
// side failed, and none shows the proxy's password.

#include "support/wire_support.h"

#include <map>

namespace {

using namespace script;
using namespace std::string_literals;

constexpr char kPassword[] = "s3cret";
// The base64 of "alice:s3cret", as Proxy-Authorization carries it.
constexpr char kCredentials[] = "YWxpY2U6czNjcmV0";

const std::string kOriginAddress = "http://origin.test/dir/file.zip";
// The request the origin must receive, as if it had been asked directly.
const std::string kOriginRequest = requestText("/dir/file.zip", "origin.test");
// The same request in absolute form, as an http proxy receives it.
const std::string kAbsoluteRequest = requestText("http://origin.test/dir/file.zip", "origin.test");

// `request` with the proxy's login as its last header line.
std::string withProxyLogin(const std::string& request) {
    return request.substr(0, request.size() - 2) + "Proxy-Authorization: Basic " + kCredentials +
           "\r\n\r\n";
}

std::string connectRequest(const std::string& authority) {
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
           "\r\nUser-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n\r\n";
}

// The SOCKS5 messages of the tests (RFC 1928, 1929).
const std::string kSocksGreeting = "\x05\x01\x00"s;
const std::string kSocksLoginGreeting = "\x05\x02\x00\x02"s;
const std::string kSocksNoLogin = "\x05\x00"s;
const std::string kSocksLogin = "\x01\x05"s + "alice" + "\x06"s + kPassword;
const std::string kSocksConnectOrigin = "\x05\x01\x00\x03\x0b"s + "origin.test" + "\x00\x50"s;
const std::string kSocksSucceeded = "\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90"s;

// The proxies the rows name; "{port}" is the scripted proxy's.
const std::string kHttpProxy = "http://127.0.0.1:{port}";
const std::string kHttpProxyWithLogin = "http://alice:s3cret@127.0.0.1:{port}";
const std::string kSocks5h = "socks5h://127.0.0.1:{port}";
const std::string kSocks5hWithLogin = "socks5h://alice:s3cret@127.0.0.1:{port}";

std::string refusedBy(const std::string& proxy, const std::string& origin) {
    return "\r\nThe proxy " + proxy + " refused to connect to " + origin + ".";
}

std::string failedAt(const std::string& proxy, const std::string& origin) {
    return "\r\nThe proxy " + proxy + " failed to connect to " + origin + ".";
}

struct ProxyWireCase {
    std::string name{};
    // The proxy variables; "{port}" in a value is the scripted server's.
    ProxyEnvironment environment{};
    // "{host}" is the scripted server as an origin.
    std::string address = kOriginAddress;
    ConnectionScript server{};
    // What the scripted server (the proxy, or the origin when the request
    // goes direct) must have received.
    std::string received{};
    std::optional<std::string> failure{};
    std::string body{};
};

void PrintTo(const ProxyWireCase& row, std::ostream* out) {
    *out << row.name;
}

GetResult proxiedGet(RecordingClient& client, const ScriptServer& server,
                     const ProxyEnvironment& environment, const std::string& address) {
    for (const auto& [name, value] : environment)
        client.http.Environment[name] = server.fillIn(value);
    return client.get(server.fillIn(address));
}

void expectNoPassword(const GetResult& result) {
    if (!result.failure)
        return;
    EXPECT_EQ(result.failure->find(kPassword), std::string::npos) << *result.failure;
    EXPECT_EQ(result.failure->find(kCredentials), std::string::npos) << *result.failure;
}

const ProxyWireCase kCases[] = {
    {
        .name = "HttpProxyGetsTheAbsoluteForm",
        .environment = {{"http_proxy", kHttpProxy}},
        .server = {request(), send(kOkReply)},
        .received = kAbsoluteRequest,
        .body = "ok",
    },
    {
        .name = "HttpProxyLoginGoesToTheProxyAsBasic",
        .environment = {{"http_proxy", kHttpProxyWithLogin}},
        .server = {request(), send(kOkReply)},
        .received = withProxyLogin(kAbsoluteRequest),
        .body = "ok",
    },
    {
        .name = "ProxyWithoutASchemeIsHttp",
        .environment = {{"http_proxy", "127.0.0.1:{port}"}},
        .server = {request(), send(kOkReply)},
        .received = kAbsoluteRequest,
        .body = "ok",
    },
    {
        .name = "AllProxyForHttp",
        .environment = {{"ALL_PROXY", kHttpProxy}},
        .server = {request(), send(kOkReply)},
        .received = kAbsoluteRequest,
        .body = "ok",
    },
    {
        .name = "HostNameInItsOwnScriptGoesToTheProxyInAscii",
        .environment = {{"http_proxy", kHttpProxy}},
        .address = "http://bücher.test:8080/f",
        .server = {request(), send(kOkReply)},
        .received = requestText("http://xn--bcher-kva.test:8080/f", "xn--bcher-kva.test:8080"),
        .body = "ok",
    },
    {
        .name = "Status407IsTheProxys",
        .environment = {{"http_proxy", kHttpProxyWithLogin}},
        .server = {request(),
                   send(head("HTTP/1.1 407 Proxy Authentication Required", {"Content-Length: 0"}))},
        .received = withProxyLogin(kAbsoluteRequest),
        .failure = "HTTP/1.1 407 Proxy Authentication Required" +
                   refusedBy("http://127.0.0.1:{port}", "origin.test:80"),
    },
    {
        .name = "OtherStatusesStayTheStatusLine",
        .environment = {{"http_proxy", kHttpProxy}},
        .server = {request(), send(head("HTTP/1.1 502 Bad Gateway", {"Content-Length: 0"}))},
        .received = kAbsoluteRequest,
        .failure = "HTTP/1.1 502 Bad Gateway",
    },
    {
        .name = "UpperCaseHttpProxyIsIgnored",
        .environment = {{"HTTP_PROXY", "http://127.0.0.1:1"}},
        .address = kFileAddress,
        .server = {request(), send(kOkReply)},
        .received = kFileRequest,
        .body = "ok",
    },
    {
        .name = "NoProxyGoesDirect",
        .environment = {{"http_proxy", "http://127.0.0.1:1"},
                        {"no_proxy", "example.test, 127.0.0.1"}},
        .address = kFileAddress,
        .server = {request(), send(kOkReply)},
        .received = kFileRequest,
        .body = "ok",
    },
    {
        .name = "ConnectRefused",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = "https://origin.test/f.bin",
        .server = {request(),
                   send(head("HTTP/1.1 403 Forbidden", {"Content-Length: 5"}) + "nope!")},
        .received = connectRequest("origin.test:443"),
        .failure =
            "HTTP/1.1 403 Forbidden" + refusedBy("http://127.0.0.1:{port}", "origin.test:443"),
    },
    {
        .name = "ConnectWithLoginRefused",
        .environment = {{"HTTPS_PROXY", kHttpProxyWithLogin}},
        .address = "https://origin.test/f.bin",
        .server = {request(), send(head("HTTP/1.0 401 Unauthorized", {"Connection: close"}))},
        .received = withProxyLogin(connectRequest("origin.test:443")),
        .failure =
            "HTTP/1.0 401 Unauthorized" + refusedBy("http://127.0.0.1:{port}", "origin.test:443"),
    },
    {
        .name = "ConnectNamesTheTypedPortAndTheAsciiName",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = "https://Bücher.test:8443/f.bin",
        .server = {request(), send(head("HTTP/1.1 502 Bad Gateway"))},
        .received = connectRequest("xn--bcher-kva.test:8443"),
        .failure = "HTTP/1.1 502 Bad Gateway" +
                   refusedBy("http://127.0.0.1:{port}", "xn--bcher-kva.test:8443"),
    },
    {
        .name = "ConnectAnswerThatIsNotHttp",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = "https://origin.test/f.bin",
        .server = {request(), send("SSH-2.0-OpenSSH_9.2\r\n\r\n")},
        .received = connectRequest("origin.test:443"),
        .failure = "The proxy's answer is not HTTP." +
                   failedAt("http://127.0.0.1:{port}", "origin.test:443"),
    },
    {
        .name = "ConnectClosedUnanswered",
        .environment = {{"https_proxy", kHttpProxyWithLogin}},
        .address = "https://origin.test/f.bin",
        .server = {request(), close()},
        .received = withProxyLogin(connectRequest("origin.test:443")),
        .failure = kClosedGracefully + failedAt("http://127.0.0.1:{port}", "origin.test:443"),
    },
    {
        .name = "Socks5hSendsTheNameAndTheOriginGetsTheRequestAsIs",
        .environment = {{"all_proxy", kSocks5h}},
        .server = {receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                   send(kOkReply)},
        .received = kSocksGreeting + kSocksConnectOrigin + kOriginRequest,
        .body = "ok",
    },
    {
        .name = "Socks5LooksTheNameUpItself",
        .environment = {{"http_proxy", "socks5://127.0.0.1:{port}"}},
        .address = "http://localhost:8080/f",
        .server = {receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                   send(kOkReply)},
        .received = kSocksGreeting + "\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90"s +
                    requestText("/f", "localhost:8080"),
        .body = "ok",
    },
    {
        .name = "Socks5AddressLiteralGoesAsAnAddress",
        .environment = {{"http_proxy", kSocks5h}},
        .address = "http://[::1]:80/f",
        .server = {receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                   send(kOkReply)},
        .received = kSocksGreeting + "\x05\x01\x00\x04"s + std::string(15, '\0') + "\x01\x00\x50"s +
                    requestText("/f", "[::1]"),
        .body = "ok",
    },
    {
        .name = "Socks5LoginThenTheRequest",
        .environment = {{"all_proxy", kSocks5hWithLogin}},
        .server = {receive(), send("\x05\x02"s), receive(), send("\x01\x00"s), receive(),
                   send(kSocksSucceeded), request(), send(kOkReply)},
        .received = kSocksLoginGreeting + kSocksLogin + kSocksConnectOrigin + kOriginRequest,
        .body = "ok",
    },
    {
        .name = "Socks5NeedsNoLoginWhenItHasOne",
        .environment = {{"all_proxy", kSocks5hWithLogin}},
        .server = {receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                   send(kOkReply)},
        .received = kSocksLoginGreeting + kSocksConnectOrigin + kOriginRequest,
        .body = "ok",
    },
    {
        .name = "Socks5LoginRefused",
        .environment = {{"all_proxy", kSocks5hWithLogin}},
        .server = {receive(), send("\x05\x02"s), receive(), send("\x01\x01"s)},
        .received = kSocksLoginGreeting + kSocksLogin,
        .failure = "The proxy did not accept the user name and password." +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
    },
    {
        .name = "Socks5AsksForALogin",
        .environment = {{"all_proxy", kSocks5h}},
        .server = {receive(), send("\x05\xff"s)},
        .received = kSocksGreeting,
        .failure = "The proxy asks for a user name and password." +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
    },
    {
        .name = "Socks5TakesNeitherWay",
        .environment = {{"all_proxy", kSocks5hWithLogin}},
        .server = {receive(), send("\x05\xff"s)},
        .received = kSocksLoginGreeting,
        .failure = "The proxy takes neither no login nor a user name and password." +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
    },
    {
        .name = "Socks5ConnectRefused",
        .environment = {{"all_proxy", kSocks5h}},
        .server = {receive(), send(kSocksNoLogin), receive(),
                   send("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s)},
        .received = kSocksGreeting + kSocksConnectOrigin,
        .failure = "SOCKS5 reply 5: Connection refused" +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
    },
    {
        .name = "Socks5ProxyThatIsNot",
        .environment = {{"all_proxy", kSocks5h}},
        .server = {receive(), send("HTTP/1.1 400 Bad Request\r\n\r\n")},
        .received = kSocksGreeting,
        .failure = "The proxy's answer is not SOCKS5." +
                   failedAt("socks5h://127.0.0.1:{port}", "origin.test:80"),
    },
    {
        .name = "Socks5ClosedHalfway",
        .environment = {{"all_proxy", kSocks5h}},
        .server = {receive(), send(kSocksNoLogin), receive(), send("\x05\x00\x00\x01\x7f"s),
                   close()},
        .received = kSocksGreeting + kSocksConnectOrigin,
        .failure = kClosedGracefully + failedAt("socks5h://127.0.0.1:{port}", "origin.test:80"),
    },
};

class ProxyWire : public testing::TestWithParam<std::tuple<ProxyWireCase, Feed>> {};

TEST_P(ProxyWire, ExchangesTheseBytes) {
    const ProxyWireCase& row = std::get<0>(GetParam());
    ScriptServer server({row.server});
    RecordingClient client(std::get<1>(GetParam()));
    const GetResult result = proxiedGet(client, server, row.environment, row.address);
    client.http.Disconnect();
    const std::vector<std::string> received = server.finish();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], server.fillIn(row.received));
    EXPECT_EQ(result.failure,
              row.failure ? std::optional(server.fillIn(*row.failure)) : std::nullopt);
    EXPECT_EQ(result.body, row.body);
    EXPECT_EQ(result.events, row.body.empty() ? "" : kOkEvents);
    expectNoPassword(result);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyWire,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Feed::Whole, Feed::Split)),
                         caseFeedName<ProxyWireCase>);

// Through a tunnel the TLS is the origin's: the hello that follows the
// proxy's answer names the origin (SNI), and a failure of it is the
// origin's, not the proxy's.
struct TunnelCase {
    std::string name;
    std::string proxy;
    std::string address;
    ConnectionScript server;
    std::string beforeTls; // what the proxy receives before the hello
    std::string serverName;
};

void PrintTo(const TunnelCase& row, std::ostream* out) {
    *out << row.name;
}

const std::string kNotTls = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";

class TlsInATunnel : public testing::TestWithParam<TunnelCase> {};

TEST_P(TlsInATunnel, IsTheOrigins) {
    const TunnelCase& row = GetParam();
    ScriptServer server({row.server});
    RecordingClient client;
    const GetResult result = proxiedGet(client, server, {{"https_proxy", row.proxy}}, row.address);
    // The "origin" answers the hello with what is not TLS.
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->starts_with("The secure connection to the server failed: "))
        << *result.failure;
    EXPECT_EQ(result.failure->find("The proxy"), std::string::npos) << *result.failure;
    const std::vector<std::string> received = server.finish();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_GT(received[0].size(), row.beforeTls.size());
    EXPECT_EQ(received[0].substr(0, row.beforeTls.size()), row.beforeTls);
    const std::string hello = received[0].substr(row.beforeTls.size());
    EXPECT_EQ(hello[0], '\x16') << "a TLS handshake record";
    EXPECT_NE(hello.find(row.serverName), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, TlsInATunnel,
    testing::Values(TunnelCase{"HttpConnect",
                               kHttpProxy,
                               "https://bücher.test/f.bin",
                               {request(), send("HTTP/1.1 200 Connection established\r\n\r\n"),
                                receive(), send(kNotTls)},
                               connectRequest("xn--bcher-kva.test:443"),
                               "xn--bcher-kva.test"},
                    TunnelCase{"Socks5h",
                               kSocks5h,
                               "https://origin.test:80/f.bin",
                               {receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded),
                                receive(), send(kNotTls)},
                               kSocksGreeting + kSocksConnectOrigin,
                               "origin.test"}),
    [](const auto& tested) { return tested.param.name; });

// Each request of a get decides for its own host: a redirect from a host
// that goes through the proxy to one that no_proxy names goes direct.
TEST(ProxyRedirect, ToAHostInNoProxyGoesDirect) {
    ScriptServer origin({{request(), send(kOkReply)}});
    ScriptServer proxy({{request(), send(found(origin.fillIn("http://{host}/file.zip")))}});
    RecordingClient client;
    client.http.Environment = {{"http_proxy", proxy.fillIn(kHttpProxy)},
                               {"no_proxy", "localhost,127.0.0.0/8"}};
    const GetResult result = client.get(kOriginAddress);
    client.http.Disconnect();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(result.body, "ok");
    EXPECT_EQ(proxy.finish(), std::vector{kAbsoluteRequest});
    EXPECT_EQ(origin.finish(), std::vector{origin.fillIn(requestText("/file.zip", "{host}"))});
}

TEST(ProxyUnreachable, KeepsTheSocketErrorAndNamesTheProxy) {
    const int port = closedPort();
    RecordingClient client;
    client.http.Environment = {
        {"http_proxy", "http://alice:s3cret@127.0.0.1:" + std::to_string(port)}};
    const GetResult result = client.get(kOriginAddress);
    EXPECT_EQ(result.failure,
              "Socket Error # 10061\r\nConnection refused.\r\nThe proxy http://127.0.0.1:" +
                  std::to_string(port) + " cannot be reached.");
    expectNoPassword(result);
}

TEST(ProxyUnreachable, ThatNeverAcceptsTimesOutNamingTheProxy) {
    StuckListener stuck;
    RecordingClient client;
    client.http.Tuning.connectLimitMs = 300;
    client.http.Environment = {
        {"https_proxy", "socks5h://127.0.0.1:" + std::to_string(stuck.port())}};
    EXPECT_EQ(client.get("https://origin.test/f").failure,
              "Connect timed out.\r\nThe proxy socks5h://127.0.0.1:" +
                  std::to_string(stuck.port()) + " cannot be reached.");
}

TEST(ProxyWaits, AProxyThatNeverAnswersTimesOutWithinTheConnectLimit) {
    ScriptServer server({{request(), pause(3000)}});
    RecordingClient client;
    client.http.Tuning.connectLimitMs = 300;
    const GetResult result =
        proxiedGet(client, server, {{"https_proxy", kHttpProxy}}, "https://origin.test/f");
    EXPECT_EQ(result.failure,
              "Connect timed out." +
                  failedAt(server.fillIn("http://127.0.0.1:{port}"), "origin.test:443"));
    server.finish();
}

TEST(ProxyWaits, CancelWhileTheProxyIsAskedEndsTheGet) {
    ScriptServer server({{receive(), pause(3000)}});
    RecordingClient client;
    int pumps = 0;
    client.onPump = [&] {
        if (++pumps == 3)
            client.http.Disconnect();
    };
    const GetResult result = proxiedGet(client, server, {{"all_proxy", kSocks5h}}, kOriginAddress);
    EXPECT_EQ(result.failure, "Not Connected");
    EXPECT_EQ(result.events, "");
    server.finish();
}

TEST(ProxyAddressFailure, FailsBeforeAnythingIsSentAndShowsNoPassword) {
    ScriptServer origin({{request(), send(kOkReply)}});
    RecordingClient client;
    client.http.Environment = {{"http_proxy", "ftp://alice:s3cret@127.0.0.1:3128"}};
    const GetResult result = client.get(origin.fillIn(kFileAddress));
    EXPECT_EQ(result.failure, "The proxy address in http_proxy cannot be used: its scheme is not "
                              "http, socks5 or socks5h.");
    EXPECT_EQ(origin.finish(), std::vector<std::string>{});
}

} // namespace
