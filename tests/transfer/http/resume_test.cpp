// The decision after a cut: continue, start again or give up, as tables of
// "what happened, what is sent next".

#include "transfer/http/resume.h"
#include "transfer/text/failures.h"

#include "head_of.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One thing that happens to the body, and what the client does next.
struct Happening {
    // A Cut is a broken connection and an Answer is the response head that the following attempt
    // brings.
    enum Kind { Cut, Answer } kind;
    // Bytes of the body held so far, counted from its start. The count is also the position of the
    // next byte: 40 stored bytes are 0 to 39, so the request asks for "bytes=40-".
    int64_t stored;
    std::string head; // for Answer
    // The exact text Player::follow() must return. The tests that read the result themselves leave
    // it empty.
    std::string next;
};

// A cut has no response head, so that member stays empty.
Happening cut(int64_t stored, std::string next) {
    return {Happening::Cut, stored, {}, std::move(next)};
}
// The stored count is that of the cut before it, since an answer's head adds no body bytes.
Happening answer(int64_t stored, std::string head, std::string next) {
    return {Happening::Answer, stored, std::move(head), std::move(next)};
}

// Plays happenings on a clock of whole seconds that the waits move on.
class Player {
  public:
    // The first response and its framing settle what can be resumed at all: with an unknown length
    // or a chunked body, the first cut already gives up.
    explicit Player(const std::string& firstHead)
        : m_first(headOf(firstHead)), m_resumption(m_first, decideFraming(m_first)) {}

    // Turns one happening into one line of text, so that a story can be compared step by step. The
    // calls depend on each other: the Resumption keeps counts, waits and the validator from one to
    // the next, so happenings must be played in order on the same Player.
    std::string follow(const Happening& happening) {
        if (happening.kind == Happening::Cut) {
            // The clock is read before the wait is added, so the decision sees the time of the
            // break itself.
            const Resumption::Retry retry = m_resumption.afterBreak(happening.stored, m_nowMs);
            // An empty reason means that there was nothing to resume; a filled one names the limit
            // that was reached.
            if (!retry.attempt)
                return "give up" + (retry.gaveUp.empty() ? "" : ": " + retry.gaveUp);
            // The clock is moved instead of sleeping, so waits count towards the lean time while
            // the test runs at once.
            m_nowMs += retry.waitSeconds * 1000;
            // No lines means a request for the whole body, without Range and If-Range.
            const std::string lines = m_resumption.requestLines(happening.stored);
            return "wait " + std::to_string(retry.waitSeconds) + " s, send " +
                   (lines.empty() ? std::string("the plain request") : lines);
        }
        const ResponseHead head = headOf(happening.head);
        // The framing is passed along with the head because the verdict depends on it: a chunked
        // 206 is turned down even if its range and ETag fit.
        const Resumption::Judgement judgement =
            m_resumption.judge(head, decideFraming(head), happening.stored);
        switch (judgement.verdict) {
        case Resumption::Verdict::Continue:
            return "continue";
        case Resumption::Verdict::Restart:
            // The new head becomes the one that later answers are measured against. After a 200
            // with "v2", the next cut sends If-Range with "v2" and no longer "v1".
            m_resumption.restarted(head);
            return "restart";
        // Nothing is reported back here, unlike after a restart: judge() has already noted the
        // misfit, and the next requestLines() gives the plain request.
        case Resumption::Verdict::StartOver:
            return "start over: " + judgement.failure;
        case Resumption::Verdict::Fail:
            break;
        }
        return "fail: " + judgement.failure;
    }
    // Time that passes on the connection, beside the waits.
    void pass(int64_t ms) { m_nowMs += ms; }

  private:
    // Must stay declared before m_resumption. Members are initialised in the order of their
    // declaration, and m_resumption is built from this one.
    ResponseHead m_first;
    Resumption m_resumption;
    // Starts at 1,000 seconds, so a lean time counted from 0 in place of the first break would be
    // over at once and show up in the tests.
    int64_t m_nowMs = 1000000;
};

