// Filling an engine slot: the clip option and effect builders, the video
// loads of playout and multi-destination recordings, and the audio step
// with its channel routing and peak-meter mixer, against the test engine.
#include "testing/channel/OmekConnectionSupport.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <fstream>

namespace {

using omektest::Channel;
using omektest::Nul;

// A connected playout channel with flow mode off, the starting point of the fill tests. Tests for
// recordings or transforms switch the modes afterwards.
struct FillChannel : Channel {
    bc::ChannelSettings settings;
    FillChannel()
    {
        EXPECT_TRUE(Connect());
        state = 3;
        Playout();
        omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) { s.mFlowMode = false; });
    }
    // Sets the record and transcode modes together; the record fill below is checked with both on.
    void Record()
    {
        omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) { s.mRecordMode = true; s.mTranscodeMode = true; });
    }
    // Picks the load lines out of the requests: one that starts with a quote opens an entry, one
    // that starts with "++" adds to it. Lines with "#COMMAND" or "**" are dropped, so an audio
    // load followed by two volume lines counts as one.
    std::vector<std::string> Loads(size_t since)
    {
        std::vector<std::string> out;
        for (const std::string& r : Since(since))
            if (!r.empty() && (r[0] == '"' || r.rfind("++", 0) == 0))
                out.push_back(r);
        return out;
    }
};

// A clip of two audio channels routed 1:1, the second at -6 dB.
bc::ClipParameter StereoClip()
{
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{"/media/a.mxf"};
    clip.mAudioNames = QStringList{"/media/a.wav"};
    clip.mVideoEnabled = true;
    clip.mFrameCount = 100;
    clip.mVideoFormat = "MXF";
    clip.mAudioFormat = "WAVE";
    clip.mAudioRouting.SetInputSize(2);
    clip.mAudioRouting.SetDefault();
    clip.mAudioRouting.AddRouting(0, 0, 0.0);
    clip.mAudioRouting.AddRouting(1, 1, -6.0);
    return clip;
}

// A playout fill of one clip: no chunking and no stop outside recording,
// the channel's rate 0 filled at 30 and its sample rate 0 as 48000; the
// playout mixer is empty.
TEST(OmekFill, OneClipPlayoutFill)
{
    FillChannel c;
    c.settings.mAudioSampleRate = 0;
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.FillSlot(1, {StereoClip()}, c.settings));
    // The whole list is compared, so an extra, missing or moved request fails the test. The order
    // matters: the slot is selected and closed before the open, and the frame rate is changed from
    // 30 to 48000 between the video load and the audio load.
    EXPECT_EQ(c.Since(before),
              (std::vector<std::string>{
                  "#COMMAND=option dropframetc=0", "#COMMAND=option tloffset=0", "#COMMAND=slot 1", "#COMMAND=close",
                  Nul("#COMMAND=open"), "#COMMAND=framerate 30",
                  "\"/media/a.mxf\",start=0,count=100,type=MXF,speed=1,topfield=0", "**\"lastlayer\"",
                  "**\"eechannels\",channels=0", "#COMMAND=framerate 48000", "#COMMAND=option audiofudgefactor=1",
                  "\"/media/a.wav\",audio=1,start=0,count=0,type=WAVE,speed=1", "**\"volume\",chan0=0,vol=0",
                  "**\"volume\",chan1=1,vol=-6", "#COMMAND=option audiomixerforpeakmeter=[]"}));
    EXPECT_EQ(c.omek.GetSetup().mSlot, 1);
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

