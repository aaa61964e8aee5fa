/*
 * Runs the client side of TLS over a socket the caller supplies. TlsContext holds the settings,
 * and a TlsSession made from it fixes the expected host before the handshake. Handshake, read and
 * write clear the thread's OpenSSL error queue first, because SSL_get_error consults it, and hand
 * any outcome but success to failed(), which returns a Result or throws. A Result with a need set
 * names the readiness to wait for before the call is repeated.
 */
#include "transfer/tls.h"

#include "transfer/failures.h"

#include <arpa/inet.h>
#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// Takes bare literals: "::1" counts, "[::1]" does not. The buffer is sized for IPv6, the larger of
// the two.
bool isAddressLiteral(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// OpenSSL's own words for the last failure on this thread, or a plain one.
std::string lastReason() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "the server broke off the handshake";
}

} // namespace

TlsContext::TlsContext() {
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        throw EIdTlsFailed(lastReason());
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // On a client this makes a failed certificate check end the handshake, where failed() then
    // reads the verdict.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(m_context);
    // A server that closes without a close_notify ends its body as a plain
    // one does; a body of a declared length still tells a cut.
    SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // A write may take fewer bytes than offered, and a repeated write may pass the same bytes from
    // another address.
    SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE |
                                    SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_context);
}

TlsSession::TlsSession(const TlsContext& context, int fd, const std::string& host) {
    m_session = SSL_new(context.get());
    if (!m_session || SSL_set_fd(m_session, fd) != 1)
        throw EIdTlsFailed(lastReason());
    SSL_set_connect_state(m_session);
    // SNI carries names, not addresses, so a literal is only checked against the certificate's IP
    // entries.
    if (isAddressLiteral(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_session), host.c_str());
    } else {
        SSL_set_tlsext_host_name(m_session, host.c_str());
        SSL_set_hostflags(m_session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(m_session, host.c_str());
    }
}

TlsSession::~TlsSession() {
    // SSL_set_fd did not hand over the descriptor, so the socket stays open here.
    SSL_free(m_session);
}

TlsSession::Result TlsSession::failed(int code, bool handshaking) {
    Result result;
    // Saved first, because the OpenSSL calls below may change errno.
    const int err = errno;
    switch (SSL_get_error(m_session, code)) {
    case SSL_ERROR_WANT_READ:
        result.need = Need::Readable;
        return result;
    case SSL_ERROR_WANT_WRITE:
        result.need = Need::Writable;
        return result;
    case SSL_ERROR_ZERO_RETURN:
        result.closed = true;
        return result;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        // Zero means the stream ended without a system error. After the handshake that is reported
        // as closed; during it, it is a failure, as no session exists yet.
        if (err == 0 || handshaking) {
            if (handshaking)
                throw EIdTlsFailed(err == 0 ? "the server closed the connection"
                                            : "the connection failed");
            result.closed = true;
            return result;
        }
        result.err = err;
        return result;
    default:
        break;
    }
    // A refused certificate surfaces as a general protocol error, so the verification result is
    // what separates a wrong host from an untrusted chain.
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

bool TlsSession::hasPending() const {
    // These bytes have already left the socket, so waiting for it to become readable would not
    // announce them.
    return SSL_pending(m_session) > 0;
}

bool TlsSession::onlySessionMessages() {
    ERR_clear_error();
    char probe = 0;
    std::size_t done = 0;
    // Peeking makes OpenSSL process waiting records such as session tickets, yet leaves
    // application data for the next read. Data, a close or an error all give false; only a wish
    // for more input gives true.
    const int code = SSL_peek_ex(m_session, &probe, 1, &done);
    if (code == 1)
        return false;
    const bool waiting = SSL_get_error(m_session, code) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    return waiting;
}
