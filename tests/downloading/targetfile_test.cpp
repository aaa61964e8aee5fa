// When a symbolic link at the target may be followed: the kernel's
// fs.protected_symlinks rule, applied by the save whatever that setting is.

#include "downloading/targetfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr uid_t kUser = 1000;
constexpr uid_t kOwner = 0;
constexpr uid_t kStranger = 2000;

struct Row {
    const char* name;
    uid_t linkOwner;
    mode_t directoryMode;
    bool followed;
};

const Row kRows[] = {
    {"a stranger's link in a sticky directory everyone may write (/tmp)", kStranger, 01777, false},
    {"the user's own link there", kUser, 01777, true},
    {"the directory owner's link there", kOwner, 01777, true},
    {"a stranger's link in a sticky directory only its group may write", kStranger, 01775, true},
    {"a stranger's link in a directory everyone may write, not sticky", kStranger, 0777, true},
    {"a stranger's link in a sticky directory everyone may write but not search", kStranger, 01773,
     false},
};

TEST(linkMayBeFollowed, FollowsTheKernelsRule) {
    for (const Row& row : kRows)
        EXPECT_EQ(linkMayBeFollowed(row.linkOwner, S_IFDIR | row.directoryMode, kOwner, kUser),
                  row.followed)
            << row.name;
}

} // namespace
