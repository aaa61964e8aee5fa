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
std::vector<MountEntry> ParseMountInfo(const std::string& text);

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
};

// The drives among the mounts, ordered by mount point. A mount point that
// is mounted over counts once, with its topmost mount.
std::vector<Volume> VolumesFromMounts(const std::vector<MountEntry>& mounts,
                                      const DeviceFacts& facts);

// The drives of the running system.
std::vector<Volume> MountedVolumes();

// The root of the volume that holds `path` (an absolute path without a
// trailing "/" except at "/"): the longest mount point that is `path` or
// one of its parents. Empty when no volume holds it.
std::string VolumeRootOf(const std::vector<Volume>& volumes, const std::string& path);
