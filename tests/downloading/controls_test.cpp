// The progress window's own controls: the bar's read-back rule and the
// file-copy animation.

#include "platform/animate.h"
#include "platform/progressbar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <set>

namespace {

TEST(ProgressBar, PositionReadsBackWithinZeroAndTheMaximum) {
    TProgressBar bar(nullptr);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0) << "position 0 when created";
    struct Step {
        const char* name;
        int64_t maximum;
        int64_t position;
        int64_t readBack;
    };
    const Step steps[] = {
        {"within the range", 2048, 1000, 1000},
        {"above the maximum", 2048, 5000, 2048},
        {"below zero", 2048, -1, 0},
        {"the whole 32-bit range", 2147483647, 2147483647, 2147483647},
        {"past 2 GiB", 3221225472, 2147483649, 2147483649},
        {"5 GiB, one byte short", 5368709120, 5368709119, 5368709119},
        {"the largest count", INT64_MAX, INT64_MAX - 1, INT64_MAX - 1},
        {"above a large maximum", 5368709120, INT64_MAX, 5368709120},
        {"unknown total", 0, 123456, 0},
    };
    for (const Step& step : steps) {
        // The maximum goes first because a position is held to the maximum in force. Swapped, the
        // row past 2 GiB would be cut to the previous row's 2147483647 and not read back as
        // 2147483649.
        bar.SetMax(step.maximum);
        bar.SetPosition(step.position);
        EXPECT_EQ(bar.Max(), step.maximum) << step.name;
        EXPECT_EQ(bar.Position(), step.readBack) << step.name;
    }
    // The unknown total shows as a busy bar.
    EXPECT_EQ(bar.minimum(), 0);
    // These checks read the state the loop left behind, so the row with maximum 0 has to stay
    // last.
    EXPECT_EQ(bar.maximum(), 0);
}

TEST(ProgressBar, NewMaximumKeepsThePositionWithinIt) {
    TProgressBar bar(nullptr);
    bar.SetMax(1000);
    bar.SetPosition(800);
    bar.SetMax(2000);
    EXPECT_EQ(bar.Position(), 800);
    // Lowering the maximum pulls the stored position down with it: 800 fits under 2000 and stays,
    // but becomes 500 here without another SetPosition.
    bar.SetMax(500);
    EXPECT_EQ(bar.Position(), 500);
}

// The control underneath counts in 32 bits; what it is given must read as
// the same fraction, move with every few kilobytes, and be full at the end.
TEST(ProgressBar, LargeCountsAreShownScaledAndFullAtTheEnd) {
    TProgressBar bar(nullptr);
    struct Size {
        const char* name;
        int64_t maximum;
    };
    const Size sizes[] = {
        {"2 GiB and a byte", (int64_t{1} << 31) + 1},
        {"5 GiB", int64_t{5} << 30},
        {"the largest count", INT64_MAX},
    };
    for (const Size& size : sizes) {
        bar.SetMax(size.maximum);
        EXPECT_LE(bar.maximum(), INT32_MAX) << size.name;
        // The lower bound keeps the scaling fine: with at least 1073741823 steps, 5 GiB moves the
        // bar about every 5 bytes.
        EXPECT_GE(bar.maximum(), INT32_MAX / 2) << size.name << ": steps kept";
        for (const int64_t position :
             {int64_t{0}, size.maximum / 3, size.maximum / 2, size.maximum - size.maximum / 1000}) {
            bar.SetPosition(position);
            const double shown = double(bar.value()) / bar.maximum();
            // One step is less than 1e-9 of the range, so the tolerance absorbs rounding but not a
            // wrong scale.
            EXPECT_NEAR(shown, double(position) / double(size.maximum), 1e-6)
                << size.name << " at " << position;
        }
        bar.SetPosition(size.maximum);
        // Compared exactly, since a scaled value rounded one step short would pass the tolerance
        // above yet never look finished.
        EXPECT_EQ(bar.value(), bar.maximum()) << size.name << ": full at the end";
    }
}

// Processes events until the frame differs from the given one or the time runs out. A timeout is
// not reported: the caller sees it by getting the same frame back.
int waitForFrameOtherThan(const TAnimate& animation, int frame, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (animation.Frame() == frame && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return animation.Frame();
}

TEST(Animation, LoopsOverTwentyFramesFromCreationAndStopsOnTheFirst) {
    TAnimate animation(nullptr);
    EXPECT_EQ(animation.size(), QSize(272, 60));
    EXPECT_TRUE(animation.Active());
    EXPECT_EQ(animation.Frame(), 1);

    // Follow the frames for one loop and back to its start.
    std::set<int> seen{animation.Frame()};
    int previous = animation.Frame();
    bool wrapped = false;
    // Twenty changes lead from frame 1 through 20 and back to 1; the limit of 25 ends the loop if
    // the wrap never comes.
    for (int step = 0; step < 25 && !wrapped; ++step) {
        const int frame = waitForFrameOtherThan(animation, previous, 2000);
        ASSERT_NE(frame, previous) << "the animation stands still";
        // A skipped frame fails too: 7 -> 9 is refused, and only 20 -> 1 may go backwards.
        ASSERT_TRUE(frame == previous + 1 || (previous == 20 && frame == 1))
            << previous << " -> " << frame;
        wrapped = frame == 1;
        seen.insert(frame);
        previous = frame;
    }
    EXPECT_TRUE(wrapped);
    // Frame 1 was in the set from the start, so inserting it again at the wrap adds nothing.
    EXPECT_EQ(seen.size(), 20u);

    // Leaves frame 1 first, so that finding it after the stop shows a return to the start.
    waitForFrameOtherThan(animation, 1, 2000);
    animation.SetActive(false);
    EXPECT_FALSE(animation.Active());
    EXPECT_EQ(animation.Frame(), 1);
    // When the animation stays stopped, this wait runs its full 300 ms.
    EXPECT_EQ(waitForFrameOtherThan(animation, 1, 300), 1) << "stays stopped";
}

TEST(Animation, SheetMovesBetweenFrames) {
    TAnimate animation(nullptr);
    ASSERT_EQ(animation.Frame(), 1);
    const QImage first = animation.grab().toImage();
    EXPECT_EQ(first.size(), QSize(272, 60));
    // Two waits lead past frame 2, so the picture is compared some way into the motion.
    waitForFrameOtherThan(animation, 1, 2000);
    waitForFrameOtherThan(animation, 2, 2000);
    const int frame = animation.Frame();
    EXPECT_NE(animation.grab().toImage(), first) << "frame " << frame;
    animation.SetActive(false);
    EXPECT_EQ(animation.grab().toImage(), first) << "stopped on frame 1";
}

} // namespace
