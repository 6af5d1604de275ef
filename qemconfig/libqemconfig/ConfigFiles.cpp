#include "qemconfig/libqemconfig/ConfigFiles.h"

#include "platform/os/KnownFolders.h"

#include <filesystem>
#include <system_error>

namespace QemConfig {

namespace {

const char* const kFileNames[] = {
    "Test.conf",          "wsdd_client.conf",       "mos_services.cfg",      "Maintenance.conf",
    "Service.conf",       "NetGroup.conf",          "OstrelWebService.conf", "ControlWebService.conf",
    "WebService.conf",    "Service.conf",           "Network.conf",
};

const char* const kProductFolders[] = {"", "Quildo/", "Ostrel/", "Moravent/", "Maintenance/"};

template <std::size_t N>
QString FromTable(const char* const (&table)[N], int id)
{
    return id >= 0 && static_cast<std::size_t>(id) < N ? QString(table[id]) : QString();
}

// The all-users application-data folder with a trailing '/', created when
// missing (a failure to create it shows when the files are used).
QString CommonAppDataPath()
{
    const std::string folder = qemos::CommonAppDataFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    QString path = QString::fromStdString(folder);
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

}  // namespace

QString GetConfigFileName(int fileId)
{
    return FromTable(kFileNames, fileId);
}

QString GetProductFolderName(int productId)
{
    return FromTable(kProductFolders, productId);
}

QString GetConfigFolder(int productId)
{
    return CommonAppDataPath() + "QEM/" + GetProductFolderName(productId);
}

QString GetConfigFilePath(int fileId, int productId)
{
    return GetConfigFolder(productId) + GetConfigFileName(fileId);
}

}  // namespace QemConfig