// A recording to two destinations: one load of all of them under the unique
// name, then one "++" load per destination with the avatar options; the
// audio goes once under the unique name and the record mixer lists every
// routing.
TEST(OmekFill, TwoDestinationRecordFill)
{
    FillChannel c;
    c.Record();
    bc::ClipParameter clip = StereoClip();
    clip.mRecordPaths = QStringList{"/rec1", "/rec2"};
    clip.mVideoNames = QStringList{"/rec1/a.mxf", "/rec2/a.mxf"};
    clip.mAudioNames = QStringList{"/rec1/a.wav", "/rec2/a.wav"};
    std::vector<std::vector<std::string>> decoder;
    // The sink adds one element per call, so the comparison below also checks that it is called
    // exactly once for the fill.
    c.omek.SetPeakMeterMixerSink([&](const std::vector<std::string>& mixer) { decoder.push_back(mixer); });
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.FillSlot(2, {clip}, c.settings));
    // The preview decoder's mixer gets the same entries as the engine's.
    EXPECT_EQ(decoder, (std::vector<std::vector<std::string>>{{"chan0=0,vol=0", "chan1=1,vol=-6"}}));
    // The unique name is read back after the fill and built into the expected lines; of the name
    // itself just the ending is checked.
    const std::string unique = c.omek.GetUniqueName().toStdString();
    EXPECT_EQ(unique.substr(unique.size() - 4), ".MXF");
    // These options are shared by all three video loads. The load under the unique name puts
    // multi_destination=1 before them, the destination loads add the avatar options after them.
    const std::string video = "start=0,count=100,topfield=0,type=MXF,matrix=601,essence=1,videoquality_level=0";
    // Compared with the playout fill, three more requests come first, create takes the place of
    // open, and eechannels is -1 instead of 0. In the mixer line the equals signs and commas
    // inside an entry are sent as octal escapes, \075 and \054, so chan0\0750\054vol\0750 stands
    // for chan0=0,vol=0, while a plain comma separates the entries.
    EXPECT_EQ(c.Since(before),
              (std::vector<std::string>{
                  "#COMMAND=option chunkmode=0", "#COMMAND=stop clearflow=0", "#COMMAND=option drops=0",
                  "#COMMAND=option dropframetc=0", "#COMMAND=option tloffset=0", "#COMMAND=slot 2", "#COMMAND=close",
                  Nul("#COMMAND=create"), "#COMMAND=framerate 30",
                  "\"" + unique + "\",multi_destination=1," + video, "**\"lastlayer\"",
                  "**\"eechannels\",channels=-1", "++\"/rec1/a.mxf\"," + video + ",use_avatar=1,avatar_type=4",
                  "++\"/rec2/a.mxf\"," + video + ",use_avatar=1,avatar_type=4", "#COMMAND=framerate 48000",
                  "#COMMAND=option audiofudgefactor=1",
                  "\"" + unique +
                      "\",multi_destination=1,audio=1,start=0,count=0,channels=2,bits=0,frequency=48000,fps=0,"
                      "type=WAVE,essence=2,speed=1",
                  "**\"volume\",chan0=0,vol=0", "**\"volume\",chan1=1,vol=-6",
                  "#COMMAND=option audiomixerforpeakmeter=[chan0\\0750\\054vol\\0750,chan1\\0751\\054vol\\075-6]"}));
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

// An empty list is noticed late: the slot has been opened by the time the fill fails, and the open
// is the last request sent.
TEST(OmekFill, EmptyListFailsAfterTheOpenAndTilesAreNamed)
{
    FillChannel c;
    EXPECT_FALSE(c.omek.FillSlot(0, {}, c.settings));
    EXPECT_EQ(c.engine.Requests().back(), Nul("#COMMAND=open"));

    c.omek.SetTilePosition(bc::OmekConnection::TileTopLeft);
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.FillSlot(0, {StereoClip()}, c.settings));
    const std::vector<std::string> loads = c.Loads(before);
    ASSERT_FALSE(loads.empty());
    // The video load comes first in a fill, so the tile options are looked for in the first load.
    EXPECT_NE(loads.front().find(",kraken=1,tile=topleft"), std::string::npos);
}

// The frame rate line stays at 48000 for both rates; the difference goes into the factor, 48048 /
// 48000 = 1.001.
TEST(OmekFillAudio, FudgeFactorFollowsTheSampleRate)
{
    const struct {
        double rate;
        std::string line;
    } cases[] = {{48000, "#COMMAND=option audiofudgefactor=1"}, {48048, "#COMMAND=option audiofudgefactor=1.001"}};
    FillChannel c;
    for (const auto& k : cases) {
        const size_t before = c.Count();
        // With no clips the call still succeeds and sends the two setup lines, which lets the test
        // compare them without any load in between.
        EXPECT_TRUE(c.omek.LoadClipListAudio({}, k.rate, false, true, false));
        EXPECT_EQ(c.Since(before), (std::vector<std::string>{"#COMMAND=framerate 48000", k.line}));
    }
}

