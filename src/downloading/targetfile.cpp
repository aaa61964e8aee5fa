#include "downloading/targetfile.h"

#include <cerrno>
#include <climits>
#include <set>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest name the directory's file system takes.
std::size_t longestName(const std::string& directory) {
    const long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// The names of the extended attributes of a file (a path, or a descriptor
// when the path is empty); empty where the file system has none.
std::vector<std::string> attributeNames(const std::string& path, int fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size =
            path.empty() ? ::flistxattr(fd, nullptr, 0) : ::llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> list(static_cast<std::size_t>(size));
        const ssize_t got = path.empty() ? ::flistxattr(fd, list.data(), list.size())
                                         : ::llistxattr(path.c_str(), list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue; // grew meanwhile
        std::vector<std::string> names;
        for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
            names.emplace_back(list.data() + at);
            at += names.back().size() + 1;
        }
        return names;
    }
    return {};
}

// Attributes that must come along, or the save fails: the user's own and
// the access control lists. Others (trusted.*, security labels) come where
// this process may set them.
bool mustCarryOver(std::string_view name) {
    return name.starts_with("user.") || name.starts_with("system.");
}

// File capabilities belong to the bytes they were given for: a downloaded
// program never inherits them.
bool mayCarryOver(std::string_view name) {
    return name != "security.capability";
}

// The value of one attribute; false when it cannot be read (gone meanwhile,
// or not readable by this process).
bool attributeValue(const std::string& path, const std::string& name, std::string& value) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// Makes the attributes of the file at `fd` those of the file at `path`:
// the ones it lacks are set, the ones only `fd` has (a default access list
// inherited from the directory) are removed.
int copyAttributes(const std::string& path, int fd) {
    const std::vector<std::string> names = attributeNames(path, -1);
    const std::set<std::string> wanted(names.begin(), names.end());
    for (const std::string& name : attributeNames({}, fd))
        if (mustCarryOver(name) && !wanted.contains(name) &&
            ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
            return errno;
    for (const std::string& name : names) {
        std::string value;
        if (!mayCarryOver(name) || !attributeValue(path, name, value))
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 &&
            mustCarryOver(name))
            return errno;
    }
    return 0;
}

} // namespace

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameTarget(const TargetState& a, const TargetState& b) {
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    return a.device == b.device && a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
}

bool linkMayBeFollowed(uid_t linkOwner, mode_t directoryMode, uid_t directoryOwner, uid_t user) {
    const bool stickyAndOpen = (directoryMode & S_ISVTX) && (directoryMode & S_IWOTH);
    return !stickyAndOpen || linkOwner == user || linkOwner == directoryOwner;
}

int resolveTarget(const std::string& path, std::string& target) {
    target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return 0;
    struct stat directory {};
    if (::stat(directoryOf(path).c_str(), &directory) != 0)
        return errno;
    if (!linkMayBeFollowed(link.st_uid, directory.st_mode, directory.st_uid, ::geteuid()))
        return EACCES;
    // The kernel follows it, with every rule it has for links on the way.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    char resolved[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), resolved, sizeof resolved);
    const int error = errno;
    ::close(fd);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof resolved)
        return length < 0 ? error : ENAMETOOLONG;
    target.assign(resolved, static_cast<std::size_t>(length));
    return 0;
}

int inspectTarget(const std::string& target, TargetState& state) {
    state = {};
    if (nameOf(target).size() > longestName(directoryOf(target)))
        return ENAMETOOLONG;
    struct stat found {};
    if (::lstat(target.c_str(), &found) != 0)
        return errno == ENOENT ? 0 : errno;
    state.exists = true;
    state.device = found.st_dev;
    state.inode = found.st_ino;
    state.mode = found.st_mode;
    state.owner = found.st_uid;
    state.group = found.st_gid;
    state.changed = found.st_ctim;
    return 0;
}

int checkReplaceable(const std::string& target, const TargetState& state) {
    if (!state.exists || S_ISLNK(state.mode))
        return 0;
    if (S_ISDIR(state.mode))
        return EISDIR;
    if (!S_ISREG(state.mode))
        return EEXIST;
    // A file that we may not write stays as it is, as creating it anew in
    // place would have been refused. Asked with the identity and the
    // capabilities that the open would use: plain access() answers for the
    // real user, and for root it brings back capabilities that this process
    // may have dropped.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

int takeOverAttributes(int fd, const std::string& target, const TargetState& state) {
    if (!state.exists || !S_ISREG(state.mode))
        return 0;
    // Owner first: changing it clears set-id bits, which the mode then does
    // not bring back. Only root may give the file away; others keep the
    // owner they are.
    if (::fchown(fd, state.owner, state.group) != 0) {
    }
    if (::fchmod(fd, state.mode & 0777) != 0)
        return errno;
    // Last: an access list sets the group bits of the mode from its mask.
    return copyAttributes(target, fd);
}
