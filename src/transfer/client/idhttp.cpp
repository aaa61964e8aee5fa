#include "transfer/idhttp.h"

#include "transfer/client/bodyreader.h"
#include "transfer/http/cookies.h"
#include "transfer/http/framing.h"
#include "transfer/http/request.h"
#include "transfer/http/responsehead.h"
#include "transfer/http/resume.h"
#include "transfer/net/connection.h"
#include "transfer/net/route.h"
#include "transfer/text/address.h"
#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

namespace {

// Requests per get, the first one included: one more redirect fails.
constexpr int kRedirectMaximum = 15;
// Bodies nobody will see are not waited for long.
constexpr int kRedirectBodyWaitMs = 4000;
constexpr int kFailureBodyWaitMs = 2000;

// "No Content" and "Reset Content" carry nothing to save: an empty file in
// place of one the user had would be a loss, so they fail like errors.
bool isNothingToSave(int32_t code) {
    return code == 204 || code == 205;
}

// Interim heads that go before the final one; 101 switches protocols, which
// a get never asks for, so it is final and fails.
bool isInterim(int32_t code) {
    return code >= 100 && code <= 199 && code != 101;
}

// A steady clock's milliseconds, for the bound on a server that keeps
// breaking.
int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The failure a recovery that gave up leaves with: the last failure's text,
// then the line that says why no more attempts were made.
std::exception_ptr gaveUp(std::exception_ptr last, const std::string& why) {
    try {
        std::rethrow_exception(last);
    } catch (const std::exception& failure) {
        return std::make_exception_ptr(EIdException(failure.what() + std::string("\r\n") + why));
    }
}

CookieTime cookieNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

} // namespace

class TIdHTTP::Impl {
  public:
    explicit Impl(TIdHTTP& owner) : m_owner(owner) {}

    void get(const std::string& address, TMemoryStream& stream);
    void disconnect() {
        m_connection.close();
        m_disconnected = true;
    }
    bool bodyComplete() const { return m_bodyComplete; }
    bool retrying() const { return m_retrying; }

  private:
    bool chooseConnection();
    void openConnection();
    const ProxyAddress* plainRequestProxy() const;
    [[noreturn]] void failWithStatus(const ResponseHead& head);
    ResponseHead exchange(std::string_view extraLines = {}, int limitMs = Connection::kNoLimit);
    ResponseHead readHead(int limitMs);
    void dropBody(const ResponseHead& head, const FramingDecision& framing, int limitMs);
    void deliver(const ResponseHead& head, const FramingDecision& framing, TMemoryStream& stream);
    bool receiveBody(const ResponseHead& head, const FramingDecision& framing,
                     TMemoryStream& stream, int64_t start, StreamSink& sink);
    std::optional<FramingDecision> recover(Resumption& resumption, TMemoryStream& stream,
                                           int64_t start, std::exception_ptr failure);
    bool waitBeforeRetry(int seconds);
    void flowing();
    void pump();

    TIdHTTP& m_owner;
    Connection m_connection;
    HttpAddress m_address;
    // The scheme, host and port the connection is (or was last) made to.
    std::string m_connectedHost;
    int32_t m_connectedPort = 80;
    bool m_connectedSecure = false;
    // The proxy it goes through; none for a direct one.
    std::optional<ProxyAddress> m_connectedProxy;
    // Whether any byte of the current response has arrived.
    bool m_replyStarted = false;
    CookieStore m_cookies;
    // Whether the open connection may carry the next request: it is open,
    // the last response said nothing against it, and was read to its end.
    bool m_mayReuse = false;
    bool m_bodyComplete = false;
    // Disconnect was called during this get: the user cancelled it.
    bool m_disconnected = false;
    // The delivered body broke and waits for, or is making, another attempt;
    // it ends when the body's bytes flow again.
    bool m_retrying = false;
    // Whether the answer now carrying the delivered body lets its connection
    // carry another request.
    bool m_bodyReuse = false;
};

void TIdHTTP::Impl::pump() {
    const TIdAntiFreeze* antiFreeze = m_owner.AntiFreeze;
    if (!antiFreeze || !antiFreeze->Active || !antiFreeze->ProcessMessages)
        return;
    antiFreeze->ProcessMessages();
}

