#pragma once

// What the targets share: how a property that fails stops the run, how a
// failure is compared, and the layout of the inputs that a target feeds to
// a parser in pieces.

#include "core/exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

// A property that does not hold is a finding: name it, then stop the way a
// crash does, so that libFuzzer keeps the input.
inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", property);
        __builtin_trap();
    }
}

// A failure as the client's callers tell it apart: its kind and its message.
inline std::string failureOf(const Exception& failure) {
    return std::string(typeid(failure).name()) + ": " + failure.Message();
}

// The checkers' own text rules, kept apart from the client's so that a fault
// there cannot hide itself: spaces and tabs trimmed, ASCII letters lowered.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

inline std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The input of a target that reads in pieces:
//
//   byte 0      low 4 bits: how many size bytes follow;
//               bits 4 and 5: a scale of 1, 16, 256 or 4096
//   size bytes  piece sizes, (byte + 1) * scale each, used in turn
//   the rest    the bytes to parse
//
// Without size bytes every piece is one byte, the hardest split of all.
struct PiecewiseInput {
    std::string_view bytes;
    std::vector<std::size_t> sizes;
};

inline PiecewiseInput piecewiseInput(const uint8_t* data, std::size_t size) {
    PiecewiseInput input;
    if (size == 0)
        return input;
    const std::size_t count = std::min<std::size_t>(data[0] & 0x0f, size - 1);
    const std::size_t scale = std::size_t{1} << (4 * ((data[0] >> 4) & 0x03));
    for (std::size_t i = 1; i <= count; ++i)
        input.sizes.push_back((data[i] + std::size_t{1}) * scale);
    if (input.sizes.empty())
        input.sizes.push_back(1);
    input.bytes = {reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count};
    return input;
}

// The bytes cut into pieces, each one in a heap block of exactly its own
// size, so that a parser reading past the end of a piece trips the address
// sanitizer instead of reading the next piece's bytes.
inline std::vector<std::vector<char>> cutPieces(const PiecewiseInput& input) {
    std::vector<std::vector<char>> pieces;
    std::string_view rest = input.bytes;
    for (std::size_t i = 0; !rest.empty(); ++i) {
        const std::string_view piece = rest.substr(0, input.sizes[i % input.sizes.size()]);
        pieces.emplace_back(piece.begin(), piece.end());
        rest.remove_prefix(piece.size());
    }
    return pieces;
}

inline std::string_view viewOf(const std::vector<char>& piece) {
    return {piece.data(), piece.size()};
}
