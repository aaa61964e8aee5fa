#include "transfer/net/tls.h"

#include "transfer/text/address.h"
#include "transfer/text/failures.h"
#include "transfer/text/idn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace {

constexpr char kServerClosed[] = "the server closed the connection";
constexpr std::size_t kReadAheadBytes = 64 * 1024;

// An IPv4 literal by the rule the connection uses (leading zeros allowed,
// "127.0.0.01" is 127.0.0.1), in the one form OpenSSL compares; an IPv6
// literal as it stands; empty for a name. The address checked is then
// always the address connected to.
std::string addressLiteral(const std::string& host) {
    if (const auto quad = dottedQuad(host)) {
        char text[INET_ADDRSTRLEN] = {};
        const uint32_t address = *quad;
        inet_ntop(AF_INET, &address, text, sizeof text);
        return text;
    }
    unsigned char six[sizeof(in6_addr)];
    return inet_pton(AF_INET6, host.c_str(), six) == 1 ? host : std::string();
}

int socketOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// OpenSSL's socket BIO writes with write(), and a write to a connection the
// server has reset raises SIGPIPE, which ends the process. The writing half
// of every session is this BIO instead: send() with MSG_NOSIGNAL, so such a
// write fails with EPIPE like any other socket failure.
int sendWithoutSignal(BIO* bio, const char* data, int count) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(socketOf(bio), data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

long controlWriter(BIO*, int command, long, void*) {
    // Every byte goes to the socket at once: a flush has nothing to do.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int createWriter(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* writerMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket send without signal");
        if (made) {
            BIO_meth_set_write(made, sendWithoutSignal);
            BIO_meth_set_ctrl(made, controlWriter);
            BIO_meth_set_create(made, createWriter);
        }
        return made;
    }();
    return method;
}

} // namespace

// OpenSSL's BIO for reading (which also notes the end of the stream), ours
// for writing.
bool attachSocketWithoutSignal(ssl_st* session, int fd) {
    const BIO_METHOD* writer = writerMethod();
    BIO* reading = BIO_new_socket(fd, BIO_NOCLOSE);
    BIO* writing = writer ? BIO_new(writer) : nullptr;
    if (!reading || !writing) {
        BIO_free(reading);
        BIO_free(writing);
        return false;
    }
    BIO_set_data(writing, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    SSL_set_bio(session, reading, writing);
    return true;
}

namespace {

// Whether the last failure is the connection ending without the server's
// close_notify.
bool endedWithoutNotice() {
    const unsigned long code = ERR_peek_last_error();
    return ERR_GET_LIB(code) == ERR_LIB_SSL &&
           ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// OpenSSL's own words for the last failure on this thread, or a plain one.
std::string lastReason() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "the server broke off the handshake";
}

} // namespace

TlsSessionRef shareTlsSession(ssl_session_st* session) {
    SSL_SESSION_up_ref(session);
    return TlsSessionRef(session, SSL_SESSION_free);
}

TlsContext::TlsContext() {
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        throw EIdTlsFailed(lastReason());
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(m_context);
    // An end of the connection without the server's close_notify is told
    // apart from a close_notify (see Result::cut): only the second ends a
    // body that runs until the close. A server gets no renegotiation.
    SSL_CTX_set_options(m_context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE |
                                    SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    // Records are read from the socket several at a time rather than a
    // header and then a body each: a large body costs a quarter of the
    // system calls. What is read ahead counts as pending (hasPending), so
    // no wait is made for bytes already here.
    SSL_CTX_set_read_ahead(m_context, 1);
    SSL_CTX_set_default_read_buffer_len(m_context, kReadAheadBytes);
    // The sessions servers issue go to the session that received them
    // (TlsSession::Reuse), never into a cache of OpenSSL's.
    SSL_CTX_set_session_cache_mode(m_context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m_context, TlsSession::onIssued);
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_context);
}

TlsSession::TlsSession(const TlsContext& context, int fd, const std::string& host, Reuse reuse)
    : m_issued(std::move(reuse.issued)) {
    m_session = SSL_new(context.get());
    if (!m_session)
        throw EIdTlsFailed(lastReason());
    // From here on the destructor frees the session.
    std::unique_ptr<ssl_st, void (*)(ssl_st*)> owned(m_session, SSL_free);
    if (!attachSocketWithoutSignal(m_session, fd))
        throw EIdTlsFailed(lastReason());
    SSL_set_connect_state(m_session);
    // The name or address to check is set or the session never starts: an
    // empty or unset one would turn the check off.
    const std::string literal = addressLiteral(host);
    // A fully qualified name's trailing dot is for the lookup alone.
    const std::string name(withoutTrailingDot(host));
    bool checked = false;
    if (!literal.empty()) {
        checked = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_session), literal.c_str()) == 1;
    } else if (!name.empty()) {
        // The certificate's names alone count, never its common name.
        SSL_set_hostflags(m_session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                         X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        // Straight to the parameters: SSL_set1_host would take a name that
        // OpenSSL reads as an address for one, by a rule of its own.
        checked = X509_VERIFY_PARAM_set1_host(SSL_get0_param(m_session), name.c_str(),
                                              name.size()) == 1 &&
                  SSL_set_tlsext_host_name(m_session, name.c_str()) == 1;
    }
    if (!checked) {
        ERR_clear_error();
        throw EIdTlsFailed("there is no host name to check the server's certificate against");
    }
    m_checkedFor = literal.empty() ? name : literal;
    SSL_set_app_data(m_session, this);
    // A resumed session checks no certificate: only one whose certificate
    // was checked for this very host is offered. (OpenSSL's own record of
    // the name is no help: it keeps none when the server ignored SNI.)
    const TlsSessionRef& offer = reuse.offer.session;
    if (offer && reuse.offer.checkedFor == m_checkedFor &&
        SSL_SESSION_is_resumable(offer.get()) == 1 && SSL_set_session(m_session, offer.get()) != 1)
        ERR_clear_error();
    owned.release();
}

