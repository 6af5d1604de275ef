// The AAF timeline: parsing a built composition, the pixel-type table and
// the alignment of the audio tracks.
#include "omek/avid/AAFTimeline.h"
#include "omek/image/OmekBlack.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using aaftest::AafBuilder;
using aaftest::Kind;
using aaftest::MobId;

namespace {

aafsdk::aafUID_t Auid(std::initializer_list<int> label)
{
    std::uint8_t l[16];
    int i = 0;
    for (int b : label)
        l[i++] = static_cast<std::uint8_t>(b);
    aafsdk::aafUID_t u;
    for (int k = 0; k < 8; ++k) {
        u.bytes[k] = l[8 + k];
        u.bytes[8 + k] = l[k];
    }
    return u;
}

// Writes the builder's file and parses it through the composition wrapper.
void ParseBuilt(const AafBuilder& b, const qemtest::TempDir& dir, AAFCompositionWrapper& wrapper, AAFTimeline& t)
{
    ASSERT_TRUE(b.Write(dir.File("t.aaf")));
    ASSERT_TRUE(wrapper.InitializeWithAaf(aafsdk::AafWidenPath(dir.File("t.aaf"))));
    ASSERT_TRUE(t.Parse(L"", wrapper.mpComposition.get()));
}

}  // namespace

TEST(AafTimeline, PixelTypeFromCompression)
{
    struct Case {
        aafsdk::aafUID_t auid;
        std::int32_t resolution;
        std::int32_t pixel;
    };
    const Case cases[] = {
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x0A, 4, 1, 2, 2, 2, 2, 3, 0}), 0, 128},
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x02, 4, 1, 2, 2, 2, 2, 3, 0}), 0, 0},
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x01, 4, 1, 2, 2, 1, 0x32, 0x31, 9}), 0, 143},
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x01, 4, 1, 2, 2, 1, 0x32, 0x31, 5}), 0, 0},
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x03, 4, 1, 2, 2, 2, 2, 7, 0}), 0, 127},
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x0A, 0x0E, 4, 2, 1, 2, 4, 1, 0}), 1235, 96},
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x0A, 0x0E, 4, 2, 1, 2, 4, 1, 0}), 1259, 100},
        {Auid({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x0A, 0x0E, 4, 2, 1, 2, 4, 1, 0}), 1236, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelTypeFromCompression(c.auid, c.resolution), c.pixel);
}

TEST(AafTimeline, ParsesAComposition)
{
    const Kind P = Kind::Picture, S = Kind::Sound;
    AafBuilder b;
    auto vfile = MobId(101), afile = MobId(102);
    b.SourceMob(vfile, b.PictureDescriptor({25, 1}, 1920, 1080, 0, 0x01, 1235, {b.Locator("file:///m/v%201.mxf")}));
    b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator("/m/a.mxf")}));
    b.MasterMob(MobId(1), {b.Slot(1, b.SourceClip(P, 500, vfile, 1)), b.Slot(2, b.SourceClip(S, 500, afile, 1))});
    b.CompositionMob(MobId(60),
                     {b.Slot(1, b.Sequence(P, {b.SourceClip(P, 100, MobId(1), 1, 5), b.Filler(P, 0),
                                               b.Filler(P, 50), b.SourceClip(P, 30, MobId(1), 1)})),
                      b.Slot(2, b.Sequence(S, {b.Filler(S, 0)})),
                      b.Slot(3, b.Sequence(S, {b.SourceClip(S, 100, MobId(1), 2), b.Filler(S, 80)}))},
                     aaftest::kUsageTopLevel);
    qemtest::TempDir dir;
    AAFCompositionWrapper wrapper;
    AAFTimeline t;
    ASSERT_NO_FATAL_FAILURE(ParseBuilt(b, dir, wrapper, t));
    EXPECT_TRUE(t.mIsTopLevelSequence);
    EXPECT_EQ(t.GetDefaultFrameRate(), 25.0);
    EXPECT_EQ(t.mAudioFrequency, 48000.0);
    EXPECT_EQ(t.mPixel, 96);
    ASSERT_EQ(t.GetVideoSegments().size(), 3u);  // the zero-length filler is left out
    const AAFVideoSegment& clip = t.GetVideoSegments()[0];
    EXPECT_EQ(clip.GetPath(), "///m/v 1.mxf");
    EXPECT_EQ(clip.mSourceStart, 5);
    EXPECT_EQ(clip.mBlackMockupPixelType, 96);
    const AAFVideoSegment& gap = t.GetVideoSegments()[1];
    EXPECT_TRUE(gap.mIsFiller);
    EXPECT_EQ(gap.mX, 1920);
    EXPECT_EQ(gap.mFrameRate, 25.0);
    EXPECT_EQ(gap.mBlackMockupPixelType, 96);
    EXPECT_TRUE(t.HasBlackGaps());
    // The all-zero-length audio track keeps its index as an empty track.
    ASSERT_EQ(t.GetAudioTracks().size(), 2u);
    EXPECT_TRUE(t.GetAudioTrack(0).empty());
    ASSERT_EQ(t.GetAudioTrack(1).size(), 2u);
    EXPECT_EQ(t.GetAudioTrack(1)[0].GetPath(), "/m/a.mxf");
    EXPECT_TRUE(t.GetAudioTrack(7).empty());
    EXPECT_FALSE(t.Parse(L"", nullptr));
}

