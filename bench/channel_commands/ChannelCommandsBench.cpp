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
#include "bench/common/LoopbackEngine.h"
#include "bench/common/RatioReporter.h"
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "omek/client/OmekClient.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace {

// A loopback engine that answers every request with the prompt and counts
// the requests.
class PromptServer {
public:
    PromptServer() : mServer([this](int fd) { qembench::ServeReplies(fd, {}, [this] { ++mRequests; }); }) {}
    std::string Address() const { return mServer.Address(); }
    int Connect() const { return mServer.Connect(); }
    std::uint64_t Requests() const { return mRequests; }

private:
    std::atomic<std::uint64_t> mRequests{0};
    qembench::RawServer mServer;
};

// A command layer whose running flow the benchmark stages, ended without
// the disconnect's stop and state wait.
struct StagedConnection : bc::OmekConnection {
    using bc::OmekConnection::OmekConnection;
    using bc::OmekConnection::mFlowPlaylist;
    using bc::OmekConnection::mLastFlowUid;
    ~StagedConnection() override
    {
        mpOmekClient.reset();
    }
};

// The set-up of a command layer with change made to it, in one call.
template <class Change>
void ChangeSetup(bc::OmekConnection& omek, Change change)
{
    bc::EngineSetup setup = omek.GetSetup();
    change(setup);
    omek.ApplySetup(setup);
}

// A command layer on its own engine client.
struct Layer {
    PromptServer server;
    StagedConnection omek{std::make_unique<OmekClient>(server.Address().c_str())};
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
        ChangeSetup(layer.omek, [&](bc::EngineSetup& s) { s.mRecordMode = false; s.mTranscodeMode = false; });
        const std::uint64_t before = layer.server.Requests();
        layer.omek.FillSlot(1, Clips(1000), bc::ChannelSettings());
        return layer.server.Requests() - before;
    }();
    return trips;
}

void FillSlotOurs(benchmark::State& state)
{
    Layer layer;
    ChangeSetup(layer.omek, [&](bc::EngineSetup& s) { s.mRecordMode = false; s.mTranscodeMode = false; });
    const std::vector<bc::ClipParameter> clips = Clips(1000);
    const bc::ChannelSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(layer.omek.FillSlot(1, clips, settings));
}

void FillSlotLimit(benchmark::State& state)
{
    PromptServer server;
    const int fd = server.Connect();
    const std::string request =
        qembench::Framed("\"/media/clip0.mxf\",start=0,count=250,type=MXF,speed=1,topfield=0");
    const std::uint64_t trips = FillRoundTrips();
    char line[64];
    for (auto _ : state)
        for (std::uint64_t i = 0; i < trips; ++i)
            qembench::PingPong(fd, request, line, sizeof line);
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
