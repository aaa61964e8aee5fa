// The volume table: reading the kernel's mount table, choosing the drives
// among the mounts, and finding the drive of a directory.

#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

// Readable failures: gtest finds these beside the types.
void PrintTo(const MountEntry& m, std::ostream* out) {
    *out << "{" << m.id << ", " << m.parent << ", " << m.root << ", " << m.mountPoint << ", "
         << m.fsType << ", " << m.source << "}";
}

// The kind is cast so that it prints as its number, between the root and the name.
void PrintTo(const Volume& v, std::ostream* out) {
    *out << "{" << v.root << ", " << static_cast<int>(v.kind) << ", " << v.name << "}";
}

namespace {

// One line of the mount table and what the parser makes of it. `expected` is a list so that a line
// the parser must drop can be written as an empty one.
struct ParseCase {
    const char* name;
    const char* line;
    std::vector<MountEntry> expected;
};

// The fields before the optional ones have fixed places, but the number of optional ones varies
// (none, or shared:7 and master:3), so the type and source can be found just by way of the lone
// "-". The device number, the options and whatever follows the source are not kept. Blanks inside
// a path come as octal codes: \040 is a space, \011 a tab, \134 a backslash. The doubled backslash
// in the literals keeps the code as four characters; a real space there would split the field in
// two.
const ParseCase kParseCases[] = {
    {"no optional fields",
     "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw",
     {{28, 1, "/", "/", "ext4", "/dev/vda"}}},
    {"two optional fields",
     "41 28 0:50 / /mnt/share rw shared:7 master:3 - cifs //Server/Share rw,vers=3.0",
     {{41, 28, "/", "/mnt/share", "cifs", "//Server/Share"}}},
    {"escaped space, tab and backslash",
     "40 28 8:17 / /media/me/USB\\040STICK\\011a\\134b rw - vfat /dev/sdb1 rw",
     {{40, 28, "/", "/media/me/USB STICK\ta\\b", "vfat", "/dev/sdb1"}}},
    {"a mounted subtree keeps its root apart",
     "50 28 254:0 /srv/my\\040data /mnt/bound rw - ext4 /dev/vda rw",
     {{50, 28, "/srv/my data", "/mnt/bound", "ext4", "/dev/vda"}}},
    {"no separator", "28 1 254:0 / / rw ext4 /dev/vda rw", {}},
    {"separator without the fields after it", "28 1 254:0 / / rw - ext4", {}},
    {"too short", "28 1 254:0 /", {}},
    {"empty line", "", {}},
};

// A malformed line gives no entry and no error, even when just the fields after the separator are
// short, as in "rw - ext4" with no source.
TEST(parseMountInfo, ReadsMountPointTypeAndSource) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseMountInfo(c.line), c.expected);
    }
}

TEST(parseMountInfo, ReadsEveryLine) {
    // The unreadable line in the middle must not end the parsing, or the entry for "/" would be
    // lost. Entry 22 names 28 as its parent before 28 has appeared, so a parent cannot be looked
    // up while the lines are being read.
    const std::string text = "22 28 0:21 / /proc rw - proc proc rw\n"
                             "garbage\n"
                             "28 1 254:0 / / rw - ext4 /dev/vda rw\n";
    // Entries keep the order of the text; they are not sorted by id, mount point or parent.
    const std::vector<MountEntry> expected = {{22, 28, "/", "/proc", "proc", "proc"},
                                              {28, 1, "/", "/", "ext4", "/dev/vda"}};
    EXPECT_EQ(parseMountInfo(text), expected);
}

// Real mount tables, as /proc/self/mountinfo gives them, with the drives a
// user of each machine expects in the drive box.

