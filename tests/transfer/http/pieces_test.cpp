// The plan of a body fetched in pieces: stories of "what the connections do,
// what the plan answers", and a seeded walk that checks its invariants.

#include "transfer/http/pieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Bounds the connection numbers that stateOf and the random walk look at; a story with a number of
// 8 or more would have its piece missing from the state text.
constexpr int kConnections = 8;

// One thing a connection does, and what the plan answers: for take the
// span it gets ("50-100" or "nothing"), for finish whether the answer ended
// there ("reusable" or "goes on"); for store and release nothing.
struct Step {
    // The kind selects the method of the plan that answerTo calls.
    enum Kind { Take, Store, Finish, Release } kind;
    int connection;
    int64_t count; // for Store
    // Stays empty for store and release, for which answerTo returns an empty text.
    std::string answer;
};

Step take(int connection, std::string answer) {
    return {Step::Take, connection, 0, std::move(answer)};
}
Step store(int connection, int64_t count) {
    return {Step::Store, connection, count, {}};
}
Step finish(int connection, std::string answer) {
    return {Step::Finish, connection, 0, std::move(answer)};
}
Step release(int connection) {
    return {Step::Release, connection, 0, {}};
}

// Spans are half-open, so "50-100" is 50 bytes and "0-50" next to it shares none with it.
std::string spanText(ByteSpan span) {
    return std::to_string(span.first) + "-" + std::to_string(span.end);
}

// Runs one step on the plan and puts the answer into words. It changes the plan, so the order of
// the steps is part of each story.
std::string answerTo(PiecePlan& plan, const Step& step) {
    switch (step.kind) {
    case Step::Take: {
        // Nothing is returned both when the connection still has a piece and when no rest can be
        // given or halved.
        const std::optional<ByteSpan> span = plan.take(step.connection);
        return span ? spanText(*span) : "nothing";
    }
    case Step::Store:
        plan.store(step.connection, step.count);
        return {};
    case Step::Finish:
        // True means that the answer ended with its piece, so its connection can carry another
        // request. False means that the server is still sending bytes beyond it.
        return plan.finish(step.connection) ? "reusable" : "goes on";
    case Step::Release:
        plan.release(step.connection);
        return {};
    }
    return {};
}

// What the plan holds: the stored spans, then each connection with a piece
// as "c<n> <offset>+<room>".
std::string stateOf(const PiecePlan& plan) {
    // Building one text lets a single comparison check spans, offsets and rooms, and a failure
    // shows the whole plan.
    std::string text = "stored";
    for (const ByteSpan& span : plan.storedSpans())
        text += " " + spanText(span);
    // Connections without room are left out, so a piece stored to its end vanishes from the text
    // even before its finish.
    for (int connection = 0; connection < kConnections; ++connection)
        if (plan.room(connection) > 0)
            text += ", c" + std::to_string(connection) + " " +
                    std::to_string(plan.offset(connection)) + "+" +
                    std::to_string(plan.room(connection));
    return text;
}

// The answers are checked at each step and the state once at the end, where bytes lost or held
// twice would show.
struct Story {
    const char* name;
    std::vector<Step> steps;
    std::string state; // after the last step
};

// A body of 100 bytes whose pieces are never halved below 10.
constexpr int64_t kTotal = 100;
// A rest is halved only if both halves keep this minimum, so from 20 bytes on: with 80 stored,
// 80-100 gives 90-100 away, but with 81 stored the 19 left stay whole.
constexpr int64_t kMinPiece = 10;

