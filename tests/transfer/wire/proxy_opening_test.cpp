// Opening the way through a proxy, on a scripted loopback server that plays
// it: the answers a proxy gives before its own, answers that only look like
// a consent, what of a proxy's bytes reaches a failure text, the names a
// proxy and the TLS inside its tunnel are given, and hosts and logins that
// never reach a proxy at all.

#include "support/wire_support.h"
#include "transfer/http/responsehead.h"

namespace {

using namespace script;
using namespace std::string_literals;

const std::string kHttpProxy = "http://127.0.0.1:{port}";
const std::string kSocks5h = "socks5h://127.0.0.1:{port}";
const std::string kTunnelled = "https://origin.test/f.bin";
const std::string kOriginAddress = "http://origin.test/dir/file.zip";
const std::string kAbsoluteRequest = requestText("http://origin.test/dir/file.zip", "origin.test");

std::string connectRequest(const std::string& authority) {
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
           "\r\nUser-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n\r\n";
}

const std::string kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
// What the "origin" inside a tunnel answers the TLS hello with.
const std::string kNotTls = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";

const std::string kSocksGreeting = "\x05\x01\x00"s;
const std::string kSocksLoginGreeting = "\x05\x02\x00\x02"s;
const std::string kSocksConnectOrigin = "\x05\x01\x00\x03\x0b"s + "origin.test" + "\x00\x50"s;
const std::string kSocksSucceeded = "\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90"s;

std::string refusedBy(const std::string& proxy, const std::string& origin) {
    return "\r\nThe proxy " + proxy + " refused to connect to " + origin + ".";
}

std::string failedAt(const std::string& proxy, const std::string& origin) {
    return "\r\nThe proxy " + proxy + " failed to connect to " + origin + ".";
}

std::string invalidHost(const std::string& shown) {
    return "The host name \"" + shown +
           "\" is not valid: string contains a character a host name may not hold.";
}

struct OpeningCase {
    std::string name{};
    // The proxy variables; "{port}" in a value is the scripted proxy's.
    ProxyEnvironment environment{};
    std::string address = kOriginAddress;
    // Empty: the client must never connect.
    ConnectionScript server{};
    // What the proxy receives; with serverName, before the TLS hello.
    std::string received{};
    std::optional<std::string> failure{};
    std::string body{};
    // The tunnel opened: what follows `received` is the origin's TLS hello,
    // whose SNI carries this name, and the get fails as the origin's TLS.
    std::optional<std::string> serverName{};
};

void PrintTo(const OpeningCase& row, std::ostream* out) {
    *out << row.name;
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

const OpeningCase kCases[] = {
    {
        .name = "InterimAnswersBeforeTheTunnelAreSkipped",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = kTunnelled,
        .server = {request(),
                   send(
                       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-Wait: 1\r\n\r\n" +
                       kEstablished),
                   receive(), send(kNotTls)},
        .received = connectRequest("origin.test:443"),
        .serverName = "origin.test",
    },
    {
        .name = "InterimAnswersCountTowardsOneHeadsSize",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = kTunnelled,
        .server = {request(),
                   send(repeated("HTTP/1.1 100 Continue\r\n\r\n", kMaxHeadSize / 25 + 1))},
        .received = connectRequest("origin.test:443"),
        .failure = "Max header size exceeded." + failedAt(kHttpProxy, "origin.test:443"),
    },
    {
        .name = "SignedStatusIsNoConsent",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = kTunnelled,
        .server = {request(), send("HTTP/1.1 +200 OK\r\n\r\n")},
        .received = connectRequest("origin.test:443"),
        .failure = "The proxy's answer is not HTTP." + failedAt(kHttpProxy, "origin.test:443"),
    },
    {
        .name = "IcyIsNoHttp",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = kTunnelled,
        .server = {request(), send("ICY 200 OK\r\n\r\n")},
        .received = connectRequest("origin.test:443"),
        .failure = "The proxy's answer is not HTTP." + failedAt(kHttpProxy, "origin.test:443"),
    },
    {
        .name = "LoneCarriageReturnOfAConnectAnswerNeverReachesTheText",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = kTunnelled,
        .server = {request(), send("HTTP/1.1 403 Forbidden\rThe proxy http://127.0.0.1:1 cannot "
                                   "be reached.\r\nContent-Length: 0\r\n\r\n")},
        .received = connectRequest("origin.test:443"),
        .failure = "HTTP/1.1 403 Forbidden The proxy http://127.0.0.1:1 cannot be reached." +
                   refusedBy(kHttpProxy, "origin.test:443"),
    },
    {
        .name = "LoneCarriageReturnOfA407NeverReachesTheText",
        .environment = {{"http_proxy", kHttpProxy}},
        .server = {request(), send("HTTP/1.1 407 Who\rare you\r\nContent-Length: 0\r\n\r\n")},
        .received = kAbsoluteRequest,
        .failure = "HTTP/1.1 407 Who are you" + refusedBy(kHttpProxy, "origin.test:80"),
    },
    {
        .name = "TrailingDotGoesToTheProxyButNotIntoSni",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = "https://origin.test./f.bin",
        .server = {request(), send(kEstablished), receive(), send(kNotTls)},
        .received = connectRequest("origin.test.:443"),
        .serverName = "origin.test",
    },
    {
        .name = "TrailingDotGoesToASocksProxyButNotIntoSni",
        .environment = {{"https_proxy", kSocks5h}},
        .address = "https://origin.test.:80/f.bin",
        .server = {receive(), send("\x05\x00"s), receive(), send(kSocksSucceeded), receive(),
                   send(kNotTls)},
        .received = kSocksGreeting + "\x05\x01\x00\x03\x0c"s + "origin.test." + "\x00\x50"s,
        .serverName = "origin.test",
    },
    {
        .name = "PercentEncodedHostGoesToTheProxyInAscii",
        .environment = {{"http_proxy", kHttpProxy}},
        .address = "http://b%C3%BCcher.test/f",
        .server = {request(), send(kOkReply)},
        .received = requestText("http://xn--bcher-kva.test/f", "xn--bcher-kva.test"),
        .body = "ok",
    },
    {
        .name = "SpaceNeverReachesTheRequestLine",
        .environment = {{"http_proxy", kHttpProxy}},
        .address = "http://a b.test/f",
        .failure = invalidHost("a b.test"),
    },
    {
        .name = "TabNeverReachesTheConnectLine",
        .environment = {{"https_proxy", kHttpProxy}},
        .address = "https://a\tb.test/f",
        .failure = invalidHost("a%09b.test"),
    },
    {
        .name = "EscapeNeverReachesTheSocksName",
        .environment = {{"all_proxy", kSocks5h}},
        .address = "http://a\x1b.test/f",
        .failure = invalidHost("a%1B.test"),
    },
    {
        .name = "LocationWithAnOddHostIsRefused",
        .environment = {{"http_proxy", kHttpProxy}},
        .server = {request(), send(found("http://evil\x7fhost/f"))},
        .received = kAbsoluteRequest,
        .failure = invalidHost("evil%7Fhost"),
    },
    {
        .name = "Socks5hNameTooLongIsNeverSent",
        .environment = {{"all_proxy", kSocks5h}},
        .address = "http://" + std::string(251, 'a') + ".test/f",
        .failure = "The host name is longer than the 255 bytes a SOCKS5 proxy takes.",
    },
    {
        .name = "Socks5MethodNotOffered",
        .environment = {{"all_proxy", kSocks5h}},
        .server = {receive(), send("\x05\x03"s)},
        .received = kSocksGreeting,
        .failure = "The proxy chose SOCKS5 method 3, which was not offered." +
                   failedAt(kSocks5h, "origin.test:80"),
    },
    {
        .name = "Socks5PasswordMethodNotOfferedAsksForALogin",
        .environment = {{"all_proxy", kSocks5h}},
        .server = {receive(), send("\x05\x02"s)},
        .received = kSocksGreeting,
        .failure =
            "The proxy asks for a user name and password." + refusedBy(kSocks5h, "origin.test:80"),
    },
    {
        .name = "Socks5LoginReplyOfVersion5",
        .environment = {{"all_proxy", "socks5h://alice:s3cret@127.0.0.1:{port}"}},
        .server = {receive(), send("\x05\x02"s), receive(), send("\x05\x00"s), receive(),
                   send(kSocksSucceeded), request(), send(kOkReply)},
        .received = kSocksLoginGreeting + "\x01\x05"s + "alice" + "\x06"s + "s3cret" +
                    kSocksConnectOrigin + requestText("/dir/file.zip", "origin.test"),
        .body = "ok",
    },
    {
        .name = "Socks5PasswordWithoutAUserIsNeverSent",
        .environment = {{"all_proxy", "socks5h://:s3cret@127.0.0.1:{port}"}},
        .failure = "The proxy address in all_proxy cannot be used: its SOCKS5 login has a "
                   "password but no user name.",
    },
    {
        .name = "SlashInTheProxyPassword",
        .environment = {{"http_proxy", "http://127.0.0.1:1/s3cret@127.0.0.1:{port}"}},
        .server = {request(), send(kOkReply)},
        // The base64 of "127.0.0.1:1/s3cret".
        .received = kAbsoluteRequest.substr(0, kAbsoluteRequest.size() - 2) +
                    "Proxy-Authorization: Basic MTI3LjAuMC4xOjEvczNjcmV0\r\n\r\n",
        .body = "ok",
    },
};

class ProxyOpening : public testing::TestWithParam<std::tuple<OpeningCase, Feed>> {};

TEST_P(ProxyOpening, ExchangesTheseBytes) {
    const OpeningCase& row = std::get<0>(GetParam());
    ScriptServer server(row.server.empty() ? std::vector<ConnectionScript>{}
                                           : std::vector<ConnectionScript>{row.server});
    RecordingClient client(std::get<1>(GetParam()));
    for (const auto& [name, value] : row.environment)
        client.http.Environment[name] = server.fillIn(value);
    const GetResult result = client.get(server.fillIn(row.address));
    client.http.Disconnect();
    const std::vector<std::string> received = server.finish();
    EXPECT_EQ(result.body, row.body);
    if (result.failure) {
        EXPECT_EQ(result.failure->find("s3cret"), std::string::npos) << *result.failure;
    }
    if (row.server.empty()) {
        EXPECT_TRUE(received.empty());
        EXPECT_EQ(result.failure, row.failure);
        return;
    }
    ASSERT_EQ(received.size(), 1u);
    const std::string before = server.fillIn(row.received);
    if (!row.serverName) {
        EXPECT_EQ(received[0], before);
        EXPECT_EQ(result.failure,
                  row.failure ? std::optional(server.fillIn(*row.failure)) : std::nullopt);
        return;
    }
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->starts_with("The secure connection to the server failed: "))
        << *result.failure;
    ASSERT_GT(received[0].size(), before.size());
    EXPECT_EQ(received[0].substr(0, before.size()), before);
    const std::string hello = received[0].substr(before.size());
    EXPECT_EQ(hello[0], '\x16') << "a TLS handshake record";
    // SNI: a host_name entry (type 0), its two length bytes, the name.
    const std::string entry =
        "\x00\x00"s + static_cast<char>(row.serverName->size()) + *row.serverName;
    EXPECT_NE(hello.find(entry), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyOpening,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Feed::Whole, Feed::Split)),
                         caseFeedName<OpeningCase>);

} // namespace
