// The transform job lists, the choice between transwrap, frame replace and
// transcode, and whole transforms of a playlist against the test engine's
// job model.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "broadcast/lib/worker/MetadataJobs.h"
#include "testing/channel/ContentStandIn.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace clientcoretest;
using namespace transformtest;
using bc::ClientCore;

const bc::Mode_t kTransform = ClientCore::ModeTranscode | ClientCore::ModePlayOut;
const bc::Mode_t kList = kTransform | ClientCore::ModeList;
const bc::Mode_t kBatch = kList | ClientCore::ModeBatch;

// A channel connected to the test engine, whose engine lists the transform
// formats, models path checks and name counts on this machine's folders and
// runs transform jobs. Destinations are written into a temporary folder;
// the worker's messages are recorded from before its connect.
struct Transforming : TransformWorker {
    QSignalSpy messages{core.get(), &ClientCore::SigMessage};
    Transforming() { ConnectWorker(); }
    bool HasRequest(const std::string& part) { return !Matching(channel.engine.Requests(), part).empty(); }
    using Job = qemtest::TestEngine::TransformJob;
    std::vector<Job> Jobs(Job::Kind kind)
    {
        std::vector<Job> out;
        for (const Job& job : channel.engine.TransformJobs())
            if (job.kind == kind)
                out.push_back(job);
        return out;
    }
};

// ---- Job lists

TEST(ClientCoreTransformJobs, PlaylistRegionCutsTheItems)
{
    struct Job {
        int engineId, in, out;
        std::int64_t targetStart, targetFrames;
    };
    struct Case {
        int regionIn, regionOut;
        std::vector<Job> jobs;
        std::int64_t total;
    };
    // Items of 100, 50 and 25 frames: timeline 0-100, 100-150, 150-175.
    const std::vector<Case> cases = {
        // Inside the first item: one job cut at both ends.
        {20, 70, {{1, 20, 70, 0, 50}}, 50},
        // The first item ends at the region start, the third starts at its end.
        {100, 150, {{2, 0, 50, 0, 50}}, 50},
        {50, 160, {{1, 50, 100, 0, 50}, {2, 0, 50, 50, 50}, {3, 0, 10, 100, 10}}, 110},
        {-1, -1, {{1, 0, 100, 0, 100}, {2, 0, 50, 100, 50}, {3, 0, 25, 150, 25}}, 175},
    };
    for (const Case& c : cases) {
        TransformArea core;
        TAccess::SetMode(core, kList);
        bc::Playlist list;
        for (int frames : {100, 50, 25})
            list.AppendItem(Clip("/media/a.mxf", frames), false);
        list.mInPoint = c.regionIn;
        list.mOutPoint = c.regionOut;
        std::vector<bc::ClipParameter> jobs;
        TAccess::Transformer(core).BuildPlaylistTransformJobs(jobs, list, bc::ClipParameter());
        ASSERT_EQ(jobs.size(), c.jobs.size()) << c.regionIn;
        for (size_t i = 0; i < jobs.size(); ++i) {
            const Job& want = c.jobs[i];
            EXPECT_EQ(jobs[i].mEngineId, want.engineId);
            // The file range is the cut video range.
            EXPECT_EQ(jobs[i].mFrameStart, want.in) << c.regionIn << " #" << i;
            EXPECT_EQ(jobs[i].mFrameCount, want.out - want.in) << c.regionIn << " #" << i;
            ASSERT_TRUE(jobs[i].mTranscodeTarget);
            EXPECT_EQ(jobs[i].mTranscodeTarget->mFrameStart, want.targetStart);
            EXPECT_EQ(jobs[i].mTranscodeTarget->mFrameCount, want.targetFrames);
        }
        EXPECT_EQ(TAccess::Transcode(core).mFrameCount, c.total);
    }
}

