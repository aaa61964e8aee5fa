#include "transfer/http/resume.h"

#include "transfer/http/partial.h"
#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

#include <algorithm>

namespace {

constexpr int kFirstWaitSeconds = 1;
// The waits double up to the fifth one, 16 s, and stay there.
constexpr int kLongestWaitIndex = 4;

} // namespace

int retryWaitSeconds(int attempt) {
    return kFirstWaitSeconds << std::min(attempt - 1, kLongestWaitIndex);
}

bool isConnectionBreak(const std::exception& failure) {
    // A certificate that is not trusted, or is for another host, stays so
    // on the next connection: only a failure of the secure channel itself
    // is a break. So does a proxy's refusal; a proxy that is not there, or
    // broke off, is a break on the way.
    if (const auto* proxy = dynamic_cast<const EIdProxyFailure*>(&failure))
        return proxy->side() == EIdProxyFailure::Side::Unreachable ||
               proxy->side() == EIdProxyFailure::Side::BrokeOff;
    return dynamic_cast<const EIdConnClosedGracefully*>(&failure) ||
           dynamic_cast<const EIdSocketError*>(&failure) ||
           dynamic_cast<const EIdConnectTimeout*>(&failure) ||
           dynamic_cast<const EIdReadTimeout*>(&failure) ||
           dynamic_cast<const EIdSendTimeout*>(&failure) ||
           dynamic_cast<const EIdTlsFailed*>(&failure);
}

std::optional<std::string> partForWholeFailure(const ResponseHead& head) {
    if (!isPartialAnswer(head) || !head.location().empty())
        return std::nullopt;
    return std::string(kPartForWhole) + " (" + shownInText(partDescription(head)) + ")";
}

Resumption::Resumption(const ResponseHead& head, const FramingDecision& framing, int unitMs)
    : m_total(framing.framing == BodyFraming::Length ? framing.length : 0),
      m_unitMs(std::max(unitMs, 1)), m_validator(resumeValidator(head)),
      m_codings(contentCodings(head)) {}

void Resumption::connectionEnded(int64_t gained, int64_t nowMs) {
    if (m_connections++ == 0) {
        m_leanSinceMs = nowMs;
        return;
    }
    m_withoutProgress = gained > 0 ? 0 : m_withoutProgress + 1;
    if (gained >= kRealProgress) {
        m_waitIndex = 0;
        m_leanSinceMs = nowMs;
        m_leanConnections = 0;
        m_leanBytes = 0;
        return;
    }
    ++m_leanConnections;
    m_leanBytes += gained;
}

Resumption::Retry Resumption::afterBreak(int64_t stored, int64_t nowMs) {
    const int64_t gained = std::max<int64_t>(stored - m_furthest, 0);
    m_furthest = std::max(m_furthest, stored);
    if (!recoverable())
        return {false, 0, {}};
    connectionEnded(gained, nowMs);
    if (m_withoutProgress >= kMaxAttemptsWithoutProgress)
        return {false, 0, kGaveUpAttempts};
    const int wait = retryWaitSeconds(m_waitIndex + 1);
    // Checked before the wait, so that the end comes within the limit
    // rather than one more wait after it.
    const int64_t leanMs = nowMs - m_leanSinceMs + int64_t{wait} * m_unitMs;
    // Connections that bring nothing at all are the five attempts' to judge.
    if (leanMs >= kLeanLimitUnits * m_unitMs && m_leanBytes > 0 &&
        m_leanBytes <= kLeanBytes * m_leanConnections)
        return {false, 0, kGaveUpLean};
    ++m_waitIndex;
    return {true, wait, {}};
}

std::string Resumption::requestLines(int64_t stored) const {
    if (!asksForRange(stored))
        return {};
    return "Range: bytes=" + std::to_string(stored) + "-\r\nIf-Range: " + m_validator->text +
           "\r\n";
}

Resumption::Judgement Resumption::judge(const ResponseHead& head, const FramingDecision& framing,
                                        int64_t stored) {
    if (!head.location().empty())
        return {Verdict::Fail, statusFailureText(head.statusLine)};
    if (head.statusCode == 206 && asksForRange(stored)) {
        const auto mismatch =
            partMismatch({stored, m_total, *m_validator, m_codings}, head, framing);
        if (!mismatch) {
            m_unfitParts = 0;
            return {Verdict::Continue, {}};
        }
        if (++m_unfitParts > 1)
            return {Verdict::Fail,
                    std::string(kDifferentVersions) + " (" + shownInText(*mismatch) + ")"};
        m_wholeNext = true;
        return {Verdict::StartOver, std::string(kNotTheRest) + " (" + shownInText(*mismatch) + ")"};
    }
    // A part where the whole was asked for, or a success that claims to be
    // a part, cannot be the file.
    if (auto failure = partForWholeFailure(head))
        return {Verdict::Fail, *failure};
    if (head.statusCode == 200) {
        if (framing.framing == BodyFraming::Length && framing.length == m_total)
            return {Verdict::Restart, {}};
        return {Verdict::Fail, kFileChanged};
    }
    return {Verdict::Fail, statusFailureText(head.statusLine)};
}

void Resumption::restarted(const ResponseHead& head) {
    m_validator = resumeValidator(head);
    m_codings = contentCodings(head);
    m_wholeNext = false;
}
