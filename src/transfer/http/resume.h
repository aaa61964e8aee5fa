#pragma once

// What the client does when the connection breaks inside the body it
// delivers: continue it where it stopped, start it again from its first
// byte, or give up. Pure rules over what is known of the body; the client's
// get loop does the waiting, the connecting and the reading, and asks here.
//
// The rules:
//   - Only a body whose length is known can be told from a cut, so only such
//     a body is recovered; a chunked one or one that runs until the close
//     ends as it always did.
//   - With a validator (validator.h) and bytes stored, the next request
//     asks for the rest:
//       Range: bytes=N-
//       If-Range: <validator>
//     and a 206 that is exactly that rest of the same version (partial.h)
//     continues the body at N. Without a validator, or with nothing stored
//     yet, the plain request goes again and the body starts again from 0.
//   - Any other 206 to a range request is not spliced on: the plain
//     request goes next (an attempt like any other) and the body starts
//     again from 0; a second one before a 206 that fits fails. A partial
//     answer to the plain request fails.
//   - A 200 starts the body again from 0, provided its length is the one the
//     work period announced (the file changed, or the server serves no
//     ranges; one begin event covers the whole body, so another length
//     cannot be shown). Anything else fails the get: its status line, or a
//     text that says what did not fit.
//   - Every break ends one connection, and what it brought beyond the
//     furthest point the body ever reached decides what follows:
//       nothing: one more attempt in a row without progress; after 5 of
//         them the get gives up;
//       any byte: that count starts again;
//       kRealProgress or more: the waits start again from 1 s as well;
//         less, and the next wait is the next longer one (1, 2, 4, 8, 16 s,
//         then 16 s on);
//     and once the connections since the last real progress have taken
//     kLeanLimitUnits waits' units (5 minutes) while bringing some bytes,
//     but kLeanBytes or less each on average, the get gives up at the
//     break where the next wait would reach that limit.

#include "transfer/http/framing.h"
#include "transfer/http/responsehead.h"
#include "transfer/http/validator.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Attempts in a row that may bring no new byte before the get gives up.
inline constexpr int kMaxAttemptsWithoutProgress = 5;
// An attempt that brings this much starts the waits again from the first.
inline constexpr int64_t kRealProgress = 64 * 1024;
// A server that keeps bringing this little on a connection...
inline constexpr int64_t kLeanBytes = 1024;
// ...is given up after this many units of the waits (seconds).
inline constexpr int64_t kLeanLimitUnits = 300;
// The wait before the n-th attempt since the waits last started again, in
// seconds: 1, 2, 4, 8, 16, and 16 from then on.
int retryWaitSeconds(int attempt);

// Whether a failure is the connection breaking (closed, reset, a failed
// read, send or connect, a stall, a proxy that cannot be reached or broke
// off), which a recoverable body survives, rather than an answer or a fault
// that another attempt would only meet again.
bool isConnectionBreak(const std::exception& failure);

// The failure texts of an answer that cannot carry the body on.
inline constexpr char kFileChanged[] = "The file changed on the server while it was downloaded";
inline constexpr char kPartForWhole[] =
    "The server sent a part of the file where the whole file was asked for";
inline constexpr char kNotTheRest[] = "The server's answer did not continue the file";
inline constexpr char kDifferentVersions[] =
    "The server sends parts of different versions of the file";
// The line under the last failure's text once the get gives up.
inline constexpr char kGaveUpAttempts[] = "Gave up after 5 attempts to continue the download.";
inline constexpr char kGaveUpLean[] = "Gave up after 5 minutes in which the server sent 1 KiB "
                                      "or less of the file before each break.";

// The failure of a partial answer to a request without Range, e.g. "...
// (Content-Range: bytes 0-49999/100000)"; nothing for any other answer.
std::optional<std::string> partForWholeFailure(const ResponseHead& head);

class Resumption {
  public:
    // From the head and framing of the response whose body is delivered.
    // `unitMs`: the unit of the waits, in which the lean limit counts too.
    Resumption(const ResponseHead& head, const FramingDecision& framing, int unitMs = 1000);

    // Whether a break in this body can be recovered at all.
    bool recoverable() const { return m_total > 0; }
    int64_t total() const { return m_total; }

    // After a break at `nowMs` (of any steady clock) with `stored` bytes of
    // the body in place: whether another attempt may be made and how long
    // to wait before it, or, when the get gives up, the line that says why
    // (empty for a body that cannot be recovered at all).
    struct Retry {
        bool attempt;
        int waitSeconds;
        std::string gaveUp;
    };
    Retry afterBreak(int64_t stored, int64_t nowMs);

    // The header lines the next attempt adds to the request, each ending in
    // CR LF: the range and its validator, or nothing for the plain request.
    std::string requestLines(int64_t stored) const;

    // What the head of an attempt's answer means, for the request that
    // requestLines(stored) made.
    enum class Verdict {
        Continue,  // the rest: read it on at `stored`
        Restart,   // the whole file: read it from 0
        StartOver, // not the rest: break off, ask for the whole file
        Fail,
    };
    struct Judgement {
        Verdict verdict;
        std::string failure; // for Fail, and for StartOver what did not fit
    };
    Judgement judge(const ResponseHead& head, const FramingDecision& framing, int64_t stored);

    // The body starts again from 0 with the answer `head`: its validator
    // and coding hold from now on.
    void restarted(const ResponseHead& head);

  private:
    bool asksForRange(int64_t stored) const { return m_validator && stored > 0 && !m_wholeNext; }
    void connectionEnded(int64_t gained, int64_t nowMs);

    int64_t m_total = 0;
    int m_unitMs;
    std::optional<Validator> m_validator;
    std::string m_codings;
    // A 206 that did not fit came: the next request asks for the whole.
    bool m_wholeNext = false;
    int m_unfitParts = 0; // since the last 206 that fitted
    int64_t m_furthest = 0;
    int m_connections = 0; // ended so far, the first one included
    int m_withoutProgress = 0;
    int m_waitIndex = 0;
    // Since the last real progress: when, how many connections, what they
    // brought.
    int64_t m_leanSinceMs = 0;
    int m_leanConnections = 0;
    int64_t m_leanBytes = 0;
};
