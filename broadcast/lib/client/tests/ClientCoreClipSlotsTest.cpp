// The clip slots of the channel worker and the metadata of the clips it
// writes: open, in and out points, timecode offset, flow mode, descriptive
// metadata, Interplay attributes and the content system's answers, with the
// started content system and the test engine on loopback.
#include "testing/channel/ClientCoreTransformSupport.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "platform/qemlog/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace clientcoretest;
using namespace transformtest;
using bc::ClientCore;

// ---- Opening a clip

TEST(ClientCoreClipSlots, OpenKeepsOrDropsTheCurrentItem)
{
    // The file and the auto-enable flag are the input, the other fields the state expected after
    // the open. The test sets speed 2.0, points 10 and 20, user start 5 and offset 500 beforehand,
    // so a row that repeats them expects them kept, and -1 or speed 1.0 expects a reset.
    struct Case {
        const char* file;
        bool autoEnable;
        int currentIndex;
        const char* name;
        double speed;
        int in, out, userStart;
        std::int64_t genericOffset;
    };
    // The two inputs are crossed: the same or another file, with and without auto-enable.
    // Auto-enable alone drops just the user start, while together with another file it also resets
    // speed, in and out point and the generic offset.
    const std::vector<Case> cases = {
        // The same files: current item and name stay; with auto-enable the
        // user range goes.
        {"/media/a.mxf", false, 1, "Clip A", 2.0, 10, 20, 5, 500},
        {"/media/a.mxf", true, 1, "Clip A", 2.0, 10, 20, -1, 500},
        // Other files: no current item, the name follows the files.
        {"/media/b.mxf", false, -1, "b", 2.0, 10, 20, -1, 500},
        // With auto-enable the new file starts at its first frame.
        {"/media/b.mxf", true, -1, "b", 1.0, -1, -1, -1, -1},
    };
    EnsureApp();
    for (const Case& c : cases) {
        // A worker for each row, since an open changes the playlist, the playout clip and the
        // settings at once.
        ClientCore core;
        bc::Playlist& list = TAccess::PlaylistOf(core);
        bc::ClipParameter a = Clip("/media/a.mxf", 100);
        a.mClipName = "Clip A";
        list.AppendItem(a, false);
        list.AppendItem(a, false);
        // The same clip stands in the list twice and the second entry is current. An open that
        // looked the file up again from the start of the list would give 0, so the expected 1
        // shows that the current item really stays.
        list.SetCurrentIndex(1);
        TAccess::Playout(core) = a;
        TAccess::Settings(core).mGenericTcOffset = 500;
        bc::ClipParameter clip = Clip(c.file, 100, 10, 20);
        // The clip brings the name "Clip A" for the other file too. The expected name "b" can
        // therefore only come from the file name /media/b.mxf.
        clip.mClipName = "Clip A";
        clip.mDescription = "described";
        clip.mSpeed = 2.0;
        clip.mUserStartIndex = 5;
        clip.mVideoAutoEnable = c.autoEnable;
        QSignalSpy state(&core, &ClientCore::SigState);
        core.OnOpenClip(clip);
        const bc::ClipParameter& open = TAccess::Playout(core);
        EXPECT_EQ(list.mCurrentIndex, c.currentIndex) << c.file << c.autoEnable;
        EXPECT_EQ(open.mClipName.toStdString(), c.name) << c.file << c.autoEnable;
        EXPECT_EQ(open.mSpeed, c.speed) << c.file << c.autoEnable;
        EXPECT_EQ(open.mVideoInpoint, c.in);
        EXPECT_EQ(open.mVideoOutpoint, c.out);
        EXPECT_EQ(open.mUserStartIndex, c.userStart);
        EXPECT_EQ(TAccess::Settings(core).mGenericTcOffset, c.genericOffset);
        // The description lives and dies with the current item: it is kept at index 1 and must be
        // empty at index -1.
        EXPECT_EQ(open.mDescription.isEmpty(), c.currentIndex < 0);
        EXPECT_GE(state.count(), 1);
        // The worker was never connected to an engine, so the clip is stored and announced but
        // does not count as open. SingleClipPlayoutThroughOpen has the connected counterpart.
        EXPECT_FALSE(core.IsClipOpen());
    }
}

