// The volume table: reading the kernel's mount table, choosing the drives
// among the mounts, and finding the drive of a directory.

#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

// Readable failures: gtest finds these beside the types.
void PrintTo(const MountEntry& m, std::ostream* out) {
    *out << "{" << m.mountPoint << ", " << m.fsType << ", " << m.source << "}";
}

void PrintTo(const Volume& v, std::ostream* out) {
    *out << "{" << v.root << ", " << static_cast<int>(v.kind) << ", " << v.name << "}";
}

namespace {

struct ParseCase {
    const char* name;
    const char* line;
    std::vector<MountEntry> expected;
};

const ParseCase kParseCases[] = {
    {"no optional fields",
     "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw",
     {{"/", "ext4", "/dev/vda"}}},
    {"two optional fields",
     "41 28 0:50 / /mnt/share rw shared:7 master:3 - cifs //Server/Share rw,vers=3.0",
     {{"/mnt/share", "cifs", "//Server/Share"}}},
    {"escaped space, tab and backslash",
     "40 28 8:17 / /media/me/USB\\040STICK\\011a\\134b rw - vfat /dev/sdb1 rw",
     {{"/media/me/USB STICK\ta\\b", "vfat", "/dev/sdb1"}}},
    {"a mounted subtree keeps the mount point, not the root",
     "50 28 254:0 /srv/data /mnt/bound rw - ext4 /dev/vda rw",
     {{"/mnt/bound", "ext4", "/dev/vda"}}},
    {"no separator", "28 1 254:0 / / rw ext4 /dev/vda rw", {}},
    {"separator without the fields after it", "28 1 254:0 / / rw - ext4", {}},
    {"too short", "28 1 254:0 /", {}},
    {"empty line", "", {}},
};

TEST(ParseMountInfo, ReadsMountPointTypeAndSource) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseMountInfo(c.line), c.expected);
    }
}

TEST(ParseMountInfo, ReadsEveryLine) {
    const std::string text = "22 28 0:21 / /proc rw - proc proc rw\n"
                             "garbage\n"
                             "28 1 254:0 / / rw - ext4 /dev/vda rw\n";
    const std::vector<MountEntry> expected = {{"/proc", "proc", "proc"}, {"/", "ext4", "/dev/vda"}};
    EXPECT_EQ(ParseMountInfo(text), expected);
}

// A desktop's mount table with most kinds of mounts in it.
const char kMountInfo[] =
    "22 28 0:21 / /proc rw,relatime shared:5 - proc proc rw\n"
    "23 28 0:22 / /sys rw,nosuid shared:6 - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw shared:2 - devtmpfs udev rw,size=1k\n"
    "25 24 0:23 / /dev/pts rw - devpts devpts rw\n"
    "26 24 0:24 / /dev/shm rw shared:3 - tmpfs tmpfs rw\n"
    "27 24 0:25 / /dev/mqueue rw - mqueue mqueue rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "34 23 0:31 / /sys/kernel/debug rw - debugfs debugfs rw\n"
    "35 22 0:32 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw\n"
    "40 28 8:17 / /media/me/USB\\040STICK rw,nosuid shared:40 - vfat /dev/sdb1 rw\n"
    "41 28 0:50 / /mnt/share rw master:3 - cifs //FileServer/Public rw\n"
    "42 28 0:51 / /home/me/remote rw - fuse.sshfs me@Host:/srv rw\n"
    "43 28 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "44 28 8:2 / /data rw - ext4 /dev/sda2 rw\n"
    "45 28 0:52 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "46 28 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "47 28 0:54 / /mnt/auto rw - autofs systemd-1 rw\n"
    "48 47 0:55 / /mnt/auto rw - nfs4 server:/Export rw\n"
    "49 28 8:3 / /var/lib/docker rw - overlay overlay rw\n"
    "50 28 0:56 / /mnt/ram rw - ramfs none rw\n";

TEST(VolumesFromMounts, ChoosesTheDrivesAndNamesThem) {
    const std::set<std::string> removable = {"/dev/sdb1"};
    const std::map<std::string, std::string> labels = {
        {"/dev/sda2", "Data Disk"}, {"/dev/sr0", "DVD_VIDEO"}, {"/dev/sdb1", "STICK"}};
    DeviceFacts facts;
    facts.removable = [&](const std::string& device) { return removable.count(device) > 0; };
    facts.label = [&](const std::string& device) {
        const auto found = labels.find(device);
        return found == labels.end() ? std::string() : found->second;
    };

    // Left out: the kernel's own file systems, everything below /proc and
    // /sys, the autofs trigger under the nfs mount over it, gvfs.
    const std::vector<Volume> expected = {
        {"/", VolumeKind::Fixed, "vda"}, // unlabelled: the device's name
        {"/data", VolumeKind::Fixed, "Data Disk"},
        {"/dev/shm", VolumeKind::Ram, "tmpfs"},
        {"/home/me/remote", VolumeKind::Network, "me@Host:/srv"},
        {"/media/cdrom", VolumeKind::CdRom, "DVD_VIDEO"},
        {"/media/me/USB STICK", VolumeKind::Removable, ""},
        {"/mnt/auto", VolumeKind::Network, "server:/Export"},
        {"/mnt/ram", VolumeKind::Ram, "ramfs"}, // source "none": the file system's name
        {"/mnt/share", VolumeKind::Network, "//FileServer/Public"},
        {"/run/user/1000", VolumeKind::Ram, "tmpfs"},
        {"/var/lib/docker", VolumeKind::Fixed, "overlay"},
    };
    EXPECT_EQ(VolumesFromMounts(ParseMountInfo(kMountInfo), facts), expected);
}

TEST(VolumesFromMounts, AsksNothingAboutNetworkAndRamVolumes) {
    // Asking about a network mount could wait on its server; the table only
    // asks about devices.
    std::vector<std::string> asked;
    DeviceFacts facts;
    facts.removable = [&](const std::string& device) {
        asked.push_back(device);
        return false;
    };
    facts.label = [&](const std::string& device) {
        asked.push_back(device);
        return std::string();
    };
    VolumesFromMounts(ParseMountInfo(kMountInfo), facts);
    for (const std::string& device : asked)
        EXPECT_EQ(device.rfind("/dev/", 0), 0u) << device;
}

struct RootCase {
    const char* path;
    const char* root;
};

TEST(VolumeRootOf, TakesTheLongestMountPointHoldingThePath) {
    const std::vector<Volume> volumes = {{"/", VolumeKind::Fixed, "vda"},
                                         {"/mnt/a", VolumeKind::Fixed, "a"},
                                         {"/mnt/a/b", VolumeKind::Network, "b"},
                                         {"/media/USB STICK", VolumeKind::Removable, ""}};
    const RootCase cases[] = {
        {"/", "/"},
        {"/home/me", "/"},
        {"/mnt", "/"},
        {"/mnt/a", "/mnt/a"},
        {"/mnt/a/x", "/mnt/a"},
        {"/mnt/ab", "/"}, // a name that merely begins like a mount point
        {"/mnt/a/b", "/mnt/a/b"},
        {"/mnt/a/b/c/d", "/mnt/a/b"},
        {"/media/USB STICK/photos", "/media/USB STICK"},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(VolumeRootOf(volumes, c.path), c.root);
    }
    EXPECT_EQ(VolumeRootOf({{"/data", VolumeKind::Fixed, "d"}}, "/home"), "");
}

} // namespace