// The happenings of one story share a Player, so each expected line depends on those before it.
struct Story {
    const char* name;
    std::string firstHead;
    std::vector<Happening> happenings;
};

// The ETag is strong, without W/, so it can serve in If-Range. The length of 100 is what later
// answers have to agree with.
const std::string kEtagHead =
    "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"v1\"\r\nAccept-Ranges: bytes\r\n\r\n";
// If-Range lets the server send the part only while its file still has this ETag; otherwise it
// answers with the whole file as a 200.
const std::string kRange40 = "Range: bytes=40-\r\nIf-Range: \"v1\"\r\n";
// The positions of a range include both ends, so 40 to 99 are the 60 bytes of the Content-Length.
const std::string kRest40 = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                            "ETag: \"v1\"\r\nContent-Length: 60\r\n\r\n";
// The same length with another ETag. It is accepted as a restart because the length agrees, and it
// moves the validator to "v2".
const std::string kWhole = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"v2\"\r\n\r\n";
// Range and length fit the request and just the ETag differs, so the version alone must turn this
// answer down.
const std::string kOtherVersion40 = "HTTP/1.1 206 Partial Content\r\n"
                                    "Content-Range: bytes 40-99/100\r\nETag: \"v2\"\r\n"
                                    "Content-Length: 60\r\n\r\n";
const std::string kOtherVersionText = "(ETag: \"v2\" where \"v1\" was asked for)";
// The first misfit of a story. It must be defined after the strings it joins, since these are
// initialised from top to bottom.
const Happening kStartOverAt40 = answer(
    40, kOtherVersion40, "start over: " + std::string(kNotTheRest) + " " + kOtherVersionText);
// The whole file again in its old version: it completes the plain request after a misfit while
// If-Range keeps "v1".
const Happening kSameFileWholeAt40 =
    answer(40, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"v1\"\r\n\r\n", "restart");

