// A transform's jobs against the test engine on loopback: the transform
// area alone starts a transcode, a transwrap and a frame replace, polls a
// running transwrap, stops its job and ends a transwrap and a transcode
// (the job's stop, the transform slot's close, the destination's clip
// query, the channel's timing), each reaching its run state, job and
// engine requests; the engine channel's timing begins with the engine's
// stop. Through the worker's slots, a list is transwrapped and polled to
// its end, and the end of a batch item's transcode starts the next item.
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/channel/WorkerStepsDouble.h"
#include "testing/engine/TestEngine.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "omek/client/OmekClient.h"
#include "testing/common/TestSupport.h"

#include <QMutexLocker>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace transformjobtest {

using namespace transformtest;
using Kind = qemtest::TestEngine::TransformJob::Kind;

// A transform channel of the test engine with an open clip rewrapped or
// transcoded into one P2 destination. The record clip preparation of the
// worker (folders and names) is not this area's: here it takes the
// destination as it is.
struct JobArea : TransformArea {
    qemtest::TestEngine engine;

    JobArea()
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.SetFileFormatList(TransformFormats());
        engine.EnableTransformJobs(250, 100);
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(QString::fromStdString(engine.TcpAddress())));
        EXPECT_TRUE(context.omek.WithClient([this](OmekClient& c) { return c.GetRasterList(context.rasterList); }));
        steps.movePreview = [this](int frame) { previews.push_back(frame); };
        steps.updateTimecode = [this] { ++timecodes; };
        steps.setupEngineChannel = [this](bool output) { engineChannels.push_back(output); };
        steps.prepareRecordClip = [](bc::ClipParameter&, const bc::ChannelSettings&, const bc::RecordSettings&) {
            return true;
        };
        transformer.SetSteps(steps);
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
    // The transform holds the tag of the engine's last job.
    bool HoldsTheLastJobsTag()
    {
        const auto jobs = engine.TransformJobs();
        return !jobs.empty() && jobs.back().tag == transformer.GetTransformTag();
    }
};

