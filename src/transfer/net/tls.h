#pragma once

// TLS over a connected, non-blocking socket, through the system's OpenSSL.
// Nothing here waits: every call does what the socket allows now and says
// what it needs next, so the connection's own waits (and their message
// processing) stay the only ones.
//
// Always verified: the chain against the system's trust store (OpenSSL's
// default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR), and the
// certificate's names (never its common name) against the host asked for;
// an IPv4 literal is read as the connection reads it. TLS 1.2 at least, no
// renegotiation. Server Name Indication goes out for names, never for
// address literals. Writes never raise SIGPIPE, and a session that ends in
// good order sends close_notify.
//
// A session may offer one made earlier, to resume it (tlstickets.h says
// which may be offered where), and hands on the sessions the server issues
// once its certificate was verified; TLS 1.3 issues them after the
// handshake, in the first records read.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;

// One OpenSSL session, freed with its last owner.
using TlsSessionRef = std::shared_ptr<ssl_session_st>;
// A reference of its own to `session`.
TlsSessionRef shareTlsSession(ssl_session_st* session);

// A session a server issued, with what its certificate was checked for:
// the host name, or the address literal in the form compared.
struct TlsIssued {
    TlsSessionRef session;
    std::string checkedFor;
};

// Attaches a connected socket to a session so that its writes never raise
// SIGPIPE: a write to a connection the peer has reset fails with EPIPE, as
// the plain road's sends do. False when OpenSSL could not make the BIOs.
bool attachSocketWithoutSignal(ssl_st* session, int fd);

// The settings every session of one client shares; made on first use.
class TlsContext {
  public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ssl_ctx_st* get() const { return m_context; }

  private:
    ssl_ctx_st* m_context = nullptr;
};

class TlsSession {
  public:
    // What a call needs before it can go on.
    enum class Need { Nothing, Readable, Writable };
    struct Result {
        std::size_t count = 0; // bytes read or written
        Need need = Need::Nothing;
        bool closed = false; // the server ended the session or the connection
        // With closed: the connection ended without the server's
        // close_notify, so what came before may have been cut short.
        bool cut = false;
        int err = 0; // errno of a failed socket call, 0 for none
    };

    // What a session does with sessions made before and after it.
    struct Reuse {
        // Offered to resume when its certificate was checked for the very
        // host this one checks; none: a full handshake.
        TlsIssued offer;
        // Given every session the server issues on this one once verified.
        std::function<void(TlsIssued)> issued;
    };

    // `host` is the name or literal the address named (no brackets).
    TlsSession(const TlsContext& context, int fd, const std::string& host, Reuse reuse = {});
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // One step of the handshake. Fails with the text of what is wrong: an
    // untrusted certificate, one for another host, a server that closed
    // before the handshake was done, or any other failure.
    Result handshake();
    Result read(char* target, std::size_t count);
    Result write(const char* data, std::size_t count);
    // Whether bytes are buffered already (read ahead, or what is left of a
    // record), so a read needs no wait.
    bool hasPending() const;
    // After the socket became readable while idle: whether only session
    // messages (tickets) came, so the session can carry another request.
    bool onlySessionMessages();
    // After the handshake: whether it resumed the session offered.
    bool resumed() const;

  private:
    friend class TlsContext;
    static int onIssued(ssl_st* tls, ssl_session_st* session);

    Result failed(int code, bool handshaking);

    ssl_st* m_session = nullptr;
    // A fatal failure happened: the session may send nothing more.
    bool m_broken = false;
    std::function<void(TlsIssued)> m_issued;
    std::string m_checkedFor; // the host name or the address literal
};
