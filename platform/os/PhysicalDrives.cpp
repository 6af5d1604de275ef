#include "platform/os/PhysicalDrives.h"

#include "platform/os/AlignedMemory.h"
#include "platform/os/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace qemos {

namespace {

bool IsWholeDisk(const std::string& name)
{
    static const char* const notDisks[] = { "loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd" };
    for (const char* prefix : notDisks)
        if (name.compare(0, std::strlen(prefix), prefix) == 0)
            return false;
    return !name.empty() && name[0] != '.';
}

std::vector<std::string> DrivePaths()
{
    std::vector<std::string> paths;
    if (const char* list = std::getenv("QEM_PHYSICAL_DRIVES")) {
        std::string text(list);
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = text.find(':', start);
            const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!item.empty())
                paths.push_back(item);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return paths;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir("/sys/block")) {
        while (const dirent* entry = readdir(dir))
            if (IsWholeDisk(entry->d_name))
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        paths.push_back("/dev/" + name);
    return paths;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::string PhysicalDrivePath(int number)
{
    const std::vector<std::string> paths = DrivePaths();
    if (number < 0 || static_cast<std::size_t>(number) >= paths.size())
        return std::string();
    return paths[static_cast<std::size_t>(number)];
}

int OpenPhysicalDrive(int number, int& fd, bool& directUsed)
{
    fd = -1;
    directUsed = false;
    const std::string path = PhysicalDrivePath(number);
    if (path.empty())
        return ENOENT;
    FileOpenRequest request;
    request.read = true;
    request.direct = true;
    return OpenFile(path, request, fd, directUsed);
}

int ReadDriveGeometry(int fd, DriveGeometry& geometry)
{
    geometry = DriveGeometry();
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return errno;
    if (S_ISREG(st.st_mode)) {
        geometry.size = st.st_size;
        return 0;
    }
    if (!S_ISBLK(st.st_mode))
        return ENOTBLK;
    int sector = 0;
    if (ioctl(fd, BLKSSZGET, &sector) == 0 && sector > 0)
        geometry.sectorSize = sector;
    std::uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0)
        geometry.size = static_cast<std::int64_t>(bytes);
    hd_geometry chs {};
    if (ioctl(fd, HDIO_GETGEO, &chs) == 0 && chs.sectors > 0)
        geometry.sectorsPerTrack = chs.sectors;
    // /sys/dev/block/<major>:<minor>/removable tells removable media.
    const std::string removable = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                  std::to_string(minor(st.st_rdev)) + "/removable";
    std::ifstream file(removable);
    int flag = 0;
    if (file >> flag)
        geometry.fixed = flag == 0;
    return 0;
}

int ReadDriveBytes(int fd, int sectorSize, std::int64_t position, void* out, int length, int& done)
{
    done = 0;
    if (fd < 0 || !out || length < 0 || position < 0)
        return EINVAL;
    if (length == 0)
        return 0;
    const std::int64_t unit = std::max(sectorSize, 4096);
    const std::int64_t first = position / unit * unit;
    const std::int64_t end = position + length;
    const std::int64_t last = (end + unit - 1) / unit * unit;
    const std::size_t span = static_cast<std::size_t>(last - first);
    void* memory = AllocateAligned(span, static_cast<std::size_t>(unit), nullptr);
    if (!memory)
        return ENOMEM;
    std::unique_ptr<void, FreeDeleter> block(memory);
    std::size_t got = 0;
    while (got < span) {
        const ssize_t n = pread(fd, static_cast<char*>(memory) + got, span - got, first + static_cast<std::int64_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const std::int64_t skip = position - first;
    const std::int64_t available = static_cast<std::int64_t>(got) - skip;
    const int copy = available <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(available, length));
    if (copy > 0)
        std::memcpy(out, static_cast<char*>(memory) + skip, static_cast<std::size_t>(copy));
    done = copy;
    return 0;
}

int CountUsedPartitions(int fd, int sectorSize, int& used)
{
    used = 0;
    unsigned char sector[512];
    int done = 0;
    if (const int error = ReadDriveBytes(fd, sectorSize, 0, sector, sizeof sector, done))
        return error;
    if (done < 512 || sector[510] != 0x55 || sector[511] != 0xAA)
        return 0;
    for (int entry = 0; entry < 4; ++entry)
        if (sector[446 + 16 * entry + 4] != 0)
            ++used;
    return 0;
}

}  // namespace qemos
