#include "platform/os/LocalPipe.h"

#include "platform/os/KnownFolders.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace qemos {

std::string PipePathForName(const std::string& pipeName)
{
    static const char kPrefix[] = "//./pipe/";
    const size_t prefixLength = sizeof kPrefix - 1;
    if (pipeName.size() >= prefixLength) {
        std::string head = pipeName.substr(0, prefixLength);
        for (char& c : head)
            if (c == '\\')
                c = '/';
        if (strcasecmp(head.c_str(), kPrefix) == 0) {
            const std::string rest = pipeName.substr(prefixLength);
            return rest.empty() ? std::string() : PipeSocketPath(rest);
        }
    }
    if (pipeName.empty())
        return std::string();
    if (pipeName[0] == '/')
        return pipeName;
    return PipeSocketPath(pipeName);
}

PipeHandle PipeOpen(const std::string& pipeName)
{
    const std::string path = PipePathForName(pipeName);
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENOENT;
        return InvalidPipe;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Connected without blocking, so that a server whose queue of waiting
    // connections is full answers "busy" (EAGAIN) at once, as a pipe whose
    // instances are all taken does, instead of holding the caller.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return InvalidPipe;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return InvalidPipe;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return InvalidPipe;
    }
    return fd;
}

bool PipeBusy(int error)
{
    return error == EAGAIN;
}

long PipeRead(PipeHandle pipe, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = recv(pipe, buffer, size, MSG_TRUNC);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long PipeWrite(PipeHandle pipe, const void* data, std::size_t length)
{
    for (;;) {
        const ssize_t n = send(pipe, data, length, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

void PipeShutdown(PipeHandle pipe)
{
    shutdown(pipe, SHUT_RDWR);
}

bool PipeSetReceiveTimeout(PipeHandle pipe, int milliseconds)
{
    if (milliseconds < 0)
        milliseconds = 0;
    timeval wait{};
    wait.tv_sec = milliseconds / 1000;
    wait.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(pipe, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
}

bool PipeTimedOut(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool PipeClose(PipeHandle pipe)
{
    // Shutting down first wakes a thread that is blocked reading the pipe.
    shutdown(pipe, SHUT_RDWR);
    return close(pipe) == 0;
}

PipeHandle PipeListen(const std::string& pipeName)
{
    const std::string path = PipePathForName(pipeName);
    // The socket is made under a temporary name and renamed into place once
    // it listens: a client that finds the name can connect at once.
    const std::string building = path + "." + std::to_string(getpid()) + ".new";
    sockaddr_un address{};
    if (path.empty() || building.size() >= sizeof address.sun_path) {
        errno = ENOENT;
        return InvalidPipe;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, building.c_str(), building.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return InvalidPipe;
    unlink(building.c_str());
    // The socket is made with no permission for anyone else from the start.
    const mode_t old = umask(0177);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(old);
    if (!bound || chmod(building.c_str(), 0600) != 0 || listen(fd, 64) != 0 ||
        rename(building.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(building.c_str());
        close(fd);
        errno = error;
        return InvalidPipe;
    }
    return fd;
}

PipeHandle PipeAccept(PipeHandle listening)
{
    for (;;) {
        const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool PipeIsPrivate(const std::string& pipeName)
{
    const std::string path = PipePathForName(pipeName);
    struct stat info;
    if (path.empty() || lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

}  // namespace qemos
