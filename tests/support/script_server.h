#pragma once

// A loopback HTTP server that plays scripts. It listens on 127.0.0.1 on a
// port of the system's choosing; the n-th connection it accepts plays the
// n-th script, step by step, and every byte it receives on a connection is
// recorded in order, so a test can compare exactly what the client sent.
//
// Every wait of the server is bounded, and every pause ends early when the
// client closes. "{host}" in the bytes of a send step stands for the
// server's own Host value and "{port}" for its port, so a reply can point
// back at the server. It listens on IPv4 or IPv6 loopback. After its last step a
// connection sends a FIN and records whatever still arrives until the client closes (bounded too).
// A connection beyond the scripts (a client trying again) has its request
// recorded and is closed, until the test finishes.
//
// Given certificate files it speaks https instead: each connection begins
// with the TLS handshake, the steps send and receive what the TLS records
// carry, and what is recorded is what the client sent inside them. A close
// step then ends the connection without a close_notify (a cut, as a broken
// link or an attacker makes it); closeNotify sends one.
//
// A script that begins with alongside() plays in a thread of its own, so the
// next connection is accepted and played while it runs: a client that
// fetches over several connections at once.
//
// A stream step sends an answer made of the last request a piece at a time,
// with a pause after each, so that a long answer is never held whole in
// memory and can be paced as a server paces each connection.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct TlsFiles;

struct ScriptStep {
    enum class Kind {
        ReadRequest,
        Receive,
        Send,
        Pause,
        Close,
        Reset,
        Respond,
        HangUp,
        CloseNotify,
        Alongside,
        AwaitAccepted,
        Stream,
        AwaitUntil,
    };
    Kind kind;
    std::string bytes; // Send
    int ms = 0;        // Pause; AwaitAccepted: the count of connections
    // Respond: the bytes to send, made from the last request read.
    std::function<std::string(std::string_view request)> respond{};
    // Stream: the next piece, and how long to pause after it; nothing once
    // the answer is over.
    struct Piece {
        std::string bytes;
        int pauseMs = 0;
    };
    std::function<std::optional<Piece>(std::string_view request)> next{};
    // AwaitUntil: the condition.
    std::function<bool()> ready{};
};

using ConnectionScript = std::vector<ScriptStep>;

namespace script {
// Receives one request head, up to and including its empty line.
ScriptStep request();
// Receives what one receive call gives, once something has arrived.
ScriptStep receive();
ScriptStep send(std::string bytes);
ScriptStep pause(int ms);
// An orderly close: a FIN, after which the server still records.
ScriptStep close();
// An abortive close: an RST.
ScriptStep reset();
// Closes the socket in full at once: a FIN while nothing unread is waiting,
// and an RST for whatever arrives after; nothing more is recorded.
ScriptStep hangUp();
// Over https, the server's close_notify; the connection stays open. Over
// http it does nothing.
ScriptStep closeNotify();
// Sends what `respond` makes of the last request read, for a server that
// answers what was asked (a range, say).
ScriptStep respond(std::function<std::string(std::string_view request)> respond);
// Sends the pieces `next` makes of the last request read, each followed by
// its pause, until it gives nothing or the client closes.
ScriptStep stream(std::function<std::optional<ScriptStep::Piece>(std::string_view request)> next);
// First in a script: the connection plays beside those accepted after it.
ScriptStep alongside();
// Waits (recording, bounded) until `count` connections have been accepted
// in all, this one included, or the client closes.
ScriptStep awaitAccepted(int count);
// Waits (recording, bounded) until `ready()` holds, as the test's side of
// the process sees it (a count of bytes the client stored, say). A client
// that closes first ends the script there: the steps after it play only
// for a client still connected when `ready()` held, or when the patience
// ran out.
ScriptStep awaitUntil(std::function<bool()> ready);
} // namespace script

enum class Loopback { IPv4, IPv6 };

class ScriptServer {
  public:
    // Listens on 127.0.0.1, or on ::1 for Loopback::IPv6; speaks https with
    // the certificate of `tls` when given.
    explicit ScriptServer(std::vector<ConnectionScript> connections,
                          Loopback loopback = Loopback::IPv4, const TlsFiles* tls = nullptr);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:<port>" or "[::1]:<port>", the Host value of a request to
    // this server.
    std::string hostValue() const;
    // `text` with "{host}" and "{port}" filled in.
    std::string fillIn(std::string text) const;

    // Stops accepting once the connections waiting now are played, waits
    // for the server to finish, and gives the bytes each accepted connection
    // received, in the order they were accepted.
    std::vector<std::string> finish();
    // After finish, over https: whether each accepted connection received
    // the client's close_notify.
    std::vector<bool> closeNotifies();

  private:
    struct Channel;
    void run();
    void serve();
    void play(int fd, const ConnectionScript& steps, std::string& received);
    bool receiveFor(Channel& channel, int ms, std::string& received, bool untilData = false);
    // Accepts one connection and plays `steps` on it, in a thread of its
    // own for a script that begins with alongside().
    void accepted(int fd, const ConnectionScript& steps);

    std::vector<ConnectionScript> m_scripts;
    Loopback m_loopback;
    struct ssl_ctx_st* m_tls = nullptr;
    std::vector<bool> m_closeNotifies;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_quitting{false}; // nobody waits for the recording any more
    std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::thread m_thread;
    std::atomic<int> m_accepted{0};
    std::vector<std::thread> m_alongside;
};

// A listener whose queue is full: a connection to its port is neither
// accepted nor refused, so connecting to it hangs until the client gives up.
class StuckListener {
  public:
    StuckListener();
    ~StuckListener();
    StuckListener(const StuckListener&) = delete;
    StuckListener& operator=(const StuckListener&) = delete;
    int port() const { return m_port; }

  private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

// A loopback port on which nothing listens.
int closedPort();
