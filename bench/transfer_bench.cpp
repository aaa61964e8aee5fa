// Downloads one address into a memory stream, the way the progress window
// does, with the transfer events and the anti-freeze wired to handlers that
// do nothing, and reports the wall time of the get and the peak memory.
//
//   transfer_bench ADDRESS
//
// Prints one line: "bytes=<n> seconds=<s> peak_rss_kib=<k> complete=<0|1>".
// bench/transfer_bench.sh runs it beside curl on a local nginx.

#include "platform/exception.h"
#include "transfer/idhttp.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    TIdHTTP http;
    TIdAntiFreeze antiFreeze;
    antiFreeze.ProcessMessages = [] {};
    http.AntiFreeze = &antiFreeze;
    int64_t works = 0;
    http.OnWorkBegin = [](TIdHTTP*, TWorkMode, int32_t) {};
    http.OnWork = [&works](TIdHTTP*, TWorkMode, int32_t) { ++works; };
    http.OnWorkEnd = [](TIdHTTP*, TWorkMode) {};

    TMemoryStream DownloadStream;
    const auto started = std::chrono::steady_clock::now();
    try {
        http.Get(argv[1], DownloadStream);
    } catch (const Exception& failure) {
        std::fprintf(stderr, "get failed: %s\n", failure.Message().c_str());
        return 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes=%d seconds=%.4f peak_rss_kib=%ld complete=%d work_events=%lld\n",
                DownloadStream.Size(), seconds.count(), usage.ru_maxrss,
                http.BodyComplete() ? 1 : 0, static_cast<long long>(works));
    return 0;
}