// A 206 must fit in range, total, validator, coding and framing. The first that does not fit leads
// to one plain request, and a second fails, even with a restart between them; a 206 that does fit
// clears that count. A 206 to a plain request fails at once. A 200 must have the first length and
// claim no range. The 416 and the 302 fail with their status lines.
TEST(Resumption, WhatIsSentNext) {
    const std::string modified = "Tue, 01 Dec 2026 10:00:00 GMT";
    // The Date is a day later than Last-Modified. That gap makes the date a strong validator,
    // since a file changed twice within one second could otherwise carry the same date.
    const std::string datedHead =
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nLast-Modified: " + modified +
        "\r\nDate: Wed, 02 Dec 2026 10:00:00 GMT\r\n\r\n";
    // Five attempts may pass without a new byte: cuts at 40 wait 1, 2, 4, 8 and 16 seconds, and
    // the sixth gives up. A single byte more, 41, allows five further attempts but leaves the wait
    // at 16. Progress is measured from the furthest point reached, so 30 bytes after a restart do
    // not count once 40 were there. In the story past 4 GiB, 65,535 new bytes let the wait double
    // to 2 seconds, while 65,536 bring it back to 1.
    const Story stories[] = {
        {"a cut with an ETag resumes",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), answer(40, kRest40, "continue")}},
        {"a 206 without a Content-Length fits by its range",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                 "ETag: \"v1\"\r\n\r\n",
                 "continue")}},
        {"a 206 of another version starts over with the plain request",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), kStartOverAt40,
          cut(40, "wait 2 s, send the plain request"), answer(40, kWhole, "restart"),
          cut(70, "wait 4 s, send Range: bytes=70-\r\nIf-Range: \"v2\"\r\n")}},
        {"a second 206 that does not fit fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), kStartOverAt40,
          cut(40, "wait 2 s, send the plain request"), kSameFileWholeAt40,
          cut(50, "wait 4 s, send Range: bytes=50-\r\nIf-Range: \"v1\"\r\n"),
          answer(50,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50-99/100\r\n"
                 "ETag: \"v3\"\r\n\r\n",
                 "fail: " + std::string(kDifferentVersions) +
                     " (ETag: \"v3\" where \"v1\" was asked for)")}},
        {"a server's control bytes are shown escaped in the failure",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), kStartOverAt40,
          cut(40, "wait 2 s, send the plain request"), kSameFileWholeAt40,
          cut(50, "wait 4 s, send Range: bytes=50-\r\nIf-Range: \"v1\"\r\n"),
          answer(50,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50-99/100\r\n"
                 "ETag: \"\x1b[2J\"\r\n\r\n",
                 "fail: " + std::string(kDifferentVersions) +
                     " (ETag: \"%1B[2J\" where \"v1\" was asked for)")}},
        {"a 206 that fits in between clears the count",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), kStartOverAt40,
          cut(40, "wait 2 s, send the plain request"), kSameFileWholeAt40,
          cut(40, "wait 4 s, send " + kRange40), answer(40, kRest40, "continue"),
          cut(45, "wait 8 s, send Range: bytes=45-\r\nIf-Range: \"v1\"\r\n"),
          answer(45,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 45-99/100\r\n"
                 "ETag: \"v2\"\r\n\r\n",
                 "start over: " + std::string(kNotTheRest) + " " + kOtherVersionText)}},
        {"a 206 of another coding starts over",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                 "ETag: \"v1\"\r\nContent-Encoding: gzip\r\n\r\n",
                 "start over: " + std::string(kNotTheRest) +
                     " (Content-Encoding gzip where the file had none)")}},
        {"a 206 for other bytes starts over",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/100\r\n"
                 "ETag: \"v1\"\r\nContent-Length: 100\r\n\r\n",
                 "start over: " + std::string(kNotTheRest) +
                     " (Content-Range: bytes 0-99/100 where bytes 40-99/100 was asked for)")}},
        {"a chunked 206 starts over",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                 "ETag: \"v1\"\r\nTransfer-Encoding: chunked\r\n\r\n",
                 "start over: " + std::string(kNotTheRest) + " (Transfer-Encoding: chunked)")}},
        {"a 200 restarts, and its validator holds from then on",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), answer(40, kWhole, "restart"),
          cut(70, "wait 2 s, send Range: bytes=70-\r\nIf-Range: \"v2\"\r\n")}},
        {"a 200 of another length fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40, "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n",
                 "fail: " + std::string(kFileChanged))}},
        {"a 200 of unknown length fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                 "fail: " + std::string(kFileChanged))}},
        {"a 200 that claims a part fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 200 OK\r\nContent-Range: bytes 40-99/100\r\nContent-Length: 100\r\n\r\n",
                 "fail: " + std::string(kPartForWhole) + " (Content-Range: bytes 40-99/100)")}},
        {"416 fails with its status line",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n",
                 "fail: HTTP/1.1 416 Range Not Satisfiable")}},
        {"a redirect fails with its status line",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40, "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n\r\n",
                 "fail: HTTP/1.1 302 Found")}},
        {"a weak ETag is no validator: the plain request, then a restart",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: W/\"v1\"\r\n\r\n",
         {cut(40, "wait 1 s, send the plain request"), answer(40, kWhole, "restart")}},
        {"a strong date resumes, and the same date continues",
         datedHead,
         {cut(40, "wait 1 s, send Range: bytes=40-\r\nIf-Range: " + modified + "\r\n"),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                 "Last-Modified: " +
                     modified + "\r\n\r\n",
                 "continue")}},
        {"a strong date and a 206 of another date",
         datedHead,
         {cut(40, "wait 1 s, send Range: bytes=40-\r\nIf-Range: " + modified + "\r\n"),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                 "Last-Modified: Tue, 01 Dec 2026 10:00:05 GMT\r\n\r\n",
                 "start over: " + std::string(kNotTheRest) +
                     " (Last-Modified: Tue, 01 Dec 2026 10:00:05 GMT where " + modified +
                     " was asked for)")}},
        {"no validator: the plain request, and a 206 to it fails",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
         {cut(40, "wait 1 s, send the plain request"),
          answer(40, kRest40,
                 "fail: " + std::string(kPartForWhole) + " (Content-Range: bytes 40-99/100)")}},
        {"a multipart 206 to the plain request says what it got",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
         {cut(40, "wait 1 s, send the plain request"),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\n"
                 "Content-Type: multipart/byteranges; boundary=B\r\n\r\n",
                 "fail: " + std::string(kPartForWhole) +
                     " (several parts (Content-Type: multipart/byteranges; boundary=B))")}},
        {"a cut before the first byte asks for the whole body",
         kEtagHead,
         {cut(0, "wait 1 s, send the plain request"), answer(0, kWhole, "restart")}},
        {"unknown length: nothing to resume",
         "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n\r\n",
         {cut(40, "give up")}},
        {"chunked: nothing to resume",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nETag: \"v1\"\r\n\r\n",
         {cut(40, "give up")}},
        {"a link that keeps breaking: five attempts without a new byte",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), cut(40, "wait 2 s, send " + kRange40),
          cut(40, "wait 4 s, send " + kRange40), cut(40, "wait 8 s, send " + kRange40),
          cut(40, "wait 16 s, send " + kRange40),
          cut(40, "give up: " + std::string(kGaveUpAttempts))}},
        {"an attempt that brings a byte counts the five anew, the waits go on",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), cut(40, "wait 2 s, send " + kRange40),
          cut(40, "wait 4 s, send " + kRange40), cut(40, "wait 8 s, send " + kRange40),
          cut(41, "wait 16 s, send Range: bytes=41-\r\nIf-Range: \"v1\"\r\n"),
          cut(41, "wait 16 s, send Range: bytes=41-\r\nIf-Range: \"v1\"\r\n"),
          cut(41, "wait 16 s, send Range: bytes=41-\r\nIf-Range: \"v1\"\r\n"),
          cut(41, "wait 16 s, send Range: bytes=41-\r\nIf-Range: \"v1\"\r\n"),
          cut(41, "wait 16 s, send Range: bytes=41-\r\nIf-Range: \"v1\"\r\n"),
          cut(41, "give up: " + std::string(kGaveUpAttempts))}},
        {"bytes a restart brings again are no progress",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), answer(40, kWhole, "restart"),
          cut(30, "wait 2 s, send Range: bytes=30-\r\nIf-Range: \"v2\"\r\n"),
          cut(50, "wait 4 s, send Range: bytes=50-\r\nIf-Range: \"v2\"\r\n")}},
        {"past 4 GiB",
         "HTTP/1.1 200 OK\r\nContent-Length: 6442450944\r\nETag: \"big\"\r\n\r\n",
         {cut(4294967296, "wait 1 s, send Range: bytes=4294967296-\r\nIf-Range: \"big\"\r\n"),
          answer(4294967296,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                 "4294967296-6442450943/6442450944\r\nETag: \"big\"\r\n"
                 "Content-Length: 2147483648\r\n\r\n",
                 "continue"),
          cut(4294967296 + 65535,
              "wait 2 s, send Range: bytes=4295032831-\r\nIf-Range: \"big\"\r\n"),
          cut(4294967296 + 65535 + 65536,
              "wait 1 s, send Range: bytes=4295098367-\r\nIf-Range: \"big\"\r\n")}},
    };
    for (const Story& story : stories) {
        // Each story gets a new Player, because counts, waits and validator would otherwise carry
        // over from the story before.
        Player player(story.firstHead);
        int step = 0;
        for (const Happening& happening : story.happenings)
            EXPECT_EQ(player.follow(happening), happening.next)
                << story.name << ", step " << ++step;
    }
}

