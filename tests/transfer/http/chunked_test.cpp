// The chunked framing over bytes: the same result for any split of the input.

#include "transfer/http/chunked.h"
#include "transfer/text/failures.h"

#include <gtest/gtest.h>

namespace {

// What one run of decode yields: the payload without its framing, how far the input was consumed,
// and whether the end of the body was seen. The cases compare all three, because a framing could
// return the right data and still swallow bytes behind the body.
struct Decoded {
    std::string data;
    std::size_t used = 0; // bytes of the input that belong to the body
    bool done = false;
};

// Feeds `input` in pieces of `piece` bytes, taking chunk data as the client
// does.
Decoded decode(std::string_view input, std::size_t piece) {
    ChunkedFraming framing;
    Decoded decoded;
    // The position moves by what the framing took, not by what was offered, so the rest of a piece
    // is offered again in whatever state follows. Stopping at done() leaves later bytes uncounted.
    while (decoded.used < input.size() && !framing.done()) {
        const std::string_view next = input.substr(decoded.used, piece);
        if (framing.state() == ChunkedFraming::State::Data) {
            // The minimum is taken in 64 bits, since dataLeft can reach 2^63 - 1. The result is
            // never above the piece's length, so the cast loses nothing.
            const std::size_t take =
                static_cast<std::size_t>(std::min<uint64_t>(framing.dataLeft(), next.size()));
            decoded.data.append(next.substr(0, take));
            // The framing does not see the data bytes here, so it must be told how many were taken
            // before its state is asked again.
            framing.takeData(take);
            decoded.used += take;
        } else {
            decoded.used += framing.feed(next);
        }
    }
    decoded.done = framing.done();
    return decoded;
}

struct ChunkedCase {
    const char* name;
    std::string input;
    std::string data;
    std::size_t used;
    bool done;
};

// Three chunks of 5, 6 and 1 bytes, the second with an extension, then the last chunk and its
// closing line: 10 + 20 + 6 + 5 = 41 bytes for 12 bytes of data.
const std::string kThree = "5\r\nhello\r\n6;name=\"v\"\r\n world\r\n1\r\n!\r\n0\r\n\r\n";

class ChunkedBodies : public testing::TestWithParam<ChunkedCase> {};

TEST_P(ChunkedBodies, DecodeTheSameWholeAndByteByByte) {
    const ChunkedCase& c = GetParam();
    for (const std::size_t piece : {c.input.size(), std::size_t{1}, std::size_t{3}}) {
        const Decoded decoded = decode(c.input, piece);
        EXPECT_EQ(decoded.data, c.data) << "pieces of " << piece;
        EXPECT_EQ(decoded.used, c.used) << "pieces of " << piece;
        EXPECT_EQ(decoded.done, c.done) << "pieces of " << piece;
    }
}

// In "x5\r\nhello\r\n" the line without a leading digit counts as size 0, and "hello" is then read
// as the closing line, so 4 + 7 = 11 bytes are used and no data comes out. The Trailer row
// likewise uses 3 + 12 = 15 bytes and leaves the final line end unread.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkedBodies,
    testing::Values(ChunkedCase{"ThreeChunks", kThree, "hello world!", kThree.size(), true},
                    ChunkedCase{"BytesAfterTheBodyStayUnread", kThree + "HTTP/1.1", "hello world!",
                                kThree.size(), true},
                    ChunkedCase{"UpperCaseDigitsAndBareLineFeeds", "A\nabcdefghij\n0\n\n",
                                "abcdefghij", 16, true},
                    ChunkedCase{"LeadingZeros", "0005\r\nhello\r\n0\r\n\r\n", "hello", 18, true},
                    ChunkedCase{"NoLeadingDigitMeansTheLastChunk", "x5\r\nhello\r\n", "", 11, true},
                    ChunkedCase{"OneLineAfterTheLastChunkNoMore", "0\r\nTrailer: x\r\n\r\n", "", 15,
                                true},
                    ChunkedCase{"CutInsideAChunk", "a\r\nhello", "hello", 8, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(ChunkSize, LargestSizeIs63Bits) {
    ChunkedFraming framing;
    framing.feed("7fffffffffffffff\r\n");
    EXPECT_EQ(framing.state(), ChunkedFraming::State::Data);
    EXPECT_EQ(framing.dataLeft(), uint64_t{0x7fffffffffffffff});
}

// The first size is 2^63, one above the largest accepted. The message must repeat the digits as
// received, leading zeros included.
TEST(ChunkSize, OnePastFailsNamingTheDigits) {
    for (const std::string size : {"8000000000000000", "000000000000000000010000000000000000"}) {
        ChunkedFraming framing;
        try {
            framing.feed(size + "\r\n");
            FAIL() << size;
        } catch (const EConvertError& failure) {
            EXPECT_EQ(failure.Message(), "'" + size + "' is not a valid integer value");
        }
    }
}

// The carriage return counts towards the limit and the line feed does not: 2 + 16381 + 1 = 16384
// bytes pass. With one more x the line already holds 16384 bytes, so the carriage return is the
// one too many.
TEST(ChunkSizeLine, OfTheLimitIsReadAndOnePastFails) {
    ChunkedFraming atLimit;
    atLimit.feed("1;" + std::string(16381, 'x') + "\r");
    atLimit.feed("\n");
    EXPECT_EQ(atLimit.state(), ChunkedFraming::State::Data);

    ChunkedFraming pastLimit;
    pastLimit.feed("1;" + std::string(16382, 'x'));
    EXPECT_THROW(pastLimit.feed("\r"), EIdReadLnMaxLineLengthExceeded);
}

// After its data a chunk still has a line end to come. Without a limit there, a line that never
// ends would be read on and on.
TEST(ChunkSizeLine, TheLineAfterDataCountsToo) {
    ChunkedFraming framing;
    framing.feed("1\r\n");
    framing.takeData(1);
    EXPECT_THROW(framing.feed(std::string(16385, ' ')), EIdReadLnMaxLineLengthExceeded);
}

} // namespace
