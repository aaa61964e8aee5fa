#include "platform/volumes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// File systems that hold nothing a user keeps files on: the kernel's own
// interfaces, memory file systems (emptied at every boot), read-only images
// of installed packages (snaps, live media) and container layers. autofs is
// only the trigger of an automount: the real file system is mounted over it
// once used, and looking at the trigger would mount it. The root is a drive
// whatever its type (a container's root is an overlay).
const std::set<std::string> kNoDriveFileSystems = {
    "autofs",        "binfmt_misc", "bpf",        "cgroup",          "cgroup2",    "configfs",
    "debugfs",       "devpts",      "devtmpfs",   "efivarfs",        "fusectl",    "hugetlbfs",
    "mqueue",        "nfsd",        "nsfs",       "overlay",         "proc",       "pstore",
    "ramfs",         "rootfs",      "rpc_pipefs", "securityfs",      "selinuxfs",  "squashfs",
    "sysfs",         "tmpfs",       "tracefs",    "fuse.gvfsd-fuse", "fuse.lxcfs", "fuse.portal",
    "fuse.snapfuse",
};

// The system's own places: boot loaders, the kernel's interfaces, runtime
// state, package images and the storage of container engines. Whatever is
// mounted there is the system's, not the user's.
const std::vector<std::string> kSystemPlaces = {
    "/boot", "/dev", "/efi", "/proc", "/run", "/snap", "/sys", "/var/lib", "/var/snap",
};
// Below /run, only this place holds what the user mounts (udisks' media).
const std::string kRunMedia = "/run/media";

// File systems of disks whose source names no device.
const std::set<std::string> kPoolFileSystems = {"zfs"};

const std::set<std::string> kNetworkFileSystems = {
    "9p",          "afs",       "ceph",       "cifs", "coda",  "davfs",      "glusterfs",
    "ncpfs",       "nfs",       "nfs4",       "smb3", "smbfs", "fuse.davfs", "fuse.glusterfs",
    "fuse.rclone", "fuse.s3fs", "fuse.sshfs",
};

const std::set<std::string> kRamFileSystems = {"tmpfs", "ramfs"};
const std::set<std::string> kDiscFileSystems = {"iso9660", "udf"};

// How far the table follows a chain of parent mounts: further than any real
// nesting, and a malformed table with a loop in it still ends.
constexpr int kMaxMountDepth = 256;

