#pragma once

// One body fetched in parts: the plan of its pieces (pieces.h), the count
// of its connections (growth.h) and the terms its parts must meet
// (parts.h), kept in step, so that the get loop only connects, sends,
// reads, writes at offsets and reports what happened. Connections are
// numbered by the loop, 0 to kMaxConnections - 1; number 0 delivers the
// first answer. Pure: times are inputs.
//
// What happens to a connection, and what follows:
//   - it opens (wantsAnother said so) or finished its piece: it asks for
//     work, and gets the lines of its part request, or nothing (close it);
//   - its answer is judged: read it, decline it (the connection is closed,
//     its part goes back, no more connections are opened), or start the
//     whole body over (the file changed);
//   - it is refused: as declined;
//   - it breaks: its stored prefix stays, the rest waits for the next taker;
//     the resume rules decide whether and when it tries again.

#include "transfer/http/framing.h"
#include "transfer/http/growth.h"
#include "transfer/http/parts.h"
#include "transfer/http/pieces.h"
#include "transfer/http/responsehead.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class PartFetch {
  public:
    // The first answer's body, delivering on connection 0 from `nowMs` on.
    PartFetch(PartsBody body, int64_t nowMs, int maximum = kMaxConnections);

    // Whether to open one more connection now: the count may grow and a
    // piece is left to take or to halve.
    bool wantsAnother(int64_t nowMs);
    // Connection `connection`, a number not in use, is being opened for
    // the growth wantsAnother asked for: the lines of its part request, or
    // nothing when no piece is left after all.
    std::optional<std::string> opening(int connection);
    // A connection without a piece (its piece finished, or it connects
    // again after a break) asks for work: the lines of its part request, or
    // nothing, and then it is closed for good.
    std::optional<std::string> work(int connection);
    // The span the connection's part request asked for.
    std::optional<ByteSpan> asked(int connection) const;

    // The head of the answer to the connection's part request.
    PartVerdict answered(int connection, const ResponseHead& head, const FramingDecision& framing);
    // The connection being opened could not connect.
    void refused(int connection);
    // The connection broke inside its part, or before its answer.
    void broke(int connection);

    // `count` bytes of the connection's answer (at most plan().room()) were
    // stored at plan().offset(), at `nowMs`.
    void stored(int connection, int64_t count, int64_t nowMs);
    // The connection's piece is done: whether its answer ended there too,
    // so that it could carry the next request.
    bool finished(int connection);

    const PiecePlan& plan() const { return m_plan; }
    const PartsBody& body() const { return m_body; }
    int connections() const { return m_growth.connections(); }
    bool settled() const { return m_growth.settled(); }

  private:
    std::optional<std::string> requestFor(int connection);
    bool valid(int connection) const { return connection >= 0 && connection < kMaxConnections; }

    PartsBody m_body;
    PiecePlan m_plan;
    ConnectionGrowth m_growth;
    // What each connection asked for last, and whether it is the new one
    // whose first byte starts the measure of the new count.
    std::array<std::optional<ByteSpan>, kMaxConnections> m_asked{};
    int m_opening = -1;
    // Connections that delivered a byte, and have not been closed since.
    std::array<bool, kMaxConnections> m_delivering{};
};