TEST(ClientCoreTransformJobs, SeparateAudioIsWrittenByTheFirstJob)
{
    TransformArea core;
    TAccess::SetMode(core, kList);
    bc::Playlist list;
    for (int frames : {100, 50, 25})
        list.AppendItem(Clip("/media/a.mxf", frames), false);
    bc::ClipParameter target;
    target.mFrameRate = 25.0;
    target.mAudioFrequency = 48000.0;
    target.mAudioWithVideo = false;
    target.SetActiveAudioOutputs(0x3);
    std::vector<bc::ClipParameter> jobs;
    TAccess::Transformer(core).BuildPlaylistTransformJobs(jobs, list, target);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].mTranscodeTarget->mAudioRouting.GetActiveOutputMask(), 0x3u);
    EXPECT_EQ(jobs[1].mTranscodeTarget->mAudioRouting.GetActiveOutputMask(), 0u);
    EXPECT_EQ(jobs[2].mTranscodeTarget->mAudioRouting.GetActiveOutputMask(), 0u);
    // 175 frames at 25 fps and 48 kHz, all with the first job.
    EXPECT_EQ(jobs[0].mTranscodeTarget->mAudioCount, 336000);
    EXPECT_EQ(TAccess::Transcode(core).mAudioCount, 336000);
}

TEST(ClientCoreTransformJobs, AJobWritesItsOwnDestinationCopy)
{
    Transforming f;
    ClientCore& core = *f.core;
    TAccess::SetMode(core, kTransform);
    bc::ClipParameter source = Clip("/media/a.mxf", 100, 10, 60);
    auto shared = std::make_shared<bc::ClipParameter>();
    shared->mRecordFileName = "shared";
    shared->mRecordPaths = QStringList{f.Folder()};
    source.mTranscodeTarget = shared;
    const bc::ClipParameter sharedBefore = *shared;
    std::vector<bc::ClipParameter> jobs;
    TAccess::Transformer(core).BuildClipTransformJob(jobs, source, 4);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].mEngineId, 5);
    EXPECT_EQ(jobs[0].mTranscodeTarget->mFrameCount, 50);
    EXPECT_NE(jobs[0].mTranscodeTarget, shared);
    EXPECT_EQ(shared->mFrameCount, bc::ClipParameter().mFrameCount);
    EXPECT_EQ(TAccess::Transcode(core).mFrameCount, 50);
    EXPECT_EQ(TAccess::Transcode(core).mRecordFileName, "shared");

    // The job preparation completes copies, never the shared destination
    // and settings another clip holds.
    auto settings = std::make_shared<bc::RecordSettings>(TranscodeTo(core, "P2VIVEV", "P2VIVEV", 143));
    source.mTranscodeSettings = settings;
    const bc::RecordSettings settingsBefore = *settings;
    ASSERT_TRUE(TAccess::Transformer(core).PrepareTranscodeJob(source));
    ASSERT_NE(source.mTranscodeTarget, shared);
    EXPECT_NE(source.mTranscodeSettings, settings);
    EXPECT_EQ(source.mTranscodeTarget->mFrameCount, 50);
    // The copy is the prepared destination: the settings' format and codec,
    // a file named in the destination folder.
    EXPECT_EQ(source.mTranscodeTarget->mVideoFormat, "P2VIVEV");
    EXPECT_EQ(source.mTranscodeTarget->mPixelType, 143);
    EXPECT_TRUE(source.mTranscodeTarget->GetVideoName(0).startsWith(f.Folder() + "shared"))
        << source.mTranscodeTarget->GetVideoName(0).toStdString();
    EXPECT_TRUE(*shared == sharedBefore);
    EXPECT_EQ(shared->mFrameCount, bc::ClipParameter().mFrameCount);
    EXPECT_TRUE(*settings == settingsBefore);
}

// ---- Transform activation against the test engine

TEST(ClientCoreTransformActivation, DestinationNameFromTheSource)
{
    struct Case {
        const char* name;
        const char* video;
        const char* audio;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"NewClip", "D:/clips/day1/Take_%03d.mxf", "", "Take"},
        {"unnamed", "", "/audio/Take - %d.wav", "Take"},
        {"", "/media/clip.v2.mov", "", "clip.v2"},
        {"NewClip", "", "", "unnamed"},
        {"Mine", "/media/other.mxf", "", "Mine"},
    };
    for (const Case& c : cases) {
        TransformArea core;
        TAccess::SetMode(core, kTransform);
        TAccess::Transcode(core).mRecordFileName = c.name;
        bc::ClipParameter& source = core.context.playoutClip;
        if (*c.video)
            source.mVideoNames = QStringList{c.video};
        if (*c.audio)
            source.mAudioNames = QStringList{c.audio};
        core.transformer.SetupTransform(false);
        EXPECT_EQ(TAccess::Transcode(core).mRecordFileName.toStdString(), c.result) << c.video << c.audio;
    }
}

