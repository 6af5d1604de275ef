// The channel worker's transform against its limits:
//  - TransformActivation: the transcode activation of a 1,000-item list
//    (job list, slot fill and run) on the test engine on loopback, against
//    the same number of bare loopback round trips (framed request out,
//    framed prompt back): the activation's engine round trips times the
//    loopback round trip;
//  - TranswrapValues: the multi-destination value of 100 destination names
//    against QemCore::ToTrigraph of the same bytes (the names, then the
//    elements the list escapes a second time).
// The labelled limit/ours ratios follow the table.
#include "bench/common/LoopbackEngine.h"
#include "bench/common/RatioReporter.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "qemcore/Trigraph.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace {
// The worker's transform state, set as the transform slots would leave it.
struct TransformState {
    static void Prepare(bc::ClientCore& core, const bc::Playlist& list, const bc::ClipParameter& destination)
    {
        bc::ChannelContext& context = core.Context();
        context.settings.mMode = bc::ClientCore::ModeTranscode | bc::ClientCore::ModePlayOut | bc::ClientCore::ModeList;
        context.playlist = list;
        context.transcodeClip = destination;
        context.clipOpen = true;
    }
};
}  // namespace

namespace {

constexpr int kItems = 1000;
constexpr int kDestinations = 100;

bc::Playlist Items()
{
    bc::Playlist list;
    for (int i = 0; i < kItems; ++i) {
        bc::ClipParameter clip;
        clip.mVideoNames = QStringList{QStringLiteral("/media/clip%1.mxf").arg(i)};
        clip.mVideoEnabled = clip.mVideoPresent = true;
        clip.mFrameStart = 0;
        clip.mFrameCount = 250;
        clip.mFrameRate = 25.0;
        clip.mVideoFormat = QStringLiteral("MXF");
        list.AppendItem(clip, false);
    }
    return list;
}

bc::ClipParameter Destination()
{
    bc::ClipParameter destination;
    destination.mVideoNames = QStringList{QStringLiteral("/out/list.mxf")};
    destination.mRecordFileName = QStringLiteral("list");
    destination.mVideoFormat = QStringLiteral("MXF");
    return destination;
}

// A worker connected to the test engine, waits skipped.
struct Worker {
    qemtest::TestEngine engine;
    std::unique_ptr<bc::ClientCore> core;
    Worker()
    {
        engine.StartTcp();
        core.reset(new bc::ClientCore());
        core->SetSleepFunction([](int) {});
        core->Omek().SetUserNameSource([] { return std::string("bench"); });
        core->OnConnect(QString::fromStdString(engine.TcpAddress()));
        TransformState::Prepare(*core, Items(), Destination());
    }
};

Worker& SharedWorker()
{
    static Worker worker;
    return worker;
}

// Engine round trips of one activation, counted once.
std::size_t ActivationRoundTrips()
{
    static const std::size_t trips = [] {
        Worker& worker = SharedWorker();
        const std::size_t before = worker.engine.Requests().size();
        worker.core->ActivateTranscode(0);
        return worker.engine.Requests().size() - before;
    }();
    return trips;
}

void TransformActivationOurs(benchmark::State& state)
{
    Worker& worker = SharedWorker();
    ActivationRoundTrips();
    for (auto _ : state)
        benchmark::DoNotOptimize(worker.core->ActivateTranscode(0));
    state.counters["round_trips"] = static_cast<double>(ActivationRoundTrips());
}

void TransformActivationLimit(benchmark::State& state)
{
    qembench::RawServer server([](int fd) { qembench::ServeReplies(fd, {}); });
    const int fd = server.Connect();
    const std::string request = qembench::Framed("\"/media/clip0.mxf\",start=0,count=250,type=MXF,audio=0");
    const std::size_t trips = ActivationRoundTrips();
    char line[64];
    for (auto _ : state)
        for (std::size_t i = 0; i < trips; ++i)
            qembench::PingPong(fd, request, line, sizeof line);
    ::close(fd);
}

QStringList Names()
{
    QStringList names;
    for (int i = 0; i < kDestinations; ++i)
        names << QStringLiteral("D:/clips/day %1/Take=%2, copy").arg(i % 7).arg(i);
    return names;
}

const QString kCommon = QStringLiteral("fps=25,pixel=143,essence=3,channels=8,bits=24,frequency=48000");

void TranswrapValuesOurs(benchmark::State& state)
{
    const QStringList names = Names();
    QString name;
    QString options;
    for (auto _ : state) {
        bc::ChannelTransformer::BuildTranswrappingValues(name, options, names, kCommon);
        benchmark::DoNotOptimize(options.data());
    }
}

void TranswrapValuesLimit(benchmark::State& state)
{
    const QStringList names = Names();
    std::string joined;
    std::string elements;
    for (const QString& n : names) {
        joined += n.toStdString();
        elements += "name=" + n.toStdString() + ",use_avatar=1,avatar_type=4," + kCommon.toStdString();
    }
    std::string once;
    std::string twice;
    for (auto _ : state) {
        QemCore::ToTrigraph(once, joined);
        QemCore::ToTrigraph(twice, elements);
        benchmark::DoNotOptimize(twice.data());
    }
}

BENCHMARK(TransformActivationOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TransformActivationLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TranswrapValuesOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(TranswrapValuesLimit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("VRELNOWARNINGS", "1");
    QCoreApplication application(argc, argv);
    return qembench::RunWithRatios(argc, argv, true);
}
