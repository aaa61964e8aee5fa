#include "downloading/figures.h"

namespace {

constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1024 * kKilobyte;
constexpr int64_t kGigabyte = 1024 * kMegabyte;

// Below this many units the next larger unit takes over, so that no amount
// needs more than three digits.
constexpr int64_t kUnitLimit = 1000;
// Below this many megabytes one decimal keeps the text moving between the
// whole megabytes.
constexpr int64_t kDecimalMegabytes = 10;

// The amount in tenths of a unit, written as "9.9" with the unit letter.
std::string tenths(int64_t bytes, int64_t unit, char letter) {
    const int64_t value = bytes * 10 / unit;
    return std::to_string(value / 10) + "." + std::to_string(value % 10) + letter;
}

} // namespace

std::string PercentText(int32_t position, int32_t maximum) {
    if (maximum == 0)
        return "0%";
    return std::to_string(int64_t{position} * 100 / maximum) + "%";
}

std::string FileNameFromAddress(const std::string& address) {
    // UTF-8 never uses the byte of "/" inside a multi-byte character, so a
    // byte search finds the last character "/".
    const auto slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string TargetPath(const std::string& directory, const std::string& address) {
    return directory + "/" + FileNameFromAddress(address);
}

int32_t KilobyteFigure(int32_t bytes) {
    return bytes / static_cast<int32_t>(kKilobyte);
}

std::string AmountText(int32_t bytes) {
    const int64_t amount = bytes < 0 ? 0 : bytes;
    if (amount < kUnitLimit * kKilobyte)
        return std::to_string(amount / kKilobyte) + "k";
    if (amount < kDecimalMegabytes * kMegabyte)
        return tenths(amount, kMegabyte, 'M');
    if (amount < kUnitLimit * kMegabyte)
        return std::to_string(amount / kMegabyte) + "M";
    return tenths(amount, kGigabyte, 'G');
}

std::string TrayText(int32_t position, int32_t maximum, int32_t received) {
    return maximum == 0 ? AmountText(received) : PercentText(position, maximum);
}

std::string ProgressCaption(int32_t position, int32_t maximum, int32_t received) {
    const int32_t shown = maximum == 0 ? received : position;
    return "[" + TrayText(position, maximum, received) + "] " +
           std::to_string(KilobyteFigure(shown)) + "kB of " +
           std::to_string(KilobyteFigure(maximum)) + "kB";
}

std::string FinishedCaption(int32_t received) {
    const std::string kilobytes = std::to_string(KilobyteFigure(received));
    return "[" + FinishedTrayText() + "] " + kilobytes + "kB of " + kilobytes + "kB";
}

std::string FinishedTrayText() {
    return "100%";
}
