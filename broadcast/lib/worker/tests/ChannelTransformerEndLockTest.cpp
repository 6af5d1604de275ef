// The end of a transform and the engine channel's timing against the worker's
// lock: while the test engine on loopback takes 100 ms over each reply of a
// transwrap job's stop, a transform's end (the job's stop, the transform
// slot's close, the destination's clip query, the channel's timing) or the
// engine channel's set-up, a call of another thread that takes the worker's
// lock answers within 50 ms; the step then sends the same requests and
// leaves the same state as when the engine answers at once. A transform
// reset while its end waits for the engine drops the rest of the end.
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/engine/TestEngine.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace transformendlocktest {

using namespace std::chrono_literals;
using transformtest::Clip;
using transformtest::TransformFormats;

// An AVC-Intra 1080i item of a video file.
bc::ClipParameter Item(const QString& file, int frames, int pixelType = 143)
{
    bc::ClipParameter clip = Clip(file, frames);
    clip.mPixelType = pixelType;
    clip.mSizeX = 1920;
    clip.mSizeY = 1080;
    clip.mFields = 2;
    return clip;
}

// The test engine, built before the areas and gone after them.
struct EngineFirst {
    qemtest::TestEngine engine;
};

// The areas of a transform channel on the test engine: an open clip
// rewrapped or transcoded into one P2 destination. The engine channel's
// timing (a step of its own here) and the meta clip of the destination are
// recorded; the record clip preparation takes the destination as it is.
struct EndArea : EngineFirst, channelareastest::Areas {
    std::vector<int> previews;
    std::vector<bool> engineChannels;
    std::vector<QString> metaClips;

    EndArea()
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.SetFileFormatList(TransformFormats());
        engine.EnableTransformJobs(250, 100);
        EXPECT_TRUE(Connect(QString::fromStdString(engine.TcpAddress())));
        bc::ChannelTransformer::WorkerSteps steps;
        steps.movePreview = [this](int frame) { previews.push_back(frame); };
        steps.updateTimecode = [] {};
        steps.setupEngineChannel = [this](bool output) { engineChannels.push_back(output); };
        steps.prepareRecordClip = [](bc::ClipParameter&, const bc::ChannelSettings&, const bc::RecordSettings&) {
            return true;
        };
        steps.writeMetaClip = [this](bc::ClipParameter& clip) { metaClips.push_back(clip.GetVideoName(0)); };
        transformer.SetWorkerSteps(steps);
        context.settings.mMode = bc::ChannelMode::Transcode | bc::ChannelMode::Clip;
        context.settings.mTranscode.SetRasterList(context.rasterList);
        context.settings.mOutput.SetRasterList(context.rasterList);
        context.settings.mOutput.SetRaster(QStringLiteral("1080i50"));
        context.playoutClip = Item(QStringLiteral("/media/a.mxf"), 100);
        context.transcodeClip = Item(QStringLiteral("/media/dest.mxf"), 0);
        context.transcodeClip.mVideoFormat = context.transcodeClip.mAudioFormat = QStringLiteral("P2VIVEV");
        context.clipOpen = true;
    }
};

// What a step left behind: the transform's run state and job, what it asked
// of the worker and the engine requests it sent.
struct Outcome {
    bool transWrapping = false, recording = false, transcodeRunning = false, polling = false;
    int tag = -1;
    int pass = -1;
    std::vector<int> previews;
    std::vector<bool> engineChannels;
    std::vector<QString> metaClips;
    std::vector<bool> stopped;  // the engine's jobs
    std::vector<std::string> requests;

    bool operator==(const Outcome& o) const
    {
        return transWrapping == o.transWrapping && recording == o.recording &&
               transcodeRunning == o.transcodeRunning && polling == o.polling && tag == o.tag && pass == o.pass &&
               previews == o.previews && engineChannels == o.engineChannels && metaClips == o.metaClips &&
               stopped == o.stopped && requests == o.requests;
    }
};