TEST(ClientCoreClipSlots, InAndOutPoints)
{
    // in and out are the points as the caller passes them, clipIn and clipOut what the playout
    // clip holds afterwards; -1 stands for no point.
    struct Case {
        int timecodeType;
        std::int64_t genericOffset;
        bool internalTc;
        int in, out;
        int clipIn, clipOut;
    };
    // With offset 50 the points 100 and 200 become 50 and 150, because the offset is taken off
    // both. With internalTc set they are already frames of the clip and stay as they are, even
    // when the generic timecode has no offset.
    const std::vector<Case> cases = {
        // A generic timecode without offset gives no range.
        {2, -1, false, 100, 200, -1, -1},
        {2, -1, true, 100, 200, 100, 200},
        {2, 50, false, 100, 200, 50, 150},
        {1, -1, false, 100, 200, 100, 200},
        // An out point not after the in point falls back to the duration.
        {1, -1, false, 300, 300, 300, 1000},
    };
    EnsureApp();
    for (const Case& c : cases) {
        ClientCore core;
        TAccess::SetMode(core, ClientCore::ModePlayOut);
        TAccess::Settings(core).mOutput.mTimecodeType = c.timecodeType;
        TAccess::Settings(core).mGenericTcOffset = c.genericOffset;
        // The 1000 frames are the duration the last row falls back to: out 300 is not after in
        // 300, so the clip ends at 1000.
        TAccess::Playout(core) = Clip("/media/a.mxf", 1000);
        QSignalSpy changed(&core, &ClientCore::SigClipChanged);
        core.OnSetInOutPoint(c.in, c.out, c.internalTc);
        EXPECT_EQ(TAccess::Playout(core).mVideoInpoint, c.clipIn) << c.timecodeType << " " << c.genericOffset;
        EXPECT_EQ(TAccess::Playout(core).mVideoOutpoint, c.clipOut) << c.timecodeType << " " << c.genericOffset;
        // The signal comes once per call, also in the row where no range results and both points
        // are -1.
        EXPECT_EQ(changed.count(), 1);
    }

    // In list playout the points set the playlist's region.
    ClientCore core;
    // Playout and list mode together send the points to the playlist instead of the clip, which
    // the checks below tell apart by looking at both.
    TAccess::SetMode(core, ClientCore::ModePlayOut | ClientCore::ModeList);
    bc::Playlist& list = TAccess::PlaylistOf(core);
    list.AppendItem(Clip("/media/a.mxf", 100), false);
    list.AppendItem(Clip("/media/b.mxf", 100), false);
    TAccess::Playout(core) = Clip("/media/a.mxf", 100);
    QSignalSpy playlist(&core, &ClientCore::SigPlaylistChanged);
    // The items take up frames 0 to 99 and 100 to 199, so 150 lies in the second one. The points
    // are counted over the whole list and may span items.
    core.OnSetInOutPoint(30, 150);
    EXPECT_EQ(list.mInPoint, 30);
    EXPECT_EQ(list.mOutPoint, 150);
    // The loaded clip keeps its missing in point; writing 30 here as well would trim the first
    // item on top of the region.
    EXPECT_EQ(TAccess::Playout(core).mVideoInpoint, -1);
    EXPECT_EQ(playlist.count(), 1);
}

TEST(ClientCoreClipSlots, TimecodeOffsetOnlyInIngestWithInternalTimecode)
{
    // offset is the record offset expected after the call with 1234; 0 means the call left it
    // alone.
    struct Case {
        bc::Mode_t mode;
        int inputType;
        int offset;
    };
    // Playout fails on the mode although the input type fits, the second row fails on the input
    // type although the mode fits. Both conditions have to hold before the offset is stored.
    const std::vector<Case> cases = {
        {ClientCore::ModePlayOut, 1, 0},
        {ClientCore::ModeIngest, 2, 0},
        {ClientCore::ModeIngest, 1, 1234},
    };
    EnsureApp();
    for (const Case& c : cases) {
        ClientCore core;
        TAccess::SetMode(core, c.mode);
        TAccess::Settings(core).mInput.mTimecodeType = c.inputType;
        // Starts from a known 0, so that a refused offset can be told from one that was stored.
        TAccess::Settings(core).mRecord.mTimecodeOffset = 0;
        QSignalSpy changed(&core, &ClientCore::SigClipChanged);
        core.OnSetTcOffset(1234);
        EXPECT_EQ(TAccess::Settings(core).mRecord.mTimecodeOffset, c.offset) << c.mode;
        // Listeners are told in the refused cases too, so a receiver must not take this signal as
        // proof of a new offset.
        EXPECT_GE(changed.count(), 1);
    }
}

