// Downloads through real proxies on loopback, each started by the test:
// tinyproxy for http and CONNECT, microsocks for SOCKS5, with and without a
// login, from nginx over http and https; a capped https body over several
// tunnels that resume one TLS session; no_proxy; a redirect out of the
// proxy's reach; and the failures a user meets behind a proxy, none of
// which shows the password.

#include "served_root.h"
#include "support/proxy_servers.h"
#include "support/wire_support.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace {

constexpr std::size_t kBigFile = 4 * 1024 * 1024;
constexpr std::size_t kSmallFile = 1000;
const ProxyLogin kLogin{"alice", "s3cret"};
const ProxyLogin kWrongLogin{"alice", "wrong-s3cret"};
// The base64 of the logins, as Proxy-Authorization carries them.
const std::string kPasswordTexts[] = {"s3cret", "YWxpY2U6czNjcmV0", "YWxpY2U6d3Jvbmctc3NjcmV0"};

void expectNoPassword(const std::optional<std::string>& failure) {
    ASSERT_TRUE(failure);
    for (const std::string& text : kPasswordTexts)
        EXPECT_EQ(failure->find(text), std::string::npos) << *failure;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class RealProxies : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_content = new std::string(patternBytes(kBigFile));
        s_root = new TemporaryDirectory;
        writeFile(s_root->path() + "/big.bin", *s_content);
        writeFile(s_root->path() + "/small.bin", s_content->substr(0, kSmallFile));
        s_certificates = new TestCertificates;
        s_nginx = new NginxServer(s_root->path(), &s_certificates->files());
        s_tinyproxy = new Tinyproxy;
        s_guardedTinyproxy = new Tinyproxy({.login = kLogin});
        s_refusingTinyproxy = new Tinyproxy({.refuseConnect = true});
        s_socks = new SocksServer;
        s_guardedSocks = new SocksServer(kLogin);
    }
    static void TearDownTestSuite() {
        delete s_guardedSocks;
        delete s_socks;
        delete s_refusingTinyproxy;
        delete s_guardedTinyproxy;
        delete s_tinyproxy;
        delete s_nginx;
        delete s_certificates;
        delete s_root;
        delete s_content;
    }

    // A get with these proxy variables, the test authority trusted.
    static GetResult getThrough(const ProxyEnvironment& environment, const std::string& address,
                                std::vector<int64_t>* counts = nullptr) {
        TrustedAuthority trusted(s_certificates->files().authority);
        RecordingClient client;
        client.http.Environment = environment;
        if (counts)
            client.onWork = [counts](int64_t count) { counts->push_back(count); };
        return client.get(address);
    }

    static std::string httpsAuthority() {
        return "localhost:" + std::to_string(s_nginx->httpsPort());
    }

    static std::string* s_content;
    static TemporaryDirectory* s_root;
    static TestCertificates* s_certificates;
    static NginxServer* s_nginx;
    static Tinyproxy* s_tinyproxy;
    static Tinyproxy* s_guardedTinyproxy;
    static Tinyproxy* s_refusingTinyproxy;
    static SocksServer* s_socks;
    static SocksServer* s_guardedSocks;
};

std::string* RealProxies::s_content = nullptr;
TemporaryDirectory* RealProxies::s_root = nullptr;
TestCertificates* RealProxies::s_certificates = nullptr;
NginxServer* RealProxies::s_nginx = nullptr;
Tinyproxy* RealProxies::s_tinyproxy = nullptr;
Tinyproxy* RealProxies::s_guardedTinyproxy = nullptr;
Tinyproxy* RealProxies::s_refusingTinyproxy = nullptr;
SocksServer* RealProxies::s_socks = nullptr;
SocksServer* RealProxies::s_guardedSocks = nullptr;