// Returns whether the connection was kept from an earlier response.
bool TIdHTTP::Impl::chooseConnection() {
    const auto port = parseDecimal32(m_address.portText);
    if (!port)
        throw EConvertError(m_address.portText);
    const bool secure = m_address.isSecure();
    // Every request decides for its own host, redirects included.
    std::optional<ProxyAddress> proxy = proxyFor(m_owner.Environment, m_address);
    if (!equalsNoCase(m_address.host, m_connectedHost) || *port != m_connectedPort ||
        secure != m_connectedSecure || proxy != m_connectedProxy) {
        m_connection.close();
        m_connectedHost = m_address.host;
        m_connectedPort = *port;
        m_connectedSecure = secure;
        m_connectedProxy = std::move(proxy);
    }
    if (!m_mayReuse || !m_connection.stillUsable())
        m_connection.close();
    // A cancel in the reuse test's wait ends the get: nothing is opened.
    if (m_disconnected)
        throw EIdNotConnected();
    if (m_connection.isOpen())
        return true;
    openConnection();
    return false;
}

void TIdHTTP::Impl::openConnection() {
    openRoute(m_connection, m_connectedProxy, m_address, m_connectedPort);
}

// The http proxy a plain request is sent to in absolute form; none for a
// direct request and for one inside a tunnel.
const ProxyAddress* TIdHTTP::Impl::plainRequestProxy() const {
    return m_connectedProxy && m_connectedProxy->kind == ProxyKind::Http && !m_connectedSecure
               ? &*m_connectedProxy
               : nullptr;
}

// A status that is neither a success nor a followed redirect fails with its
// status line; a 407 can only be the proxy's, and says so.
void TIdHTTP::Impl::failWithStatus(const ResponseHead& head) {
    constexpr int32_t kProxyAuthenticationRequired = 407;
    if (const ProxyAddress* proxy = plainRequestProxy();
        proxy && head.statusCode == kProxyAuthenticationRequired)
        throw EIdProxyFailure(head.statusLine, EIdProxyFailure::Side::Refused, proxy->shown(),
                              m_address.host + ":" + std::to_string(m_connectedPort));
    throw EIdHTTPProtocolException(head.statusLine);
}

// Sends the request and reads the head of its response. A kept connection
// that the server closed while the request was on its way never saw it: the
// request goes once more, on a fresh connection.
ResponseHead TIdHTTP::Impl::exchange(std::string_view extraLines, int limitMs) {
    const bool kept = chooseConnection();
    const bool secure = m_address.isSecure();
    const std::string request = buildRequest(
        m_address, m_cookies.cookieHeader(m_address.host, m_address.path, cookieNow(), secure),
        plainRequestProxy(), extraLines);
    m_mayReuse = false;
    // Nothing of this request's answer has come yet, whatever the last
    // request's did: a send that fails on a kept connection is sent again.
    m_replyStarted = false;
    // A peer that never reads must not hold the send longer than a connect
    // (or, inside a body, a stall) may take.
    const int sendLimitMs =
        limitMs == Connection::kNoLimit ? m_owner.Tuning.connectLimitMs : limitMs;
    try {
        m_connection.send(request, sendLimitMs);
        return readHead(limitMs);
    } catch (const EIdException&) {
        if (!kept || m_replyStarted || m_disconnected)
            throw;
    }
    m_connection.close();
    openConnection();
    m_connection.send(request, sendLimitMs);
    return readHead(limitMs);
}

// Reads status line and header lines, skipping any interim heads, all of
// them within kMaxHeadSize together. The cookies of every head go to the
// store. `limitMs` bounds each wait for its bytes; one that runs out fails
// with "Read Timeout".
ResponseHead TIdHTTP::Impl::readHead(int limitMs) {
    std::size_t allowance = kMaxHeadSize;
    for (;;) {
        ResponseHeadParser parser(allowance);
        while (!parser.done()) {
            const std::string_view bytes = m_connection.buffered();
            if (!bytes.empty()) {
                m_replyStarted = true;
                m_connection.consume(parser.feed(bytes));
            } else {
                const Connection::Outcome outcome = m_connection.fill(limitMs);
                if (outcome == Connection::Outcome::TimedOut)
                    throw EIdReadTimeout();
                if (outcome != Connection::Outcome::Ready)
                    break;
            }
        }
        if (!parser.hasStatusLine())
            throw EIdConnClosedGracefully();
        const ResponseHead& head = parser.head();
        for (const char* name : {"Set-cookie", "Set-cookie2"})
            for (const std::string& value : head.values(name))
                m_cookies.receive(value, m_address.host, cookieNow(), m_address.isSecure());
        head.checkContentRange();
        if (!isInterim(head.statusCode) || !head.complete)
            return head;
        allowance -= parser.size();
    }
}

// Reads the body of a redirect or a failure into nothing, so that the
// connection can carry the next request.
void TIdHTTP::Impl::dropBody(const ResponseHead& head, const FramingDecision& framing,
                             int limitMs) {
    if (!head.complete || !m_connection.isOpen())
        return;
    ScratchSink sink;
    BodyReader reader(m_connection, sink, limitMs);
    const bool complete = reader.read(framing);
    m_mayReuse = complete && m_connection.isOpen() && head.allowsReuse();
}

