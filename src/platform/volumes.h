#pragma once

#include <functional>
#include <string>
#include <vector>

// The drives of this program are the mounted volumes of real file systems,
// read from the kernel's mount table. Nothing here touches a volume itself:
// a volume whose medium is gone or whose server is unreachable must never
// block the window that lists it.

// One line of /proc/self/mountinfo, as far as the drive box needs it.
struct MountEntry {
    int id = 0;
    int parent = 0;
    // The directory of the mounted file system that appears at the mount
    // point: "/" for a whole file system, something else for a bind mount
    // or a subvolume.
    std::string root;
    std::string mountPoint;
    std::string fsType;
    std::string source;

    bool operator==(const MountEntry&) const = default;
};

// Reads the text of /proc/self/mountinfo (see proc(5)):
//   ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
// Fields are separated by single spaces; a space, tab, newline or backslash
// inside a path is written as a three-digit octal escape (\040). Lines that
// do not have this shape are skipped.
std::vector<MountEntry> parseMountInfo(const std::string& text);

enum class VolumeKind { Removable, Fixed, CdRom, Ram, Network };

struct Volume {
    std::string root; // the mount point
    VolumeKind kind = VolumeKind::Fixed;
    // Fixed, CD and RAM volumes: the label, or the device's or the file
    // system's name when there is none. Network volumes: the remote source.
    // Removable volumes: empty, their row shows the root alone.
    std::string name;

    bool operator==(const Volume&) const = default;
};

// What the volume table asks about a block device (a source under /dev).
// Both answers come from the kernel's and udev's tables, not from the medium.
struct DeviceFacts {
    std::function<bool(const std::string& device)> removable;
    // The file system label, empty when the device has none.
    std::function<std::string(const std::string& device)> label;
    // Whether a mount point of a local file system is a directory; asked
    // only of mounts of part of a file system, which may be single files.
    std::function<bool(const std::string& mountPoint)> isDirectory;
};

// The drives among the mounts, ordered by mount point: what a user of the
// desktop calls a drive. That is the root, the disks' file systems mounted
// outside the system's own places (/boot, /run but its /run/media, /snap
// ...), such as /home or removable media under /media, /run/media and /mnt,
// and network file systems. Memory and pseudo file systems, disk images of packages
// (squashfs), container layers, bind mounts of single files and mounts
// hidden beneath another mount are no drives.
std::vector<Volume> volumesFromMounts(const std::vector<MountEntry>& mounts,
                                      const DeviceFacts& facts);

// The drives of the running system.
std::vector<Volume> mountedVolumes();

// The root of the volume that holds `path` (an absolute path without a
// trailing "/" except at "/"): the longest mount point that is `path` or
// one of its parents. Empty when no volume holds it.
std::string volumeRootOf(const std::vector<Volume>& volumes, const std::string& path);
