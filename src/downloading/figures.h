#pragma once

// The rules that turn the transfer's byte counts and the user's two choices
// (address and directory) into the progress texts and the place where the
// body is saved. Pure functions of texts and 64-bit counts: no state, no
// window, no file. Every figure is exact for every pair of counts.

#include <cstdint>
#include <string>

// The whole-number percentage of position in maximum followed by "%". The
// product is formed in 128 bits, so it is exact for every pair of 64-bit
// counts, and the quotient is truncated toward zero, never rounded up. No
// clamping: a position beyond the maximum gives more than 100%. A maximum
// of 0 has no percentage; it gives "0%" rather than dividing by zero.
std::string PercentText(int64_t position, int64_t maximum);

// The part of the address after its last "/"; the whole address when it
// holds none, an empty text when it ends in "/". Nothing else is done to it:
// no trimming, no decoding, a query stays part of the name.
std::string FileNameFromAddress(const std::string& address);

// Where the body is saved: the directory, one "/", and the file name from
// the address, joined as they stand (a directory that already ends in "/"
// gets a second one).
std::string targetPath(const std::string& directory, const std::string& address);

// Whole kilobytes of 1024 bytes, truncated toward zero.
int64_t kilobyteFigure(int64_t bytes);

// A received amount in at most four characters, for a body whose length is
// not known: "0k" to "999k", "1.0M" to "9.9M", "10M" to "999M", then the
// same steps in G, T, P and E, from "0.9G" upward. Truncated like every
// figure, so it never claims more than has arrived.
std::string amountText(int64_t bytes);

// "[25%] 512kB of 2048kB" from the bar's position and maximum. While the
// maximum is 0 the bar holds position 0 for the whole transfer, so the
// amount received so far (the work event's count) stands in for both the
// percentage and the received kilobytes: "[12M] 12288kB of 0kB".
std::string progressCaption(int64_t position, int64_t maximum, int64_t received);

// The tray icon's text: the caption's percentage, or with a maximum of 0
// the received amount.
std::string trayText(int64_t position, int64_t maximum, int64_t received);

// The caption once the body has arrived whole: all of what was received, as
// if its length had been announced, also for a body of unknown length and
// an empty one: "[100%] 12kB of 12kB".
std::string finishedCaption(int64_t received);

// The tray text once the body has arrived whole.
std::string finishedTrayText();

// The progress window's line above the bar while the body flows.
inline constexpr char kDownloadingText[] = "Downloading...";
// The same line while a broken connection waits `seconds` before it is
// tried again: "Connection lost. Trying again in 4 s...", and at 0
// "Connection lost. Trying again now...".
std::string retryText(int seconds);
