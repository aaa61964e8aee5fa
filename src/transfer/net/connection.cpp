#include "transfer/net/connection.h"

#include "transfer/net/lookup.h"
#include "transfer/net/waitany.h"
#include "transfer/text/address.h"
#include "transfer/text/failures.h"
#include "transfer/text/socketerrors.h"
#include "transfer/text/textrules.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The wait after which an idle connection that shows nothing still counts
// as open.
constexpr int kReuseTestMs = 1;

bool wouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

} // namespace

Connection::~Connection() {
    close();
}

void Connection::setWaiting(int sliceMs, std::function<void()> pump) {
    m_sliceMs = std::max(sliceMs, 1);
    m_pump = std::move(pump);
}

int32_t Connection::recvMax() const {
    return m_tuning ? std::clamp(m_tuning->recvMax, 1, kRecvBufferSize) : kRecvBufferSize;
}

void Connection::pump() {
    if (m_pump)
        m_pump();
}

void Connection::close() {
    m_transport.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_closedBy = ClosedBy::Us;
    }
    m_buffer.clear();
}

Connection::Outcome Connection::closedOutcome() const {
    return m_closedBy == ClosedBy::Server ? Outcome::ServerClosed : Outcome::Disconnected;
}

// One slice of every wait: a nested handler in the pump may close the
// connection, so the socket is looked at again after it.
Connection::Slice Connection::waitSlice(short events, int ms) {
    if (m_beside)
        return waitSliceBeside(events, ms);
    if (m_fd < 0)
        return {Slice::Kind::Closed};
    pollfd watched{m_fd, events, 0};
    const int result = ::poll(&watched, 1, ms);
    if (result < 0 && errno != EINTR)
        return {Slice::Kind::Failed, errno};
    pump();
    if (m_fd < 0)
        return {Slice::Kind::Closed};
    return {result > 0 ? Slice::Kind::Ready : Slice::Kind::Idle};
}

// A slice that also wakes when a connection beside this one can be read:
// after the pump, those are served, and the slice goes on for what is left
// of it until this socket is ready.
Connection::Slice Connection::waitSliceBeside(short events, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<pollfd> watched;
    for (;;) {
        if (m_fd < 0)
            return {Slice::Kind::Closed};
        watched.assign(1, {m_fd, events, 0});
        const bool holding = !addWatched(m_beside->watched(), watched);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int result =
            ::poll(watched.data(), watched.size(),
                   holding ? 0 : static_cast<int>(std::max<int64_t>(0, left.count())));
        if (result < 0 && errno != EINTR)
            return {Slice::Kind::Failed, errno};
        pump();
        m_beside->serve();
        if (m_fd < 0)
            return {Slice::Kind::Closed};
        if (result > 0 && watched.front().revents != 0)
            return {Slice::Kind::Ready};
        if (std::chrono::steady_clock::now() >= until)
            return {Slice::Kind::Idle};
    }
}

// Waits in slices of at most m_sliceMs, the first one taking what the limit
// leaves over whole slices, and pumps after each.
Connection::Outcome Connection::waitFor(short events, int limitMs) {
    int remaining = limitMs;
    for (bool first = true;; first = false) {
        int slice = m_sliceMs;
        if (limitMs != kNoLimit) {
            const int leftOver = remaining % m_sliceMs;
            slice = first && leftOver != 0 ? leftOver : std::min(m_sliceMs, remaining);
        }
        const Slice step = waitSlice(events, slice);
        if (step.kind == Slice::Kind::Failed)
            throw EIdSocketError(socketErrorFromErrno(step.err));
        if (step.kind == Slice::Kind::Closed)
            return closedOutcome();
        if (step.kind == Slice::Kind::Ready)
            return Outcome::Ready;
        if (limitMs != kNoLimit && (remaining -= slice) <= 0)
            return Outcome::TimedOut;
    }
}

void Connection::open(const std::string& host, int32_t port, bool secure) {
    openPlain(host, port);
    if (secure)
        startTls(host);
}

void Connection::openPlain(const std::string& host, int32_t port) {
    close();
    const auto started = std::chrono::steady_clock::now();
    m_openStarted = started;
    const sockaddr_storage peer = lookUpHost(host, port);
    if (!isValidPort(port))
        throw EIdConnectException(kWsaAddressNotAvailable);
    const int fd = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EIdInvalidSocket();
    m_fd = fd;
    m_transport = plainTransport(fd);
    m_closedBy = ClosedBy::Nobody;
    m_closedWithoutNotice = false;
    m_resumed = false;
    m_received = 0;
    connectWithin(peer, started);
}

