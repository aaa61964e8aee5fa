#include "random_play.h"

#include "transfer/net/tuning.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Far above what the bodies here take; far below what a declared length
// that was made resident would.
constexpr int64_t kMemoryAllowance = 128 * 1024 * 1024;
// Where the body starts again from its first byte, the next count is what
// the first block of it brought: at most what a connection holds at once.
constexpr int64_t kFirstBlockMost = 2 * kRecvBufferSize;

uint64_t chosenSeed() {
    if (const char* seed = std::getenv("QUARROW_RANDOM_SEED"))
        return std::strtoull(seed, nullptr, 10);
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

int chosenGets(int shortRun) {
    if (const char* gets = std::getenv("QUARROW_RANDOM_GETS"))
        return std::max(1, std::atoi(gets));
    return std::getenv("QUARROW_RANDOM_SEED") ? 1 : shortRun;
}

// The counts of the work events of `events`, in order.
std::vector<int64_t> workCounts(const std::string& events) {
    std::vector<int64_t> counts;
    for (std::size_t at = events.find("Work("); at != std::string::npos;
         at = events.find("Work(", at + 5))
        counts.push_back(std::strtoll(events.c_str() + at + 5, nullptr, 10));
    return counts;
}

void expectOneWorkPeriod(const std::string& events) {
    if (events.empty())
        return;
    EXPECT_TRUE(events.starts_with("Begin(")) << events;
    EXPECT_TRUE(events.ends_with("End")) << events;
    EXPECT_EQ(events.find("Begin", 1), std::string::npos) << events;
    const std::vector<int64_t> counts = workCounts(events);
    for (std::size_t i = 1; i < counts.size(); ++i)
        if (counts[i] < counts[i - 1]) {
            EXPECT_LE(counts[i], kFirstBlockMost)
                << "work event " << i << " fell from " << counts[i - 1] << " to " << counts[i]
                << " without starting again";
        }
}

} // namespace

Asked asked(std::string_view request) {
    Asked what;
    const std::size_t range = request.find("\r\nRange: bytes=");
    if (range != std::string_view::npos) {
        char* end = nullptr;
        const std::string text(request.substr(range + 15, 48));
        what.first = std::strtoull(text.c_str(), &end, 10);
        if (end && end[0] == '-' && end[1] >= '0' && end[1] <= '9')
            what.last = std::strtoull(end + 1, nullptr, 10);
    }
    const std::size_t named = request.find("\r\nIf-Range: ");
    if (named != std::string_view::npos)
        what.ifRange =
            std::string(request.substr(named + 12, request.find("\r\n", named + 12) - named - 12));
    return what;
}

void playRandomGets(int shortRun, const std::function<void(uint64_t seed)>& oneGet) {
    const uint64_t first = chosenSeed();
    const int gets = chosenGets(shortRun);
    for (int i = 0; i < gets && !testing::Test::HasFailure(); ++i) {
        const uint64_t seed = first + static_cast<uint64_t>(i);
        SCOPED_TRACE("QUARROW_RANDOM_SEED=" + std::to_string(seed));
        oneGet(seed);
    }
}

GetResult watchedGet(RecordingClient& client, ScriptServer& server, const std::string& address,
                     const std::function<bool()>& disconnectNow) {
    bool disconnected = false;
    int64_t sentAfterDisconnect = 0;
    const int64_t before = residentBytes();
    int64_t most = before;
    client.http.Tuning.onSent = [&](int64_t sent) {
        if (disconnected)
            sentAfterDisconnect = sent;
    };
    client.onPump = [&] {
        most = std::max(most, residentBytes());
        if (!disconnected && disconnectNow && disconnectNow()) {
            disconnected = true;
            client.http.Disconnect();
        }
    };
    const GetResult result = client.get(address);
    client.http.Disconnect();
    server.finish();

    EXPECT_EQ(sentAfterDisconnect, 0) << "bytes sent after Disconnect";
    if (result.complete) {
        EXPECT_EQ(result.failure, std::nullopt);
    }
    expectOneWorkPeriod(result.events);
#ifndef QUARROW_SANITIZE
    // (Under the sanitizers freed memory stays resident in quarantine, and
    // shadow memory follows every reservation: the bound is not theirs.)
    EXPECT_LT(most - before, kMemoryAllowance) << "resident memory grew by " << (most - before);
#endif
    return result;
}
