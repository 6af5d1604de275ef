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
// mount of its nearest existing parent.
int QueryVolume(const std::string& path, VolumeFacts& facts);

// Bytes available to the caller and total bytes of the file system that
// holds path (which must exist).
int QueryDiskSpace(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes);

} // namespace qemos