// The starts and the poll step of a running transwrap, each from its own
// set-up: the answer, the channel's run state, the engine's jobs and what
// the transform asked of the worker.
TEST(ChannelTransformerJobs, StartsAndThePollStepReachTheirRunState)
{
    struct Step {
        const char* what;
        std::function<void(JobArea&)> setUp;
        std::function<int(JobArea&)> op;
        std::function<void(JobArea&, int answer)> check;
    };
    const auto start = [](JobArea& a) { return a.transformer.StartTransform() ? 1 : 0; };
    const std::vector<Step> steps = {
        {"transcode start",
         // Another pixel type than the destination's: no transwrap.
         [](JobArea& a) { a.context.playoutClip.mPixelType = 142; }, start,
         [](JobArea& a, int answer) {
             EXPECT_EQ(answer, 1);
             EXPECT_TRUE(a.context.transcodeRunning);
             EXPECT_FALSE(a.context.transWrapping);
             EXPECT_EQ(a.context.speed, 1.0);
             EXPECT_EQ(a.JobKinds(), std::vector<Kind>{Kind::Transcode});
             EXPECT_EQ(a.engineChannels, std::vector<bool>{true});
         }},
        {"transwrap start", [](JobArea&) {}, start,
         [](JobArea& a, int answer) {
             EXPECT_EQ(answer, 1);
             EXPECT_TRUE(a.context.transWrapping);
             EXPECT_EQ(a.context.speed, 0.0);
             EXPECT_EQ(a.JobKinds(), std::vector<Kind>{Kind::TransWrap});
             EXPECT_EQ(a.previews, std::vector<int>{0});
         }},
        {"frame replace start", [](JobArea& a) { a.FrameReplaceList(); }, start,
         [](JobArea& a, int answer) {
             EXPECT_EQ(answer, 1);
             EXPECT_TRUE(a.context.transWrapping);
             EXPECT_EQ(a.JobKinds(), std::vector<Kind>{Kind::FrameReplace});
             EXPECT_EQ(a.previews, std::vector<int>{0});
         }},
        {"transwrap poll step",
         [](JobArea& a) {
             ASSERT_TRUE(a.transformer.ActivateTransWrapping());
             a.previews.clear();
         },
         [](JobArea& a) { return static_cast<int>(a.transformer.PollProgress()); },
         [](JobArea& a, int answer) {
             EXPECT_EQ(answer, static_cast<int>(bc::ChannelTransformer::Progress::Running));
             EXPECT_EQ(a.context.position, 100);
             EXPECT_TRUE(a.context.transWrapping);
             EXPECT_TRUE(a.HoldsTheLastJobsTag());
             // Every tenth report of the program moves the preview.
             EXPECT_TRUE(a.previews.empty() || a.previews == std::vector<int>{100});
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        JobArea a;
        step.setUp(a);
        const size_t before = a.engine.Requests().size();
        const int answer = step.op(a);
        EXPECT_GT(a.engine.Requests().size(), before);
        step.check(a, answer);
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
    channelareastest::WorkerStepsDouble steps;

    EndArea()
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.SetFileFormatList(TransformFormats());
        engine.EnableTransformJobs(250, 100);
        EXPECT_TRUE(Connect(QString::fromStdString(engine.TcpAddress())));
        steps.movePreview = [this](int frame) { previews.push_back(frame); };
        steps.updateTimecode = [] {};
        steps.setupEngineChannel = [this](bool output) { engineChannels.push_back(output); };
        steps.prepareRecordClip = [](bc::ClipParameter&, const bc::ChannelSettings&, const bc::RecordSettings&) {
            return true;
        };
        steps.writeMetaClip = [this](bc::ClipParameter& clip) { metaClips.push_back(clip.GetVideoName(0)); };
        transformer.SetSteps(steps);
        context.settings.mMode = bc::ChannelMode::Transcode | bc::ChannelMode::Clip;
        context.settings.mTranscode.SetRasterList(context.rasterList);
        context.settings.mOutput.SetRasterList(context.rasterList);
        context.settings.mOutput.SetRaster(QStringLiteral("1080i50"));
        context.playoutClip = AvcIntraItem(QStringLiteral("/media/a.mxf"), 100);
        context.transcodeClip = AvcIntraItem(QStringLiteral("/media/dest.mxf"), 0);
        context.transcodeClip.mVideoFormat = context.transcodeClip.mAudioFormat = QStringLiteral("P2VIVEV");
        context.clipOpen = true;
    }
    std::vector<bool> StoppedJobs()
    {
        std::vector<bool> stopped;
        for (const auto& job : engine.TransformJobs())
            stopped.push_back(job.stopped);
        return stopped;
    }
};

// The job's stop and the ends of a transwrap and of a transcode, each from
// a running job; and the engine channel's timing that a transform's start
// and end ask of the set-up area.
TEST(ChannelTransformerJobs, TheJobsStopTheEndsAndTheChannelsTiming)
{
    struct Step {
        const char* what;
        std::function<void(EndArea&)> setUp;
        std::function<void(EndArea&)> op;
        std::function<void(EndArea&, const std::vector<std::string>& requests)> check;
    };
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
    const std::vector<Step> steps = {
        {"transwrap job stop", transwrap, [](EndArea& a) { a.transformer.StopTransWrapping(); },
         [](EndArea& a, const std::vector<std::string>& requests) {
             EXPECT_FALSE(a.context.transWrapping);
             EXPECT_FALSE(a.context.recording);
             EXPECT_FALSE(a.transformer.IsTransformPolling());
             EXPECT_EQ(a.transformer.GetTransformTag(), 0);
             EXPECT_EQ(a.StoppedJobs(), std::vector<bool>{true});
             EXPECT_EQ(requests.size(), 1u);
         }},
        {"end of a transwrap", transwrap, finish,
         [](EndArea& a, const std::vector<std::string>&) {
             EXPECT_FALSE(a.context.transWrapping);
             EXPECT_FALSE(a.context.transcodeRunning);
             EXPECT_EQ(a.transformer.GetTransformTag(), 0);
             EXPECT_EQ(a.StoppedJobs(), std::vector<bool>{true});
             EXPECT_EQ(a.metaClips, std::vector<QString>{QStringLiteral("/media/dest.mxf")});
             EXPECT_EQ(a.engineChannels, std::vector<bool>{true});
         }},
        {"end of a transcode", transcode, finish,
         [](EndArea& a, const std::vector<std::string>& requests) {
             EXPECT_FALSE(a.context.transcodeRunning);
             EXPECT_FALSE(a.context.transWrapping);
             EXPECT_EQ(a.transformer.GetTranscodePass(), 0);
             EXPECT_EQ(a.metaClips.size(), 1u);
             EXPECT_EQ(a.engineChannels, std::vector<bool>{true});
             // The slot's close, then the destination's query.
             ASSERT_EQ(requests.size(), 4u);
             EXPECT_EQ(requests[1], "#COMMAND=close");
             EXPECT_EQ(requests[3].rfind("#COMMAND=scanclip name=/media/dest.mxf", 0), 0u) << requests[3];
         }},
        {"engine channel timing", [](EndArea&) {}, [](EndArea& a) { a.setup.SetupEngineChannel(true); },
         [](EndArea&, const std::vector<std::string>& requests) {
             ASSERT_FALSE(requests.empty());
             EXPECT_EQ(requests.front(), "#COMMAND=stop clearflow=0");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EndArea a;
        step.setUp(a);
        if (testing::Test::HasFatalFailure())
            return;
        const size_t before = a.engine.Requests().size();
        step.op(a);
        const std::vector<std::string> all = a.engine.Requests();
        step.check(a, std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    }
}

// ---- Through the worker's slots

// A worker connected to the test engine, whose engine lists the transform
// formats, models path checks and name counts on this machine's folders and
// runs transform jobs; destinations go into a temporary folder.
struct Worker : TransformWorker {
    Worker() { ConnectWorker(); }
    // A list of 100-frame items of the pixel types to be written into the
    // P2 destination "dest" in the folder.
    void List(const std::vector<int>& pixelTypes)
    {
        TransformWorker::List(bc::ClientCore::ModeTranscode | bc::ClientCore::ModePlayOut | bc::ClientCore::ModeList,
                              pixelTypes, QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
    }
};

// A transwrap of a list through the worker's slots: the start checks its
// destination's folder and name counts, starts the job and runs the channel
// at speed 0, a poll tick asks the job's status once, and the job is polled
// to its end.
TEST(ClientCoreTransformWorkflow, AListIsTranswrappedAndPolledToItsEnd)
{
    Worker w;
    w.List({143, 143, 143});
    QSignalSpy finished(w.core.get(), &bc::ClientCore::SigTranscodeFinished);
    size_t mark = w.channel.Count();
    w.core->OnStartTranscode();
    const std::vector<std::string> started = w.channel.Since(mark);
    for (const char* request : {"#COMMAND=check create=0,size=0", "#COMMAND=scanclip", "#COMMAND=transwrap start=",
                                "#COMMAND=speed 0"})
        EXPECT_FALSE(Matching(started, request).empty()) << request;
    EXPECT_TRUE(w.core->IsRunning());
    EXPECT_EQ(w.sleeps, std::vector<int>{1000});

    mark = w.channel.Count();
    TAccess::Poll(*w.core);
    EXPECT_EQ(Matching(w.channel.Since(mark), "#COMMAND=transwrap status=").size(), 1u);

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

// The end of play of a batch item's transcode closes the item's slot and
// starts the next item at speed 1: the channel runs on.
TEST(ClientCoreTransformWorkflow, ABatchItemsEndStartsTheNextItem)
{
    BatchWorker w;
    w.core->OnStartTranscode();
    ASSERT_TRUE(w.core->IsRunning());
    const size_t before = w.channel.Count();
    w.core->OnPlayEnded();
    const std::vector<std::string> requests = w.channel.Since(before);
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(w.core->IsRunning());
    EXPECT_FALSE(Matching(requests, "#COMMAND=close").empty());
    EXPECT_FALSE(Matching(requests, "#COMMAND=speed 1").empty());
}

}  // namespace transformjobtest