// A connection without a piece first gets a rest that a break left behind; only then is the
// largest running rest halved. Each answer also keeps the end it was asked for, which may lie past
// its present piece; that decides whether it is reusable and whether a rest can go back to it.
TEST(PiecePlan, WhatEachConnectionFetches) {
    // The longest trace, "nothing goes back": connection 1 takes 50-100, connection 2 its half
    // 75-100, and connection 3 halves 50-75 at 62, the middle rounded down. When connection 2 is
    // released, the answer before it is connection 3's, asked for 62-75 only, so it can't bring
    // 75-100 and the rest waits for connection 4. In the story of the refused connection the
    // answer before is connection 0's, which runs to 100 and takes 55-100 back.
    const Story stories[] = {
        {"the first connection holds the whole body", {}, "stored, c0 0+100"},
        {"a second connection takes the second half of the first one's rest",
         {store(0, 20), take(1, "60-100")},
         "stored 0-20, c0 20+40, c1 60+40"},
        {"a connection with a piece takes nothing more",
         {take(0, "nothing"), take(1, "50-100"), take(1, "nothing")},
         "stored, c0 0+50, c1 50+50"},
        {"the largest running rest is halved, the first of equals",
         {take(1, "50-100"), take(2, "25-50"), store(1, 10), take(3, "80-100")},
         "stored 50-60, c0 0+25, c1 60+20, c2 25+25, c3 80+20"},
        {"a rest of twice the minimum is halved; one byte less is not",
         {store(0, 80), take(1, "90-100"), take(2, "nothing")},
         "stored 0-80, c0 80+10, c1 90+10"},
        {"a rest one byte short of twice the minimum is not halved",
         {store(0, 81), take(1, "nothing")},
         "stored 0-81, c0 81+19"},
        {"a halved first answer goes on past its piece; a part ends with it",
         {take(1, "50-100"), store(0, 50), finish(0, "goes on"), store(1, 50),
          finish(1, "reusable")},
         "stored 0-100"},
        {"a finished connection takes half of the largest rest still running",
         {take(1, "50-100"), store(0, 50), store(1, 10), finish(0, "goes on"), take(0, "80-100"),
          store(1, 20), finish(1, "goes on"), store(0, 20), finish(0, "reusable")},
         "stored 0-100"},
        {"a break keeps the stored prefix; the rest is taken before any halving",
         {take(1, "50-100"), store(1, 10), release(1), take(2, "60-100")},
         "stored 50-60, c0 0+50, c2 60+40"},
        {"the rest of a break waits for a taker while nothing can be halved",
         {store(0, 85), take(1, "nothing"), take(2, "nothing"), release(0), take(1, "85-100")},
         "stored 0-85, c1 85+15"},
        {"a refused connection gives its piece back to the answer before it",
         {store(0, 10), take(1, "55-100"), release(1)},
         "stored 0-10, c0 10+90"},
        {"given back, the first answer is whole again and ends with its piece",
         {take(1, "50-100"), release(1), store(0, 100), finish(0, "reusable")},
         "stored 0-100"},
        {"nothing goes back to an answer that ends where the rest starts",
         {take(1, "50-100"), store(0, 40), take(2, "75-100"), take(3, "62-75"), release(2),
          take(4, "75-100")},
         "stored 0-40, c0 40+10, c1 50+12, c3 62+13, c4 75+25"},
        {"a rest with bytes stored is not given back: they would come twice",
         {take(1, "50-100"), store(1, 1), release(1)},
         "stored 50-51, c0 0+50"},
        {"a store beyond the room keeps the room only",
         {take(1, "50-100"), store(0, 70)},
         "stored 0-50, c1 50+50"},
        {"a finish before the end is a release",
         {take(1, "50-100"), store(1, 5), finish(1, "goes on"), take(2, "55-100")},
         "stored 50-55, c0 0+50, c2 55+45"},
        {"a release of a finished piece changes nothing",
         {take(1, "50-100"), store(1, 50), finish(1, "reusable"), release(1), take(1, "25-50")},
         "stored 50-100, c0 0+25, c1 25+25"},
        {"neighbours stored by different connections read as one span",
         {take(1, "50-100"), store(0, 50), finish(0, "goes on"), store(1, 20)},
         "stored 0-70, c1 70+30"},
    };
    for (const Story& story : stories) {
        // A new plan for each story, with connection 0 already on the whole body.
        PiecePlan plan(kTotal, 0, kMinPiece);
        for (std::size_t i = 0; i < story.steps.size(); ++i)
            EXPECT_EQ(answerTo(plan, story.steps[i]), story.steps[i].answer)
                << story.name << ", step " << i + 1;
        // Also checks stories without steps, whose state is that of a new plan.
        EXPECT_EQ(stateOf(plan), story.state) << story.name;
    }
}

