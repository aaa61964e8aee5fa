#pragma once

// What the desktop is told of a download beyond the program's own windows:
// a notification when it ends out of sight, and its progress on the
// taskbar. Pure rules; the window asks them and the desktop layer sends.

#include <cstdint>
#include <optional>
#include <string>

// Where the progress window is when the download ends.
struct EndingSight {
    // The OK action has shown it: a download has run.
    bool shown = false;
    // The program is minimized: hidden into the notification area or an
    // icon in the taskbar.
    bool minimized = false;
    // The download ended before (a run makes one download, and its end is
    // told at most once).
    bool endedBefore = false;
};

// A notification is sent only when nobody sees the window end, and once.
bool NotifiesEnding(const EndingSight& sight);

// A notification's two lines: the summary and the body (plain text).
struct EndingNotice {
    std::string summary;
    std::string body;
    bool operator==(const EndingNotice&) const = default;
};

// "Download has finished", with the saved file's name below.
EndingNotice FinishedNotice(const std::string& fileName);
// The failure as the failure box shows it: its first line is the summary,
// and the file's name is below.
EndingNotice FailedNotice(const std::string& failureText, const std::string& fileName);

// The fraction of the body that has arrived, 0 to 1, for the taskbar; none
// while the length is not known.
std::optional<double> TaskbarProgress(int64_t position, int64_t maximum);
