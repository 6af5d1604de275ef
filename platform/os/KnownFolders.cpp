#include "platform/os/KnownFolders.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qemos {

namespace {

std::string FromEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string HomeFolder()
{
    std::string home = FromEnv("HOME");
    if (!home.empty())
        return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/tmp";
}

}  // namespace

std::string CommonAppDataFolder()
{
    std::string folder = FromEnv("QEM_COMMON_APPDATA");
    return WithoutTrailingSlash(folder.empty() ? "/var/lib" : folder);
}

std::string UserAppDataFolder()
{
    std::string folder = FromEnv("QEM_USER_APPDATA");
    if (folder.empty())
        folder = FromEnv("XDG_CONFIG_HOME");
    if (folder.empty())
        folder = HomeFolder() + "/.config";
    return WithoutTrailingSlash(folder);
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramFolder()
{
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string PipeSocketPath(const std::string& name)
{
    std::string folder = FromEnv("XDG_RUNTIME_DIR");
    if (folder.empty())
        folder = "/tmp";
    return WithoutTrailingSlash(folder) + "/" + name;
}

}  // namespace qemos

namespace qemos {

std::string UserHomeFolder()
{
    return WithoutTrailingSlash(HomeFolder());
}

}  // namespace qemos
