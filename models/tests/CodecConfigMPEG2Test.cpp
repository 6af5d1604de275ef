// The MPEG-2 configuration: defaults, transport-stream presets, the lists
// and ranges that follow profile and level, and the GOP picture.
#include "models/CodecConfigMPEG2.h"

#include "models/tests/ChoiceValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace QemCore;

TEST(CodecConfigMPEG2, NewConfigurationHoldsTheDefaults)
{
    CodecConfigMPEG2 config;
    EXPECT_EQ(config.GetPresetIndex(), 0);
    // The string holds no frequency key, and the check below confirms that it is absent rather
    // than empty; the transport-stream preset tested next is what adds it.
    EXPECT_EQ(config.GetOptionString(),
              QByteArray("mpegac_bitratetype=14,mpegac_type=2,mpegvc_averagebitrate=15000000,mpegvc_bitratemode=0,"
                         "mpegvc_chromaformat=1,mpegvc_closedgopinterval=0,mpegvc_dcprecision=1,mpegvc_gopm=3,"
                         "mpegvc_gopn=15,mpegvc_level=4,mpegvc_maxbitrate=18000000,mpegvc_minbitrate=4000000,"
                         "mpegvc_msprecision=17,mpegvc_profile=1,mpegvc_type=2"));
    EXPECT_EQ(config.GetAdditional("qem_preset_uuid"), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(config.GetOption("frequency").isNull());
}

TEST(CodecConfigMPEG2, PresetThreeIsAnIntraOnlyTransportStream)
{
    CodecConfigMPEG2 config;
    config.SetPresetIndex(3);
    EXPECT_EQ(config.GetGopN(), 1);
    EXPECT_EQ(config.GetGopM(), 1);
    EXPECT_EQ(config.GetAverageBitrate(), 50000000);
    EXPECT_EQ(config.GetMaxBitrate(), 50000000);
    // The preset's minimum equals the default of 4000000, unlike its average and maximum, which
    // both rise to 50000000.
    EXPECT_EQ(config.GetMinBitrate(), 4000000);
    EXPECT_EQ(config.GetVideoType(), 50);
    EXPECT_EQ(config.GetOption("frequency"), "44100");
    EXPECT_EQ(config.GetAdditional("qem_preset_uuid"), "{4f2dfcd8-1bad-40b8-9565-e13d6097e689}");
    EXPECT_EQ(config.GetPresetIndex(), 3);

    CodecConfigMPEG2 changed = config;
    changed.SetMotionSearch(23);
    EXPECT_EQ(changed.GetPresetIndex(), 0);  // any change ends the copy
    // The identifier survives the change although the index drops to 0. The index therefore
    // reports an exact match with the preset's values, and the identifier alone does not prove
    // one.
    EXPECT_EQ(changed.GetPresetUuid(), config.GetPresetUuid());
    changed = config;
    // Additional values count towards the match as well, so even a note that no option string
    // shows turns the copy into a custom configuration.
    changed.SetAdditional("note", "x");
    EXPECT_EQ(changed.GetPresetIndex(), 0);
}

TEST(CodecConfigMPEG2, SelectingNoPresetLeavesOnlyPresetCopies)
{
    const CodecConfigMPEG2 defaults;
    struct Case {
        int from;  // preset copied first, 0 for a custom configuration
        int index;
        bool expectDefaults;
    };
    // Index 7 names no preset and acts like 0. Either one resets a configuration that is still an
    // exact preset copy, but leaves a custom one, here with GOP length 12, as it was.
    for (const Case c : {Case{2, 0, true}, Case{1, 7, true}, Case{0, 0, false}, Case{0, 7, false}}) {
        CodecConfigMPEG2 config;
        if (c.from)
            config.SetPresetIndex(c.from);
        else
            config.SetGopN(12);
        const CodecConfigMPEG2 before = config;
        config.SetPresetIndex(c.index);
        EXPECT_TRUE(config == (c.expectDefaults ? defaults : before)) << c.from << " " << c.index;
    }
    CodecConfigMPEG2 config;
    config.SetGopN(12);
    config.SetPresetIndex(1);  // a preset always yields an exact copy
    EXPECT_EQ(config.GetPresetIndex(), 1);
    EXPECT_EQ(config.GetGopN(), 15);
    EXPECT_EQ(config.GetAverageBitrate(), 10000000);
    EXPECT_EQ(Values(CodecConfigMPEG2::GetPresetNames()), (std::vector<int>{0, 1, 2, 3}));
}

TEST(CodecConfigMPEG2, ListsAndBitRateFollowProfileAndLevel)
{
    // A profile and level pair with the lists and the highest bit rate it should lead to; the
    // lower end of the range is 192000 in each case.
    struct Case {
        int profile;
        int level;
        std::vector<int> levels;
        std::vector<int> chroma;
        std::vector<int> dcPrecision;
        int maxBitrate;
    };
    const std::vector<int> dc3{0, 1, 2};
    const std::vector<int> dc4{0, 1, 2, 3};
    // Within a profile the bit rate limit falls as the level number rises: profile 1 allows
    // 100000000 at level 4, 80000000 at 6 and 20000000 at 8. Profile 1 is also the one with the
    // fourth DC precision, 3.
    const Case cases[] = {
        {1, 4, {4, 6, 8}, {2, 1}, dc4, 100000000},
        {1, 6, {4, 6, 8}, {2, 1}, dc4, 80000000},
        {1, 8, {4, 6, 8}, {2, 1}, dc4, 20000000},
        {4, 4, {4, 6, 8, 10}, {1}, dc3, 80000000},
        {4, 10, {4, 6, 8, 10}, {1}, dc3, 4000000},
        {5, 8, {8}, {1}, dc3, 15000000},
        {7, 4, {4, 8}, {2}, dc3, 300000000},
        {7, 8, {4, 8}, {2}, dc3, 50000000},
        {2, 15, {15}, {2}, dc3, 50000000},
    };
    for (const Case& c : cases) {
        CodecConfigMPEG2 config;
        // The keys are written directly, so the pair under test is stored as given and does not
        // depend on how SetProfile and SetLevel replace values that are not offered.
        config.SetOption("mpegvc_profile", QString::number(c.profile));
        config.SetOption("mpegvc_level", QString::number(c.level));
        EXPECT_EQ(Values(config.GetLevelChoices()), c.levels) << c.profile;
        EXPECT_EQ(Values(config.GetChromaFormatChoices()), c.chroma) << c.profile;
        EXPECT_EQ(Values(config.GetDcPrecisionChoices()), c.dcPrecision) << c.profile;
        EXPECT_EQ(config.GetBitrateRange(), (CodecRange{192000, c.maxBitrate})) << c.profile << "/" << c.level;
    }
    CodecConfigMPEG2 config;
    config.SetProfile(3);  // not offered: the first profile
    EXPECT_EQ(config.GetProfile(), 1);
    config.SetProfile(5);
    // Profile 5 offers level 8 alone, so asking for 4 ends at 8, the first entry of the list.
    config.SetLevel(4);
    EXPECT_EQ(config.GetLevel(), 8);
}

TEST(CodecConfigMPEG2, BitRatesAreOrderedAndClamped)
{
    // The arguments a and b are the two bounds in either order, and c is the average.
    struct Case {
        int mode;
        int a, b, c;
        int min, max, average;
    };
    // In the last case the default profile and level allow 192000 to 100000000, so 100 rises to
    // the lower end, 200000000 drops to the upper end, and the average of 1000 is lifted to
    // 192000.
    const Case cases[] = {
        {0, 20000000, 5000000, 30000000, 5000000, 20000000, 20000000},  // swapped, average kept inside
        {1, 20000000, 5000000, 30000000, 5000000, 20000000, 30000000},  // constant: average as given
        {0, 100, 200000000, 1000, 192000, 100000000, 192000},
    };
    for (const Case& c : cases) {
        CodecConfigMPEG2 config;
        // The mode has to be set before the rates, because SetBitrates consults it to decide
        // whether the average is held between the bounds.
        config.SetBitrateMode(c.mode);
        config.SetBitrates(c.a, c.b, c.c);
        EXPECT_EQ(config.GetMinBitrate(), c.min);
        EXPECT_EQ(config.GetMaxBitrate(), c.max);
        EXPECT_EQ(config.GetAverageBitrate(), c.average);
    }
}

TEST(CodecConfigMPEG2, GopPictureAndGopRanges)
{
    struct Case {
        int n, m;
        const char* text;
    };
    const Case cases[] = {
        {1, 3, "I I I I I I I I I I I I I I I I ..."},
        {1, 1, "I I I I I I I I I I I I I I I I ..."},
        {15, 3, "I BB P BB P BB P BB P BB I"},
        {12, 1, "I P P P P P P P P P P P I"},
        {2, 3, "I B I"},
        {4, 2, "I B P B I"},
    };
    for (const Case& c : cases) {
        CodecConfigMPEG2 config;
        config.SetGopN(c.n);
        config.SetGopM(c.m);
        EXPECT_EQ(config.GetGopStructureText(), QString::fromLatin1(c.text)) << c.n << "/" << c.m;
    }
    CodecConfigMPEG2 config;
    EXPECT_EQ(config.GetPFrameCountRange(), (CodecRange{1, 8}));
    EXPECT_EQ(config.GetClosedGopIntervalRange(), (CodecRange{0, 10}));
    // After these two calls both lower ends have moved: the P frame count may now be 0, and the
    // closed GOP interval has to be at least 1.
    config.SetGopN(1);
    config.SetClosedGopInterval(3);
    EXPECT_EQ(config.GetPFrameCountRange(), (CodecRange{0, 8}));
    EXPECT_EQ(config.GetClosedGopIntervalRange(), (CodecRange{1, 10}));
    // Each setter clamps to its nearest limit: 40 becomes 27, 0 becomes 1 and 11 becomes 10.
    config.SetGopN(40);
    config.SetGopM(0);
    config.SetClosedGopInterval(11);
    EXPECT_EQ(config.GetGopN(), 27);
    EXPECT_EQ(config.GetGopM(), 1);
    EXPECT_EQ(config.GetClosedGopInterval(), 10);
}

}  // namespace