TEST(ClientCoreTransformActivation, ForcedNameRefusesSilently)
{
    TransformArea core;
    TAccess::SetMode(core, kTransform);
    TAccess::Settings(core).mTransform.mForceEnteringClipName = true;
    QSignalSpy messages(&core.context.notices, &bc::ChannelNotices::SigMessage);
    EXPECT_FALSE(core.transformer.SetupTransform(true));
    EXPECT_EQ(messages.count(), 0);
    TAccess::SetMode(core, ClientCore::ModePlayOut);
    EXPECT_FALSE(core.transformer.SetupTransform(true));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(MessageText(messages, 0), "Internal error.");
}

TEST(ClientCoreTransformActivation, ChoiceOfTranswrapOrTranscode)
{
    struct Case {
        const char* what;
        bc::Mode_t mode;
        std::vector<int> items;
        const char* format;
        const char* description;
        int destinationType;
        bool allowDynamicGop;
        bool transwrap;
    };
    const std::vector<Case> cases = {
        {"P2 all AVC-Intra 100", kList, {143, 143, 143}, "P2VIVEV", "MXF OP Atom", 143, false, true},
        {"P2 with one other item", kList, {143, 142, 143}, "P2VIVEV", "MXF OP Atom", 143, false, false},
        {"batch never transwraps", kBatch, {143, 143, 143}, "P2VIVEV", "MXF OP Atom", 143, false, false},
        {"OP1a with dynamic GOP", kList, {126, 126, 126}, "OP1AMPEG2VIVEV", "MXF OP1a", 126, true, true},
        {"OP1a without dynamic GOP", kList, {126, 126, 126}, "OP1AMPEG2VIVEV", "MXF OP1a", 126, false, false},
    };
    // Opening the list prepares the destination first (SetupTransform(false));
    // the start must choose the same way after it.
    for (const bool openedFirst : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(openedFirst ? "opened first" : "started directly");
        Transforming f;
        f.List(c.mode, c.items, c.format, c.description, c.destinationType);
        TAccess::Settings(*f.core).mTransform.mAllowDynamicGopLength = c.allowDynamicGop;
        if (openedFirst)
            bc::ClientCoreTestPeer::Transformer(*f.core).SetupTransform(false);
        const bool started = bc::ClientCoreTestPeer::Transformer(*f.core).SetupTransform(true);
        const auto jobs = f.Jobs(Transforming::Job::Kind::TransWrap);
        EXPECT_EQ(jobs.size(), c.transwrap ? 1u : 0u) << c.what;
        EXPECT_EQ(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling(), c.transwrap) << c.what;
        // The transcode runs the transform slot.
        EXPECT_EQ(f.Jobs(Transforming::Job::Kind::Transcode).size(), c.transwrap ? 0u : 1u) << c.what;
        EXPECT_TRUE(started) << c.what;
        EXPECT_EQ(f.messages.count(), 0) << c.what;
        if (c.transwrap && jobs.size() == 1) {
            ASSERT_EQ(jobs[0].inputs.size(), 3u) << c.what;
            EXPECT_EQ(jobs[0].inputs[2], "/media/item2.mxf");
            // One destination (P2 writes its card layout below it).
            ASSERT_EQ(jobs[0].outputs.size(), 1u) << c.what;
            EXPECT_EQ(jobs[0].outputs[0].rfind((f.Folder() + "dest").toStdString(), 0), 0u) << jobs[0].outputs[0];
        }
    }
}

TEST(ClientCoreTransformActivation, RefusedStartsFallBackOrFail)
{
    {
        // A refused transwrap becomes a transcode.
        Transforming f;
        f.List(kList, {143, 143}, "P2VIVEV", "MXF OP Atom", 143);
        f.channel.engine.RefuseTransWrapStart(true);
        QemLog::Capture log;
        EXPECT_TRUE(bc::ClientCoreTestPeer::Transformer(*f.core).SetupTransform(true));
        EXPECT_TRUE(log.Has("TransWrapping failed, falling back to transcode!"));
        EXPECT_EQ(f.Jobs(Transforming::Job::Kind::Transcode).size(), 1u);
        EXPECT_FALSE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
    }
    {
        // Frame replace has no fall-back: the destination item comes from
        // the destination file, the other one replaces its frames.
        Transforming f;
        f.List(kList, {143, 143}, "P2VIVEV", "MXF OP Atom", 143);
        bc::Playlist& list = TAccess::PlaylistOf(*f.core);
        list.GetItem(0)->mVideoNames = QStringList{f.DestinationFile()};
        list.GetItem(1)->mReplaceType = 1;
        TAccess::Transcode(*f.core).mFrameCount = 200;
        f.core->OnSetFrameReplaceMode(true);
        f.channel.engine.RefuseTransWrapStart(true);
        QemLog::Capture log;
        EXPECT_FALSE(bc::ClientCoreTestPeer::Transformer(*f.core).SetupTransform(true));
        EXPECT_TRUE(TAccess::FrameReplaceChosen(*f.core));
        EXPECT_TRUE(log.Has("Frame replace failed!"));
        EXPECT_TRUE(f.channel.engine.TransformJobs().empty());
    }
}