TEST(ClientCoreClipSlots, SingleClipPlayoutThroughOpen)
{
    // With dynamic playlist control the clip goes into the engine's flow
    // playlist, without it into the playback slot that was not playing.
    for (const bool flow : {true, false}) {
        SCOPED_TRACE(flow ? "flow" : "slots");
        Fixture f;
        // The engine knows the file: the activation's check finds it.
        f.channel.engine.EnableChannelModel();
        f.channel.engine.AddChannelClip("/media/single.mxf", qemtest::TestEngine::ChannelClip{250});
        f.core->OnConnect(f.Address());
        ASSERT_TRUE(f.core->IsConnected());
        // The flow flag is the one thing that differs between the two rounds. It is set after the
        // connect and before the open, which picks its way by it.
        omektest::ChangeSetup(f.core->Omek(), [&](bc::EngineSetup& s) { s.mFlowMode = flow; });
        TAccess::SetMode(*f.core, ClientCore::ModePlayOut | ClientCore::ModeClip);
        QSignalSpy changed(f.core.get(), &ClientCore::SigClipChanged);
        // The mark is taken right before the open, so the requests of the connect stay out of the
        // comparison.
        const size_t before = f.channel.Count();
        f.core->OnOpenClip(Clip("/media/single.mxf", 250));
        const auto sent = f.channel.Since(before);
        EXPECT_TRUE(f.core->IsClipOpen());
        EXPECT_GE(changed.count(), 1);
        const qemtest::TestEngine::ChannelPlayState state = f.channel.engine.ChannelState();
        // The clip, then the black the engine shows after it.
        ASSERT_EQ(state.names.size(), 2u);
        // 250 frames of the clip and one frame of black make 251, in both ways of playing.
        EXPECT_EQ(state.length, 251);
        if (!flow) {
            EXPECT_EQ(state.names.front(), "/media/single.mxf");
            // Checked from both ends: the request that went out and the slot the engine's model
            // ended up playing.
            EXPECT_FALSE(Matching(sent, "#COMMAND=slot 2").empty());
            EXPECT_EQ(state.activeSlot, 2);
        }
    }
}

TEST(ClientCoreClipSlots, EngineOptionsOnlyWhenChanged)
{
    Fixture f;
    f.core->OnConnect(f.Address());
    ASSERT_TRUE(f.core->IsConnected());
    size_t before = f.channel.Count();
    // After the connect the worker already stands at these two values. Setting them again is no
    // change and must not cost a request.
    f.core->OnChangeS3DMode(bc::OmekConnection::S3DOff);
    f.core->OnChangeTilePosition(bc::OmekConnection::TileOff);
    EXPECT_TRUE(f.channel.Since(before).empty());
    f.core->OnChangeS3DMode(bc::OmekConnection::S3DLeft);
    EXPECT_FALSE(f.channel.Since(before).empty());

    // Created after the mode changes, so that just the message of the flow switch is counted. The
    // count is asserted before the text of message 0 is read.
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    f.core->OnSetFlowMode(false);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(MessageText(messages, 0), "Dynamic playlist control DISABLED.");
}

// ---- Metadata

TEST(ClientCoreMetadata, DescriptiveMetadataOfTheClipBeingWritten)
{
    TransformArea core;
    bc::ClipParameter::MetadataMap map;
    map.insert("Title", "Evening news");
    TAccess::SetMode(core, ClientCore::ModeIngest);
    TAccess::Record(core).mDescriptiveMetadata = map;
    // The record clip holds this very map, so there is nothing to apply and the answer is false.
    EXPECT_FALSE(TAccess::Transformer(core).ApplyDescriptiveMetadata(map));
    map.insert("Title", "Late news");
    // One changed value is enough for true, and in ingest the new map lands in the record clip.
    EXPECT_TRUE(TAccess::Transformer(core).ApplyDescriptiveMetadata(map));
    EXPECT_EQ(TAccess::Record(core).mDescriptiveMetadata, map);

    // In a batch transform it is the destination of the current item.
    TAccess::SetMode(core, ClientCore::ModeTranscode | ClientCore::ModeList | ClientCore::ModeBatch);
    bc::Playlist& list = TAccess::PlaylistOf(core);
    bc::ClipParameter item = Clip("/media/a.mxf", 100);
    // The destination starts with an empty map, so the map counts as a change for this item
    // although the record clip already holds it.
    item.mTranscodeTarget = std::make_shared<bc::ClipParameter>();
    list.AppendItem(item, false);
    list.SetCurrentIndex(0);
    EXPECT_TRUE(TAccess::Transformer(core).ApplyDescriptiveMetadata(map));
    EXPECT_EQ(list.GetItem(0)->mTranscodeTarget->mDescriptiveMetadata, map);
    // The worker's own transcode clip stays untouched; otherwise the item's title would leak to
    // clips that fall back to it.
    EXPECT_TRUE(TAccess::Transcode(core).mDescriptiveMetadata.isEmpty());
}

