// The transform area's engine round trips and the worker's lock: while the
// test engine on loopback holds back each reply of a transcode start, a
// transwrap start, a frame replace start and a transwrap poll step, a call
// of another thread that takes the worker's lock answers at once; the step
// then ends in the same state, with the same engine requests, as without
// the wait. A transform stopped or given another destination while its
// start waits drops the late answer and applies nothing. The same for a
// transform's end (the job's stop, the transform slot's close, the
// destination's clip query, the channel's timing) and the engine channel's
// set-up: another thread has the worker's lock within 50 ms while each reply
// takes 100 ms, and a transform reset while its end waits for the engine
// drops the rest of the end. The same through the worker's slots: a
// transform started and polled to its end, and a batch item's end and the
// next item's start, while a GUI-facing call of another thread answers
// during the transform's engine requests.
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/engine/TestEngine.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSignalSpy>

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

namespace transformlocktest {

using namespace transformtest;
using namespace std::chrono_literals;
using Kind = qemtest::TestEngine::TransformJob::Kind;

// A transform channel of the test engine with an open clip rewrapped or
// transcoded into one P2 destination. The record clip preparation of the
// worker (folders and names) is not this area's: here it takes the
// destination as it is.
struct LockArea : TransformArea {
    qemtest::TestEngine engine;

    LockArea()
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.SetFileFormatList(TransformFormats());
        engine.EnableTransformJobs(250, 100);
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(QString::fromStdString(engine.TcpAddress())));
        EXPECT_TRUE(context.omek.WithClient([this](OmekClient& c) { return c.GetRasterList(context.rasterList); }));
        bc::ChannelTransformer::WorkerSteps steps;
        steps.movePreview = [this](int frame) { previews.push_back(frame); };
        steps.updateTimecode = [this] { ++timecodes; };
        steps.setupEngineChannel = [this](bool output) { engineChannels.push_back(output); };
        steps.prepareRecordClip = [](bc::ClipParameter&, const bc::ChannelSettings&, const bc::RecordSettings&) {
            return true;
        };
        transformer.SetWorkerSteps(steps);
        TAccess::SetMode(*this, bc::ChannelMode::Transcode | bc::ChannelMode::Clip);
        context.settings.mTranscode.SetRasterList(context.rasterList);
        context.playoutClip = AvcIntraItem(QStringLiteral("/media/a.mxf"), 100);
        context.transcodeClip = AvcIntraItem(QStringLiteral("/media/dest.mxf"), 0);
        context.transcodeClip.mVideoFormat = context.transcodeClip.mAudioFormat = QStringLiteral("P2VIVEV");
        context.clipOpen = true;
    }

    // A list whose middle item replaces frames of the destination file.
    void FrameReplaceList()
    {
        TAccess::SetMode(*this, bc::ChannelMode::Transcode | bc::ChannelMode::List);
        for (const char* file : {"/media/dest.mxf", "/media/b.mxf", "/media/dest.mxf"})
            context.playlist.AppendItem(AvcIntraItem(QString::fromUtf8(file), 100), false);
        context.playlist.GetItem(1)->mReplaceType = 1;
        context.playlist.GetItem(2)->mVideoInpoint = 200;
        context.playlist.GetItem(2)->mFrameCount = 300;
        context.playoutClip = *context.playlist.GetItem(0);
        context.transcodeClip.mFrameCount = 300;
        context.transcodeClip.mVideoFormatEx = context.transcodeClip.mAudioFormatEx = QStringLiteral("MXF OP Atom");
        transformer.SetFrameReplaceMode(true);
    }

    std::vector<Kind> JobKinds()
    {
        std::vector<Kind> kinds;
        for (const auto& job : engine.TransformJobs())
            kinds.push_back(job.kind);
        return kinds;
    }
};

// The requests from index from on, with what changes from run to run
// masked: the engine's tags count per program and a P2 clip's name is made
// of characters of chance.
std::vector<std::string> MaskedRequests(const std::vector<std::string>& all, size_t from = 0)
{
    static const std::regex tagNumber("tag=[0-9]+");
    static const std::regex p2Clip("/CONTENTS/VIDEO/[0-9A-Z]{6}\\.MXF");
    std::vector<std::string> masked;
    for (size_t i = from; i < all.size(); ++i)
        masked.push_back(
            std::regex_replace(std::regex_replace(all[i], tagNumber, "tag=#"), p2Clip, "/CONTENTS/VIDEO/#.MXF"));
    return masked;
}

