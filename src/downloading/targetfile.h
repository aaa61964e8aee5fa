#pragma once

// What stands at the target path of a save: where a symbolic link leads,
// whether what is there may be replaced, and what a new body takes over from
// the file it replaces. Looked at when the storage is made and again right
// before the body takes the name, so that a file that came or changed
// meanwhile gets the same checks. No Qt. Each returns 0 or the errno that
// the failure text names.

#include <string>

#include <sys/types.h>

struct TargetState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    // Any change of the file's owner, mode, attributes or bytes moves it.
    timespec changed{};
};

// The directory a path names its file in: "." for a bare name.
std::string directoryOf(const std::string& path);

// Whether two looks found the same file, unchanged, or nothing both times.
bool sameTarget(const TargetState& a, const TargetState& b);

// The kernel's fs.protected_symlinks rule, applied whatever that setting
// is: in a sticky directory that everyone may write, a link is followed
// only when it belongs to the user or to the directory's owner; elsewhere
// always. Otherwise another user could plant a link there that sends a save
// onto a file of the user's own elsewhere.
bool linkMayBeFollowed(uid_t linkOwner, mode_t directoryMode, uid_t directoryOwner, uid_t user);

// The path a save at `path` puts its body at: the file a symbolic link
// leads to, as the kernel resolves it (opened, then named by
// /proc/self/fd), so the link stays; the link itself when it leads nowhere;
// the path itself otherwise. EACCES for a link that may not be followed.
int resolveTarget(const std::string& path, std::string& target);

// Looks at what is at `target` now, a link not followed: 0 with `state`
// filled (exists false when nothing is there), or why it cannot be looked
// at (a name longer than the file system allows, a directory that cannot be
// searched ...).
int inspectTarget(const std::string& target, TargetState& state);

// Whether what was found may be replaced by a body: nothing, a file that
// this process may write, or a link that leads nowhere. EISDIR for a
// directory, EEXIST for a device or pipe, the access error for a file that
// may not be written (asked with the identity and capabilities that an open
// would use).
int checkReplaceable(const std::string& target, const TargetState& state);

// Gives the new file open at `fd` what the file found at `target` has: its
// owner (where allowed), its permission bits, and its extended attributes,
// access control lists included, so a replaced file is no more open than it
// was. File capabilities are not carried over to new bytes.
int takeOverAttributes(int fd, const std::string& target, const TargetState& state);
