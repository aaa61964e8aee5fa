#pragma once

// The bytes a connection received and nobody consumed yet, in one piece:
// a head is parsed straight out of it, and what came with the head is
// where the body starts.

#include <cstddef>
#include <string_view>
#include <vector>

class ReceiveBuffer {
  public:
    // `first`: the size made on first use; `step`: what a full buffer
    // grows by.
    ReceiveBuffer(std::size_t first, std::size_t step) : m_first(first), m_step(step) {}

    std::string_view bytes() const { return {m_bytes.data() + m_begin, m_end - m_begin}; }
    bool empty() const { return m_end == m_begin; }
    void consume(std::size_t count);
    void clear() { m_begin = m_end = 0; }

    // A place for more bytes at the end: what is held is moved to the
    // front first, and a full buffer grows. added() says how many came.
    struct Room {
        char* data;
        std::size_t size;
    };
    Room room();
    void added(std::size_t count) { m_end += count; }

  private:
    std::size_t m_first;
    std::size_t m_step;
    std::vector<char> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};
