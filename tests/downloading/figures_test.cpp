// The names-and-figures rules, as tables of named cases.

#include "downloading/figures.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

// One row of a table: a call into the rules and the exact text it must give.
struct Case {
    const char* name;
    // Held as a callable, so the rule runs inside the loop of checkTable, next to the comparison
    // that carries the row's name.
    std::function<std::string()> actual;
    std::string expected;
};

// Turns the figure into text so that it fits the string column of a row. The division truncates:
// 2047 bytes give "1", and 2048 give "2".
std::string kilobytes(int64_t bytes) {
    return std::to_string(kilobyteFigure(bytes));
}

// Uses EXPECT rather than ASSERT, so one wrong row does not hide those after it. Every mismatch is
// reported from the same line, which makes the row's name the only quick way to tell which case
// failed.
void checkTable(const std::vector<Case>& table) {
    for (const Case& row : table)
        EXPECT_EQ(row.actual(), row.expected) << "case: " << row.name;
}

TEST(Figures, DesignExamples) {
    // Percentages and kilobytes are cut, not rounded: 2 of 3 is 66.6 and shows "66%", and
    // 1500000000 bytes are 1464843.75 kilobytes and show 1464843. Percentages are not limited to
    // 100 either, so 3 of 2 reads "150%". A name is whatever follows the last slash, even one
    // inside a query, and its bytes pass through undecoded. The target path is directory, slash
    // and name joined without looking for a slash already there, hence "//f.zip" for the root.
    checkTable({
        {"0 of 2048: percentage", [] { return PercentText(0, 2048); }, "0%"},
        {"0 of 2048: caption", [] { return progressCaption(0, 2048, 0); }, "[0%] 0kB of 2kB"},
        {"a quarter: caption", [] { return progressCaption(524288, 2097152, 524288); },
         "[25%] 512kB of 2048kB"},
        {"a quarter: tray", [] { return trayText(524288, 2097152, 524288); }, "25%"},
        {"position equal to maximum", [] { return PercentText(2048, 2048); }, "100%"},
        {"1 of 3 truncated", [] { return PercentText(1, 3); }, "33%"},
        {"2 of 3 never rounded up", [] { return PercentText(2, 3); }, "66%"},
        {"large counts exact in 64 bits", [] { return PercentText(1500000000, 2000000000); },
         "75%"},
        {"large counts: caption",
         [] { return progressCaption(1500000000, 2000000000, 1500000000); },
         "[75%] 1464843kB of 1953125kB"},
        {"largest 32-bit counts", [] { return PercentText(INT32_MAX, INT32_MAX); }, "100%"},
        {"no clamping above the maximum", [] { return PercentText(3, 2); }, "150%"},
        {"1023 bytes", [] { return kilobytes(1023); }, "0"},
        {"1024 bytes", [] { return kilobytes(1024); }, "1"},
        {"2047 bytes", [] { return kilobytes(2047); }, "1"},
        {"2048 bytes", [] { return kilobytes(2048); }, "2"},
        {"name after the last slash", [] { return FileNameFromAddress("http://h/d/file.zip"); },
         "file.zip"},
        {"no slash: whole address", [] { return FileNameFromAddress("file.zip"); }, "file.zip"},
        {"no slash: target path", [] { return targetPath("/home/u", "file.zip"); },
         "/home/u/file.zip"},
        {"ends in slash: empty name", [] { return FileNameFromAddress("http://h/d/"); }, ""},
        {"ends in slash: target path", [] { return targetPath("/home/u", "http://h/d/"); },
         "/home/u/"},
        {"empty address", [] { return FileNameFromAddress(""); }, ""},
        {"query kept", [] { return FileNameFromAddress("http://h/get.php?id=7"); }, "get.php?id=7"},
        {"slash in the query", [] { return FileNameFromAddress("http://h/get.php?f=a/b.zip"); },
         "b.zip"},
        {"percent escapes stay", [] { return FileNameFromAddress("http://h/my%20file.zip"); },
         "my%20file.zip"},
        {"backslash is no separator", [] { return FileNameFromAddress("http://h/a\\b.zip"); },
         "a\\b.zip"},
        {"host only", [] { return FileNameFromAddress("http://example.org"); }, "example.org"},
        {"root directory: slash added all the same",
         [] { return targetPath("/", "http://h/f.zip"); }, "//f.zip"},
        {"a directory that is no UTF-8 stays its bytes",
         [] { return targetPath("/home/me/caf\xe9", "http://h/f.zip"); }, "/home/me/caf\xe9/f.zip"},
        {"non-ASCII name",
         [] { return FileNameFromAddress("http://h/d/r\xc3\xa9sum\xc3\xa9.pdf"); },
         "r\xc3\xa9sum\xc3\xa9.pdf"},
    });
}

