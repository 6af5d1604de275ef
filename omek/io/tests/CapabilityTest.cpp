// Capability lines: parsing "cap" and "ext_meta" lines and the three
// questions against an engine raster list.

#include "omek/io/FileFormatCapability.h"
#include "omek/io/Raster.h"

#include <gtest/gtest.h>

#include <memory>

using Omek::FileFormatCapabilityGeneric;

namespace {

// The index is both part of the name and the key that orders a RasterList. The ordinals in the
// tests below are positions in that order, not these indexes.
QemCore::Raster MakeRaster(int index, int width, int height, double fps, int fmode = 1)
{
    return QemCore::Raster("r" + std::to_string(index), "group", "", index, width, height, 1.0, fps, 48000, fmode, 0,
                           0, false, false, false, false, true, false, false, false);
}

// Builds a format from its lines and hands ownership to the caller. AddLine's result is not looked
// at here, so tests that care about it call AddLine themselves.
std::unique_ptr<FileFormatCapabilityGeneric> Lines(const std::vector<const char*>& lines)
{
    std::unique_ptr<FileFormatCapabilityGeneric> cap(FileFormatCapabilityGeneric::New("fmt"));
    for (const char* line : lines)
        cap->AddLine(line);
    return cap;
}

// Rasters by index: 10 HD 23.976, 20 HD 25 interlaced, 30 HD 25.00001, 40 SD 29.97.
QemCore::RasterList Rasters()
{
    // Added out of order on purpose: sorted by index, ordinals 0, 1, 2 and 3 stand for the rasters
    // 10, 20, 30 and 40.
    QemCore::RasterList list;
    list.Add(MakeRaster(30, 1920, 1080, 25.00001));
    list.Add(MakeRaster(10, 1920, 1080, 24000.0 / 1001.0));
    list.Add(MakeRaster(40, 720, 486, 30000.0 / 1001.0, 2));
    list.Add(MakeRaster(20, 1920, 1080, 25.0, 2));
    return list;
}

// Asks which rasters the format takes. The call is expected to succeed even when the answer is
// empty, so true does not mean that something matched.
std::vector<std::int32_t> Ordinals(FileFormatCapabilityGeneric& cap, int pixel, const AudioCapabilityQuery* audio,
                                   const char* options = nullptr)
{
    // The stale 99 would show up in the result if GetCapabilities appended to the vector instead
    // of replacing its contents.
    std::vector<std::int32_t> ordinals{99};
    EXPECT_TRUE(cap.GetCapabilities(ordinals, Rasters(), pixel, audio, options));
    return ordinals;
}

}  // namespace

TEST(RasterListTest, KeepsTheFirstRasterOfAnIndexInIndexOrder)
{
    QemCore::RasterList list = Rasters();
    // Index 20 is taken, so Add refuses and the stored raster keeps its width of 1920 instead of
    // 1.
    EXPECT_FALSE(list.Add(MakeRaster(20, 1, 1, 1)));
    ASSERT_EQ(list.rasters.size(), 4u);
    EXPECT_EQ(list.rasters.begin()->second.index, 10);
    EXPECT_EQ(list.rasters.at(20).width, 1920);
    // Mode 3 counts as one field, whereas 2 and 0 are passed through.
    EXPECT_EQ(MakeRaster(1, 1, 1, 1, 3).FieldsValue(), 1);
    EXPECT_EQ(MakeRaster(1, 1, 1, 1, 2).FieldsValue(), 2);
    EXPECT_EQ(MakeRaster(1, 1, 1, 1, 0).FieldsValue(), 0);
}

TEST(CapabilityTest, AllSwitchesEveryRasterAndLayoutOnAndOff)
{
    auto cap = Lines({"cap all=1\n"});
    EXPECT_EQ(Ordinals(*cap, 0, nullptr), (std::vector<std::int32_t>{0, 1, 2, 3}));
    std::vector<std::int32_t> none{7};
    // An empty raster list is no failure: the call gives true and drops the old 7.
    EXPECT_TRUE(cap->GetCapabilities(none, QemCore::RasterList(), 3, nullptr, nullptr));
    EXPECT_TRUE(none.empty());

    FormatCapabilityFlags flags;
    EXPECT_TRUE(cap->MatchCapabilities(flags, 3, nullptr, nullptr));
    for (std::uint16_t mask : flags.mChannelMasks)
        EXPECT_EQ(mask, 0xFFFF);
    EXPECT_EQ(flags.mSampleRates, std::vector<double>{48000.0});
    // "all" is held in mAll and not as an entry, so clearing the flag below leaves nothing that
    // could still match.
    EXPECT_TRUE(cap->mEntries.empty());

    // "all=0" clears the flag and adds no entry.
    EXPECT_TRUE(cap->AddLine("cap all=0\n"));
    EXPECT_FALSE(cap->mAll);
    EXPECT_TRUE(cap->mEntries.empty());
    EXPECT_TRUE(Ordinals(*cap, 0, nullptr).empty());
}

