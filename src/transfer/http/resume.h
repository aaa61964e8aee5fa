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
//   - With a validator (a strong ETag, else Last-Modified; RFC 9110, 13.1.5)
//     and bytes stored, the next request asks for the rest:
//       Range: bytes=N-
//       If-Range: <validator>
//     and a 206 whose Content-Range is exactly "bytes N-(L-1)/L" continues
//     the body at N. Without a validator, or with nothing stored yet, the
//     plain request goes again and the body starts again from 0.
//   - A 200 starts the body again from 0, provided its length is the one the
//     work period announced (the file changed, or the server serves no
//     ranges; one begin event covers the whole body, so another length
//     cannot be shown). Anything else fails the get: its status line, or a
//     text that says what did not fit.
//   - Waits of 1, 2, 4, 8 and 16 s go before the attempts; at most 5
//     attempts in a row bring the body no further than it ever was, and an
//     attempt that does resets the count.

#include "transfer/http/framing.h"
#include "transfer/http/responsehead.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// Attempts in a row that may bring no new byte before the get gives up.
inline constexpr int kMaxAttemptsWithoutProgress = 5;
// The wait before the n-th attempt in a row without progress, in seconds.
int retryWaitSeconds(int attempt);

// The validator that makes a range request safe: the ETag when it is strong
// (a weak one, "W/...", may stay the same while the bytes change), else the
// Last-Modified value; nothing when the head has neither.
std::optional<std::string> resumeValidator(const ResponseHead& head);

// Whether a Content-Range value is exactly the rest that was asked for:
// "bytes <from>-<total - 1>/<total>", nothing more or less (RFC 9110, 14.4).
bool rangeContinues(std::string_view contentRange, int64_t from, int64_t total);

// Whether a failure is the connection breaking (closed, reset, a failed
// read or connect, a stall), which a recoverable body survives, rather than
// an answer or a fault that another attempt would only meet again.
bool isConnectionBreak(const std::exception& failure);

// The failure texts of an answer that cannot carry the body on.
inline constexpr char kRangeDoesNotFit[] =
    "The server did not send the rest of the file that was asked for";
inline constexpr char kFileChanged[] = "The file changed on the server while it was downloaded";

class Resumption {
  public:
    // From the head and framing of the response whose body is delivered.
    Resumption(const ResponseHead& head, const FramingDecision& framing);

    // Whether a break in this body can be recovered at all.
    bool recoverable() const { return m_total > 0; }
    int64_t total() const { return m_total; }

    // After a break with `stored` bytes of the body in place: whether
    // another attempt may be made, and how long to wait before it.
    struct Retry {
        bool attempt;
        int waitSeconds;
    };
    Retry afterBreak(int64_t stored);

    // The header lines the next attempt adds to the request, each ending in
    // CR LF: the range and its validator, or nothing for the plain request.
    std::string requestLines(int64_t stored) const;

    // What the head of an attempt's answer means, for the request that
    // requestLines(stored) made.
    enum class Verdict { Continue, Restart, Fail };
    struct Judgement {
        Verdict verdict;
        std::string failure; // for Fail: the text the get fails with
    };
    Judgement judge(const ResponseHead& head, const FramingDecision& framing, int64_t stored) const;

    // The body has `stored` bytes now; beyond the furthest point it ever
    // reached, the attempts count from nothing again.
    void progressed(int64_t stored);
    // The body starts again from 0 with the answer `head`: its validator
    // holds from now on.
    void restarted(const ResponseHead& head);

    int attemptsWithoutProgress() const { return m_attempts; }

  private:
    bool asksForRange(int64_t stored) const { return m_validator && stored > 0; }

    int64_t m_total = 0;
    std::optional<std::string> m_validator;
    int64_t m_furthest = 0;
    int m_attempts = 0;
};
