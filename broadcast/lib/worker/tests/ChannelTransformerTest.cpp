// The transform area on a channel context of its own, without a worker: the
// two passes of an audio extraction, a transwrap job started and polled to
// its end against the test engine on loopback, the fall-backs of a failed
// status report, and the output modes that restart the engine.
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/engine/TestEngine.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace transformareatest {

using namespace transformtest;

// A transform channel of the test engine: a list of three 100-frame
// AVC-Intra items to be rewrapped into one P2 destination.
struct EngineArea : TransformArea {
    qemtest::TestEngine engine;

    EngineArea()
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.EnableTransformJobs(250, 100);
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(QString::fromStdString(engine.TcpAddress())));
        TAccess::SetMode(*this, bc::ChannelMode::Transcode | bc::ChannelMode::List);
        for (const char* file : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
            context.playlist.AppendItem(AvcIntraItem(QString::fromUtf8(file), 100), false);
        context.playoutClip = *context.playlist.GetItem(0);
        context.transcodeClip = AvcIntraItem(QStringLiteral("/media/dest.mxf"), 0);
        context.transcodeClip.mVideoFormat = context.transcodeClip.mAudioFormat = QStringLiteral("P2VIVEV");
    }
};

// The end of the first pass restores the saved clips (the playlist only in
// list mode) with their video off; an abort restores them as they were.
TEST(ChannelTransformer, PassesRestoreTheSavedClips)
{
    struct Case {
        bool list;
        bool abort;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.list ? "list" : "clip") + (c.abort ? ", abort" : ", second pass"));
        TransformArea a;
        TAccess::SetMode(a, bc::ChannelMode::Transcode | (c.list ? bc::ChannelMode::List : bc::ChannelMode::Clip));
        a.context.playlist.AppendItem(AvcIntraItem(QStringLiteral("/media/a.mxf"), 100), false);
        a.context.playoutClip = AvcIntraItem(QStringLiteral("/media/a.mxf"), 100);
        a.context.transcodeClip = AvcIntraItem(QStringLiteral("/media/dest.mxf"), 100);
        a.transformer.SaveFirstPass(c.list);
        EXPECT_EQ(a.transformer.GetTranscodePass(), 1);

        // The first pass works on other clips and another list.
        a.context.playoutClip = AvcIntraItem(QStringLiteral("/media/pass1.mxf"), 10);
        a.context.transcodeClip = AvcIntraItem(QStringLiteral("/media/pass1.wav"), 10);
        a.context.playlist.AppendItem(AvcIntraItem(QStringLiteral("/media/b.mxf"), 50), false);
        if (c.abort)
            a.transformer.AbandonPasses();
        else
            a.transformer.BeginSecondPass();

        EXPECT_EQ(a.transformer.GetTranscodePass(), c.abort ? 0 : 2);
        EXPECT_EQ(a.context.playoutClip.GetVideoName(0), QStringLiteral("/media/a.mxf"));
        EXPECT_EQ(a.context.transcodeClip.GetVideoName(0), QStringLiteral("/media/dest.mxf"));
        EXPECT_EQ(a.context.playoutClip.mVideoEnabled, c.abort);
        EXPECT_EQ(a.context.transcodeClip.mVideoEnabled, c.abort);
        // Outside list mode the list is the channel's own, untouched.
        ASSERT_EQ(a.context.playlist.GetCount(), c.list ? 1 : 2);
        EXPECT_EQ(a.context.playlist.GetItem(0)->mVideoEnabled, !c.list || c.abort);
    }
}

// A transwrap of the playout clip: one engine job, polled until the engine
// ends it; the position moves with the job's frames and stands on the
// clip's last frame at the end.
TEST(ChannelTransformer, TranswrapJobPolledToItsEnd)
{
    EngineArea a;
    TAccess::SetMode(a, bc::ChannelMode::Transcode | bc::ChannelMode::Clip);
    a.engine.EnableTransformJobs(100, 30);
    ASSERT_TRUE(a.transformer.ActivateTransWrapping());
    EXPECT_TRUE(a.transformer.IsTransformPolling());
    EXPECT_TRUE(a.context.recording);
    const auto jobs = a.engine.TransformJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].inputs, std::vector<std::string>{"/media/a.mxf"});
    EXPECT_EQ(jobs[0].tag, a.transformer.GetTransformTag());
    ASSERT_FALSE(a.previews.empty());
    EXPECT_EQ(a.previews.front(), 0);

    std::vector<int> positions;
    bc::ChannelTransformer::Progress progress = bc::ChannelTransformer::Progress::Running;
    for (int round = 0; round < 20 && progress == bc::ChannelTransformer::Progress::Running; ++round) {
        progress = a.transformer.PollProgress();
        positions.push_back(a.context.position);
    }
    ASSERT_EQ(progress, bc::ChannelTransformer::Progress::Ended);
    ASSERT_GE(positions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(a.context.position, 99);
    EXPECT_EQ(a.poll.FrameId(), 99);
    EXPECT_EQ(a.previews.back(), 99);
    EXPECT_EQ(a.timecodes, static_cast<int>(positions.size()) + 1);

    a.transformer.StopTransWrapping();
    EXPECT_FALSE(a.transformer.IsTransformPolling());
    EXPECT_FALSE(a.context.recording);
    EXPECT_EQ(a.transformer.GetTransformTag(), 0);
    EXPECT_TRUE(a.engine.TransformJobs()[0].stopped);
    EXPECT_EQ(a.transformer.PollProgress(), bc::ChannelTransformer::Progress::Idle);
}

