/*
 * Plays prepared scripts against real client connections on a loopback port, in plain TCP or over
 * TLS, and keeps what the clients sent. The constructor opens the listener and starts a thread;
 * serve() pairs accepted connections with scripts in order, and accepted() hands each to play(),
 * which walks the steps over a Channel. A script that begins with an Alongside step gets a thread
 * of its own, while another holds up the next accept. m_mutex guards the received texts and the
 * close_notify flags, which finish() and closeNotifies() read after joining the thread.
 * StuckListener and closedPort() give ports where a connect stalls or is refused.
 */
#include "support/script_server.h"

#include "support/nginx_server.h"
#include "transfer/net/tls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// No step of a test waits longer than this for the client.
constexpr int kPatienceMs = 10000;
// How long a finished connection waits for the client to close it.
constexpr int kLingerMs = 3000;

using Clock = std::chrono::steady_clock;

// Returns a listening socket that the caller must close, and puts its port in `port`.
int listenOnLoopback(int backlog, int& port, Loopback loopback = Loopback::IPv4) {
    const bool six = loopback == Loopback::IPv6;
    const int fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Zeroed, so the port stays 0 and bind() lets the kernel pick a free one; getsockname() then
    // tells which.
    sockaddr_storage address{};
    if (six) {
        auto* six6 = reinterpret_cast<sockaddr_in6*>(&address);
        six6->sin6_family = AF_INET6;
        six6->sin6_addr = in6addr_loopback;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&address);
        four->sin_family = AF_INET;
        four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    // bind() wants the exact size for the family, and getsockname() reads the same variable as the
    // room it may fill.
    socklen_t length = six ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    // The port sits at the same place in both families.
    port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

// Non-blocking, so connect() returns while the handshake is still under way; the caller polls for
// the outcome and closes the socket.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

} // namespace

namespace script {
ScriptStep request() {
    return {ScriptStep::Kind::ReadRequest, {}, 0};
}
ScriptStep receive() {
    return {ScriptStep::Kind::Receive, {}, 0};
}
// Marks such as {port} are filled in when the step is played, since the port is not known until
// the server exists.
ScriptStep send(std::string bytes) {
    return {ScriptStep::Kind::Send, std::move(bytes), 0};
}
ScriptStep pause(int ms) {
    return {ScriptStep::Kind::Pause, {}, ms};
}
ScriptStep close() {
    return {ScriptStep::Kind::Close, {}, 0};
}
ScriptStep reset() {
    return {ScriptStep::Kind::Reset, {}, 0};
}
ScriptStep hangUp() {
    return {ScriptStep::Kind::HangUp, {}, 0};
}
ScriptStep closeNotify() {
    return {ScriptStep::Kind::CloseNotify, {}, 0};
}

// Unlike send(), the text returned goes out as it is, without fillIn().
ScriptStep respond(std::function<std::string(std::string_view request)> respond) {
    return {ScriptStep::Kind::Respond, {}, 0, std::move(respond)};
}
ScriptStep stream(std::function<std::optional<ScriptStep::Piece>(std::string_view request)> next) {
    ScriptStep step{ScriptStep::Kind::Stream, {}, 0};
    step.next = std::move(next);
    return step;
}
// Counts only as the first step, where accepted() looks for it; play() passes over it.
ScriptStep alongside() {
    return {ScriptStep::Kind::Alongside, {}, 0};
}
// The count travels in the step's `ms` field.
ScriptStep awaitAccepted(int count) {
    return {ScriptStep::Kind::AwaitAccepted, {}, count};
}
ScriptStep awaitUntil(std::function<bool()> ready) {
    ScriptStep step{ScriptStep::Kind::AwaitUntil, {}, 0};
    step.ready = std::move(ready);
    return step;
}
} // namespace script

// One accepted connection: the socket, and over https the session on it.
struct ScriptServer::Channel {
    int fd = -1;
    SSL* tls = nullptr;
    bool notified = false; // the client's close_notify arrived

    // SSL_free() takes null, so a plain channel needs no test. The socket is left to play(), which
    // closes it.
    ~Channel() { SSL_free(tls); }

    // Whether bytes wait inside the session already, with nothing to poll.
    bool pending() const { return tls && SSL_pending(tls) > 0; }