// Ubuntu 22.04 on a laptop's NVMe disk: snaps, the EFI partition, runtime
// directories and a snap's bind mount make up nearly all of the table.
const char kUbuntuDesktop[] =
    "24 29 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "25 29 0:23 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "26 29 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev "
    "rw,size=8012345k,nr_inodes=2003086,mode=755,inode64\n"
    "27 26 0:24 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts "
    "rw,gid=5,mode=620,ptmxmode=000\n"
    "28 29 0:25 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs "
    "rw,size=1612345k,mode=755,inode64\n"
    "29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "30 24 0:6 / /sys/kernel/security rw,nosuid,nodev,noexec,relatime shared:8 - securityfs "
    "securityfs rw\n"
    "31 26 0:26 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,inode64\n"
    "32 28 0:27 / /run/lock rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs "
    "rw,size=5120k,inode64\n"
    "33 24 0:28 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n"
    "34 24 0:29 / /sys/fs/pstore rw,nosuid,nodev,noexec,relatime shared:10 - pstore pstore rw\n"
    "35 24 0:30 / /sys/firmware/efi/efivars rw,nosuid,nodev,noexec,relatime shared:11 - efivarfs "
    "efivarfs rw\n"
    "36 24 0:31 / /sys/fs/bpf rw,nosuid,nodev,noexec,relatime shared:12 - bpf bpf rw,mode=700\n"
    "37 25 0:32 / /proc/sys/fs/binfmt_misc rw,relatime shared:14 - autofs systemd-1 "
    "rw,fd=29,pgrp=1,timeout=0,minproto=5,maxproto=5,direct,pipe_ino=17171\n"
    "38 26 0:20 / /dev/mqueue rw,nosuid,nodev,noexec,relatime shared:15 - mqueue mqueue rw\n"
    "39 26 0:33 / /dev/hugepages rw,relatime shared:16 - hugetlbfs hugetlbfs rw,pagesize=2M\n"
    "40 24 0:7 / /sys/kernel/debug rw,nosuid,nodev,noexec,relatime shared:17 - debugfs debugfs rw\n"
    "41 24 0:12 / /sys/kernel/tracing rw,nosuid,nodev,noexec,relatime shared:18 - tracefs tracefs "
    "rw\n"
    "42 24 0:34 / /sys/fs/fuse/connections rw,nosuid,nodev,noexec,relatime shared:19 - fusectl "
    "fusectl rw\n"
    "43 24 0:21 / /sys/kernel/config rw,nosuid,nodev,noexec,relatime shared:20 - configfs configfs "
    "rw\n"
    "44 29 7:0 / /snap/bare/5 ro,nodev,relatime shared:21 - squashfs /dev/loop0 "
    "ro,errors=continue\n"
    "45 29 7:1 / /snap/core22/1380 ro,nodev,relatime shared:22 - squashfs /dev/loop1 "
    "ro,errors=continue\n"
    "46 29 7:2 / /snap/firefox/4173 ro,nodev,relatime shared:23 - squashfs /dev/loop2 "
    "ro,errors=continue\n"
    "47 29 7:3 / /snap/gnome-42-2204/176 ro,nodev,relatime shared:24 - squashfs /dev/loop3 "
    "ro,errors=continue\n"
    "48 29 7:4 / /snap/gtk-common-themes/1535 ro,nodev,relatime shared:25 - squashfs /dev/loop4 "
    "ro,errors=continue\n"
    "49 29 7:5 / /snap/snap-store/959 ro,nodev,relatime shared:26 - squashfs /dev/loop5 "
    "ro,errors=continue\n"
    "50 29 7:6 / /snap/snapd/21465 ro,nodev,relatime shared:27 - squashfs /dev/loop6 "
    "ro,errors=continue\n"
    "51 29 7:7 / /snap/snapd-desktop-integration/157 ro,nodev,relatime shared:28 - squashfs "
    "/dev/loop7 ro,errors=continue\n"
    "52 29 259:1 / /boot/efi rw,relatime shared:29 - vfat /dev/nvme0n1p1 "
    "rw,fmask=0077,dmask=0077,codepage=437,iocharset=iso8859-1,shortname=mixed,errors=remount-ro\n"
    "53 37 0:35 / /proc/sys/fs/binfmt_misc rw,nosuid,nodev,noexec,relatime shared:30 - binfmt_misc "
    "binfmt_misc rw\n"
    "54 28 0:36 / /run/user/1000 rw,nosuid,nodev,relatime shared:31 - tmpfs tmpfs "
    "rw,size=1612344k,nr_inodes=403086,mode=700,uid=1000,gid=1000,inode64\n"
    "55 54 0:37 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:32 - fuse.portal portal "
    "rw,user_id=1000,group_id=1000\n"
    "56 54 0:38 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:33 - fuse.gvfsd-fuse "
    "gvfsd-fuse rw,user_id=1000,group_id=1000\n"
    "57 28 0:39 / /run/snapd/ns rw,nosuid,nodev,noexec,relatime - tmpfs tmpfs "
    "rw,size=1612345k,mode=755,inode64\n"
    "58 57 0:4 mnt:[4026532717] /run/snapd/ns/snap-store.mnt rw - nsfs nsfs rw\n"
    "59 29 259:2 /usr/share/hunspell /var/snap/firefox/common/host-hunspell ro,noexec,relatime "
    "shared:34 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n";