TEST(ClientCoreMetadata, InterplayAttributesOfAnAvidClip)
{
    TransformArea core;
    bc::ExtMetadataFormat entry;
    entry.mDefaultInput = 140;
    entry.mEnabled = true;
    // Input 140 is the default input and takes the clip's reel, so R1 replaces "own roll". 141 is
    // switched off and 143 is empty, so neither gives an attribute. 142 is on and has a text,
    // which becomes the film model "Kodak".
    entry.mItems = {{140, true, "own roll"}, {141, false, "hidden maker"}, {142, true, "Kodak"}, {143, true, ""}};
    // The entry is found by the clip's video format, so the key has to equal mVideoFormat below.
    TAccess::Settings(core).mExtMetadata.mFormats.insert("AMTMXF", entry);

    bc::ClipParameter clip = Clip("/media/a.mxf", 100);
    clip.mVideoFormat = "AMTMXF";
    clip.mReel = "R1";
    clip.mDescriptiveMetadata.insert("Title", "News");
    EXPECT_TRUE(TAccess::Transformer(core).ApplyInterplayAttributes(clip));
    bc::ClipParameter::MetadataMap want;
    want.insert("Title", "News");
    want.insert("InterplaySoundRoll", "R1");
    want.insert("InterplayFilmModel", "Kodak");
    // Comparing the whole map also proves that the title survived and that the disabled and the
    // empty input left no key behind.
    EXPECT_EQ(clip.mDescriptiveMetadata, want);

    // Other formats keep their map.
    bc::ClipParameter other = Clip("/media/a.mxf", 100);
    other.mVideoFormat = "MXF";
    // True is also the answer when the format needs no attributes, so it does not say that the map
    // was changed.
    EXPECT_TRUE(TAccess::Transformer(core).ApplyInterplayAttributes(other));
    EXPECT_TRUE(other.mDescriptiveMetadata.isEmpty());
    // The test stores no entry for this format. The lookup still gives a usable one, with 167 as
    // its default input.
    EXPECT_EQ(bc::ChannelTransformer::GetAmtExtMetadata(TAccess::Settings(core).mExtMetadata, "MXF").mDefaultInput, 167);
}

TEST(ClientCoreMetadata, MosSettingsStoredWhenChanged)
{
    EnsureApp();
    ClientCore core;
    QSignalSpy lost(&core, &ClientCore::SigLostPreset);
    QSignalSpy changed(&core, &ClientCore::SigMOSSettingsChanged);
    bc::MOSSettings settings = TAccess::Settings(core).mMos;
    // An unchanged copy of the stored settings goes in: no signal may follow.
    core.OnChangeMOSSettings(settings);
    EXPECT_EQ(changed.count(), 0);
    settings.mNcsAddr = QStringLiteral("10.1.2.3");
    core.OnChangeMOSSettings(settings);
    EXPECT_EQ(changed.count(), 1);
    // Counted over both calls, so the unchanged settings did not mark the preset as lost either.
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(TAccess::Settings(core).mMos == settings);
}

