#include "platform/os/Volumes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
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
        const size_t start = i + 1 + marker.size();
        if (text[i] == '\\' && start + count <= text.size() && text.compare(i + 1, marker.size(), marker) == 0) {
            const std::string digits = text.substr(start, count);
            if (digits.find_first_not_of(valid) == std::string::npos) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, base));
                i = start + count - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string RealPath(const std::string& path)
{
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
    std::string probe = path;
    for (;;) {
        resolved = RealPath(probe);
        if (!resolved.empty())
            return 0;
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            return error;
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        const auto slash = probe.rfind('/');
        if (slash == std::string::npos) {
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
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string LabelOf(const std::string& source)
{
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
        if (RealPath(folder + "/" + name) == device) {
            label = Unescape(name, "x", 2, 16);
            break;
        }
    }
    closedir(dir);
    return label;
}

} // namespace

int QueryVolume(const std::string& path, VolumeFacts& facts)
{
    facts = VolumeFacts();
    if (path.empty())
        return ENOENT;
    if (path.find('\0') != std::string::npos)
        return EINVAL;
    std::string resolved;
    if (const int error = ResolveExisting(path, resolved))
        return error;
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return ENOENT;
    // Fields: id parent major:minor root mount-point options [optional...] - type source super-options
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        size_t dash = 0;
        while (dash < parts.size() && parts[dash] != "-")
            ++dash;
        if (parts.size() < 5 || dash + 2 >= parts.size())
            continue;
        const std::string mountPoint = Unescape(parts[4], "", 3, 8);
        if (!Contains(mountPoint, resolved))
            continue;
        // The longest mount point wins; of equal ones the later mount
        // (listed later) hides the earlier.
        if (found && mountPoint.size() < facts.mountPoint.size())
            continue;
        facts.mountPoint = mountPoint;
        facts.fileSystem = Unescape(parts[dash + 1], "", 3, 8);
        facts.source = Unescape(parts[dash + 2], "", 3, 8);
        found = true;
    }
    if (!found)
        return ENOENT;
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
    freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    totalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    return 0;
}

} // namespace qemos