// Follows one plan from start to end, with the counters checked between the steps; each number
// below depends on the stores before it.
TEST(PiecePlan, CountsStoredBytesAndWork) {
    PiecePlan plan(kTotal, 0, kMinPiece);
    EXPECT_TRUE(plan.hasWork()) << "the first connection's rest can be halved";
    EXPECT_EQ(plan.running(), 1);
    // Connection 1 gets 50-100 and leaves 0-50 to connection 0. An ASSERT, because without this
    // piece the stores below would count nothing.
    ASSERT_TRUE(plan.take(1));
    // Connection 1 is now at 80 with 20 left, and after the next line connection 0 is at 45 with 5
    // left: 30 + 45 = 75 stored.
    plan.store(1, 30);
    plan.store(0, 45);
    EXPECT_EQ(plan.stored(), 75);
    EXPECT_EQ(plan.running(), 2);
    EXPECT_TRUE(plan.hasWork()) << "a rest of 20, twice the minimum, can be halved";
    // One byte decides: the rest falls from 20 to 19, below twice the minimum, and there is
    // nothing left to give.
    plan.store(1, 1);
    EXPECT_FALSE(plan.hasWork()) << "rests of 5 and 19";
    plan.store(1, 19);
    EXPECT_TRUE(plan.finish(1));
    // Connection 0 breaks at 45, so 45-50 belongs to nobody. That is why there is work again
    // although no connection is running.
    plan.release(0);
    EXPECT_EQ(plan.running(), 0);
    EXPECT_TRUE(plan.hasWork()) << "the broken rest waits";
    EXPECT_FALSE(plan.complete());
    // The waiting rest is handed out whole although its 5 bytes are below the minimum, which
    // limits halving only.
    ASSERT_EQ(plan.take(5), (ByteSpan{45, 50}));
    // Taking a piece stores nothing: the count is still 45 + 50.
    EXPECT_EQ(plan.stored(), 95);
    plan.store(5, 5);
    EXPECT_TRUE(plan.complete());
    EXPECT_FALSE(plan.hasWork());
    // Three connections stored this body, yet it must read as one span.
    EXPECT_EQ(plan.storedSpans(), (std::vector<ByteSpan>{{0, kTotal}}));
}

TEST(PiecePlan, PastFourGibibytes) {
    // The shift is done in 64 bits; as an int, 6 << 30 would overflow.
    constexpr int64_t total = int64_t{6} << 30;
    PiecePlan plan(total);
    plan.store(0, int64_t{1} << 30);
    // With 1 GiB stored, 5 GiB are left, so the middle is 1 + 2.5 = 3.5 GiB, which is 7 << 29;
    // connection 0 keeps 2.5 GiB, which is 5 << 29.
    EXPECT_EQ(plan.take(1), (ByteSpan{int64_t{7} << 29, total}));
    EXPECT_EQ(plan.room(0), int64_t{5} << 29);
}

