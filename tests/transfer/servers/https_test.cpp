// Downloads over https from a real nginx on loopback, with a certificate
// authority made for the test and trusted through SSL_CERT_FILE alone.

#include "served_root.h"
#include "support/wire_support.h"

#include <filesystem>
#include <map>

namespace {

// The content, certificates and server are costly to make, so the tests of a suite share them and
// only read them. HttpsRefused inherits this setup, and GoogleTest runs it again for that suite
// after the first one has been torn down.
class Https : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_content = new std::string(patternBytes(kLargeFileSize));
        s_root = new TemporaryDirectory;
        writeFile(s_root->path() + "/big.bin", *s_content);
        writeFile(s_root->path() + "/my file.bin", std::string_view(*s_content).substr(0, 1000));
        s_certificates = new TestCertificates;
        s_stranger = new TestCertificates;
        // The server comes last because it is given the served directory and the certificate
        // files, which must exist by then. The teardown runs in reverse, so the server is gone
        // before the files it uses.
        s_nginx = new NginxServer(s_root->path(), &s_certificates->files());
    }
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_stranger;
        delete s_certificates;
        delete s_root;
        delete s_content;
    }

    static std::string* s_content;
    static TemporaryDirectory* s_root;
    static TestCertificates* s_certificates;
    static TestCertificates* s_stranger; // an authority nobody trusts
    static NginxServer* s_nginx;
};

std::string* Https::s_content = nullptr;
TemporaryDirectory* Https::s_root = nullptr;
TestCertificates* Https::s_certificates = nullptr;
TestCertificates* Https::s_stranger = nullptr;
NginxServer* Https::s_nginx = nullptr;

TEST_F(Https, DownloadsALargeFileByteExact) {
    // The trust is set up before the client connects and the object lives to the end of the test,
    // so it covers every handshake made here.
    TrustedAuthority trusted(s_certificates->files().authority);
    expectWholeGet(s_nginx->httpsUrl("/big.bin"), *s_content);
}

TEST_F(Https, SplitReceivesGiveTheSameBodyAndTheNameIsEncoded) {
    TrustedAuthority trusted(s_certificates->files().authority);
    RecordingClient client(Feed::Split);
    // The address holds a bare space, which would break the request line if it were sent as it
    // stands. The file is found only if the client encodes it.
    const GetResult result = client.get(s_nginx->httpsUrl("/my file.bin"));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == s_content->substr(0, 1000));
    EXPECT_EQ(result.events, "Begin(1000) Work(1000) End");
}

TEST_F(Https, RedirectsCrossBetweenHttpAndHttps) {
    TrustedAuthority trusted(s_certificates->files().authority);
    // One client makes all three gets, so whatever it keeps from a plain or a secure connection is
    // still there when the next address needs the other kind.
    RecordingClient client;
    for (const std::string& address :
         {s_nginx->url("/to-https"), s_nginx->httpsUrl("/to-http"), s_nginx->httpsUrl("/moved")}) {
        const GetResult result = client.get(address);
        EXPECT_EQ(result.failure, std::nullopt) << address;
        EXPECT_TRUE(result.complete) << address;
        // The bodies are compared inside EXPECT_TRUE so that a mismatch does not print the whole
        // large file; the address tells which get failed.
        EXPECT_TRUE(result.body == *s_content) << address;
    }
}

TEST_F(Https, KeptConnectionCarriesTheNextGet) {
    TrustedAuthority trusted(s_certificates->files().authority);
    RecordingClient client;
    // The bytes a connection has received so far: they start from nothing
    // on a new connection and go on on a kept one.
    std::vector<int64_t> received;
    client.http.Tuning.onReceived = [&](int64_t count) { received.push_back(count); };
    EXPECT_EQ(client.get(s_nginx->httpsUrl("/my file.bin")).failure, std::nullopt);
    ASSERT_FALSE(received.empty());
    // This is the index of the first count that the second get will add. The check above ensures
    // that at least one count exists, so firstGet - 1 below cannot wrap around.
    const std::size_t firstGet = received.size();
    // The name is already encoded this time. It must reach the same file, so the percent sign may
    // not be encoded again into "%2520".
    const GetResult again = client.get(s_nginx->httpsUrl("/my%20file.bin"));
    EXPECT_EQ(again.failure, std::nullopt);
    EXPECT_TRUE(again.body == s_content->substr(0, 1000));
    ASSERT_GT(received.size(), firstGet);
    // If the first get ended at a count of 5000, a kept connection goes on above 5000, while a new
    // one would start again with its own first few bytes.
    EXPECT_GT(received[firstGet], received[firstGet - 1]);
}

// Each case spoils one thing only, the authority or the host name, so the expected text shows
// which check refused the connection.
struct RefusedCase {
    std::string name;
    bool strangerAuthority;
    bool byAddress; // https://127.0.0.1 instead of the certificate's name
    std::string failure;
};

