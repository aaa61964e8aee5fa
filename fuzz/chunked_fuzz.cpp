// Property: a chunked body read in pieces of any sizes, its chunk data taken
// as the client takes it, decodes as the body read in one piece: the same
// data, bytes taken, state, data still expected and failure. The framing
// never reads past what it was given, stops only where chunk data begins or
// the body ends, and the data it still expects only ever falls by what was
// taken. The body decodes, or fails for a line too long, as a plain reading
// of its lines says.

#include "fuzzing.h"

#include "transfer/http/chunked.h"
#include "transfer/text/failures.h"

#include <limits>
#include <optional>

namespace {

using State = ChunkedFraming::State;

constexpr uint64_t kLargestSize = std::numeric_limits<int64_t>::max();

struct Decoding {
    ChunkedFraming framing;
    std::string data;
    std::size_t used = 0;
    std::string failure; // empty for none

    bool stopped() const { return framing.done() || !failure.empty(); }
};

// Reads one piece as the client does: framing bytes go to the framing, chunk
// data is taken by the caller, as much of it as the piece holds.
void readPiece(Decoding& decoding, std::string_view piece) {
    ChunkedFraming& framing = decoding.framing;
    std::size_t at = 0;
    try {
        while (at < piece.size() && !framing.done()) {
            if (framing.state() == State::Data) {
                const uint64_t left = framing.dataLeft();
                require(left > 0 && left <= kLargestSize, "chunk data expected within 63 bits");
                const std::size_t take =
                    static_cast<std::size_t>(std::min<uint64_t>(left, piece.size() - at));
                decoding.data.append(piece.substr(at, take));
                framing.takeData(take);
                at += take;
                require(framing.dataLeft() == left - take, "taking data lowers what is expected");
                require((framing.state() == State::Data) == (framing.dataLeft() > 0),
                        "data state exactly while data is expected");
            } else {
                const std::size_t used = framing.feed(piece.substr(at));
                require(used <= piece.size() - at, "the framing takes no more than it was given");
                require(used == piece.size() - at || framing.state() == State::Data ||
                            framing.done(),
                        "the framing stops only for chunk data or the body's end");
                at += used;
            }
        }
    } catch (const Exception& failure) {
        decoding.failure = failureOf(failure);
    }
    decoding.used += at;
}

struct Plain {
    bool done = false;
    bool tooLong = false; // a line of more than kLongestLine bytes before its LF
    std::string data;
    std::size_t used = 0;
};

// The longest line, counted in bytes before its LF, CR included.
constexpr std::size_t kLongestLine = 16384;

int hexDigit(char c) {
    const std::string_view digits = "0123456789abcdef";
    const std::size_t at = digits.find(c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The body as a plain reading of its lines sees it: a size line gives the
// size in the hex digits at its start (none: the last chunk), the data
// follows, then one line; after the last chunk one more line. nullopt where
// a size needs more than 63 bits.
std::optional<Plain> plainReading(std::string_view bytes) {
    Plain plain;
    std::size_t at = 0;
    // Steps over one line; false where it has no LF or is too long.
    auto skipLine = [&] {
        const std::size_t lf = bytes.find('\n', at);
        plain.tooLong = (lf == std::string_view::npos ? bytes.size() : lf) - at > kLongestLine;
        at = lf == std::string_view::npos ? bytes.size() : lf + 1;
        return lf != std::string_view::npos && !plain.tooLong;
    };
    while (true) {
        uint64_t size = 0;
        for (std::size_t i = at; i < bytes.size() && hexDigit(bytes[i]) >= 0; ++i) {
            if (size > (kLargestSize - static_cast<uint64_t>(hexDigit(bytes[i]))) / 16)
                return std::nullopt;
            size = size * 16 + static_cast<uint64_t>(hexDigit(bytes[i]));
        }
        if (!skipLine())
            break;
        if (size == 0) {
            plain.done = skipLine();
            break;
        }
        const std::size_t data =
            static_cast<std::size_t>(std::min<uint64_t>(size, bytes.size() - at));
        plain.data.append(bytes.substr(at, data));
        at += data;
        if (data < size || !skipLine())
            break;
    }
    plain.used = at;
    return plain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const PiecewiseInput input = piecewiseInput(data, size);
    Decoding whole;
    readPiece(whole, input.bytes);
    Decoding pieces;
    for (const std::vector<char>& piece : cutPieces(input)) {
        if (pieces.stopped())
            break;
        readPiece(pieces, viewOf(piece));
    }

    require(pieces.failure == whole.failure, "the same failure whole and in pieces");
    require(pieces.data == whole.data, "the same data whole and in pieces");
    require(pieces.framing.state() == whole.framing.state(), "the same state whole and in pieces");
    require(pieces.framing.dataLeft() == whole.framing.dataLeft(), "the same data expected");
    if (whole.failure.empty()) {
        require(pieces.used == whole.used, "the same count of bytes taken");
        require(whole.framing.done() || whole.used == input.bytes.size(),
                "an unfinished body takes everything");
    }
    if (const std::optional<Plain> plain = plainReading(input.bytes)) {
        if (plain->tooLong) {
            require(whole.failure == failureOf(EIdReadLnMaxLineLengthExceeded()),
                    "a line past the limit fails as too long");
        } else {
            require(whole.failure.empty(), "a body of lines within the limit never fails");
            require(plain->done == whole.framing.done(), "done where the plain reading ends");
            require(plain->data == whole.data, "the data of the plain reading");
            require(plain->used == whole.used, "the bytes of the plain reading");
        }
    }
    return 0;
}
