#include "transfer/http/resume.h"

#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

namespace {

constexpr int kFirstWaitSeconds = 1;

// "bytes" in any letter case, then one space (RFC 9110, 14.4).
constexpr std::string_view kRangeUnit = "bytes ";

// The decimal digits of a byte position, nothing else: no sign, no spaces.
std::optional<int64_t> position(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    return parseDecimal64(text);
}

} // namespace

int retryWaitSeconds(int attempt) {
    return kFirstWaitSeconds << (attempt - 1);
}

std::optional<std::string> resumeValidator(const ResponseHead& head) {
    const std::string etag = std::string(trimSpaces(head.value("ETag").value_or("")));
    // A strong entity tag is a quoted string; "W/" marks a weak one.
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        return etag;
    const std::string modified = std::string(trimSpaces(head.value("Last-Modified").value_or("")));
    if (!modified.empty())
        return modified;
    return std::nullopt;
}

bool rangeContinues(std::string_view contentRange, int64_t from, int64_t total) {
    contentRange = trimSpaces(contentRange);
    if (contentRange.size() < kRangeUnit.size() ||
        !equalsNoCase(contentRange.substr(0, kRangeUnit.size()), kRangeUnit))
        return false;
    contentRange.remove_prefix(kRangeUnit.size());
    const std::size_t dash = contentRange.find('-');
    const std::size_t slash = contentRange.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return false;
    const auto first = position(contentRange.substr(0, dash));
    const auto last = position(contentRange.substr(dash + 1, slash - dash - 1));
    const auto length = position(contentRange.substr(slash + 1));
    return first && last && length && *first == from && *length == total && *last == total - 1;
}

bool isConnectionBreak(const std::exception& failure) {
    // A certificate that is not trusted, or is for another host, stays so
    // on the next connection: only a failure of the secure channel itself
    // is a break.
    return dynamic_cast<const EIdConnClosedGracefully*>(&failure) ||
           dynamic_cast<const EIdSocketError*>(&failure) ||
           dynamic_cast<const EIdConnectTimeout*>(&failure) ||
           dynamic_cast<const EIdReadTimeout*>(&failure) ||
           dynamic_cast<const EIdTlsFailed*>(&failure);
}

Resumption::Resumption(const ResponseHead& head, const FramingDecision& framing)
    : m_total(framing.framing == BodyFraming::Length ? framing.length : 0),
      m_validator(resumeValidator(head)) {}

void Resumption::progressed(int64_t stored) {
    if (stored <= m_furthest)
        return;
    m_furthest = stored;
    m_attempts = 0;
}

Resumption::Retry Resumption::afterBreak(int64_t stored) {
    progressed(stored);
    if (!recoverable() || m_attempts >= kMaxAttemptsWithoutProgress)
        return {false, 0};
    ++m_attempts;
    return {true, retryWaitSeconds(m_attempts)};
}

std::string Resumption::requestLines(int64_t stored) const {
    if (!asksForRange(stored))
        return {};
    return "Range: bytes=" + std::to_string(stored) + "-\r\nIf-Range: " + *m_validator + "\r\n";
}

Resumption::Judgement Resumption::judge(const ResponseHead& head, const FramingDecision& framing,
                                        int64_t stored) const {
    if (head.statusCode == 206 && head.location().empty()) {
        const std::string range = head.value("Content-Range").value_or("");
        // The rest runs to the total's end: a length that says otherwise, or
        // chunks whose end cannot be checked against it, do not fit.
        const bool framed =
            framing.framing == BodyFraming::UntilClose ||
            (framing.framing == BodyFraming::Length && framing.length == m_total - stored);
        if (asksForRange(stored) && rangeContinues(range, stored, m_total) && framed)
            return {Verdict::Continue, {}};
        return {Verdict::Fail, std::string(kRangeDoesNotFit) + " (Content-Range: " + range + ")"};
    }
    if (head.statusCode == 200 && head.location().empty()) {
        if (framing.framing == BodyFraming::Length && framing.length == m_total)
            return {Verdict::Restart, {}};
        return {Verdict::Fail, kFileChanged};
    }
    return {Verdict::Fail, statusFailureText(head.statusLine)};
}

void Resumption::restarted(const ResponseHead& head) {
    m_validator = resumeValidator(head);
}