// Attempts count from 1 and the wait is 2 to the power of attempt - 1, so attempt 5 waits 16
// seconds. From attempt 6 on the cap holds it there in place of 32.
TEST(Resumption, WaitsDoubleFromOneSecondUpToSixteen) {
    std::vector<int> waits;
    for (int attempt = 1; attempt <= 7; ++attempt)
        waits.push_back(retryWaitSeconds(attempt));
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 16, 16}));
}

struct LeanCase {
    const char* name;
    // How much further the body is at each cut than at the one before.
    int64_t bytesEachTime;
    int64_t msEachTime; // what a connection takes besides the wait
    const char* gaveUp; // the line the get gives up with; nullptr: it goes on
};

// A server that brings a little before every break: given up once 5
// minutes have gone by with 1 KiB or less a connection, and not before the
// 5 minutes are up; more than that keeps going, and nothing at all is the
// five attempts' rule, however long they take.
TEST(Resumption, LeanConnectionsAreGivenUpWithinFiveMinutes) {
    // 1,024 bytes a connection still count as lean and 1,025 do not. The last case has passed 5
    // minutes by its fourth cut, after 7 seconds of waits and three times 120 seconds, yet it must
    // end by the count of attempts, because no byte arrived.
    const LeanCase cases[] = {
        {"200 bytes, closed at once", 200, 0, kGaveUpLean},
        {"1 KiB, after 10 s each", 1024, 10000, kGaveUpLean},
        {"1 KiB and a byte", 1025, 0, nullptr},
        {"20 KB", 20000, 2000, nullptr},
        {"nothing, after a connect limit each", 0, 120000, kGaveUpAttempts},
    };
    for (const LeanCase& c : cases) {
        // The length is far beyond what 200 connections bring: 20,000 bytes each make 4,000,000,
        // so no case reaches the end of the file.
        Player player("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nETag: \"v1\"\r\n\r\n");
        // The first connection brought far more than 1 KiB, so it is not lean itself, and the lean
        // time comes from the connections after it.
        int64_t stored = 70000;
        int64_t spentMs = 0;
        std::string last;
        // Far longer than 5 minutes of connections.
        for (int connection = 0; connection < 200; ++connection) {
            // The expected text stays empty because follow() does not look at it; the result is
            // read below.
            last = player.follow(cut(stored, ""));
            if (last.starts_with("give up"))
                break;
            // Skips the 5 characters of "wait "; stoll() then stops at the space after the number.
            // A change to the wording in follow() must be made here too.
            const int64_t wait = std::stoll(last.substr(5));
            // Keeps the same time as the Player's clock, where follow() has already added the wait
            // and pass() adds the rest. The loop ends before this line on giving up, so the sum is
            // the time up to the last cut.
            spentMs += wait * 1000 + c.msEachTime;
            player.pass(c.msEachTime);
            stored += c.bytesEachTime;
        }
        // For a case that goes on, all 200 connections have run and the last result must still be
        // a wait.
        if (!c.gaveUp) {
            EXPECT_FALSE(last.starts_with("give up")) << c.name << ": " << last;
            continue;
        }
        EXPECT_EQ(last, "give up: " + std::string(c.gaveUp)) << c.name;
        // Compares pointers, not texts, which works because the table holds this very constant.
        if (c.gaveUp == kGaveUpLean) {
            // The end must come inside the limit, but so late that one more wait of 16 seconds and
            // one more connection would pass it. With 200 bytes and no connection time, the waits
            // add up to 1 + 2 + 4 + 8 + 17 * 16 = 287 seconds: below 300, while 303 would be
            // above.
            EXPECT_LT(spentMs, kLeanLimitUnits * 1000) << c.name;
            EXPECT_GT(spentMs + 16000 + c.msEachTime, kLeanLimitUnits * 1000)
                << c.name << ": given up early";
        }
    }
}