// One way through a proxy: the variable set to it, and the address asked.
struct Road {
    std::string name;
    std::function<std::string()> proxy;
    bool https;
    // The request line tinyproxy logs for this road; empty for a SOCKS proxy.
    std::function<std::string()> logged = [] { return std::string(); };
    std::function<const Tinyproxy*()> tinyproxy = [] { return nullptr; };
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

class ThroughAProxy : public RealProxies, public testing::WithParamInterface<Road> {
  public:
    static std::vector<Road> roads() {
        const auto plainLine = [] { return "GET " + s_nginx->url("/big.bin") + " HTTP/1.1"; };
        const auto connectLine = [] { return "CONNECT " + httpsAuthority() + " HTTP/1.1"; };
        return {
            {"HttpThroughTinyproxy", [] { return s_tinyproxy->address(); }, false, plainLine,
             [] { return s_tinyproxy; }},
            {"HttpsThroughTinyproxy", [] { return s_tinyproxy->address(); }, true, connectLine,
             [] { return s_tinyproxy; }},
            {"HttpThroughTinyproxyWithLogin", [] { return s_guardedTinyproxy->address(); }, false,
             plainLine, [] { return s_guardedTinyproxy; }},
            {"HttpsThroughTinyproxyWithLogin", [] { return s_guardedTinyproxy->address(); }, true,
             connectLine, [] { return s_guardedTinyproxy; }},
            {"HttpThroughSocks5", [] { return s_socks->address("socks5"); }, false},
            {"HttpsThroughSocks5h", [] { return s_socks->address("socks5h"); }, true},
            {"HttpThroughSocks5hWithLogin", [] { return s_guardedSocks->address("socks5h"); },
             false},
            {"HttpsThroughSocks5WithLogin", [] { return s_guardedSocks->address("socks5"); }, true},
        };
    }
};

TEST_P(ThroughAProxy, DownloadsByteExact) {
    const Road& road = GetParam();
    std::vector<int64_t> counts;
    const GetResult result =
        getThrough({{road.https ? "https_proxy" : "http_proxy", road.proxy()}},
                   road.https ? s_nginx->httpsUrl("/big.bin") : s_nginx->url("/big.bin"), &counts);
    expectWholeDownload(result, counts, *s_content);
    if (const Tinyproxy* tinyproxy = road.tinyproxy()) {
        EXPECT_TRUE(contains(tinyproxy->requests(), road.logged())) << "not through the proxy";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ThroughAProxy, testing::ValuesIn(ThroughAProxy::roads()),
                         [](const auto& tested) { return tested.param.name; });

// A body held to a rate per connection, through a proxy: the further
// connections take the same road and resume the TLS session the first one
// was issued, inside their tunnels.
class CappedThroughAProxy : public ThroughAProxy {};

TEST_P(CappedThroughAProxy, FurtherConnectionsResumeInsideTheirTunnels) {
    const Road& road = GetParam();
    const std::string capped = patternBytes(4 * kCappedBytesPerSecond);
    std::filesystem::create_directories(s_root->path() + "/capped");
    writeFile(s_root->path() + "/capped/" + road.name, capped);
    const std::string path = "/capped/" + road.name;
    const GetResult result = getThrough({{"https_proxy", road.proxy()}}, s_nginx->httpsUrl(path));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == capped);
    std::map<int64_t, std::string> reused; // by connection, the first one's first
    for (const HttpsRequest& request :
         s_nginx->httpsRequestsOnceSent(path, static_cast<int64_t>(capped.size())))
        reused[request.connection] = request.reused;
    ASSERT_GE(reused.size(), 2u) << "a capped body comes over several connections";
    EXPECT_EQ(reused.begin()->second, ".");
    for (auto further = std::next(reused.begin()); further != reused.end(); ++further)
        EXPECT_EQ(further->second, "r") << "connection " << further->first;
    if (const Tinyproxy* tinyproxy = road.tinyproxy()) {
        const std::vector<std::string> lines = tinyproxy->requests();
        EXPECT_GE(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), road.logged())),
                  reused.size())
            << "every connection through the proxy";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, CappedThroughAProxy, testing::ValuesIn([] {
                             std::vector<Road> secure;
                             for (const Road& road : ThroughAProxy::roads())
                                 if (road.https && road.name.find("Login") == std::string::npos)
                                     secure.push_back(road);
                             return secure;
                         }()),
                         [](const auto& tested) { return tested.param.name; });