TEST(ClientCoreTransformActivation, ADestinationThatCannotBeWrittenRefusesTheStart)
{
    struct Case {
        const char* what;
        const char* format;  // of the transcode settings
        bool withFolder;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a format the engine does not list", "OP1ADNXHDMXFTK", true,
         "Invalid video file format.\nPlease check 'Output settings'."},
        {"no destination folder", "P2VIVEV", false, "No path defined.\nPlease check 'Destination' settings."},
    };
    for (const Case& c : cases) {
        Transforming f;
        f.List(kList, {142, 143}, "P2VIVEV", "MXF OP Atom", 143);
        TAccess::Settings(*f.core).mTranscode = TranscodeTo(*f.core, c.format, c.format, 143);
        if (!c.withFolder)
            TAccess::Transcode(*f.core).mRecordPaths.clear();
        f.core->OnStartTranscode();
        EXPECT_FALSE(f.core->IsRunning()) << c.what;
        EXPECT_TRUE(f.channel.engine.TransformJobs().empty()) << c.what;
        // The refused start tells why; the reopen after it prepares the same
        // destination again and may tell it once more, but nothing else.
        ASSERT_GE(f.messages.count(), 1) << c.what;
        for (int i = 0; i < f.messages.count(); ++i)
            EXPECT_EQ(MessageText(f.messages, i), c.message) << c.what;
    }
}

TEST(ClientCoreTransformActivation, AudioExtractionPassesRestoreTheList)
{
    Transforming f;
    f.List(kList, {186, 186}, "OP1AMPEG2VIVEV", "MXF OP1a", 186, "WAVE");
    bc::Playlist& list = TAccess::PlaylistOf(*f.core);
    for (int i = 0; i < list.GetCount(); ++i) {
        list.GetItem(i)->SetActiveAudioOutputs(0x3);
        list.GetItem(i)->mAudioWithVideo = true;
    }
    const bc::Playlist before = list;
    EXPECT_TRUE(bc::ClientCoreTestPeer::Transformer(*f.core).SetupTransform(true));
    // Pass 1 writes the audio with every output muted.
    EXPECT_EQ(bc::ClientCoreTestPeer::Transformer(*f.core).GetTranscodePass(), 1);
    EXPECT_EQ(list.GetItem(0)->mAudioRouting.GetActiveOutputMask(), 0u);
    EXPECT_EQ(f.channel.engine.TransformJobs().size(), 1u);
    // The stop of pass 1 starts pass 2; its end restores the list.
    TAccess::Transformer(*f.core).BeginSecondPass();
    bc::ClientCoreTestPeer::Transformer(*f.core).FinishTransform();
    EXPECT_EQ(bc::ClientCoreTestPeer::Transformer(*f.core).GetTranscodePass(), 0);
    EXPECT_EQ(list.GetItem(0)->mAudioRouting.GetActiveOutputMask(), 0x3u);
    EXPECT_EQ(list.GetCount(), before.GetCount());
}

// ---- Whole transforms

// Polls the worker until the signal came or the deadline passed.
bool PollUntil(ClientCore& core, QSignalSpy& spy, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (spy.isEmpty() && timer.elapsed() < milliseconds)
        TAccess::Poll(core);
    return !spy.isEmpty();
}