// A connection that brings 64 KiB or more is real progress: the waits and
// the 5 minutes start again from it.
TEST(Resumption, RealProgressStartsTheLeanTimeAgain) {
    Player player("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nETag: \"v1\"\r\n\r\n");
    int64_t stored = 70000;
    // Twelve rounds stay just inside the limit: 143 seconds of waits and 120 of connections make
    // 263 of the 300.
    for (int connection = 0; connection < 12; ++connection) {
        EXPECT_TRUE(player.follow(cut(stored, "")).starts_with("wait ")) << connection;
        player.pass(10000);
        stored += 100;
    }
    // Comes on top of the last 100 bytes, so this connection alone brings at least the amount that
    // counts as real progress.
    stored += kRealProgress;
    // The wait falls from 16 seconds back to 1, which shows that the doubling starts again as
    // well.
    EXPECT_EQ(player.follow(cut(stored, "")),
              "wait 1 s, send Range: bytes=" + std::to_string(stored) +
                  "-\r\nIf-Range: \"v1\"\r\n");
    // Time and bytes come before the cut here, as the check above has already started the next
    // connection. The last cut falls 263 seconds after the real progress but 526 after the first
    // cut, so it would be given up if the lean time had not started again.
    for (int connection = 0; connection < 12; ++connection) {
        player.pass(10000);
        stored += 100;
        EXPECT_TRUE(player.follow(cut(stored, "")).starts_with("wait ")) << connection;
    }
}