// The failures a proxy gives: which side failed, and no password in them.
struct Refusal {
    std::string name;
    std::function<std::string()> proxy;
    bool https;
    std::function<std::string()> failure;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusedByAProxy : public RealProxies, public testing::WithParamInterface<Refusal> {
  public:
    static std::vector<Refusal> refusals() {
        const auto refusedBy = [](const std::string& proxy, const std::string& origin) {
            return "\r\nThe proxy " + proxy + " refused to connect to " + origin + ".";
        };
        const auto shown = [](int port, const char* scheme = "http") {
            return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
        };
        return {
            // tinyproxy answers a wrong login with 401, not 407: through an
            // absolute-form request it reads as any server's status line.
            {"WrongLoginForHttp", [] { return s_guardedTinyproxy->address(kWrongLogin); }, false,
             [] { return "HTTP/1.0 401 Unauthorized"; }},
            {"NoLoginForHttp", [] { return s_guardedTinyproxy->address(ProxyLogin{}); }, false,
             [=] {
                 return "HTTP/1.0 407 Proxy Authentication Required" +
                        refusedBy(shown(s_guardedTinyproxy->port()),
                                  "127.0.0.1:" + std::to_string(s_nginx->port()));
             }},
            {"WrongLoginForConnect", [] { return s_guardedTinyproxy->address(kWrongLogin); }, true,
             [=] {
                 return "HTTP/1.0 401 Unauthorized" +
                        refusedBy(shown(s_guardedTinyproxy->port()), httpsAuthority());
             }},
            {"ConnectRefused", [] { return s_refusingTinyproxy->address(); }, true,
             [=] {
                 return "HTTP/1.1 403 Access violation" +
                        refusedBy(shown(s_refusingTinyproxy->port()), httpsAuthority());
             }},
            {"WrongLoginForSocks", [] { return s_guardedSocks->address("socks5h", kWrongLogin); },
             true,
             [=] {
                 return "The proxy did not accept the user name and password." +
                        refusedBy(shown(s_guardedSocks->port(), "socks5h"), httpsAuthority());
             }},
            {"NoLoginForSocks", [] { return s_guardedSocks->address("socks5", ProxyLogin{}); },
             false,
             [=] {
                 return "The proxy asks for a user name and password." +
                        refusedBy(shown(s_guardedSocks->port(), "socks5"),
                                  "127.0.0.1:" + std::to_string(s_nginx->port()));
             }},
            {"Unreachable",
             [] { return "http://alice:s3cret@127.0.0.1:" + std::to_string(closedPort()); }, false,
             nullptr},
        };
    }
};

TEST_P(RefusedByAProxy, SaysWhichSideFailedAndNeverShowsThePassword) {
    const Refusal& refusal = GetParam();
    const std::string proxy = refusal.proxy();
    const GetResult result =
        getThrough({{"all_proxy", proxy}},
                   refusal.https ? s_nginx->httpsUrl("/small.bin") : s_nginx->url("/small.bin"));
    if (refusal.failure) {
        EXPECT_EQ(result.failure, refusal.failure());
    } else {
        const std::string port = proxy.substr(proxy.rfind(':') + 1);
        EXPECT_EQ(result.failure, "Socket Error # 10061\r\nConnection refused.\r\nThe proxy "
                                  "http://127.0.0.1:" +
                                      port + " cannot be reached.");
    }
    EXPECT_EQ(result.events, "");
    expectNoPassword(result.failure);
}

INSTANTIATE_TEST_SUITE_P(Failures, RefusedByAProxy, testing::ValuesIn(RefusedByAProxy::refusals()),
                         [](const auto& tested) { return tested.param.name; });

// no_proxy: with a proxy that cannot be reached, a covered host downloads
// directly and any other fails naming the proxy.
struct NoProxyRow {
    std::string name;
    std::string variable;
    std::string noProxy;
    std::string host;
    bool direct;
};

void PrintTo(const NoProxyRow& row, std::ostream* out) {
    *out << row.name;
}

class NoProxy : public RealProxies, public testing::WithParamInterface<NoProxyRow> {};

TEST_P(NoProxy, ReachesTheCoveredHostsDirectly) {
    const NoProxyRow& row = GetParam();
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort());
    const GetResult result =
        getThrough({{"http_proxy", unreachable}, {row.variable, row.noProxy}},
                   "http://" + row.host + ":" + std::to_string(s_nginx->port()) + "/small.bin");
    if (row.direct) {
        EXPECT_EQ(result.failure, std::nullopt);
        EXPECT_TRUE(result.body == s_content->substr(0, kSmallFile));
    } else {
        EXPECT_EQ(result.failure, "Socket Error # 10061\r\nConnection refused.\r\nThe proxy " +
                                      unreachable + " cannot be reached.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoProxy,
    testing::Values(NoProxyRow{"Name", "no_proxy", "localhost", "localhost", true},
                    NoProxyRow{"NameLetterCase", "no_proxy", "LocalHost", "localhost", true},
                    NoProxyRow{"LeadingDot", "no_proxy", ".localhost", "localhost", true},
                    NoProxyRow{"Address", "no_proxy", "127.0.0.1", "127.0.0.1", true},
                    NoProxyRow{"Range", "no_proxy", "10.0.0.0/8, 127.0.0.0/8", "127.0.0.1", true},
                    NoProxyRow{"Star", "no_proxy", "*", "localhost", true},
                    NoProxyRow{"UpperCaseVariable", "NO_PROXY", "localhost", "localhost", true},
                    NoProxyRow{"OtherName", "no_proxy", "example.test", "localhost", false},
                    NoProxyRow{"OtherAddress", "no_proxy", "127.0.0.2", "127.0.0.1", false},
                    NoProxyRow{"NameIsNotTheAddress", "no_proxy", "localhost", "127.0.0.1", false}),
    [](const auto& tested) { return tested.param.name; });

// Each request decides for its own host: an https address through the
// proxy redirects to an http one that no_proxy covers, and that request
// goes direct (through the proxy it would fail: http_proxy cannot be
// reached).
TEST_F(RealProxies, RedirectToAHostInNoProxyGoesDirect) {
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort());
    const GetResult result = getThrough({{"https_proxy", s_tinyproxy->address()},
                                         {"http_proxy", unreachable},
                                         {"no_proxy", "127.0.0.1"}},
                                        s_nginx->httpsUrl("/to-http"));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == *s_content);
    EXPECT_TRUE(contains(s_tinyproxy->requests(), "CONNECT " + httpsAuthority() + " HTTP/1.1"));
}