TEST(AafTimeline, BlackGapsTakeTheFormatOfTheMediaAroundThem)
{
    // The first picture descriptor of the file is 1080i (DNxHD 1242, fields
    // of 540 lines); the sequence plays 1080p media (DNxHD 1237) after a
    // leading filler and before a trailing one.
    const Kind P = Kind::Picture;
    AafBuilder b;
    auto interlaced = MobId(101), progressive = MobId(102);
    b.SourceMob(interlaced, b.PictureDescriptor({25, 1}, 1920, 540, 1, 0x01, 1242, {b.Locator("/m/i.mxf")}));
    b.SourceMob(progressive, b.PictureDescriptor({25, 1}, 1920, 1080, 0, 0x01, 1237, {b.Locator("/m/p.mxf")}));
    b.MasterMob(MobId(1), {b.Slot(1, b.SourceClip(P, 500, interlaced, 1))});
    b.MasterMob(MobId(2), {b.Slot(1, b.SourceClip(P, 500, progressive, 1))});
    b.CompositionMob(MobId(60),
                     {b.Slot(1, b.Sequence(P, {b.Filler(P, 10), b.SourceClip(P, 30, MobId(2), 1), b.Filler(P, 5)}))},
                     aaftest::kUsageTopLevel);
    qemtest::TempDir dir;
    AAFCompositionWrapper wrapper;
    AAFTimeline t;
    ASSERT_NO_FATAL_FAILURE(ParseBuilt(b, dir, wrapper, t));
    EXPECT_EQ(t.mPixel, 103);  // the file's summary: the first descriptor
    const auto& segments = t.GetVideoSegments();
    ASSERT_EQ(segments.size(), 3u);
    for (const AAFVideoSegment& s : segments) {
        SCOPED_TRACE(s.mPosition);
        EXPECT_EQ(s.mBlackMockupPixelType, 97);
        EXPECT_EQ(s.mX, 1920);
        EXPECT_EQ(s.mY, 1080);
        EXPECT_EQ(s.mFrameRate, 25.0);
    }
    EXPECT_TRUE(segments[0].mIsFiller);
    std::string options;
    ASSERT_TRUE(segments[0].GenerateOmekOptions(options));
    EXPECT_NE(options.find(",pixel=97"), std::string::npos) << options;
    // The leading filler takes the field layout of the 1080p media after it
    // too (the summary's is the interlaced one): the black opens
    // progressive, as the media it stands in for.
    for (const AAFVideoSegment& s : segments)
        EXPECT_EQ(s.mFields, 1) << s.mPosition;
    EXPECT_EQ(t.mFields, 2);
    EXPECT_NE(options.find(",fields=1"), std::string::npos) << options;
    OmekFormatRegistry::Register(OmekBlackFormat());
    {
        std::unique_ptr<OmekIo> black(OmekIo::New("black"));
        ASSERT_NE(black, nullptr);
        ASSERT_TRUE(black->OpenSequence("black", options.c_str(), false)) << options;
        EXPECT_EQ(black->GetFields(), OmekFieldsProgressive);
        EXPECT_EQ(black->GetX(), 1920);
        EXPECT_EQ(black->GetY(), 1080);
    }
    OmekFormatRegistry::Unregister(OmekBlackFormat());
}

