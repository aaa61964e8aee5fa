// A body fetched in parts, as stories of "what each connection meets, what
// follows": the request of each part, the answers that decline or start
// over, breaks, and the count of connections.

#include "transfer/http/partfetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every size in the stories is a whole number of MiB, so a halving such as 8-16 into 8-12 and
// 12-16 stays readable.
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kTotal = 16 * kMiB;

// The parser dies with this call, so the head is returned by value.
ResponseHead headOf(const std::string& text) {
    ResponseHeadParser parser;
    parser.feed(text);
    return parser.head();
}

// The lines asking for [first, end) MiB of the body.
std::string range(int64_t first, int64_t end) {
    // HTTP names the last byte inclusively, hence the minus one: range(12, 16) asks for
    // bytes=12582912-16777215. The If-Range value must stay equal to the validator that the test
    // gives to the fetch.
    return "Range: bytes=" + std::to_string(first * kMiB) + "-" + std::to_string(end * kMiB - 1) +
           "\r\nIf-Range: \"v1\"\r\n";
}

// The exact answer to that request, of the version `etag`.
std::string part(int64_t first, int64_t end, const std::string& etag = "\"v1\"") {
    // For part(12, 16) the range ends at 16777215 and the length is 4194304, so both describe the
    // same 4 MiB. The blank line at the end completes the head.
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first * kMiB) +
           "-" + std::to_string(end * kMiB - 1) + "/" + std::to_string(kTotal) +
           "\r\nContent-Length: " + std::to_string((end - first) * kMiB) + "\r\nETag: " + etag +
           "\r\n\r\n";
}

// One step of a story; `kind` decides which other fields count. The helpers below fill the fields
// by position, so a change in their order must be made there too.
struct Happening {
    enum Kind { Another, Opening, Work, Answer, Store, Refused, Broke, Finished } kind;
    int connection;
    int64_t value; // Another, Store: the time in ms; Store: also the MiB
    int64_t mebibytes;
    std::string head; // Answer
    // The text that whatFollows must return; it stays empty for a step that has no answer.
    std::string next;
};

// The question concerns the whole fetch and not one connection, hence the -1.
Happening another(int64_t nowMs, std::string next) {
    return {Happening::Another, -1, nowMs, 0, {}, std::move(next)};
}
Happening opening(int connection, std::string next) {
    return {Happening::Opening, connection, 0, 0, {}, std::move(next)};
}
Happening work(int connection, std::string next) {
    return {Happening::Work, connection, 0, 0, {}, std::move(next)};
}
Happening answer(int connection, std::string head, std::string next) {
    return {Happening::Answer, connection, 0, 0, std::move(head), std::move(next)};
}
// The arguments read as "who, how much, when", but the time goes into `value` and the amount into
// `mebibytes`.
Happening store(int connection, int64_t mebibytes, int64_t nowMs) {
    return {Happening::Store, connection, nowMs, mebibytes, {}, {}};
}
Happening refused(int connection) {
    return {Happening::Refused, connection, 0, 0, {}, {}};
}
Happening broke(int connection) {
    return {Happening::Broke, connection, 0, 0, {}, {}};
}
Happening finished(int connection, std::string next) {
    return {Happening::Finished, connection, 0, 0, {}, std::move(next)};
}

// Turns one step into one call on the fetch and its result into text, so that a failed story shows
// words. The call changes the fetch, so each step must run exactly once and in order.
std::string whatFollows(PartFetch& fetch, const Happening& h) {
    switch (h.kind) {
    case Happening::Another:
        return fetch.wantsAnother(h.value) ? "open" : "wait";
    case Happening::Opening:
        // An empty optional means that the fetch has no part for this connection; otherwise the
        // text is the request lines themselves.
        return fetch.opening(h.connection).value_or("nothing");
    case Happening::Work:
        return fetch.work(h.connection).value_or("nothing");
    case Happening::Answer: {
        const ResponseHead head = headOf(h.head);
        // The framing is decided from the same head that is judged, as the fetch needs both. There
        // is no default, so a compiler can warn of a verdict left out here.
        switch (fetch.answered(h.connection, head, decideFraming(head))) {
        case PartVerdict::Continue:
            return "continue";
        case PartVerdict::Decline:
            return "decline";
        case PartVerdict::Restart:
            return "restart";
        }
        return {};
    }
    case Happening::Store:
        fetch.stored(h.connection, h.mebibytes * kMiB, h.value);
        return {};
    case Happening::Refused:
        fetch.refused(h.connection);
        return {};
    case Happening::Broke:
        fetch.broke(h.connection);
        return {};
    case Happening::Finished:
        return fetch.finished(h.connection) ? "reusable" : "goes on";
    }
    return {};
}

// The last three fields describe the fetch after the final step, since some effects, such as a
// part given back, show in no answer.
struct Story {
    const char* name;
    int maximum;
    std::vector<Happening> happenings;
    // A refusal or a break before the first byte lowers the count; a break after stored bytes
    // leaves it at 2 in the story below.
    int connections;  // at the end
    // True once no further connection will be tried, be it for lack of gain, a declined part or
    // the maximum.
    bool settled;     // at the end
    // Shows whether a part came back: with 10 MiB stored, connection 0 has 1 MiB left while the
    // third holds 11-12, and 2 MiB after the third is refused.
    int64_t roomOfC0; // in MiB, at the end
};

