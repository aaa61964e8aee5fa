#include "transfer/net/connection.h"

#include "transfer/text/address.h"
#include "transfer/text/failures.h"
#include "transfer/text/socketerrors.h"
#include "transfer/text/textrules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The wait after which an idle connection that shows nothing still counts
// as open.
constexpr int kReuseTestMs = 1;

bool wouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// A TLS step in the terms of a plain socket call: the count, 0 for a close,
// or -1 with the errno value in `err`; `awaited` is what the socket must
// become before the next try.
ssize_t asSocketCall(const TlsSession::Result& result, int& err, short& awaited) {
    awaited = result.need == TlsSession::Need::Writable ? POLLOUT : POLLIN;
    if (result.closed)
        return 0;
    if (result.need != TlsSession::Need::Nothing) {
        err = EAGAIN;
        return -1;
    }
    if (result.err != 0) {
        err = result.err;
        return -1;
    }
    return static_cast<ssize_t>(result.count);
}

} // namespace

sockaddr_storage lookUpHost(const std::string& host, int32_t port) {
    sockaddr_storage peer{};
    auto* four = reinterpret_cast<sockaddr_in*>(&peer);
    auto* six = reinterpret_cast<sockaddr_in6*>(&peer);
    const auto networkPort = htons(static_cast<uint16_t>(port));
    if (const auto quad = dottedQuad(host)) {
        four->sin_family = AF_INET;
        four->sin_port = networkPort;
        four->sin_addr.s_addr = *quad;
        return peer;
    }
    if (inet_pton(AF_INET6, host.c_str(), &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = networkPort;
        return peer;
    }
    int firstResult = 0;
    int firstErr = 0;
    for (const int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (result == 0 && found) {
            std::memcpy(&peer, found->ai_addr,
                        std::min<std::size_t>(found->ai_addrlen, sizeof peer));
            freeaddrinfo(found);
            four->sin_port = networkPort; // the same place in both families
            return peer;
        }
        if (family == AF_INET) {
            firstResult = result;
            firstErr = errno;
            // Only a name without an IPv4 address is asked for an IPv6 one;
            // a resolver that failed is not asked again.
            if (result != EAI_NONAME && result != EAI_NODATA && result != EAI_ADDRFAMILY)
                break;
        }
    }
    throw EIdSocketError(socketErrorFromResolver(firstResult, firstErr));
}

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
    m_tls.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_closedBy = ClosedBy::Us;
    }
    m_begin = m_end = 0;
}

Connection::Outcome Connection::closedOutcome() const {
    return m_closedBy == ClosedBy::Server ? Outcome::ServerClosed : Outcome::Disconnected;
}