void Connection::shareSessions(std::shared_ptr<TlsTickets> tickets, TlsRoad road, bool offer) {
    m_tickets = std::move(tickets);
    m_road = std::move(road);
    m_offer = offer;
}

void Connection::startTls(const std::string& host) {
    handshakeWithin(host, m_openStarted);
}

int Connection::openingMsLeft() const {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_openStarted);
    return std::max(1, connectLimitMs() - static_cast<int>(spent.count()));
}

int Connection::connectLimitMs() const {
    return m_tuning ? m_tuning->connectLimitMs : kConnectLimitMs;
}

// One step of a wait while connecting: the user interface is served every
// kConnectStepMs, a nested handler may close the socket, and the limit,
// counted from the start of the connect, holds after every step.
void Connection::waitConnecting(short events, std::chrono::steady_clock::time_point started) {
    const Slice step = waitSlice(events, std::min(m_sliceMs, kConnectStepMs));
    if (step.kind == Slice::Kind::Failed) {
        close();
        throw EIdConnectException(socketErrorFromErrno(step.err));
    }
    if (step.kind == Slice::Kind::Closed)
        throw EIdNotConnected();
    // Whatever poll said: a server that passes a byte now and then must not
    // stretch the handshake past the limit.
    if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(connectLimitMs())) {
        close();
        throw EIdConnectTimeout();
    }
}

// A connect that does not block: the user interface is served every
// kConnectStepMs until the socket is connected, fails, is closed by a
// nested handler, or the limit passes.
void Connection::connectWithin(const sockaddr_storage& peer,
                               std::chrono::steady_clock::time_point started) {
    const auto fail = [this](int err) {
        close();
        // Linux tells of no free local port this way; it is the local side
        // that cannot be bound.
        if (err == EADDRNOTAVAIL)
            throw EIdCouldNotBindSocket();
        throw EIdConnectException(socketErrorFromErrno(err));
    };
    const socklen_t length =
        peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), length) == 0)
        return;
    if (errno != EINPROGRESS && errno != EINTR)
        fail(errno);

    for (;;) {
        waitConnecting(POLLOUT, started);
        pollfd watched{m_fd, POLLOUT, 0};
        if (::poll(&watched, 1, 0) > 0) {
            int err = 0;
            socklen_t size = sizeof err;
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0)
                fail(errno);
            if (err != 0)
                fail(err);
            return;
        }
    }
}