// Connection 0 has stored 8 MiB a second after the body began: the second
// connection is due.
const std::vector<Happening> kSecond = {
    store(0, 8, 1000),         another(1000, "open"),
    opening(1, range(12, 16)), answer(1, part(12, 16), "continue"),
    store(1, 1, 1010),
};

// `first` is a copy, so kSecond can start many stories. They continue at 1010 ms with connection 0
// at 8 of its 8-12 and connection 1 at 13 of its 12-16.
std::vector<Happening> after(std::vector<Happening> first, const std::vector<Happening>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST(PartFetch, WhatFollows) {
    // Ends without the blank line, so that a story can add its own ETag before closing the head.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n";
    // For the third connection, both store 2 MiB from 1010 to 1260 ms: 4 MiB in 250 ms is 16
    // MiB/s, against 8 MiB/s for the first alone. The rests are then 10-12 and 15-16, and the
    // larger one is halved to give 11-12. Without a gain the decision waits a whole second: 2009
    // ms is too early, and at 2010 ms the count settles. A rest of 1 MiB is not halved, so a
    // connection that finishes beside one gets nothing.
    const Story stories[] = {
        {"the first alone is measured a whole second",
         8,
         {store(0, 7, 999), another(999, "wait"), store(0, 1, 1000), another(1000, "open")},
         1,
         false,
         8},
        {"the second asks for the second half of the first one's rest", 8, kSecond, 2, false, 4},
        {"one at a time: none while the new one has not delivered",
         8,
         {store(0, 8, 1000), another(1000, "open"), opening(1, range(12, 16)),
          another(3000, "wait")},
         2,
         false,
         4},
        {"the third once the second raised the rate clearly", 8,
         after(kSecond, {store(0, 2, 1260), store(1, 2, 1260), another(1260, "open"),
                         opening(2, range(11, 12)), answer(2, part(11, 12), "continue")}),
         3, false, 1},
        {"no gain in a second: the count settles", 8,
         after(kSecond, {another(2009, "wait"), store(0, 1, 2010), another(2010, "wait")}), 2, true,
         3},
        {"a 503 on the third: its part goes back, two go on, no more", 8,
         after(kSecond, {store(0, 2, 1260), store(1, 2, 1260), another(1260, "open"),
                         opening(2, range(11, 12)),
                         answer(2, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
                                "decline"),
                         another(5000, "wait")}),
         2, true, 2},
        {"a refused third: the same", 8,
         after(kSecond, {store(0, 2, 1260), store(1, 2, 1260), another(1260, "open"),
                         opening(2, range(11, 12)), refused(2), another(5000, "wait")}),
         2, true, 2},
        {"a 200 to a part: the server serves none, no more",
         8,
         {store(0, 8, 1000), another(1000, "open"), opening(1, range(12, 16)),
          answer(1, ok + "ETag: \"v1\"\r\n\r\n", "decline"), another(5000, "wait")},
         1,
         true,
         8},
        {"a 200 of another version: the whole body over",
         8,
         {store(0, 8, 1000), another(1000, "open"), opening(1, range(12, 16)),
          answer(1, ok + "ETag: \"v2\"\r\n\r\n", "restart")},
         2,
         false,
         4},
        {"a part of another version: the whole body over",
         8,
         {store(0, 8, 1000), another(1000, "open"), opening(1, range(12, 16)),
          answer(1, part(12, 16, "\"v2\""), "restart")},
         2,
         false,
         4},
        {"a break: the prefix stays, the rest goes to the next that asks", 8,
         after(kSecond, {broke(1), store(0, 4, 1500), finished(0, "goes on"),
                         work(0, range(13, 16)), answer(0, part(13, 16), "continue")}),
         2, false, 3},
        {"a new connection that breaks before its first byte: no more",
         8,
         {store(0, 8, 1000), another(1000, "open"), opening(1, range(12, 16)), broke(1),
          another(5000, "wait")},
         1,
         true,
         8},
        {"nothing left for a connection: it is closed and counts no more", 8,
         after(kSecond,
               {store(0, 3, 1200), store(1, 3, 1200), finished(1, "reusable"), work(1, "nothing")}),
         1, false, 1},
        {"at most the maximum a test sets", 2,
         after(kSecond, {store(0, 1, 1260), store(1, 1, 1260), another(1260, "wait")}), 2, true, 3},
        {"at most one: never another", 1, {store(0, 8, 1000), another(1000, "wait")}, 1, true, 8},
    };
    for (const Story& story : stories) {
        // Each story gets a new fetch whose body began at time 0, with connection 0 on the whole
        // of it and no content coding.
        PartFetch fetch({kTotal, {Validator::Kind::EntityTag, "\"v1\""}, ""}, 0, story.maximum);
        for (std::size_t i = 0; i < story.happenings.size(); ++i)
            EXPECT_EQ(whatFollows(fetch, story.happenings[i]), story.happenings[i].next)
                << story.name << ", step " << i + 1;
        EXPECT_EQ(fetch.connections(), story.connections) << story.name;
        EXPECT_EQ(fetch.settled(), story.settled) << story.name;
        // Room is counted in bytes to the end of the connection's present piece, not to the end of
        // the body.
        EXPECT_EQ(fetch.plan().room(0), story.roomOfC0 * kMiB) << story.name;
    }
}

} // namespace