// Runs op while the engine holds back each of its replies for 100 ms and a
// second thread runs probe over and over, 2 ms apart; calls counts the
// probes.
void ProbeWhileRepliesWait(qemtest::TestEngine& engine, const std::function<void()>& probe,
                           const std::function<void()>& op, int& calls)
{
    engine.SetReplyDelay(100ms);
    std::atomic<bool> done{false};
    std::mutex pace;
    std::condition_variable paced;
    calls = 0;
    std::thread prober([&] {
        std::unique_lock<std::mutex> guard(pace);
        while (!done) {
            probe();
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
    prober.join();
    engine.SetReplyDelay(0ms);
}

// What a step left behind: its answer, the channel's run state, the
// transform's job, what it asked of the worker and the engine requests it
// sent.
struct Outcome {
    int answer = -1;
    bool running = false, transcodeRunning = false, transWrapping = false, recording = false;
    double speed = -1.0;
    int position = -2;
    // The transform holds a job's tag, the one of the engine's last job.
    bool tagged = false;
    bool tagOfLastJob = false;
    std::vector<Kind> jobs;
    std::vector<int> previews;
    std::vector<bool> engineChannels;
    std::vector<std::string> requests;

    bool operator==(const Outcome& o) const
    {
        return answer == o.answer && running == o.running && transcodeRunning == o.transcodeRunning &&
               transWrapping == o.transWrapping && recording == o.recording && speed == o.speed &&
               position == o.position && tagged == o.tagged && tagOfLastJob == o.tagOfLastJob && jobs == o.jobs &&
               engineChannels == o.engineChannels && requests == o.requests;
    }
};

Outcome Read(LockArea& a, int answer, size_t requestsBefore)
{
    Outcome o;
    QMutexLocker lock(&a.context.mutex);
    o.answer = answer;
    o.running = a.context.running;
    o.transcodeRunning = a.context.transcodeRunning;
    o.transWrapping = a.context.transWrapping;
    o.recording = a.context.recording;
    o.speed = a.context.speed;
    o.position = a.context.position;
    const int tag = a.transformer.GetTransformTag();
    const auto jobs = a.engine.TransformJobs();
    o.tagged = tag != 0;
    o.tagOfLastJob = !jobs.empty() && jobs.back().tag == tag;
    o.jobs = a.JobKinds();
    o.previews = a.previews;
    o.engineChannels = a.engineChannels;
    o.requests = MaskedRequests(a.engine.Requests(), requestsBefore);
    return o;
}

std::string Describe(const Outcome& o)
{
    std::string text = "answer " + std::to_string(o.answer) + (o.running ? " running" : "") +
                       (o.transWrapping ? " transwrapping" : "") + " position " + std::to_string(o.position) +
                       " jobs " + std::to_string(o.jobs.size()) + (o.tagged ? " tagged" : "") +
                       (o.tagOfLastJob ? " (the last job's)" : "") + " previews";
    for (int p : o.previews)
        text += " " + std::to_string(p);
    text += "; requests:";
    for (const std::string& r : o.requests)
        text += "\n  " + r;
    return text;
}

// Runs op while the engine holds back each of its replies for 100 ms and a
// second thread calls the area over and over (each call takes the worker's
// lock). Returns the longest such call in milliseconds; calls counts them.
qint64 LongestCallWhileRepliesWait(LockArea& a, const std::function<void()>& op, int& calls)
{
    qint64 longest = 0;
    ProbeWhileRepliesWait(
        a.engine,
        [&] {
            QElapsedTimer timer;
            timer.start();
            a.transformer.IsTransformPolling();
            longest = std::max(longest, timer.elapsed());
        },
        op, calls);
    return longest;
}

struct Step {
    const char* what;
    std::function<void(LockArea&)> setUp;
    std::function<int(LockArea&)> op;
    // The outcome a step must reach with and without the wait, so that the
    // table does not compare two failures. (The preview moves of a poll step
    // follow a count of the program's polls: they are checked only here.)
    std::function<void(const Outcome&)> check;
};

std::vector<Step> Steps()
{
    const auto start = [](LockArea& a) { return static_cast<int>(a.transformer.StartTransform()); };
    const int running = static_cast<int>(bc::ChannelTransformer::Start::Running);
    return {
        {"transcode start",
         // Another pixel type than the destination's: no transwrap.
         [](LockArea& a) { a.context.playoutClip.mPixelType = 142; }, start,
         [running](const Outcome& o) {
             EXPECT_EQ(o.answer, running);
             EXPECT_TRUE(o.transcodeRunning);
             EXPECT_FALSE(o.transWrapping);
             EXPECT_EQ(o.speed, 1.0);
             EXPECT_EQ(o.jobs, std::vector<Kind>{Kind::Transcode});
             EXPECT_EQ(o.engineChannels, std::vector<bool>{true});
         }},
        {"transwrap start", [](LockArea&) {}, start,
         [running](const Outcome& o) {
             EXPECT_EQ(o.answer, running);
             EXPECT_TRUE(o.transWrapping);
             EXPECT_EQ(o.speed, 0.0);
             EXPECT_EQ(o.jobs, std::vector<Kind>{Kind::TransWrap});
             EXPECT_EQ(o.previews, std::vector<int>{0});
         }},
        {"frame replace start", [](LockArea& a) { a.FrameReplaceList(); }, start,
         [running](const Outcome& o) {
             EXPECT_EQ(o.answer, running);
             EXPECT_TRUE(o.transWrapping);
             EXPECT_EQ(o.jobs, std::vector<Kind>{Kind::FrameReplace});
             EXPECT_EQ(o.previews, std::vector<int>{0});
         }},
        {"transwrap poll step",
         [](LockArea& a) {
             ASSERT_TRUE(a.transformer.ActivateTransWrapping());
             a.previews.clear();
         },
         [](LockArea& a) { return static_cast<int>(a.transformer.PollProgress()); },
         [](const Outcome& o) {
             EXPECT_EQ(o.answer, static_cast<int>(bc::ChannelTransformer::Progress::Running));
             EXPECT_EQ(o.position, 100);
             EXPECT_TRUE(o.transWrapping);
             EXPECT_TRUE(o.tagOfLastJob);
             EXPECT_TRUE(o.previews.empty() || o.previews == std::vector<int>{100});
         }},
    };
}

TEST(ChannelTransformerLock, EngineStepsLeaveTheWorkersLockFree)
{
    for (const Step& step : Steps()) {
        SCOPED_TRACE(step.what);
        Outcome reference;
        {
            LockArea a;
            step.setUp(a);
            const size_t before = a.engine.Requests().size();
            reference = Read(a, step.op(a), before);
        }
        step.check(reference);

        LockArea a;
        step.setUp(a);
        const size_t before = a.engine.Requests().size();
        int answer = -1;
        int calls = 0;
        QElapsedTimer took;
        took.start();
        const qint64 longest = LongestCallWhileRepliesWait(a, [&] { answer = step.op(a); }, calls);
        const Outcome waited = Read(a, answer, before);
        // Every request waited 100 ms for its reply; meanwhile the other
        // thread's calls went on.
        ASSERT_FALSE(waited.requests.empty());
        EXPECT_GE(took.elapsed(), 100 * static_cast<qint64>(waited.requests.size()));
        EXPECT_LT(longest, 50) << calls << " calls";
        EXPECT_GE(calls, static_cast<int>(waited.requests.size()));
        step.check(waited);
        EXPECT_TRUE(waited == reference) << "waited: " << Describe(waited) << "\nreference: " << Describe(reference);
    }
}

// The transform is stopped (the connection's reset) or given another
// destination while its start waits for the engine: the engine's late
// answer is dropped (logged), the start tells so, and neither the job nor
// the channel's run is applied; no further engine command follows.
TEST(ChannelTransformerLock, AStartStoppedWhileItWaitsDropsTheLateAnswer)
{
    struct Case {
        const char* what;
        std::function<void(LockArea&)> setUp;
        std::function<void(LockArea&)> interrupt;
        const char* step;       // whose answer is dropped
        const char* notSent;    // the request of the next step, never sent
    };
    const auto transcode = [](LockArea& a) { a.context.playoutClip.mPixelType = 142; };
    const auto transwrap = [](LockArea&) {};
    const auto reset = [](LockArea& a) { a.transformer.Reset(); };
    const auto retarget = [](LockArea& a) { a.transformer.SetTransformTarget(AvcIntraItem(QStringLiteral("/media/other.mxf"), 0)); };
    const std::vector<Case> cases = {
        // Neither the channel's speed after the job's start ...
        {"transwrap start, reset", transwrap, reset, "transwrap job start", "speed"},
        {"transwrap start, another destination", transwrap, retarget, "transwrap job start", "speed"},
        {"frame replace start, reset", [](LockArea& a) { a.FrameReplaceList(); }, reset, "frame replace job start",
         "speed"},
        // ... nor the slot's run after its fill.
        {"transcode start, reset", transcode, reset, "transcode slot fill", "activate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockArea a;
        c.setUp(a);
        const int positionBefore = a.context.position;
        QemLog::Capture log;
        // The engine holds back the replies from the start's first request
        // (the job's start; for a transcode the raster before the slot fill)
        // until the interruption is done.
        const size_t before = a.engine.Requests().size();
        a.engine.StallReplies(true);
        std::atomic<bool> done{false};
        bool interrupted = false;
        std::thread other([&] {
            const bool asked =
                qemtest::WaitUntil([&] { return done || a.engine.Requests().size() > before; }, 10s);
            if (asked && !done) {
                c.interrupt(a);
                interrupted = true;
            }
            a.engine.StallReplies(false);
        });
        const bc::ChannelTransformer::Start start = a.transformer.StartTransform();
        done = true;
        other.join();
        ASSERT_TRUE(interrupted);
        const size_t afterStart = a.engine.Requests().size();

        EXPECT_EQ(start, bc::ChannelTransformer::Start::Dropped);
        EXPECT_TRUE(log.HasPart(std::string("while the engine answered its ") + c.step + ": the answer is dropped"));
        EXPECT_FALSE(a.context.running);
        EXPECT_FALSE(a.context.transcodeRunning);
        EXPECT_FALSE(a.context.transWrapping);
        EXPECT_FALSE(a.context.recording);
        EXPECT_FALSE(a.transformer.IsTransformPolling());
        EXPECT_EQ(a.transformer.GetTransformTag(), 0);
        EXPECT_EQ(a.context.position, positionBefore);
        EXPECT_TRUE(a.previews.empty());
        const auto requests = a.engine.Requests();
        EXPECT_TRUE(Matching(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(before),
                                                      requests.end()),
                             c.notSent)
                        .empty());
        // A poll finds no job to ask about.
        EXPECT_EQ(a.transformer.PollProgress(), bc::ChannelTransformer::Progress::Idle);
        EXPECT_EQ(a.engine.Requests().size(), afterStart);
    }
}

// ---- The end of a transform and the engine channel's timing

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
        context.playoutClip = AvcIntraItem(QStringLiteral("/media/a.mxf"), 100);
        context.transcodeClip = AvcIntraItem(QStringLiteral("/media/dest.mxf"), 0);
        context.transcodeClip.mVideoFormat = context.transcodeClip.mAudioFormat = QStringLiteral("P2VIVEV");
        context.clipOpen = true;
    }
};

// What a step left behind: the transform's run state and job, what it asked
// of the worker and the engine requests it sent.
struct EndOutcome {
    bool transWrapping = false, recording = false, transcodeRunning = false, polling = false;
    int tag = -1;
    int pass = -1;
    std::vector<int> previews;
    std::vector<bool> engineChannels;
    std::vector<QString> metaClips;
    std::vector<bool> stopped;  // the engine's jobs
    std::vector<std::string> requests;

    bool operator==(const EndOutcome& o) const
    {
        return transWrapping == o.transWrapping && recording == o.recording &&
               transcodeRunning == o.transcodeRunning && polling == o.polling && tag == o.tag && pass == o.pass &&
               previews == o.previews && engineChannels == o.engineChannels && metaClips == o.metaClips &&
               stopped == o.stopped && requests == o.requests;
    }
};

EndOutcome ReadEnd(EndArea& a, size_t requestsBefore)
{
    EndOutcome o;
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
    o.requests = MaskedRequests(a.engine.Requests(), requestsBefore);
    return o;
}

std::string DescribeEnd(const EndOutcome& o)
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
    int refused = 0;
    ProbeWhileRepliesWait(
        a.engine,
        [&] {
            if (a.context.mutex.tryLock(50))
                a.context.mutex.unlock();
            else
                ++refused;
        },
        op, calls);
    return refused;
}

