// A process that receives a body the way the program does (a fresh stream
// with its storage in the target directory, the declared length reserved,
// block after block written in place).
//
// halfway (the default): it stops halfway, says so on its output and waits
// for its input to end, then leaves by exit() without running any
// destructor, as a program whose X connection broke does. The test ends it
// in the middle with a signal or by closing its input.
// save: it receives the whole body and saves it; exit status 0, or 1 with
// the failure text on its error output.
// save-signalled-at-naming: as save, but SIGTERM is raised at the moment a
// hidden name has been made and is not yet registered.
//
// First it says which signals whose default ends a process were taken by
// someone else before its storage was made ("handled elsewhere: N N ...",
// a sanitizer's runtime for one; "ignored: N ..."), so the test knows how
// such a signal ends it. It never dumps core.
//
//   storage_writer PATH BYTES unnamed|hidden [halfway|save|save-signalled-at-naming]

#include "downloading/bodystorage.h"

#include "core/exception.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

void reportTakenSignals() {
    std::string handled;
    std::string ignored;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction current {};
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0)
            continue;
        if (current.sa_handler == SIG_IGN)
            ignored += " " + std::to_string(signal);
        else if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO))
            handled += " " + std::to_string(signal);
    }
    std::printf("handled elsewhere:%s\nignored:%s\n", handled.c_str(), ignored.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(
            stderr, "usage: %s PATH BYTES unnamed|hidden [halfway|save|save-signalled-at-naming]\n",
            argv[0]);
        return 2;
    }
    // A signal test must leave no core file behind, wherever cores go.
    ::prctl(PR_SET_DUMPABLE, 0);
    reportTakenSignals();
    const std::string path = argv[1];
    const int64_t bytes = std::atoll(argv[2]);
    const std::string mode = argc == 5 ? argv[4] : "halfway";
    StorageAbilities abilities;
    abilities.unnamedFiles = std::strcmp(argv[3], "unnamed") == 0;
    std::function<void()> afterNaming;
    if (mode == "save-signalled-at-naming")
        afterNaming = [] { ::raise(SIGTERM); };
    const int64_t stopAt = mode == "halfway" ? bytes / 2 : bytes;
    constexpr int32_t kBlock = 32768;
    try {
        // Never released: the program keeps its stream until it ends.
        auto* stream = new TMemoryStream;
        attachBodyStorage(*stream, path, {}, abilities, afterNaming);
        stream->Reserve(bytes);
        std::vector<char> pattern(kBlock, 'k');
        while (stream->Position() < stopAt) {
            const auto block =
                static_cast<int32_t>(std::min<int64_t>(kBlock, bytes - stream->Position()));
            std::memcpy(stream->PrepareWrite(block), pattern.data(),
                        static_cast<std::size_t>(block));
            stream->CommitWrite(block);
        }
        if (mode != "halfway") {
            saveDownload(stream, path);
            return 0;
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
