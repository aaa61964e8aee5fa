// The texts of failed directory entries, by the system's error number.

#include "platform/fileerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct Case {
    const char* name;
    int error;
    const char* text;
};

// The numbers in the last rows are Linux's own: the text carries errno itself.
const Case kCases[] = {
    {"directory gone", ENOENT, "File not found"},
    {"component not a directory", ENOTDIR, "Invalid filename"},
    {"process out of descriptors", EMFILE, "Too many open files"},
    {"system out of descriptors", ENFILE, "Too many open files"},
    {"permission bits", EACCES, "File access denied"},
    {"not permitted", EPERM, "File access denied"},
    {"device error", EIO, "I/O error 5"},
    {"symbolic link loop", ELOOP, "I/O error 40"},
    {"no medium", ENOMEDIUM, "I/O error 123"},
    {"stale network handle", ESTALE, "I/O error 116"},
};

TEST(fileErrorText, MapsTheSystemErrorOntoItsText) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileErrorText(c.error), c.text);
    }
}

} // namespace