// Fedora 39 on btrfs: root and /home are subvolumes of one device, /tmp is
// in memory, and a USB disk sits under udisks' /run/media.
const char kFedora[] =
    "22 1 0:21 /root / rw,relatime shared:1 - btrfs /dev/vda3 "
    "rw,seclabel,compress=zstd:1,space_cache=v2,subvolid=257,subvol=/root\n"
    "23 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs devtmpfs "
    "rw,seclabel,size=4096k,nr_inodes=1048576,mode=755,inode64\n"
    "24 23 0:22 / /dev/shm rw,nosuid,nodev shared:3 - tmpfs tmpfs rw,seclabel,inode64\n"
    "25 23 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:4 - devpts devpts "
    "rw,seclabel,gid=5,mode=620,ptmxmode=000\n"
    "26 22 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:5 - sysfs sysfs rw,seclabel\n"
    "27 22 0:24 / /run rw,nosuid,nodev shared:11 - tmpfs tmpfs "
    "rw,seclabel,size=3256400k,nr_inodes=819200,mode=755,inode64\n"
    "28 26 0:25 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:6 - cgroup2 cgroup2 "
    "rw,seclabel,nsdelegate,memory_recursiveprot\n"
    "29 22 0:19 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "30 26 0:26 / /sys/fs/selinux rw,nosuid,noexec,relatime shared:7 - selinuxfs selinuxfs rw\n"
    "31 22 0:32 / /tmp rw,nosuid,nodev shared:17 - tmpfs tmpfs "
    "rw,seclabel,size=8141000k,nr_inodes=1048576,inode64\n"
    "32 22 0:21 /home /home rw,relatime shared:18 - btrfs /dev/vda3 "
    "rw,seclabel,compress=zstd:1,space_cache=v2,subvolid=256,subvol=/home\n"
    "33 22 252:2 / /boot rw,relatime shared:19 - ext4 /dev/vda2 rw,seclabel\n"
    "34 33 252:1 / /boot/efi rw,relatime shared:20 - vfat /dev/vda1 "
    "rw,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=winnt,errors=remount-ro\n"
    "35 27 0:40 / /run/user/1000 rw,nosuid,nodev,relatime shared:300 - tmpfs tmpfs "
    "rw,seclabel,size=1628196k,nr_inodes=407049,mode=700,uid=1000,gid=1000,inode64\n"
    "36 35 0:41 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:320 - fuse.gvfsd-fuse "
    "gvfsd-fuse rw,user_id=1000,group_id=1000\n"
    "37 35 0:42 / /run/user/1000/doc rw,nosuid,nodev,relatime shared:338 - fuse.portal portal "
    "rw,user_id=1000,group_id=1000\n"
    "38 22 0:43 / /var/lib/nfs/rpc_pipefs rw,relatime shared:310 - rpc_pipefs sunrpc rw\n"
    "39 27 8:17 / /run/media/alice/Backup\\040Disk rw,nosuid,nodev,relatime shared:400 - ext4 "
    "/dev/sdb1 rw,seclabel\n";

// A Docker container: an overlay root, the engine's bind-mounted files and
// a bind-mounted project directory.
const char kContainer[] =
    "1450 1161 0:95 / / rw,relatime master:519 - overlay overlay "
    "rw,lowerdir=/var/lib/docker/overlay2/l/ABC:/var/lib/docker/overlay2/l/DEF,upperdir=/var/lib/"
    "docker/overlay2/1f2e/diff,workdir=/var/lib/docker/overlay2/1f2e/work\n"
    "1451 1450 0:98 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "1452 1450 0:99 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64\n"
    "1453 1452 0:100 / /dev/pts rw,nosuid,noexec,relatime - devpts devpts "
    "rw,gid=5,mode=620,ptmxmode=666\n"
    "1454 1450 0:101 / /sys ro,nosuid,nodev,noexec,relatime - sysfs sysfs ro\n"
    "1455 1454 0:30 / /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup "
    "rw,nsdelegate,memory_recursiveprot\n"
    "1456 1452 0:97 / /dev/mqueue rw,nosuid,nodev,noexec,relatime - mqueue mqueue rw\n"
    "1457 1452 0:102 / /dev/shm rw,nosuid,nodev,noexec,relatime - tmpfs shm "
    "rw,size=65536k,inode64\n"
    "1458 1450 8:1 /var/lib/docker/containers/3c9d/resolv.conf /etc/resolv.conf rw,relatime - ext4 "
    "/dev/sda1 rw,discard,errors=remount-ro\n"
    "1459 1450 8:1 /var/lib/docker/containers/3c9d/hostname /etc/hostname rw,relatime - ext4 "
    "/dev/sda1 rw,discard,errors=remount-ro\n"
    "1460 1450 8:1 /var/lib/docker/containers/3c9d/hosts /etc/hosts rw,relatime - ext4 /dev/sda1 "
    "rw,discard,errors=remount-ro\n"
    "1461 1450 8:1 /home/dev/project /workspace rw,relatime - ext4 /dev/sda1 "
    "rw,discard,errors=remount-ro\n"
    "1162 1452 0:100 /0 /dev/console rw,nosuid,noexec,relatime - devpts devpts "
    "rw,gid=5,mode=620,ptmxmode=666\n"
    "1163 1451 0:98 /bus /proc/bus ro,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "1164 1451 0:103 / /proc/acpi ro,relatime - tmpfs tmpfs ro,inode64\n"
    "1165 1451 0:99 /null /proc/kcore rw,nosuid - tmpfs tmpfs rw,size=65536k,mode=755,inode64\n";