// The body the get delivers: one work period around it, however it ends,
// resumes included. The work period ends after the stream has been cut to
// what was stored; a failure leaves the get after that.
void TIdHTTP::Impl::deliver(const ResponseHead& head, const FramingDecision& framing,
                            TMemoryStream& stream) {
    const int64_t start = stream.Position();
    if (framing.framing == BodyFraming::Length) {
        // A declared length is reserved at once, before the first byte; the
        // reservation is address space only, and memory is taken block by
        // block as the bytes arrive, so a server that declares gigabytes and
        // stalls costs nothing.
        if (framing.length > std::numeric_limits<int64_t>::max() - start)
            throw EStreamError();
        stream.Reserve(start + framing.length);
    }

    bool complete = false;
    std::exception_ptr failure;
    m_bodyReuse = head.allowsReuse();
    try {
        if (m_owner.OnWorkBegin)
            m_owner.OnWorkBegin(&m_owner, wmRead, framing.length);
        StreamSink sink(stream, [this, &stream, start] {
            flowing();
            if (m_owner.OnWork)
                m_owner.OnWork(&m_owner, wmRead, stream.Position() - start);
        });
        if (framing.framing == BodyFraming::Length)
            sink.expect(framing.length);
        complete = receiveBody(head, framing, stream, start, sink);
    } catch (...) {
        failure = std::current_exception();
    }
    m_retrying = false;
    stream.SetSize(stream.Position());
    m_bodyComplete = complete;
    m_mayReuse = complete && m_connection.isOpen() && m_bodyReuse;
    if (m_owner.OnWorkEnd)
        m_owner.OnWorkEnd(&m_owner, wmRead);
    if (failure)
        std::rethrow_exception(failure);
}

// Reads the delivered body into the sink; returns whether it arrived whole.
// A body of known length survives a broken connection: it is continued or
// started again (resume.h), and each wait for its bytes is then bounded, as
// a link that went dead often sends nothing at all.
bool TIdHTTP::Impl::receiveBody(const ResponseHead& head, const FramingDecision& framing,
                                TMemoryStream& stream, int64_t start, StreamSink& sink) {
    Resumption resumption(head, framing, m_owner.Tuning.retryUnitMs);
    const int limitMs =
        resumption.recoverable() ? m_owner.Tuning.stallLimitMs : Connection::kNoLimit;
    FramingDecision rest = framing;
    for (;;) {
        std::exception_ptr broken;
        try {
            BodyReader reader(m_connection, sink, limitMs);
            const bool complete = reader.read(rest);
            // A declared length that the server ends short is not a success;
            // one the user cancelled just ends, incomplete.
            if (complete || m_disconnected)
                return complete;
            if (rest.framing == BodyFraming::Length)
                throw EIdConnClosedGracefully();
            return false;
        } catch (const std::exception& failure) {
            if (m_disconnected || !resumption.recoverable() || !isConnectionBreak(failure))
                throw;
            broken = std::current_exception();
        }
        const std::optional<FramingDecision> next = recover(resumption, stream, start, broken);
        if (!next)
            return false;
        rest = *next;
    }
}
// After a break: waits, connects again to the address that delivered the
// body and asks for it again, until an answer carries the body on. Returns
// the framing of the rest to read, or nothing when the user cancelled; fails
// with the last break's failure once the attempts are used up, and with the
// answer's own text when it cannot carry the body on.
std::optional<FramingDecision> TIdHTTP::Impl::recover(Resumption& resumption, TMemoryStream& stream,
                                                      int64_t start, std::exception_ptr failure) {
    for (;;) {
        m_connection.close();
        m_mayReuse = false;
        const int64_t stored = stream.Position() - start;
        const Resumption::Retry retry = resumption.afterBreak(stored, steadyNowMs());
        if (!retry.attempt)
            std::rethrow_exception(retry.gaveUp.empty() ? failure : gaveUp(failure, retry.gaveUp));
        if (!waitBeforeRetry(retry.waitSeconds))
            return std::nullopt;
        std::optional<ResponseHead> answer;
        try {
            answer = exchange(resumption.requestLines(stored), m_owner.Tuning.stallLimitMs);
            // A head cut short is a break like any other.
            if (!answer->complete)
                throw EIdConnClosedGracefully();
        } catch (const std::exception& attemptFailure) {
            if (m_disconnected)
                return std::nullopt;
            if (!isConnectionBreak(attemptFailure))
                throw;
            failure = std::current_exception();
            continue;
        }
        const FramingDecision framing = decideFraming(*answer);
        const Resumption::Judgement judgement = resumption.judge(*answer, framing, stored);
        switch (judgement.verdict) {
        case Resumption::Verdict::Continue:
            // The rest runs to the total: a 206 that runs until the close
            // is read to there, and its connection not used again.
            m_bodyReuse = answer->allowsReuse() && framing.framing == BodyFraming::Length;
            return FramingDecision{BodyFraming::Length, resumption.total() - stored};
        case Resumption::Verdict::Restart:
            // The same storage from its first byte: the bar goes back, and
            // the old bytes are written over before the body is whole.
            resumption.restarted(*answer);
            stream.SetPosition(start);
            m_bodyReuse = answer->allowsReuse();
            return framing;
        case Resumption::Verdict::StartOver:
            // Not the rest of this file: nothing of it is read, and the
            // whole file is asked for next, after the wait of an attempt.
            failure = std::make_exception_ptr(EIdException(judgement.failure));
            continue;
        case Resumption::Verdict::Fail:
            break;
        }
        m_connection.close();
        throw EIdException(judgement.failure);
    }
}

