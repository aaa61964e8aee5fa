#include "transfer/connection.h"

#include "transfer/address.h"
#include "transfer/failures.h"
#include "transfer/socketerrors.h"

#include <algorithm>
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
constexpr int32_t kLargestPort = 65535;

bool wouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The first IPv4 address of a host: a dotted quad as it stands, any other
// name (the empty one too) through the system's resolver, which may block.
uint32_t resolve(const std::string& host) {
    if (const auto quad = dottedQuad(host))
        return *quad;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || !found)
        throw EIdSocketError(socketErrorFromResolver(result, errno));
    uint32_t address = 0;
    std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
                sizeof address);
    freeaddrinfo(found);
    return address;
}

} // namespace

Connection::~Connection() {
    close();
}

void Connection::setWaiting(int sliceMs, std::function<void(bool)> pump) {
    m_sliceMs = std::max(sliceMs, 1);
    m_pump = std::move(pump);
}

int32_t Connection::recvMax() const {
    return m_tuning ? std::clamp(m_tuning->recvMax, 1, kRecvBufferSize) : kRecvBufferSize;
}

void Connection::pump(bool dataArrived) {
    if (m_pump)
        m_pump(dataArrived);
}

void Connection::close() {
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
        pump(ready);
        if (m_fd < 0)
            return closedOutcome();
        if (ready)
            return Outcome::Ready;
        if (limitMs != kNoLimit && (remaining -= slice) <= 0)
            return Outcome::TimedOut;
    }
}

void Connection::open(const std::string& host, int32_t port) {
    close();
    const uint32_t address = resolve(host);
    if (port <= 0 || port > kLargestPort)
        throw EIdConnectException(kWsaAddressNotAvailable);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EIdInvalidSocket();
    m_fd = fd;
    m_closedBy = ClosedBy::Nobody;
    m_received = 0;
    if (m_buffer.empty())
        m_buffer.resize(2 * static_cast<std::size_t>(kRecvBufferSize));
    connectWithin(address, port);
}

// A connect that does not block: the user interface is served every
// kConnectStepMs until the socket is connected, fails, is closed by a
// nested handler, or the limit passes.
void Connection::connectWithin(uint32_t address, int32_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = address;
    const auto fail = [this](int err) {
        close();
        // Linux tells of no free local port this way; it is the local side
        // that cannot be bound.
        if (err == EADDRNOTAVAIL)
            throw EIdCouldNotBindSocket();
        throw EIdConnectException(socketErrorFromErrno(err));
    };
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return;
    if (errno != EINPROGRESS && errno != EINTR)
        fail(errno);

    const int limitMs = m_tuning ? m_tuning->connectLimitMs : kConnectLimitMs;
    const int stepMs = std::min(m_sliceMs, kConnectStepMs);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        pollfd watched{m_fd, POLLOUT, 0};
        const int result = ::poll(&watched, 1, stepMs);
        if (result < 0 && errno != EINTR)
            fail(errno);
        pump(false);
        if (m_fd < 0)
            throw EIdNotConnected();
        if (result > 0) {
            int err = 0;
            socklen_t length = sizeof err;
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
                fail(errno);
            if (err != 0)
                fail(err);
            return;
        }
        if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(limitMs)) {
            close();
            throw EIdConnectTimeout();
        }
    }
}

bool Connection::stillUsable() {
    if (m_fd < 0)
        return false;
    if (m_end > m_begin) {
        close();
        return false;
    }
    const Outcome outcome = waitFor(POLLIN, kReuseTestMs);
    if (outcome == Outcome::TimedOut)
        return true;
    // Readable means closed by the server, reset, or bytes that belong to
    // no request of ours: none of them can carry the next request.
    close();
    return false;
}

void Connection::send(std::string_view text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        if (m_fd < 0)
            throw EIdNotConnected();
        const ssize_t count = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count < 0) {
            const int err = errno;
            if (!wouldBlock(err)) {
                close();
                throw EIdSocketError(socketErrorFromErrno(err));
            }
            if (waitFor(POLLOUT, kNoLimit) != Outcome::Ready)
                throw EIdNotConnected();
            continue;
        }
        sent += static_cast<std::size_t>(count);
        if (m_tuning && m_tuning->onSent)
            m_tuning->onSent(static_cast<int64_t>(sent));
        pump(false);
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
    for (;;) {
        const Outcome outcome = waitFor(POLLIN, limitMs);
        if (outcome != Outcome::Ready)
            return {0, outcome};
        const std::size_t most = std::min(count, static_cast<std::size_t>(recvMax()));
        const ssize_t received = ::recv(m_fd, target, most, 0);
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
        if (!wouldBlock(errno))
            return {0, receiveFailed(errno, bytesWaiting)};
    }
}
