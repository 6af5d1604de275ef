// Where the Windows code asks the system for a known folder, the code here
// answers with its Linux counterpart. Paths come back in generic form
// ('/' separators) without a trailing '/'.
#pragma once

#include <string>

namespace qemos {

// The all-users application-data folder: $QEM_COMMON_APPDATA, else /var/lib.
std::string CommonAppDataFolder();

// The per-user application-data folder: $QEM_USER_APPDATA, else
// $XDG_CONFIG_HOME, else $HOME/.config (home from the password database when
// HOME is not set).
std::string UserAppDataFolder();

// The full path of the running program (/proc/self/exe); empty on failure.
std::string ExecutablePath();

// The folder of the running program; empty on failure.
std::string ProgramFolder();

// The socket path that stands in for the named pipe "//./pipe/<name>":
// $XDG_RUNTIME_DIR/<name>, else /tmp/<name>.
std::string PipeSocketPath(const std::string& name);

}  // namespace qemos

namespace qemos {

// The user's home folder: $HOME, else the password database, else /tmp.
std::string UserHomeFolder();

}  // namespace qemos
