// A process that receives a body the way the program does (a fresh stream
// with its storage in the target directory, the declared length reserved,
// block after block written in place) and stops halfway: it says so on its
// output and waits for its input to end, then leaves by exit() without
// running any destructor, as a program whose X connection broke does. The
// test ends it in the middle with a signal or by closing its input.
//
//   storage_writer PATH BYTES unnamed|hidden

#include "downloading/bodystorage.h"

#include "core/exception.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PATH BYTES unnamed|hidden\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int64_t bytes = std::atoll(argv[2]);
    StorageAbilities abilities;
    abilities.unnamedFiles = std::strcmp(argv[3], "unnamed") == 0;
    constexpr int32_t kBlock = 32768;
    try {
        // Never released: the program keeps its stream until it ends.
        auto* stream = new TMemoryStream;
        AttachBodyStorage(*stream, path, {}, abilities);
        stream->Reserve(bytes);
        std::vector<char> pattern(kBlock, 'k');
        while (stream->Position() < bytes / 2) {
            const auto block =
                static_cast<int32_t>(std::min<int64_t>(kBlock, bytes - stream->Position()));
            std::memcpy(stream->PrepareWrite(block), pattern.data(),
                        static_cast<std::size_t>(block));
            stream->CommitWrite(block);
        }
    } catch (const Exception& failure) {
        std::fprintf(stderr, "%s\n", failure.Message().c_str());
        return 1;
    }
    std::printf("halfway\n");
    std::fflush(stdout);
    char ignored[64];
    while (::read(0, ignored, sizeof ignored) > 0) {
    }
    std::exit(3);
}