// Connections that take, store, break and finish at random, seeded: every
// byte is stored once and in one place, the count only rises, and driven
// on to the end the body is whole.
TEST(PiecePlan, RandomWalkKeepsEveryByteOnce) {
    const unsigned seeds = 300;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        // The C++ standard fixes the output of mt19937, so the seed in a failure message brings
        // back the same walk anywhere.
        std::mt19937 random(seed);
        // From 1 to 5000 bytes, with a minimum of 1 to 200, so some bodies are too small to be
        // halved at all.
        const int64_t total = 1 + static_cast<int64_t>(random() % 5000);
        const int64_t minPiece = 1 + static_cast<int64_t>(random() % 200);
        PiecePlan plan(total, 0, minPiece);
        int64_t storedBefore = 0;
        // Called after every step. An ASSERT in here leaves only the lambda, so the walk has to
        // ask for a failure itself.
        auto check = [&](int step) {
            int64_t inSpans = 0;
            // Below any offset, so that a first span starting at 0 passes the strict comparison.
            int64_t last = -1;
            for (const ByteSpan& span : plan.storedSpans()) {
                // Strictly greater: spans must be sorted and apart, and two that touch would fail,
                // since they should have been merged into one.
                ASSERT_GT(span.first, last) << "seed " << seed << ", step " << step;
                ASSERT_LT(span.first, span.end) << "seed " << seed << ", step " << step;
                inSpans += span.end - span.first;
                last = span.end;
            }
            ASSERT_LE(last, total) << "seed " << seed;
            ASSERT_EQ(inSpans, plan.stored()) << "seed " << seed << ", step " << step;
            // A break may give up a piece but never bytes already stored.
            ASSERT_GE(plan.stored(), storedBefore) << "seed " << seed << ", step " << step;
            storedBefore = plan.stored();
            // What the connections are to fetch lies outside what is stored
            // and outside one another.
            std::vector<ByteSpan> claimed = plan.storedSpans();
            for (int c = 0; c < kConnections; ++c)
                if (plan.room(c) > 0)
                    claimed.push_back({plan.offset(c), plan.offset(c) + plan.room(c)});
            // Compares every pair. Half-open spans may touch, so an end equal to the other's start
            // is allowed; any overlap would mean a byte fetched twice.
            for (std::size_t a = 0; a < claimed.size(); ++a)
                for (std::size_t b = a + 1; b < claimed.size(); ++b)
                    ASSERT_TRUE(claimed[a].end <= claimed[b].first ||
                                claimed[b].end <= claimed[a].first)
                        << "seed " << seed << ", step " << step << ": " << spanText(claimed[a])
                        << " and " << spanText(claimed[b]);
        };
        for (int step = 0; step < 200; ++step) {
            const int c = static_cast<int>(random() % kConnections);
            switch (random() % 4) {
            case 0:
                plan.take(c);
                break;
            case 1:
                // Up to twice the minimum, often more than the connection has room for, so the
                // walk also tests that a store is cut to the room.
                plan.store(c, 1 + static_cast<int64_t>(random() % (2 * minPiece)));
                break;
            case 2:
                // A finish with room left would act as a release, which has its own branch.
                // Connections that never had a piece come through here too and must change
                // nothing.
                if (plan.room(c) == 0)
                    plan.finish(c);
                break;
            default:
                // Together with the switch this is one step in sixteen, rare enough for pieces to
                // grow between breaks.
                if (random() % 4 == 0)
                    plan.release(c);
                break;
            }
            check(step);
            // Stops at the first broken rule, before later steps bury its cause.
            if (HasFatalFailure())
                return;
        }
        // Driven on: every connection takes what it can and stores it all.
        for (int round = 0; round < 10000 && !plan.complete(); ++round) {
            for (int c = 0; c < kConnections; ++c) {
                // The order matters: take gives a piece to a connection without one, store fills
                // all of its room, and finish frees the connection for the next round. A
                // connection that got nothing has room 0 and stores 0 bytes.
                plan.take(c);
                plan.store(c, plan.room(c));
                plan.finish(c);
            }
        }
        // The step number -1 marks in a message the check after the driven end.
        check(-1);
        ASSERT_TRUE(plan.complete()) << "seed " << seed;
        EXPECT_EQ(plan.storedSpans(), (std::vector<ByteSpan>{{0, total}})) << "seed " << seed;
        EXPECT_FALSE(plan.hasWork()) << "seed " << seed;
    }
}

} // namespace