// Every output muted counts as all 16 active; without a routing entry each
// channel is silenced with its own number.
TEST(OmekFillAudio, AllOutputsMutedCountAsSixteenSilencedChannels)
{
    FillChannel c;
    bc::ClipParameter clip = StereoClip();
    clip.mAudioRouting.SetActiveOutputMask(0);
    for (int i = 0; i < 2; ++i)
        clip.mAudioRouting.GetOutputChannel(i)->ClearRoutings();
    // The flag is passed by reference and comes back true after the loads. It starts as false
    // here, and the first load is a plain one that opens the entry; the following ones carry "++".
    bool first = false;
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.LoadAudioPerChannel(0, clip, false, false, false, first));
    EXPECT_TRUE(first);
    const std::vector<std::string> loads = c.Loads(before);
    // One load per output channel, 16 in all, although the clip has just two input channels. The
    // assert also guards the two indexed reads below.
    ASSERT_EQ(loads.size(), 16u);
    EXPECT_EQ(loads[0].rfind("\"audio.mute\"", 0), 0u);
    EXPECT_EQ(loads[1].rfind("++\"audio.mute\"", 0), 0u);
    const std::vector<std::string> sent = c.Since(before);
    // The channel number j is on the right of chan0, so each of the 16 volume lines names a
    // different output. The text is compared, so the level has to be written as -145.0 with its
    // decimal.
    for (int j = 0; j < 16; ++j)
        EXPECT_NE(std::find(sent.begin(), sent.end(), "**\"volume\",chan0=" + std::to_string(j) + ",vol=-145.0"),
                  sent.end());
    // Silenced channels add no entry to the mixer, which is sent last and empty.
    EXPECT_EQ(sent.back(), "#COMMAND=option audiomixerforpeakmeter=[]");
}

// P2 audio named ".MXF" where the server holds ".mxf" loads the file that
// exists.
TEST(OmekFillAudio, P2AudioExtensionFollowsTheServer)
{
    FillChannel c;
    qemtest::TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so the file is on disk
    // before the load looks for it. On a case-sensitive file system just the lower-case name
    // exists.
    std::ofstream(dir.File("A0001.mxf")) << "x";
    bc::ClipParameter clip = StereoClip();
    clip.mAudioFormat = "P2VIVEV";
    clip.mAudioNames = QStringList{QString::fromStdString(dir.File("A0001.MXF"))};
    bool first = false;
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.LoadAudioPerChannel(0, clip, false, false, false, first));
    const std::vector<std::string> loads = c.Loads(before);
    ASSERT_FALSE(loads.empty());
    // The closing quote is part of the prefix, so the complete path is compared; the options after
    // it are left open.
    EXPECT_EQ(loads.front().rfind("\"" + dir.File("A0001.mxf") + "\"", 0), 0u) << loads.front();
}

// A negative audio start in playout first loads a muted lead-in of that
// many units; the clip's own audio follows in the same entry.
TEST(OmekFillAudio, NegativeStartLoadsAMutedLeadIn)
{
    FillChannel c;
    bc::ClipParameter clip = StereoClip();
    clip.mAudioStart = -10;
    clip.mAudioCount = 1000;
    bool first = false;
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.LoadClipAudio(0, clip, false, false, first));
    const std::vector<std::string> loads = c.Loads(before);
    // Exactly two loads: the start of -10 becomes a mute of count 10, and the "++" on the second
    // puts the clip's audio behind it.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].rfind("\"audio.mute\"", 0), 0u);
    EXPECT_NE(loads[0].find("count=10"), std::string::npos) << loads[0];
    EXPECT_EQ(loads[1].rfind("++\"/media/a.wav\"", 0), 0u);
}

