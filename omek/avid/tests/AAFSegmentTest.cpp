// AAF segments: the path cleaning, the option texts of video and audio
// pieces (gaps as black or mute), the reader's messages and the wrapper.
#include "omek/avid/AAFSegment.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

TEST(AafSegment, PathCleaning)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A file URL with a drive letter loses all three slashes, while one without a drive loses only
    // "file:" and keeps them. Backslashes become slashes, and a doubled "Avid MediaFiles/MXF"
    // folds into one. A cut or non-hex escape ("a%2", "a%zz.mxf") empties the whole path rather
    // than passing through as text.
    const Case cases[] = {
        {"file:///C:/Avid%20MediaFiles/MXF/1/a.mxf", "C:/Avid MediaFiles/MXF/1/a.mxf"},
        {"\\\\server\\share\\Avid MediaFiles\\MXF\\Avid MediaFiles\\MXF\\1\\a.mxf",
         "//server/share/Avid MediaFiles/MXF/1/a.mxf"},
        {"file:///media/isis/Avid%20MediaFiles/MXF/1/b.mxf", "///media/isis/Avid MediaFiles/MXF/1/b.mxf"},
        {"a%2", ""},
        {"a%zz.mxf", ""},
        {":whole", ""},
        {"", ""},
        {"/plain/%41.mxf", "/plain/A.mxf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The cleaning happens in the constructor, so the other arguments only need to be
        // plausible.
        AAFAudioSegment s(false, 0, 1, 0, c.in, 25, 48000);
        EXPECT_EQ(s.GetPath(), c.out);
    }
}

