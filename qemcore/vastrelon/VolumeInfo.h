// The volume (mounted file system) that holds a path: its free and total
// space and its file-system type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vastrelon {

class VolumeInfo {
public:
    // Queries the volume once. A path without any '/' names no volume: the
    // file-system name stays empty (the sizes are still asked for the path).
    explicit VolumeInfo(const std::string& path);
    virtual ~VolumeInfo();
    VolumeInfo(const VolumeInfo&) = delete;
    VolumeInfo& operator=(const VolumeInfo&) = delete;

    // Bytes available to the caller / total bytes of the file system that
    // holds the path; 0 when the path is empty or the query fails.
    std::uint64_t GetFreeBytes() const;
    std::uint64_t GetTotalBytes() const;

    // The file-system type as the system names it ("ext4", "xfs", "cvfs",
    // ...); empty when the query failed.
    std::string GetFileSystemName() const;

    // A file system shared between machines (StorNext, CXFS).
    bool IsSharedFileSystem() const;

    // True when the file system of the path's volume suits unbuffered
    // (direct) I/O of media files: the local disk file systems and StorNext.
    static bool SupportsUnbufferedIo(const std::string& path);

private:
    struct Record;
    std::unique_ptr<Record> mRecord;
};

} // namespace vastrelon
