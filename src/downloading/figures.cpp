#include "downloading/figures.h"

#include <iterator>

namespace {

// Wide enough for a 64-bit count times 100.
__extension__ typedef __int128 Wide;

constexpr int64_t kKilobyte = 1024;

// Below this many units the next larger unit takes over, so that no amount
// needs more than three digits.
constexpr int64_t kUnitLimit = 1000;
// Below this many units one decimal keeps the text moving between the whole
// units.
constexpr int64_t kDecimalUnits = 10;
// The units after the kilobyte, each 1024 times the one before; the last
// holds the largest 64-bit count (7.9E).
constexpr char kLargerUnits[] = {'M', 'G', 'T', 'P', 'E'};

std::string wideText(Wide value) {
    if (value < 0)
        return "-" + wideText(-value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// The amount in tenths of a unit, written as "9.9" with the unit letter.
std::string tenths(int64_t bytes, int64_t unit, char letter) {
    const auto value = static_cast<int64_t>(Wide{bytes} * 10 / unit);
    return std::to_string(value / 10) + "." + std::to_string(value % 10) + letter;
}

} // namespace

std::string PercentText(int64_t position, int64_t maximum) {
    if (maximum == 0)
        return "0%";
    return wideText(Wide{position} * 100 / maximum) + "%";
}

std::string FileNameFromAddress(const std::string& address) {
    // UTF-8 never uses the byte of "/" inside a multi-byte character, so a
    // byte search finds the last character "/".
    const auto slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string targetPath(const std::string& directory, const std::string& address) {
    return directory + "/" + FileNameFromAddress(address);
}

int64_t kilobyteFigure(int64_t bytes) {
    return bytes / kKilobyte;
}

std::string amountText(int64_t bytes) {
    const int64_t amount = bytes < 0 ? 0 : bytes;
    if (amount < kUnitLimit * kKilobyte)
        return std::to_string(amount / kKilobyte) + "k";
    int64_t unit = kKilobyte;
    for (const char letter : kLargerUnits) {
        unit *= 1024;
        const bool last = letter == kLargerUnits[std::size(kLargerUnits) - 1];
        if (amount / unit < kDecimalUnits || last)
            return tenths(amount, unit, letter);
        if (amount / unit < kUnitLimit)
            return std::to_string(amount / unit) + letter;
    }
    return {};
}

std::string trayText(int64_t position, int64_t maximum, int64_t received) {
    return maximum == 0 ? amountText(received) : PercentText(position, maximum);
}

std::string progressCaption(int64_t position, int64_t maximum, int64_t received) {
    const int64_t shown = maximum == 0 ? received : position;
    return "[" + trayText(position, maximum, received) + "] " +
           std::to_string(kilobyteFigure(shown)) + "kB of " +
           std::to_string(kilobyteFigure(maximum)) + "kB";
}

std::string finishedCaption(int64_t received) {
    const std::string kilobytes = std::to_string(kilobyteFigure(received));
    return "[" + finishedTrayText() + "] " + kilobytes + "kB of " + kilobytes + "kB";
}

std::string finishedTrayText() {
    return "100%";
}

std::string retryText(int seconds) {
    if (seconds <= 0)
        return "Connection lost. Trying again now...";
    return "Connection lost. Trying again in " + std::to_string(seconds) + " s...";
}
