#pragma once

// The chunked transfer coding (RFC 9112, section 7.1), read the lenient way:
//
//   chunked-body = *chunk last-chunk one-line
//   chunk        = size-line chunk-data line
//   size-line    = [ 1*HEXDIG ] *any LF     (no leading digit counts as 0)
//   last-chunk   = size-line of size 0
//
// Whatever follows the digits of a size line (chunk extensions) is ignored;
// after the last chunk exactly one more line is read (no trailer fields).
// Every line counts against kMaxLineLength.
//
// The framing parses only lines; chunk data is left to the caller, who may
// store it wherever it likes (the client receives it straight into the
// buffer) and reports what it took with takeData().

#include <cstdint>
#include <string>
#include <string_view>

class ChunkedFraming {
  public:
    enum class State {
        SizeDigits, // hex digits of a size line
        SizeRest,   // the rest of a size line, up to its LF
        Data,       // chunk data: the caller takes dataLeft() bytes
        DataEnd,    // the line after chunk data (normally an empty one)
        LastLine,   // the one line after the last chunk
        Done,
    };

    // Consumes framing bytes; stops where chunk data begins, at the end of
    // the body, or at the end of `bytes`. Returns how many it consumed.
    // Throws EIdReadLnMaxLineLengthExceeded for an overlong line and
    // EConvertError for a size beyond 63 bits.
    std::size_t feed(std::string_view bytes);

    State state() const { return m_state; }
    bool done() const { return m_state == State::Done; }
    // Chunk data still to come in the current chunk.
    uint64_t dataLeft() const { return m_dataLeft; }
    // The caller took `count` bytes (at most dataLeft()) of chunk data.
    void takeData(uint64_t count);

  private:
    void countLineByte();
    void endSizeLine();

    State m_state = State::SizeDigits;
    uint64_t m_dataLeft = 0;
    uint64_t m_size = 0;
    std::string m_digits;        // the size's digits, for a failure's message
    std::size_t m_lineBytes = 0; // bytes of the current line so far
};
