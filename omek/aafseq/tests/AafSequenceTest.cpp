// The AAF sequence clip opened through the format registry: one reading of
// the AAF for video and audio, the three queries, reopening, failures.
#include "omek/aafseq/OmekMxfAmtSequence.h"
#include "omek/aafseq/tests/SequenceFormats.h"
#include "omek/avid/AAFTimelineFactory.h"
#include "omek/container/OmekMute.h"
#include "omek/image/OmekBlack.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using aaftest::AafBuilder;
using aaftest::Kind;
using aaftest::MobId;

namespace {

// A top-level sequence: clip, gap, clip of pixel types 96 and 97 (DNxHD
// resolutions 1235 and 1237); one sound track of two clips.
void WriteSequence(const std::string& path, int usage, std::int32_t secondResolution)
{
    AafBuilder b;
    auto v1 = MobId(101), v2 = MobId(102), a1 = MobId(103);
    const Kind P = Kind::Picture, S = Kind::Sound;
    b.SourceMob(v1, b.PictureDescriptor({25, 1}, 1920, 1080, 0, 0x01, 1235, {b.Locator("/media/v1.mxf")}));
    b.SourceMob(v2, b.PictureDescriptor({25, 1}, 1920, 1080, 0, 0x01, secondResolution, {b.Locator("/media/v2.mxf")}));
    b.SourceMob(a1, b.SoundDescriptor({48000, 1}, {b.Locator("/media/a1.mxf")}));
    b.MasterMob(MobId(1), {b.Slot(1, b.SourceClip(P, 1000, v1, 1), 1), b.Slot(2, b.SourceClip(S, 1000, a1, 1), 1)});
    b.MasterMob(MobId(2), {b.Slot(1, b.SourceClip(P, 1000, v2, 1), 1)});
    if (usage)
        b.CompositionMob(MobId(60),
                         {b.Slot(1, b.Sequence(P, {b.SourceClip(P, 50, MobId(1), 1), b.Filler(P, 10),
                                                   b.SourceClip(P, 40, MobId(2), 1)})),
                          b.Slot(2, b.Sequence(S, {b.SourceClip(S, 60, MobId(1), 2), b.Filler(S, 40)}))},
                         usage);
    ASSERT_TRUE(b.Write(path));
}

class AafSequence : public ::testing::Test {
protected:
    SequenceFormats formats{OmekMxfAmtSequenceFormat, OmekBlackFormat, OmekMuteFormat};
    std::unique_ptr<OmekMxfAmtSequence> Open(const std::string& name, const char* options)
    {
        auto clip = std::make_unique<OmekMxfAmtSequence>();
        if (!clip->OpenSequenceEx(name.c_str(), 0, 0, options, false))
            return nullptr;
        return clip;
    }
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(AafSequence, VideoThenAudioReadsTheAafOnce)
{
    const std::string name = dir.File("seq.aaf");
    WriteSequence(name, aaftest::kUsageTopLevel, 1237);
    auto video = Open(name, "");
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->mSlimSwitching);
    EXPECT_TRUE(video->mMixThroughMembers);
    EXPECT_STREQ(video->GetTypeKey(), "AAFSEQ");
    EXPECT_TRUE(video->HasMixedPixelTypes());
    EXPECT_FALSE(video->HasMpeg2PixelTypes());
    EXPECT_TRUE(video->HasBlackGaps());
    EXPECT_TRUE(log.HasPart("Added cached timeline " + name));
    auto audio = Open(name, "audio=1");
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(log.HasPart("Returning cached timeline " + name));

    // Reopening with another name builds a new chain.
    const std::string other = dir.File("other.aaf");
    WriteSequence(other, aaftest::kUsageTopLevel, 1235);
    ASSERT_TRUE(video->OpenSequenceEx(other.c_str(), 0, 0, "", false));
    EXPECT_FALSE(video->HasMixedPixelTypes());
}

TEST_F(AafSequence, MasterClipsAnswerFalseAndFailuresFail)
{
    const std::string name = dir.File("master.aaf");
    WriteSequence(name, 0, 1237);
    auto master = Open(name, "");
    ASSERT_NE(master, nullptr);
    EXPECT_FALSE(master->HasMixedPixelTypes());
    EXPECT_FALSE(master->HasBlackGaps());

    ASSERT_TRUE(qemtest::WriteFile(dir.File("bad.aaf"), "nothing"));
    OmekMxfAmtSequence clip;
    EXPECT_FALSE(clip.OpenSequenceEx(dir.File("bad.aaf").c_str(), 0, 0, "", false));
    EXPECT_FALSE(clip.mIsValid);
    EXPECT_EQ(clip.mpClip, nullptr);
    EXPECT_TRUE(log.HasPart("wrapper.InitializeWithAaf(rPath) failed!"));
}
