// The transform area's engine round trips and the worker's lock: while the
// test engine on loopback holds back each reply of a transcode start, a
// transwrap start, a frame replace start and a transwrap poll step, a call
// of another thread that takes the worker's lock answers at once; the step
// then ends in the same state, with the same engine requests, as without
// the wait. A transform stopped or given another destination while its
// start waits drops the late answer and applies nothing. The same through
// the worker's slots: a transform started and polled to its end while a
// GUI-facing call of another thread answers during the transform's engine
// requests.
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/engine/TestEngine.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>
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
    a.engine.SetReplyDelay(100ms);
    std::atomic<bool> done{false};
    std::mutex pace;
    std::condition_variable paced;
    qint64 longest = 0;
    calls = 0;
    std::thread probe([&] {
        std::unique_lock<std::mutex> guard(pace);
        while (!done) {
            QElapsedTimer timer;
            timer.start();
            a.transformer.IsTransformPolling();
            longest = std::max(longest, timer.elapsed());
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

}  // namespace transformlocktest
