#pragma once

#include <cstdint>

// A growable in-memory byte stream with a position. Position and size are
// 32-bit signed, as the transfer events count: a body must stay below
// 2,147,483,648 bytes. Growing fails with "Out of memory while expanding
// memory stream".
class TMemoryStream {
  public:
    TMemoryStream() = default;
    ~TMemoryStream();
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int32_t Size() const { return m_size; }
    int32_t Position() const { return m_position; }
    // Any position from 0 on, also past the end: a write there fills the gap
    // with zero bytes. A negative position counts as 0.
    void SetPosition(int32_t position);
    // Sets the size; growing allocates the whole new size in one step (the
    // new bytes are zero), and the position is kept within the new size.
    void SetSize(int32_t size);
    // Makes room for at least `capacity` bytes without changing the size.
    void Reserve(int32_t capacity);
    // Writes at the position, growing the stream as needed; returns count.
    int32_t Write(const void* data, int32_t count);
    // Reads up to `count` bytes from the position on; returns how many.
    int32_t Read(void* data, int32_t count);
    // Empties the stream and gives its memory back.
    void Clear();

    // Writing in place, for a producer that fills the memory itself (the
    // HTTP client receives straight into it): PrepareWrite makes room for
    // `count` bytes at the position and says where they go; CommitWrite then
    // takes `count` of them (at most what was prepared) into the stream,
    // moving the position and, past the end, the size.
    char* PrepareWrite(int32_t count);
    void CommitWrite(int32_t count);

    const char* Memory() const { return m_memory; }
    char* Memory() { return m_memory; }
    int32_t Capacity() const { return m_capacity; }

  private:
    void setCapacity(int64_t capacity);
    void growFor(int64_t end);
    void zeroGap();

    char* m_memory = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
    int32_t m_capacity = 0;
};
