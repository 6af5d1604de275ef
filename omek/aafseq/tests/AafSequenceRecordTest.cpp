// Avid clips recorded here open as AAF sequences through our own AAF
// layer: the local clip's AAF after recording, and a shared-storage clip's
// read-while-record AAF during recording and its final AAF after it. Their
// AAF is the AAF object model: every set in the standard key layout, known
// to ffprobe's MXF reader (but the locators, which it does not read), no
// dangling strong reference.
#include "omek/aafseq/OmekMxfAmtSequence.h"
#include "omek/aafseq/tests/SequenceFormats.h"
#include "omek/avid/AAFTimelineFactory.h"
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/container/OmekMute.h"
#include "omek/image/OmekBlack.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekMxf.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "testing/aaf/KlvCheck.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrame = 606208;  // a DNxHD 1080p frame at 145 Mbit/s (pixel 97)

class AafSequenceRecord : public ::testing::Test {
protected:
    SequenceFormats formats{OmekMxfAmtSequenceFormat, OmekMxfAmtFormat, OmekBlackFormat, OmekMuteFormat};

    static std::unique_ptr<OmekMxfAmt> Record(const std::string& name, const std::string& options)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
        if (!clip || !clip->CreateSequence(name.c_str(), 0, -1, 1920, 1080, options.c_str()))
            return nullptr;
        return std::unique_ptr<OmekMxfAmt>(static_cast<OmekMxfAmt*>(clip.release()));
    }

    // Six DNxHD frames ffmpeg encodes.
    static const std::string& Frames()
    {
        static const std::string frames = [] {
            qemtest::TempDir temp;
            aaftest::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 "
                                   "-frames:v 6 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo '" +
                                   temp.File("v.dnx") + "'");
            return qemtest::ReadFile(temp.File("v.dnx"));
        }();
        return frames;
    }

    // One stored frame and one edit unit of audio of two channels.
    static bool PutUnit(OmekMxfAmt& clip, int frame)
    {
        if (Frames().size() != 6u * kFrame)
            return false;
        std::vector<char> picture(Frames().begin() + static_cast<long>(frame % 6) * kFrame,
                                  Frames().begin() + static_cast<long>(frame % 6 + 1) * kFrame);
        clip.mVideo.mBypassCodec = true;
        std::vector<int> audio(1920u * 2, frame << 16);
        return clip.PutFrame(picture.data(), kFrame, 0, kFrame) &&
               clip.SaveAudioFrames(0, 1920, 2, 0, audio.data(), static_cast<int>(audio.size() * 4));
    }

    // The AAF as outside readers see it.
    static void ExpectStandardAaf(const std::string& path)
    {
        SCOPED_TRACE(path);
        std::vector<aaftest::KlvSet> sets;
        std::string error;
        ASSERT_TRUE(aaftest::ReadSets(qemtest::ReadFile(path), &sets, &error)) << error;
        EXPECT_TRUE(aaftest::DanglingReferences(sets).empty());
        // ffprobe knows no locator sets, and meets the random index pack
        // in its forward walk.
        std::vector<std::string> dark(3, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.32.00");
        dark.push_back("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.11.01.00");
        EXPECT_EQ(aaftest::FfprobeDarkKeys(path), dark);
    }

    // Opens the AAF through "aafseq" and checks what it plays.
    static void ExpectSequence(const std::string& path, int frames, const std::string& video)
    {
        SCOPED_TRACE(path);
        std::unique_ptr<OmekIo> clip(OmekIo::New("aafseq"));
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->OpenSequenceEx(path.c_str(), 0, -1, "", false));
        EXPECT_EQ(clip->mClipCount, frames);
        EXPECT_EQ(clip->GetPixel(), 97);
        EXPECT_EQ(clip->GetX(), 1920);
        EXPECT_EQ(clip->GetY(), 1080);
        EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 25.0);
        AAFTimelinePtr timeline = AAFTimelineFactory::Instance().GetTimeline(path.c_str(), "");
        ASSERT_TRUE(timeline);
        ASSERT_EQ(timeline->GetVideoSegments().size(), 1u);
        EXPECT_EQ(timeline->GetVideoSegments()[0].GetPath(), video);
        EXPECT_EQ(timeline->GetVideoSegments()[0].mLength, frames);
        EXPECT_EQ(timeline->GetAudioTracks().size(), 2u);
    }

    qemtest::TempDir dir;
};

}  // namespace