TEST(ClientCoreTransformEndToEnd, TranswrapAThreeItemPlaylist)
{
    Transforming f;
    f.List(kList, {143, 143, 143}, "P2VIVEV", "MXF OP Atom", 143);
    QSignalSpy finished(f.core.get(), &ClientCore::SigTranscodeFinished);
    QSignalSpy positions(f.core.get(), &ClientCore::SigPosition);
    f.core->OnStartTranscode();
    EXPECT_TRUE(f.core->IsRunning());
    ASSERT_TRUE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
    ASSERT_TRUE(PollUntil(*f.core, finished, 10000));
    const auto jobs = f.channel.engine.TransformJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, qemtest::TestEngine::TransformJob::Kind::TransWrap);
    EXPECT_EQ(jobs[0].inputs,
              (std::vector<std::string>{"/media/item0.mxf", "/media/item1.mxf", "/media/item2.mxf"}));
    EXPECT_EQ(jobs[0].position, 250);
    EXPECT_TRUE(jobs[0].stopped);
    EXPECT_FALSE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
    EXPECT_FALSE(f.core->IsRunning());
    EXPECT_GE(positions.count(), 1);
    // The worker slept once after the start, in the injected wait.
    EXPECT_EQ(f.sleeps, std::vector<int>{1000});
}

TEST(ClientCoreTransformEndToEnd, ForeignTagAndFailedStatus)
{
    {
        Transforming f;
        f.List(kList, {143, 143, 143}, "P2VIVEV", "MXF OP Atom", 143);
        f.core->OnStartTranscode();
        ASSERT_TRUE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
        f.channel.engine.SetTransWrapStatusTag(TAccess::Tag(*f.core) + 100);
        for (int i = 0; i < 5; ++i)
            TAccess::Poll(*f.core);
        EXPECT_TRUE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
        EXPECT_TRUE(f.channel.engine.TransformJobs()[0].running == false);
    }
    {
        // A failed status query transcodes instead.
        Transforming f;
        f.List(kList, {143, 143, 143}, "P2VIVEV", "MXF OP Atom", 143);
        f.core->OnStartTranscode();
        ASSERT_TRUE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
        f.channel.engine.FailTransWrapStatus(true);
        TAccess::Poll(*f.core);
        EXPECT_FALSE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
        EXPECT_EQ(f.Jobs(Transforming::Job::Kind::Transcode).size(), 1u);
    }
}

TEST(ClientCoreTransformEndToEnd, FrameReplaceOfAPlaylist)
{
    Transforming f;
    f.List(kList, {143, 143, 143}, "P2VIVEV", "MXF OP Atom", 143);
    bc::Playlist& list = TAccess::PlaylistOf(*f.core);
    // The destination's own frames around a replaced middle part.
    list.GetItem(0)->mVideoNames = QStringList{f.DestinationFile()};
    list.GetItem(1)->mReplaceType = 1;
    list.GetItem(2)->mVideoNames = QStringList{f.DestinationFile()};
    list.GetItem(2)->mVideoInpoint = 200;
    list.GetItem(2)->mFrameCount = 300;
    TAccess::Transcode(*f.core).mFrameCount = 300;
    f.core->OnSetFrameReplaceMode(true);
    QSignalSpy finished(f.core.get(), &ClientCore::SigTranscodeFinished);
    f.core->OnStartTranscode();
    ASSERT_TRUE(bc::ClientCoreTestPeer::Transformer(*f.core).IsTransformPolling());
    const auto jobs = f.channel.engine.TransformJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, qemtest::TestEngine::TransformJob::Kind::FrameReplace);
    EXPECT_EQ(jobs[0].modifyList, std::vector<std::string>{"start=100,count=100,essence=1"});
    EXPECT_EQ(jobs[0].inputs.size(), 3u);

    // A status that cannot be read ends the frame replace: no transcode.
    f.channel.engine.FailTransWrapStatus(true);
    TAccess::Poll(*f.core);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), "Frame replace failed!");
    EXPECT_FALSE(TAccess::FrameReplaceMode(*f.core));
    EXPECT_TRUE(f.Jobs(Transforming::Job::Kind::Transcode).empty());
}

TEST(ClientCoreTransformEndToEnd, BatchTranscodesTheFirstItemAlone)
{
    Transforming f;
    f.List(kBatch, {143, 143}, "P2VIVEV", "MXF OP Atom", 143);
    f.core->OnStartTranscode();
    EXPECT_TRUE(f.Jobs(Transforming::Job::Kind::TransWrap).empty());
    const auto jobs = f.Jobs(Transforming::Job::Kind::Transcode);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(std::find(jobs[0].inputs.begin(), jobs[0].inputs.end(), "/media/item0.mxf"), jobs[0].inputs.end());
    EXPECT_EQ(std::find(jobs[0].inputs.begin(), jobs[0].inputs.end(), "/media/item1.mxf"), jobs[0].inputs.end());
    ASSERT_EQ(jobs[0].outputs.size(), 1u);
    EXPECT_EQ(jobs[0].outputs[0].rfind((f.Folder() + "dest").toStdString(), 0), 0u) << jobs[0].outputs[0];
    // Every item got its own destination and settings for its later job.
    const bc::Playlist& list = TAccess::PlaylistOf(*f.core);
    ASSERT_TRUE(list.GetItem(1)->mTranscodeTarget);
    EXPECT_NE(list.GetItem(0)->mTranscodeTarget, list.GetItem(1)->mTranscodeTarget);
    EXPECT_TRUE(f.core->IsRunning());
}