// A Debian laptop with /home of its own, a USB stick and a DVD that udisks
// mounted, an NFS share behind systemd's automount, an sshfs mount, and a
// disk mounted over /mnt after another one was mounted inside /mnt.
const char kLaptop[] =
    "21 26 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "22 26 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 26 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev "
    "rw,size=3988k,nr_inodes=997000,mode=755,inode64\n"
    "25 26 0:23 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs "
    "rw,size=801000k,mode=755,inode64\n"
    "26 1 259:3 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p3 rw,errors=remount-ro\n"
    "27 23 0:24 / /dev/shm rw,nosuid,nodev shared:3 - tmpfs tmpfs rw,inode64\n"
    "40 26 259:4 / /home rw,relatime shared:30 - ext4 /dev/nvme0n1p4 rw\n"
    "41 26 259:1 / /boot/efi rw,relatime shared:31 - vfat /dev/nvme0n1p1 "
    "rw,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=mixed,utf8,errors=remount-ro\n"
    "43 26 0:46 / /srv/share rw,relatime shared:33 - autofs systemd-1 "
    "rw,fd=49,pgrp=1,timeout=0,minproto=5,maxproto=5,direct,pipe_ino=20851\n"
    "44 43 0:47 / /srv/share rw,relatime shared:34 - nfs4 fileserver.lan:/export/share "
    "rw,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys,"
    "clientaddr=192.168.1.20,local_lock=none,addr=192.168.1.10\n"
    "45 25 0:48 / /run/user/1000 rw,nosuid,nodev,relatime shared:300 - tmpfs tmpfs "
    "rw,size=800996k,nr_inodes=200249,mode=700,uid=1000,gid=1000,inode64\n"
    "46 26 8:2 / /mnt/old rw,relatime shared:35 - ext4 /dev/sda2 rw\n"
    "47 26 8:3 / /mnt rw,relatime shared:36 - ext4 /dev/sda3 rw\n"
    "50 26 8:17 / /media/bob/KINGSTON rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdb1 "
    "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,"
    "showexec,utf8,flush,errors=remount-ro\n"
    "51 26 11:0 / /media/bob/FAMILY_2019 ro,nosuid,nodev,relatime shared:41 - udf /dev/sr0 "
    "ro,uid=1000,gid=1000,iocharset=utf8\n"
    "52 40 0:49 / /home/bob/remote rw,nosuid,nodev,relatime shared:42 - fuse.sshfs "
    "bob@build.lan:/srv/build rw,user_id=1000,group_id=1000\n";

// One machine: its mount table, the answers it would give about its devices and paths, and the
// drives that must come out. With the answers held as data, the test depends neither on the disks
// of the computer it runs on nor on their labels.
struct TableCase {
    const char* name;
    const char* mountInfo;
    // Devices reported as removable, by their source path. Being in here does not settle the kind:
    // /dev/sr0 is listed as removable on the laptop and still has to come out as a CD drive.
    std::set<std::string> removable;
    // Label by device, not by mount point, so two mounts of one device share it: /dev/vda3 gives
    // the name "fedora" to both "/" and /home. A device without an entry has no label.
    std::map<std::string, std::string> labels;
    std::set<std::string> files; // mount points that are single files
    // In order of the root path, not of the mount table: on the laptop the DVD (id 51) comes
    // before the USB stick (id 50) because its path sorts first. The comparison is exact, so a
    // drive too many, one missing or two swapped all fail.
    std::vector<Volume> expected;
};

