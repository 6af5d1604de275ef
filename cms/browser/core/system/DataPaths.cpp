/*
 * Builds the paths of the core's data files below the user's or the all-users application-data
 * folder, creating the folder as a side effect of asking for a path. Each path operation picks a
 * root, lets ProductFolder extend it and passes the result to InFolder, which calls
 * ensureFolderExists before it appends the file name.
 */
#include "cms/browser/core/system/DataPaths.h"

#include "cms/browser/core/system/CMSystem.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Utilities.h"

#include <QFile>

namespace cms {

namespace {

QString ProductFolder(const std::string& knownFolder)
{
    QString folder = QString::fromStdString(knownFolder);
    // Adds a '/' only when none is there, so "C:/Data" and "C:/Data/" both give
    // "C:/Data/QEM/Quildo/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("QEM/Quildo/");
}

QString InFolder(const QString& folder, const char* name)
{
    // Only the folder is made here; the file named by the returned path need not exist.
    ensureFolderExists(folder);
    return folder + QLatin1String(name);
}

}  // namespace

void ensureFolderExists(const QString& folder)
{
    const std::string path = folder.toStdString();
    if (!vastrelon::FileOperations::IsDirectory(path))
        vastrelon::FileOperations::MakeD(path);
}

QString GetBrowserCoreDataPath()
{
    return InFolder(ProductFolder(vastrelon::Utilities::GetAppDataPath()), "BrowserCore.data");
}

QString GetNetworkSettingsPath()
{
    return InFolder(ProductFolder(vastrelon::Utilities::GetCommonAppDataPath()), "IP.conf");
}

QString GetMappingConfigurationPath()
{
    return InFolder(ProductFolder(vastrelon::Utilities::GetCommonAppDataPath()), "MappingConfiguration.xml");
}

QString GetDebugFolder()
{
    const std::string root =
        CMSystem::AdminRights() ? vastrelon::Utilities::GetCommonAppDataPath() : vastrelon::Utilities::GetAppDataPath();
    return InFolder(ProductFolder(root) + QStringLiteral("debug/"), "");
}

bool IsWritableByUser(const QString& path)
{
    return QFile::exists(path) && (QFile::permissions(path) & QFileDevice::WriteUser);
}

}  // namespace cms
