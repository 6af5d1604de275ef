// The channel command layer's bulk work against its limits:
//  - FillSlot: a playout fill of 1,000 clips through bc::OmekConnection
//    against the same number of bare loopback round trips (framed request
//    out, framed prompt back) with the same minimal server: the fill's
//    engine round trips times the loopback round trip;
//  - FlowUpdatePrepare: the comparison of a running flow of 10,000 items
//    with the same list plus one insert in the middle, against
//    std::mismatch over the two lists' flow uids (the floor of any
//    comparison of the two lists); it must stay within one 100 ms poll.
// Ours and the limit run interleaved; the labelled limit/ours ratios
// follow the table.
#include "bench/common/RatioReporter.h"
#include "broadcast/lib/ChannelSettings.h"
#include "broadcast/lib/ClipParameter.h"
#include "broadcast/lib/OmekConnection.h"
#include "omek/client/OmekClient.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

bool SendAll(int fd, const void* data, size_t length)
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

bool RecvAll(int fd, void* data, size_t length)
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

std::string Framed(const std::string& message)
{
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(message.size()));
    return std::string(reinterpret_cast<const char*>(&length), 4) + message;
}

// A loopback engine that answers every request with the prompt (a flow
// insert with a uid) and counts the requests.
class PromptServer {
public:
    PromptServer()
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
                Serve(fd);
                ::close(fd);
            }
        });
    }
    ~PromptServer()
    {
        ::shutdown(mListen, SHUT_RDWR);
        mThread.join();
        ::close(mListen);
    }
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
    std::uint64_t Requests() const { return mRequests; }

private:
    void Serve(int fd)
    {
        const std::string reply = Framed("@READY@");
        std::vector<char> request(65536);
        for (;;) {
            std::uint32_t length;
            if (!RecvAll(fd, &length, 4) || ntohl(length) > request.size() ||
                !RecvAll(fd, request.data(), ntohl(length)) || !SendAll(fd, reply.data(), reply.size()))
                return;
            ++mRequests;
        }
    }

    int mListen = -1;
    std::uint16_t mPort = 0;
    std::thread mThread;
    std::atomic<std::uint64_t> mRequests{0};
};

// A command layer on its own engine client, ended without the disconnect's
// stop and state wait.
struct Layer {
    PromptServer server;
    bc::OmekConnection omek{new OmekClient(server.Address().c_str())};
    ~Layer()
    {
        delete omek.mpOmekClient;
        omek.mpOmekClient = nullptr;
    }
};

std::vector<bc::ClipParameter> Clips(int count)
{
    std::vector<bc::ClipParameter> clips;
    for (int i = 0; i < count; ++i) {
        bc::ClipParameter clip;
        clip.mVideoNames = QStringList{QStringLiteral("/media/clip%1.mxf").arg(i)};
        clip.mVideoEnabled = true;
        clip.mFrameCount = 250;
        clip.mVideoFormat = QStringLiteral("MXF");
        clips.push_back(clip);
    }
    return clips;
}

// Round trips of one fill of 1,000 clips, counted once.
std::uint64_t FillRoundTrips()
{
    static const std::uint64_t trips = [] {
        Layer layer;
        layer.omek.mRecordMode = false;
        layer.omek.mTranscodeMode = false;
        const std::uint64_t before = layer.server.Requests();
        layer.omek.FillSlot(1, Clips(1000), bc::ChannelSettings());
        return layer.server.Requests() - before;
    }();
    return trips;
}

void FillSlotOurs(benchmark::State& state)
{
    Layer layer;
    layer.omek.mRecordMode = false;
    layer.omek.mTranscodeMode = false;
    const std::vector<bc::ClipParameter> clips = Clips(1000);
    const bc::ChannelSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(layer.omek.FillSlot(1, clips, settings));
}

void FillSlotLimit(benchmark::State& state)
{
    PromptServer server;
    const int fd = server.Connect();
    const std::string request = Framed("\"/media/clip0.mxf\",start=0,count=250,type=MXF,speed=1,topfield=0");
    const std::uint64_t trips = FillRoundTrips();
    char line[64];
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < trips; ++i) {
            SendAll(fd, request.data(), request.size());
            std::uint32_t length;
            RecvAll(fd, &length, 4);
            RecvAll(fd, line, ntohl(length));
        }
    }
    ::close(fd);
}

// A running flow of 10,000 items and the same list with one clip inserted
// in the middle.
struct Flows {
    bc::Playlist running{bc::Playlist::DefaultReserve, QStringLiteral("news")};
    bc::Playlist next{bc::Playlist::DefaultReserve, QStringLiteral("news")};
    Flows()
    {
        const std::vector<bc::ClipParameter> clips = Clips(10000);
        for (int i = 0; i < 10000; ++i) {
            bc::ClipParameter clip = clips[static_cast<size_t>(i)];
            clip.mFlowUid = OmekFlowUid(1000 + i);
            running.mItems.push_back({clip, false});
        }
        next = running;
        bc::ClipParameter inserted = Clips(1).front();
        inserted.mVideoNames = QStringList{QStringLiteral("/media/inserted.mxf")};
        next.mItems.insert(next.mItems.begin() + 5000, bc::PlaylistItem{inserted, false});
    }
};

void FlowUpdatePrepareOurs(benchmark::State& state)
{
    Layer layer;
    const Flows flows;
    layer.omek.mFlowPlaylist = flows.running;
    layer.omek.mLastFlowUid = OmekFlowUid(20000);
    for (auto _ : state) {
        state.PauseTiming();
        bc::Playlist next = flows.next;
        bc::OmekConnection::FlowCommandQueue queue;
        state.ResumeTiming();
        benchmark::DoNotOptimize(layer.omek.FlowUpdatePrepare(next, queue, {}));
        benchmark::DoNotOptimize(queue.size());
    }
}

void FlowUpdatePrepareLimit(benchmark::State& state)
{
    const Flows flows;
    std::vector<std::int64_t> running, next;
    for (const auto& item : flows.running.mItems)
        running.push_back(item.mClip.mFlowUid.value);
    for (const auto& item : flows.next.mItems)
        next.push_back(item.mClip.mFlowUid.value);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::mismatch(running.begin(), running.end(), next.begin(), next.end()));
}

}  // namespace

BENCHMARK(FillSlotOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FillSlotLimit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FlowUpdatePrepareOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FlowUpdatePrepareLimit)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, false);
}
