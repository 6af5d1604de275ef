// The poll of a connected channel: one tick (the timeline report and every
// step that follows it, with the reference-lock question of every fifth
// tick) against the test engine on loopback, and its limit: the same number
// of round trips of the same reply bytes as bare request/reply exchanges
// over a loopback socket. Then 32 channels, each polling in its own thread
// with its own 100 ms timer, all on two cores: the period they keep.
#include "broadcast/lib/worker/ClientCore.h"

#include "bench/common/LoopbackEngine.h"
#include "bench/common/RatioReporter.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QThread>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// The worker's poll run at once, and its poll timer stopped, as the
// channel's tests do.
struct Access {
    static void Poll(bc::ClientCore& core) { QMetaObject::invokeMethod(&core, "OnTimer", Qt::DirectConnection); }
    static void StopTimer(bc::ClientCore& core) { core.findChild<QTimer*>(QStringLiteral("poll"))->stop(); }
};

// A playing channel's report: position, drops, peaks, VTR and VDCP lines.
const std::vector<std::string> kTimeline = {
    "position flatframe=100,field=1,clipid=1,frameid=100,stalled=0,depth=3,chunk=0,timecodeframe=100,fuid=-1,"
    "fpos=0,tod=FFFFFFFF,gst=FFFFFFFF",
    "dropinfo displayvideo=0,recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,recordafd1=0",
    "audiopeaklevels=[-12.5,-14,-20,-20]",
    "vtrstatus timecode=00:00:00:00,userdata=00000000,infobits=[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]",
    "vdcpinfo loopcount=0,speed=0,clipid=[0]"};

struct Channel {
    qemtest::TestEngine engine;
    std::unique_ptr<bc::ClientCore> core;

    Channel()
    {
        qputenv("VRELNOWARNINGS", "1");
        engine.StartTcp();
        engine.SetTimeline(kTimeline);
        core = std::make_unique<bc::ClientCore>();
        core->SetSleepFunction([](int) {});
        core->Omek().SetUserNameSource([] { return std::string("operator"); });
        core->OnConnect(QString::fromStdString(engine.TcpAddress()));
        Access::StopTimer(*core);
    }
};

// Engine round trips of one tick, averaged over the lock question's cycle.
double RoundTripsOfATick()
{
    Channel channel;
    const size_t before = channel.engine.Requests().size();
    constexpr int kTicks = 50;
    for (int i = 0; i < kTicks; ++i)
        Access::Poll(*channel.core);
    return static_cast<double>(channel.engine.Requests().size() - before) / kTicks;
}

void PollTickOurs(benchmark::State& state)
{
    Channel channel;
    if (!channel.core->IsConnected())
        state.SkipWithError("the channel did not connect");
    for (auto _ : state)
        Access::Poll(*channel.core);
    Access::StopTimer(*channel.core);
}

void PollTickLimit(benchmark::State& state)
{
    static const double trips = RoundTripsOfATick();
    qembench::RawServer server([](int fd) { qembench::ServeReplies(fd, kTimeline); });
    const int fd = server.Connect();
    const std::string request = qembench::Framed(
        "#COMMAND=gettl ostrel=1,audiorecordpeakmeterbeforemixer=0,audiorecordpeakmeteraftermixer=0");
    char line[4097];
    // The extra trips of the lock question come as whole exchanges now and
    // then, as they do in the poll.
    double owed = 0.0;
    for (auto _ : state) {
        owed += trips;
        while (owed >= 1.0) {
            benchmark::DoNotOptimize(qembench::PingPong(fd, request, line, sizeof line));
            owed -= 1.0;
        }
    }
    state.counters["round_trips"] = trips;
    ::close(fd);
}

// Runs the main thread's events (the workers' queued calls into it) for ms.
void Wait(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// 32 channels of one engine, each worker in its own thread, the threads
// on two cores; every channel polls on its own 100 ms timer for 3 s.
void ThirtyTwoChannelsOnTwoCores(benchmark::State& state)
{
    constexpr int kChannels = 32;
    const int cpus = static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), 2));
    // One engine channel for each channel, as on a server.
    std::vector<std::unique_ptr<qemtest::TestEngine>> engines;
    for (int i = 0; i < kChannels; ++i) {
        engines.emplace_back(new qemtest::TestEngine);
        engines.back()->StartTcp();
        engines.back()->SetTimeline(kTimeline);
    }
    const auto gettls = [&engines] {
        size_t count = 0;
        for (const auto& engine : engines)
            for (const std::string& request : engine->Requests())
                count += request.rfind("#COMMAND=gettl", 0) == 0 ? 1 : 0;
        return count;
    };
    for (auto _ : state) {
        std::vector<std::unique_ptr<QThread>> threads;
        std::vector<bc::ClientCore*> cores;
        for (int i = 0; i < kChannels; ++i) {
            auto* core = new bc::ClientCore();
            core->SetSleepFunction([](int) {});
            core->Omek().SetUserNameSource([] { return std::string("operator"); });
            threads.emplace_back(new QThread);
            core->moveToThread(threads.back().get());
            QObject::connect(threads.back().get(), &QThread::started, [cpus] {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (int c = 0; c < std::max(cpus, 1); ++c)
                    CPU_SET(c, &set);
                pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            });
            threads.back()->start();
            cores.push_back(core);
        }
        // The channels connect at once, each in its thread; the connect
        // starts the poll.
        // (The connect may call into this thread: the main thread keeps
        // running its events meanwhile.)
        std::atomic<int> connected{0};
        for (bc::ClientCore* core : cores)
            QObject::connect(core, &bc::ClientCore::SigConnected, core, [&connected] { ++connected; },
                             Qt::DirectConnection);
        for (size_t i = 0; i < cores.size(); ++i) {
            bc::ClientCore* core = cores[i];
            const QString address = QString::fromStdString(engines[i]->TcpAddress());
            QMetaObject::invokeMethod(core, [core, address] { core->OnConnect(address); });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && connected.load() < kChannels)
            Wait(50);
        Wait(500);  // past the first ticks
        if (connected.load() < kChannels)
            state.SkipWithError("a channel did not connect");
        const size_t before = gettls();
        const auto start = std::chrono::steady_clock::now();
        Wait(3000);
        const size_t ticks = gettls() - before;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The channels disconnect at once (each waits for its engine to
        // stop), then their threads end.
        std::atomic<int> gone{0};
        for (bc::ClientCore* core : cores)
            QMetaObject::invokeMethod(core, [core, &gone] {
                delete core;
                ++gone;
            });
        while (gone.load() < kChannels)
            Wait(5);
        for (auto& thread : threads) {
            thread->quit();
            thread->wait();
        }
        // The period of one channel: the run's length over its ticks.
        state.counters["period_ms"] = ticks > 0 ? 1000.0 * seconds * kChannels / static_cast<double>(ticks) : 0.0;
        state.counters["ticks"] = static_cast<double>(ticks);
    }
}

BENCHMARK(PollTickOurs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PollTickLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ThirtyTwoChannelsOnTwoCores)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qembench::RunWithRatios(argc, argv);
}