struct EndStep {
    const char* what;
    std::function<void(EndArea&)> setUp;
    std::function<void(EndArea&)> op;
    // The outcome the step reaches with and without the wait, so that the
    // table does not compare two failures.
    std::function<void(const EndOutcome&)> check;
};

std::vector<EndStep> EndSteps()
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
         [](const EndOutcome& o) {
             EXPECT_FALSE(o.transWrapping);
             EXPECT_FALSE(o.recording);
             EXPECT_FALSE(o.polling);
             EXPECT_EQ(o.tag, 0);
             EXPECT_EQ(o.stopped, std::vector<bool>{true});
             EXPECT_EQ(o.requests.size(), 1u);
         }},
        {"end of a transwrap", transwrap, finish,
         [](const EndOutcome& o) {
             EXPECT_FALSE(o.transWrapping);
             EXPECT_FALSE(o.transcodeRunning);
             EXPECT_EQ(o.tag, 0);
             EXPECT_EQ(o.stopped, std::vector<bool>{true});
             EXPECT_EQ(o.metaClips, std::vector<QString>{QStringLiteral("/media/dest.mxf")});
             EXPECT_EQ(o.engineChannels, std::vector<bool>{true});
         }},
        {"end of a transcode", transcode, finish,
         [](const EndOutcome& o) {
             EXPECT_FALSE(o.transcodeRunning);
             EXPECT_EQ(o.metaClips.size(), 1u);
             EXPECT_EQ(o.engineChannels, std::vector<bool>{true});
         }},
    };
}

