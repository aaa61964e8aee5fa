// Downloads one address the way the progress window does, with the transfer
// events and the anti-freeze wired to handlers that do nothing, into memory
// or, given a file, into that file (received into its own unnamed file in
// the file's directory and named at the end, as the program saves), and
// reports the wall time of the get (and of the save) and the memory.
//
//   transfer_bench ADDRESS [FILE]
//
// Prints one line: "bytes=<n> seconds=<s> peak_rss_kib=<k> complete=<0|1>
// work_events=<n> anon_kib=<k> file_kib=<k> shmem_kib=<k>", the last three
// the peaks of RssAnon, RssFile and RssShmem sampled every few milliseconds.
// bench/transfer_bench.sh runs it beside curl on a local nginx.

#include "core/exception.h"
#include "downloading/bodystorage.h"
#include "transfer/idhttp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// How often the memory is sampled.
constexpr auto kSampleInterval = std::chrono::milliseconds(5);

struct Peaks {
    std::atomic<long> anon = 0;
    std::atomic<long> file = 0;
    std::atomic<long> shmem = 0;
};

void sample(Peaks& peaks) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const auto keep = [&](const char* key, std::atomic<long>& peak) {
            if (line.rfind(key, 0) == 0)
                peak = std::max(peak.load(), std::atol(line.c_str() + std::strlen(key)));
        };
        keep("RssAnon:", peaks.anon);
        keep("RssFile:", peaks.file);
        keep("RssShmem:", peaks.shmem);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS [FILE]\n", argv[0]);
        return 2;
    }
    TIdHTTP http;
    TIdAntiFreeze antiFreeze;
    antiFreeze.ProcessMessages = [] {};
    http.AntiFreeze = &antiFreeze;
    // A benchmark may cap the connections one body is fetched over, to
    // compare with the client held to one.
    if (const char* most = std::getenv("QUARROW_MAX_CONNECTIONS"))
        http.Tuning.maxConnections = std::max(1, std::atoi(most));
    int64_t works = 0;
    http.OnWorkBegin = [](TIdHTTP*, TWorkMode, int64_t) {};
    http.OnWork = [&works](TIdHTTP*, TWorkMode, int64_t) { ++works; };
    http.OnWorkEnd = [](TIdHTTP*, TWorkMode) {};

    Peaks peaks;
    std::atomic<bool> done = false;
    std::thread sampler([&] {
        while (!done) {
            sample(peaks);
            std::this_thread::sleep_for(kSampleInterval);
        }
    });
    TMemoryStream DownloadStream;
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    try {
        if (argc == 3)
            attachBodyStorage(DownloadStream, argv[2]);
        http.Get(argv[1], DownloadStream);
        if (argc == 3 && http.BodyComplete())
            saveDownload(&DownloadStream, argv[2]);
    } catch (const Exception& failure) {
        std::fprintf(stderr, "get failed: %s\n", failure.Message().c_str());
        status = 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    done = true;
    sampler.join();
    sample(peaks);
    if (status != 0)
        return status;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "bytes=%lld seconds=%.4f peak_rss_kib=%ld complete=%d work_events=%lld anon_kib=%ld "
        "file_kib=%ld shmem_kib=%ld\n",
        static_cast<long long>(DownloadStream.Size()), seconds.count(), usage.ru_maxrss,
        http.BodyComplete() ? 1 : 0, static_cast<long long>(works), peaks.anon.load(),
        peaks.file.load(), peaks.shmem.load());
    return 0;
}