// The builders only put text together from the setup and the clip, so a bare connection without an
// engine is enough here.
TEST(OmekBuilders, ThrottleCodecOptionsAndDestinations)
{
    bc::OmekConnection omek;
    QemLog::Capture log;
    int fps = 0;
    // Starting at -1 makes the 0 below proof that the call wrote the value.
    long long reserved = -1;
    omek.GetTranscodingThrottle(142, fps, reserved);
    EXPECT_EQ(fps, 75);
    EXPECT_EQ(reserved, 0);
    // Checked before the next call, because a pixel type without its own rate falls back to 60 and
    // logs that.
    EXPECT_TRUE(log.CoreTexts().empty());
    omek.GetTranscodingThrottle(10, fps, reserved);
    EXPECT_EQ(fps, 60);
    EXPECT_TRUE(log.Has("GetTranscodingThrottle() called with pixel type 10, fps set to default (60)!"));

    // The throttle is the time per frame at the rate of the pixel type: 1/75 = 0.0133333 for 142
    // and 1/60 = 0.0166667 for the default. With video disabled it is a tenth of that, 1/600 =
    // 0.00166667.
    const struct {
        int pixel;
        bool video;
        std::string text;
    } throttles[] = {{142, true, "throttle=0.0133333"}, {10, true, "throttle=0.0166667"},
                     {10, false, "throttle=0.00166667"}};
    for (const auto& t : throttles) {
        bc::ClipParameter clip;
        clip.mPixelType = t.pixel;
        clip.mVideoEnabled = t.video;
        std::string out;
        omek.AppendThrottle(out, clip);
        EXPECT_EQ(out, t.text);
    }

    // The builder appends to what is there and adds its own comma. For this format it appends
    // nothing, not even the comma.
    std::string out = "a=1";
    omek.AppendCodecOptions(out, "OP1AFREEMXF");
    EXPECT_EQ(out, "a=1");
    // The options are cleared first, so bitrate is the single one that can appear in the result.
    omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) {
        s.mCodecMpeg2.Clear();
        s.mCodecMpeg2.SetOption("bitrate", "50");
    });
    omek.AppendCodecOptions(out, "MPEG");
    EXPECT_EQ(out, "a=1,bitrate=50");

    bc::ClipParameter clip;
    clip.mRecordPaths = QStringList{"/rec1"};
    QString options;
    // One record path is not a multi-destination recording and leaves the string empty; the option
    // appears once a second path is added. It gets no leading comma, as nothing stands before it.
    omek.AppendMultiDestination(options, clip, true);
    EXPECT_TRUE(options.isEmpty());
    clip.mRecordPaths << "/rec2";
    omek.AppendMultiDestination(options, clip, true);
    EXPECT_EQ(options, "multi_destination=1");
}

// With VDCP on, the directory is replaced by the output path and the file name by %V, while the
// extension and a frame number pattern stay: E:/in/shot_%07d.dpx becomes D:/vdcp/%V/%V_%07d.dpx,
// with a folder per clip for the sequence, and shot.mxf becomes D:/vdcp/%V.mxf.
TEST(OmekBuilders, VdcpRecordNames)
{
    bc::OmekConnection omek;
    omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) {
        s.mSlaveMode = true;
        s.mVdcpMode = true;
        s.mVdcpSettings.mOutputPath = "D:/vdcp";
    });
    bc::ClipParameter clip;
    clip.mVideoEnabled = true;
    EXPECT_EQ(omek.MakeVdcpRecordName("E:/in/shot_%07d.dpx", clip, true, false, -1), "D:/vdcp/%V/%V_%07d.dpx");
    EXPECT_EQ(omek.MakeVdcpRecordName("E:/in/shot.mxf", clip, true, false, -1), "D:/vdcp/%V.mxf");
    // The name of the black clip is not a path and passes through unchanged.
    EXPECT_EQ(omek.MakeVdcpRecordName("pitch.black", clip, true, false, -1), "pitch.black");
    // With the fourth argument true the given directory is kept and the doubled percent sign is
    // reduced to one.
    EXPECT_EQ(omek.MakeVdcpRecordName("E:/in/%%V.mxf", clip, true, true, -1), "E:/in/%V.mxf");
    // Slave mode stays on; turning off VDCP mode alone is enough to get the name back as it was
    // given.
    omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) { s.mVdcpMode = false; });
    EXPECT_EQ(omek.MakeVdcpRecordName("E:/in/shot.mxf", clip, true, false, -1), "E:/in/shot.mxf");
}