// Gives the tests a peer "srv", a worker on the same host address and a video node whose path the
// worker plays. The order counts: the peer has to be registered before it is looked up, and the
// node has to exist before its path can become the playout clip.
class ContentAnswers : public ::testing::Test {
protected:
    ContentAnswers()
    {
        EnsureApp();
        CMSystem::GetPeerManager().Manager()->UpdatePeer(cms::P2P::PeerDescription(
            QStringLiteral("Agent"), QStringLiteral("Video-Server"), QStringLiteral("srv"), "{group}", "{machine}",
            cms::P2P::PeerState::fromValue(cms::P2P::PeerState::Online), QStringLiteral("3.3.0.0"), false, false,
            QString(), QString(), "127.0.0.1", QStringList()));
        mPeer = cms::ContentProvider::Instance().FindPeerById(QStringLiteral("srv"));
        cms::OmekServerServiceStatus server;
        // The same address as the peer's above. It is what links the worker to "srv", while
        // "other-server" stays a stranger.
        server.mHostAddress = "127.0.0.1";
        core.reset(new ClientCore(server));
        mContent = mPeer->CreateChild(
            cms::DataNodeInfo(cms::NodeType::Video, QStringLiteral("clip"), QStringLiteral("clip.mxf"),
                              QStringLiteral("clip.mxf")));
        {
            // The lock has a scope of its own, so it is released before GetFilePath() below.
            // Reading the path locks parents, which must not happen under a child's lock.
            cms::DataNodeLocker lock(mContent.GetNode());
            mContent->Attributes().insert(QStringLiteral("Title"), QStringLiteral("News"));
        }
        TAccess::Playout(*core) = Clip(mContent.GetFilePath(), 100);
        // Connected after the worker was built, because a new worker sends a query of its own that
        // would otherwise be counted.
        mConnection = QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery,
                                       &cms::ContentProvider::Instance(),
                                       [this](const QString&, const QDomDocument&) { ++mQueries; });
    }
    // The provider is a single instance that outlives the fixture, and the lambda holds this.
    // Without the disconnect a query in a later test would write into a destroyed object.
    ~ContentAnswers() override { QObject::disconnect(mConnection); }
    void SetFlags(std::uint32_t flags)
    {
        // The flags belong to the shared node, so they are written under its lock, like the
        // attributes in the constructor.
        cms::DataNodeLocker lock(mContent.GetNode());
        mContent->SetFlags(flags);
    }

    // A pointer, because the worker may be built only after the peer has been registered in the
    // constructor's body.
    std::unique_ptr<ClientCore> core;
    cms::Content mPeer;
    cms::Content mContent;
    QMetaObject::Connection mConnection;
    int mQueries = 0;
};

TEST_F(ContentAnswers, AnswersOfTheOwnServerForThePlayedFile)
{
    // With an empty path the file comparisons below would prove nothing.
    ASSERT_FALSE(mContent.GetFilePath().isEmpty());
    QSignalSpy changed(core.get(), &ClientCore::SigTranscodeClipChanged);
    // Another peer's answer, another file: nothing.
    core->Slot_OnBrowsedTo(mContent, QStringLiteral("other-server"), mContent.GetFilePath(), false);
    EXPECT_EQ(changed.count(), 0);
    // Now the peer is the right one and the file is wrong, so each of the two conditions is tested
    // alone.
    TAccess::Playout(*core) = Clip("/elsewhere/x.mxf", 100);
    core->Slot_OnBrowsedTo(mContent, QStringLiteral("srv"), mContent.GetFilePath(), false);
    EXPECT_EQ(changed.count(), 0);

    TAccess::Playout(*core) = Clip(mContent.GetFilePath(), 100);
    QemLog::Capture log;
    core->Slot_OnBrowsedTo(mContent, QStringLiteral("srv"), mContent.GetFilePath(), false);
    EXPECT_EQ(changed.count(), 1);
    // Complete metadata is taken over as it is, without asking the provider again.
    EXPECT_EQ(mQueries, 0);
    // The content's path is read before its lock is taken: no parent is
    // locked under a child's lock.
    EXPECT_FALSE(log.HasPart("Possible deadlock"));
}

TEST_F(ContentAnswers, IncompleteMetadataIsRescannedOrLogged)
{
    // This flag alone makes the content count as incomplete in both ways of answering below.
    SetFlags(cms::NodeFlag::Prescanned);
    QSignalSpy changed(core.get(), &ClientCore::SigTranscodeClipChanged);
    bc::ClipParameter::MetadataMap before;
    // A marker: if either answer took over the incomplete metadata, "kept" would be gone at the
    // end.
    before.insert("Title", "kept");
    TAccess::Transcode(*core).mDescriptiveMetadata = before;
    {
        QemLog::Capture log;
        // A plain update logs the gap and does not ask for a scan. The answer to a browse, below,
        // does the reverse.
        core->OnContentUpdated(mContent);
        EXPECT_TRUE(log.Has("Incomplete meta data."));
        EXPECT_FALSE(log.HasPart("RescanContent"));
    }
    {
        // A second capture in its own scope, so the log line of the update cannot count for the
        // browse.
        QemLog::Capture log;
        core->Slot_OnBrowsedTo(mContent, QStringLiteral("srv"), mContent.GetFilePath(), false);
        EXPECT_FALSE(log.Has("Incomplete meta data."));
        // The provider was asked to scan the file again (this stand-in
        // node has no peer to send the scan job to).
        EXPECT_TRUE(log.HasPart("RescanContent"));
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(TAccess::Transcode(*core).mDescriptiveMetadata, before);
}

}  // namespace