// Undoes the kernel's octal escapes: "\040" is a space.
std::string unescapeOctal(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                                  [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether `path` is `root` or lies below it.
bool liesOn(const std::string& path, const std::string& root) {
    if (root == "/")
        return startsWith(path, "/");
    return path == root || startsWith(path, root + "/");
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDevice(const std::string& source) {
    return startsWith(source, "/dev/");
}

// The kernel names optical drives sr0, sr1 ...
bool isOpticalDrive(const std::string& source) {
    const std::string name = baseName(source);
    return isDevice(source) && name.size() > 2 && startsWith(name, "sr") &&
           std::isdigit(static_cast<unsigned char>(name[2]));
}

VolumeKind kindOf(const MountEntry& mount, const DeviceFacts& facts) {
    if (kNetworkFileSystems.count(mount.fsType))
        return VolumeKind::Network;
    if (kRamFileSystems.count(mount.fsType))
        return VolumeKind::Ram;
    if (kDiscFileSystems.count(mount.fsType) || isOpticalDrive(mount.source))
        return VolumeKind::CdRom;
    if (isDevice(mount.source) && facts.removable && facts.removable(mount.source))
        return VolumeKind::Removable;
    return VolumeKind::Fixed;
}

std::string nameOf(const MountEntry& mount, VolumeKind kind, const DeviceFacts& facts) {
    switch (kind) {
    case VolumeKind::Removable:
        return {};
    case VolumeKind::Network:
        return mount.source;
    default:
        break;
    }
    if (isDevice(mount.source)) {
        const std::string label = facts.label ? facts.label(mount.source) : std::string();
        return label.empty() ? baseName(mount.source) : label;
    }
    // tmpfs, overlay and their kind name their source after the file system
    // or after nothing at all.
    if (mount.source.empty() || mount.source == "none")
        return mount.fsType;
    return mount.source;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// udev writes unsafe characters of a label as "\xHH".
std::string unescapeUdev(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// Labels of the block devices, keyed by the device's canonical path, from
// udev's /dev/disk/by-label links.
std::map<std::string, std::string> deviceLabels() {
    std::map<std::string, std::string> labels;
    const std::string folder = "/dev/disk/by-label";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return labels;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        labels[canonical(folder + "/" + name)] = unescapeUdev(name);
    }
    closedir(dir);
    return labels;
}

// The kernel's removable flag of the disk behind a device; a partition
// asks its disk, one level up in the sysfs device tree.
bool removableDevice(const std::string& device) {
    const std::string block = canonical("/sys/class/block/" + baseName(canonical(device)));
    for (const std::string& folder : {block, block + "/.."}) {
        const std::string flag = readFile(folder + "/removable");
        if (!flag.empty())
            return flag[0] == '1';
    }
    return false;
}

// The mounts that `mount` was mounted onto, nearest first.
std::set<int> ancestors(const MountEntry& mount, const std::map<int, const MountEntry*>& byId) {
    std::set<int> chain;
    const MountEntry* at = &mount;
    for (int depth = 0; depth < kMaxMountDepth; ++depth) {
        const auto parent = byId.find(at->parent);
        if (parent == byId.end() || parent->second == at || !chain.insert(at->parent).second)
            break;
        at = parent->second;
    }
    return chain;
}

// A mount is hidden when another mount, not one it was mounted onto, sits
// at its mount point or at a directory above it: paths through there reach
// the other mount, never this one.
bool hidden(const MountEntry& mount, const std::vector<MountEntry>& mounts,
            const std::map<int, const MountEntry*>& byId) {
    const std::set<int> below = ancestors(mount, byId);
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& other) {
        return &other != &mount && other.id != mount.id &&
               liesOn(mount.mountPoint, other.mountPoint) && !below.count(other.id);
    });
}

bool inSystemPlace(const std::string& mountPoint) {
    if (liesOn(mountPoint, kRunMedia))
        return false;
    return std::any_of(kSystemPlaces.begin(), kSystemPlaces.end(),
                       [&](const std::string& place) { return liesOn(mountPoint, place); });
}

bool isDrive(const MountEntry& mount, const DeviceFacts& facts) {
    if (mount.mountPoint == "/")
        return true;
    if (kNoDriveFileSystems.count(mount.fsType) || inSystemPlace(mount.mountPoint))
        return false;
    if (kNetworkFileSystems.count(mount.fsType))
        return true;
    if (!isDevice(mount.source) && !kPoolFileSystems.count(mount.fsType))
        return false;
    // A bind mount may be a single file (a container's /etc/hosts).
    return mount.root == "/" || !facts.isDirectory || facts.isDirectory(mount.mountPoint);
}

} // namespace

std::vector<MountEntry> parseMountInfo(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> field;
        std::istringstream fields(line);
        for (std::string word; std::getline(fields, word, ' ');)
            field.push_back(word);
        // Six fields come first; the optional ones end at a lone "-", and
        // type, source and super options follow it.
        if (field.size() < 10)
            continue;
        const auto separator = std::find(field.begin() + 6, field.end(), "-");
        if (field.end() - separator < 3)
            continue;
        MountEntry entry;
        entry.id = std::atoi(field[0].c_str());
        entry.parent = std::atoi(field[1].c_str());
        entry.root = unescapeOctal(field[3]);
        entry.mountPoint = unescapeOctal(field[4]);
        entry.fsType = unescapeOctal(*(separator + 1));
        entry.source = unescapeOctal(*(separator + 2));
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<Volume> volumesFromMounts(const std::vector<MountEntry>& mounts,
                                      const DeviceFacts& facts) {
    std::map<int, const MountEntry*> byId;
    for (const MountEntry& mount : mounts)
        byId[mount.id] = &mount;
    std::map<std::string, Volume> volumes; // kept in mount-point order
    for (const MountEntry& mount : mounts) {
        if (!startsWith(mount.mountPoint, "/") || hidden(mount, mounts, byId) ||
            !isDrive(mount, facts))
            continue;
        const VolumeKind kind = kindOf(mount, facts);
        volumes[mount.mountPoint] = {mount.mountPoint, kind, nameOf(mount, kind, facts)};
    }
    std::vector<Volume> ordered;
    for (auto& [mountPoint, volume] : volumes)
        ordered.push_back(std::move(volume));
    return ordered;
}

std::vector<Volume> mountedVolumes() {
    std::map<std::string, std::string> labels;
    bool labelsRead = false;
    DeviceFacts facts;
    facts.removable = removableDevice;
    facts.isDirectory = [](const std::string& mountPoint) {
        struct stat status;
        return stat(mountPoint.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    };
    facts.label = [&](const std::string& device) {
        if (!labelsRead) {
            labels = deviceLabels();
            labelsRead = true;
        }
        const auto found = labels.find(canonical(device));
        return found == labels.end() ? std::string() : found->second;
    };
    return volumesFromMounts(parseMountInfo(readFile("/proc/self/mountinfo")), facts);
}

std::string volumeRootOf(const std::vector<Volume>& volumes, const std::string& path) {
    std::string best;
    for (const Volume& volume : volumes)
        if (liesOn(path, volume.root) && volume.root.size() > best.size())
            best = volume.root;
    return best;
}