TEST(CapabilityTest, RatesMatchNtscFractionsButNotNearlyEqualWholeRates)
{
    // A plain tolerance could not pass this test: 23.976 is about 0.000024 away from 24000/1001
    // and must match, while 25 is only 0.00001 away from 25.00001 and must not.
    auto cap = Lines({"cap pixel=3,x=1920,y=1080,fps=23.976,audio16=0x3F\n", "cap x=1920,fps=25\n"});
    // 23.976 takes the 24000/1001 raster (ordinal 0); 25 takes the raster of
    // exactly 25 (ordinal 1) but not that of 25.00001 (ordinal 2).
    EXPECT_EQ(Ordinals(*cap, 0, nullptr), (std::vector<std::int32_t>{0, 1}));
    // A pixel type other than 3 only reaches the entry without one.
    EXPECT_EQ(Ordinals(*cap, 127, nullptr), (std::vector<std::int32_t>{1}));
    // The "pixel" option replaces the argument.
    EXPECT_EQ(Ordinals(*cap, 127, nullptr, "pixel=3"), (std::vector<std::int32_t>{0, 1}));

    // Raster 20 has two fields too but runs at 25, and raster 10 has another NTSC rate; both
    // constraints together leave just raster 40, at ordinal 3.
    auto ntsc = Lines({"fps=29.97,fields=2"});
    EXPECT_EQ(Ordinals(*ntsc, 0, nullptr), (std::vector<std::int32_t>{3}));
}

TEST(CapabilityTest, AudioQueriesSelectEntriesByTheirChannelMasks)
{
    // Bit n - 1 of a mask stands for n channels: 0x3 takes one or two, 0xFF one to eight, and 0x0
    // none.
    auto cap = Lines({"cap pixel=3,x=1920,audio16=0x3,audio24=0x0\n", "cap pixel=4,x=720,audio24=0xFF\n"});
    AudioCapabilityQuery stereo16;
    stereo16.mFormatIndex = 1;
    stereo16.mChannels = 2;
    // The SD entry has no 16-bit channels, but takes two channels at another
    // sample format, which also answers a query for a channel count.
    EXPECT_EQ(Ordinals(*cap, 0, &stereo16), (std::vector<std::int32_t>{0, 1, 2, 3}));
    // This query asks for sixteen channels. The masks end at two and at eight, so neither entry
    // answers, not even through another sample format.
    AudioCapabilityQuery mono32;
    mono32.mFormatIndex = 4;
    mono32.mChannels = 16;
    EXPECT_TRUE(Ordinals(*cap, 0, &mono32).empty());
    // The first entry has no 24-bit channels and its 16-bit mask ends at two, which leaves the 720
    // entry and its one raster.
    AudioCapabilityQuery eight24;
    eight24.mFormatIndex = 3;
    eight24.mChannels = 8;
    EXPECT_EQ(Ordinals(*cap, 0, &eight24), (std::vector<std::int32_t>{3}));

    std::vector<std::int32_t> pixels;
    // The same question turned round: with no raster given, the audio query selects the pixel
    // types of the entries that answer it.
    EXPECT_TRUE(cap->ListCapabilities(pixels, nullptr, &eight24, nullptr));
    EXPECT_EQ(pixels, std::vector<std::int32_t>{4});
}

TEST(CapabilityTest, EntryWithoutRasterConstraintOnlyAnswersPixelAndAudioQuestions)
{
    auto cap = Lines({"cap pixel=3,audio16=0x3,audio_frequency=[48000,44100]\n"});
    // The entry names no raster, so there is none to list, even though the pixel type fits. The
    // two questions below bring a raster along, and an entry without constraints accepts it.
    EXPECT_TRUE(Ordinals(*cap, 3, nullptr).empty());

    std::vector<std::int32_t> pixels;
    const QemCore::Raster hd = MakeRaster(1, 1920, 1080, 25);
    EXPECT_TRUE(cap->ListCapabilities(pixels, &hd, nullptr, nullptr));
    EXPECT_EQ(pixels, std::vector<std::int32_t>{3});

    FormatCapabilityFlags flags;
    EXPECT_TRUE(cap->MatchCapabilities(flags, 3, &hd, nullptr));
    // The mask of audio16 is found at index 1, the same number a query gives in mFormatIndex.
    EXPECT_EQ(flags.mChannelMasks[1], 0x3);
    // The rates keep the order of the line and are not sorted.
    EXPECT_EQ(flags.mSampleRates, (std::vector<double>{48000.0, 44100.0}));
}

TEST(CapabilityTest, VideoOptionsReplaceTheRasterInMatching)
{
    auto cap = Lines({"cap x=1920,y=1080,audio16=0x1\n", "cap x=720,y=486,audio16=0x2\n"});
    const QemCore::Raster hd = MakeRaster(1, 1920, 1080, 25);
    FormatCapabilityFlags flags;
    EXPECT_TRUE(cap->MatchCapabilities(flags, 0, &hd, nullptr));
    EXPECT_EQ(flags.mChannelMasks[1], 0x1);
    // The option gives x alone. Had y still come from the raster, its 1080 would conflict with the
    // entry's 486, so the options replace the raster as a whole. The result is 0x2 and not 0x3:
    // each call starts from fresh flags.
    EXPECT_TRUE(cap->MatchCapabilities(flags, 0, &hd, "x=720"));
    EXPECT_EQ(flags.mChannelMasks[1], 0x2);
}