// A fixed drive is named by its label, or without one by the last part of its source: /dev/sda3
// gives "sda3", and the container's root gives "overlay". A removable drive has an empty name even
// when its device has a label, as the laptop's USB stick does. A network drive keeps its whole
// remote source. Mounting part of a file system does not rule a mount out: /home in the second
// table and /workspace in the container are such mounts and are listed, while the container's
// three files under /etc are not. /srv/share is mounted twice, and the share on top of the
// automount entry is the one that counts.
const TableCase kTables[] = {
    {"Ubuntu desktop", kUbuntuDesktop, {}, {}, {}, {{"/", VolumeKind::Fixed, "nvme0n1p2"}}},
    {"Fedora",
     kFedora,
     {"/dev/sdb1"},
     {{"/dev/vda3", "fedora"}, {"/dev/sdb1", "Backup Disk"}},
     {},
     {{"/", VolumeKind::Fixed, "fedora"},
      {"/home", VolumeKind::Fixed, "fedora"},
      {"/run/media/alice/Backup Disk", VolumeKind::Removable, ""}}},
    {"container",
     kContainer,
     {},
     {},
     {"/etc/resolv.conf", "/etc/hostname", "/etc/hosts"},
     {{"/", VolumeKind::Fixed, "overlay"}, {"/workspace", VolumeKind::Fixed, "sda1"}}},
    {"laptop with a USB stick and an NFS share",
     kLaptop,
     {"/dev/sdb1", "/dev/sr0"},
     {{"/dev/nvme0n1p4", "home"}, {"/dev/sr0", "FAMILY_2019"}, {"/dev/sdb1", "KINGSTON"}},
     {},
     {{"/", VolumeKind::Fixed, "nvme0n1p3"},
      {"/home", VolumeKind::Fixed, "home"},
      {"/home/bob/remote", VolumeKind::Network, "bob@build.lan:/srv/build"},
      {"/media/bob/FAMILY_2019", VolumeKind::CdRom, "FAMILY_2019"},
      {"/media/bob/KINGSTON", VolumeKind::Removable, ""},
      {"/mnt", VolumeKind::Fixed, "sda3"}, // /mnt/old lies hidden beneath it
      {"/srv/share", VolumeKind::Network, "fileserver.lan:/export/share"}}},
};

// The facts of one table's machine; every question asked lands in `asked`.
DeviceFacts factsOf(const TableCase& table, std::vector<std::string>& asked) {
    // The three functions refer to `table` and `asked` and do not copy them, so both must outlive
    // the returned facts. The callers keep them in the loop body and use the facts within a single
    // call.
    DeviceFacts facts;
    facts.removable = [&](const std::string& device) {
        asked.push_back(device);
        return table.removable.count(device) > 0;
    };
    // An unknown device gives an empty label and no failure. That is how the tables reach the
    // fallback name: /dev/nvme0n1p2 has no label in the first one, so its drive is called
    // "nvme0n1p2".
    facts.label = [&](const std::string& device) {
        asked.push_back(device);
        const auto found = table.labels.find(device);
        return found == table.labels.end() ? std::string() : found->second;
    };
    // Paths count as directories unless the table names them as files, so a case has to list just
    // the exceptions. The container's /etc/hosts gives false here, its /workspace gives true.
    facts.isDirectory = [&](const std::string& mountPoint) {
        asked.push_back(mountPoint);
        return table.files.count(mountPoint) == 0;
    };
    return facts;
}

// Snap images, runtime and memory file systems, /boot/efi, container layers
// and bind-mounted files were all listed as drives.
TEST(volumesFromMounts, ListsWhatUsersCallDrivesOnRealMachines) {
    for (const TableCase& table : kTables) {
        SCOPED_TRACE(table.name);
        // factsOf needs a place to record the questions, but this test does not look at it; the
        // next one does.
        std::vector<std::string> asked;
        EXPECT_EQ(volumesFromMounts(parseMountInfo(table.mountInfo), factsOf(table, asked)),
                  table.expected);
    }
}

