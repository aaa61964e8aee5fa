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
    void SetPosition(int32_t position);
    // Sets the size; growing allocates the whole new size in one step, and
    // the position is kept within the new size.
    void SetSize(int32_t size);
    // Makes room for at least `capacity` bytes without changing the size.
    void Reserve(int32_t capacity);
    // Writes at the position, growing the stream as needed; returns count.
    int32_t Write(const void* data, int32_t count);

    const char* Memory() const { return m_memory; }
    char* Memory() { return m_memory; }
    int32_t Capacity() const { return m_capacity; }

  private:
    void setCapacity(int64_t capacity);

    char* m_memory = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
    int32_t m_capacity = 0;
};