// Nothing taking the pixel type and raster is no match: false, the flags
// reset (also when they held a match before), whether the entries conflict
// by raster or by pixel type, or there are none.
TEST(CapabilityTest, NoMatchingEntryGivesFalse)
{
    const QemCore::Raster hd = MakeRaster(1, 1920, 1080, 25), sd = MakeRaster(2, 720, 576, 25);
    // In the third case the first entry fails on fps (50 against 25) and the second on fields (2
    // against 1), so each constraint must be able to reject on its own.
    const struct {
        std::vector<const char*> lines;
        int pixel;
        const QemCore::Raster* raster;
        const char* options;
    } cases[] = {
        {{"cap pixel=3,x=1920,y=1080,audio16=0x3\n"}, 3, &sd, nullptr},
        {{"cap pixel=3,x=1920,y=1080,audio16=0x3\n"}, 43, &hd, nullptr},
        {{"cap x=1920,y=1080,fps=50,audio16=0x3\n", "cap x=1920,fields=2,audio24=0x3\n"}, 3,
         &hd, "fields=1,fps=25"},
        {{}, 3, &hd, nullptr},
    };
    for (const auto& c : cases) {
        auto cap = Lines(c.lines);
        FormatCapabilityFlags flags;
        // Puts 0xFF into the flags first, through an entry without constraints, so that the zeros
        // below can only come from the failing call.
        ASSERT_TRUE(Lines({"cap audio16=0xFF\n"})->MatchCapabilities(flags, 3, &hd, nullptr));
        EXPECT_FALSE(cap->MatchCapabilities(flags, c.pixel, c.raster, c.options));
        for (std::uint16_t mask : flags.mChannelMasks)
            EXPECT_EQ(mask, 0);
    }
}

TEST(CapabilityTest, ExtMetaTakesKnownTagsAndTheDefaultTapeName)
{
    auto cap = Lines({});
    // The unknown tag is dropped without failing the line; the known one is stored by its number.
    EXPECT_TRUE(cap->AddLine("ext_meta tags=[TagP2Creator,NoSuchTag],default_tape_name=TagP2Creator\n"));
    EXPECT_EQ(cap->GetTags(), std::vector<std::int32_t>{145});
    EXPECT_EQ(cap->GetDefaultTapeNameTag(), 145);

    // Tags alone: kept, but the line gives false.
    EXPECT_FALSE(cap->AddLine("ext_meta tags=[TagP2Shooter]"));
    // Tags add up over several lines: 145 from the first line stays in front of the new 147.
    EXPECT_EQ(cap->GetTags(), (std::vector<std::int32_t>{145, 147}));

    // Quoted names, and names cut at 30 characters before the lookup.
    EXPECT_TRUE(cap->ParseExtMeta("default_tape_name=\"TagP2Shooter\",x=1"));
    EXPECT_EQ(cap->GetDefaultTapeNameTag(), 147);
    // The name has 32 characters. Cut to 30 it matches no tag, so the earlier 147 is replaced by
    // NoTapeNameTag, and the call still gives true.
    EXPECT_TRUE(cap->ParseExtMeta("default_tape_name=TagP2ShooterWithAVeryLongSuffix1"));
    EXPECT_EQ(cap->GetDefaultTapeNameTag(), Omek::NoTapeNameTag);
    // An unquoted name ends at the next ','.
    EXPECT_TRUE(cap->ParseExtMeta("default_tape_name=TagP2Shooter,tags=[]"));
    EXPECT_EQ(cap->GetDefaultTapeNameTag(), 147);
}

TEST(CapabilityTest, LinesWithoutPrefixAreCapabilityLinesAndEmptyLinesAreRefused)
{
    auto cap = Lines({});
    EXPECT_FALSE(cap->AddLine(nullptr));
    EXPECT_FALSE(cap->AddLine(""));
    EXPECT_FALSE(cap->ParseCapLine(""));
    EXPECT_TRUE(cap->AddLine("pixel=3,x=720"));
    ASSERT_EQ(cap->mEntries.size(), 1u);
    const Omek::CapabilityEntry& entry = *cap->mEntries.front();
    EXPECT_EQ(entry.pixel, 3);
    EXPECT_EQ(entry.x, 720);
    // -1 marks a constraint that the line did not give.
    EXPECT_EQ(entry.y, -1);
    EXPECT_EQ(entry.fps, -1.0);
    // Without audio_frequency an entry gets the single rate of 48000.
    EXPECT_EQ(entry.audio.mSampleRates, std::vector<double>{48000.0});
    EXPECT_EQ(FileFormatCapabilityGeneric::New(nullptr), nullptr);
    EXPECT_FALSE(cap->ReservedQuery(0, nullptr));
}