// Regression: the figures were 32-bit, so a body past 2 GiB showed as one of
// unknown length. They stay exact at any size.
TEST(Figures, PastTwoAndFourGibibytes) {
    // The shift starts from a 64-bit one, so multiples such as 5 * kGiB, 5368709120, are computed
    // in 64 bits and do not overflow an int.
    constexpr int64_t kGiB = int64_t{1} << 30;
    // Multiplying by 100 before dividing would overflow 64 bits near INT64_MAX, and the result
    // itself can be too large: INT64_MAX of 1 is 922337203685477580700 percent. INT64_MAX is odd,
    // so its truncated half lies just under 50 percent and shows "[49%]".
    checkTable({
        {"2 GiB: caption", [] { return progressCaption(2 * kGiB, 3 * kGiB, 2 * kGiB); },
         "[66%] 2097152kB of 3145728kB"},
        {"past 4 GiB: caption",
         [] { return progressCaption(4 * kGiB + 1, 5 * kGiB, 4 * kGiB + 1); },
         "[80%] 4194304kB of 5242880kB"},
        {"5 GiB whole: caption", [] { return progressCaption(5 * kGiB, 5 * kGiB, 5 * kGiB); },
         "[100%] 5242880kB of 5242880kB"},
        {"5 GiB whole: tray", [] { return trayText(5 * kGiB, 5 * kGiB, 5 * kGiB); }, "100%"},
        {"5 GiB: finished caption", [] { return finishedCaption(5 * kGiB); },
         "[100%] 5242880kB of 5242880kB"},
        {"one byte short of 5 GiB", [] { return PercentText(5 * kGiB - 1, 5 * kGiB); }, "99%"},
        {"largest counts", [] { return PercentText(INT64_MAX, INT64_MAX); }, "100%"},
        {"near the limit, truncated", [] { return PercentText(INT64_MAX - 1, INT64_MAX); }, "99%"},
        {"near the limit: caption",
         [] { return progressCaption(INT64_MAX / 2, INT64_MAX, INT64_MAX / 2); },
         "[49%] 4503599627370495kB of 9007199254740991kB"},
        {"no clamping at the limit", [] { return PercentText(INT64_MAX, 1); },
         "922337203685477580700%"},
        {"largest kilobyte figure", [] { return kilobytes(INT64_MAX); }, "9007199254740991"},
    });
}

// While the length is not declared the bar holds 0 of 0; the texts show the
// amount that arrived so far instead, in at most four characters.
TEST(Figures, UnknownLength) {
    // These units are 32-bit, which is enough up to 1000 * kMiB, 1048576000; the rows in gigabytes
    // and above shift a long long instead.
    constexpr int32_t kKiB = 1024;
    constexpr int32_t kMiB = 1024 * kKiB;
    // A unit gives way at 1000 of itself, not at 1024, because a fourth digit plus the letter
    // would be too wide. So 1000 kilobytes are 0.976 of a megabyte and show "0.9M". Below ten a
    // truncated tenth is shown, as 9.99 becomes "9.9M"; from ten on there is none, as in "12M".
    // The third argument is the count that arrived, and with a maximum of 0 it feeds both the
    // brackets and the first kilobyte figure.
    checkTable({
        {"nothing yet", [] { return trayText(0, 0, 0); }, "0k"},
        {"under a kilobyte", [] { return trayText(0, 0, 1023); }, "0k"},
        {"640 kilobytes", [] { return trayText(0, 0, 640 * kKiB); }, "640k"},
        {"last kilobyte figure", [] { return trayText(0, 0, 1000 * kKiB - 1); }, "999k"},
        {"just under a megabyte", [] { return trayText(0, 0, 1000 * kKiB); }, "0.9M"},
        {"one megabyte", [] { return trayText(0, 0, kMiB); }, "1.0M"},
        {"tenths truncated", [] { return trayText(0, 0, 10 * kMiB - 1); }, "9.9M"},
        {"12 megabytes", [] { return trayText(0, 0, 12 * kMiB); }, "12M"},
        {"last megabyte figure", [] { return trayText(0, 0, 1000 * kMiB - 1); }, "999M"},
        {"just under a gigabyte", [] { return trayText(0, 0, 1000 * kMiB); }, "0.9G"},
        {"largest 32-bit count", [] { return trayText(0, 0, INT32_MAX); }, "1.9G"},
        {"ten gigabytes", [] { return trayText(0, 0, 10LL << 30); }, "10G"},
        {"last gigabyte figure", [] { return trayText(0, 0, (1000LL << 30) - 1); }, "999G"},
        {"just under a terabyte", [] { return trayText(0, 0, 1000LL << 30); }, "0.9T"},
        {"a petabyte", [] { return trayText(0, 0, 1LL << 50); }, "1.0P"},
        {"largest count", [] { return trayText(0, 0, INT64_MAX); }, "7.9E"},
        {"unknown length past 4 GiB: caption", [] { return progressCaption(0, 0, 5LL << 30); },
         "[5.0G] 5242880kB of 0kB"},
        {"percentage never divides by zero", [] { return PercentText(5, 0); }, "0%"},
        // Regression: the caption said "0kB of 0kB" for the whole transfer
        // while megabytes arrived.
        {"caption counts what arrived", [] { return progressCaption(0, 0, 12 * kMiB); },
         "[12M] 12288kB of 0kB"},
        {"caption at the start", [] { return progressCaption(0, 0, 0); }, "[0k] 0kB of 0kB"},
    });
    // Samples the 32-bit range in steps of 7352377 bytes, whose odd remainder keeps all but the
    // first off whole megabytes. The bound leaves room for the last addition: the sample
    // 2139541707 still passes, and the next sum, 2146894084, fits in 32 bits and ends the loop.
    for (int32_t bytes = 0; bytes < INT32_MAX - 7 * kMiB; bytes += 7 * kMiB + 12345)
        EXPECT_LE(amountText(bytes).size(), 4u) << bytes;
    // Tripling gives 1, 4, 13, 40 and so on, which lands several times in each unit up to E.
    // Stopping below a third of INT64_MAX keeps the next value, three times the count plus one,
    // from overflowing.
    for (int64_t bytes = 1; bytes > 0 && bytes < INT64_MAX / 3; bytes = bytes * 3 + 1)
        EXPECT_LE(amountText(bytes).size(), 4u) << bytes;
    // The tripling ends well short of the largest count, so that one is checked by itself; it is
    // just under 8 E and shows "7.9E".
    EXPECT_LE(amountText(INT64_MAX).size(), 4u);
}

} // namespace
