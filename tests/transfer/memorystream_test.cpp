// The memory stream: position and size, growth, writing in place, limits,
// and how its writes reach a storage.

#include "transfer/memorystream.h"
#include "transfer/text/failures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks a stream of bytes held in memory and, in one test, a stream that passes its bytes on to a
// storage. Most tests write, move the position and compare everything held, which contents() reads
// through Memory and Size, with an empty string in place of a null Memory. RecordingStorage notes
// the range of each write, so that the storage test can see where the stream divides its output.
// The last tests give figures below zero and at the 64-bit limit.
std::string contents(const TMemoryStream& stream) {
    return std::string(stream.Memory() ? stream.Memory() : "",
                       static_cast<std::size_t>(stream.Size()));
}

TEST(MemoryStream, WritesAtThePositionAndGrows) {
    TMemoryStream stream;
    EXPECT_EQ(stream.Write("hello", 5), 5);
    EXPECT_EQ(stream.Write(" world", 6), 6);
    EXPECT_EQ(contents(stream), "hello world");
    EXPECT_EQ(stream.Position(), 11);
    stream.SetPosition(6);
    // Position 6 lies inside the eleven bytes, so this replaces the w and leaves the size alone.
    stream.Write("W", 1);
    EXPECT_EQ(contents(stream), "hello World");
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(stream.Position(), 7);
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
    TMemoryStream stream;
    stream.Write("ab", 2);
    stream.SetPosition(5);
    stream.Write("c", 1);
    // The length is given because the literal alone would end at the first NUL. Bytes 2 to 4 are
    // the gap.
    EXPECT_EQ(contents(stream), std::string("ab\0\0\0c", 6));
}

TEST(MemoryStream, SetSizeGrowsWithZerosAndKeepsThePositionInside) {
    TMemoryStream stream;
    stream.Write("abcdef", 6);
    // The position was 6 and is pulled back to the new end, 3. Growing again must not bring back
    // the old d and e.
    stream.SetSize(3);
    EXPECT_EQ(contents(stream), "abc");
    EXPECT_EQ(stream.Position(), 3);
    stream.SetSize(5);
    EXPECT_EQ(contents(stream), std::string("abc\0\0", 5));
    EXPECT_EQ(stream.Position(), 3);
}

TEST(MemoryStream, ReserveAllocatesExactlyAndKeepsTheSize) {
    TMemoryStream stream;
    stream.Reserve(100000);
    EXPECT_EQ(stream.Capacity(), 100000);
    EXPECT_EQ(stream.Size(), 0);
    // 100 writes of 1000 bytes fill the reserve to its last byte, so even the write that ends
    // exactly on the capacity must not reallocate.
    const char* memory = stream.Memory();
    // Filling what was reserved moves nothing.
    for (int i = 0; i < 100; ++i)
        stream.Write(std::string(1000, 'x').data(), 1000);
    EXPECT_EQ(stream.Memory(), memory);
    EXPECT_EQ(stream.Size(), 100000);
}

TEST(MemoryStream, PrepareAndCommitWriteInPlace) {
    TMemoryStream stream;
    char* place = stream.PrepareWrite(5);
    std::memcpy(place, "hello", 5);
    // The prepared room does not count as content until it is committed, and a commit may be
    // smaller than the room: 3 of 5 bytes leave "hel".
    EXPECT_EQ(stream.Size(), 0);
    stream.CommitWrite(3);
    EXPECT_EQ(contents(stream), "hel");
    EXPECT_EQ(stream.Position(), 3);
}

// A storage in memory that records where each write began and ended.
class RecordingStorage : public StreamStorage {
  public:
    // Keeps a reference, because the stream owns the storage and the test still has to read the
    // records. The vector must outlive the storage.
    explicit RecordingStorage(std::vector<std::pair<int64_t, int64_t>>& writes)
        : m_writes(writes) {}
    void Reserve(int64_t) override {}
    void WriteAt(int64_t offset, const char* data, int32_t count) override {
        // A range is half open, so one write joins the next when its end equals the other's
        // beginning.
        m_writes.emplace_back(offset, offset + count);
        if (m_bytes.size() < static_cast<std::size_t>(offset + count))
            m_bytes.resize(static_cast<std::size_t>(offset + count));
        std::memcpy(m_bytes.data() + offset, data, static_cast<std::size_t>(count));
    }
    int32_t ReadAt(int64_t offset, char* data, int32_t count) override {
        const auto most = static_cast<int64_t>(m_bytes.size()) - offset;
        // Cuts the count to what is there: with 10 bytes held, 5 asked for at offset 8 give 2.
        const auto n = static_cast<int32_t>(std::clamp<int64_t>(most, 0, count));
        std::memcpy(data, m_bytes.data() + offset, static_cast<std::size_t>(n));
        return n;
    }
    void SetLength(int64_t length) override { m_bytes.resize(static_cast<std::size_t>(length)); }
    // The pointer holds until a later WriteAt or SetLength resizes the string.
    const char* Map(int64_t) override { return m_bytes.data(); }