TEST_F(AafSequenceRecord, LocalClipAfterRecording)
{
    const std::string d = dir.Path();
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(d + "/rec.mxf", "pixel=97,fps=25,channels=2,bits=24");
        ASSERT_TRUE(clip);
        for (int f = 0; f < 6; ++f)
            ASSERT_TRUE(PutUnit(*clip, f)) << f;
    }
    ExpectStandardAaf(d + "/rec.AAF");
    ExpectSequence(d + "/rec.AAF", 6, d + "/rec.V01.mxf");
    // The sequence plays the recorded frames: frame f of it is frame f of
    // the track file, as the MXF reader decodes it.
    {
        SequenceFormats readers{OmekMxfFormat, OmekFreeMxfFormat};
        std::unique_ptr<OmekIo> sequence(OmekIo::New("aafseq"));
        std::unique_ptr<OmekIo> track(OmekIo::New("freemxf"));
        ASSERT_TRUE(sequence && track);
        ASSERT_TRUE(sequence->OpenSequenceEx((d + "/rec.AAF").c_str(), 0, -1, "", false));
        ASSERT_TRUE(track->OpenSequence((d + "/rec.V01.mxf").c_str(), "count=-1", false));
        const auto picture = [](OmekIo& clip, int f) {
            std::vector<char> buffer(16 << 20);
            int ho = 0, hs = 0, offset = 0, size = 0;
            if (!clip.OpenFrame(f) ||
                !clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size))
                return std::string();
            return std::string(buffer.data() + offset, static_cast<std::size_t>(size));
        };
        std::string previous;
        for (int f : {4, 0, 5}) {
            const std::string played = picture(*sequence, f);
            ASSERT_EQ(played.size(), 1920u * 1080u * 2u) << f;
            EXPECT_TRUE(played == picture(*track, f)) << f;
            EXPECT_FALSE(played == previous) << f;
            previous = played;
        }
    }
}

TEST_F(AafSequenceRecord, SharedStorageClipDuringAndAfterRecording)
{
    const std::string d = dir.Path();
    const std::string media = d + "/Avid MediaFiles/MXF/1";
    ASSERT_EQ(aaftest::CommandOutput("mkdir -p '" + media + "' && echo ok"), "ok\n");
    {
        std::unique_ptr<OmekMxfAmt> clip =
            Record(media + "/grow.mxf", "pixel=97,fps=25,channels=2,bits=24,amt_LocalAafPath=\"" + d + "/aaf\"");
        ASSERT_TRUE(clip);
        ASSERT_TRUE(PutUnit(*clip, 0));
        ASSERT_TRUE(PutUnit(*clip, 1));
        // The read-while-record AAF, written at frame 0, lasts two hours.
        ExpectStandardAaf(d + "/aaf/grow_rwr/grow.AAF");
        ExpectSequence(d + "/aaf/grow_rwr/grow.AAF", 180000, media + "/grow.V01.mxf");
    }
    ExpectStandardAaf(d + "/aaf/grow/grow.AAF");
    ExpectSequence(d + "/aaf/grow/grow.AAF", 2, media + "/grow.V01.mxf");
}

// Each recorded family names its compression in the picture descriptor so
// that the sequence finds the pixel type again (DNxHD by its resolution
// ID), with the frame raster of the descriptor's stored view and layout.
TEST_F(AafSequenceRecord, EachFamilyKeepsItsPixelType)
{
    const struct Case {
        int pixel, x, y, fields;
    } cases[] = {
        {97, 1920, 1080, 1},  {103, 1920, 1080, 2}, {101, 1280, 720, 1}, {133, 720, 576, 2}, {129, 720, 576, 2},
        {128, 720, 576, 2},   {127, 1920, 1080, 2}, {122, 720, 576, 2},  {126, 1920, 1080, 2}, {166, 1920, 1080, 2},
        {142, 1920, 1080, 2}, {143, 1920, 1080, 2},
    };
    for (const Case& c : cases) {
        const std::string name = dir.File("family" + std::to_string(c.pixel));
        SCOPED_TRACE(name);
        {
            std::unique_ptr<OmekIo> created(OmekIo::New("amtmxf"));
            ASSERT_TRUE(created);
            const std::string options = "pixel=" + std::to_string(c.pixel) + ",fps=25,fields=" + std::to_string(c.fields);
            ASSERT_TRUE(created->CreateSequence((name + ".mxf").c_str(), 0, -1, c.x, c.y, options.c_str()));
            std::unique_ptr<OmekMxfAmt> clip(static_cast<OmekMxfAmt*>(created.release()));
            std::vector<char> picture(1000, 1);
            clip->mVideo.mBypassCodec = true;
            ASSERT_TRUE(clip->PutFrame(picture.data(), 1000, 0, 1000));
        }
        std::unique_ptr<OmekIo> clip(OmekIo::New("aafseq"));
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->OpenSequenceEx((name + ".AAF").c_str(), 0, -1, "", false));
        EXPECT_EQ(clip->GetPixel(), c.pixel);
        EXPECT_EQ(clip->GetX(), c.x);
        EXPECT_EQ(clip->GetY(), c.y);
        EXPECT_EQ(clip->mClipCount, 1);
    }
}
