// The bare loopback peer of the engine benchmarks: framed messages (4-byte
// big-endian length, then the message) over a TCP connection on 127.0.0.1,
// a minimal server that hands each accepted connection to a function, and
// the raw request/reply ping-pong the engine client is measured against.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qembench {

inline bool SendAll(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

inline bool RecvAll(int fd, void* data, size_t length)
{
    char* p = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t n = ::recv(fd, p, length, 0);
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

inline std::string Framed(const std::string& message)
{
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(message.size()));
    return std::string(reinterpret_cast<const char*>(&length), 4) + message;
}

// A minimal loopback server: one connection at a time, served by `serve`.
class RawServer {
public:
    explicit RawServer(std::function<void(int fd)> serve) : mServe(std::move(serve))
    {
        mListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(mListen, 4);
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] {
            for (;;) {
                const int fd = ::accept(mListen, nullptr, nullptr);
                if (fd < 0)
                    return;
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                mServe(fd);
                ::close(fd);
            }
        });
    }
    ~RawServer()
    {
        ::shutdown(mListen, SHUT_RDWR);
        mThread.join();
        ::close(mListen);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string Address() const { return "tcp:127.0.0.1:" + std::to_string(mPort); }
    int Connect() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(mPort);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

private:
    std::function<void(int)> mServe;
    int mListen = -1;
    std::uint16_t mPort = 0;
    std::thread mThread;
};

// Answers every framed request with the given reply messages, then the
// prompt; counts the requests when given a counter.
inline void ServeReplies(int fd, const std::vector<std::string>& lines, std::function<void()> counted = nullptr)
{
    std::string reply;
    for (const std::string& line : lines)
        reply += Framed(line);
    reply += Framed("@READY@");
    std::vector<char> request(65536);
    for (;;) {
        std::uint32_t length;
        if (!RecvAll(fd, &length, 4) || ntohl(length) > request.size() ||
            !RecvAll(fd, request.data(), ntohl(length)) || !SendAll(fd, reply.data(), reply.size()))
            return;
        if (counted)
            counted();
    }
}

// Sends one framed request and reads the framed reply lines up to the
// prompt, each (NUL-terminated, in line) handed to `each`; false when the
// connection failed first.
inline bool PingPong(int fd, const std::string& framedRequest, char* line, size_t size,
                     const std::function<void(const char*)>& each = nullptr)
{
    if (!SendAll(fd, framedRequest.data(), framedRequest.size()))
        return false;
    for (;;) {
        std::uint32_t length;
        if (!RecvAll(fd, &length, 4) || ntohl(length) >= size || !RecvAll(fd, line, ntohl(length)))
            return false;
        line[ntohl(length)] = '\0';
        if (std::strcmp(line, "@READY@") == 0)
            return true;
        if (each)
            each(line);
    }
}

}  // namespace qembench
