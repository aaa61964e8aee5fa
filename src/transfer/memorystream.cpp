#include "transfer/memorystream.h"

#include "transfer/failures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kSizeLimit = std::numeric_limits<int32_t>::max();
// Growth by half again keeps a body of unknown length to a few reallocations;
// large blocks are remapped by the allocator, not copied, and pages that are
// never written are never resident.
constexpr int64_t kGrowthDivisor = 2;
constexpr int64_t kSmallestGrowth = 64 * 1024;

} // namespace

TMemoryStream::~TMemoryStream() {
    std::free(m_memory);
}

void TMemoryStream::setCapacity(int64_t capacity) {
    if (capacity > kSizeLimit)
        throw EStreamError(kStreamOutOfMemory);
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
        throw EStreamError(kStreamOutOfMemory);
    m_memory = static_cast<char*>(memory);
    m_capacity = static_cast<int32_t>(capacity);
}

// Room for `end` bytes, grown ahead of need for streams that are written
// piece by piece.
void TMemoryStream::growFor(int64_t end) {
    if (end <= m_capacity)
        return;
    if (end > kSizeLimit)
        throw EStreamError(kStreamOutOfMemory);
    const int64_t ahead =
        std::max<int64_t>(end, m_capacity + std::max(kSmallestGrowth, m_capacity / kGrowthDivisor));
    try {
        setCapacity(std::min(ahead, kSizeLimit));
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

void TMemoryStream::SetPosition(int32_t position) {
    m_position = std::max(position, 0);
}

void TMemoryStream::SetSize(int32_t size) {
    size = std::max(size, 0);
    if (size > m_capacity)
        setCapacity(size);
    if (size > m_size)
        std::memset(m_memory + m_size, 0, static_cast<std::size_t>(size - m_size));
    m_size = size;
    m_position = std::min(m_position, m_size);
}

void TMemoryStream::Reserve(int32_t capacity) {
    if (capacity > m_capacity)
        setCapacity(capacity);
}

char* TMemoryStream::PrepareWrite(int32_t count) {
    growFor(int64_t{m_position} + std::max(count, 0));
    if (!m_memory)
        return nullptr;
    zeroGap();
    return m_memory + m_position;
}

void TMemoryStream::CommitWrite(int32_t count) {
    count = std::clamp(count, 0, m_capacity - std::min(m_position, m_capacity));
    m_position += count;
    m_size = std::max(m_size, m_position);
}

int32_t TMemoryStream::Write(const void* data, int32_t count) {
    if (count <= 0)
        return 0;
    std::memcpy(PrepareWrite(count), data, static_cast<std::size_t>(count));
    CommitWrite(count);
    return count;
}

int32_t TMemoryStream::Read(void* data, int32_t count) {
    const int32_t available = std::max(m_size - m_position, 0);
    count = std::clamp(count, 0, available);
    if (count > 0)
        std::memcpy(data, m_memory + m_position, static_cast<std::size_t>(count));
    m_position += count;
    return count;
}

void TMemoryStream::Clear() {
    setCapacity(0);
    m_size = 0;
    m_position = 0;
}
