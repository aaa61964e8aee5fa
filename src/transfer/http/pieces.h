#pragma once

// Which bytes of one body are stored, which are being fetched on which
// connection, and what a connection that asks for work fetches next. Pure:
// the get loop does the connecting and the reading, tells the plan what it
// stored, and asks it.
//
// The body [0, total) is cut into pieces; each piece is a stored prefix
// followed by a rest that one connection fetches (running) or nobody does
// yet (waiting: its connection broke or was declined). The rules:
//   - The first connection holds the whole body; its answer covers it all.
//   - A connection that asks for work takes a waiting rest first, the one
//     nearest the start; else the second half of the largest running rest,
//     so that no connection idles at the end and no slow piece decides the
//     time; else nothing. A rest is only halved while each half keeps at
//     least the minimum piece size: a piece costs a request, and a small
//     one would cost more in waiting for its answer than it saves.
//   - A running piece that was halved ends earlier than its answer does:
//     its connection stops at the new end, and cannot carry another request
//     (the rest of its answer is still on the way).
//   - A connection that breaks, or whose answer is declined, leaves its
//     piece's stored prefix in place; the rest waits for the next taker. A
//     rest that nothing was stored of goes back to the running piece just
//     before it when that one's answer still covers it, so a refused extra
//     connection costs the others nothing.

#include <cstdint>
#include <optional>
#include <vector>

// Neither half of a split piece is smaller than this: at the rates where
// several connections pay (a few MiB/s each), 1 MiB takes a fraction of a
// second, about as long as a new request's answer may take to come.
inline constexpr int64_t kMinPieceBytes = 1024 * 1024;

// The bytes [first, end).
struct ByteSpan {
    int64_t first;
    int64_t end;
    bool operator==(const ByteSpan&) const = default;
};

class PiecePlan {
  public:
    // A body of `total` bytes (at least 1), all of it fetched by connection
    // `firstConnection` through the answer that announced it.
    explicit PiecePlan(int64_t total, int firstConnection = 0,
                       int64_t minPieceBytes = kMinPieceBytes);

    // Work for `connection`, which holds no piece: the bytes it is to ask
    // for (Range: bytes=first-(end-1)), or nothing when no piece is left to
    // take or to halve.
    std::optional<ByteSpan> take(int connection);
    // Whether take() would give something now.
    bool hasWork() const;

    // Where the next byte of `connection`'s piece goes, and how many bytes
    // it may still store before its piece ends (0 once it is done, and for a
    // connection without a piece).
    int64_t offset(int connection) const;
    int64_t room(int connection) const;
    // `count` bytes (at most room()) were stored at offset().
    void store(int connection, int64_t count);

    // The connection's piece is done (room() is 0): the connection is free.
    // Returns whether its answer ended there too, so that the connection
    // could carry another request.
    bool finish(int connection);
    // The connection broke, or its answer was declined: it is free, and its
    // piece's rest waits for another taker.
    void release(int connection);

    int64_t total() const { return m_total; }
    // Bytes stored of the whole body: the count the work events show. It
    // only rises.
    int64_t stored() const { return m_stored; }
    bool complete() const { return m_stored == m_total; }
    // Connections that hold a piece.
    int running() const;
    // The stored bytes, as spans in order, neighbours joined.
    std::vector<ByteSpan> storedSpans() const;

  private:
    static constexpr int kNobody = -1;
    struct Piece {
        int64_t first;    // where the piece starts
        int64_t position; // its bytes [first, position) are stored
        int64_t end;      // where it ends
        // Where the answer that fetches it ends: past `end` once the piece
        // was halved.
        int64_t answerEnd;
        int connection; // kNobody while its rest waits
    };
    Piece* pieceOf(int connection);
    const Piece* pieceOf(int connection) const;
    void giveBack(std::size_t index);

    int64_t m_total;
    int64_t m_minPiece;
    int64_t m_stored = 0;
    std::vector<Piece> m_pieces; // in the order of their bytes
};
