#include "platform/os/Process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

int SpawnProcessWithEnv(const std::string& path, const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnv, int& pid)
{
    pid = -1;
    if (path.empty() || path.find('\0') != std::string::npos || argv.empty())
        return ENOENT;
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        if (arg.find('\0') != std::string::npos)
            return EINVAL;
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> names;
    for (const std::string& entry : extraEnv) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0 || entry.find('\0') != std::string::npos)
            return EINVAL;
        names.push_back(entry.substr(0, eq + 1));
    }
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string& name : names)
            replaced = replaced || std::strncmp(*e, name.c_str(), name.size()) == 0;
        if (!replaced)
            env.push_back(*e);
    }
    for (const std::string& entry : extraEnv)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    pid_t child = -1;
    const int error = posix_spawn(&child, path.c_str(), nullptr, nullptr, args.data(), env.data());
    if (error != 0)
        return error;
    pid = child;
    return 0;
}

int TerminateProcess(int pid, int milliseconds)
{
    if (pid <= 0)
        return ESRCH;
    if (::kill(pid, SIGKILL) != 0)
        return errno;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return 0;
        if (done < 0 && errno != EINTR)
            return errno;
        if (std::chrono::steady_clock::now() >= deadline)
            return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int SpawnProcessRedirected(const std::string& path, const std::vector<std::string>& argv, int stdinFd,
                           int stdoutFd, int& pid)
{
    pid = -1;
    if (path.empty() || path.find('\0') != std::string::npos || argv.empty())
        return ENOENT;
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        if (arg.find('\0') != std::string::npos)
            return EINVAL;
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0)
        return error;
    // dup2 clears close-on-exec on the copy; every other descriptor of this
    // process is opened close-on-exec and stays behind.
    if (stdinFd >= 0 && stdinFd != STDIN_FILENO)
        error = posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (error == 0 && stdoutFd >= 0 && stdoutFd != STDOUT_FILENO)
        error = posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t child = -1;
    if (error == 0)
        error = posix_spawn(&child, path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    pid = child;
    return 0;
}

int CreatePipe(int& readFd, int& writeFd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        readFd = writeFd = -1;
        return errno;
    }
    readFd = ends[0];
    writeFd = ends[1];
    return 0;
}

long ReadPipe(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

int WritePipe(int fd, const void* data, std::size_t size)
{
    // A reader that has gone must not end this process with SIGPIPE: the
    // signal is blocked on this thread for the write, and one that the
    // write raised is taken off again before the old mask comes back.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const char* p = static_cast<const char*>(data);
    int error = 0;
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    if (error == EPIPE) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

int ClosePipe(int fd)
{
    return close(fd) == 0 ? 0 : errno;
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

int WatchProcess(int pid, int& fd)
{
    fd = -1;
    if (pid <= 0)
        return ESRCH;
    const long result = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    if (result < 0)
        return errno;
    fd = static_cast<int>(result);
    // Not for children of ours to inherit.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return 0;
}

int TryWaitProcess(int pid, bool& ended, int& exitCode)
{
    ended = false;
    exitCode = 0;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            return 0;
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (WIFEXITED(status)) {
            ended = true;
            exitCode = WEXITSTATUS(status);
            return 0;
        }
        if (WIFSIGNALED(status)) {
            ended = true;
            exitCode = 128 + WTERMSIG(status);
            return 0;
        }
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

} // namespace qemos