TEST(ClientCoreTransformEndToEnd, ATransformThatCannotStartIsStopped)
{
    Transforming f;
    f.List(kList, {142, 142}, "P2VIVEV", "MXF OP Atom", 143);
    TAccess::SetClipOpen(*f.core, false);
    QSignalSpy state(f.core.get(), &ClientCore::SigState);
    f.core->OnStartTranscode();
    EXPECT_FALSE(f.core->IsRunning());
    EXPECT_FALSE(f.core->IsTranscodeRunning());
    EXPECT_TRUE(f.channel.engine.TransformJobs().empty());
    EXPECT_GE(state.count(), 1);
    EXPECT_TRUE(f.sleeps.empty());
}

TEST(ClientCoreTransformEndToEnd, TranscodeAThreeItemPlaylist)
{
    Transforming f;
    f.List(kList, {142, 143, 142}, "P2VIVEV", "MXF OP Atom", 143);
    f.core->OnStartTranscode();
    EXPECT_TRUE(f.Jobs(Transforming::Job::Kind::TransWrap).empty());
    const auto jobs = f.Jobs(Transforming::Job::Kind::Transcode);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].slot, 5);
    // Every item plays into a destination part of its own.
    for (const char* item : {"/media/item0.mxf", "/media/item1.mxf", "/media/item2.mxf"})
        EXPECT_NE(std::find(jobs[0].inputs.begin(), jobs[0].inputs.end(), item), jobs[0].inputs.end()) << item;
    EXPECT_EQ(jobs[0].outputs.size(), 3u);
    // The parts are written below the destination named in its folder.
    for (const std::string& output : jobs[0].outputs)
        EXPECT_EQ(output.rfind((f.Folder() + "dest").toStdString(), 0), 0u) << output;
    EXPECT_TRUE(f.core->IsRunning());
    EXPECT_TRUE(f.core->IsTranscodeRunning());
    EXPECT_EQ(f.sleeps, std::vector<int>{1000});
}

TEST(ClientCoreTransformEndToEnd, TheFinishedDestinationGetsItsMetaClipAndMetadataJobs)
{
    Transforming f;
    f.List(kList, {142, 143, 142}, "P2VIVEV", "MXF OP Atom", 143);
    // The content system names the server's peer; the clip has metadata.
    auto standIn = std::make_shared<contentstandin::StandIn>();
    bc::ClientCoreTestPeer::Recorder(*f.core).GetMetadataHandler().SetContentSystem(standIn);
    TAccess::Server(*f.core).mHostAddress = "127.0.0.1";
    TAccess::Transcode(*f.core).mDescriptiveMetadata.insert(QStringLiteral("Title"), QStringLiteral("Late show"));
    f.core->OnStartTranscode();
    ASSERT_TRUE(f.core->IsTranscodeRunning());
    bc::ClientCoreTestPeer::Transformer(*f.core).FinishTransform();
    // One destination: its meta clip beside it, and a job for the video file
    // and one for the meta clip.
    const auto jobs = bc::ClientCoreTestPeer::Recorder(*f.core).GetMetadataHandler().GetJobs();
    ASSERT_EQ(jobs.size(), 2u);
    const QString meta = jobs[1].mPath;
    EXPECT_TRUE(meta.endsWith(QLatin1String(".zolt"))) << meta.toStdString();
    EXPECT_TRUE(meta.startsWith(f.Folder())) << meta.toStdString();
    EXPECT_TRUE(QFileInfo::exists(meta)) << meta.toStdString();
    EXPECT_TRUE(jobs[0].mPath.startsWith(f.Folder())) << jobs[0].mPath.toStdString();
    EXPECT_FALSE(f.core->IsTranscodeRunning());
}

}  // namespace
