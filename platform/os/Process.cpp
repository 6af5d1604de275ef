#include "platform/os/Process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qemos {

int SpawnProcess(const std::vector<std::string>& argv, int& pid)
{
    pid = -1;
    if (argv.empty() || argv[0].empty())
        return ENOENT;
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        if (arg.find('\0') != std::string::npos)
            return EINVAL;
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = -1;
    // glibc's posix_spawnp reports a failed exec as its result.
    const int error = posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0)
        return error;
    pid = child;
    return 0;
}

int WaitProcess(int pid)
{
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, 0);
        if (done == pid && (WIFEXITED(status) || WIFSIGNALED(status)))
            return 0;
        if (done < 0 && errno != EINTR)
            return errno;
    }
}

void ReapProcessLater(int pid)
{
    try {
        std::thread([pid] { WaitProcess(pid); }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until this process ends.
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

} // namespace qemos
