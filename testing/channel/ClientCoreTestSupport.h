// The channel worker's tests: its test engine on loopback, waits recorded
// instead of slept, and the worker's state set up through its context (its
// areas through the test peer, ClientCoreTestPeer.h).
#pragma once

#include "broadcast/lib/worker/ClientCore.h"

#include "testing/channel/ClientCoreTestPeer.h"
#include "testing/channel/OmekConnectionSupport.h"
#include "testing/common/TestSupport.h"
#include "qemcore/ServerInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace clientcoretest {
// The worker's state as a test sets it up, through the worker's context and
// the test peer; a poll run at once, and whether the poll timer runs.
struct WorkerState {
    static void SetRunning(bc::ClientCore& core, bool running) { core.Context().running = running; }
    static void SetVtr(bc::ClientCore& core, int in, int out) { bc::ClientCoreTestPeer::Vtr(core).SetPoints(in, out); }
    static bc::ClipParameter& PlayoutClip(bc::ClientCore& core) { return core.Context().playoutClip; }
    static bc::Playlist& PlaylistOf(bc::ClientCore& core) { return core.Context().playlist; }
    static bc::CoreSettings& Settings(bc::ClientCore& core) { return core.Context().settings; }
    static void Poll(bc::ClientCore& core) { QMetaObject::invokeMethod(&core, "OnTimer", Qt::DirectConnection); }
    static bc::ClipParameter& RecordClip(bc::ClientCore& core) { return core.Context().recordClip; }
    static void SetClipOpen(bc::ClientCore& core, bool open) { core.Context().clipOpen = open; }
    static QTimer* PollTimer(bc::ClientCore& core) { return core.findChild<QTimer*>(QStringLiteral("poll")); }
    static bool Polling(bc::ClientCore& core) { return PollTimer(core)->isActive(); }
    static void SetTransWrapping(bc::ClientCore& core, bool on)
    {
        core.Context().transWrapping = core.Context().transcodeRunning = on;
    }
};
}  // namespace clientcoretest

namespace clientcoretest {

using bc::ClientCore;
using Access = WorkerState;

// Polls pred while this thread's events run, until it holds or ms pass.
// Between polls the thread rests a millisecond: a spinning test thread takes
// a processor from the threads it waits for on a small machine, and under
// ThreadSanitizer its reads push the earlier accesses of a report out of the
// history.
inline bool WaitProcessingEvents(const std::function<bool()>& pred, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "clientcore";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // The test engine's driver version is not the one expected: no warning.
    qputenv("VRELNOWARNINGS", "1");
    qRegisterMetaType<QemCore::MessageDialogHelper>("QemCore::MessageDialogHelper");
    qRegisterMetaType<bc::ChannelSettings>("bc::ChannelSettings");
    qRegisterMetaType<QDomElement>("QDomElement");
}

// The server info of a channel client for a test engine on loopback.
inline QemCore::ServerInfo LoopbackChannel(const qemtest::TestEngine& engine, int channel = 1)
{
    QemCore::ServerInfo info;
    info.mIp = "127.0.0.1";
    info.mPort = static_cast<std::uint16_t>(engine.Port());
    info.mChannel = channel;
    return info;
}

// How often the engine received request, to the letter.
inline size_t CountRequests(qemtest::TestEngine& engine, const std::string& request)
{
    const auto all = engine.Requests();
    return static_cast<size_t>(std::count(all.begin(), all.end(), request));
}

// The requests whose text contains part, in order.
inline std::vector<std::string> Matching(const std::vector<std::string>& requests, const std::string& part)
{
    std::vector<std::string> out;
    for (const std::string& r : requests)
        if (r.find(part) != std::string::npos)
            out.push_back(r);
    return out;
}

// The requests the engine received that hold part, in their order.
inline std::vector<std::string> RequestsHolding(qemtest::TestEngine& engine, const std::string& part)
{
    return Matching(engine.Requests(), part);
}

// The media of the engine's channel timeline, without the black between and
// after them.
inline std::vector<std::string> TimelineMedia(qemtest::TestEngine& engine)
{
    std::vector<std::string> names;
    for (const std::string& name : engine.ChannelState().names)
        if (name != "pitch.black")
            names.push_back(name);
    return names;
}

// Record settings a worker on the test engine takes: the engine's "mxf"
// format at the second raster of the worker's list, 24-bit sound.
inline void UseMxfRecord(bc::ClientCore& core, bc::RecordSettings& record)
{
    core.Omek().GetFileFormatListCopy(record.mFileFormats);
    record.SetRasterList(core.GetRasterList());
    record.SetRaster(core.GetRasterList().rasters.at(1));
    record.mVideoFormat = record.mAudioFormat = QStringLiteral("mxf");
    record.mVideoCodec = record.mVideoType = 3;
    record.mAudioBits = bc::RecordSettings::Bits24;
}

// A worker with its test engine; waits are recorded instead of slept.
struct Fixture {
    omektest::Channel channel;
    std::unique_ptr<ClientCore> core;
    std::vector<int> sleeps;

    Fixture()
    {
        EnsureApp();
        core.reset(new ClientCore());
        core->SetSleepFunction([this](int ms) { sleeps.push_back(ms); });
        core->Omek().SetUserNameSource([] { return std::string("operator"); });
    }
    QString Address() const { return channel.Address(); }
    size_t Count(const std::string& request) { return CountRequests(channel.engine, request); }
    bool Has(const std::string& part) { return !RequestsHolding(channel.engine, part).empty(); }
};

// Raster lines of the engine's raster list (getrasterlist), as the engine
// writes them: 1080i50 and 720p50.
inline constexpr const char* kEngineRaster1080i50 =
    "name=\"1080i50\",group=\"HD\",description=\"1080i\",index=1,width=1920,height=1080,paspect=1,fps=25,sps=48000,"
    "fmode=2,fdominance=1,type=3,processing=1,yuvonly_display=0,yuvonly_record=0,overlay=1,allowed=1,dvi=0,"
    "dvirec=0,duallink=1";
inline constexpr const char* kEngineRaster720p50 =
    "name=\"720p50\",group=\"HD\",description=\"720p\",index=2,width=1280,height=720,paspect=1,fps=50,sps=48000,"
    "fmode=1,fdominance=0,type=3,processing=1,yuvonly_display=0,yuvonly_record=0,overlay=1,allowed=1,dvi=0,dvirec=0";

// A call the user interface makes, with its name for failure messages.
using NamedCall = std::pair<const char*, std::function<void()>>;

// Runs the calls round after round, with three threads spinning beside them
// all along, and expects each call to return within limitUs microseconds;
// stops after the first round with a failure (a call that waited has waited
// out what it waited for: the later rounds would measure nothing). The
// slowest call's time in microseconds.
inline qint64 TimeCallsBesideBusyThreads(const std::vector<NamedCall>& calls, int rounds, qint64 limitUs)
{
    const qemtest::SpinningThreads busy;
    qint64 slowestUs = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const NamedCall& call : calls) {
            SCOPED_TRACE(testing::Message() << call.first << ", round " << round);
            QElapsedTimer elapsed;
            elapsed.start();
            call.second();
            const qint64 tookUs = elapsed.nsecsElapsed() / 1000;
            slowestUs = std::max(slowestUs, tookUs);
            EXPECT_LT(tookUs, limitUs);
        }
        if (testing::Test::HasFailure())
            break;
    }
    return slowestUs;
}

inline QString MessageText(const QSignalSpy& spy, int index)
{
    return QString::fromStdString(spy.at(index).at(0).value<QemCore::MessageDialogHelper>().GetText());
}

}  // namespace clientcoretest
