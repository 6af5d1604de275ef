// Source timecode: the components of the chosen track (two components, a
// component without timecode, a 25 fps track of a 50 fps clip), the track
// choice of AS-11 files and their timing values as timecode texts.
#include "MxfClipFixture.h"

#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/mxflib/Metadata.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <algorithm>

using namespace mxfclip;

namespace {

std::string Property(OmekFreeMxf& clip, const char* name)
{
    int index = -1;
    std::string value;
    if (!clip.mProperties.Find(name, &index) || !clip.mProperties.GetProperty(index, value))
        return "<none>";
    return value;
}

const mxflib::UInt8 kUkDppScheme[16] = { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                         0x0D, 0x0C, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00 };

}  // namespace

TEST_F(FreeMxfClipTest, TimecodeOfComponentsAndRates)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("tc.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 0.4 -c:v mpeg2video -timecode 00:00:00:00 "
          "-f mxf '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp && imp->mHasSourceTc);
    mxflib::TrackPtr track = imp->mpSourceTcTrack;
    ASSERT_TRUE(track);
    ASSERT_EQ(track->Components.size(), 1u);
    auto timecodeOf = [&](int frame) {
        clip->mOpenFrameId = frame;
        clip->mTimeCode = 0x7777;
        EXPECT_TRUE(imp->GetSourceTimeCode(*clip, false));
        return clip->mTimeCode;
    };
    // Two components of 100 frames, the second starting at 01:00:00:00.
    track->Components.front()->SetDuration(100);
    ASSERT_TRUE(track->AddTimecodeComponent(25, false, 90000, 100));
    EXPECT_EQ(timecodeOf(50), 0x00000200);
    EXPECT_EQ(timecodeOf(150), 0x01000200);
    // A component without timecode.
    track->Components.back()->Object->SetInt64(std::string("StartTimecode"), -1);
    EXPECT_EQ(timecodeOf(150), -1);
    EXPECT_EQ(timecodeOf(99), 0x00000324);

    // A 50 fps clip with a 25 fps track starting at 10:00:00:00: frame 3 is
    // timecode frame 1800003 at 50 fps.
    track->Components.pop_back();
    track->Components.front()->Object->SetInt64(std::string("StartTimecode"), 900000);
    mxflib::MDObjectPtr rate = track->Object->Child(std::string("EditRate"));
    ASSERT_TRUE(rate);
    rate->SetInt64(std::string("Numerator"), 25);
    rate->SetInt64(std::string("Denominator"), 1);
    clip->mFrameRate = 50;
    EXPECT_EQ(timecodeOf(3), OmekIo::FrameToTc(1800003, 50.0, false));
    // Sound of a 29.97 clip: timecode position 30 starts at sample 48048.
    track->Components.front()->Object->SetInt64(std::string("StartTimecode"), 30);
    rate->SetInt64(std::string("Numerator"), 30000);
    rate->SetInt64(std::string("Denominator"), 1001);
    clip->mFrameRate = 30000.0 / 1001.0;
    clip->mAudio.mFrequency = 48000;
    clip->mOpenFrameId = 0;
    ASSERT_TRUE(imp->GetSourceTimeCode(*clip, true));
    EXPECT_EQ(imp->mAudioStartSample, 48048);
}

// A file that lists the UK DPP scheme becomes an AS-11 file, even when its
// AS-11 metadata cannot be read; its timecode then comes from the material
// package, and the timing values become timecode texts.
TEST_F(FreeMxfClipTest, As11SchemeAndTimingTexts)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("plain.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 0.4 -c:v mpeg2video -timecode 10:00:00:00 "
          "-f mxf '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);
    EXPECT_NE(imp->GetMxfFileType(), 15);
    ASSERT_TRUE(imp->Reader()->GetMetadata()->AddDMScheme(mxflib::UL(kUkDppScheme)));
    EXPECT_TRUE(imp->ParseDmMetadata(*clip));
    EXPECT_EQ(imp->GetMxfFileType(), 15);
    EXPECT_EQ(Property(*clip, "ProgrammeTitle"), "<none>");
    EXPECT_TRUE(imp->FindSourceTcTrack(*clip));
    EXPECT_EQ(imp->mpSourceTcTrack, imp->Reader()->GetMaterialPackage()->Tracks.front());

    clip->mTimeCode = 0x10000000;
    clip->mProperties.SetPropertyInt("LineUpStart", static_cast<std::int32_t>(250));
    clip->mProperties.SetProperty("IdentClockStart", "500");
    clip->mProperties.SetPropertyInt("TotalProgrammeDuration", static_cast<std::int32_t>(1500));
    imp->SetAs11TimecodeProperties(*clip);
    EXPECT_EQ(Property(*clip, "LineUpStart"), "10:00:10:00");
    EXPECT_EQ(Property(*clip, "IdentClockStart"), "10:00:20:00");
    EXPECT_EQ(Property(*clip, "TotalProgrammeDuration"), "00:01:00:00");
}

