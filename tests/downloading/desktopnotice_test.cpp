/*
 * Checks the pure rules behind a download's end notice and its taskbar bar, with plain values in
 * and plain values out, so no window or bus is needed. Each test runs a table of named rows
 * through one rule and compares whole results. The rules decide whether an end is notified, what
 * the notice says, and which fraction the bar shows.
 */
#include "downloading/desktopnotice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

TEST(NotifiesEnding, OnlyAShownWindowThatNobodySeesEndOnce) {
    const struct {
        const char* name;
        // The flags stand in the order shown, minimized, told before; only true, true, false gives
        // a notice.
        EndingSight sight;
        bool notifies;
    } cases[] = {
        {"on the screen", {true, false, false}, false},
        {"minimized (tray or taskbar)", {true, true, false}, true},
        {"minimized, told before", {true, true, true}, false},
        {"before OK, minimized", {false, true, false}, false},
        {"before OK", {false, false, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotifiesEnding(c.sight), c.notifies) << c.name;
}

TEST(EndingNotice, FinishedNamesTheFileAndAFailureItsFirstLine) {
    const struct {
        const char* name;
        // A failure's text is cut at its first CR or LF, so "\r\n" leaves no stray "\r" in the
        // summary.
        EndingNotice notice;
        EndingNotice expected;
    } cases[] = {
        {"finished", FinishedNotice("file.zip"), {"Download has finished", "file.zip"}},
        {"finished, no name", FinishedNotice(""), {"Download has finished", ""}},
        {"a one-line failure",
         FailedNotice("HTTP/1.1 404 Not Found.", "file.zip"),
         {"HTTP/1.1 404 Not Found.", "file.zip"}},
        {"a socket failure",
         FailedNotice("Socket Error # 10061\r\nConnection refused.", "a.bin"),
         {"Socket Error # 10061", "a.bin"}},
        {"lines broken by LF",
         FailedNotice("HTTP/1.1 403 Forbidden\nThe proxy refused.", "a.bin"),
         {"HTTP/1.1 403 Forbidden", "a.bin"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.notice, c.expected) << c.name;
}

TEST(TaskbarProgress, IsTheArrivedFractionOfAKnownLength) {
    const struct {
        int64_t position;
        int64_t maximum;
        // Empty means no fraction exists, as for 12345 of 0, whereas 0.0 is a real start; 150 of
        // 100 is held at 1.0 and -1 at 0.0.
        std::optional<double> fraction;
    } cases[] = {
        {0, 100, 0.0},        {25, 100, 0.25},          {100, 100, 1.0},
        {150, 100, 1.0},      {-1, 100, 0.0},           {3'000'000'000'000, 6'000'000'000'000, 0.5},
        {0, 0, std::nullopt}, {12345, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskbarProgress(c.position, c.maximum), c.fraction)
            << c.position << " of " << c.maximum;
}

} // namespace
