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

const WireCase kCases[] = {
    deliversOk({
        .name = "HttpProxyGetsTheAbsoluteForm",
        .address = kOriginAddress,
        .server = {{request(), send(kOkReply)}},
        .requests = {kAbsoluteRequest},
        .environment = {{"http_proxy", kHttpProxy}},
    }),
    deliversOk({
        .name = "HttpProxyLoginGoesToTheProxyAsBasic",
        .address = kOriginAddress,
        .server = {{request(), send(kOkReply)}},
        .requests = {withProxyLogin(kAbsoluteRequest)},
        .environment = {{"http_proxy", kHttpProxyWithLogin}},
    }),
    deliversOk({
        .name = "ProxyWithoutASchemeIsHttp",
        .address = kOriginAddress,
        .server = {{request(), send(kOkReply)}},
        .requests = {kAbsoluteRequest},
        .environment = {{"http_proxy", "127.0.0.1:{port}"}},
    }),
    deliversOk({
        .name = "AllProxyForHttp",
        .address = kOriginAddress,
        .server = {{request(), send(kOkReply)}},
        .requests = {kAbsoluteRequest},
        .environment = {{"ALL_PROXY", kHttpProxy}},
    }),
    deliversOk({
        .name = "HostNameInItsOwnScriptGoesToTheProxyInAscii",
        .address = "http://bücher.test:8080/f",
        .server = {{request(), send(kOkReply)}},
        .requests = {requestText("http://xn--bcher-kva.test:8080/f", "xn--bcher-kva.test:8080")},
        .environment = {{"http_proxy", kHttpProxy}},
    }),
    {
        .name = "Status407IsTheProxys",
        .address = kOriginAddress,
        .server = {{request(), send(head("HTTP/1.1 407 Proxy Authentication Required",
                                         {"Content-Length: 0"}))}},
        .requests = {withProxyLogin(kAbsoluteRequest)},
        .failure = "HTTP/1.1 407 Proxy Authentication Required" +
                   refusedBy("http://127.0.0.1:{port}", "origin.test:80"),
        .environment = {{"http_proxy", kHttpProxyWithLogin}},
    },
    {
        .name = "OtherStatusesStayTheStatusLine",
        .address = kOriginAddress,
        .server = {{request(), send(head("HTTP/1.1 502 Bad Gateway", {"Content-Length: 0"}))}},
        .requests = {kAbsoluteRequest},
        .failure = "HTTP/1.1 502 Bad Gateway",
        .environment = {{"http_proxy", kHttpProxy}},
    },
    deliversOk({
        .name = "UpperCaseHttpProxyIsIgnored",
        .address = kFileAddress,
        .server = {{request(), send(kOkReply)}},
        .requests = {kFileRequest},
        .environment = {{"HTTP_PROXY", "http://127.0.0.1:1"}},
    }),
    deliversOk({
        .name = "NoProxyGoesDirect",
        .address = kFileAddress,
        .server = {{request(), send(kOkReply)}},
        .requests = {kFileRequest},
        .environment = {{"http_proxy", "http://127.0.0.1:1"},
                        {"no_proxy", "example.test, 127.0.0.1"}},
    }),
    {
        .name = "ConnectRefused",
        .address = "https://origin.test/f.bin",
        .server = {{request(),
                    send(head("HTTP/1.1 403 Forbidden", {"Content-Length: 5"}) + "nope!")}},
        .requests = {connectRequest("origin.test:443")},
        .failure =
            "HTTP/1.1 403 Forbidden" + refusedBy("http://127.0.0.1:{port}", "origin.test:443"),
        .environment = {{"https_proxy", kHttpProxy}},
    },
    {
        .name = "ConnectWithLoginRefused",
        .address = "https://origin.test/f.bin",
        .server = {{request(), send(head("HTTP/1.0 401 Unauthorized", {"Connection: close"}))}},
        .requests = {withProxyLogin(connectRequest("origin.test:443"))},
        .failure =
            "HTTP/1.0 401 Unauthorized" + refusedBy("http://127.0.0.1:{port}", "origin.test:443"),
        .environment = {{"HTTPS_PROXY", kHttpProxyWithLogin}},
    },
    {
        .name = "ConnectNamesTheTypedPortAndTheAsciiName",
        .address = "https://Bücher.test:8443/f.bin",
        .server = {{request(), send(head("HTTP/1.1 502 Bad Gateway"))}},
        .requests = {connectRequest("xn--bcher-kva.test:8443")},
        .failure = "HTTP/1.1 502 Bad Gateway" +
                   refusedBy("http://127.0.0.1:{port}", "xn--bcher-kva.test:8443"),
        .environment = {{"https_proxy", kHttpProxy}},
    },
    {
        .name = "ConnectAnswerThatIsNotHttp",
        .address = "https://origin.test/f.bin",
        .server = {{request(), send("SSH-2.0-OpenSSH_9.2\r\n\r\n")}},
        .requests = {connectRequest("origin.test:443")},
        .failure = "The proxy's answer is not HTTP." +
                   failedAt("http://127.0.0.1:{port}", "origin.test:443"),
        .environment = {{"https_proxy", kHttpProxy}},
    },
    {
        .name = "ConnectClosedUnanswered",
        .address = "https://origin.test/f.bin",
        .server = {{request(), close()}},
        .requests = {withProxyLogin(connectRequest("origin.test:443"))},
        .failure = kClosedGracefully + failedAt("http://127.0.0.1:{port}", "origin.test:443"),
        .environment = {{"https_proxy", kHttpProxyWithLogin}},
    },
    deliversOk({
        .name = "Socks5hSendsTheNameAndTheOriginGetsTheRequestAsIs",
        .address = kOriginAddress,
        .server = {{receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                    send(kOkReply)}},
        .requests = {kSocksGreeting + kSocksConnectOrigin + kOriginRequest},
        .environment = {{"all_proxy", kSocks5h}},
    }),
    deliversOk({
        .name = "Socks5LooksTheNameUpItself",
        .address = "http://localhost:8080/f",
        .server = {{receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                    send(kOkReply)}},
        .requests = {kSocksGreeting + "\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90"s +
                     requestText("/f", "localhost:8080")},
        .environment = {{"http_proxy", "socks5://127.0.0.1:{port}"}},
    }),
    deliversOk({
        .name = "Socks5AddressLiteralGoesAsAnAddress",
        .address = "http://[::1]:80/f",
        .server = {{receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                    send(kOkReply)}},
        .requests = {kSocksGreeting + "\x05\x01\x00\x04"s + std::string(15, '\0') +
                     "\x01\x00\x50"s + requestText("/f", "[::1]")},
        .environment = {{"http_proxy", kSocks5h}},
    }),
    deliversOk({
        .name = "Socks5LoginThenTheRequest",
        .address = kOriginAddress,
        .server = {{receive(), send("\x05\x02"s), receive(), send("\x01\x00"s), receive(),
                    send(kSocksSucceeded), request(), send(kOkReply)}},
        .requests = {kSocksLoginGreeting + kSocksLogin + kSocksConnectOrigin + kOriginRequest},
        .environment = {{"all_proxy", kSocks5hWithLogin}},
    }),
    deliversOk({
        .name = "Socks5NeedsNoLoginWhenItHasOne",
        .address = kOriginAddress,
        .server = {{receive(), send(kSocksNoLogin), receive(), send(kSocksSucceeded), request(),
                    send(kOkReply)}},
        .requests = {kSocksLoginGreeting + kSocksConnectOrigin + kOriginRequest},
        .environment = {{"all_proxy", kSocks5hWithLogin}},
    }),
    {
        .name = "Socks5LoginRefused",
        .address = kOriginAddress,
        .server = {{receive(), send("\x05\x02"s), receive(), send("\x01\x01"s)}},
        .requests = {kSocksLoginGreeting + kSocksLogin},
        .failure = "The proxy did not accept the user name and password." +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
        .environment = {{"all_proxy", kSocks5hWithLogin}},
    },
    {
        .name = "Socks5AsksForALogin",
        .address = kOriginAddress,
        .server = {{receive(), send("\x05\xff"s)}},
        .requests = {kSocksGreeting},
        .failure = "The proxy asks for a user name and password." +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
        .environment = {{"all_proxy", kSocks5h}},
    },
    {
        .name = "Socks5TakesNeitherWay",
        .address = kOriginAddress,
        .server = {{receive(), send("\x05\xff"s)}},
        .requests = {kSocksLoginGreeting},
        .failure = "The proxy takes neither no login nor a user name and password." +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
        .environment = {{"all_proxy", kSocks5hWithLogin}},
    },
    {
        .name = "Socks5ConnectRefused",
        .address = kOriginAddress,
        .server = {{receive(), send(kSocksNoLogin), receive(),
                    send("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s)}},
        .requests = {kSocksGreeting + kSocksConnectOrigin},
        .failure = "SOCKS5 reply 5: Connection refused" +
                   refusedBy("socks5h://127.0.0.1:{port}", "origin.test:80"),
        .environment = {{"all_proxy", kSocks5h}},
    },
    {
        .name = "Socks5ProxyThatIsNot",
        .address = kOriginAddress,
        .server = {{receive(), send("HTTP/1.1 400 Bad Request\r\n\r\n")}},
        .requests = {kSocksGreeting},
        .failure = "The proxy's answer is not SOCKS5." +
                   failedAt("socks5h://127.0.0.1:{port}", "origin.test:80"),
        .environment = {{"all_proxy", kSocks5h}},
    },
    {
        .name = "Socks5ClosedHalfway",
        .address = kOriginAddress,
        .server = {{receive(), send(kSocksNoLogin), receive(), send("\x05\x00\x00\x01\x7f"s),
                    close()}},
        .requests = {kSocksGreeting + kSocksConnectOrigin},
        .failure = kClosedGracefully + failedAt("socks5h://127.0.0.1:{port}", "origin.test:80"),
        .environment = {{"all_proxy", kSocks5h}},
    },
};

// Each case as every wire case runs, and no failure shows the proxy's
// password.
class ProxyWire : public testing::TestWithParam<std::tuple<WireCase, Feed>> {};

TEST_P(ProxyWire, ExchangesTheseBytes) {
    expectNoPassword(runWireCase(std::get<0>(GetParam()), std::get<1>(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyWire,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Feed::Whole, Feed::Split)),
                         caseFeedName<WireCase>);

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