// GoogleTest finds this function by its name and signature and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const RefusedCase& refused, std::ostream* out) {
    *out << refused.name;
}

// WithParamInterface adds GetParam alone. TestWithParam would bring in testing::Test a second
// time, next to the one that Https already has.
class HttpsRefused : public Https, public testing::WithParamInterface<RefusedCase> {};

TEST_P(HttpsRefused, FailsWithItsTextAndDeliversNothing) {
    const RefusedCase& refused = GetParam();
    // The server presents the same certificate in both cases; what changes is the authority the
    // client trusts. With the right authority trusted, only the host name is left to fail.
    TrustedAuthority trusted(refused.strangerAuthority ? s_stranger->files().authority
                                                       : s_certificates->files().authority);
    RecordingClient client;
    std::string address = s_nginx->httpsUrl("/big.bin");
    if (refused.byAddress)
        address = "https://127.0.0.1:" + std::to_string(s_nginx->httpsPort()) + "/big.bin";
    const GetResult result = client.get(address);
    EXPECT_EQ(result.failure, refused.failure);
    // The refusal has to come before any of the response is passed on, so there is not even a
    // Begin event.
    EXPECT_EQ(result.events, "");
    EXPECT_EQ(result.body, "");
    EXPECT_FALSE(result.complete);
}

// The name given by the lambda becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsRefused,
    testing::Values(
        RefusedCase{"UntrustedAuthority", true, false,
                    "The server's certificate is not trusted: unable to get local issuer "
                    "certificate."},
        RefusedCase{"AnotherHostName", false, true,
                    "The server's certificate is for another host name."}),
    [](const auto& tested) { return tested.param.name; });

TEST(HttpsPlain, PlainServerOnAnHttpsAddressFailsClearly) {
    TemporaryDirectory root;
    writeFile(root.path() + "/f.bin", "plain");
    // Without certificate files this server is used for plain http alone, so the client's hello
    // meets a server that does not speak TLS on that port.
    NginxServer nginx(root.path());
    RecordingClient client;
    const GetResult result =
        client.get("https://127.0.0.1:" + std::to_string(nginx.port()) + "/f.bin");
    // The check must stop the test here, because the next lines dereference the failure.
    ASSERT_TRUE(result.failure);
    // Only the start of the text is fixed. What follows the colon is left open and printed if the
    // check fails.
    EXPECT_TRUE(result.failure->starts_with("The secure connection to the server failed: "))
        << *result.failure;
    EXPECT_EQ(result.events, "");
}

// The handshake against a server that takes the connection and never
// answers: the client's hello is all it gets.
struct HelloCase {
    std::string name;
    std::string host; // "{port}" is filled in
    bool namesHost;   // whether the hello carries the host name (SNI)
};

void PrintTo(const HelloCase& hello, std::ostream* out) {
    *out << hello.name;
}

class TlsHello : public testing::TestWithParam<HelloCase> {};

TEST_P(TlsHello, NamesTheHostForNamesOnlyAndCancelEndsTheHandshake) {
    using namespace script;
    ScriptServer server({{pause(3000)}});
    RecordingClient client;
    int pumps = 0;
    bool sent = false;
    client.http.Tuning.onSent = [&](int64_t) { sent = true; };
    // A few rounds of waiting for the server's answer, then Cancel.
    client.onPump = [&] {
        // Testing for exactly the fourth round calls Disconnect once, even if the client pumps
        // again while it winds down. By then the hello is on its way and the client is waiting for
        // the answer.
        if (++pumps == 4)
            client.http.Disconnect();
    };
    const GetResult result =
        client.get("https://" + GetParam().host + ":" + std::to_string(server.port()) + "/f.bin");
    EXPECT_EQ(result.failure, "Not Connected");
    EXPECT_EQ(result.events, "");
    EXPECT_FALSE(sent) << "no request goes out before the handshake";
    const std::vector<std::string> received = server.finish();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_FALSE(received[0].empty());
    EXPECT_EQ(received[0][0], '\x16') << "a TLS handshake record";
    // The hello is not encrypted, so a plain search finds a host name in it. Comparing the two
    // truth values checks both directions: "localhost" has to be there, an address must not be.
    EXPECT_EQ(received[0].find(GetParam().host) != std::string::npos, GetParam().namesHost);
}

INSTANTIATE_TEST_SUITE_P(Hosts, TlsHello,
                         testing::Values(HelloCase{"Name", "localhost", true},
                                         HelloCase{"AddressLiteral", "127.0.0.1", false},
                                         // Read as the connection reads it:
                                         // the address 127.0.0.1.
                                         HelloCase{"AddressWithLeadingZero", "127.0.0.01", false}),
                         [](const auto& tested) { return tested.param.name; });

