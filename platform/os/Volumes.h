// What GetVolumeInformation and GetDiskFreeSpaceEx tell about the volume
// that holds a path, from /proc/self/mountinfo, /dev/disk/by-label and
// statvfs.
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace qemos {

struct VolumeFacts {
    std::string mountPoint;
    std::string fileSystem; // the type as the kernel names it ("ext4", "xfs", "nfs4", ...)
    std::string source;     // the mounted device or remote source
    std::string label;      // the file-system label; empty when it has none
};

// The mount that holds path. A path that does not exist yet belongs to the
// mount of its nearest existing parent. When the mount table has no entry
// that holds it (inside a container or a chroot the table names the mounts
// of the outside view) or cannot be read, the facts come from the folder
// itself: its file system's type (statfs) and, as mount point, the highest
// folder above it on the same device; source and label stay empty.
int QueryVolume(const std::string& path, VolumeFacts& facts);
// A seam for tests that need the facts of volumes this machine does not
// have (a shared-storage file system): while a hook is set, the first form
// of QueryVolume answers through it. nullptr restores the system's answer.
using VolumeQueryHook = int (*)(const std::string& path, VolumeFacts& facts);
void SetVolumeQueryHook(VolumeQueryHook hook);
// The same with the mount table read from mountTable (a file in the form of
// /proc/self/mountinfo).
int QueryVolume(const std::string& path, const std::string& mountTable, VolumeFacts& facts);

// One line of the mount table: its mount point, file-system type and source
// with the table's octal escapes (\040 for a blank) undone; false for a line
// without them.
bool ParseMountInfoLine(const std::string& line, std::string& mountPoint, std::string& fileSystem,
                        std::string& source);
// A label as udev names its link in /dev/disk/by-label, with its \xHH escapes
// undone.
std::string UnescapeLabel(const std::string& name);

// Bytes available to the caller and total bytes of the file system that
// holds path (which must exist).
int QueryDiskSpace(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes);

} // namespace qemos
