#include "broadcast/view/ViewFolders.h"

#include "broadcast/view/ViewerLog.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Utilities.h"

#include <exception>
#include <string>

namespace bc {

namespace {

const char kRightsTextName[] = "OstrelView_Rights.txt";

// The user's application-data folder, or an empty text (logged) when the
// system cannot name it.
std::string AppDataFolder()
{
    try {
        return vastrelon::Utilities::GetAppDataPath();
    } catch (const std::exception& e) {
        VIEW_LOG(QemCore::LogError, "AppDataFolder", std::string("no application-data folder: ") + e.what());
        return std::string();
    }
}

std::string ProgramFolder()
{
    try {
        return vastrelon::Utilities::GetExecutablePath();
    } catch (const std::exception& e) {
        VIEW_LOG(QemCore::LogError, "ProgramFolder", std::string("no program folder: ") + e.what());
        return std::string();
    }
}

// Makes the folder when it is missing. MakeD logs a failure; the file
// operation that uses the folder then fails and reports in its own way.
QString MadeFolder(const std::string& folder)
{
    if (!vastrelon::FileOperations::IsDirectory(folder))
        vastrelon::FileOperations::MakeD(folder);
    return QString::fromStdString(folder);
}

}  // namespace

QString viewSettingsFolder()
{
    return MadeFolder(AppDataFolder() + "QEM/OstrelView/");
}

QString viewPresetsFolder()
{
    return MadeFolder(AppDataFolder() + "QEM/OstrelView/Presets/");
}

QString viewLogToolPath()
{
    return QString::fromStdString(ProgramFolder() + "orvask" + ".exe");
}

QString viewRightsTextPath()
{
    return QString::fromStdString(ProgramFolder() + kRightsTextName);
}

QString viewDocumentationPath()
{
    return QString::fromStdString(ProgramFolder() + "docs/" + "html/index.html");
}

}  // namespace bc
