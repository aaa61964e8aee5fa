#include "transfer/memorystream.h"

#include "transfer/text/failures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int64_t kSizeLimit = std::numeric_limits<int64_t>::max();
// Growth by half again keeps a body of unknown length to a few reallocations;
// large blocks are remapped by the allocator, not copied, and pages that are
// never written are never resident.
constexpr int64_t kGrowthDivisor = 2;
constexpr int64_t kSmallestGrowth = 64 * 1024;
// The block a producer fills for a stream with a storage, written out when
// it reaches a multiple of this offset: a few of the client's receives, one
// write call for them all, small enough to stay in the cache, and whole
// pages of the file wherever the writes began (a part of a body fetched
// over several connections starts anywhere; a write that covers part of a
// page costs the file system more than one of whole pages).
constexpr int64_t kBatchSize = 128 * 1024;

// Whether `count` more bytes from `position` on stay within the largest size.
bool fits(int64_t position, int64_t count) {
    return count <= kSizeLimit - position;
}

} // namespace

TMemoryStream::~TMemoryStream() {
    std::free(m_memory);
}

void TMemoryStream::setCapacity(int64_t capacity) {
    if (capacity == m_capacity)
        return;
    if (capacity == 0) {
        std::free(m_memory);
        m_memory = nullptr;
        m_capacity = 0;
        return;
    }
    void* memory = std::realloc(m_memory, static_cast<std::size_t>(capacity));
    if (!memory)
        throw EStreamError();
    m_memory = static_cast<char*>(memory);
    m_capacity = capacity;
}

// Room for `end` bytes, grown ahead of need for streams that are written
// piece by piece.
void TMemoryStream::growFor(int64_t end) {
    if (end <= m_capacity)
        return;
    const int64_t growth = std::max(kSmallestGrowth, m_capacity / kGrowthDivisor);
    const int64_t ahead =
        std::max(end, fits(m_capacity, growth) ? m_capacity + growth : kSizeLimit);
    try {
        setCapacity(ahead);
    } catch (const EStreamError&) {
        setCapacity(end);
    }
}

// A position past the end leaves a gap that the next write makes part of the
// stream; it must not expose whatever the memory held before.
void TMemoryStream::zeroGap() {
    if (m_position > m_size)
        std::memset(m_memory + m_size, 0, static_cast<std::size_t>(m_position - m_size));
}

void TMemoryStream::AttachStorage(std::unique_ptr<StreamStorage> storage) {
    Clear();
    m_storage = std::move(storage);
}

// The bytes that wait in the block are part of the stream: whatever reads
// or cuts the stream writes them out first. Failing, they are dropped, so
// the failure is told once.
void TMemoryStream::Flush() const {
    if (m_batchFill == 0)
        return;
    const int32_t fill = m_batchFill;
    m_batchFill = 0;
    m_storage->WriteAt(m_batchStart, m_block.data(), fill);
}

// Writes out the block's bytes up to each multiple of kBatchSize it has
// reached, and keeps the rest at its front.
void TMemoryStream::flushWholeBatches() {
    for (;;) {
        const int64_t boundary = (m_batchStart / kBatchSize + 1) * kBatchSize;
        const int64_t end = m_batchStart + m_batchFill;
        if (end < boundary)
            return;
        const auto whole = static_cast<int32_t>(boundary - m_batchStart);
        const int32_t rest = m_batchFill - whole;
        m_batchFill = 0;
        m_storage->WriteAt(m_batchStart, m_block.data(), whole);
        std::memmove(m_block.data(), m_block.data() + whole, static_cast<std::size_t>(rest));
        m_batchStart = boundary;
        m_batchFill = rest;
    }
}

void TMemoryStream::SetPosition(int64_t position) {
    m_position = std::max<int64_t>(position, 0);
}

