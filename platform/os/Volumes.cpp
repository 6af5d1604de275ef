/*
 * Finds the mount that holds a path, with its file system, source and label, and measures the
 * space on it. QueryVolume resolves the path to something that exists, scans the mount table for
 * the longest mount point containing it, and asks the folder itself through statfs and stat when
 * no line matches. The label comes last, from the source of the line that won. The atomic hook is
 * the one piece of state kept between calls, and the two-argument QueryVolume consults it before
 * anything else.
 */
#include "platform/os/Volumes.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace qemos {

namespace {

// Replaces every '\' + marker + count digits of base by the byte they name.
// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo (octal);
// udev escapes unsafe characters of labels as \xHH.
std::string Unescape(const std::string& text, const std::string& marker, size_t count, int base)
{
    const char* valid = base == 8 ? "01234567" : "0123456789abcdefABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Index of the first digit. For "\040" at i = 0 with an empty marker, start is 1 and i
        // ends at 3, so the loop goes on behind the escape.
        const size_t start = i + 1 + marker.size();
        if (text[i] == '\\' && start + count <= text.size() && text.compare(i + 1, marker.size(), marker) == 0) {
            const std::string digits = text.substr(start, count);
            if (digits.find_first_not_of(valid) == std::string::npos) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, base));
                i = start + count - 1;
                continue;
            }
        }
        // A backslash that does not begin a complete escape is copied like any other character.
        out += text[i];
    }
    return out;
}

std::string RealPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which has to be freed here. On failure
    // errno is left for ResolveExisting to read.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The resolved form of path or of its nearest existing parent.
int ResolveExisting(const std::string& path, std::string& resolved)
{
    // With only /data present, "/data/new/file" is tried whole, then as "/data/new", then as
    // "/data". A relative name without a slash ends at ".".
    std::string probe = path;
    for (;;) {
        resolved = RealPath(probe);
        if (!resolved.empty())
            return 0;
        const int error = errno;
        // Only a missing component sends the search upwards; other errors, such as a refused
        // permission, go to the caller.
        if (error != ENOENT && error != ENOTDIR)
            return error;
        // Otherwise cutting at the last slash of "a/b/" would give "a/b" again instead of "a". A
        // lone "/" is kept.
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        const auto slash = probe.rfind('/');
        if (slash == std::string::npos) {
            // The working folder is the last resort of a relative path, so its failure ends the
            // loop.
            if (probe == ".")
                return error;
            probe = ".";
        } else {
            probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
        }
    }
}

bool Contains(const std::string& mountPoint, const std::string& path)
{
    // The root needs its own case: in "/home" the character after the prefix "/" is 'h', not a
    // slash.
    if (mountPoint == "/")
        return true;
    // The prefix must end at a component border: "/data" holds "/data" and "/data/x" but not
    // "/database". A path shorter than the mount point fails the comparison, so the index stays in
    // range.
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string LabelOf(const std::string& source)
{
    // Sources such as "tmpfs" or "server:/export" name no device node and have no label to look
    // up.
    if (source.empty() || source[0] != '/')
        return {};
    const std::string device = RealPath(source);
    if (device.empty())
        return {};
    const std::string folder = "/dev/disk/by-label";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {};
    std::string label;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The entries are links to device nodes, so both sides are compared in resolved form.
        if (RealPath(folder + "/" + name) == device) {
            label = Unescape(name, "x", 2, 16);
            break;
        }
    }
    closedir(dir);
    return label;
}

// The name under which the kernel lists a file system, by the magic number
// statfs gives for it.
std::string FileSystemName(long type)
{
    struct Known {
        unsigned long magic;
        const char* name;
    };
    static const Known known[] = {
        {0xEF53, "ext4"},        {0x58465342, "xfs"},   {0x9123683E, "btrfs"},  {0x01021994, "tmpfs"},
        {0x794C7630, "overlay"}, {0x6969, "nfs"},       {0xFF534D42, "cifs"},   {0xFE534D42, "smb2"},
        {0x4D44, "vfat"},        {0x5346544E, "ntfs"},  {0x7366746E, "ntfs3"},  {0x9FA0, "proc"},
        {0x62656572, "sysfs"},   {0x1373, "devfs"},     {0x65735546, "fuse"},   {0x2FC12FC1, "zfs"},
        {0xF15F, "ecryptfs"},    {0x3153464A, "jfs"},   {0x52654973, "reiserfs"}, {0x858458F6, "ramfs"},
        {0x73717368, "squashfs"}, {0x01161970, "gfs2"}, {0x0BD00BD0, "lustre"}, {0x6E736673, "nsfs"},
    };
    // Compared as unsigned, because where long has 32 bits a magic such as 0xFF534D42 arrives
    // negative.
    for (const Known& k : known)
        if (k.magic == static_cast<unsigned long>(type))
            return k.name;
    // An unlisted type is still reported, as its number in hex.
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(type));
    return text;
}

