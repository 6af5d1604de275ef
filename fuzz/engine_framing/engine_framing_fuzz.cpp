// The engine transports' framing as a peer's bytes reach them: over TCP the
// input is the byte stream itself (4-byte big-endian lengths, bodies,
// oversize and truncated messages, then the peer closes); over the local
// pipe it is cut at 0xFF bytes into messages. The client reads messages with
// buffer sizes taken from the input until the connection ends, as the line
// protocol and the raw reads of the stream client do.
#include "omek/client/OmekClientIo.h"
#include "omek/client/OmekClientIoLocal.h"
#include "platform/os/KnownFolders.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t kMaxInput = 60000;  // stays inside the socket buffers: written before it is read

struct Listeners {
    int tcp = -1;
    std::uint16_t port = 0;
    int pipe = -1;
    std::string pipeName;
    std::string pipePath;

    Listeners()
    {
        tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(tcp, 4) == 0 &&
            getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        pipeName = "omek-fuzz-framing-" + std::to_string(getpid());
        pipePath = qemos::PipeSocketPath(pipeName);
        pipe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        std::strncpy(local.sun_path, pipePath.c_str(), sizeof local.sun_path - 1);
        unlink(pipePath.c_str());
        if (bind(pipe, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(pipe, 4) != 0) {
            close(pipe);
            pipe = -1;
        }
    }
    ~Listeners()
    {
        close(tcp);
        if (pipe >= 0) {
            close(pipe);
            unlink(pipePath.c_str());
        }
    }
};

// Reads until the transport fails for good, with buffer sizes from sizes.
void Drain(OmekClientIo& io, const std::uint8_t* sizes, std::size_t count, bool raw)
{
    std::vector<char> buffer(70000);
    for (int i = 0; i < 4096 && io.IsValid(); ++i) {
        const int size = count > 0 ? 1 + sizes[i % count] * 257 % 66000 : 4096;
        int length = 0;
        bool ok;
        if (raw && i % 3 == 2)
            ok = io.ReadRawBlock(buffer.data(), size % 64);
        else
            ok = io.Read(buffer.data(), size, length);
        if (!ok && length != 0)
            break;  // gone, not a dropped oversize message
        if (ok && (length < 0 || length > size))
            __builtin_trap();  // a transport never delivers more than asked
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Listeners listeners;
    if (size > kMaxInput)
        size = kMaxInput;
    const std::uint8_t* sizes = data;
    const std::size_t sizeCount = size < 8 ? size : 8;

    if (listeners.port != 0) {
        auto io = OmekClientIo::Factory(("tcp:127.0.0.1:" + std::to_string(listeners.port)).c_str(), false);
        const int peer = io && io->IsValid() ? accept4(listeners.tcp, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        if (peer >= 0) {
            if (size > 0)
                send(peer, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            shutdown(peer, SHUT_WR);
            if (io && io->IsValid())
                Drain(*io, sizes, sizeCount, true);
            close(peer);
        }
    }

    if (listeners.pipe >= 0) {
        OmekClientIoLocal io(listeners.pipeName.c_str());
        const int peer = io.IsValid() ? accept4(listeners.pipe, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        if (peer >= 0) {
            std::size_t start = 0;
            for (std::size_t i = 0; i <= size; ++i) {
                if (i == size || data[i] == 0xFF) {
                    // Written before anything is read: once the pipe's queue
                    // of messages is full, the rest is left out.
                    if (send(peer, data + start, i - start, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
                        break;
                    start = i + 1;
                }
            }
            shutdown(peer, SHUT_WR);
            if (io.IsValid())
                Drain(io, sizes, sizeCount, false);
            close(peer);
        }
    }
    return 0;
}