TEST(TlsHandshake, ThatNeverEndsTimesOutLikeAConnect) {
    using namespace script;
    ScriptServer server({{pause(3000)}});
    RecordingClient client;
    // The server accepts the connection but stays silent for 3000 ms, so the 300 ms run out during
    // the handshake. It falls under the connect limit and fails with the same text.
    client.http.Tuning.connectLimitMs = 300;
    const GetResult result =
        client.get("https://127.0.0.1:" + std::to_string(server.port()) + "/f.bin");
    EXPECT_EQ(result.failure, "Connect timed out.");
    server.finish();
}

TEST(TlsHandshake, KeptPlainConnectionNeverCarriesAnHttpsRequest) {
    using namespace script;
    // After its reply the first connection stays open for another 3000 ms, so it would still be
    // there to reuse. The second one never answers the hello, which is why the https get is
    // expected to time out.
    ScriptServer server({{request(), send(kOkReply), pause(3000)}, {pause(3000)}});
    RecordingClient client;
    client.http.Tuning.connectLimitMs = 300;
    // Both gets use the same host and port, so the scheme is the only thing that can keep them
    // apart.
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(client.get("http://" + hostPort + "/f.bin").body, "ok");
    EXPECT_EQ(client.get("https://" + hostPort + "/f.bin").failure, "Connect timed out.");
    const std::vector<std::string> received = server.finish();
    ASSERT_EQ(received.size(), 2u);
    // An exact match shows that nothing followed the http request on the first connection, neither
    // a hello nor a second request.
    EXPECT_EQ(received[0], requestText("/f.bin", hostPort));
    ASSERT_FALSE(received[1].empty());
    EXPECT_EQ(received[1][0], '\x16') << "a TLS handshake on a connection of its own";
}

} // namespace

// A body held to a rate per connection comes over several connections at
// once. The further ones resume the TLS session the server issued to the
// first where the server allows it, and make full handshakes where it does
// not; the file is byte-exact either way.
struct SessionsCase {
    std::string name;
    TlsSettings settings;
    std::string further; // nginx's word for each further connection
};

void PrintTo(const SessionsCase& sessions, std::ostream* out) {
    *out << sessions.name;
}

// The certificates are shared by all cases, while each test starts an nginx of its own, because
// the TLS settings differ from case to case.
class HttpsSessions : public testing::TestWithParam<SessionsCase> {
  protected:
    static void SetUpTestSuite() { s_certificates = new TestCertificates; }
    static void TearDownTestSuite() { delete s_certificates; }
    static TestCertificates* s_certificates;
};

TestCertificates* HttpsSessions::s_certificates = nullptr;

TEST_P(HttpsSessions, FurtherConnectionsResumeWhereTheServerAllows) {
    TemporaryDirectory root;
    // This is four seconds' worth of data at the capped rate, enough to make further connections
    // worthwhile.
    const std::string content = patternBytes(4 * kCappedBytesPerSecond);
    std::filesystem::create_directory(root.path() + "/capped");
    writeFile(root.path() + "/capped/big.bin", content);
    NginxServer nginx(root.path(), &s_certificates->files(), GetParam().settings);
    TrustedAuthority trusted(s_certificates->files().authority);
    RecordingClient client;
    const GetResult result = client.get(nginx.httpsUrl("/capped/big.bin"));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.body == content);
    // Each connection's word, by its serial number, the first one's first.
    std::map<int64_t, std::string> reused;
    for (const HttpsRequest& request :
         nginx.httpsRequestsOnceSent("/capped/big.bin", static_cast<int64_t>(content.size()))) {
        reused[request.connection] = request.reused;
        EXPECT_EQ(request.protocol, GetParam().settings.protocols) << request.connection;
    }
    // This also guards what follows: with no entry begin() could not be read, and with a single
    // one the loop would check nothing.
    ASSERT_GE(reused.size(), 2u) << "a capped body comes over several connections";
    EXPECT_EQ(reused.begin()->second, ".") << "the first connection makes a full handshake";
    for (auto further = std::next(reused.begin()); further != reused.end(); ++further)
        EXPECT_EQ(further->second, GetParam().further) << "connection " << further->first;
}

// nginx writes "r" for a resumed session and "." for a full handshake. Each protocol runs with
// resumption on and off, so the further connections are seen to take both ways.
INSTANTIATE_TEST_SUITE_P(Servers, HttpsSessions,
                         testing::Values(SessionsCase{"Tls13Tickets", {"TLSv1.3", true}, "r"},
                                         SessionsCase{"Tls12Tickets", {"TLSv1.2", true}, "r"},
                                         SessionsCase{"Tls13NoResumption", {"TLSv1.3", false}, "."},
                                         SessionsCase{
                                             "Tls12NoResumption", {"TLSv1.2", false}, "."}),
                         [](const auto& tested) { return tested.param.name; });
