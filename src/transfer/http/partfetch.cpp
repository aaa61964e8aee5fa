/*
 * Keeps the piece plan, the growth count and the per-connection marks in step for one body. A new
 * connection passes through opening, answered and stored, and its first stored byte starts the
 * growth measure; one that already delivers comes back through finished and work. Refusals and
 * breaks hand the piece back to the plan, so that another connection can take it.
 */
#include "transfer/http/partfetch.h"

#include <utility>

PartFetch::PartFetch(PartsBody body, int64_t nowMs, int maximum)
    : m_body(std::move(body)), m_plan(m_body.total, 0), m_growth(nowMs, 0, maximum) {
    m_asked[0] = ByteSpan{0, m_body.total};
    m_delivering[0] = true;
}

bool PartFetch::wantsAnother(int64_t nowMs) {
    return m_plan.hasWork() && m_growth.wantsAnother(nowMs, m_plan.stored());
}

std::optional<std::string> PartFetch::requestFor(int connection) {
    if (!valid(connection))
        return std::nullopt;
    // Overwritten even when the plan has nothing to give, so that asked() does not go on naming a
    // finished part.
    m_asked[connection] = m_plan.take(connection);
    if (!m_asked[connection])
        return std::nullopt;
    return partRequestLines(m_body, *m_asked[connection]);
}

std::optional<std::string> PartFetch::opening(int connection) {
    if (!valid(connection) || m_delivering[connection] || m_opening >= 0)
        return std::nullopt;
    // Called before the plan is asked for a piece, so a failed take has to be undone by declined()
    // below.
    m_growth.opening();
    std::optional<std::string> lines = requestFor(connection);
    if (lines) {
        m_opening = connection;
        return lines;
    }
    // Nothing left to fetch: no connection is being opened after all, and
    // none will be.
    m_growth.declined();
    return std::nullopt;
}

std::optional<std::string> PartFetch::work(int connection) {
    std::optional<std::string> lines = requestFor(connection);
    // The delivering mark guards closed(), so that one connection is not subtracted from the count
    // twice.
    if (!lines && valid(connection) && m_delivering[connection]) {
        m_delivering[connection] = false;
        m_growth.closed();
    }
    return lines;
}

std::optional<ByteSpan> PartFetch::asked(int connection) const {
    return valid(connection) ? m_asked[connection] : std::nullopt;
}

PartVerdict PartFetch::answered(int connection, const ResponseHead& head,
                                const FramingDecision& framing) {
    const std::optional<ByteSpan> part = asked(connection);
    if (!part)
        return PartVerdict::Decline;
    const PartVerdict verdict = judgePart(m_body, *part, head, framing);
    // A Restart leaves plan and growth as they are: the caller gives up the whole body then.
    if (verdict == PartVerdict::Decline)
        refused(connection);
    return verdict;
}

void PartFetch::refused(int connection) {
    m_plan.release(connection);
    m_growth.declined();
    if (m_opening == connection)
        m_opening = -1;
    if (valid(connection) && m_delivering[connection]) {
        m_delivering[connection] = false;
        m_growth.closed();
    }
}

// The delivering mark stays set, so a connection that delivered before still counts while it
// connects again, and its next bytes do not pass for those of a new one.
void PartFetch::broke(int connection) {
    m_plan.release(connection);
    // A new connection that breaks before its first byte says no more than
    // a refused one: the server is not to be given more.
    if (m_opening == connection) {
        m_opening = -1;
        m_growth.declined();
    }
}

void PartFetch::stored(int connection, int64_t count, int64_t nowMs) {
    // Stored in the plan first, so that the count given to flowing() already includes these bytes
    // and they do not swell the new rate.
    m_plan.store(connection, count);
    if (count <= 0 || !valid(connection) || m_delivering[connection])
        return;
    m_delivering[connection] = true;
    if (m_opening == connection) {
        m_opening = -1;
        m_growth.flowing(nowMs, m_plan.stored());
    }
}

bool PartFetch::finished(int connection) {
    return m_plan.finish(connection);
}
