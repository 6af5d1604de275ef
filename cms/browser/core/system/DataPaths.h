// Where the content core keeps its data files. Every folder ends with '/',
// separators are '/', and each operation creates its folder when missing.
// The known folders throw vastrelon::Exception::Generic when the system
// cannot name them.
#pragma once

#include <QString>

namespace cms {

// Creates the folder with its missing parents unless it exists; a folder that
// cannot be made is left missing (the file operation that follows reports it).
void ensureFolderExists(const QString& folder);

// The user's application-data folder + "QEM/Quildo/BrowserCore.data".
QString GetBrowserCoreDataPath();
// The all-users application-data folder + "QEM/Quildo/IP.conf".
QString GetNetworkSettingsPath();
// The all-users application-data folder + "QEM/Quildo/MappingConfiguration.xml".
QString GetMappingConfigurationPath();
// With admin rights (CMSystem::AdminRights) the all-users, else the user's
// application-data folder, + "QEM/Quildo/debug/".
QString GetDebugFolder();

// True when the file exists and Qt reports the user-write permission bit.
bool IsWritableByUser(const QString& path);

}  // namespace cms