    // After the socket became readable: the count, 0 once the client has
    // closed (or the connection failed), -1 when a record is still partial.
    ssize_t read(char* into, std::size_t size) {
        if (!tls) {
            const ssize_t count = ::recv(fd, into, size, 0);
            // An error is folded into 0, because -1 tells receiveFor() to try again.
            return count < 0 ? 0 : count;
        }
        std::size_t done = 0;
        const int code = SSL_read_ex(tls, into, size, &done);
        if (code == 1)
            return static_cast<ssize_t>(done);
        const int error = SSL_get_error(tls, code);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return -1;
        // Only the client's close_notify gives SSL_ERROR_ZERO_RETURN; a bare TCP close ends the
        // reading too but leaves the flag as it was.
        notified = notified || error == SSL_ERROR_ZERO_RETURN;
        return 0;
    }

    // Sends the whole of `bytes`, or what the client takes within the
    // patience; false when it did not take them all.
    bool send(const std::string& bytes) {
        const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        std::size_t sent = 0;
        while (sent < bytes.size() && Clock::now() < until) {
            if (!tls) {
                // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and
                // end the test process.
                const ssize_t count =
                    ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (count <= 0)
                    return false;
                sent += static_cast<std::size_t>(count);
                continue;
            }
            std::size_t done = 0;
            // After a WANT result `sent` has not moved, so the retry passes the same pointer and
            // length, as OpenSSL requires by default.
            const int code = SSL_write_ex(tls, bytes.data() + sent, bytes.size() - sent, &done);
            if (code == 1) {
                sent += done;
                continue;
            }
            if (!awaitSession(code))
                return false;
        }
        return sent == bytes.size();
    }

    // Over https, the handshake within the patience; false when it failed.
    bool accept(const std::atomic<bool>& quitting) {
        const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (!quitting && Clock::now() < until) {
            const int code = SSL_accept(tls);
            if (code == 1)
                return true;
            if (!awaitSession(code))
                return false;
        }
        return false;
    }

    // After a session call that did not finish: waits a little for what it
    // needs; false when it failed for good.
    bool awaitSession(int code) {
        const int error = SSL_get_error(tls, code);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        // The short poll brings callers back to their own deadline checks. Running out of time
        // also returns true: only a failed session gives false.
        pollfd watched{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&watched, 1, 10);
        return true;
    }
};

ScriptServer::ScriptServer(std::vector<ConnectionScript> connections, Loopback loopback,
                           const TlsFiles* tls)
    : m_scripts(std::move(connections)), m_loopback(loopback) {
    if (tls) {
        m_tls = SSL_CTX_new(TLS_server_method());
        if (!m_tls || SSL_CTX_use_certificate_chain_file(m_tls, tls->certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_tls, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(m_tls);
            throw std::runtime_error("cannot set up the test server's TLS");
        }
    }
    // Listens before the thread starts, so m_port is set when run() begins and a client may
    // connect at once: the kernel queues it.
    m_listener = listenOnLoopback(16, m_port, loopback);
    m_thread = std::thread([this] { run(); });
}

ScriptServer::~ScriptServer() {
    // m_quitting cuts short the waits of scripts being played; finish() sets only m_stopping and
    // lets them play to their end.
    m_quitting = true;
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
    SSL_CTX_free(m_tls);
}

std::vector<bool> ScriptServer::closeNotifies() {
    // finish() has released m_mutex by the time it returns, so it can be locked again here.
    finish();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closeNotifies;
}

// Receives what arrives within `ms` (or only until the first bytes, when
// `untilData`), looking at least once; false once the client has closed (or
// the connection failed).
bool ScriptServer::receiveFor(Channel& channel, int ms, std::string& received, bool untilData) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (bool first = true;; first = false) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // `first` gives a call with ms = 0 one poll with no wait, so that bytes or a close already
        // there are still seen.
        if (left <= 0 && !first)
            return true;
        pollfd watched{channel.fd, POLLIN, 0};
        // Bytes already decrypted inside the session do not make the socket readable, so polling
        // for them would wait in vain.
        if (!channel.pending() &&
            ::poll(&watched, 1, static_cast<int>(std::max<int64_t>(0, left))) <= 0)
            continue;
        char bytes[65536];
        const ssize_t count = channel.read(bytes, sizeof bytes);
        if (count == 0)
            return false;
        // Part of a TLS record has come but no text yet: polls again for the rest.
        if (count < 0)
            continue;
        received.append(bytes, static_cast<std::size_t>(count));
        if (untilData)
            return true;
    }
}

