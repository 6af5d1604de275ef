// A record start of an ingest channel (activation and start: folder checks,
// prefix counts, the slot fill and the run) against the test engine on
// loopback, and its limit: the same number of engine round trips as bare
// request/reply exchanges over a loopback socket. The recording is ended
// between the timed starts, outside the timing.
#include "broadcast/lib/worker/ClientCore.h"

#include "bench/common/LoopbackEngine.h"
#include "bench/common/RatioReporter.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>

#include <memory>

// The benchmark sets the record clip and settings as the channel's tests do.
namespace {

struct Access {
    static bc::CoreSettings& Settings(bc::ClientCore& core) { return core.Context().settings; }
    static bc::ClipParameter& RecordClip(bc::ClientCore& core) { return core.Context().recordClip; }
};

struct Channel {
    qemtest::TestEngine engine;
    qemtest::TempDir dir;
    std::unique_ptr<bc::ClientCore> core;

    Channel()
    {
        qputenv("VRELNOWARNINGS", "1");
        engine.StartTcp();
        engine.EnableRecordModel();
        engine.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
        engine.SetVolumeFigures(1000000, 9000000);
        engine.SetRecordedFrames({100});
        core = std::make_unique<bc::ClientCore>();
        core->SetSleepFunction([](int) {});
        core->Omek().SetUserNameSource([] { return std::string("operator"); });
        core->OnConnect(QString::fromStdString(engine.TcpAddress()));

        bc::CoreSettings& settings = Access::Settings(*core);
        settings.mMode = bc::ClientCore::ModeIngest | bc::ClientCore::ModeMaster | bc::ClientCore::ModeClip;
        bc::ChannelSettings input = settings.mInput;
        input.SetRasterList(core->GetRasterList());
        input.SetRaster(QStringLiteral("1080i50"));
        bc::RecordSettings record(1);
        core->Omek().GetFileFormatListCopy(record.mFileFormats);
        record.SetRasterList(core->GetRasterList());
        record.SetRaster(core->GetRasterList().rasters.at(1));
        record.mVideoFormat = record.mAudioFormat = QStringLiteral("mxf");
        record.mVideoCodec = record.mVideoType = 3;
        record.mAudioBits = bc::RecordSettings::Bits24;
        settings.mInput = input;
        settings.mRecord = record;

        bc::ClipParameter& clip = Access::RecordClip(*core);
        clip.mRecordPaths = QStringList(QString::fromStdString(dir.Path()));
        clip.mRecordFileName = QStringLiteral("Take");
        clip.mVideoEnabled = true;
        clip.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
        clip.mAudioRouting.SetActiveOutputMask(0x3);
    }
    bool Start()
    {
        const bool activated = core->ActivateRecord(-1, OmekTcType(6));
        core->OnStartRecord();
        return activated && core->IsRunning();
    }
};

// Engine round trips of one record start.
size_t RoundTripsOfAStart()
{
    Channel channel;
    const size_t before = channel.engine.Requests().size();
    channel.Start();
    return channel.engine.Requests().size() - before;
}

void RecordStartOurs(benchmark::State& state)
{
    Channel channel;
    for (auto _ : state) {
        if (!channel.Start())
            state.SkipWithError("the record did not start");
        state.PauseTiming();
        channel.core->OnAbortRecord();
        state.ResumeTiming();
    }
}

void RecordStartLimit(benchmark::State& state)
{
    static const size_t trips = RoundTripsOfAStart();
    qembench::RawServer server([](int fd) { qembench::ServeReplies(fd, {"exists=1,created=0,writable=1"}); });
    const int fd = server.Connect();
    const std::string request = qembench::Framed("#COMMAND=check create=0,size=0,folder=\"/tmp/\"");
    char line[4097];
    for (auto _ : state)
        for (size_t i = 0; i < trips; ++i)
            benchmark::DoNotOptimize(qembench::PingPong(fd, request, line, sizeof line));
    state.counters["round_trips"] = static_cast<double>(trips);
    ::close(fd);
}

BENCHMARK(RecordStartOurs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordStartLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qembench::RunWithRatios(argc, argv);
}
