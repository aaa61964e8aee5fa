/*
 * Gives plain sockets and TLS sessions one calling convention, that of a non-blocking send or
 * recv. The plain kind passes the system call's result through, while the TLS kind translates each
 * session result in asSocketCall. The connection above can thus run the same wait and retry loop
 * over either.
 */
#include "transfer/net/transport.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

class PlainTransport : public Transport {
  public:
    explicit PlainTransport(int fd) : m_fd(fd) {}

    Step send(const char* data, std::size_t count) override {
        const ssize_t sent = ::send(m_fd, data, count, MSG_NOSIGNAL);
        // The errno value means something only when the count is -1; after a success it is left
        // over from an earlier call.
        return {sent, errno, POLLOUT};
    }
    Step receive(char* target, std::size_t count) override {
        const ssize_t received = ::recv(m_fd, target, count, 0);
        return {received, errno, POLLIN};
    }
    bool hasPending() const override { return false; }
    // Without TLS there are no session messages, so whatever wakes an idle socket is unexpected
    // data, a close or a failure.
    bool onlyHarmlessMessages() override { return false; }

  private:
    int m_fd;
};

class TlsTransport : public Transport {
  public:
    explicit TlsTransport(std::unique_ptr<TlsSession> session) : m_session(std::move(session)) {}

    Step send(const char* data, std::size_t count) override {
        Step step = asSocketCall(m_session->write(data, count));
        // A session the server ended cannot take the request.
        if (step.count == 0) {
            step.count = -1;
            step.err = EPIPE;
        }
        return step;
    }
    Step receive(char* target, std::size_t count) override {
        return asSocketCall(m_session->read(target, count));
    }
    bool hasPending() const override { return m_session->hasPending(); }
    bool onlyHarmlessMessages() override { return m_session->onlySessionMessages(); }

  private:
    static Step asSocketCall(const TlsSession::Result& result) {
        Step step;
        step.awaited = result.need == TlsSession::Need::Writable ? POLLOUT : POLLIN;
        step.cut = result.closed && result.cut;
        // The order decides: a close is reported as 0 before anything else, then a wait, then a
        // socket error. A read that needs Writable becomes -1 with EAGAIN and POLLOUT, so the
        // caller must poll for what is awaited, not for the direction it called.
        if (result.closed)
            step.count = 0;
        else if (result.need != TlsSession::Need::Nothing)
            step = {-1, EAGAIN, step.awaited, false};
        else if (result.err != 0)
            step = {-1, result.err, step.awaited, false};
        else
            step.count = static_cast<ssize_t>(result.count);
        return step;
    }

    std::unique_ptr<TlsSession> m_session;
};

} // namespace

std::unique_ptr<Transport> plainTransport(int fd) {
    return std::make_unique<PlainTransport>(fd);
}

std::unique_ptr<Transport> tlsTransport(std::unique_ptr<TlsSession> session) {
    return std::make_unique<TlsTransport>(std::move(session));
}
