#include "platform/os/SystemFolders.h"

#include "platform/os/KnownFolders.h"

#include <cstdlib>

namespace qemos {

std::string LocalAppDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder = data && *data ? std::string(data) : UserHomeFolder() + "/.local/share";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string CommonDocumentsFolder()
{
    return "/srv";
}

std::string ProgramFilesFolder()
{
    return "/opt";
}

std::string CommonProgramFilesFolder()
{
    return "/usr/lib";
}

std::string SystemProgramsFolder()
{
    return "/usr/bin";
}

std::string OperatingSystemFolder()
{
    return "/usr";
}

std::string DesktopFolder()
{
    return UserHomeFolder() + "/Desktop";
}

std::string UserProfileFolder()
{
    return UserHomeFolder();
}

} // namespace qemos
