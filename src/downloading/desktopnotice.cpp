/*
 * Each function works from its arguments alone, so calls need no particular order.
 */
#include "downloading/desktopnotice.h"

#include <algorithm>

bool NotifiesEnding(const EndingSight& sight) {
    return sight.shown && sight.minimized && !sight.endedBefore;
}

EndingNotice FinishedNotice(const std::string& fileName) {
    return {"Download has finished", fileName};
}

EndingNotice FailedNotice(const std::string& failureText, const std::string& fileName) {
    // With no line break, find_first_of gives npos and substr keeps the whole text.
    return {failureText.substr(0, failureText.find_first_of("\r\n")), fileName};
}

std::optional<double> TaskbarProgress(int64_t position, int64_t maximum) {
    // This also keeps the clamp's bounds in order and the divisor above zero.
    if (maximum <= 0)
        return std::nullopt;
    const int64_t arrived = std::clamp<int64_t>(position, 0, maximum);
    return static_cast<double>(arrived) / static_cast<double>(maximum);
}