// Waits in slices of at most m_sliceMs, the first one taking what the limit
// leaves over whole slices, and pumps after each.
Connection::Outcome Connection::waitFor(short events, int limitMs) {
    int remaining = limitMs;
    for (bool first = true;; first = false) {
        if (m_fd < 0)
            return closedOutcome();
        int slice = m_sliceMs;
        if (limitMs != kNoLimit) {
            const int leftOver = remaining % m_sliceMs;
            slice = first && leftOver != 0 ? leftOver : std::min(m_sliceMs, remaining);
        }
        pollfd watched{m_fd, events, 0};
        const int result = ::poll(&watched, 1, slice);
        if (result < 0 && errno != EINTR)
            throw EIdSocketError(socketErrorFromErrno(errno));
        const bool ready = result > 0;
        pump();
        if (m_fd < 0)
            return closedOutcome();
        if (ready)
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
    m_closedBy = ClosedBy::Nobody;
    m_closedWithoutNotice = false;
    m_received = 0;
    if (m_buffer.empty())
        m_buffer.resize(2 * static_cast<std::size_t>(kRecvBufferSize));
    connectWithin(peer, started);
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
    const int stepMs = std::min(m_sliceMs, kConnectStepMs);
    pollfd watched{m_fd, events, 0};
    const int result = ::poll(&watched, 1, stepMs);
    if (result < 0 && errno != EINTR) {
        const int err = errno;
        close();
        throw EIdConnectException(socketErrorFromErrno(err));
    }
    pump();
    if (m_fd < 0)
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

// The TLS handshake, waited for as the connect is.
void Connection::handshakeWithin(const std::string& host,
                                 std::chrono::steady_clock::time_point started) {
    if (!m_tlsContext)
        m_tlsContext = std::make_unique<TlsContext>();
    m_tls = std::make_unique<TlsSession>(*m_tlsContext, m_fd, host);
    for (;;) {
        TlsSession::Result step;
        try {
            step = m_tls->handshake();
        } catch (...) {
            close();
            throw;
        }
        if (step.need == TlsSession::Need::Nothing)
            return;
        waitConnecting(step.need == TlsSession::Need::Writable ? POLLOUT : POLLIN, started);
    }
}

bool Connection::stillUsable() {
    if (m_fd < 0)
        return false;
    if (m_end > m_begin || (m_tls && m_tls->hasPending())) {
        close();
        return false;
    }
    const Outcome outcome = waitFor(POLLIN, kReuseTestMs);
    if (outcome == Outcome::TimedOut)
        return true;
    // Readable means closed by the server, reset, or bytes that belong to
    // no request of ours: none of them can carry the next request. Over TLS
    // it may also be the server's session tickets, which do no harm.
    if (outcome == Outcome::Ready && m_tls && m_tls->onlySessionMessages())
        return true;
    close();
    return false;
}

void Connection::send(std::string_view text, int limitMs) {
    std::size_t sent = 0;
    short awaited = POLLOUT;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (sent < text.size()) {
        if (m_fd < 0)
            throw EIdNotConnected();
        ssize_t count = 0;
        int err = 0;
        if (m_tls) {
            count =
                asSocketCall(m_tls->write(text.data() + sent, text.size() - sent), err, awaited);
            // A session the server ended cannot take the request.
            if (count == 0) {
                count = -1;
                err = EPIPE;
            }
        } else {
            count = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            err = errno;
        }
        if (count < 0) {
            if (!wouldBlock(err)) {
                close();
                throw EIdSocketError(socketErrorFromErrno(err));
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            const Outcome outcome = left.count() > 0
                                        ? waitFor(awaited, static_cast<int>(left.count()))
                                        : Outcome::TimedOut;
            if (outcome == Outcome::TimedOut) {
                close();
                throw EIdSendTimeout();
            }
            if (outcome != Outcome::Ready)
                throw EIdNotConnected();
            continue;
        }
        sent += static_cast<std::size_t>(count);
        if (m_tuning && m_tuning->onSent)
            m_tuning->onSent(static_cast<int64_t>(sent));
        pump();
    }
    if (m_fd < 0)
        throw EIdNotConnected();
}

std::string_view Connection::buffered() const {
    return {m_buffer.data() + m_begin, m_end - m_begin};
}

void Connection::consume(std::size_t count) {
    m_begin += std::min(count, m_end - m_begin);
    if (m_begin == m_end)
        m_begin = m_end = 0;
}

void Connection::closedByServer() {
    m_tls.reset();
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
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_buffer.size())
        m_buffer.resize(m_buffer.size() + static_cast<std::size_t>(kRecvBufferSize));
    const Received received =
        receiveInto(m_buffer.data() + m_end, m_buffer.size() - m_end, limitMs, m_end > m_begin);
    // Bytes received just before a close of ours are forgotten with the rest.
    if (m_closedBy != ClosedBy::Us)
        m_end += received.count;
    return received.outcome;
}

Connection::Received Connection::receiveInto(char* target, std::size_t count, int limitMs,
                                             bool bytesWaiting) {
    short awaited = POLLIN;
    for (bool blocked = false;; blocked = true) {
        // Bytes OpenSSL holds already need no wait for the socket, unless
        // they were too few for a record and the last read wanted more.
        if (blocked || !(m_tls && awaited == POLLIN && m_tls->hasPending())) {
            const Outcome outcome = waitFor(awaited, limitMs);
            if (outcome != Outcome::Ready)
                return {0, outcome};
        }
        const std::size_t most = std::min(count, static_cast<std::size_t>(recvMax()));
        ssize_t received = 0;
        int err = 0;
        if (m_tls) {
            const TlsSession::Result result = m_tls->read(target, most);
            m_closedWithoutNotice = result.closed && result.cut;
            received = asSocketCall(result, err, awaited);
        } else {
            received = ::recv(m_fd, target, most, 0);
            err = errno;
        }
        if (received > 0) {
            m_received += received;
            if (m_tuning && m_tuning->onReceived)
                m_tuning->onReceived(m_received);
            return {static_cast<std::size_t>(received), Outcome::Ready};
        }
        if (received == 0) {
            closedByServer();
            return {0, Outcome::ServerClosed};
        }
        if (!wouldBlock(err))
            return {0, receiveFailed(err, bytesWaiting)};
    }
}
