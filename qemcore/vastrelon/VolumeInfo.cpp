#include "qemcore/vastrelon/VolumeInfo.h"

#include "platform/os/Volumes.h"
#include "qemcore/vastrelon/Log.h"
#include "qemcore/vastrelon/Paths.h"

#include <algorithm>
#include <cctype>

namespace vastrelon {

struct VolumeInfo::Record {
    std::string path;
    std::string label;
    std::string fileSystem;
};

namespace {

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool DiskSpace(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes)
{
    if (path.empty())
        return false;
    const int error = qemos::QueryDiskSpace(path, freeBytes, totalBytes);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("statvfs()", error, path);
        return false;
    }
    return true;
}

} // namespace

VolumeInfo::VolumeInfo(const std::string& path) : mRecord(new Record)
{
    mRecord->path = path;
    if (path.find('/') == std::string::npos)
        return; // no root to ask
    qemos::VolumeFacts facts;
    const int error = qemos::QueryVolume(path, facts);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("volume query", error, path);
        return;
    }
    mRecord->label = facts.label;
    mRecord->fileSystem = facts.fileSystem;
}

VolumeInfo::~VolumeInfo() = default;

std::uint64_t VolumeInfo::GetFreeBytes() const
{
    std::uint64_t freeBytes = 0, totalBytes = 0;
    return DiskSpace(mRecord->path, freeBytes, totalBytes) ? freeBytes : 0;
}

std::uint64_t VolumeInfo::GetTotalBytes() const
{
    std::uint64_t freeBytes = 0, totalBytes = 0;
    return DiskSpace(mRecord->path, freeBytes, totalBytes) ? totalBytes : 0;
}

std::string VolumeInfo::GetFileSystemName() const
{
    return mRecord->fileSystem;
}

bool VolumeInfo::IsSharedFileSystem() const
{
    // StorNext calls itself "cvfs" on Linux and "SNFS" elsewhere.
    const std::string name = Upper(mRecord->fileSystem);
    return name == "SNFS" || name == "CVFS" || name.find("CXFS") != std::string::npos;
}

bool VolumeInfo::SupportsUnbufferedIo(const std::string& path)
{
    static const char* const suitable[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "ntfs", "ntfs3", "vfat", "cvfs"};
    const std::string name = VolumeInfo(normalizedPath(path)).GetFileSystemName();
    return std::find(std::begin(suitable), std::end(suitable), name) != std::end(suitable);
}

} // namespace vastrelon
