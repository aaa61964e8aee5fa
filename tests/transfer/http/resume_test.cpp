// The decision after a cut: continue, start again or give up, as tables of
// "what happened, what is sent next".

#include "transfer/http/resume.h"
#include "transfer/text/failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ResponseHead headOf(const std::string& text) {
    ResponseHeadParser parser;
    parser.feed(text);
    return parser.head();
}

struct ValidatorCase {
    const char* name;
    std::string head;
    std::optional<std::string> validator;
};

TEST(ResumeValidator, IsAStrongETagElseLastModified) {
    const std::string date = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";
    const ValidatorCase cases[] = {
        {"strong ETag", "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n" + date + "\r\n", "\"v1\""},
        {"weak ETag: the date instead", "HTTP/1.1 200 OK\r\nETag: W/\"v1\"\r\n" + date + "\r\n",
         "Tue, 01 Dec 2026 10:00:00 GMT"},
        {"weak ETag alone", "HTTP/1.1 200 OK\r\nETag: W/\"v1\"\r\n\r\n", std::nullopt},
        {"Last-Modified alone", "HTTP/1.1 200 OK\r\n" + date + "\r\n",
         "Tue, 01 Dec 2026 10:00:00 GMT"},
        {"unquoted ETag is no entity tag", "HTTP/1.1 200 OK\r\nETag: v1\r\n\r\n", std::nullopt},
        {"neither", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", std::nullopt},
        {"empty ETag", "HTTP/1.1 200 OK\r\nETag:\r\n\r\n", std::nullopt},
    };
    for (const ValidatorCase& c : cases)
        EXPECT_EQ(resumeValidator(headOf(c.head)), c.validator) << c.name;
}

struct RangeCase {
    const char* name;
    const char* value;
    bool continues;
};

TEST(RangeContinues, OnlyTheExactRestFits) {
    // Asked for bytes=40- of a body of 100.
    const RangeCase cases[] = {
        {"the rest", "bytes 40-99/100", true},
        {"unit in capitals", "BYTES 40-99/100", true},
        {"spaces around", "  bytes 40-99/100 ", true},
        {"starts earlier", "bytes 39-99/100", false},
        {"starts later", "bytes 41-99/100", false},
        {"ends early", "bytes 40-98/100", false},
        {"a new total", "bytes 40-199/200", false},
        {"unknown total", "bytes 40-99/*", false},
        {"unsatisfied form", "bytes */100", false},
        {"other unit", "items 40-99/100", false},
        {"no unit", "40-99/100", false},
        {"signed position", "bytes +40-99/100", false},
        {"empty", "", false},
        {"past 64 bits", "bytes 40-99999999999999999999/100000000000000000000", false},
    };
    for (const RangeCase& c : cases)
        EXPECT_EQ(rangeContinues(c.value, 40, 100), c.continues) << c.name;
    EXPECT_TRUE(rangeContinues("bytes 4294967296-6442450943/6442450944", 4294967296, 6442450944))
        << "past 4 GiB";
}

// One thing that happens to the body, and what the client does next.
struct Happening {
    enum Kind { Cut, Answer } kind;
    int64_t stored;
    std::string head; // for Answer
    std::string next;
};

Happening cut(int64_t stored, std::string next) {
    return {Happening::Cut, stored, {}, std::move(next)};
}
Happening answer(int64_t stored, std::string head, std::string next) {
    return {Happening::Answer, stored, std::move(head), std::move(next)};
}

std::string whatFollows(Resumption& resumption, const Happening& happening) {
    if (happening.kind == Happening::Cut) {
        const Resumption::Retry retry = resumption.afterBreak(happening.stored);
        if (!retry.attempt)
            return "give up";
        const std::string lines = resumption.requestLines(happening.stored);
        return "wait " + std::to_string(retry.waitSeconds) + " s, send " +
               (lines.empty() ? std::string("the plain request") : lines);
    }
    const ResponseHead head = headOf(happening.head);
    const Resumption::Judgement judgement =
        resumption.judge(head, decideFraming(head), happening.stored);
    switch (judgement.verdict) {
    case Resumption::Verdict::Continue:
        resumption.progressed(happening.stored);
        return "continue";
    case Resumption::Verdict::Restart:
        resumption.restarted(head);
        return "restart";
    case Resumption::Verdict::Fail:
        break;
    }
    return "fail: " + judgement.failure;
}

struct Story {
    const char* name;
    std::string firstHead;
    std::vector<Happening> happenings;
};

const std::string kEtagHead =
    "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"v1\"\r\nAccept-Ranges: bytes\r\n\r\n";
const std::string kRange40 = "Range: bytes=40-\r\nIf-Range: \"v1\"\r\n";
const std::string kRest40 =
    "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\nContent-Length: 60\r\n\r\n";
const std::string kWhole = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"v2\"\r\n\r\n";

TEST(Resumption, WhatIsSentNext) {
    const std::string modified = "Tue, 01 Dec 2026 10:00:00 GMT";
    const Story stories[] = {
        {"a cut with an ETag resumes",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), answer(40, kRest40, "continue")}},
        {"a 206 without a Content-Length fits by its range",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n\r\n",
                 "continue")}},
        {"a 206 for other bytes fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/100\r\n"
                 "Content-Length: 100\r\n\r\n",
                 "fail: " + std::string(kRangeDoesNotFit) + " (Content-Range: bytes 0-99/100)")}},
        {"a 206 with a new total fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-119/120\r\n"
                 "Content-Length: 80\r\n\r\n",
                 "fail: " + std::string(kRangeDoesNotFit) + " (Content-Range: bytes 40-119/120)")}},
        {"a 206 whose length disagrees with its range fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                 "Content-Length: 59\r\n\r\n",
                 "fail: " + std::string(kRangeDoesNotFit) + " (Content-Range: bytes 40-99/100)")}},
        {"a chunked 206 fails",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40),
          answer(40,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-99/100\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n",
                 "fail: " + std::string(kRangeDoesNotFit) + " (Content-Range: bytes 40-99/100)")}},
        {"a 200 restarts, and its validator holds from then on",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), answer(40, kWhole, "restart"),
          cut(70, "wait 1 s, send Range: bytes=70-\r\nIf-Range: \"v2\"\r\n")}},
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
        {"Last-Modified alone resumes",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nLast-Modified: " + modified + "\r\n\r\n",
         {cut(40, "wait 1 s, send Range: bytes=40-\r\nIf-Range: " + modified + "\r\n")}},
        {"no validator: the plain request, and a 206 to it fails",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
         {cut(40, "wait 1 s, send the plain request"),
          answer(40, kRest40,
                 "fail: " + std::string(kRangeDoesNotFit) + " (Content-Range: bytes 40-99/100)")}},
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
          cut(40, "wait 16 s, send " + kRange40), cut(40, "give up")}},
        {"an attempt that brings bytes resets the count",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), cut(40, "wait 2 s, send " + kRange40),
          cut(41, "wait 1 s, send Range: bytes=41-\r\nIf-Range: \"v1\"\r\n")}},
        {"bytes a restart brings again are no progress",
         kEtagHead,
         {cut(40, "wait 1 s, send " + kRange40), answer(40, kWhole, "restart"),
          cut(30, "wait 2 s, send Range: bytes=30-\r\nIf-Range: \"v2\"\r\n"),
          cut(50, "wait 1 s, send Range: bytes=50-\r\nIf-Range: \"v2\"\r\n")}},
        {"past 4 GiB",
         "HTTP/1.1 200 OK\r\nContent-Length: 6442450944\r\nETag: \"big\"\r\n\r\n",
         {cut(4294967296, "wait 1 s, send Range: bytes=4294967296-\r\nIf-Range: \"big\"\r\n"),
          answer(4294967296,
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                 "4294967296-6442450943/6442450944\r\nContent-Length: 2147483648\r\n\r\n",
                 "continue")}},
    };
    for (const Story& story : stories) {
        const ResponseHead first = headOf(story.firstHead);
        Resumption resumption(first, decideFraming(first));
        int step = 0;
        for (const Happening& happening : story.happenings)
            EXPECT_EQ(whatFollows(resumption, happening), happening.next)
                << story.name << ", step " << ++step;
    }
}