  private:
    std::vector<std::pair<int64_t, int64_t>>& m_writes;
    std::string m_bytes;
};

// Writes in place of every size, from a position anywhere in a page (a part
// of a body fetched over several connections starts anywhere, and receives
// come short): the stretches go to the storage as they were written, and
// every write but the last of a stretch ends where a page of the file ends.
TEST(MemoryStream, StorageWritesEndOnWholePages) {
    constexpr int64_t kPage = 4096;
    // Declared before the stream, so it is destroyed after the stream and the storage that refers
    // to it.
    std::vector<std::pair<int64_t, int64_t>> writes;
    TMemoryStream stream;
    stream.AttachStorage(std::make_unique<RecordingStorage>(writes));
    std::string expected;
    const int32_t sizes[] = {1, 32768, 20000, 32768, 7, 32768, 65536, 32768, 1000, 32768};
    // The second start, 655357, is three bytes short of a page boundary and falls inside what the
    // first pass wrote, so that pass overwrites old bytes before it extends the stream.
    for (const int64_t start : {int64_t{1000}, int64_t{5 * 128 * 1024 - 3}}) {
        SCOPED_TRACE("from " + std::to_string(start));
        // Drops the records of the pass before, or front() would not be this stretch's first
        // write.
        writes.clear();
        stream.SetPosition(start);
        expected.resize(static_cast<std::size_t>(start), '\0');
        int64_t end = start;
        for (int round = 0; round < 6; ++round)
            for (const int32_t size : sizes) {
                char* place = stream.PrepareWrite(size);
                // The letter follows from the offset in the file, so a byte stored at the wrong
                // place shows up in the comparison.
                for (int32_t i = 0; i < size; ++i)
                    place[i] = static_cast<char>('a' + (end + i) % 26);
                // A receive that came short keeps only part of what it was
                // given room for.
                const int32_t kept = size > 1 && round % 2 == 1 ? size - size / 3 : size;
                // Copied before the commit, so that nothing depends on the room staying valid
                // after it.
                expected.append(place, static_cast<std::size_t>(kept));
                stream.CommitWrite(kept);
                end += kept;
            }
        // Must stop the test when it fails: front() and back() of an empty vector are undefined,
        // and the loop needs writes to compare.
        ASSERT_GT(writes.size(), 2u);
        EXPECT_EQ(writes.front().first, start);
        for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
            EXPECT_EQ(writes[i].second % kPage, 0)
                << "write " << i << " ends at " << writes[i].second;
            EXPECT_EQ(writes[i].second, writes[i + 1].first) << "write " << i;
        }
        stream.SetPosition(0);
        std::string read(static_cast<std::size_t>(stream.Size()), '\0');
        ASSERT_EQ(stream.Read(read.data(), static_cast<int32_t>(read.size())), stream.Size());
        // Asked only after the read, by which time the tail of the stretch must have reached the
        // storage too.
        EXPECT_EQ(writes.back().second, end);
        // Compared as a bool, so that a failure does not print both strings of over half a
        // megabyte.
        EXPECT_TRUE(read.substr(static_cast<std::size_t>(start)) ==
                    expected.substr(static_cast<std::size_t>(start)));
        expected = read;
    }
}

TEST(MemoryStream, ReadsFromThePosition) {
    TMemoryStream stream;
    stream.Write("hello", 5);
    stream.SetPosition(1);
    char bytes[10] = {};
    EXPECT_EQ(stream.Read(bytes, 10), 4);
    EXPECT_EQ(std::string(bytes, 4), "ello");
    EXPECT_EQ(stream.Read(bytes, 10), 0);
}

TEST(MemoryStream, ClearGivesTheMemoryBack) {
    TMemoryStream stream;
    stream.Write("hello", 5);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Capacity(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);
}

TEST(MemoryStream, NegativeFiguresCountAsZero) {
    TMemoryStream stream;
    stream.SetPosition(-5);
    EXPECT_EQ(stream.Position(), 0);
    stream.SetSize(-1);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Write("x", -1), 0);
}

// Must return void, since FAIL leaves the function with a bare return. An exception of another
// type passes through and fails the calling test.
void expectOutOfMemory(const std::function<void()>& action) {
    try {
        action();
        FAIL() << "no failure";
    } catch (const EStreamError& failure) {
        EXPECT_EQ(failure.Message(), "Out of memory while expanding memory stream");
    }
}

TEST(MemoryStream, CannotPassTheLargest64BitSize) {
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    TMemoryStream stream;
    // Two bytes from here would end one past the largest value, and signed overflow is undefined.
    // The request has to be refused before anything changes, so size and capacity stay 0.
    stream.SetPosition(kLargest - 1);
    expectOutOfMemory([&] { stream.Write("ab", 2); });
    expectOutOfMemory([&] { stream.PrepareWrite(2); });
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Capacity(), 0);
}

} // namespace
