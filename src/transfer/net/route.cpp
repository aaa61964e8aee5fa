#include "transfer/net/route.h"

#include "transfer/http/request.h"
#include "transfer/http/responsehead.h"
#include "transfer/http/resume.h"
#include "transfer/net/lookup.h"
#include "transfer/proxy/socks.h"
#include "transfer/text/failures.h"
#include "transfer/text/socketerrors.h"
#include "transfer/text/textrules.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// A name goes to a SOCKS5 proxy behind one length byte.
constexpr std::size_t kLongestSocksName = 255;

// The bytes of a looked-up address, in network order.
std::string bytesOf(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        return std::string(reinterpret_cast<const char*>(&six), sizeof six);
    }
    const auto& four = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    return std::string(reinterpret_cast<const char*>(&four), sizeof four);
}

// The part of opening a connection that the proxy plays: reaching it, and
// having it open the way to the origin.
class ProxyOpening {
  public:
    ProxyOpening(Connection& connection, const ProxyAddress& proxy, const HttpAddress& address,
                 int32_t port)
        : m_connection(connection), m_proxy(proxy), m_address(address), m_port(port),
          m_origin(address.host + ":" + std::to_string(port)) {}

    void open();

  private:
    std::string socksRequest() const;
    void reach();
    void tunnelHttp();
    void tunnelSocks(const std::string& request);
    template <class Read> SocksReply awaitSocks(Read read);
    bool receiveMore();
    void expectNothingMore();
    [[noreturn]] void fail(const std::string& what, EIdProxyFailure::Side side);

    Connection& m_connection;
    const ProxyAddress& m_proxy;
    const HttpAddress& m_address;
    int32_t m_port;
    std::string m_origin; // host and port, as the texts name the origin
};

void ProxyOpening::fail(const std::string& what, EIdProxyFailure::Side side) {
    m_connection.close();
    throw EIdProxyFailure(what, side, m_proxy.shown(), m_origin);
}

void ProxyOpening::open() {
    // A port no connection can have fails as it does without a proxy.
    if (!isValidPort(m_port))
        throw EIdConnectException(kWsaAddressNotAvailable);
    // With socks5 the origin's name is looked up first, here: a name that
    // does not resolve is the origin's failure, not the proxy's.
    const std::string request = m_proxy.kind == ProxyKind::Http ? std::string() : socksRequest();
    reach();
    try {
        if (m_proxy.kind == ProxyKind::Http) {
            // A plain request goes to the proxy as it is, in absolute form.
            if (m_address.isSecure())
                tunnelHttp();
        } else {
            tunnelSocks(request);
        }
    } catch (const EIdNotConnected&) {
        throw;
    } catch (const EIdProxyFailure&) {
        throw;
    } catch (const EIdException& failure) {
        // A connection that broke while the proxy opened the way may hold on
        // the next try; an answer in another protocol will not.
        fail(failure.Message(), isConnectionBreak(failure) ? EIdProxyFailure::Side::BrokeOff
                                                           : EIdProxyFailure::Side::Failed);
    }
}

void ProxyOpening::reach() {
    try {
        m_connection.openPlain(m_proxy.host, m_proxy.port);
    } catch (const EIdSocketError& failure) {
        fail(failure.Message(), EIdProxyFailure::Side::Unreachable);
    } catch (const EIdConnectTimeout& failure) {
        fail(failure.Message(), EIdProxyFailure::Side::Unreachable);
    }
}

// Receives more of the proxy's answer within the connect limit; false when
// the proxy closed the connection.
bool ProxyOpening::receiveMore() {
    const Connection::Outcome outcome = m_connection.fill(m_connection.openingMsLeft());
    if (outcome == Connection::Outcome::TimedOut)
        throw EIdConnectTimeout();
    if (outcome == Connection::Outcome::Disconnected)
        throw EIdNotConnected();
    return outcome == Connection::Outcome::Ready;
}

// Nothing but the origin may speak once the way is open: bytes the proxy
// sent after its answer would be taken for the origin's.
void ProxyOpening::expectNothingMore() {
    if (!m_connection.buffered().empty())
        fail("The proxy sent more than its answer.", EIdProxyFailure::Side::Failed);
}

