/*
 * Runs failureBoxText over a table of messages and checks which of them get a closing period.
 */
#include "platform/failuretext.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    const char* message;
    const char* shown;
};

// The last byte decides by its code: "/" (0x2F) and "?" (0x3F) lie above the period (0x2E) and get
// one, "-" (0x2D) and "!" (0x21) lie below and do not. The byte 0xA4 must compare as unsigned; as
// a negative char it would get no period.
const Case kCases[] = {
    {"ends in a period", "Host not found.", "Host not found."},
    {"ends in a letter", "Disk full", "Disk full."},
    {"ends in a digit", "I/O error 21", "I/O error 21."},
    {"ends in a question mark", "Really?", "Really?."},
    {"ends in a slash", "Cannot open /tmp/", "Cannot open /tmp/."},
    {"ends in an exclamation mark", "Stop!", "Stop!"},
    {"ends in a parenthesis", "(none)", "(none)"},
    {"ends in a space", "Operation would block. ", "Operation would block. "},
    {"ends in a comma", "a,", "a,"},
    {"ends in a hyphen", "a-", "a-"},
    {"ends in a line break", "two\r\n", "two\r\n"},
    {"ends in a multi-byte character", "Fehler \xc3\xa4", "Fehler \xc3\xa4."},
    {"empty", "", ""},
};

TEST(failureBoxText, AppendsOnePeriodOnlyAfterCharactersAboveIt) {
    for (const Case& c : kCases)
        EXPECT_EQ(failureBoxText(c.message), c.shown) << c.name;
}

} // namespace