Outcome Read(EndArea& a, size_t requestsBefore)
{
    Outcome o;
    QMutexLocker lock(&a.context.mutex);
    o.transWrapping = a.context.transWrapping;
    o.recording = a.context.recording;
    o.transcodeRunning = a.context.transcodeRunning;
    o.polling = a.transformer.IsTransformPolling();
    o.tag = a.transformer.GetTransformTag();
    o.pass = a.transformer.GetTranscodePass();
    o.previews = a.previews;
    o.engineChannels = a.engineChannels;
    o.metaClips = a.metaClips;
    for (const auto& job : a.engine.TransformJobs())
        o.stopped.push_back(job.stopped);
    // The engine's tags count per program and a P2 clip's name is made of
    // characters of chance: both are left out of the comparison.
    static const std::regex tagNumber("tag=[0-9]+");
    static const std::regex p2Clip("/CONTENTS/VIDEO/[0-9A-Z]{6}\\.MXF");
    const auto all = a.engine.Requests();
    for (size_t i = requestsBefore; i < all.size(); ++i)
        o.requests.push_back(
            std::regex_replace(std::regex_replace(all[i], tagNumber, "tag=#"), p2Clip, "/CONTENTS/VIDEO/#.MXF"));
    return o;
}

std::string Describe(const Outcome& o)
{
    std::string text = std::string(o.transWrapping ? "transwrapping " : "") + (o.recording ? "recording " : "") +
                       (o.transcodeRunning ? "running " : "") + "tag " + std::to_string(o.tag) + " meta clips " +
                       std::to_string(o.metaClips.size()) + " engine channels " +
                       std::to_string(o.engineChannels.size()) + "; requests:";
    for (const std::string& r : o.requests)
        text += "\n  " + r;
    return text;
}

// Runs op while the engine takes 100 ms over each of its replies and a
// second thread takes the worker's lock over and over (tryLock(50)).
// Returns how often the lock could not be had within 50 ms; calls counts
// the attempts.
int RefusedLocksWhileRepliesWait(EndArea& a, const std::function<void()>& op, int& calls)
{
    a.engine.SetReplyDelay(100ms);
    std::atomic<bool> done{false};
    std::mutex pace;
    std::condition_variable paced;
    int refused = 0;
    calls = 0;
    std::thread probe([&] {
        std::unique_lock<std::mutex> guard(pace);
        while (!done) {
            if (a.context.mutex.tryLock(50))
                a.context.mutex.unlock();
            else
                ++refused;
            ++calls;
            paced.wait_for(guard, 2ms, [&] { return done.load(); });
        }
    });
    op();
    {
        std::lock_guard<std::mutex> guard(pace);
        done = true;
    }
    paced.notify_all();
    probe.join();
    a.engine.SetReplyDelay(0ms);
    return refused;
}

struct Step {
    const char* what;
    std::function<void(EndArea&)> setUp;
    std::function<void(EndArea&)> op;
    // The outcome the step reaches with and without the wait, so that the
    // table does not compare two failures.
    std::function<void(const Outcome&)> check;
};

std::vector<Step> Steps()
{
    const auto transwrap = [](EndArea& a) {
        ASSERT_TRUE(a.transformer.ActivateTransWrapping());
        a.previews.clear();
    };
    const auto transcode = [](EndArea& a) {
        // Another pixel type than the destination's: no transwrap.
        a.context.playoutClip.mPixelType = 142;
        ASSERT_TRUE(a.transformer.ActivateTranscode(0));
        a.engineChannels.clear();
    };
    const auto finish = [](EndArea& a) { a.transformer.FinishTransform(); };
    return {
        {"transwrap job stop", transwrap, [](EndArea& a) { a.transformer.StopTransWrapping(); },
         [](const Outcome& o) {
             EXPECT_FALSE(o.transWrapping);
             EXPECT_FALSE(o.recording);
             EXPECT_FALSE(o.polling);
             EXPECT_EQ(o.tag, 0);
             EXPECT_EQ(o.stopped, std::vector<bool>{true});
             EXPECT_EQ(o.requests.size(), 1u);
         }},
        {"end of a transwrap", transwrap, finish,
         [](const Outcome& o) {
             EXPECT_FALSE(o.transWrapping);
             EXPECT_FALSE(o.transcodeRunning);
             EXPECT_EQ(o.tag, 0);
             EXPECT_EQ(o.stopped, std::vector<bool>{true});
             EXPECT_EQ(o.metaClips, std::vector<QString>{QStringLiteral("/media/dest.mxf")});
             EXPECT_EQ(o.engineChannels, std::vector<bool>{true});
         }},
        {"end of a transcode", transcode, finish,
         [](const Outcome& o) {
             EXPECT_FALSE(o.transcodeRunning);
             EXPECT_EQ(o.metaClips.size(), 1u);
             EXPECT_EQ(o.engineChannels, std::vector<bool>{true});
         }},
    };
}

