#pragma once

// The failures that can leave a get. Each kind builds its own message text in
// its constructor, so the texts the user reads cannot drift between the
// places that raise them. The kinds carry nothing else the user sees.

#include "core/exception.h"

#include <cstdint>
#include <string>
#include <utility>

class EIdException : public Exception {
  public:
    using Exception::Exception;
};

// The message of a success status that arrives on a connection that is
// already closed.
inline constexpr char kUndefinedSituation[] = "Undefined situation";

// "Socket Error # <number>\r\n<text>", numbered as Windows Sockets numbers
// them (see socketerrors.h).
class EIdSocketError : public EIdException {
  public:
    explicit EIdSocketError(int number);
    int LastError() const { return m_number; }

  private:
    int m_number;
};

// A socket failure while the connection is being opened.
class EIdConnectException : public EIdSocketError {
  public:
    using EIdSocketError::EIdSocketError;
};

class EIdConnectTimeout : public EIdException {
  public:
    EIdConnectTimeout() : EIdException("Connect timed out.") {}
};

class EIdConnClosedGracefully : public EIdException {
  public:
    EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

class EIdNotConnected : public EIdException {
  public:
    EIdNotConnected() : EIdException("Not Connected") {}
};

class EIdReadTimeout : public EIdException {
  public:
    EIdReadTimeout() : EIdException("Read Timeout") {}
};

// A request that the peer did not take within its limit: one that accepts
// and never reads would otherwise hold the get for as long as TCP tries.
class EIdSendTimeout : public EIdException {
  public:
    EIdSendTimeout() : EIdException("Send timed out.") {}
};

class EIdReadLnMaxLineLengthExceeded : public EIdException {
  public:
    EIdReadLnMaxLineLengthExceeded() : EIdException("Max line length exceeded.") {}
};

// A response head, with the interim heads before it, larger than
// kMaxHeadSize: a server that never ends its head would otherwise fill the
// memory line by line.
class EIdMaxHeaderSizeExceeded : public EIdException {
  public:
    EIdMaxHeaderSizeExceeded() : EIdException("Max header size exceeded.") {}
};

// An address (typed, or a redirect's "Location") that would put a line break
// or a NUL into the request: sent, it would end the request line early and
// let the rest of the address pose as header lines of its own.
class EIdInvalidAddress : public EIdException {
  public:
    EIdInvalidAddress() : EIdException("Address contains a line break or a null character.") {}
};

// The server's certificate chain does not lead to a trusted authority;
// `reason` is OpenSSL's, e.g. "self-signed certificate in certificate chain".
class EIdTlsUntrusted : public EIdException {
  public:
    explicit EIdTlsUntrusted(const std::string& reason)
        : EIdException("The server's certificate is not trusted: " + reason + ".") {}
};

// A trusted certificate, but not for the host the address names.
class EIdTlsWrongHost : public EIdException {
  public:
    EIdTlsWrongHost() : EIdException("The server's certificate is for another host name.") {}
};

// Any other failure of the secure connection, during the handshake or
// after it; `reason` is OpenSSL's, e.g. "unsupported protocol".
class EIdTlsFailed : public EIdException {
  public:
    explicit EIdTlsFailed(const std::string& reason)
        : EIdException("The secure connection to the server failed: " + reason + ".") {}
};

// A host name with letters outside ASCII that has no ASCII form; `reason`
// is libidn2's, e.g. "string contains a disallowed character".
class EIdInvalidHostName : public EIdException {
  public:
    EIdInvalidHostName(const std::string& host, const std::string& reason)
        : EIdException("The host name \"" + host + "\" is not valid: " + reason + ".") {}
};

// A host name longer than a SOCKS5 request can carry (behind one length
// byte), for a proxy that looks names up itself. The proxy was never asked.
class EIdHostNameTooLong : public EIdException {
  public:
    EIdHostNameTooLong()
        : EIdException("The host name is longer than the 255 bytes a SOCKS5 proxy takes.") {}
};

// A proxy variable of the environment whose value cannot be used. The text
// names the variable and never shows its value, which may hold a password.
class EIdBadProxyAddress : public EIdException {
  public:
    EIdBadProxyAddress(const std::string& variable, const std::string& reason)
        : EIdException("The proxy address in " + variable + " cannot be used: " + reason + ".") {}
};

// A failure on the proxy's side of a connection through one: the text of
// the failure as it would read without a proxy (a socket error, a timeout,
// the proxy's status line), then a line that says what the proxy did.
// `proxy` is the proxy's address without its user and password; `origin`
// the host and port the connection was for. A lone CR in `what` (from a
// proxy's status line) becomes a space: it must not start a line of its
// own that poses as ours.
class EIdProxyFailure : public EIdException {
  public:
    enum class Side {
        Unreachable, // the proxy itself could not be reached
        Refused,     // it answered, and said no
        BrokeOff,    // the connection to it broke while it opened the way
        Failed,      // it answered what is not its protocol
    };
    EIdProxyFailure(const std::string& what, Side side, const std::string& proxy,
                    const std::string& origin);
    Side side() const { return m_side; }

  private:
    Side m_side;
};

// An address with a host, no port and a scheme we have no port for. (Its
// text was empty once, which left the failure box blank.)
class EIdUnknownProtocol : public EIdException {
  public:
    explicit EIdUnknownProtocol(const std::string& scheme)
        : EIdException("Unknown protocol \"" + scheme +
                       "\": Quarrow downloads http and https addresses.") {}
};

class EIdInvalidSocket : public EIdException {
  public:
    EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
};

class EIdCouldNotBindSocket : public EIdException {
  public:
    EIdCouldNotBindSocket()
        : EIdException("Could not bind socket. Address and port are already in use.") {}
};

// The text of a failure for a status: the status line exactly as received,
// or, for a line with nothing on it, a text that says so (no failure reaches
// the failure box with an empty text).
std::string statusFailureText(std::string statusLine);

// A status that is neither a success nor a followed redirect: the message is
// the status line exactly as received.
class EIdHTTPProtocolException : public EIdException {
  public:
    explicit EIdHTTPProtocolException(std::string statusLine)
        : EIdException(statusFailureText(std::move(statusLine))) {}
};

// Text that should have been a decimal number.
class EConvertError : public Exception {
  public:
    explicit EConvertError(const std::string& text)
        : Exception("'" + text + "' is not a valid integer value") {}
};

// The memory stream cannot grow as asked.
class EStreamError : public Exception {
  public:
    EStreamError() : Exception("Out of memory while expanding memory stream") {}
};
