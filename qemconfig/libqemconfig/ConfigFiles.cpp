#include "qemconfig/libqemconfig/ConfigFiles.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/vastrelon/Utilities.h"

#include <exception>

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
// missing; empty (logged) when it cannot be found or made.
QString CommonAppDataPath()
{
    try {
        return QString::fromStdString(vastrelon::Utilities::GetCommonAppDataPath());
    } catch (const std::exception& e) {
        QemCore::Log(QemCore::LogError, 0, "Config", e.what(), __FILE__, __LINE__, "QemConfig::GetConfigFolder");
        return QString();
    }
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
    const QString root = CommonAppDataPath();
    return root.isEmpty() ? QString() : root + "QEM/" + GetProductFolderName(productId);
}

QString GetConfigFilePath(int fileId, int productId)
{
    const QString folder = GetConfigFolder(productId);
    return folder.isEmpty() ? QString() : folder + GetConfigFileName(fileId);
}

}  // namespace QemConfig
