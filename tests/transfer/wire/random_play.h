#pragma once

// What the randomized gets share: their seeds and how many of them a run
// makes, the random choices, and the watch over one get, which holds
// whatever the server did: the get ends, its transfer events make one work
// period whose counts only rise (but where the body starts again from its
// first byte), memory stays bounded, and nothing is sent after Disconnect.
//
// QUARROW_RANDOM_SEED replays a seed (every failure prints its own);
// QUARROW_RANDOM_GETS sets the number of gets of each run for a longer one.
// With a seed alone, a run makes that one get.

#include "support/wire_support.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

class RandomChoices {
  public:
    explicit RandomChoices(uint64_t seed) : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }
    // A seed for a generator of its own, as a connection played in a
    // thread of its own needs.
    uint64_t seed() { return m_random(); }

  private:
    std::mt19937_64 m_random;
};

// What a request asks for: the range [first, last] of its `Range: bytes=`
// (last open for a rest), and its If-Range (empty for none).
struct Asked {
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    std::string ifRange;
};
Asked asked(std::string_view request);

// Plays the gets of one run, `shortRun` of them unless the knobs above say
// otherwise, each with its own seed, until one fails.
void playRandomGets(int shortRun, const std::function<void(uint64_t seed)>& oneGet);

// Gets `address` with `client` while `server` plays, calls Disconnect at the
// first round of message processing at which `disconnectNow` says so (never
// when it is empty), checks what every get must keep, and gives the result.
// `server` is finished when it returns.
GetResult watchedGet(RecordingClient& client, ScriptServer& server, const std::string& address,
                     const std::function<bool()>& disconnectNow);
