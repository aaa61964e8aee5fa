#include "transfer/http/chunked.h"

#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint64_t kLargestSize = std::numeric_limits<int64_t>::max();

} // namespace

void ChunkedFraming::countLineByte() {
    if (++m_lineBytes > kMaxLineLength)
        throw EIdReadLnMaxLineLengthExceeded();
}

void ChunkedFraming::endSizeLine() {
    m_lineBytes = 0;
    m_digits.clear();
    m_dataLeft = m_size;
    m_state = m_size == 0 ? State::LastLine : State::Data;
    m_size = 0;
}

std::size_t ChunkedFraming::feed(std::string_view bytes) {
    std::size_t used = 0;
    while (used < bytes.size()) {
        const char c = bytes[used];
        switch (m_state) {
        case State::SizeDigits: {
            // Waits for hex digits; the first other byte ends them and moves
            // to SizeRest, an LF ends the line at once (to Data or LastLine).
            if (c == '\n') {
                ++used;
                endSizeLine();
                break;
            }
            const int digit = hexValue(c);
            if (digit < 0) {
                m_state = State::SizeRest;
                break;
            }
            countLineByte();
            m_digits += c;
            if (m_size > (kLargestSize - static_cast<uint64_t>(digit)) / 16)
                throw EConvertError(m_digits);
            m_size = m_size * 16 + static_cast<uint64_t>(digit);
            ++used;
            break;
        }
        case State::SizeRest:
            // Waits for the LF of the size line, ignoring extensions and the
            // CR; then to Data, or to LastLine for a size of 0.
            ++used;
            if (c == '\n')
                endSizeLine();
            else
                countLineByte();
            break;
        case State::Data:
            // Chunk data is the caller's: stop here until takeData() has
            // taken all of it and moved on to DataEnd.
            return used;
        case State::DataEnd:
        case State::LastLine:
            // Waits for the LF that ends the line after the chunk data (then
            // the next size line) or the line after the last chunk (then Done).
            ++used;
            if (c != '\n') {
                countLineByte();
                break;
            }
            m_lineBytes = 0;
            m_state = m_state == State::DataEnd ? State::SizeDigits : State::Done;
            break;
        case State::Done:
            // Nothing after the body belongs to it.
            return used;
        }
    }
    return used;
}

void ChunkedFraming::takeData(uint64_t count) {
    m_dataLeft -= std::min(count, m_dataLeft);
    if (m_state == State::Data && m_dataLeft == 0)
        m_state = State::DataEnd;
}
