#pragma once

// The rules that turn the transfer's byte counts and the user's two choices
// (address and directory) into the progress texts and the place where the
// body is saved. Pure functions of texts and 32-bit counts: no state, no
// window, no file.

#include <cstdint>
#include <string>

// The whole-number percentage of position in maximum followed by "%". The
// product is formed in 64 bits, so it is exact for every pair of 32-bit
// counts, and the quotient is truncated toward zero, never rounded up. No
// clamping: a position beyond the maximum gives more than 100%. A maximum
// of 0 has no percentage; it gives "0%" rather than dividing by zero.
std::string PercentText(int32_t position, int32_t maximum);

// The part of the address after its last "/"; the whole address when it
// holds none, an empty text when it ends in "/". Nothing else is done to it:
// no trimming, no decoding, a query stays part of the name.
std::string FileNameFromAddress(const std::string& address);

// Where the body is saved: the directory, one "/", and the file name from
// the address, joined as they stand (a directory that already ends in "/"
// gets a second one).
std::string TargetPath(const std::string& directory, const std::string& address);

// Whole kilobytes of 1024 bytes, truncated toward zero.
int32_t KilobyteFigure(int32_t bytes);

// A received amount in at most four characters, for a body whose length is
// not known: "0k" to "999k", "1.0M" to "9.9M", "10M" to "999M", then
// "0.9G" upward. Truncated like every figure, so it never claims more than
// has arrived.
std::string AmountText(int32_t bytes);

// "[25%] 512kB of 2048kB" from the bar's position and maximum. While the
// maximum is 0 the bar holds position 0 for the whole transfer, so the
// amount received so far (the work event's count) stands in for both the
// percentage and the received kilobytes: "[12M] 12288kB of 0kB".
std::string ProgressCaption(int32_t position, int32_t maximum, int32_t received);

// The tray icon's text: the caption's percentage, or with a maximum of 0
// the received amount.
std::string TrayText(int32_t position, int32_t maximum, int32_t received);

// The caption once the body has arrived whole: all of what was received, as
// if its length had been announced, also for a body of unknown length and
// an empty one: "[100%] 12kB of 12kB".
std::string FinishedCaption(int32_t received);

// The tray text once the body has arrived whole.
std::string FinishedTrayText();