// Works on the questions and not on the drives: the fact functions record what they are asked, and
// each record is then matched against the mount table it came from.
TEST(volumesFromMounts, AsksOnlyAboutDevicesAndBindMounts) {
    // Asking about a network mount could wait on its server, and looking at
    // an automount trigger would mount it: only devices are asked about,
    // and only mounts of part of a file system are looked at.
    for (const TableCase& table : kTables) {
        SCOPED_TRACE(table.name);
        std::vector<std::string> asked;
        // Kept in a variable, unlike in the test above, because the check below has to look up the
        // entry behind each question.
        const std::vector<MountEntry> mounts = parseMountInfo(table.mountInfo);
        // The drives themselves are dropped; the call is made for the questions it leaves in
        // `asked`.
        volumesFromMounts(mounts, factsOf(table, asked));
        for (const std::string& what : asked) {
            // A root other than "/" marks a mount of part of a file system. /workspace passes, as
            // its root is /home/dev/project. The laptop's /srv/share would not: both of its
            // entries have the root "/", and looking at that path is what could set off the
            // automount.
            const bool bindMount = std::any_of(mounts.begin(), mounts.end(), [&](const auto& m) {
                return m.mountPoint == what && m.root != "/";
            });
            // rfind with position 0 can match just at the start, so this is a prefix test:
            // /dev/sdb1 passes, while a remote source such as fileserver.lan:/export/share fails
            // and is printed.
            EXPECT_TRUE(what.rfind("/dev/", 0) == 0 || bindMount) << what;
        }
    }
}

// A small mount table and the roots that must be left of it. Kinds and names are not compared,
// since these cases are about reachability alone.
struct HiddenCase {
    const char* name;
    const char* mountInfo;
    std::vector<std::string> roots;
};

TEST(volumesFromMounts, CountsOnlyTheMountThatPathsReach) {
    // The parent id tells the second case from the third, though both mount /data and /data/more.
    // In the second, /data/more hangs from mount 2, the one at /data, so a path gets to it through
    // there. In the third it hangs from mount 1, and /data was then mounted over the directory it
    // sits in, so a path into /data ends up in mount 2 and never meets it. In the first case mount
    // 3 covers mount 2 at the same point, and /data must appear once, not twice. In the last,
    // mounts 1 and 2 are each other's parent, so a walk up the parents has to stop by itself.
    const HiddenCase cases[] = {
        {"mounted over at the same point",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n"
         "3 2 8:3 / /data rw - ext4 /dev/sda3 rw\n",
         {"/", "/data"}},
        {"a mount inside a mount",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n"
         "3 2 8:3 / /data/more rw - ext4 /dev/sda3 rw\n",
         {"/", "/data", "/data/more"}},
        {"hidden by a later mount above it",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "3 1 8:3 / /data/more rw - ext4 /dev/sda3 rw\n"
         "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n",
         {"/", "/data"}},
        {"a loop of parents ends",
         "1 2 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 8:2 / /data rw - ext4 /dev/sda2 rw\n",
         {"/", "/data"}},
    };
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> roots;
        // `{}` stands for device facts in which this test sets nothing, so the reachable roots
        // must come out without an answer from any machine.
        for (const Volume& volume : volumesFromMounts(parseMountInfo(c.mountInfo), {}))
            roots.push_back(volume.root);
        // Compared as a list, so the order by path and a root listed twice matter as well.
        EXPECT_EQ(roots, c.roots);
    }
}

// A path and the mount point that must be found for it.
struct RootCase {
    const char* path;
    const char* root;
};

TEST(volumeRootOf, TakesTheLongestMountPointHoldingThePath) {
    // The roots overlap on purpose: /mnt/a/b/c/d lies below "/", /mnt/a and /mnt/a/b, and the
    // longest of them has to win, wherever it stands in the list.
    const std::vector<Volume> volumes = {{"/", VolumeKind::Fixed, "vda"},
                                         {"/mnt/a", VolumeKind::Fixed, "a"},
                                         {"/mnt/a/b", VolumeKind::Network, "b"},
                                         {"/media/USB STICK", VolumeKind::Removable, ""}};
    // A root holds a path when the two are equal or when the path goes on with a slash after it.
    // /mnt/ab begins with /mnt/a but goes on with "b", so it falls back to "/". The root "/" is
    // the exception that a plain slash test would miss: in /home/me the character after it is
    // already "h". /mnt is shorter than /mnt/a and belongs to "/" too.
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
        EXPECT_EQ(volumeRootOf(volumes, c.path), c.root);
    }
    // Without "/" in the list a path can lie on no volume at all. The answer is then an empty
    // string, which callers have to tell from a real root.
    EXPECT_EQ(volumeRootOf({{"/data", VolumeKind::Fixed, "d"}}, "/home"), "");
}

} // namespace