void TMemoryStream::SetSize(int64_t size) {
    size = std::max<int64_t>(size, 0);
    if (m_storage) {
        Flush();
        m_storage->SetLength(size);
        m_size = size;
        m_capacity = std::min(m_capacity, size);
        m_position = std::min(m_position, m_size);
        return;
    }
    if (size > m_capacity)
        setCapacity(size);
    if (size > m_size)
        std::memset(m_memory + m_size, 0, static_cast<std::size_t>(size - m_size));
    m_size = size;
    m_position = std::min(m_position, m_size);
}

void TMemoryStream::Reserve(int64_t capacity) {
    if (capacity <= m_capacity)
        return;
    if (!m_storage) {
        setCapacity(capacity);
        return;
    }
    m_storage->Reserve(capacity);
    m_capacity = capacity;
}

char* TMemoryStream::PrepareWrite(int32_t count) {
    count = std::max(count, 0);
    if (!fits(m_position, count))
        throw EStreamError();
    if (m_storage) {
        // The block holds one stretch of the stream; a write elsewhere
        // sends what it holds on first. It stays below a batch between
        // writes, so it grows to a batch and a write at most.
        if (m_batchFill > 0 && m_position != m_batchStart + m_batchFill)
            Flush();
        if (m_batchFill == 0)
            m_batchStart = m_position;
        const std::size_t needed =
            static_cast<std::size_t>(m_batchFill) + static_cast<std::size_t>(count);
        if (m_block.size() < needed)
            m_block.resize(std::max(needed, static_cast<std::size_t>(kBatchSize)));
        m_prepared = count;
        return m_block.data() + m_batchFill;
    }
    growFor(m_position + count);
    if (!m_memory)
        return nullptr;
    zeroGap();
    return m_memory + m_position;
}

void TMemoryStream::CommitWrite(int32_t count) {
    if (m_storage) {
        count = std::clamp(count, 0, m_prepared);
        m_prepared = 0;
        m_batchFill += count;
        m_position += count;
        m_size = std::max(m_size, m_position);
        // Whole batches go on, and so does the last of a reserved length.
        flushWholeBatches();
        if (m_capacity > 0 && m_position >= m_capacity)
            Flush();
        return;
    }
    count = static_cast<int32_t>(
        std::clamp<int64_t>(count, 0, m_capacity - std::min(m_position, m_capacity)));
    m_position += count;
    m_size = std::max(m_size, m_position);
}

int32_t TMemoryStream::Write(const void* data, int32_t count) {
    if (count <= 0)
        return 0;
    if (!fits(m_position, count))
        throw EStreamError();
    if (m_storage) {
        Flush();
        m_storage->WriteAt(m_position, static_cast<const char*>(data), count);
        m_position += count;
        m_size = std::max(m_size, m_position);
        return count;
    }
    std::memcpy(PrepareWrite(count), data, static_cast<std::size_t>(count));
    CommitWrite(count);
    return count;
}

int32_t TMemoryStream::Read(void* data, int32_t count) {
    const int64_t available = std::max<int64_t>(m_size - m_position, 0);
    count = static_cast<int32_t>(std::clamp<int64_t>(count, 0, available));
    if (count > 0 && m_storage) {
        Flush();
        count = m_storage->ReadAt(m_position, static_cast<char*>(data), count);
    } else if (count > 0) {
        std::memcpy(data, m_memory + m_position, static_cast<std::size_t>(count));
    }
    m_position += count;
    return count;
}

const char* TMemoryStream::Memory() const {
    if (m_storage) {
        Flush();
        return m_storage->Map(m_size);
    }
    return m_memory;
}

// A stream with a storage shows it read-only: its bytes change only through
// the stream, which writes them to the storage.
char* TMemoryStream::Memory() {
    return const_cast<char*>(std::as_const(*this).Memory());
}

void TMemoryStream::Clear() {
    if (m_storage) {
        m_batchFill = 0;
        m_storage->SetLength(0);
        m_capacity = 0;
    }
    setCapacity(0);
    m_size = 0;
    m_position = 0;
}