void ProxyOpening::tunnelHttp() {
    m_connection.send(buildConnectRequest(m_address.host, m_port, m_proxy),
                      m_connection.openingMsLeft());
    // Interim answers before the proxy's own are skipped, all of them
    // within one head's size together.
    std::size_t allowance = kMaxHeadSize;
    for (;;) {
        ResponseHeadParser parser(allowance);
        while (!parser.done()) {
            const std::string_view bytes = m_connection.buffered();
            if (!bytes.empty())
                m_connection.consume(parser.feed(bytes));
            else if (!receiveMore())
                break;
        }
        if (!parser.hasStatusLine())
            throw EIdConnClosedGracefully();
        const ResponseHead& head = parser.head();
        // Only a true HTTP status line opens the tunnel: bytes of anything
        // else that happens to hold a 200 are no proxy's consent.
        const std::optional<int32_t> code = strictStatusCode(head.statusLine);
        if (!code)
            fail("The proxy's answer is not HTTP.", EIdProxyFailure::Side::Failed);
        if (!head.complete)
            throw EIdConnClosedGracefully();
        if (isInterim(*code)) {
            allowance -= parser.size();
            continue;
        }
        if (!isSuccess(*code))
            fail(head.statusLine, EIdProxyFailure::Side::Refused);
        expectNothingMore();
        return;
    }
}

std::string ProxyOpening::socksRequest() const {
    const auto port = static_cast<uint16_t>(m_port);
    if (const std::string literal = addressLiteralBytes(m_address.host); !literal.empty())
        return socksConnectToAddress(literal, port);
    if (m_proxy.kind == ProxyKind::Socks5)
        return socksConnectToAddress(bytesOf(lookUpHost(m_address.connectHost(), m_port)), port);
    // The proxy is never asked: the name cannot be said to it.
    if (m_address.host.size() > kLongestSocksName)
        throw EIdHostNameTooLong();
    return socksConnectToName(m_address.host, port);
}

// Waits until `read` finds a whole message at the start of what arrived,
// and consumes it.
template <class Read> SocksReply ProxyOpening::awaitSocks(Read read) {
    for (;;) {
        const SocksReply reply = read(m_connection.buffered());
        if (reply.state == SocksReply::State::Complete) {
            m_connection.consume(reply.size);
            return reply;
        }
        if (reply.state == SocksReply::State::Malformed)
            fail("The proxy's answer is not SOCKS5.", EIdProxyFailure::Side::Failed);
        if (!receiveMore())
            throw EIdConnClosedGracefully();
    }
}

void ProxyOpening::tunnelSocks(const std::string& request) {
    const bool login = m_proxy.hasLogin();
    m_connection.send(socksGreeting(login), m_connection.openingMsLeft());
    const uint8_t method = awaitSocks(readSocksChoice).value;
    if (method == kSocksPasswordLogin && login) {
        m_connection.send(socksLogin(m_proxy.user.value_or(""), m_proxy.password),
                          m_connection.openingMsLeft());
        if (awaitSocks(readSocksLoginReply).value != kSocksSucceeded)
            fail("The proxy did not accept the user name and password.",
                 EIdProxyFailure::Side::Refused);
    } else if (method == kSocksNoAcceptableMethod || method == kSocksPasswordLogin) {
        // The password login that was not offered is one the proxy wants.
        fail(login ? "The proxy takes neither no login nor a user name and password."
                   : "The proxy asks for a user name and password.",
             EIdProxyFailure::Side::Refused);
    } else if (method != kSocksNoLogin) {
        fail("The proxy chose SOCKS5 method " + std::to_string(method) + ", which was not offered.",
             EIdProxyFailure::Side::Failed);
    }
    m_connection.send(request, m_connection.openingMsLeft());
    const SocksReply reply = awaitSocks(readSocksConnectReply);
    if (reply.value != kSocksSucceeded)
        fail("SOCKS5 reply " + std::to_string(reply.value) + ": " + socksReplyText(reply.value),
             EIdProxyFailure::Side::Refused);
    expectNothingMore();
}

} // namespace

void openRoute(Connection& connection, const std::optional<ProxyAddress>& proxy,
               const HttpAddress& address, int32_t port) {
    if (!proxy) {
        connection.open(address.connectHost(), port, address.isSecure());
        return;
    }
    try {
        ProxyOpening(connection, *proxy, address, port).open();
        // The origin's own TLS, inside the tunnel: its certificate, its name.
        if (address.isSecure())
            connection.startTls(address.connectHost());
    } catch (...) {
        connection.close();
        throw;
    }
}
