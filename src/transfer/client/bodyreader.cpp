#include "transfer/client/bodyreader.h"

#include "transfer/http/chunked.h"
#include "transfer/text/failures.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

int64_t StreamSink::room() const {
    return std::numeric_limits<int64_t>::max() - m_stream.Position();
}

char* StreamSink::prepare(int32_t count) {
    populateAhead(count);
    return m_stream.PrepareWrite(count);
}

void StreamSink::populateAhead(int32_t count) {
    // A stream kept in storage hands out a small block of its own, warm in
    // the cache; only the stream's own memory is worth mapping ahead.
    if (m_stream.Storage())
        return;
    const int64_t position = m_stream.Position();
    if (m_expected < kPopulateAhead || position + count <= m_populatedEnd)
        return;
    const auto ahead = static_cast<int32_t>(std::min<int64_t>(
        {kPopulateAhead, room(), std::max<int64_t>(m_expected - position, count)}));
    char* const place = m_stream.PrepareWrite(ahead);
    if (!place)
        return;
    const int64_t from = std::max(m_populatedEnd, position);
    const long page = ::sysconf(_SC_PAGESIZE);
    // Whole pages only: the page holding the position may hold stored bytes.
    auto first = reinterpret_cast<uintptr_t>(place + (from - position));
    first = (first + static_cast<uintptr_t>(page) - 1) & ~(static_cast<uintptr_t>(page) - 1);
    const auto end =
        reinterpret_cast<uintptr_t>(place + ahead) & ~(static_cast<uintptr_t>(page) - 1);
    // Huge pages, where the system gives them, take a 512th of the faults.
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    if (end > first &&
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) {
        // Kernels before 5.14 know no populate: a write maps a page too, and
        // these bytes are received over anyway.
        for (uintptr_t at = first; at < end; at += static_cast<uintptr_t>(page))
            *reinterpret_cast<volatile char*>(at) = 0;
    }
    m_populatedEnd = position + ahead;
}

void StreamSink::commit(int32_t count, bool announce) {
    m_stream.CommitWrite(count);
    if (announce && m_onStored)
        m_onStored();
}

int64_t ScratchSink::room() const {
    return std::numeric_limits<int64_t>::max();
}

char* ScratchSink::prepare(int32_t count) {
    if (m_scratch.size() < static_cast<std::size_t>(count))
        m_scratch.resize(static_cast<std::size_t>(count));
    return m_scratch.data();
}

bool BodyReader::read(const FramingDecision& decision) {
    switch (decision.framing) {
    case BodyFraming::Length:
        return readLength(decision.length);
    case BodyFraming::Chunked:
        return readChunked();
    case BodyFraming::UntilClose:
        return readUntilClose();
    case BodyFraming::Empty:
        break;
    }
    return true;
}

void BodyReader::throwIfTimedOut(Connection::Outcome outcome) const {
    if (outcome == Connection::Outcome::TimedOut)
        throw EIdReadTimeout();
}

// Stores, as one piece, the received bytes that are still in the
// connection's buffer, up to `most` of them.
int64_t BodyReader::storeBuffered(int64_t most) {
    const std::string_view bytes = m_connection.buffered();
    const auto count =
        static_cast<int32_t>(std::min<int64_t>(most, static_cast<int64_t>(bytes.size())));
    if (count == 0)
        return 0;
    std::memcpy(m_sink.prepare(count), bytes.data(), static_cast<std::size_t>(count));
    m_connection.consume(static_cast<std::size_t>(count));
    m_sink.commit(count, true);
    return count;
}

// Receives until `count` bytes are in place or the connection ends; when a
// failure leaves, `block` still tells what arrived before it.
void BodyReader::receiveBlock(char* target, int32_t count, Block& block) {
    block = {0, Connection::Outcome::Ready};
    while (block.filled < count) {
        const Connection::Received received = m_connection.receiveInto(
            target + block.filled, static_cast<std::size_t>(count - block.filled), m_limitMs,
            block.filled > 0);
        throwIfTimedOut(received.outcome);
        if (received.outcome != Connection::Outcome::Ready) {
            block.end = received.outcome;
            break;
        }
        block.filled += static_cast<int32_t>(received.count);
    }
}

void BodyReader::keepBeforeBreak(int32_t filled) {
    if (filled > 0)
        m_sink.commit(filled, true);
}

bool BodyReader::readLength(int64_t length) {
    int64_t left = length - storeBuffered(length);
    while (left > 0) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(kRecvBufferSize, left));
        Block block{};
        try {
            receiveBlock(m_sink.prepare(count), count, block);
        } catch (...) {
            keepBeforeBreak(block.filled);
            throw;
        }
        if (block.filled < count) {
            // A cancel drops an incomplete block; a break keeps it, as the
            // rest is asked for from its end.
            if (block.end != Connection::Outcome::Disconnected)
                keepBeforeBreak(block.filled);
            return false;
        }
        m_sink.commit(count, true);
        left -= count;
    }
    return true;
}

bool BodyReader::readChunked() {
    ChunkedFraming framing;
    while (!framing.done()) {
        if (framing.state() == ChunkedFraming::State::Data) {
            if (static_cast<uint64_t>(m_sink.room()) < framing.dataLeft())
                throw EStreamError();
            framing.takeData(
                static_cast<uint64_t>(storeBuffered(static_cast<int64_t>(framing.dataLeft()))));
            while (framing.state() == ChunkedFraming::State::Data) {
                const auto count =
                    static_cast<int32_t>(std::min<uint64_t>(kRecvBufferSize, framing.dataLeft()));
                Block block{};
                receiveBlock(m_sink.prepare(count), count, block);
                if (block.filled < count)
                    throw EIdConnClosedGracefully();
                m_sink.commit(count, true);
                framing.takeData(static_cast<uint64_t>(count));
            }
            continue;
        }
        const std::string_view bytes = m_connection.buffered();
        if (!bytes.empty()) {
            m_connection.consume(framing.feed(bytes));
            continue;
        }
        const Connection::Outcome outcome = m_connection.fill(m_limitMs);
        throwIfTimedOut(outcome);
        if (outcome != Connection::Outcome::Ready)
            throw EIdConnClosedGracefully();
    }
    return true;
}

// A close by the server ends a body that runs until the close; over TLS
// only one that came with the server's close_notify does, as an end of the
// connection without it may be anyone's cut.
bool BodyReader::endsTheBody(Connection::Outcome end) const {
    if (end != Connection::Outcome::ServerClosed)
        return false;
    if (m_connection.closedWithoutNotice())
        throw EIdConnClosedGracefully();
    return true;
}

bool BodyReader::readUntilClose() {
    const auto waiting = static_cast<int64_t>(m_connection.buffered().size());
    if (storeBuffered(m_sink.room()) < waiting)
        throw EStreamError();
    for (;;) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(kRecvBufferSize, m_sink.room()));
        if (count == 0) {
            // The sink is full: the body may end here, but not one byte more.
            char probe = 0;
            Block block{};
            receiveBlock(&probe, 1, block);
            if (block.filled > 0)
                throw EStreamError();
            return endsTheBody(block.end);
        }
        Block block{};
        receiveBlock(m_sink.prepare(count), count, block);
        if (block.filled < count) {
            m_sink.commit(block.filled, false);
            return endsTheBody(block.end);
        }
        m_sink.commit(count, true);
    }
}
