// The client against scripted servers that speak TLS, or pretend to: what a
// hostile or broken server can do to a secure connection, and how a secure
// connection ends. The certificates come from a throwaway authority.

#include "support/nginx_server.h"
#include "support/wire_support.h"
#include "transfer/net/connection.h"
#include "transfer/net/tls.h"
#include "transfer/net/tlstickets.h"
#include "transfer/text/failures.h"

#include <chrono>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace script;
using Clock = std::chrono::steady_clock;

const std::string kServerClosedTls =
    "The secure connection to the server failed: the server closed the connection.";

std::string httpsAddress(const ScriptServer& server, std::string_view host = "localhost",
                         std::string_view target = "/f.bin") {
    return "https://" + std::string(host) + ":" + std::to_string(server.port()) +
           std::string(target);
}

class TlsServer : public testing::Test {
  protected:
    static void SetUpTestSuite() { s_certificates = new TestCertificates; }
    static void TearDownTestSuite() { delete s_certificates; }
    static const TlsFiles* files() { return &s_certificates->files(); }

    TrustedAuthority m_trusted{s_certificates->files().authority};
    static TestCertificates* s_certificates; // for localhost
};

TestCertificates* TlsServer::s_certificates = nullptr;

// A kept connection whose next request, three TLS records of cookies, meets
// a server that read the first record and went: the second record draws an
// RST, and the third is a write to a reset connection, which raises SIGPIPE
// unless the write says otherwise. The pauses between the records give the
// server and the RST their time.
TEST_F(TlsServer, WriteToAResetConnectionFailsWithATextAndNeverASignal) {
    std::string redirect = "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n";
    for (int i = 0; i < 48; ++i)
        redirect += "Set-Cookie: c" + std::to_string(i) + "=" + std::string(1000, 'v') + "\r\n";
    redirect += "\r\n";
    ScriptServer server({{request(), send(redirect), receive(), hangUp()}, {receive(), hangUp()}},
                        Loopback::IPv4, files());
    RecordingClient client;
    int sends = 0;
    client.http.Tuning.onSent = [&](int64_t) {
        ++sends;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    const GetResult result = client.get(httpsAddress(server));
    EXPECT_EQ(result.failure, "Socket Error # 10054\r\nConnection reset by peer.");
    EXPECT_EQ(result.events, "");
    // The first request, then the long one on the kept connection and once
    // more on a fresh one, each cut off after its second record at most.
    EXPECT_GE(sends, 3);
    const std::vector<std::string> received = server.finish();
    ASSERT_GE(received.size(), 2u);
    EXPECT_TRUE(received[1].starts_with("GET /next HTTP/1.1\r\n"));
}

// A server that sends a TLS close before the handshake is done: the session
// never began, and the get says so at once, whether the server then closes
// the connection or holds it open.
struct EarlyCloseCase {
    std::string name;
    ConnectionScript server;
};

void PrintTo(const EarlyCloseCase& early, std::ostream* out) {
    *out << early.name;
}

class TlsEarlyClose : public testing::TestWithParam<EarlyCloseCase> {};

TEST_P(TlsEarlyClose, IsATlsFailureWithinTheHandshakeLimit) {
    ScriptServer server({GetParam().server});
    RecordingClient client;
    client.http.Tuning.connectLimitMs = 1000;
    const auto started = Clock::now();
    const GetResult result = client.get(httpsAddress(server, "127.0.0.1"));
    EXPECT_EQ(result.failure, kServerClosedTls);
    EXPECT_EQ(result.events, "");
    // Well before the server would let go of a connection it holds.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(4000));
    server.finish();
}

// A warning-level close_notify alert, in the clear as an alert before the
// handshake is.
const std::string kCloseNotifyAlert("\x15\x03\x03\x00\x02\x01\x00", 7);

INSTANTIATE_TEST_SUITE_P(Servers, TlsEarlyClose,
                         testing::Values(EarlyCloseCase{"Close", {receive(), close()}},
                                         EarlyCloseCase{
                                             "CloseNotifyAndHold",
                                             {receive(), send(kCloseNotifyAlert), pause(6000)}}),
                         [](const auto& tested) { return tested.param.name; });

// A server that answers the hello one byte at a time, each soon after the
// last, never lets a wait run out: the limit holds all the same.
TEST(TlsTrickle, HandshakeEndsAtItsLimit) {
    // A handshake record that announces 16,384 bytes, of which a few come.
    ConnectionScript trickle{receive(), send(std::string("\x16\x03\x03\x40\x00", 5))};
    for (int i = 0; i < 100; ++i) {
        trickle.push_back(send("\x02"));
        trickle.push_back(pause(50));
    }
    ScriptServer server({trickle});
    RecordingClient client;
    client.http.Tuning.connectLimitMs = 500;
    const GetResult result = client.get(httpsAddress(server, "127.0.0.1"));
    EXPECT_EQ(result.failure, "Connect timed out.");
    server.finish();
}

// A body that runs until the close is whole over TLS only when the server
// said so with close_notify; framed bodies do not depend on it.
struct EndCase {
    std::string name;
    ConnectionScript server;
    std::optional<std::string> failure;
    bool complete;
};

void PrintTo(const EndCase& end, std::ostream* out) {
    *out << end.name;
}

class TlsBodyEnd : public TlsServer, public testing::WithParamInterface<EndCase> {};

TEST_P(TlsBodyEnd, IsWholeOnlyWhenTheServerSaidSo) {
    ScriptServer server({GetParam().server}, Loopback::IPv4, files());
    RecordingClient client;
    const GetResult result = client.get(httpsAddress(server));
    EXPECT_EQ(result.failure, GetParam().failure);
    EXPECT_EQ(result.complete, GetParam().complete);
    if (GetParam().complete) {
        EXPECT_EQ(result.body, "whole body");
    }
}

const std::string kUntilCloseHead = head(kOkStatus, {"Connection: close"});

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsBodyEnd,
    testing::Values(
        EndCase{"UntilCloseWithCloseNotify",
                {request(), send(kUntilCloseHead + "whole body"), closeNotify(), close()},
                std::nullopt,
                true},
        EndCase{"UntilCloseCut",
                {request(), send(kUntilCloseHead + "whole body"), close()},
                kClosedGracefully,
                false},
        EndCase{"LengthThenCut",
                {request(), send(head(kOkStatus, {"Content-Length: 10"}) + "whole body"), close()},
                std::nullopt,
                true},
        EndCase{
            "ChunkedThenCut",
            {request(),
             send(head(kOkStatus, {"Transfer-Encoding: chunked"}) + "a\r\nwhole body\r\n0\r\n\r\n"),
             close()},
            std::nullopt,
            true}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(TlsServer, ClosingTheConnectionSendsCloseNotify) {
    ScriptServer server(
        {{request(), send(head(kOkStatus, {"Content-Length: 2", "Connection: close"}) + "ok")}},
        Loopback::IPv4, files());
    RecordingClient client;
    EXPECT_EQ(client.get(httpsAddress(server)).failure, std::nullopt);
    EXPECT_EQ(server.closeNotifies(), std::vector<bool>{true});
}

// Which certificate names count for which address: only the names listed
// as alternative names, and an IPv4 literal read as the connection reads
// it, leading zeros and all, so that the address checked is the one
// connected to.
struct NameCase {
    std::string name;
    std::string certificateNames; // openssl's subjectAltName form
    std::string host;
    std::optional<std::string> failure;
};

void PrintTo(const NameCase& names, std::ostream* out) {
    *out << names.name;
}

class TlsNames : public testing::TestWithParam<NameCase> {};

TEST_P(TlsNames, DecideTheHost) {
    const NameCase& names = GetParam();
    TestCertificates certificates(names.certificateNames);
    TrustedAuthority trusted(certificates.files().authority);
    ScriptServer server({{request(), send(kOkReply), close()}}, Loopback::IPv4,
                        &certificates.files());
    RecordingClient client;
    const GetResult result = client.get(httpsAddress(server, names.host));
    EXPECT_EQ(result.failure, names.failure);
    if (!names.failure) {
        EXPECT_EQ(result.body, "ok");
    }
}

const std::string kWrongHost = "The server's certificate is for another host name.";

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsNames,
    testing::Values(NameCase{"AlternativeName", "DNS:localhost", "localhost", std::nullopt},
                    // The certificate's subject is CN=localhost: it names no host.
                    NameCase{"CommonNameAlone", "", "localhost", kWrongHost},
                    NameCase{"AddressWithLeadingZero", "IP:127.0.0.1", "127.0.0.01", std::nullopt},
                    NameCase{"NameThatLooksLikeTheAddress", "DNS:127.0.0.01", "127.0.0.01",
                             kWrongHost}),
    [](const auto& tested) { return tested.param.name; });

// One request over `connection`, opened to `host` on `port` sharing the
// sessions of `tickets` for `road`: its answer read whole.
void exchangeSharing(Connection& connection, const std::string& host, int port,
                     const std::shared_ptr<TlsTickets>& tickets, const TlsRoad& road, bool offer) {
    connection.shareSessions(tickets, road, offer);
    connection.open(host, port, true);
    connection.send("GET /f.bin HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 5000);
    while (!connection.buffered().ends_with("\r\n\r\nok") &&
           connection.fill(5000) == Connection::Outcome::Ready) {
    }
    EXPECT_TRUE(connection.buffered().ends_with("\r\n\r\nok"));
    connection.close();
}

HttpAddress httpsAt(const std::string& host, int port) {
    HttpAddress address;
    address.scheme = "https";
    address.host = host;
    address.portText = std::to_string(port);
    return address;
}

// A resumed session checks no certificate: a session is resumed for the
// name it was made for alone, and one whose certificate failed is never
// kept. The certificate names localhost, not 127.0.0.1.
TEST_F(TlsServer, SessionsResumeForTheirOwnNameAlone) {
    const ConnectionScript answer{request(), send(kOkReply), close()};
    ScriptServer server({answer, answer, answer, answer}, Loopback::IPv4, files());
    const int port = server.port();
    auto tickets = std::make_shared<TlsTickets>();
    const TlsRoad named = tlsRoadOf(std::nullopt, httpsAt("localhost", port), port);
    const TlsRoad literal = tlsRoadOf(std::nullopt, httpsAt("127.0.0.1", port), port);

    Connection first;
    exchangeSharing(first, "localhost", port, tickets, named, false);
    EXPECT_FALSE(first.resumedSession());
    Connection further;
    exchangeSharing(further, "localhost", port, tickets, named, true);
    EXPECT_TRUE(further.resumedSession());

    // localhost's session, filed for the address by mistake, is still not
    // offered there: a full handshake finds the certificate's names wrong.
    const TlsIssued kept = tickets->take(named);
    ASSERT_NE(kept.session, nullptr);
    tickets->keep(literal, kept);
    Connection elsewhere;
    EXPECT_THROW(exchangeSharing(elsewhere, "127.0.0.1", port, tickets, literal, true),
                 EIdTlsWrongHost);
    EXPECT_EQ(tickets->take(literal).session, nullptr) << "nothing kept from a failed certificate";

    TestCertificates stranger;
    TrustedAuthority distrusted(stranger.files().authority);
    const std::shared_ptr<TlsTickets> untrusted = std::make_shared<TlsTickets>();
    Connection refused;
    EXPECT_THROW(exchangeSharing(refused, "localhost", port, untrusted, named, false),
                 EIdTlsUntrusted);
    EXPECT_EQ(untrusted->take(named).session, nullptr) << "nothing kept from an untrusted server";
    server.finish();
}

TEST(TlsSessionHost, EmptyHostNeverStartsASession) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TlsContext context;
    try {
        TlsSession session(context, pair[0], "");
        ADD_FAILURE() << "a session without a host to check";
    } catch (const EIdTlsFailed& failure) {
        EXPECT_EQ(failure.Message(), "The secure connection to the server failed: there is no "
                                     "host name to check the server's certificate against.");
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