TEST(OmekBuilders, AssociatedAudioVolumeNumbersTheActiveChannels)
{
    FillChannel c;
    bc::ClipParameter clip = StereoClip();
    clip.mAudioWithVideo = true;
    // Here an empty mask sends nothing and still succeeds, unlike in LoadAudioPerChannel, where it
    // counts as all 16 outputs.
    clip.mAudioRouting.SetActiveOutputMask(0);
    size_t before = c.Count();
    EXPECT_TRUE(c.omek.SendAssociatedAudioVolume(clip));
    EXPECT_EQ(c.Count(), before);
    // Bits 1 and 3 make outputs 1 and 3 active. They are numbered in order from 0, which gives
    // chan1=0 and chan3=1. The clip's -6 dB routing does not show up: the line carries vol=0.
    clip.mAudioRouting.SetActiveOutputMask((1u << 1) | (1u << 3));
    before = c.Count();
    EXPECT_TRUE(c.omek.SendAssociatedAudioVolume(clip));
    EXPECT_EQ(c.Since(before), (std::vector<std::string>{"**\"volume\",chan1=0,chan3=1,count=-1,vol=0"}));
}

}  // namespace

namespace {

// A transform fill: the source with its deinterlace, then its target in the
// same entry with render options, throttle and the total frames, and the
// target's marker; a meta clip file is written from its own slot fill and
// the slot selected before comes back.
TEST(OmekFill, TransformTargetAndMetaClipFile)
{
    FillChannel c;
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mTransformMode = true; s.mTranscodeMode = true; });
    bc::ClipParameter clip = StereoClip();
    clip.mFields = 2;
    // The target starts as a copy of the same stereo clip and is then given its own file, pixel
    // type, field count and range, so each of these can be told apart from the source in the
    // expected load.
    auto target = std::make_shared<bc::ClipParameter>(StereoClip());
    target->mVideoNames = QStringList{"/out/a.mxf"};
    target->mRecordPaths = QStringList{"/out"};
    target->mPixelType = 142;
    target->mFields = 1;
    // The start index 5 and the out point 50 appear as start=5,count=50 in both the target load
    // and its marker, while totalframes stays at the clip's 100 frames.
    target->mUserStartIndex = 5;
    target->mVideoOutpoint = 50;
    clip.mTranscodeTarget = target;
    size_t before = c.Count();
    EXPECT_TRUE(c.omek.FillSlot(3, {clip}, c.settings));
    std::vector<std::string> sent = c.Since(before);
    // Gives the position of a line, or the size of the list when it is not there. It refers to
    // sent itself, not to a copy.
    const auto at = [&](const std::string& line) { return std::find(sent.begin(), sent.end(), line) - sent.begin(); };
    const auto deinterlace = at("**\"imagedeinterlace\",quality=1,operation=0");
    const auto target_load = at("++\"/out/a.mxf\",start=5,count=50,fields=1,topfield=0,pixel=142,type=MXF,matrix=601,"
                                "essence=1,videoquality_level=0,render=1,videoquality_level=0,throttle=0.0133333,"
                                "totalframes=100");
    const auto marker = at("**\"simplemarker\",start=5,count=50,type=Prg");
    // A missing line would have the list's size as its position, so this shows that the marker was
    // sent. The two checks below then prove the same for the target load, one place before it, and
    // for the deinterlace line, somewhere before that.
    ASSERT_LT(marker, static_cast<long>(sent.size()));
    EXPECT_LT(deinterlace, target_load);
    EXPECT_EQ(marker, target_load + 1);
    EXPECT_LT(at("#COMMAND=option renderreset=1"), at("#COMMAND=slot 3"));

    // Slot 1 is set as the current one so that it differs from slot 3, which the file is written
    // from; otherwise the return to it could not be seen.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) {
        s.mTransformMode = false;
        s.mTranscodeMode = false;
        s.mSlot = 1;
    });
    before = c.Count();
    EXPECT_TRUE(c.omek.WriteMetaClipFile({StereoClip()}, "/tmp/x.zolt", 3, 0));
    sent = c.Since(before);
    // Guards the index below: with fewer than two requests, size() - 2 would wrap around, as the
    // size is unsigned.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), "#COMMAND=slot 3");
    EXPECT_EQ(sent[sent.size() - 2], "#COMMAND=writeomc slot=3,overwrite=1,name=\"/tmp/x.zolt\"");
    EXPECT_EQ(sent.back(), "#COMMAND=slot 1");
    // The stored slot is checked as well as the request, so setup and engine agree on slot 1 after
    // the write.
    EXPECT_EQ(c.omek.GetSetup().mSlot, 1);
}

}  // namespace
