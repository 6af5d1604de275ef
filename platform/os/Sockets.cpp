#include "platform/os/Sockets.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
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

bool ConnectSocket(SocketHandle socket, const void* address, std::size_t length, int milliseconds)
{
    if (milliseconds <= 0)
        return ConnectSocket(socket, address, length);
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    auto finish = [socket, flags](bool connected, int error) {
        fcntl(socket, F_SETFL, flags);
        errno = error;
        return connected;
    };
    if (connect(socket, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) == 0)
        return finish(true, 0);
    if (errno != EINPROGRESS && errno != EINTR)
        return finish(false, errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    pollfd entry = {socket, POLLOUT, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return finish(false, ETIMEDOUT);
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            return finish(false, errno);
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return finish(false, errno);
    return finish(error == 0, error);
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
