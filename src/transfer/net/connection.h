#pragma once

// The one place that waits on the socket: connecting, sending and
// receiving, each call through the connection's transport (plain or TLS,
// transport.h), and every wait. Waits are cut into slices, and after each
// slice the owner's pump runs (it processes the user interface's
// messages), so a handler nested in the pump may close the connection at
// any of these moments. After every pump the connection looks again at its
// socket and never touches one that was closed under it.

#include "transfer/net/receivebuffer.h"
#include "transfer/net/tls.h"
#include "transfer/net/tlstickets.h"
#include "transfer/net/transport.h"
#include "transfer/net/tuning.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Beside;

class Connection {
  public:
    enum class Outcome {
        Ready,        // bytes arrived
        TimedOut,     // a limited wait ran out
        ServerClosed, // the server closed the connection
        Disconnected, // close() was called, from a nested handler or by us
    };
    static constexpr int kNoLimit = -1;

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The pump runs after every wait, whether the socket became ready in it
    // or not.
    void setWaiting(int sliceMs, std::function<void()> pump);
    void setTuning(const TransferTuning* tuning) { m_tuning = tuning; }
    // Other connections served while this one waits (waitany.h), or none;
    // the caller keeps `beside` alive while it is set.
    void setBeside(Beside* beside) { m_beside = beside; }

    // Resolves the host (an address literal of either family stands as it
    // is; a name's IPv4 address is taken first, its IPv6 one when it has no
    // IPv4 one) and connects within the tuning's limit, processing messages
    // every kConnectStepMs; `secure`: then makes the TLS handshake within
    // the same limit and with the same waits.
    void open(const std::string& host, int32_t port, bool secure);
    // The two halves of open, for a connection through a proxy: the plain
    // connection to the proxy, and, once the proxy has made its tunnel, the
    // TLS handshake with the origin `host` within what is left of the limit.
    void openPlain(const std::string& host, int32_t port);
    void startTls(const std::string& host);
    // How the next TLS handshakes share sessions: what the server issues is
    // kept in `tickets` for `road`; with `offer`, one kept there for the
    // same road is offered to resume. Without this, no session is kept or
    // offered.
    void shareSessions(std::shared_ptr<TlsTickets> tickets, TlsRoad road, bool offer);
    // Whether the connection's TLS handshake resumed an earlier session.
    bool resumedSession() const { return m_resumed; }
    // The TLS settings and trust store its handshakes use: made with its
    // first https connection unless another connection's were given, so
    // that connections beside one another read the trust store once (which
    // takes a while with the system's) and check certificates against the
    // same one.
    std::shared_ptr<TlsContext> tlsContext() const { return m_tlsContext; }
    void useTlsContext(std::shared_ptr<TlsContext> context) { m_tlsContext = std::move(context); }
    // What is left of the connect limit since openPlain began, at least 1 ms:
    // the proxy's part of opening a connection counts towards it.
    int openingMsLeft() const;
    // Closes at once and forgets the bytes not consumed yet. Safe at any
    // moment, also from a handler nested in a wait, and when closed already.
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Whether an idle open connection can carry the next request: waits 1 ms
    // for a close by the server. A connection that has been closed, or that
    // holds bytes nobody asked for, is closed and does not count.
    bool stillUsable();

    // Sends the whole text within limitMs; fails with "Not Connected" when
    // the connection is closed under it, and with "Send timed out." (closed)
    // when the peer has not taken it all by then.
    void send(std::string_view text, int limitMs);

    // Received bytes not consumed yet.
    std::string_view buffered() const;
    void consume(std::size_t count);
    // Receives more bytes into the buffer, waiting at most limitMs in all.
    Outcome fill(int limitMs);

    // Receives at most `count` bytes straight into `target`, bypassing the
    // buffer (which must be empty). `bytesWaiting`: the caller holds received
    // bytes it has not used yet, which turns an aborted connection into a
    // close rather than a failure.
    struct Received {
        std::size_t count;
        Outcome outcome;
    };
    Received receiveInto(char* target, std::size_t count, int limitMs, bool bytesWaiting);
    // One receive that does not wait: Outcome::TimedOut when no byte is
    // there now. For a loop that waits over several connections at once
    // (waitany.h).
    Received receiveNow(char* target, std::size_t count);
    // The socket, -1 when closed; whether received bytes wait already, in
    // the buffer or in the transport, so that no wait is needed.
    int descriptor() const { return m_fd; }
    bool holdsInput() const {
        return !m_buffer.empty() || (m_transport && m_transport->hasPending());
    }

    // After Outcome::ServerClosed: whether the server ended a TLS connection
    // without its close_notify, which leaves a cut indistinguishable from an
    // end. Never so for a plain connection.
    bool closedWithoutNotice() const { return m_closedWithoutNotice; }

  private:
    enum class ClosedBy { Nobody, Server, Us };

    // What one slice of a wait saw: the socket ready, nothing, the
    // connection closed (before or during the pump), or poll failing with
    // errno value `err`.
    struct Slice {
        enum class Kind { Ready, Idle, Closed, Failed } kind;
        int err = 0;
    };
    Slice waitSlice(short events, int ms);
    Slice waitSliceBeside(short events, int ms);
    Outcome waitFor(short events, int limitMs);
    Outcome closedOutcome() const;
    void connectWithin(const struct sockaddr_storage& peer,
                       std::chrono::steady_clock::time_point started);
    void handshakeWithin(const std::string& host, std::chrono::steady_clock::time_point started);
    void waitConnecting(short events, std::chrono::steady_clock::time_point started);
    int connectLimitMs() const;
    Outcome receiveFailed(int err, bool bytesWaiting);
    Received receiveStep(char* target, std::size_t count, bool bytesWaiting, short& awaited);
    void closedByServer();
    void pump();
    int32_t recvMax() const;

    int m_fd = -1;
    std::shared_ptr<TlsContext> m_tlsContext; // see tlsContext()
    std::unique_ptr<Transport> m_transport;   // over m_fd while it is open
    std::shared_ptr<TlsTickets> m_tickets;    // see shareSessions
    TlsRoad m_road;
    bool m_offer = false;
    bool m_resumed = false;
    ClosedBy m_closedBy = ClosedBy::Nobody;
    bool m_closedWithoutNotice = false;
    ReceiveBuffer m_buffer{2 * static_cast<std::size_t>(kRecvBufferSize), kRecvBufferSize};
    int64_t m_received = 0;
    int m_sliceMs = kIdleTimeOutMs;
    std::function<void()> m_pump;
    Beside* m_beside = nullptr;
    const TransferTuning* m_tuning = nullptr;
    std::chrono::steady_clock::time_point m_openStarted;
};