// The engine channel's timing that a transform's start and end ask of the
// set-up area: the engine's set-up (its stop, options, dummy thread and
// VTR emulation) goes without the lock.
std::vector<Step> TimingSteps()
{
    return {
        {"engine channel timing", [](EndArea&) {}, [](EndArea& a) { a.setup.SetupEngineChannel(true); },
         [](const Outcome& o) {
             ASSERT_FALSE(o.requests.empty());
             EXPECT_EQ(o.requests.front(), "#COMMAND=stop clearflow=0");
         }},
    };
}

void RunSteps(const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Outcome reference;
        {
            EndArea a;
            step.setUp(a);
            const size_t before = a.engine.Requests().size();
            step.op(a);
            reference = Read(a, before);
        }
        step.check(reference);

        EndArea a;
        step.setUp(a);
        const size_t before = a.engine.Requests().size();
        int calls = 0;
        QElapsedTimer took;
        took.start();
        const int refused = RefusedLocksWhileRepliesWait(a, [&] { step.op(a); }, calls);
        const Outcome waited = Read(a, before);
        // Every request waited 100 ms for its reply; meanwhile the other
        // thread had the lock each time it asked.
        ASSERT_FALSE(waited.requests.empty());
        EXPECT_GE(took.elapsed(), 100 * static_cast<qint64>(waited.requests.size()));
        EXPECT_EQ(refused, 0) << calls << " attempts";
        EXPECT_GE(calls, static_cast<int>(waited.requests.size()));
        step.check(waited);
        EXPECT_TRUE(waited == reference) << "waited: " << Describe(waited) << "\nreference: " << Describe(reference);
    }
}

TEST(ChannelTransformerEndLock, EngineStepsOfTheEndLeaveTheWorkersLockFree)
{
    RunSteps(Steps());
}

TEST(ChannelTransformerEndLock, TheEngineChannelsTimingLeavesTheWorkersLockFree)
{
    RunSteps(TimingSteps());
}

// The transform is reset (a new connection's state) while its end waits for
// the engine's answer to the slot's close: the rest of the end is dropped
// (logged): no meta clip, no new channel timing, and no request after the
// destination's query; the end itself (nothing running) stands.
TEST(ChannelTransformerEndLock, AnEndResetWhileItWaitsDropsTheRest)
{
    EndArea a;
    a.context.playoutClip.mPixelType = 142;
    ASSERT_TRUE(a.transformer.ActivateTranscode(0));
    a.engineChannels.clear();
    QemLog::Capture log;
    const size_t before = a.engine.Requests().size();
    a.engine.StallReplies(true);
    std::atomic<bool> done{false};
    bool interrupted = false;
    std::thread other([&] {
        const bool asked = qemtest::WaitUntil([&] { return done || a.engine.Requests().size() > before; }, 10s);
        if (asked && !done) {
            // The end's engine step holds no lock this thread waits for.
            if (a.context.mutex.tryLock(50)) {
                a.context.mutex.unlock();
                a.transformer.Reset();
                interrupted = true;
            }
        }
        a.engine.StallReplies(false);
    });
    a.transformer.FinishTransform();
    done = true;
    other.join();
    ASSERT_TRUE(interrupted);

    EXPECT_TRUE(log.HasPart("while the engine answered its end (slot close and destination query): the answer is dropped"));
    EXPECT_TRUE(a.metaClips.empty());
    EXPECT_TRUE(a.engineChannels.empty());
    EXPECT_FALSE(a.context.transcodeRunning);
    EXPECT_FALSE(a.context.transWrapping);
    EXPECT_EQ(a.transformer.GetTranscodePass(), 0);
    // The slot's close and the destination's query, nothing after them.
    const auto requests = a.engine.Requests();
    ASSERT_EQ(requests.size() - before, 4u);
    EXPECT_EQ(requests[before + 1], "#COMMAND=close");
    EXPECT_EQ(requests[before + 3].rfind("#COMMAND=scanclip name=/media/dest.mxf", 0), 0u) << requests[before + 3];
}

}  // namespace transformendlocktest

