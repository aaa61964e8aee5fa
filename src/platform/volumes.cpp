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

namespace {

// The kernel's own interfaces and helpers: nothing a user keeps files on.
// autofs is only the trigger of an automount (the real file system is
// mounted over it once used, and looking at the trigger would mount it).
// devtmpfs holds device nodes; /dev/shm below it is a tmpfs of its own and
// stays. overlay is kept: it is the root file system of most containers.
const std::set<std::string> kPseudoFileSystems = {
    "autofs",     "binfmt_misc", "bpf",       "cgroup",   "cgroup2", "configfs",
    "debugfs",    "devpts",      "devtmpfs",  "efivarfs", "fusectl", "hugetlbfs",
    "mqueue",     "nfsd",        "nsfs",      "proc",     "pstore",  "rootfs",
    "rpc_pipefs", "securityfs",  "selinuxfs", "sysfs",    "tracefs", "fuse.gvfsd-fuse",
    "fuse.lxcfs", "fuse.portal",
};

// Mounts below these are parts of the kernel's interface too (the cgroup
// tmpfs under /sys/fs/cgroup, binfmt_misc under /proc/sys/fs).
const std::set<std::string> kKernelInterfaces = {"proc", "sysfs"};

const std::set<std::string> kNetworkFileSystems = {
    "9p",          "afs",       "ceph",       "cifs", "coda",  "davfs",      "glusterfs",
    "ncpfs",       "nfs",       "nfs4",       "smb3", "smbfs", "fuse.davfs", "fuse.glusterfs",
    "fuse.rclone", "fuse.s3fs", "fuse.sshfs",
};

const std::set<std::string> kRamFileSystems = {"tmpfs", "ramfs"};
const std::set<std::string> kDiscFileSystems = {"iso9660", "udf"};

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

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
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
        mounts.push_back({unescapeOctal(field[4]), unescapeOctal(*(separator + 1)),
                          unescapeOctal(*(separator + 2))});
    }
    return mounts;
}

std::vector<Volume> VolumesFromMounts(const std::vector<MountEntry>& mounts,
                                      const DeviceFacts& facts) {
    // A later line at the same mount point is mounted over the earlier one.
    std::map<std::string, const MountEntry*> topmost;
    std::vector<std::string> interfaces;
    for (const MountEntry& mount : mounts) {
        topmost[mount.mountPoint] = &mount;
        if (kKernelInterfaces.count(mount.fsType))
            interfaces.push_back(mount.mountPoint);
    }
    std::vector<Volume> volumes;
    for (const auto& [mountPoint, mount] : topmost) {
        if (kPseudoFileSystems.count(mount->fsType) || !startsWith(mountPoint, "/"))
            continue;
        if (std::any_of(interfaces.begin(), interfaces.end(),
                        [&](const std::string& root) { return liesOn(mountPoint, root); }))
            continue;
        const VolumeKind kind = kindOf(*mount, facts);
        volumes.push_back({mountPoint, kind, nameOf(*mount, kind, facts)});
    }
    return volumes; // std::map kept them in mount-point order
}

std::vector<Volume> MountedVolumes() {
    std::map<std::string, std::string> labels;
    bool labelsRead = false;
    DeviceFacts facts;
    facts.removable = removableDevice;
    facts.label = [&](const std::string& device) {
        if (!labelsRead) {
            labels = deviceLabels();
            labelsRead = true;
        }
        const auto found = labels.find(canonical(device));
        return found == labels.end() ? std::string() : found->second;
    };
    return VolumesFromMounts(ParseMountInfo(readFile("/proc/self/mountinfo")), facts);
}

std::string VolumeRootOf(const std::vector<Volume>& volumes, const std::string& path) {
    std::string best;
    for (const Volume& volume : volumes)
        if (liesOn(path, volume.root) && volume.root.size() > best.size())
            best = volume.root;
    return best;
}
