// The program entry: command-line report or dialog, and the report paths.
#include "qeminfo/qeminfo_private.h"

#include "platform/os/KnownFolders.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

// The result is joined to the file name with no separator between them, so QEMINFO_LOG_FOLDER has
// to end with a slash. An empty string stands for failure; both failure paths log their reason
// first.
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
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The padded fields run from
    // year to second, so names sort by time; the text takes 31 characters plus the terminator out
    // of the 64.
    std::snprintf(name, sizeof name, "qeminfo_%04d-%02d-%02d_%02d-%02d-%02d.txt", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

std::string qeminfo_logdir_report_path(const char* file_argument)
{
    // A null argument becomes an empty name, since a std::string cannot be built from a null
    // pointer.
    std::string name = file_argument ? file_argument : "";
    // Both kinds of slash end a folder part: logs\a.txt and x/a.txt both give a.txt, so folders
    // named by the user are dropped.
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // Without the log folder the report goes to the current folder.
    return qeminfo_log_folder() + name;
}

int qeminfo_write_report_to_logdir(qeminfo_context* context, const char* file_argument)
{
    return qeminfo_write_report(context, qeminfo_logdir_report_path(file_argument).c_str());
}

// Looks at the first argument alone: "qeminfo report --help" is a report request with --help as
// the file name.
bool qeminfo_help_requested(int argc, char** argv)
{
    if (argc < 2 || !argv[1])
        return false;
    const std::string first = argv[1];
    return first == "--help" || first == "-h" || first == "-?" || first == "/?";
}

// The folder and the exit codes are typed out here, so a change to QEMINFO_LOG_FOLDER or to the
// results of qeminfo_main must be repeated in this text.
const char* qeminfo_help_text()
{
    return "Usage: qeminfo\n"
           "       qeminfo <word> <file name>\n"
           "       qeminfo --help\n"
           "\n"
           "qeminfo collects system, CPU, driver, PCI and monitor information and the ring\n"
           "logs of the installation's programs into a plain-text report for remote\n"
           "diagnosis.\n"
           "\n"
           "  qeminfo                     opens the dialog (needs a display)\n"
           "  qeminfo report <file name>  writes the report without a display, into the\n"
           "                              folder QEM/Moravent/log/qeminfo/ of the user's\n"
           "                              application data ($QEM_USER_APPDATA, else\n"
           "                              $XDG_CONFIG_HOME, else ~/.config), under the\n"
           "                              file-name part of <file name>; prints the\n"
           "                              report's path and exits with 0, or with 1 when\n"
           "                              the report cannot be written. The first word\n"
           "                              may be any word.\n"
           "  qeminfo --help              shows this text (also -h)\n";
}

int qeminfo_main(qeminfo_context* context, int argc, char** argv,
                 const std::function<void(qeminfo_context*)>& runDialog)
{
    // Help is answered before qeminfo_init, so it needs no buffers and no qeminfo_exit.
    if (qeminfo_help_requested(argc, argv)) {
        std::fputs(qeminfo_help_text(), stdout);
        std::fflush(stdout);
        return 0;
    }
    const int initialised = qeminfo_init(context);
    // The shell has split the command line: argv[1..7] are its tokens.
    const int tokens = std::min(argc > 0 ? argc - 1 : 0, 7);
    // Two tokens select the report; none or one leads to the dialog. The value of the first word
    // is not looked at.
    if (tokens >= 2) {
        if (!initialised) {
            qeminfo_exit(context);
            std::fputs("qeminfo: no report: the program's buffers cannot be allocated\n", stderr);
            return 1;
        }
        const std::string path = qeminfo_logdir_report_path(argv[2]);
        const int written = qeminfo_write_report(context, path.c_str());
        qeminfo_exit(context);
        if (!written)
            return 1;
        // The error_code form of absolute() reports failure without throwing; the path as built is
        // printed then.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        std::printf("%s\n", error ? path.c_str() : absolute.c_str());
        std::fflush(stdout);
        return 0;
    }
    // Calling an empty std::function throws, so runDialog is tested first.
    if (initialised && runDialog)
        runDialog(context);
    qeminfo_exit(context);
    return 0;
}
