#include "platform/os/FileSystem.h"
#include "platform/os/KnownFolders.h"
#include "platform/os/Process.h"
#include "platform/os/SystemFolders.h"
#include "qemcore/vastrelon/CommandLine.h"
#include "qemcore/vastrelon/Exception.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Log.h"
#include "qemcore/vastrelon/Paths.h"
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace vastrelon {

namespace detail {

std::vector<std::string> SplitCommandArguments(const std::string& text)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            size_t count = 0;
            while (i < text.size() && text[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(count / 2, '\\');
                if (count % 2) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

} // namespace detail

namespace {

std::string FolderOf(int folderId)
{
    switch (folderId) {
    case 0:
        return qemos::UserAppDataFolder();
    case 1:
        return qemos::CommonAppDataFolder();
    case 2:
        return qemos::LocalAppDataFolder();
    case 3:
        return qemos::CommonDocumentsFolder();
    case 4:
        return qemos::ProgramFilesFolder();
    case 5:
        return qemos::CommonProgramFilesFolder();
    case 6:
        return qemos::SystemProgramsFolder();
    case 7:
        return qemos::OperatingSystemFolder();
    case 8:
        return qemos::DesktopFolder();
    case 9:
        return qemos::UserProfileFolder();
    default:
        return qemos::DesktopFolder();
    }
}

// The argument vector that runs command: the program itself, or the
// desktop's opener for a document or folder.
std::vector<std::string> CommandVector(const std::string& command, const std::string& arguments)
{
    const bool searched = command.find('/') == std::string::npos;
    const bool program = searched ? !FileOperations::Exists(command)
                                  : !FileOperations::Exists(command) || qemos::IsExecutableFile(command);
    if (!program)
        return {"xdg-open", command};
    std::vector<std::string> argv{command};
    for (std::string& argument : detail::SplitCommandArguments(arguments))
        argv.push_back(std::move(argument));
    return argv;
}

[[noreturn]] void Fail(const std::string& message)
{
    VASTRELON_LOG(QemCore::LogError, 0, message);
    throw Exception::Generic(message);
}

} // namespace

std::string Utilities::GetKnownFolderPath(int folderId, bool create)
{
    const std::string folder = normalizedPath(FolderOf(folderId), true);
    if (folder.empty())
        Fail("Failed to get folder path.");
    if (create && !FileOperations::MakeD(folder))
        Fail("Failed to get folder path.");
    return folder;
}

std::string Utilities::GetAppDataPath()
{
    return GetKnownFolderPath(0, true);
}

std::string Utilities::GetCommonAppDataPath()
{
    return GetKnownFolderPath(1, true);
}

std::string Utilities::GetExecutablePath()
{
    const std::string folder = qemos::ProgramFolder();
    if (folder.empty())
        Fail("Retrieving the executable path failed!");
    return normalizedPath(folder, true);
}

std::string Utilities::GetTempPath()
{
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return normalizedPath(value, true);
    }
    return "/tmp/";
}

void Utilities::ExecuteCommand(const std::string& operation, const std::string& command, const std::string& arguments,
                               bool showWindow, bool wait)
{
    (void)showWindow; // programs here have no window state to pass
    std::string beginning = "Operation \"" + operation + "\" on command \"" + command + "\"";
    if (!arguments.empty())
        beginning += " with arguments \"" + arguments + "\"";
    int error = 0;
    int pid = -1;
    if (!operation.empty() && operation != "open")
        error = ENOTSUP;
    else if (command.empty())
        error = ENOENT;
    else
        error = qemos::SpawnProcess(CommandVector(command, arguments), pid);
    if (error != 0)
        Fail(beginning + " could not be executed. " + qemos::ErrorText(error));
    if (!wait) {
        qemos::ReapProcessLater(pid);
        return;
    }
    error = qemos::WaitProcess(pid);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("waitpid()", error, command);
        Fail(beginning + " waiting for finished failed.");
    }
}

void Utilities::RunCommand(const std::string& command, bool showWindow, bool wait)
{
    ExecuteCommand("open", command, std::string(), showWindow, wait);
}

std::string Utilities::CreateGuidString()
{
    boost::uuids::random_generator generate;
    std::string text = boost::uuids::to_string(generate());
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "{" + text + "}";
}

std::string Utilities::CreateGuidStringUtf8()
{
    return CreateGuidString();
}

} // namespace vastrelon