struct BreakCase {
    const char* name;
    // Throws the failure when called, so the table can hold exceptions of different types.
    std::function<void()> raise;
    bool isBreak;
};

// Failures of the link count as breaks, also those met while connecting again, for the body is
// already half there by then. An answer that was understood and refused, an untrusted or wrong
// certificate, a failure on this side such as a full disk, and a cancel do not count, so the
// transfer ends with them.
TEST(ConnectionBreak, IsACloseAResetAReadFailureOrAStall) {
    // The side is captured by value because the inner lambda runs long after this one has
    // returned.
    const auto proxy = [](EIdProxyFailure::Side side) {
        return [side] { throw EIdProxyFailure("x", side, "http://proxy:3128", "h:80"); };
    };
    // The proxy's failures share one type and are told apart by their side: unreachable or broken
    // off is a break, refused or failed is not. For TLS it is the type that decides.
    const BreakCase cases[] = {
        {"closed", [] { throw EIdConnClosedGracefully(); }, true},
        {"reset", [] { throw EIdSocketError(10054); }, true},
        {"no route while connecting again", [] { throw EIdConnectException(10065); }, true},
        {"host not found while connecting again", [] { throw EIdSocketError(11001); }, true},
        {"connect timed out", [] { throw EIdConnectTimeout(); }, true},
        {"stalled", [] { throw EIdReadTimeout(); }, true},
        {"a request nobody takes", [] { throw EIdSendTimeout(); }, true},
        {"secure connection failed", [] { throw EIdTlsFailed("unexpected eof"); }, true},
        {"proxy cannot be reached", proxy(EIdProxyFailure::Side::Unreachable), true},
        {"proxy broke off", proxy(EIdProxyFailure::Side::BrokeOff), true},
        {"proxy refused", proxy(EIdProxyFailure::Side::Refused), false},
        {"proxy speaks something else", proxy(EIdProxyFailure::Side::Failed), false},
        {"certificate untrusted", [] { throw EIdTlsUntrusted("self-signed"); }, false},
        {"certificate for another host", [] { throw EIdTlsWrongHost(); }, false},
        {"a status", [] { throw EIdHTTPProtocolException("HTTP/1.1 500 Oops"); }, false},
        {"line too long", [] { throw EIdReadLnMaxLineLengthExceeded(); }, false},
        {"disk full", [] { throw Exception("Stream write error"); }, false},
        {"cancelled", [] { throw EIdNotConnected(); }, false},
    };
    for (const BreakCase& c : cases) {
        try {
            // The catch takes a reference to the base class, so isConnectionBreak() still sees the
            // type that was thrown; a copy would lose it.
            c.raise();
        } catch (const std::exception& failure) {
            EXPECT_EQ(isConnectionBreak(failure), c.isBreak) << c.name;
        }
    }
}

} // namespace