TEST(AafTimeline, MasterClipAndAudioOnly)
{
    AafBuilder b;
    auto afile = MobId(102);
    b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator("/m/a.mxf")}));
    b.MasterMob(MobId(1), {b.Slot(1, b.SourceClip(Kind::Sound, 50, afile, 1), 1)});
    qemtest::TempDir dir;
    ASSERT_TRUE(b.Write(dir.File("a.aaf")));
    AAF_Composition reader;
    ASSERT_EQ(reader.Open(aafsdk::AafWidenPath(dir.File("a.aaf")).c_str()), 0);
    EXPECT_EQ(reader.BuildTracks(), kAafToolkitError);  // no picture slot in master-mob mode
    EXPECT_EQ(reader.mode, 2);
    reader.Close();
    AAFTimeline t;
    EXPECT_FALSE(t.Parse(L"", &reader));  // the failed build left no track list

    AafBuilder c;
    c.SourceMob(afile, c.SoundDescriptor({48000, 1}, {c.Locator("/m/a.mxf")}));
    c.CompositionMob(MobId(60), {c.Slot(1, c.Sequence(Kind::Sound, {c.SourceClip(Kind::Sound, 50, MobId(1), 1)}))},
                     aaftest::kUsageTopLevel);
    ASSERT_TRUE(c.Write(dir.File("c.aaf")));
    AAFCompositionWrapper w;
    ASSERT_TRUE(w.InitializeWithAaf(aafsdk::AafWidenPath(dir.File("c.aaf"))));
    ASSERT_TRUE(t.Parse(L"", w.mpComposition.get()));
    EXPECT_EQ(t.GetDefaultFrameRate(), 1.0);
    EXPECT_EQ(t.mAudioFrequency, 48000.0);
    EXPECT_EQ(t.GetAudioTrack(0)[0].mFrameRate, 1.0);
    EXPECT_FALSE(t.HasBlackGaps());
}

TEST(AafTimeline, AlignAudioTracks)
{
    auto seg = [](std::int64_t pos, std::int64_t len, std::int64_t start) {
        return AAFAudioSegment(false, pos, len, start, "/m/a.mxf", 25, 48000);
    };
    AAFTimeline t;
    t.AddAudioSegment(0, seg(0, 100, 0));
    t.AddAudioSegment(0, seg(100, 150, 0));
    t.AddAudioSegment(1, seg(0, 250, 40));
    ASSERT_TRUE(t.AlignAudioTracks());
    EXPECT_EQ(t.GetAudioPieceCount(), 2);
    const auto& second = t.GetAudioTrack(1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].mLength, 100);
    EXPECT_EQ(second[0].mSourceStart, 40);
    EXPECT_EQ(second[1].mPosition, 100);
    EXPECT_EQ(second[1].mLength, 150);
    EXPECT_EQ(second[1].mSourceStart, 140);
    EXPECT_TRUE(t.AlignAudioTracks());  // once only

    AAFTimeline equal;
    equal.AddAudioSegment(0, seg(0, 10, 0));
    equal.AddAudioSegment(0, seg(10, 10, 0));
    equal.AddAudioSegment(1, seg(0, 10, 3));
    equal.AddAudioSegment(1, seg(10, 10, 3));
    ASSERT_TRUE(equal.AlignAudioTracks());
    EXPECT_EQ(equal.GetAudioPieceCount(), 2);
    EXPECT_EQ(equal.GetAudioTrack(1)[1].mSourceStart, 3);

    AAFTimeline unequal;
    unequal.AddAudioSegment(0, seg(0, 100, 0));
    unequal.AddAudioSegment(1, seg(0, 120, 0));
    EXPECT_FALSE(unequal.AlignAudioTracks());
    EXPECT_FALSE(unequal.mAudioAligned);
}
