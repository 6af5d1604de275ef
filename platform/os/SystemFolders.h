// The known folders beyond the application-data and program folders of
// KnownFolders.h, mapped onto their Linux counterparts. Paths come back in
// generic form without a trailing '/'.
#pragma once

#include <string>

namespace qemos {

// The user's local (non-roaming) application data: $XDG_DATA_HOME, else
// ~/.local/share.
std::string LocalAppDataFolder();

// Documents shared by all users: /srv.
std::string CommonDocumentsFolder();

// Where programs are installed: /opt.
std::string ProgramFilesFolder();

// Components shared by programs: /usr/lib.
std::string CommonProgramFilesFolder();

// The system's own programs: /usr/bin.
std::string SystemProgramsFolder();

// The operating system's folder: /usr.
std::string OperatingSystemFolder();

// The user's desktop folder: ~/Desktop.
std::string DesktopFolder();

// The user's profile: the home folder.
std::string UserProfileFolder();

} // namespace qemos