// The engine channel's timing that a transform's start and end ask of the
// set-up area: the engine's set-up (its stop, options, dummy thread and
// VTR emulation) goes without the lock.
std::vector<EndStep> TimingSteps()
{
    return {
        {"engine channel timing", [](EndArea&) {}, [](EndArea& a) { a.setup.SetupEngineChannel(true); },
         [](const EndOutcome& o) {
             ASSERT_FALSE(o.requests.empty());
             EXPECT_EQ(o.requests.front(), "#COMMAND=stop clearflow=0");
         }},
    };
}

void RunEndSteps(const std::vector<EndStep>& steps)
{
    for (const EndStep& step : steps) {
        SCOPED_TRACE(step.what);
        EndOutcome reference;
        {
            EndArea a;
            step.setUp(a);
            const size_t before = a.engine.Requests().size();
            step.op(a);
            reference = ReadEnd(a, before);
        }
        step.check(reference);

        EndArea a;
        step.setUp(a);
        const size_t before = a.engine.Requests().size();
        int calls = 0;
        QElapsedTimer took;
        took.start();
        const int refused = RefusedLocksWhileRepliesWait(a, [&] { step.op(a); }, calls);
        const EndOutcome waited = ReadEnd(a, before);
        // Every request waited 100 ms for its reply; meanwhile the other
        // thread had the lock each time it asked.
        ASSERT_FALSE(waited.requests.empty());
        EXPECT_GE(took.elapsed(), 100 * static_cast<qint64>(waited.requests.size()));
        EXPECT_EQ(refused, 0) << calls << " attempts";
        EXPECT_GE(calls, static_cast<int>(waited.requests.size()));
        step.check(waited);
        EXPECT_TRUE(waited == reference) << "waited: " << DescribeEnd(waited) << "\nreference: " << DescribeEnd(reference);
    }
}