// What the origin receives through an http proxy with a login: its own
// request in origin form, the cookies it set, and never the proxy's login.
TEST_F(RealProxies, OriginGetsItsRequestAndCookiesButNeverTheProxyLogin) {
    using namespace script;
    const std::string reply =
        head(kOkStatus, {"Set-Cookie: a=1; Path=/", "Content-Length: 2"}) + "ok";
    ScriptServer origin({{request(), send(reply)}, {request(), send(kOkReply)}});
    RecordingClient client;
    client.http.Environment = {{"http_proxy", s_guardedTinyproxy->address()}};
    const std::string address = origin.fillIn("http://{host}/dir/file.zip");
    EXPECT_EQ(client.get(address).body, "ok");
    EXPECT_EQ(client.get(address).body, "ok");
    client.http.Disconnect();
    const std::vector<std::string> received = origin.finish();
    ASSERT_EQ(received.size(), 2u);
    for (const std::string& request : received) {
        EXPECT_TRUE(request.starts_with("GET /dir/file.zip HTTP/1.1\r\n")) << request;
        EXPECT_NE(request.find(origin.fillIn("\r\nHost: {host}\r\n")), std::string::npos);
        EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos) << request;
        EXPECT_EQ(request.find("YWxpY2U6czNjcmV0"), std::string::npos) << request;
    }
    EXPECT_EQ(received[0].find("Cookie:"), std::string::npos);
    EXPECT_NE(received[1].find("\r\nCookie: a=1\r\n"), std::string::npos) << received[1];
}

// Through SOCKS5 the origin receives exactly what it would directly.
TEST_F(RealProxies, OriginGetsTheSameBytesThroughSocks) {
    using namespace script;
    ScriptServer origin({{request(), send(kOkReply)}});
    RecordingClient client;
    client.http.Environment = {{"all_proxy", s_guardedSocks->address("socks5h")}};
    EXPECT_EQ(client.get(origin.fillIn(kFileAddress)).body, "ok");
    client.http.Disconnect();
    EXPECT_EQ(origin.finish(), std::vector{origin.fillIn(kFileRequest)});
}

} // namespace