namespace transformendlocktest {

// ---- Through the worker's slots

using transformtest::TAccess;

// A worker connected to the test engine, whose engine lists the transform
// formats, models path checks and name counts on this machine's folders and
// runs transform jobs; a batch list of 100-frame items is transcoded, item
// by item, into P2 destinations in a temporary folder.
struct BatchWorker : clientcoretest::Fixture {
    qemtest::TempDir dir;
    BatchWorker()
    {
        channel.engine.SetFileFormatList(TransformFormats());
        channel.engine.EnableRecordModel();
        channel.engine.SetVolumeFigures(1000000, 9000000);
        channel.engine.EnableTransformJobs(250, 100);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        bc::ClientCore& c = *core;
        QMutexLocker lock(&c.Context().mutex);
        const QString folder = QString::fromStdString(dir.Path()) + QLatin1Char('/');
        TAccess::SetMode(c, bc::ClientCore::ModeTranscode | bc::ClientCore::ModePlayOut | bc::ClientCore::ModeList |
                                bc::ClientCore::ModeBatch);
        TAccess::Settings(c).mTranscode = transformtest::TranscodeTo(c, "P2VIVEV", "P2VIVEV", 143);
        bc::Playlist& list = TAccess::PlaylistOf(c);
        list.Clear();
        for (int i = 0; i < 2; ++i) {
            // Another pixel type than the destination's: transcoded.
            bc::ClipParameter item = Item(QStringLiteral("/media/item%1.mxf").arg(i), 100, 142);
            bc::ClipParameter destination = Item(folder + QStringLiteral("dest%1.mxf").arg(i), 0);
            destination.mRecordPaths = QStringList{folder};
            destination.mRecordFileName = QStringLiteral("dest%1").arg(i);
            destination.mVideoFormat = destination.mAudioFormat = QStringLiteral("P2VIVEV");
            destination.mVideoFormatEx = destination.mAudioFormatEx = QStringLiteral("MXF OP Atom");
            item.mTranscodeTarget = std::make_shared<bc::ClipParameter>(destination);
            list.AppendItem(item, false);
        }
        list.SetCurrentIndex(0);
        TAccess::Transcode(c) = *list.GetItem(0)->mTranscodeTarget;
        TAccess::Playout(c) = *list.GetItem(0);
        TAccess::SetClipOpen(c, true);
    }
    std::vector<std::string> Since(size_t count) { return channel.Since(count); }
};

// The end of play of a batch item's transcode: the item's end (slot close,
// destination query, meta clip, channel timing) and the next item's start
// and speed ask the engine while another thread's call that takes the
// worker's lock answers within 50 ms; the requests and the run that follow
// equal those of an engine that answers at once.
TEST(ChannelTransformerEndLock, ABatchItemsEndAndTheNextStartLeaveTheWorkersLockFree)
{
    const auto run = [](bool wait, std::vector<std::string>& requests, bool& running) {
        BatchWorker w;
        w.core->OnStartTranscode();
        ASSERT_TRUE(w.core->IsRunning());
        const size_t before = w.channel.engine.Requests().size();
        qint64 longest = 0;
        int calls = 0;
        std::atomic<bool> done{false};
        if (wait)
            w.channel.engine.SetReplyDelay(60ms);
        std::thread probe([&] {
            while (!done && wait) {
                QElapsedTimer timer;
                timer.start();
                w.core->IsRunning();
                longest = std::max(longest, timer.elapsed());
                ++calls;
                std::this_thread::sleep_for(2ms);
            }
        });
        w.core->OnPlayEnded();
        done = true;
        probe.join();
        w.channel.engine.SetReplyDelay(0ms);
        static const std::regex tagNumber("tag=[0-9]+");
        static const std::regex p2Clip("/CONTENTS/VIDEO/[0-9A-Z]{6}\\.MXF");
        // The temporary folder and a meta clip's uuid are new each run.
        static const std::regex folder("/tmp/[^,/ ]+/");
        static const std::regex uuid("uuid=[0-9a-f]{32}");
        for (const std::string& r : w.Since(before))
            requests.push_back(std::regex_replace(
                std::regex_replace(
                    std::regex_replace(std::regex_replace(r, tagNumber, "tag=#"), p2Clip, "/CONTENTS/VIDEO/#.MXF"),
                    folder, "/tmp/#/"),
                uuid, "uuid=#"));
        running = w.core->IsRunning();
        if (wait) {
            EXPECT_LT(longest, 50) << calls << " calls";
            EXPECT_GE(calls, static_cast<int>(requests.size()) / 2);
        }
    };
    std::vector<std::string> reference, waited;
    bool referenceRunning = false, waitedRunning = false;
    run(false, reference, referenceRunning);
    run(true, waited, waitedRunning);
    ASSERT_FALSE(reference.empty());
    EXPECT_TRUE(referenceRunning);
    EXPECT_EQ(waitedRunning, referenceRunning);
    EXPECT_EQ(waited, reference);
    EXPECT_FALSE(transformtest::Matching(reference, "#COMMAND=close").empty());
    EXPECT_FALSE(transformtest::Matching(reference, "#COMMAND=speed 1").empty());
}

}  // namespace transformendlocktest