// The facts of the file system that holds resolved, asked of the folder
// itself: its type, and the highest folder above it on the same device as
// the mount point.
int FactsFromFolder(const std::string& resolved, VolumeFacts& facts)
{
    struct statfs info;
    if (statfs(resolved.c_str(), &info) != 0)
        return errno;
    struct stat own;
    if (stat(resolved.c_str(), &own) != 0)
        return errno;
    // Climbs while the parent has the same device number. If /mnt/a is on another device than
    // /mnt, "/mnt/a/b" ends at "/mnt/a". A parent that stat cannot read ends the climb as well.
    std::string mountPoint = resolved;
    while (mountPoint != "/") {
        const auto slash = mountPoint.rfind('/');
        const std::string parent = slash == 0 || slash == std::string::npos ? "/" : mountPoint.substr(0, slash);
        struct stat above;
        if (stat(parent.c_str(), &above) != 0 || above.st_dev != own.st_dev)
            break;
        mountPoint = parent;
    }
    facts.mountPoint = mountPoint;
    facts.fileSystem = FileSystemName(static_cast<long>(info.f_type));
    return 0;
}

} // namespace

bool ParseMountInfoLine(const std::string& line, std::string& mountPoint, std::string& fileSystem,
                        std::string& source)
{
    // Fields: id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part)
        parts.push_back(part);
    // The first six fields are always there, so the search for the separator starts behind them.
    // In "24 1 8:2 / /data rw shared:1 - ext4 /dev/sda2 rw" dash becomes 7, the type is field 8
    // and the source field 9.
    size_t dash = 6;
    while (dash < parts.size() && parts[dash] != "-")
        ++dash;
    if (parts.size() < 5 || dash + 2 >= parts.size())
        return false;
    // Unescaped only after the split: until then a blank inside a name is \040 and cannot break
    // the field in two.
    mountPoint = Unescape(parts[4], "", 3, 8);
    fileSystem = Unescape(parts[dash + 1], "", 3, 8);
    source = Unescape(parts[dash + 2], "", 3, 8);
    return true;
}

std::string UnescapeLabel(const std::string& name)
{
    return Unescape(name, "x", 2, 16);
}

namespace {
std::atomic<VolumeQueryHook> gVolumeQueryHook{nullptr};
}  // namespace

void SetVolumeQueryHook(VolumeQueryHook hook)
{
    gVolumeQueryHook.store(hook);
}

int QueryVolume(const std::string& path, VolumeFacts& facts)
{
    // Loaded once, so that a hook removed by another thread meanwhile cannot turn into a null
    // call.
    if (const VolumeQueryHook hook = gVolumeQueryHook.load()) {
        facts = VolumeFacts();
        return hook(path, facts);
    }
    return QueryVolume(path, "/proc/self/mountinfo", facts);
}

int QueryVolume(const std::string& path, const std::string& mountTable, VolumeFacts& facts)
{
    facts = VolumeFacts();
    if (path.empty())
        return ENOENT;
    // The system calls take C strings and would silently act on the part before the NUL.
    if (path.find('\0') != std::string::npos)
        return EINVAL;
    std::string resolved;
    if (const int error = ResolveExisting(path, resolved))
        return error;
    bool found = false;
    std::ifstream in(mountTable);
    std::string line;
    // A table that cannot be opened skips the loop and leads to the same fallback as one without a
    // match.
    while (in && std::getline(in, line)) {
        std::string mountPoint, fileSystem, source;
        if (!ParseMountInfoLine(line, mountPoint, fileSystem, source) || !Contains(mountPoint, resolved))
            continue;
        // The longest mount point wins; of equal ones the later mount
        // (listed later) hides the earlier.
        if (found && mountPoint.size() < facts.mountPoint.size())
            continue;
        facts.mountPoint = mountPoint;
        facts.fileSystem = fileSystem;
        facts.source = source;
        found = true;
    }
    if (!found)
        return FactsFromFolder(resolved, facts);
    // Looked up once, for the winning mount only. A label that is not found stays empty and does
    // not fail the query.
    facts.label = LabelOf(facts.source);
    return 0;
}

int QueryDiskSpace(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes)
{
    freeBytes = 0;
    totalBytes = 0;
    if (path.empty())
        return ENOENT;
    if (path.find('\0') != std::string::npos)
        return EINVAL;
    struct statvfs info;
    if (statvfs(path.c_str(), &info) != 0)
        return errno;
    // f_bavail leaves out the blocks reserved for privileged users, while the total below counts
    // them. Both are in units of f_frsize, and the cast makes the product 64 bits wide.
    freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    totalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    return 0;
}

} // namespace qemos
