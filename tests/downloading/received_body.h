#pragma once

// A body as the client delivers it into a stream: in blocks of up to 32 KiB
// written in place, with bytes of every value in a pattern that no shift or
// lost block keeps.

#include "transfer/memorystream.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

inline std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// Writes `body` into the stream block after block from its position;
// `midway` runs once half of it is stored.
inline void ReceiveInBlocks(TMemoryStream& stream, const std::string& body,
                            const std::function<void()>& midway = {}) {
    constexpr std::size_t kBlock = 32768;
    for (std::size_t stored = 0; stored < body.size();) {
        const auto block = static_cast<int32_t>(std::min(kBlock, body.size() - stored));
        std::memcpy(stream.PrepareWrite(block), body.data() + stored,
                    static_cast<std::size_t>(block));
        stream.CommitWrite(block);
        const std::size_t before = stored;
        stored += static_cast<std::size_t>(block);
        if (midway && before < body.size() / 2 && stored >= body.size() / 2)
            midway();
    }
}
