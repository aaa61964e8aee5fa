// Which work events reach the screen: tables of event times (milliseconds
// into the work period) and what the pacer answers for each.

#include "platform/pacerule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = PaceRule::Clock;
using std::chrono::milliseconds;

// The added hour keeps at(0) away from the clock's epoch, which is also the value of a default
// time point, so no event can be mistaken for an unset time.
Clock::time_point at(int ms) {
    return Clock::time_point{} + std::chrono::hours(1) + milliseconds(ms);
}

struct Row {
    const char* name;
    std::vector<int> events;
    // One letter an event: S shown at once, H held.
    std::string expected;
    bool heldAtTheEnd;
};

// With the default frame of 16 ms the events 0, 10, 20, 30, 36 go like this: 0 is shown, 10 is
// held, 20 is shown as 20 ms have passed, 30 is held at 10 ms after 20, and 36 is shown at exactly
// 16 ms after it. Showing an event also clears what was held.
TEST(PaceRule, ShowsOneEventAFrameAndHoldsTheRest) {
    const std::vector<Row> table = {
        {"the first event of a period is shown", {0}, "S", false},
        {"events a frame apart are all shown", {0, 16, 32, 48}, "SSSS", false},
        {"a burst within a frame: the first shown, the rest held", {0, 1, 2, 15}, "SHHH", true},
        {"one millisecond short of a frame is held", {0, 15}, "SH", true},
        {"exactly a frame after the last shown is shown", {0, 16}, "SS", false},
        {"a frame counts from the last shown, not the last held",
         {0, 10, 20, 30, 36},
         "SHSHS",
         false},
        {"a stall shows the next event at once", {0, 5000}, "SS", false},
        {"the same instant twice", {0, 0}, "SH", true},
    };
    for (const Row& row : table) {
        PaceRule pacer;
        std::string answers;
        for (int ms : row.events)
            answers += pacer.Arrived(at(ms)) ? 'S' : 'H';
        EXPECT_EQ(answers, row.expected) << "case: " << row.name;
        EXPECT_EQ(pacer.Held(), row.heldAtTheEnd) << "case: " << row.name;
    }
}

// The event shown at 100 makes the held one due at 116, so 12 ms remain at 104 and none from 116
// on. ShownHeld at 117 moves the next frame to 133: an event at 130 is held, one at 133 is shown.
TEST(PaceRule, AHeldEventIsDueAFrameAfterTheLastShown) {
    PaceRule pacer;
    ASSERT_TRUE(pacer.Arrived(at(100)));
    ASSERT_FALSE(pacer.Arrived(at(104)));
    EXPECT_EQ(pacer.HeldDueIn(at(104)), milliseconds(12));
    EXPECT_EQ(pacer.HeldDueIn(at(116)), Clock::duration::zero());
    EXPECT_EQ(pacer.HeldDueIn(at(200)), Clock::duration::zero()) << "never negative";
    // Shown by the window's timer: the frames count from then.
    pacer.ShownHeld(at(117));
    EXPECT_FALSE(pacer.Held());
    EXPECT_FALSE(pacer.Arrived(at(130)));
    EXPECT_TRUE(pacer.Arrived(at(133)));
}

// If ShownHeld counted here, the frame would run from 10 to 26 and the event at 16 would be held.
TEST(PaceRule, ShowingWithNothingHeldChangesNothing) {
    PaceRule pacer;
    ASSERT_TRUE(pacer.Arrived(at(0)));
    pacer.ShownHeld(at(10));
    EXPECT_FALSE(pacer.Held());
    EXPECT_TRUE(pacer.Arrived(at(16))) << "the frame still counts from the event shown at 0";
}

TEST(PaceRule, ANewWorkPeriodShowsItsFirstEventAtOnce) {
    PaceRule pacer;
    ASSERT_TRUE(pacer.Arrived(at(0)));
    ASSERT_FALSE(pacer.Arrived(at(1)));
    pacer.Restart();
    EXPECT_FALSE(pacer.Held()) << "what the last period held is dropped";
    EXPECT_TRUE(pacer.Arrived(at(2)));
}

TEST(PaceRule, AFrameOfItsOwn) {
    PaceRule pacer(milliseconds(40));
    // A braced list is evaluated from left to right, so the three arrivals reach the pacer in
    // order of time; function arguments would not promise that.
    EXPECT_EQ((std::string{pacer.Arrived(at(0)) ? 'S' : 'H', pacer.Arrived(at(39)) ? 'S' : 'H',
                           pacer.Arrived(at(40)) ? 'S' : 'H'}),
              "SHS");
}

} // namespace
