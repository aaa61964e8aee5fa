/*
 * Divides a body among connections as a list of pieces in file order, without gaps or overlaps.
 * take hands out a waiting piece or halves the largest running one, store moves a piece's position
 * forward, and finish or release frees it. A piece's end may shrink below answerEnd, where the
 * answer under way ends; that difference decides whether a connection can be used again and
 * whether a returned piece can rejoin its neighbour.
 */
#include "transfer/http/pieces.h"

#include <algorithm>

// The minimum is at least 1, so a piece is halved only with 2 bytes or more left and neither half
// is empty.
PiecePlan::PiecePlan(int64_t total, int firstConnection, int64_t minPieceBytes)
    : m_total(total), m_minPiece(std::max<int64_t>(1, minPieceBytes)), m_pieces{{0, 0, total, total,
                                                                                 firstConnection}} {
}

// A connection holds at most one piece, as take refuses a second. The pointer is good only until
// the list next grows or shrinks.
PiecePlan::Piece* PiecePlan::pieceOf(int connection) {
    for (Piece& piece : m_pieces)
        if (piece.connection == connection)
            return &piece;
    return nullptr;
}

const PiecePlan::Piece* PiecePlan::pieceOf(int connection) const {
    return const_cast<PiecePlan*>(this)->pieceOf(connection);
}

std::optional<ByteSpan> PiecePlan::take(int connection) {
    if (connection == kNobody || pieceOf(connection))
        return std::nullopt;
    for (Piece& piece : m_pieces) {
        if (piece.connection == kNobody && piece.position < piece.end) {
            piece.connection = connection;
            // The new request asks for just this rest, so its answer ends with the piece, whatever
            // an earlier answer covered.
            piece.answerEnd = piece.end;
            return ByteSpan{piece.position, piece.end};
        }
    }
    std::size_t largest = m_pieces.size();
    int64_t largestRest = 0;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& piece = m_pieces[i];
        const int64_t rest = piece.end - piece.position;
        // The strict comparison keeps the earliest of equally large pieces.
        if (piece.connection != kNobody && rest > largestRest) {
            largest = i;
            largestRest = rest;
        }
    }
    if (largest == m_pieces.size() || largestRest < 2 * m_minPiece)
        return std::nullopt;
    Piece& halved = m_pieces[largest];
    // The holder keeps the first half, which its answer brings next: at position 100 with end 300,
    // the middle is 200 and the newcomer gets 200 to 300.
    const int64_t middle = halved.position + largestRest / 2;
    const Piece second{middle, middle, halved.end, halved.end, connection};
    // answerEnd stays as it was, because the request already sent still covers the second half.
    // This has to come before the insert, which may move the pieces and leave the reference
    // dangling.
    halved.end = middle;
    m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(largest) + 1, second);
    return ByteSpan{second.first, second.end};
}

bool PiecePlan::hasWork() const {
    return std::any_of(m_pieces.begin(), m_pieces.end(), [this](const Piece& piece) {
        const int64_t rest = piece.end - piece.position;
        // The same limits as in take, so that a yes here means take finds a piece for a connection
        // that has none.
        return piece.connection == kNobody ? rest > 0 : rest >= 2 * m_minPiece;
    });
}

int64_t PiecePlan::offset(int connection) const {
    const Piece* piece = pieceOf(connection);
    return piece ? piece->position : 0;
}

int64_t PiecePlan::room(int connection) const {
    const Piece* piece = pieceOf(connection);
    return piece ? piece->end - piece->position : 0;
}

void PiecePlan::store(int connection, int64_t count) {
    Piece* piece = pieceOf(connection);
    if (!piece || count <= 0)
        return;
    // Cut to the piece, so that bytes past an end that was halved away are not counted for two
    // pieces.
    count = std::min(count, piece->end - piece->position);
    piece->position += count;
    m_stored += count;
}

bool PiecePlan::finish(int connection) {
    Piece* piece = pieceOf(connection);
    if (!piece)
        return false;
    if (piece->position < piece->end) {
        release(connection);
        return false;
    }
    // The finished piece stays in the list with nobody on it: storedSpans still needs it, and take
    // passes over it as it has no rest.
    piece->connection = kNobody;
    // False after a halving that was not undone: the answer goes on past the piece, and its
    // remaining bytes would come before any next answer.
    return piece->answerEnd == piece->end;
}

void PiecePlan::release(int connection) {
    Piece* piece = pieceOf(connection);
    if (!piece)
        return;
    piece->connection = kNobody;
    if (piece->position < piece->end)
        giveBack(static_cast<std::size_t>(piece - m_pieces.data()));
}

// A rest with nothing stored before it goes back, as far as it can, to the
// running piece that ends where it starts, when that one's answer still
// brings its bytes.
void PiecePlan::giveBack(std::size_t index) {
    Piece& rest = m_pieces[index];
    // Once bytes are stored in the piece, the one before cannot run on through it without fetching
    // them again.
    if (index == 0 || rest.position != rest.first)
        return;
    Piece& before = m_pieces[index - 1];
    if (before.connection == kNobody || before.end != rest.first || before.answerEnd <= before.end)
        return;
    // If the piece before ends at 200 with an answer up to 300, a rest of 200 to 300 is absorbed
    // and erased. Were the answer to end at 250, the rest would shrink to 250 to 300.
    before.end = std::min(before.answerEnd, rest.end);
    if (before.end == rest.end) {
        m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    rest.first = before.end;
    rest.position = before.end;
}

int PiecePlan::running() const {
    return static_cast<int>(std::count_if(m_pieces.begin(), m_pieces.end(), [](const Piece& piece) {
        return piece.connection != kNobody;
    }));
}

std::vector<ByteSpan> PiecePlan::storedSpans() const {
    std::vector<ByteSpan> spans;
    for (const Piece& piece : m_pieces) {
        if (piece.position == piece.first)
            continue;
        // Neighbours join only when the earlier one is full up to its end: 0 to 100 and 100 to 150
        // give 0 to 150, but 0 to 80 stays a span of its own.
        if (!spans.empty() && spans.back().end == piece.first)
            spans.back().end = piece.position;
        else
            spans.push_back({piece.first, piece.position});
    }
    return spans;
}
