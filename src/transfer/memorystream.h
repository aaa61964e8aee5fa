#pragma once

#include "core/exception.h"

#include <cstdint>
#include <memory>
#include <vector>

// A stream, or the storage under it, cannot grow or show its bytes as asked.
class EStreamError : public Exception {
  public:
    EStreamError() : Exception("Out of memory while expanding memory stream") {}
};

// Where a stream's bytes live when they are not in the stream's own memory:
// a file, which the stream reads and writes by offset. Failures throw an
// Exception with the text the user is to see.
class StreamStorage {
  public:
    virtual ~StreamStorage() = default;
    // Sets aside room for the first `length` bytes at once, so that running
    // out of room is learnt before they arrive.
    virtual void Reserve(int64_t length) = 0;
    virtual void WriteAt(int64_t offset, const char* data, int32_t count) = 0;
    // Reads up to `count` bytes at `offset`; returns how many there were.
    virtual int32_t ReadAt(int64_t offset, char* data, int32_t count) = 0;
    // Cuts or extends the stored bytes to `length`; new bytes are zero.
    virtual void SetLength(int64_t length) = 0;
    // The first `length` bytes, readable in memory until the next call or
    // the storage's end; nullptr for none.
    virtual const char* Map(int64_t length) = 0;
};

// A growable byte stream with a position. Position and size are 64-bit
// signed, as the transfer events count, so a body may have any size a file
// can have. Growing fails with "Out of memory while expanding memory
// stream" when the memory cannot be had or the size would pass 2^63 - 1.
//
// The bytes live in the stream's memory, or, once a storage is attached, in
// that storage: the stream then keeps only a small block of its own for the
// writer to fill, and Memory() shows the storage's bytes.
class TMemoryStream {
  public:
    TMemoryStream() = default;
    ~TMemoryStream();
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    // Puts the stream's bytes into `storage` from now on; for an empty
    // stream, before anything is written.
    void AttachStorage(std::unique_ptr<StreamStorage> storage);
    StreamStorage* Storage() const { return m_storage.get(); }

    int64_t Size() const { return m_size; }
    int64_t Position() const { return m_position; }
    // Any position from 0 on, also past the end: a write there fills the gap
    // with zero bytes. A negative position counts as 0.
    void SetPosition(int64_t position);
    // Sets the size; growing allocates the whole new size in one step (the
    // new bytes are zero), and the position is kept within the new size.
    void SetSize(int64_t size);
    // Makes room for at least `capacity` bytes without changing the size.
    void Reserve(int64_t capacity);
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
    // moving the position and, past the end, the size. With a storage the
    // place lies in the stream's own small block, which stays warm in the
    // cache and goes to the storage once it is full (or is needed).
    char* PrepareWrite(int32_t count);
    void CommitWrite(int32_t count);
    // Sends the bytes waiting in the block to the storage.
    void Flush() const;

    // Every byte of the stream from the first. With a storage, a read-only
    // view of it, made when asked and valid until the stream next changes.
    const char* Memory() const;
    char* Memory();
    int64_t Capacity() const { return m_capacity; }

  private:
    void setCapacity(int64_t capacity);
    void growFor(int64_t end);
    void zeroGap();
    void flushWholeBatches();

    char* m_memory = nullptr;
    int64_t m_size = 0;
    int64_t m_position = 0;
    int64_t m_capacity = 0;
    std::unique_ptr<StreamStorage> m_storage;
    // The block a producer fills before it goes to the storage: the bytes
    // from m_batchStart on, m_batchFill of them.
    std::vector<char> m_block;
    int64_t m_batchStart = 0;
    mutable int32_t m_batchFill = 0;
    int32_t m_prepared = 0;
};