TEST(Resumption, WaitsDoubleFromOneSecond) {
    std::vector<int> waits;
    for (int attempt = 1; attempt <= kMaxAttemptsWithoutProgress; ++attempt)
        waits.push_back(retryWaitSeconds(attempt));
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16}));
}

struct BreakCase {
    const char* name;
    std::function<void()> raise;
    bool isBreak;
};

TEST(ConnectionBreak, IsACloseAResetAReadFailureOrAStall) {
    const BreakCase cases[] = {
        {"closed", [] { throw EIdConnClosedGracefully(); }, true},
        {"reset", [] { throw EIdSocketError(10054); }, true},
        {"no route while connecting again", [] { throw EIdConnectException(10065); }, true},
        {"host not found while connecting again", [] { throw EIdSocketError(11001); }, true},
        {"connect timed out", [] { throw EIdConnectTimeout(); }, true},
        {"stalled", [] { throw EIdReadTimeout(); }, true},
        {"secure connection failed", [] { throw EIdTlsFailed("unexpected eof"); }, true},
        {"certificate untrusted", [] { throw EIdTlsUntrusted("self-signed"); }, false},
        {"certificate for another host", [] { throw EIdTlsWrongHost(); }, false},
        {"a status", [] { throw EIdHTTPProtocolException("HTTP/1.1 500 Oops"); }, false},
        {"line too long", [] { throw EIdReadLnMaxLineLengthExceeded(); }, false},
        {"disk full", [] { throw Exception("Stream write error"); }, false},
        {"cancelled", [] { throw EIdNotConnected(); }, false},
    };
    for (const BreakCase& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& failure) {
            EXPECT_EQ(isConnectionBreak(failure), c.isBreak) << c.name;
        }
    }
}

} // namespace
