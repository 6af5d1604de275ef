#include "platform/os/TempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace qemos {

std::string TempFolder()
{
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "/tmp";
}

namespace {

// mkstemp of "<folder>/<prefix>XXXXXX": the open descriptor, or -1 with
// error set.
int MakeTempFile(const std::string& folder, const std::string& prefix, std::string& path, int& error)
{
    path.clear();
    error = 0;
    if (folder.find('\0') != std::string::npos || prefix.find('\0') != std::string::npos ||
        prefix.find('/') != std::string::npos) {
        error = EINVAL;
        return -1;
    }
    std::string pattern = folder.empty() ? "." : folder;
    if (pattern.back() != '/')
        pattern += '/';
    pattern += prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = errno;
        return -1;
    }
    path = name.data();
    return fd;
}

}  // namespace

int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path)
{
    int error = 0;
    const int fd = MakeTempFile(folder, prefix, path, error);
    if (fd < 0)
        return error;
    ::close(fd);
    return 0;
}

std::FILE* OpenShortLivedTempFile(const std::string& prefix, int& error)
{
    std::string path;
    const int fd = MakeTempFile(TempFolder(), prefix, path, error);
    if (fd < 0)
        return nullptr;
    ::unlink(path.c_str());
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file) {
        error = errno;
        ::close(fd);
    }
    return file;
}

}  // namespace qemos
