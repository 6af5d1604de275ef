// GetFrame of a 1080p UYVY frame through the clip proxy against its peers:
//  - Shm: the proxy over a local pipe with the frame in shared memory, against
//    the same raw-container clip read in process (ShmBlock: the caller reads
//    into the proxy's shared block itself, so nothing is copied);
//  - Tcp: the proxy of a dedicated avatar over loopback TCP, against a plain
//    loopback socket that moves the same bytes per request (peer: no disk),
//    and the same socket sending the clip's frames read from the disk as
//    the avatar reads them (limit: the raw-container clip's unbuffered
//    reads of the 16 frames in turn, the next one read on a thread of its
//    own into a second buffer while the socket sends the one asked for, as
//    the avatar reads ahead; the same disk path and the same overlap, with
//    nothing of the proxy's commands and shared state around them). The
//    clip has 16 frames, read in turn. The limit does the proxy's work
//    (each frame from the disk, then over the socket) and is the Tcp row's
//    aim; the plain socket moves bytes from memory and reads no disk, so
//    peer/ours tells what the disk costs, not how near the proxy comes.
// The avatar process is the test avatar (testing/avatar). Prints peer/ours
// and, for Tcp, limit/ours (the aim row), and says which row is the aim.

#include "bench/common/RatioReporter.h"
#include "omek/container/OmekAvatar.h"
#include "omek/container/OmekRawContainer.h"
#include "platform/os/LocalPipe.h"
#include "platform/os/Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrame = 1920 * 2 * 1080;
constexpr int kFrames = 16;
const char* const kOptions = "type=rawcontainer,pixel=3,x=1920,y=1080";