// OpenSSL's word that the server issued a session (at the end of a TLS 1.2
// handshake, or in a TLS 1.3 ticket after it). Only one from a server whose
// certificate was verified is handed on; OpenSSL keeps none itself.
int TlsSession::onIssued(ssl_st* tls, ssl_session_st* session) {
    const auto* owner = static_cast<const TlsSession*>(SSL_get_app_data(tls));
    if (owner && owner->m_issued && SSL_get_verify_result(tls) == X509_V_OK &&
        SSL_get0_peer_certificate(tls) && SSL_SESSION_is_resumable(session) == 1) {
        try {
            owner->m_issued({shareTlsSession(session), owner->m_checkedFor});
        } catch (...) {
            // Without memory for it the session is simply not kept.
        }
    }
    // The reference OpenSSL passed stays OpenSSL's.
    return 0;
}

TlsSession::~TlsSession() {
    SSL_set_app_data(m_session, nullptr);
    // A session that ends in good order says so (close_notify), once and
    // without waiting; one that failed says nothing more.
    if (!m_broken && SSL_is_init_finished(m_session) &&
        !(SSL_get_shutdown(m_session) & SSL_SENT_SHUTDOWN)) {
        SSL_shutdown(m_session);
        ERR_clear_error();
    }
    SSL_free(m_session);
}

TlsSession::Result TlsSession::failed(int code, bool handshaking) {
    Result result;
    const int err = errno;
    switch (SSL_get_error(m_session, code)) {
    case SSL_ERROR_WANT_READ:
        result.need = Need::Readable;
        return result;
    case SSL_ERROR_WANT_WRITE:
        result.need = Need::Writable;
        return result;
    case SSL_ERROR_ZERO_RETURN:
        // The server's close_notify: before the handshake is done it ends
        // a session that never began.
        if (handshaking)
            throw EIdTlsFailed(kServerClosed);
        result.closed = true;
        return result;
    case SSL_ERROR_SYSCALL:
        m_broken = true;
        ERR_clear_error();
        if (err == 0 || handshaking) {
            if (handshaking)
                throw EIdTlsFailed(err == 0 ? kServerClosed : "the connection failed");
            result.closed = true;
            result.cut = true;
            return result;
        }
        result.err = err;
        return result;
    default:
        break;
    }
    m_broken = true;
    if (endedWithoutNotice()) {
        ERR_clear_error();
        if (handshaking)
            throw EIdTlsFailed(kServerClosed);
        result.closed = true;
        result.cut = true;
        return result;
    }
    const long verified = SSL_get_verify_result(m_session);
    if (handshaking && verified != X509_V_OK) {
        ERR_clear_error();
        if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH)
            throw EIdTlsWrongHost();
        throw EIdTlsUntrusted(X509_verify_cert_error_string(verified));
    }
    throw EIdTlsFailed(lastReason());
}

TlsSession::Result TlsSession::handshake() {
    ERR_clear_error();
    const int code = SSL_do_handshake(m_session);
    return code == 1 ? Result{} : failed(code, true);
}

TlsSession::Result TlsSession::read(char* target, std::size_t count) {
    ERR_clear_error();
    std::size_t done = 0;
    const int code = SSL_read_ex(m_session, target, count, &done);
    if (code == 1)
        return Result{done};
    return failed(code, false);
}

TlsSession::Result TlsSession::write(const char* data, std::size_t count) {
    ERR_clear_error();
    std::size_t done = 0;
    const int code = SSL_write_ex(m_session, data, count, &done);
    if (code == 1)
        return Result{done};
    return failed(code, false);
}

bool TlsSession::resumed() const {
    return SSL_session_reused(m_session) == 1;
}

bool TlsSession::hasPending() const {
    return SSL_has_pending(m_session) == 1;
}

bool TlsSession::onlySessionMessages() {
    ERR_clear_error();
    char probe = 0;
    std::size_t done = 0;
    const int code = SSL_peek_ex(m_session, &probe, 1, &done);
    if (code == 1)
        return false;
    const bool waiting = SSL_get_error(m_session, code) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    return waiting;
}
