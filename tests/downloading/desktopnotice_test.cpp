#include "downloading/desktopnotice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

TEST(notifiesEnding, OnlyAShownWindowThatNobodySeesEndOnce) {
    const struct {
        const char* name;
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
        EXPECT_EQ(notifiesEnding(c.sight), c.notifies) << c.name;
}

TEST(EndingNotice, FinishedNamesTheFileAndAFailureItsFirstLine) {
    const struct {
        const char* name;
        EndingNotice notice;
        EndingNotice expected;
    } cases[] = {
        {"finished", finishedNotice("file.zip"), {"Download has finished", "file.zip"}},
        {"finished, no name", finishedNotice(""), {"Download has finished", ""}},
        {"a one-line failure",
         failedNotice("HTTP/1.1 404 Not Found.", "file.zip"),
         {"HTTP/1.1 404 Not Found.", "file.zip"}},
        {"a socket failure",
         failedNotice("Socket Error # 10061\r\nConnection refused.", "a.bin"),
         {"Socket Error # 10061", "a.bin"}},
        {"lines broken by LF",
         failedNotice("HTTP/1.1 403 Forbidden\nThe proxy refused.", "a.bin"),
         {"HTTP/1.1 403 Forbidden", "a.bin"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.notice, c.expected) << c.name;
}

TEST(taskbarProgress, IsTheArrivedFractionOfAKnownLength) {
    const struct {
        int64_t position;
        int64_t maximum;
        std::optional<double> fraction;
    } cases[] = {
        {0, 100, 0.0},        {25, 100, 0.25},          {100, 100, 1.0},
        {150, 100, 1.0},      {-1, 100, 0.0},           {3'000'000'000'000, 6'000'000'000'000, 0.5},
        {0, 0, std::nullopt}, {12345, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(taskbarProgress(c.position, c.maximum), c.fraction)
            << c.position << " of " << c.maximum;
}

} // namespace