TEST(AafSegment, VideoOptions)
{
    struct Case {
        bool filler;
        const char* path;
        std::int64_t length, start;
        double rate;
        std::int32_t pixel;
        bool ok;
        const char* options;
    };
    // A start or pixel of 0 leaves its option out. The black options need both the filler flag and
    // an empty path: the still is a filler too, but its path keeps it an ordinary piece. A rate of
    // 0 is still written, as 0.00.
    const Case cases[] = {
        {false, "/m/a.mxf", 100, 25, 25.0, 96, true,
         "count=100,start=25,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,x=1920,y=1080,"
         "framerate=25.00,pixel=96"},
        {true, "", 0, 0, 29.97002997, 0, true,
         "count=0,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,x=1920,y=1080,framerate=29.97,"
         "type=black,zero=1,convblack=1"},
        {true, "/m/still.mxf", 5, 0, 0.0, 0, true,
         "count=5,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,x=1920,y=1080,framerate=0.00"},
        {true, "", 5, 0, 1e30, 0, false,
         "count=5,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,x=1920,y=1080,framerate="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        AAFVideoSegment s(c.filler, 0, c.length, c.start, c.path, c.rate, c.pixel, 1920, 1080);
        // Must be fresh for each case, because text left from the last one would stay in front.
        std::string options;
        EXPECT_EQ(s.GenerateOmekOptions(options), c.ok);
        // Checked on failure too: the rate 1e30 returns false and leaves the text written so far,
        // ending at "framerate=".
        EXPECT_EQ(options, c.options);
    }
    // Options are appended with a separating comma; copies carry every field.
    AAFVideoSegment s(false, 3, 10, 0, "/m/a.mxf", 25, 0, 720, 576);
    AAFVideoSegment copy = s;
    // Size, rate and pixel are replaced but the length is not, so count stays 10 while framerate
    // becomes 50.00.
    copy.SetVideoProperties(1280, 720, 50, 7, 2);
    std::string options = "audio=0";
    copy.GenerateOmekOptions(options);
    EXPECT_EQ(options, "audio=0,count=10,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,x=1280,y=720,"
                       "framerate=50.00,pixel=7");
    EXPECT_EQ(copy.mPosition, 3);
    EXPECT_EQ(copy.GetPath(), "/m/a.mxf");
}

TEST(AafSegment, AudioOptions)
{
    struct Case {
        bool filler;
        std::int64_t start, length;
        double rate, frequency;
        const char* options;
    };
    // Frames become samples: at 25 fps and 48000 Hz a frame is 1920 samples, so start 10 gives
    // 19200 and length 50 gives 96000. At 29.97, 30 frames are 48048.05 samples, rounded up to
    // 48049. A zero rate or frequency gives count 0 and no start, yet still succeeds. Mute follows
    // the filler flag, since the path is empty in all four cases.
    const Case cases[] = {
        {false, 10, 50, 25, 48000,
         "count=96000,start=19200,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,audio=1,channels=1"},
        {false, 0, 30, 29.97, 48000,
         "count=48049,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,audio=1,channels=1"},
        {true, 10, 50, 25, 0,
         "count=0,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,audio=1,channels=1,"
         "type=mute,channels=1,zero=1"},
        {false, 10, 50, 0, 48000,
         "count=0,read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB,audio=1,channels=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        AAFAudioSegment s(c.filler, 0, c.length, c.start, "", c.rate, c.frequency);
        std::string options;
        EXPECT_TRUE(s.GenerateOmekOptions(options));
        EXPECT_EQ(options, c.options);
    }
    // One frame is 1601.6 samples, rounded up.
    EXPECT_EQ(AafAudioSampleOfFrame(1, 30000.0 / 1001, 48000), 1602);
    // A negative frame is clamped to sample 0.
    EXPECT_EQ(AafAudioSampleOfFrame(-1, 25, 48000), 0);
}

TEST(AafSegment, MessagesAndWrapper)
{
    EXPECT_EQ(AafErrorToText(kAafToolkitError), "AAF Toolkit Error.");
    // Two different codes share one text, so the text alone does not tell them apart.
    EXPECT_EQ(AafErrorToText(kAafEFail), "AAF Toolkit Error.");
    EXPECT_EQ(AafErrorToText(kAafNoCompositionDetails), "No AAF Composition details.");
    EXPECT_EQ(AafErrorToText(kAafAudioTrackEffectError), "AAF audio track effect error.");

    qemtest::TempDir dir;
    // Asserted because a missing file could also make the wrapper return false, and the check
    // below would then pass for the wrong reason.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("x.aaf"), "not an AAF file at all, just text"));
    AAFCompositionWrapper bad;
    EXPECT_FALSE(bad.InitializeWithAaf(aafsdk::AafWidenPath(dir.File("x.aaf"))));

    aaftest::AafBuilder b;
    // A readable AAF file can still be refused: its only picture component is an effect built
    // without any input.
    b.CompositionMob(aaftest::MobId(1),
                     {b.Slot(1, b.Sequence(aaftest::Kind::Picture,
                                           {b.Effect(aaftest::Kind::Picture, 5, aaftest::AafBuilder::kNone)}))},
                     aaftest::kUsageTopLevel);
    ASSERT_TRUE(b.Write(dir.File("fx.aaf")));
    AAFCompositionWrapper fx;
    EXPECT_FALSE(fx.InitializeWithAaf(aafsdk::AafWidenPath(dir.File("fx.aaf"))));

    aaftest::AafBuilder ok;
    // The same layout with a filler in place of the effect, so the component alone decides between
    // refusal and success.
    ok.CompositionMob(aaftest::MobId(1),
                      {ok.Slot(1, ok.Sequence(aaftest::Kind::Picture, {ok.Filler(aaftest::Kind::Picture, 5)}))},
                      aaftest::kUsageTopLevel);
    ASSERT_TRUE(ok.Write(dir.File("ok.aaf")));
    AAFCompositionWrapper good;
    // Has to stop the test on failure, since the lines below dereference the composition.
    ASSERT_TRUE(good.InitializeWithAaf(aafsdk::AafWidenPath(dir.File("ok.aaf"))));
    ASSERT_NE(good.mpComposition->videoTrack, nullptr);
    // A filler alone still yields a segment; gaps are kept, not dropped.
    EXPECT_EQ(good.mpComposition->videoTrack->segments.size(), 1u);
}
