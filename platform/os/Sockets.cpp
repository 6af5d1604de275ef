#include "platform/os/Sockets.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qemos {

SocketHandle OpenSocket(int family, int kind, int protocol)
{
    const int fd = socket(family, kind | SOCK_CLOEXEC, protocol);
    return fd < 0 ? InvalidSocket : fd;
}

bool ConnectSocket(SocketHandle socket, const void* address, std::size_t length)
{
    if (connect(socket, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) == 0)
        return true;
    if (errno != EINTR)
        return false;
    // An interrupted connect goes on in the background: wait for its end.
    pollfd entry = {socket, POLLOUT, 0};
    while (poll(&entry, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return false;
    errno = error;
    return error == 0;
}

int ShutdownSocket(SocketHandle socket)
{
    return shutdown(socket, SHUT_RDWR);
}

int CloseSocket(SocketHandle socket)
{
    return close(socket);
}

long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = recv(socket, buffer, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

bool SetReceiveTimeout(SocketHandle socket, int milliseconds)
{
    if (milliseconds < 0)
        milliseconds = 0;
    timeval wait{};
    wait.tv_sec = milliseconds / 1000;
    wait.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
}

bool ReceiveTimedOut(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

long SendSome(SocketHandle socket, const void* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

bool SetNoDelay(SocketHandle socket, bool on)
{
    const int value = on ? 1 : 0;
    return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool LocalSocketAddress(SocketHandle socket, void* buffer, std::size_t& length)
{
    socklen_t size = static_cast<socklen_t>(length);
    if (getsockname(socket, static_cast<sockaddr*>(buffer), &size) != 0)
        return false;
    length = size;
    return true;
}

std::string HostName()
{
    char buffer[1024];
    if (gethostname(buffer, sizeof buffer) != 0)
        return {};
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

}  // namespace qemos