std::string ScriptServer::hostValue() const {
    return (m_loopback == Loopback::IPv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(m_port);
}

std::string ScriptServer::fillIn(std::string text) const {
    const std::pair<std::string, std::string> marks[] = {{"{host}", hostValue()},
                                                         {"{port}", std::to_string(m_port)}};
    for (const auto& [mark, value] : marks)
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    return text;
}

// Connections already waiting are still matched with the scripts left before the thread ends. A
// second call finds nothing to join and returns the same texts.
std::vector<std::string> ScriptServer::finish() {
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void ScriptServer::run() {
    serve();
    // The side threads use this object and m_scripts, so they are joined here; joining m_thread
    // then covers them all.
    for (std::thread& side : m_alongside)
        side.join();
    m_alongside.clear();
}

void ScriptServer::serve() {
    // The limit of 4 * 10000 ms, 40 s, runs from here for the whole of serving, not for each
    // connection.
    const auto started = Clock::now();
    for (const ConnectionScript& steps : m_scripts) {
        // Waits for the next connection until told to stop, then takes only
        // one that is already waiting.
        int fd = -1;
        while (fd < 0) {
            pollfd watched{m_listener, POLLIN, 0};
            // Read once, so that the zero timeout and the return go together: a stop that arrives
            // during the 20 ms poll still gets one more look at the queue.
            const bool stopping = m_stopping;
            if (::poll(&watched, 1, stopping ? 0 : 20) > 0)
                fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            else if (stopping ||
                     Clock::now() - started > std::chrono::milliseconds(4 * kPatienceMs))
                return;
        }
        accepted(fd, steps);
    }
    // A connection beyond the scripts (a client trying again) has its
    // request recorded and is closed, until the test finishes.
    const ConnectionScript extra = {script::request()};
    while (!m_stopping && Clock::now() - started < std::chrono::milliseconds(4 * kPatienceMs)) {
        pollfd watched{m_listener, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // `extra` does not begin with Alongside, so it is played before this returns and the
        // reference to the local stays valid.
        accepted(fd, extra);
    }
}

void ScriptServer::accepted(int fd, const ConnectionScript& steps) {
    // Sends small pieces at once instead of holding them for an acknowledgement, which would blur
    // the script's timing.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Counted before the script plays, so a connection counts itself: awaitAccepted(2) in the
    // first waits for the second, which can be accepted meanwhile only if the first plays
    // alongside.
    ++m_accepted;
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The slot is taken at accept time, so the texts keep the order of the connections even
        // when scripts overlap.
        index = m_received.size();
        m_received.emplace_back();
    }
    // `fd` and `index` are copied because a side thread outlives this call; `steps` may be a
    // reference because it lies in m_scripts.
    const auto playAndKeep = [this, fd, &steps, index] {
        std::string received;
        play(fd, steps, received);
        // The lock also covers finding the slot, as another connection's emplace_back() may move
        // the vector's elements.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received[index] = std::move(received);
    };
    if (!steps.empty() && steps.front().kind == ScriptStep::Kind::Alongside)
        m_alongside.emplace_back(playAndKeep);
    else
        playAndKeep();
}

void ScriptServer::play(int fd, const ConnectionScript& steps, std::string& received) {
    Channel channel{fd};
    bool clientOpen = true;
    // The socket is made non-blocking for TLS so that session calls return WANT_READ or
    // WANT_WRITE, and the deadline and m_quitting are looked at between tries.
    if (m_tls) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        channel.tls = SSL_new(m_tls);
        // Writes to a client that has gone raise no SIGPIPE here either.
        clientOpen = channel.tls && attachSocketWithoutSignal(channel.tls, fd) &&
                     (SSL_set_accept_state(channel.tls), channel.accept(m_quitting));
    }
    const auto note = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Added as connections end, so with scripts alongside the order can differ from that of
        // the received texts.
        m_closeNotifies.push_back(channel.notified);
    };
    // A client that broke off the handshake gets no steps.
    if (!clientOpen) {
        note();
        ::close(fd);
        return;
    }
    bool closed = false;
    bool ended = false;          // the client closed before an awaitUntil() held
    // Two requests of 60 and 40 bytes may arrive together: the first ReadRequest sets this to 60,
    // and the second finds its blank line at 96 and sets 100 without reading more.
    std::size_t requestsEnd = 0; // where the requests read so far end
    std::string lastRequest;
    for (const ScriptStep& step : steps) {
        switch (step.kind) {
        case ScriptStep::Kind::ReadRequest: {
            const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
            while (clientOpen && received.find("\r\n\r\n", requestsEnd) == std::string::npos &&
                   Clock::now() < until)
                clientOpen = receiveFor(channel, 10, received, true);
            const std::size_t end = received.find("\r\n\r\n", requestsEnd);
            const std::size_t start = requestsEnd;
            // Without a blank line, after a close or the 10 s, all that came counts as the
            // request.
            requestsEnd = end == std::string::npos ? received.size() : end + 4;
            // Ends at the blank line: body bytes after it stay unread by this step and would begin
            // the next request's text, unless a Receive step passes them.
            lastRequest = received.substr(start, requestsEnd - start);
            break;
        }
        case ScriptStep::Kind::Receive: {
            const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
            const std::size_t before = received.size();
            while (clientOpen && received.size() == before && Clock::now() < until)
                clientOpen = receiveFor(channel, 10, received, true);
            // Moves the mark past everything received, so a later ReadRequest looks only at newer
            // bytes.
            requestsEnd = received.size();
            break;
        }
        case ScriptStep::Kind::Send:
        case ScriptStep::Kind::Respond: {
            channel.send(step.kind == ScriptStep::Kind::Send ? fillIn(step.bytes)
                                                             : step.respond(lastRequest));
            break;
        }
        case ScriptStep::Kind::Stream:
            while (clientOpen && !m_quitting) {
                const std::optional<ScriptStep::Piece> piece = step.next(lastRequest);
                // Leaves only the loop; the script goes on with its next step.
                if (!piece)
                    break;
                clientOpen = channel.send(piece->bytes);
                // Pauses by receiving, so a client that closes meanwhile ends the stream; without
                // a pause, only a failed send does.
                if (clientOpen && piece->pauseMs > 0)
                    clientOpen = receiveFor(channel, piece->pauseMs, received);
            }
            break;
        case ScriptStep::Kind::Pause:
            // Receiving instead of sleeping records what comes during the pause.
            if (clientOpen)
                clientOpen = receiveFor(channel, step.ms, received);
            break;
        case ScriptStep::Kind::Alongside:
            break;
        case ScriptStep::Kind::AwaitAccepted: {
            const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
            while (clientOpen && !m_quitting && m_accepted < step.ms && Clock::now() < until)
                clientOpen = receiveFor(channel, 10, received);
            break;
        }
        case ScriptStep::Kind::AwaitUntil: {
            const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
            while (clientOpen && !m_quitting && !step.ready() && Clock::now() < until)
                clientOpen = receiveFor(channel, 10, received);
            // A close that came before `ready()` held is seen here, even
            // when the condition came true in the same moment.
            if (clientOpen)
                clientOpen = receiveFor(channel, 0, received);
            // Skips the remaining steps, whereas a close noticed in another kind of step lets the
            // script run on.
            if (!clientOpen)
                ended = true;
            break;
        }
        case ScriptStep::Kind::CloseNotify:
            // Sends the server's close_notify and leaves the socket open, so the steps after it
            // still run.
            if (channel.tls)
                SSL_shutdown(channel.tls);
            break;
        case ScriptStep::Kind::HangUp:
            ::close(fd);
            // The descriptor's number may be reused at once by another connection, so nothing
            // after this may touch or close it.
            closed = true;
            break;
        // Shuts only the sending half: the client reads the end of the stream, while later steps
        // can still receive.
        case ScriptStep::Kind::Close:
            ::shutdown(fd, SHUT_WR);
            break;
        case ScriptStep::Kind::Reset: {
            // Lingering for 0 seconds makes close() drop unsent data and send a reset instead of
            // an orderly end.
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(fd);
            closed = true;
            break;
        }
        }
        if (closed || ended)
            break;
    }
    if (closed) {
        note();
        return;
    }
    ::shutdown(fd, SHUT_WR);
    // Reads on until the client closes, for 3 s at most: closing with unread bytes would send a
    // reset, which could cost the client the end of the answer.
    const auto until = Clock::now() + std::chrono::milliseconds(kLingerMs);
    while (clientOpen && !m_quitting && Clock::now() < until)
        clientOpen = receiveFor(channel, 10, received, true);
    // Noted after the wait, since the client's close_notify may arrive only during it.
    note();
    ::close(fd);
}

StuckListener::StuckListener() {
    m_listener = listenOnLoopback(0, m_port);
    // The queue of a listener with backlog 0 holds one connection; the next
    // SYN is dropped and the connect keeps retrying.
    m_filler = connectTo(m_port);
    // Waits up to a second for the filler to connect, so that it holds the queue's place before a
    // test's client tries.
    pollfd watched{m_filler, POLLOUT, 0};
    ::poll(&watched, 1, 1000);
}

StuckListener::~StuckListener() {
    ::close(m_filler);
    ::close(m_listener);
}

// Takes a port the kernel found free and closes its listener, so that a connect to it meets no
// listener.
int closedPort() {
    int port = 0;
    const int fd = listenOnLoopback(1, port);
    ::close(fd);
    return port;
}