// The start timecode of files ffmpeg writes equals the one ffprobe reports,
// drop-frame flag included.
TEST_F(FreeMxfClipTest, StartTimecodeEqualsFfprobes)
{
    qemtest::TempDir dir;
    const struct {
        const char* rate;
        const char* timecode;
        bool dropFrame;
    } cases[] = { { "25", "10:00:00:00", false }, { "30000/1001", "01:02:03;04", true }, { "50", "23:59:59:48", false } };
    for (const auto& c : cases) {
        const std::string path = dir.File("tc.mxf");
        Shell(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=") + c.rate +
              " -t 0.2 -c:v mpeg2video -timecode '" + c.timecode + "' -f mxf '" + path + "' 2>&1");
        std::string probe = Shell("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" +
                                  path + "'");
        probe = probe.substr(0, probe.find('\n'));
        ASSERT_EQ(probe, c.timecode) << "ffmpeg made no file for " << c.rate;
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip) << c.rate;
        char text[16];
        ASSERT_TRUE(TimecodeWordToText(text, sizeof text, clip->mTimeCode, clip->GetFrameRate()));
        std::string want = c.timecode;
        std::replace(want.begin(), want.end(), ';', ':');
        EXPECT_EQ(text, want) << c.rate;
        EXPECT_EQ((clip->mTimeCode & 0x40) != 0, c.dropFrame) << c.rate;
    }
}

// The package chain: a lower package that the file package names gives its
// timecode at the position named there (a 50 Hz position of a 25 Hz
// timecode counts in timecode frames); without one the file package's own
// timecode track; without that the material package's, whatever start
// position the file package's clip gives where it names no package.
TEST_F(FreeMxfClipTest, TimecodeFollowsThePackageChain)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("atom.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv420p "
          "-timecode 01:00:00:00 -f mxf_opatom '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);
    ASSERT_EQ(imp->GetMxfFileType(), 1);
    QemMxf::MxfReader* reader = imp->Reader();
    EXPECT_FALSE(reader->mLowLevelReferenced);
    const auto timecodeOf = [&](int frame) {
        EXPECT_TRUE(imp->FindSourceTcTrack(*clip));
        clip->mOpenFrameId = frame;
        clip->mTimeCode = 0x7777;
        EXPECT_TRUE(imp->GetSourceTimeCode(*clip, false));
        return clip->mTimeCode;
    };
    // The file package's timecode track.
    EXPECT_EQ(timecodeOf(2), 0x01000002);
    EXPECT_EQ(imp->mpSourceTcTrack->GetParent(), reader->GetFilePackage().get());

    // The material package (01:00:00:00) stands in as the lower package the
    // file package names, at position 500 of a 50 Hz track: 10 s in.
    reader->mpLowLevelSourcePackage = reader->GetMaterialPackage();
    reader->mLowLevelReferenced = true;
    reader->mLowLevelStart = 500;
    reader->mLowLevelStartRate = 50;
    EXPECT_EQ(timecodeOf(2), 0x01001002);
    EXPECT_EQ(imp->mSourceTcOffset, 250);

    // Neither a named lower package nor a timecode track of the file
    // package: the material package's, and the start position of a clip
    // that names no package does not count.
    reader->mLowLevelReferenced = false;
    reader->mpLowLevelSourcePackage.reset();
    mxflib::TrackList& tracks = reader->GetFilePackage()->Tracks;
    tracks.remove_if([](const mxflib::TrackPtr& t) { return t && t->GetType() == mxflib::TrackTypeTimecode; });
    ASSERT_FALSE(tracks.empty());
    ASSERT_FALSE(tracks.front()->Components.empty());
    ASSERT_TRUE(tracks.front()->Components.front()->Object->SetInt64(std::string("StartPosition"), 10));
    EXPECT_EQ(timecodeOf(2), 0x01000002);
    EXPECT_EQ(imp->mpSourceTcTrack->GetParent(), reader->GetMaterialPackage().get());
    EXPECT_EQ(imp->mSourceTcOffset, 0);
}