TEST(ChannelTransformerEndLock, EngineStepsOfTheEndLeaveTheWorkersLockFree)
{
    RunEndSteps(EndSteps());
}

TEST(ChannelTransformerEndLock, TheEngineChannelsTimingLeavesTheWorkersLockFree)
{
    RunEndSteps(TimingSteps());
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

// ---- Through the worker's slots

// A worker connected to the test engine, whose engine lists the transform
// formats, models path checks and name counts on this machine's folders and
// runs transform jobs; destinations go into a temporary folder.
struct Worker : TransformWorker {
    Worker() { ConnectWorker(); }
    // A list of 100-frame items of the pixel types to be written into the
    // P2 destination "dest" in the folder, set up under the worker's lock.
    void List(const std::vector<int>& pixelTypes)
    {
        QMutexLocker lock(&core->Context().mutex);
        TransformWorker::List(bc::ClientCore::ModeTranscode | bc::ClientCore::ModePlayOut | bc::ClientCore::ModeList,
                              pixelTypes, QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
    }
};

// While op runs and the engine takes 200 ms over each reply, another thread
// calls the worker's IsRunning (which takes the worker's lock) as soon as a
// request containing one of parts has come, before its reply. Returns the
// longest of those calls in milliseconds; probed counts them per part.
qint64 LongestCallDuringRequests(Worker& w, const std::vector<std::string>& parts, const std::function<void()>& op,
                                 std::vector<int>& probed)
{
    probed.assign(parts.size(), 0);
    qint64 longest = 0;
    std::atomic<bool> done{false};
    size_t seen = w.channel.engine.Requests().size();
    w.channel.engine.SetReplyDelay(200ms);
    std::thread probe([&] {
        while (!done) {
            qemtest::WaitUntil([&] { return done || w.channel.engine.Requests().size() > seen; }, 10s, 1ms);
            const auto requests = w.channel.engine.Requests();
            bool wanted = false;
            for (size_t i = seen; i < requests.size(); ++i)
                for (size_t p = 0; p < parts.size(); ++p)
                    if (requests[i].find(parts[p]) != std::string::npos) {
                        ++probed[p];
                        wanted = true;
                    }
            seen = requests.size();
            if (!wanted || done)
                continue;
            QElapsedTimer timer;
            timer.start();
            w.core->IsRunning();
            longest = std::max(longest, timer.elapsed());
        }
    });
    op();
    done = true;
    probe.join();
    w.channel.engine.SetReplyDelay(0ms);
    return longest;
}

// A transwrap of a list through the worker's slots: the start (with its
// destination's folder check and name counts) and a poll tick ask the
// engine while a GUI-facing call of another thread answers at once; then
// the job is polled to its end as always.
TEST(ChannelTransformerLock, TheWorkersTransformAnswersOtherThreadsWhileTheEngineWaits)
{
    Worker w;
    w.List({143, 143, 143});
    QSignalSpy finished(w.core.get(), &bc::ClientCore::SigTranscodeFinished);
    const std::vector<std::string> startRequests = {"#COMMAND=check create=0,size=0", "#COMMAND=scanclip",
                                                    "#COMMAND=transwrap start=", "#COMMAND=speed 0"};
    std::vector<int> probed;
    EXPECT_LT(LongestCallDuringRequests(w, startRequests, [&] { w.core->OnStartTranscode(); }, probed), 50);
    for (size_t p = 0; p < startRequests.size(); ++p)
        EXPECT_GE(probed[p], 1) << startRequests[p];
    EXPECT_TRUE(w.core->IsRunning());
    EXPECT_EQ(w.sleeps, std::vector<int>{1000});

    EXPECT_LT(LongestCallDuringRequests(w, {"#COMMAND=transwrap status="}, [&] { TAccess::Poll(*w.core); }, probed),
              50);
    EXPECT_EQ(probed, std::vector<int>{1});

    for (int tick = 0; tick < 20 && finished.isEmpty(); ++tick)
        TAccess::Poll(*w.core);
    ASSERT_EQ(finished.count(), 1);
    const auto jobs = w.channel.engine.TransformJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, Kind::TransWrap);
    EXPECT_EQ(jobs[0].position, 250);
    EXPECT_TRUE(jobs[0].stopped);
    EXPECT_FALSE(w.core->IsRunning());
}

// A worker connected to the test engine, whose engine lists the transform
// formats, models path checks and name counts on this machine's folders and
// runs transform jobs; a batch list of 100-frame items is transcoded, item
// by item, into P2 destinations in a temporary folder.
struct BatchWorker : TransformWorker {
    BatchWorker()
    {
        ConnectWorker();
        bc::ClientCore& c = *core;
        QMutexLocker lock(&c.Context().mutex);
        const QString folder = Folder();
        TAccess::SetMode(c, bc::ClientCore::ModeTranscode | bc::ClientCore::ModePlayOut | bc::ClientCore::ModeList |
                                bc::ClientCore::ModeBatch);
        TAccess::Settings(c).mTranscode = TranscodeTo(c, "P2VIVEV", "P2VIVEV", 143);
        bc::Playlist& list = TAccess::PlaylistOf(c);
        list.Clear();
        for (int i = 0; i < 2; ++i) {
            // Another pixel type than the destination's: transcoded.
            bc::ClipParameter item = AvcIntraItem(QStringLiteral("/media/item%1.mxf").arg(i), 100, 142);
            bc::ClipParameter destination = AvcIntraItem(folder + QStringLiteral("dest%1.mxf").arg(i), 0);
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
        // The temporary folder and a meta clip's uuid are new each run.
        static const std::regex folder("/tmp/[^,/ ]+/");
        static const std::regex uuid("uuid=[0-9a-f]{32}");
        for (const std::string& r : MaskedRequests(w.channel.Since(before)))
            requests.push_back(std::regex_replace(std::regex_replace(r, folder, "/tmp/#/"), uuid, "uuid=#"));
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
    EXPECT_FALSE(Matching(reference, "#COMMAND=close").empty());
    EXPECT_FALSE(Matching(reference, "#COMMAND=speed 1").empty());
}

}  // namespace transformlocktest