// Waits `seconds` before the next attempt, processing messages all along
// and telling the window how long is left; false when the user cancelled
// meanwhile.
bool TIdHTTP::Impl::waitBeforeRetry(int seconds) {
    m_retrying = true;
    const TransferTuning& tuning = m_owner.Tuning;
    const auto slice = std::chrono::milliseconds(
        std::max(1, m_owner.AntiFreeze ? m_owner.AntiFreeze->IdleTimeOut : kIdleTimeOutMs));
    for (int left = seconds; left >= 0 && !m_disconnected; --left) {
        if (m_owner.OnRetry)
            m_owner.OnRetry(&m_owner, left);
        if (left == 0)
            break;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(tuning.retryUnitMs);
        for (auto now = std::chrono::steady_clock::now(); now < until && !m_disconnected;
             now = std::chrono::steady_clock::now()) {
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(slice, until - now));
            pump();
        }
    }
    return !m_disconnected;
}

// The body's bytes are stored again after a break: the wait is over.
void TIdHTTP::Impl::flowing() {
    if (!m_retrying)
        return;
    m_retrying = false;
    if (m_owner.OnRetryEnd)
        m_owner.OnRetryEnd(&m_owner);
}

void TIdHTTP::Impl::get(const std::string& address, TMemoryStream& stream) {
    m_bodyComplete = false;
    m_disconnected = false;
    m_connection.setTuning(&m_owner.Tuning);
    m_connection.setWaiting(m_owner.AntiFreeze ? m_owner.AntiFreeze->IdleTimeOut : kIdleTimeOutMs,
                            [this] { pump(); });
    // A connection still open from an earlier get was left open because it
    // could be reused.
    m_mayReuse = m_connection.isOpen();
    const int64_t start = stream.Position();
    std::string next = address;
    try {
        for (int request = 1;; ++request) {
            m_address = resolveAddress(m_address, next);
            const ResponseHead head = exchange();
            const FramingDecision framing = decideFraming(head);

            const std::string location = head.location();
            if (!location.empty()) {
                // Whatever fails while the body is dropped only costs the
                // connection.
                try {
                    dropBody(head, framing, kRedirectBodyWaitMs);
                } catch (const Exception&) {
                    m_mayReuse = false;
                }
                // A cancelled get follows no redirect: it ends here, having
                // delivered nothing.
                if (m_disconnected)
                    break;
                if (request >= kRedirectMaximum)
                    throw EIdHTTPProtocolException(head.statusLine);
                stream.SetPosition(start);
                stream.SetSize(start);
                next = location;
                continue;
            }
            if (isSuccess(head.statusCode)) {
                if (!head.complete || !m_connection.isOpen())
                    throw EIdException(kUndefinedSituation);
                // Saved, a part would pass for the whole file.
                if (const auto part = partForWholeFailure(head))
                    throw EIdException(*part);
                if (!isNothingToSave(head.statusCode)) {
                    deliver(head, framing, stream);
                    break;
                }
            }
            // Any other status fails with its status line, a redirect status
            // without a place to go to included.
            dropBody(head, framing, kFailureBodyWaitMs);
            failWithStatus(head);
        }
    } catch (...) {
        if (!m_mayReuse)
            m_connection.close();
        throw;
    }
    if (!m_mayReuse)
        m_connection.close();
}

TIdHTTP::TIdHTTP() : m_impl(std::make_unique<Impl>(*this)) {}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& address, TMemoryStream& stream) {
    m_impl->get(address, stream);
}

void TIdHTTP::Disconnect() {
    m_impl->disconnect();
}

bool TIdHTTP::BodyComplete() const {
    return m_impl->bodyComplete();
}

bool TIdHTTP::Retrying() const {
    return m_impl->retrying();
}
