#pragma once

// Reads one response body off the connection with the framing its head
// gives, and hands it to a sink in blocks:
//   - the bytes that arrived together with the head (for a chunked body,
//     with the chunk-size line) are stored first, in one piece;
//   - the rest in blocks of the smaller of kRecvBufferSize and what is still
//     expected (of the body, or of the current chunk), each stored once it
//     has arrived in full; a body that runs until the close stores its last,
//     incomplete block too, but without announcing it, and a declared length
//     that breaks (a close, a reset, a stall) stores the block it broke in
//     as far as it came, announced, so that the rest is asked for from
//     there. A cancel drops it.
// Blocks are received straight into the place the sink gives, so a body is
// copied once, by the kernel, from the socket into its final memory.

#include "transfer/http/framing.h"
#include "transfer/memorystream.h"
#include "transfer/net/connection.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// Where a body's bytes go.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // Bytes the sink can still take.
    virtual int64_t room() const = 0;
    // A place for the next `count` bytes, count within room().
    virtual char* prepare(int32_t count) = 0;
    // The first `count` bytes of the place prepared last are stored;
    // `announce`: the store counts as a block that was waited for.
    virtual void commit(int32_t count, bool announce) = 0;
};

// The delivered body: stored in the stream from its position on, each
// announced store reported to `onStored` (the client raises OnWork there).
//
// A page of fresh memory is mapped on its first write; when that write is
// the kernel copying received bytes, every 4 KiB of the body pays a fault
// inside the receive call, which costs more than the copy. So the sink maps
// the pages of a window ahead of the position in one go, kPopulateAhead at
// a time: what is resident stays the bytes that arrived plus one window,
// whatever length a server declares.
class StreamSink : public BodySink {
  public:
    StreamSink(TMemoryStream& stream, std::function<void()> onStored)
        : m_stream(stream), m_onStored(std::move(onStored)) {}
    int64_t room() const override;
    char* prepare(int32_t count) override;
    void commit(int32_t count, bool announce) override;
    // Bodies expected to reach this size are worth the window.
    void expect(int64_t length) { m_expected = length; }

  private:
    void populateAhead(int32_t count);

    TMemoryStream& m_stream;
    std::function<void()> m_onStored;
    int64_t m_expected = 0;
    int64_t m_populatedEnd = 0; // stream offset up to which pages are mapped
};

// The window of pages mapped ahead of a body's position: large enough that
// mapping is done in bulk, small against the 64 MiB a stalled server may
// cost at most.
inline constexpr int32_t kPopulateAhead = 4 * 1024 * 1024;

// The body of a redirect or a failure: read to keep the connection in step,
// then dropped.
class ScratchSink : public BodySink {
  public:
    int64_t room() const override;
    char* prepare(int32_t count) override;
    void commit(int32_t, bool) override {}

  private:
    std::vector<char> m_scratch;
};

class BodyReader {
  public:
    // limitMs bounds each wait for data (Connection::kNoLimit for none); a
    // wait that runs out fails with "Read Timeout".
    BodyReader(Connection& connection, BodySink& sink, int limitMs)
        : m_connection(connection), m_sink(sink), m_limitMs(limitMs) {}

    // Reads the whole body; returns whether it arrived complete. A close by
    // the server inside a chunked body fails with "Connection Closed
    // Gracefully."; a close (or disconnect) inside a declared length ends it
    // short; a body running until the close is complete only when the
    // server closed it, and over TLS only with its close_notify: an end
    // without one fails with "Connection Closed Gracefully.".
    bool read(const FramingDecision& decision);

  private:
    struct Block {
        int32_t filled;
        Connection::Outcome end;
    };

    bool readLength(int64_t length);
    bool readChunked();
    bool readUntilClose();
    bool endsTheBody(Connection::Outcome end) const;
    int64_t storeBuffered(int64_t most);
    void receiveBlock(char* target, int32_t count, Block& block);
    void keepBeforeBreak(int32_t filled);
    void throwIfTimedOut(Connection::Outcome outcome) const;

    Connection& m_connection;
    BodySink& m_sink;
    int m_limitMs;
};
