// Which kept TLS session a further connection may offer: only one from its
// own road, the newest first, a TLS 1.3 ticket once.

#include "transfer/net/tlstickets.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Keeps bare OpenSSL sessions under a road and checks what take hands back for that road and for
// others. No handshake runs: madeSession sets just the protocol version, on which offering a
// session once or again depends, and gives its reference to a TlsSessionRef that releases it with
// SSL_SESSION_free. The tests compare session pointers, so they hold on to their own copies to
// tell which session came back.
TlsIssued madeSession(int version) {
    SSL_SESSION* session = SSL_SESSION_new();
    SSL_SESSION_set_protocol_version(session, version);
    return {TlsSessionRef(session, SSL_SESSION_free), "files.example"};
}

HttpAddress httpsAddress(const std::string& host) {
    HttpAddress address;
    address.scheme = "https";
    address.host = host;
    address.portText = "443";
    return address;
}

ProxyAddress proxyAt(ProxyKind kind, const std::string& host,
                     std::optional<std::string> user = std::nullopt) {
    ProxyAddress proxy;
    proxy.kind = kind;
    proxy.host = host;
    // The same port for every kind of proxy, so that the rows differ in kind, host or user alone.
    proxy.port = 3128;
    proxy.user = std::move(user);
    return proxy;
}

const TlsRoad kKeptRoad =
    tlsRoadOf(proxyAt(ProxyKind::Http, "proxy.lan"), httpsAddress("files.example"), 443);

struct RoadCase {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    TlsRoad road;
};

class OtherRoad : public testing::TestWithParam<RoadCase> {};

TEST_P(OtherRoad, NeverGetsTheSession) {
    TlsTickets tickets;
    tickets.keep(kKeptRoad, madeSession(TLS1_2_VERSION));
    EXPECT_EQ(tickets.take(GetParam().road).session, nullptr);
    // Shows that the session was there all along and that asking for another road did not use it
    // up.
    EXPECT_NE(tickets.take(kKeptRoad).session, nullptr) << "kept for its own road";
}

// Equal to the proxy in kKeptRoad, so rows that use it differ from the kept road in the target's
// host or port. For AnotherPort it is the last argument that differs; portText still says 443.
const std::optional<ProxyAddress> kProxy = proxyAt(ProxyKind::Http, "proxy.lan");

INSTANTIATE_TEST_SUITE_P(
    Roads, OtherRoad,
    testing::Values(
        RoadCase{"AnotherHostThroughTheSameProxy",
                 tlsRoadOf(kProxy, httpsAddress("mirror.example"), 443)},
        RoadCase{"AnotherPort", tlsRoadOf(kProxy, httpsAddress("files.example"), 8443)},
        RoadCase{"TheNameWithItsTrailingDot",
                 tlsRoadOf(kProxy, httpsAddress("files.example."), 443)},
        RoadCase{"Direct", tlsRoadOf(std::nullopt, httpsAddress("files.example"), 443)},
        RoadCase{"AnotherProxy", tlsRoadOf(proxyAt(ProxyKind::Http, "other.lan"),
                                           httpsAddress("files.example"), 443)},
        RoadCase{"ASocksProxyOnTheSameHost", tlsRoadOf(proxyAt(ProxyKind::Socks5h, "proxy.lan"),
                                                       httpsAddress("files.example"), 443)},
        RoadCase{"AnotherUserOfTheProxy", tlsRoadOf(proxyAt(ProxyKind::Http, "proxy.lan", "ann"),
                                                    httpsAddress("files.example"), 443)}),
    [](const auto& tested) { return tested.param.name; });

// Letter case is folded when the road is made, while a trailing dot still makes another road.
TEST(TlsTickets, TheHostIsOneRoadInAnyLetterCase) {
    const TlsRoad upper = tlsRoadOf(kProxy, httpsAddress("FILES.example"), 443);
    EXPECT_EQ(upper.host, kKeptRoad.host);
}

TEST(TlsTickets, NewestFirstATls13TicketOnceATls12SessionAgain) {
    TlsTickets tickets;
    const TlsIssued older = madeSession(TLS1_2_VERSION);
    const TlsIssued first = madeSession(TLS1_3_VERSION);
    const TlsIssued second = madeSession(TLS1_3_VERSION);
    for (const TlsIssued& issued : {older, first, second})
        tickets.keep(kKeptRoad, issued);
    // The sessions went in as older, first, second. Each TLS 1.3 ticket leaves when taken, which
    // uncovers the one before it; the TLS 1.2 session stays and comes back twice.
    EXPECT_EQ(tickets.take(kKeptRoad).session, second.session);
    EXPECT_EQ(tickets.take(kKeptRoad).session, first.session);
    EXPECT_EQ(tickets.take(kKeptRoad).session, older.session);
    EXPECT_EQ(tickets.take(kKeptRoad).session, older.session);
    tickets.clear();
    EXPECT_EQ(tickets.take(kKeptRoad).session, nullptr);
}

TEST(TlsTickets, KeepsTheNewestFewOnly) {
    TlsTickets tickets;
    std::vector<TlsIssued> kept;
    // Runs one time more than the limit, so index 0 is the one pushed out. Holding every session
    // in kept also stops a freed address from being used again, which would make two sessions look
    // alike.
    for (std::size_t i = 0; i <= TlsTickets::kMostKept; ++i) {
        kept.push_back(madeSession(TLS1_3_VERSION));
        tickets.keep(kKeptRoad, kept.back());
    }
    // Stops at 1, so the unsigned index never wraps.
    for (std::size_t i = kept.size() - 1; i >= 1; --i)
        EXPECT_EQ(tickets.take(kKeptRoad).session, kept[i].session) << i;
    EXPECT_EQ(tickets.take(kKeptRoad).session, nullptr) << "the oldest went";
}

} // namespace
