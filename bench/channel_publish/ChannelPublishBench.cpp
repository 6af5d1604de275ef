// One tick's publishing of a channel's client values (the status text built
// from the worker's state of a running ingest with two destinations and
// sent to the test engine on loopback), against its limit: one bare
// request/reply exchange of the same bytes over a loopback socket.
#include "broadcast/lib/worker/ClientCore.h"
#include "testing/channel/ClientCoreTestPeer.h"

#include "bench/common/LoopbackEngine.h"
#include "bench/common/RatioReporter.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>

#include <memory>

// The benchmark sets the worker's state as the channel's tests do.
namespace {

// Reaches into the worker's context to stage a running ingest without recording anything.
struct Access {
    static bc::CoreSettings& Settings(bc::ClientCore& core) { return core.Context().settings; }
    static bc::ClipParameter& RecordClip(bc::ClientCore& core) { return core.Context().recordClip; }
    static void SetRunning(bc::ClientCore& core) { core.Context().running = core.Context().clipOpen = true; }
    // Two pairs, matching the two record paths and the two multiDestination figures set in
    // Channel.
    static void SetCapacities(bc::ClientCore& core)
    {
        bc::ClientCoreTestPeer::Publisher(core).SetDiskCapacities({{900000000000LL, 100000000000LL}, {400000000000LL, 600000000000LL}});
    }
};

// The engine is declared first, so the worker is destroyed before it and can still reach it while
// it ends.
struct Channel {
    qemtest::TestEngine engine;
    std::unique_ptr<bc::ClientCore> core;

    // The engine must be listening before OnConnect, which needs its address. The staged state is
    // written after the connect, so nothing the connect does can overwrite it, and
    // UpdateDropReports comes last because the drop figures have to be set by then.
    Channel()
    {
        qputenv("VRELNOWARNINGS", "1");
        engine.StartTcp();
        core = std::make_unique<bc::ClientCore>();
        // Pauses the worker asks for through this function take no time.
        core->SetSleepFunction([](int) {});
        core->Omek().SetUserNameSource([] { return std::string("operator"); });
        core->OnConnect(QString::fromStdString(engine.TcpAddress()));
        Access::Settings(*core).mMode = bc::ClientCore::ModeIngest | bc::ClientCore::ModeOstrelControl;
        bc::ClipParameter& clip = Access::RecordClip(*core);
        clip.mVideoNames = QStringList{QStringLiteral("/media/ingest/Studio A/Take 0042.mxf")};
        clip.mRecordPaths = QStringList{QStringLiteral("/media/ingest/"), QStringLiteral("/media/mirror/")};
        clip.mVideoFormat = QStringLiteral("P2VIVEV");
        clip.mVideoFormatEx = QStringLiteral("MXF OP Atom");
        clip.mPixelType = 143;
        clip.mVideoInpoint = 0;
        clip.mVideoOutpoint = 90000;
        clip.mTcSource = 1;
        Access::SetRunning(*core);
        Access::SetCapacities(*core);
        bc::ClientCore::DropFigures drops;
        drops.recordVideo = 3;
        drops.recordAudio = 12;
        drops.multiDestination = {1, 0};
        core->SetDropFigures(drops);
        core->OnSetProtocol(2, QStringLiteral("1.2"));
        core->OnSetUserInfo(QStringLiteral("operator"), QStringLiteral("127.0.0.1"));
        core->UpdateDropReports();
    }
};

// Connecting and staging happen before the loop; an iteration is one direct call on this thread,
// covering both the building of the text and the exchange with the engine.
void PublishOurs(benchmark::State& state)
{
    Channel channel;
    for (auto _ : state)
        if (!channel.core->PublishChannelState())
            state.SkipWithError("the status was not taken");
}

void PublishLimit(benchmark::State& state)
{
    // This channel only supplies the status text. It is built and framed once, so the loop times
    // the bare exchange and none of the text building.
    Channel channel;
    bool ok = false;
    const std::string text = channel.core->BuildChannelStateClientValues(ok);
    qembench::RawServer server([](int fd) { qembench::ServeReplies(fd, {}); });
    const int fd = server.Connect();
    const std::string request = qembench::Framed("#OSTREL=channelstate client \"," + text);
    char line[4097];
    for (auto _ : state)
        benchmark::DoNotOptimize(qembench::PingPong(fd, request, line, sizeof line));
    // The size of the whole framed request, not of the status text alone.
    state.counters["bytes"] = static_cast<double>(request.size());
    ::close(fd);
}

// Wall time is used because most of an exchange may be spent waiting for the server's reply, which
// CPU time would not show.
BENCHMARK(PublishOurs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PublishLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before the first Channel is made and outlive the last, since the workers are Qt
    // objects with a timer.
    QCoreApplication app(argc, argv);
    return qembench::RunWithRatios(argc, argv);
}