// The TLS handshake, waited for as the connect is; the session then
// carries the connection's bytes.
void Connection::handshakeWithin(const std::string& host,
                                 std::chrono::steady_clock::time_point started) {
    if (!m_tlsContext)
        m_tlsContext = std::make_shared<TlsContext>();
    TlsSession::Reuse reuse;
    // The road's name is the one the session checks, or nothing is shared.
    if (m_tickets && m_road.name == host) {
        if (m_offer)
            reuse.offer = m_tickets->take(m_road);
        reuse.issued = [tickets = m_tickets, road = m_road](TlsIssued issued) {
            tickets->keep(road, std::move(issued));
        };
    }
    auto session = std::make_unique<TlsSession>(*m_tlsContext, m_fd, host, std::move(reuse));
    try {
        for (;;) {
            const TlsSession::Result step = session->handshake();
            if (step.need == TlsSession::Need::Nothing)
                break;
            waitConnecting(step.need == TlsSession::Need::Writable ? POLLOUT : POLLIN, started);
        }
    } catch (...) {
        // The session goes before the socket it is over.
        session.reset();
        close();
        throw;
    }
    m_resumed = session->resumed();
    // A resumed TLS 1.2 handshake ends with our Finished, which the server
    // answers with nothing: the request right behind it would wait for the
    // server's delayed acknowledgement (some 40 ms). Each request goes out
    // in one send, so it is sent at once instead.
    if (m_resumed) {
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    m_transport = tlsTransport(std::move(session));
}

bool Connection::stillUsable() {
    if (m_fd < 0)
        return false;
    if (!m_buffer.empty() || m_transport->hasPending()) {
        close();
        return false;
    }
    const Outcome outcome = waitFor(POLLIN, kReuseTestMs);
    if (outcome == Outcome::TimedOut)
        return true;
    // Readable means closed by the server, reset, or bytes that belong to
    // no request of ours: none of them can carry the next request. Over TLS
    // it may also be the server's session tickets, which do no harm.
    if (outcome == Outcome::Ready && m_transport->onlyHarmlessMessages())
        return true;
    close();
    return false;
}

void Connection::send(std::string_view text, int limitMs) {
    std::size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (sent < text.size()) {
        if (m_fd < 0)
            throw EIdNotConnected();
        const Transport::Step step = m_transport->send(text.data() + sent, text.size() - sent);
        if (step.count < 0) {
            if (!wouldBlock(step.err)) {
                close();
                throw EIdSocketError(socketErrorFromErrno(step.err));
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            const Outcome outcome = left.count() > 0
                                        ? waitFor(step.awaited, static_cast<int>(left.count()))
                                        : Outcome::TimedOut;
            if (outcome == Outcome::TimedOut) {
                close();
                throw EIdSendTimeout();
            }
            if (outcome != Outcome::Ready)
                throw EIdNotConnected();
            continue;
        }
        sent += static_cast<std::size_t>(step.count);
        if (m_tuning && m_tuning->onSent)
            m_tuning->onSent(static_cast<int64_t>(sent));
        pump();
    }
    if (m_fd < 0)
        throw EIdNotConnected();
}

std::string_view Connection::buffered() const {
    return m_buffer.bytes();
}

void Connection::consume(std::size_t count) {
    m_buffer.consume(count);
}

void Connection::closedByServer() {
    m_transport.reset();
    ::close(m_fd);
    m_fd = -1;
    m_closedBy = ClosedBy::Server;
}

// While receiving, an aborted or shut connection with received bytes still
// waiting counts as closed, so those bytes are used; anything else fails.
Connection::Outcome Connection::receiveFailed(int err, bool bytesWaiting) {
    const int number = socketErrorFromErrno(err);
    if (bytesWaiting && (number == kWsaConnectionAborted || number == kWsaShutdown)) {
        closedByServer();
        return Outcome::ServerClosed;
    }
    close();
    throw EIdSocketError(number);
}

Connection::Outcome Connection::fill(int limitMs) {
    const ReceiveBuffer::Room room = m_buffer.room();
    const Received received = receiveInto(room.data, room.size, limitMs, !m_buffer.empty());
    // Bytes received just before a close of ours are forgotten with the rest.
    if (m_closedBy != ClosedBy::Us)
        m_buffer.added(received.count);
    return received.outcome;
}

Connection::Received Connection::receiveInto(char* target, std::size_t count, int limitMs,
                                             bool bytesWaiting) {
    short awaited = POLLIN;
    for (bool blocked = false;; blocked = true) {
        // Bytes the transport holds already need no wait for the socket,
        // unless they were too few for a record and the last read wanted
        // more.
        if (blocked || !(awaited == POLLIN && m_transport && m_transport->hasPending())) {
            const Outcome outcome = waitFor(awaited, limitMs);
            if (outcome != Outcome::Ready)
                return {0, outcome};
        }
        const Received received = receiveStep(target, count, bytesWaiting, awaited);
        if (received.outcome != Outcome::TimedOut)
            return received;
    }
}

Connection::Received Connection::receiveNow(char* target, std::size_t count) {
    if (m_fd < 0)
        return {0, closedOutcome()};
    short awaited = POLLIN;
    return receiveStep(target, count, false, awaited);
}

// One receive call; TimedOut when the socket has nothing now.
Connection::Received Connection::receiveStep(char* target, std::size_t count, bool bytesWaiting,
                                             short& awaited) {
    const std::size_t most = std::min(count, static_cast<std::size_t>(recvMax()));
    const Transport::Step step = m_transport->receive(target, most);
    m_closedWithoutNotice = step.cut;
    awaited = step.awaited;
    if (step.count > 0) {
        m_received += step.count;
        if (m_tuning && m_tuning->onReceived)
            m_tuning->onReceived(m_received);
        return {static_cast<std::size_t>(step.count), Outcome::Ready};
    }
    if (step.count == 0) {
        closedByServer();
        return {0, Outcome::ServerClosed};
    }
    if (!wouldBlock(step.err))
        return {0, receiveFailed(step.err, bytesWaiting)};
    return {0, Outcome::TimedOut};
}
