// The program entry: command-line report or dialog, and the report paths.
#include "qeminfo/qeminfo_private.h"

#include "platform/os/KnownFolders.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <ctime>

std::string qeminfo_log_folder()
{
    // The application-data folder is made too when it is missing.
    std::string folder = qemos::UserAppDataFolder();
    if (folder.empty()) {
        QEMINFO_LOG(QemCore::LogError, "the application-data folder cannot be determined");
        return {};
    }
    folder += "/";
    folder += QEMINFO_LOG_FOLDER;
    if (!vastrelon::FileOperations::MakeD(folder)) {
        QEMINFO_LOG(QemCore::LogError, "the log folder " + folder + " cannot be made");
        return {};
    }
    return folder;
}

std::string qeminfo_report_file_name()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, "qeminfo_%04d-%02d-%02d_%02d-%02d-%02d.txt", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

int qeminfo_write_report_to_logdir(qeminfo_context* context, const char* file_argument)
{
    std::string name = file_argument ? file_argument : "";
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const std::string folder = qeminfo_log_folder();
    // Without the log folder the report goes to the current folder.
    return qeminfo_write_report(context, (folder + name).c_str());
}

int qeminfo_main(qeminfo_context* context, int argc, char** argv,
                 const std::function<void(qeminfo_context*)>& runDialog)
{
    const int initialised = qeminfo_init(context);
    // The shell has split the command line: argv[1..7] are its tokens.
    const int tokens = std::min(argc > 0 ? argc - 1 : 0, 7);
    if (tokens >= 2) {
        if (!initialised) {
            qeminfo_exit(context);
            return 0;
        }
        qeminfo_write_report_to_logdir(context, argv[2]);
        qeminfo_exit(context);
        return 1;
    }
    if (initialised && runDialog)
        runDialog(context);
    qeminfo_exit(context);
    return 0;
}