// A status report the engine refuses ends the job: a transwrap falls back to
// a transcode of the list, a frame replace (no fall-back) tells that it
// failed and leaves frame replace mode.
TEST(ChannelTransformer, FailedStatusFallsBackOrEndsTheFrameReplace)
{
    for (const bool frameReplace : {false, true}) {
        SCOPED_TRACE(frameReplace ? "frame replace" : "transwrap");
        EngineArea a;
        QSignalSpy finished(&a.context.notices, &bc::ChannelNotices::SigTranscodeFinished);
        if (frameReplace) {
            // The destination's own frames around a replaced middle item.
            a.context.transcodeClip.mFrameCount = 300;
            a.context.transcodeClip.mVideoFormatEx = a.context.transcodeClip.mAudioFormatEx =
                QStringLiteral("MXF OP Atom");
            a.context.playlist.GetItem(0)->mVideoNames = QStringList{QStringLiteral("/media/dest.mxf")};
            a.context.playlist.GetItem(1)->mReplaceType = 1;
            a.context.playlist.GetItem(2)->mVideoNames = QStringList{QStringLiteral("/media/dest.mxf")};
            a.context.playlist.GetItem(2)->mVideoInpoint = 200;
            a.context.playlist.GetItem(2)->mFrameCount = 300;
            a.context.clipOpen = true;
            a.transformer.SetFrameReplaceMode(true);
            ASSERT_TRUE(a.transformer.IsFrameReplaceMode());
            ASSERT_TRUE(a.transformer.SetupTransform(true));
            EXPECT_TRUE(a.transformer.IsFrameReplaceChosen());
        } else {
            ASSERT_TRUE(a.transformer.ActivateTransWrapping());
        }
        a.engine.FailTransWrapStatus(true);
        EXPECT_EQ(a.transformer.PollProgress(), bc::ChannelTransformer::Progress::Running);
        EXPECT_FALSE(a.transformer.IsTransformPolling());
        EXPECT_EQ(a.transformer.GetTransformTag(), 0);
        EXPECT_FALSE(a.transformer.IsFrameReplaceMode());
        std::size_t transcodes = 0;
        for (const auto& job : a.engine.TransformJobs())
            transcodes += job.kind == qemtest::TestEngine::TransformJob::Kind::Transcode ? 1 : 0;
        EXPECT_EQ(transcodes, frameReplace ? 0u : 1u);
        EXPECT_EQ(a.context.recording, !frameReplace);
        ASSERT_EQ(finished.count(), frameReplace ? 1 : 0);
        if (frameReplace) {
            EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("Frame replace failed!"));
        }
    }
}

// The eye and tile modes go to the engine, which restarts, only when they
// change; frame replace mode is taken only while connected.
TEST(ChannelTransformer, OutputModesOnlyWhenChanged)
{
    TransformArea idle;
    idle.transformer.SetFrameReplaceMode(true);
    EXPECT_FALSE(idle.transformer.IsFrameReplaceMode());

    EngineArea a;
    const auto count = [&a](const std::string& part) {
        std::size_t n = 0;
        for (const std::string& request : a.engine.Requests())
            n += request.find(part) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(a.transformer.ChangeS3DMode(bc::OmekConnection::S3DRight));
    EXPECT_FALSE(a.transformer.ChangeS3DMode(bc::OmekConnection::S3DRight));
    EXPECT_EQ(count("coreeyemode=1"), 1u);
    EXPECT_TRUE(a.transformer.ChangeS3DMode(bc::OmekConnection::S3DOff));
    EXPECT_EQ(count("coreeyemode=0"), 1u);
    const std::size_t before = a.engine.Requests().size();
    EXPECT_FALSE(a.transformer.ChangeTilePosition(bc::OmekConnection::TileOff));
    EXPECT_EQ(a.engine.Requests().size(), before);
    EXPECT_TRUE(a.transformer.ChangeTilePosition(bc::OmekConnection::TileTopRight));
    EXPECT_GT(a.engine.Requests().size(), before);
}

}  // namespace transformareatest
