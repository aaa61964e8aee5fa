/*
 * Keeps held bytes between two offsets into one vector; consuming moves an offset, and bytes move
 * only in room().
 */
#include "transfer/net/receivebuffer.h"

#include <algorithm>
#include <cstring>

void ReceiveBuffer::consume(std::size_t count) {
    m_begin += std::min(count, m_end - m_begin);
    if (m_begin == m_end)
        clear();
}

// May move or reallocate the bytes, so views taken earlier from bytes() must not be used
// afterwards.
ReceiveBuffer::Room ReceiveBuffer::room() {
    if (m_begin > 0) {
        std::memmove(m_bytes.data(), m_bytes.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_bytes.empty())
        m_bytes.resize(m_first);
    else if (m_end == m_bytes.size())
        m_bytes.resize(m_bytes.size() + m_step);
    return {m_bytes.data() + m_end, m_bytes.size() - m_end};
}