struct Setup {
    Setup()
    {
        char pattern[] = "/tmp/qem-avatar-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        file = folder + "/clip.raw";
        std::vector<char> bytes(static_cast<std::size_t>(kFrame) * kFrames, 0x55);
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        OmekFormatRegistry::Register(OmekRawContainerFormat());
        OmekFormatRegistry::Register(OmekAvatarFormat());
        OmekAvatar::SetAvatarProgram(QEM_TEST_AVATAR);
        qemos::SpawnProcessWithEnv(QEM_TEST_AVATAR, {QEM_TEST_AVATAR, "--pipe", "omekAvatar1"}, {}, pipeAvatar);
        for (int i = 0; i < 2000 && !qemos::PipeIsPrivate("//./pipe/omekAvatar1"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Setup()
    {
        qemos::TerminateProcess(pipeAvatar, 2000);
        std::remove(file.c_str());
    }
    std::string folder, file;
    int pipeAvatar = -1;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

struct Buffer {
    explicit Buffer(int size) : size(size), p(static_cast<char*>(OmekIo::AlignedMalloc(size))) {}
    ~Buffer() { std::free(p); }
    int size;
    char* p;
};

void ReadFrames(benchmark::State& state, OmekIo& clip)
{
    Buffer buffer(kFrame + 8192);
    int n = 0;
    for (auto _ : state) {
        int ho, hs, offset, filled = 0;
        if (!clip.OpenFrame(n++ % kFrames) || !clip.GetFrame(buffer.p, buffer.size, &ho, &hs, &offset, &filled) ||
            filled != kFrame) {
            state.SkipWithError("GetFrame failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.p[offset]);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrame));
}

void ShmOurs(benchmark::State& state)
{
    OmekAvatar proxy(OmekAvatar::Default, 0);
    if (!proxy.OpenSequenceEx(TheSetup().file.c_str(), 0, -1, kOptions, false)) {
        state.SkipWithError("open failed");
        return;
    }
    ReadFrames(state, proxy);
}

// The caller reads straight into the proxy's shared block: nothing is copied.
void ShmBlockOurs(benchmark::State& state)
{
    OmekAvatar proxy(OmekAvatar::Default, 0);
    char* block = nullptr;
    if (!proxy.OpenSequenceEx(TheSetup().file.c_str(), 0, -1, kOptions, false) ||
        !(block = proxy.SharedBlock(kFrame + 8192))) {
        state.SkipWithError("open failed");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        int ho, hs, offset, filled = 0;
        if (!proxy.OpenFrame(n++ % kFrames) || !proxy.GetFrame(block, kFrame + 8192, &ho, &hs, &offset, &filled) ||
            filled != kFrame) {
            state.SkipWithError("GetFrame failed");
            return;
        }
        benchmark::DoNotOptimize(block[offset]);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrame));
}

// The raw-container clip of the clip file, opened; null (and the case
// skipped) when it does not open. The set-up registers the module first:
// whichever case runs first makes it.
std::unique_ptr<OmekIo> OpenRawClip(benchmark::State& state)
{
    const std::string& file = TheSetup().file;
    std::unique_ptr<OmekIo> clip(OmekIo::New("rawcontainer"));
    if (!clip || !clip->OpenSequenceEx(file.c_str(), 0, -1, kOptions, false)) {
        state.SkipWithError("open failed");
        return nullptr;
    }
    return clip;
}

void ShmPeer(benchmark::State& state)
{
    if (std::unique_ptr<OmekIo> clip = OpenRawClip(state))
        ReadFrames(state, *clip);
}

void TcpOurs(benchmark::State& state)
{
    TheSetup();
    OmekAvatar proxy(OmekAvatar::Dedicated, 0);
    if (!proxy.OpenSequenceEx(TheSetup().file.c_str(), 0, -1, kOptions, false)) {
        state.SkipWithError("open failed");
        return;
    }
    ReadFrames(state, proxy);
}

// One request byte, then the frame's bytes back: what the proxy's "suck"
// moves, without the command texts around it. readFile: the server sends
// the clip's frames in turn as the raw-container clip reads them from the
// file (unbuffered I/O, as the avatar reads them) in the timed loop, the
// next frame read into the other of two buffers while the socket sends
// the one asked for.
void PlainSocket(benchmark::State& state, bool readFile)
{
    std::unique_ptr<OmekIo> clip;
    Buffer first(kFrame + 8192), second(kFrame + 8192);
    Buffer* const frames[2] = {&first, &second};
    int offsets[2] = {0, 0};
    std::atomic<bool> readFailed{false};
    auto readFrame = [&](int frame, int into) {
        int ho, hs, offset = 0, filled = 0;
        if (!clip->OpenFrame(frame % kFrames) ||
            !clip->GetFrame(frames[into]->p, frames[into]->size, &ho, &hs, &offset, &filled) || filled != kFrame)
            readFailed = true;
        offsets[into] = offset;
    };
    if (readFile) {
        clip = OpenRawClip(state);
        if (!clip)
            return;
        readFrame(0, 0);
        if (readFailed) {
            state.SkipWithError("the clip's frames could not be read");
            return;
        }
    }
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening, 1);
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread server([listening, readFile, &frames, &offsets, &readFrame] {
        const int fd = ::accept(listening, nullptr, nullptr);
        std::vector<char> frame(kFrame, 0x55);
        char request;
        int next = 0;
        while (::recv(fd, &request, 1, MSG_WAITALL) == 1) {
            const char* bytes = frame.data();
            std::thread ahead;
            if (readFile) {
                const int current = next % 2;
                bytes = frames[current]->p + offsets[current];
                ahead = std::thread(readFrame, next + 1, 1 - current);
                ++next;
            }
            for (int done = 0; done < kFrame;) {
                const ssize_t n = ::send(fd, bytes + done, static_cast<std::size_t>(kFrame - done), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<int>(n);
            }
            if (ahead.joinable())
                ahead.join();
        }
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    Buffer buffer(kFrame + 8192);
    for (auto _ : state) {
        const char request = 'f';
        ::send(fd, &request, 1, MSG_NOSIGNAL);
        for (int done = 0; done < kFrame;) {
            const ssize_t n = ::recv(fd, buffer.p + done, static_cast<std::size_t>(kFrame - done), 0);
            if (n <= 0)
                break;
            done += static_cast<int>(n);
        }
        benchmark::DoNotOptimize(buffer.p[0]);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrame));
    ::close(fd);
    server.join();
    ::close(listening);
    if (readFailed)
        state.SkipWithError("a frame read of the limit failed");
}

void TcpPeer(benchmark::State& state) { PlainSocket(state, false); }
void TcpLimit(benchmark::State& state) { PlainSocket(state, true); }

}  // namespace

BENCHMARK(ShmOurs)->UseRealTime();
BENCHMARK(ShmPeer)->UseRealTime();
BENCHMARK(ShmBlockOurs)->UseRealTime();
BENCHMARK(ShmPeer)->Name("ShmBlockPeer")->UseRealTime();
BENCHMARK(TcpOurs)->UseRealTime();
BENCHMARK(TcpPeer)->UseRealTime();
BENCHMARK(TcpLimit)->UseRealTime();

int main(int argc, char** argv)
{
    const int result = qembench::RunWithRatios(argc, argv);
    std::printf("Tcp: the aim row is limit/ours (the same disk reads and socket, as the avatar does them); peer/ours "
                "sets the proxy against a socket that reads no disk\n");
    return result;
}
