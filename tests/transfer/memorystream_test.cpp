// The memory stream: position and size, growth, writing in place, limits.

#include "transfer/memorystream.h"
#include "transfer/text/failures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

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
    EXPECT_EQ(contents(stream), std::string("ab\0\0\0c", 6));
}

TEST(MemoryStream, SetSizeGrowsWithZerosAndKeepsThePositionInside) {
    TMemoryStream stream;
    stream.Write("abcdef", 6);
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
    EXPECT_EQ(stream.Size(), 0);
    stream.CommitWrite(3);
    EXPECT_EQ(contents(stream), "hel");
    EXPECT_EQ(stream.Position(), 3);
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
    stream.SetPosition(kLargest - 1);
    expectOutOfMemory([&] { stream.Write("ab", 2); });
    expectOutOfMemory([&] { stream.PrepareWrite(2); });
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Capacity(), 0);
}

} // namespace
