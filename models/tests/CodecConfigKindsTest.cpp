// The MOV, JPEG 2000, H.264, AS-11 and FFmpeg media configurations: their
// exact default option strings, derived settings and user presets.
#include "models/CodecConfigAS11.h"
#include "models/CodecConfigFFMedia.h"
#include "models/CodecConfigH264.h"
#include "models/CodecConfigJPEG2000.h"
#include "models/CodecConfigMOV.h"

#include "models/tests/ChoiceValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace QemCore;

TEST(CodecConfigKinds, DefaultOptionStrings)
{
    // The whole string is compared, so a new, renamed or dropped default key fails here as surely
    // as a changed value. The keys stand in sorted order, whatever order the configuration sets
    // them in.
    EXPECT_EQ(CodecConfigMOV().GetOptionString(),
              QByteArray("qtac_packingpreset=2,qtvc_closed_caption_track_type=708,qtvc_force_cc=0,"
                         "qtwc_enable_write_sidecar=0,qtwc_sidecar_chunk_size=262144,qtwc_sidecar_data_rate=0,"
                         "qtwc_sidecar_duration_fallback=2,qtwc_sidecar_final_update=1,"
                         "qtwc_sidecar_full_update_interval=0,qtwc_sidecar_incremental_update_interval=0"));
    const CodecConfigJPEG2000 jpeg2000;
    EXPECT_EQ(jpeg2000.GetOptionString(), QByteArray("flowdisplaylag=7"));
    EXPECT_EQ(jpeg2000.GetEffectOptionString("vtreditlag"), QByteArray("editlag=7"));
    // The default code stream size follows from the default rate of 250 and 24 frames per second:
    // 250,000,000 bits / 8 / 24 = 1302083.33 bytes, with the fraction dropped.
    EXPECT_EQ(jpeg2000.GetEffectOptionString("jp2kratecontrol"),
              QByteArray("codestreamquality=1.0,codestreamsize=1302083,componentquality=1.0,componentsize=-1,"
                         "lossless=0"));
    EXPECT_EQ(CodecConfigAS11().GetOptionString(), QByteArray("as11xml=withoutchecksum"));
    // One literal serves both classes, because a new FFMedia configuration has to write exactly
    // the H.264 defaults. A default changed for one of them must be changed for the other, or this
    // literal has to be split.
    const QByteArray ffmedia("ffmedia_abitrate=128,ffmedia_acodec=0,ffmedia_chroma=0,ffmedia_format=0,"
                             "ffmedia_gopsize=30,ffmedia_level=11,ffmedia_profile=3,ffmedia_rcmode=0,"
                             "ffmedia_schannels=2,ffmedia_spreset=2,ffmedia_vbitrate=12500,ffmedia_vcodec=0,"
                             "ffmedia_vmaxrate=25000");
    EXPECT_EQ(CodecConfigH264().GetOptionString(), ffmedia);
    EXPECT_EQ(CodecConfigFFMedia().GetOptionString(), ffmedia);
}

TEST(CodecConfigKinds, As11ModesByName)
{
    CodecConfigAS11 config;
    config.SetAs11XmlMode(2);
    EXPECT_EQ(config.GetOptionString(), QByteArray("as11xml=withchecksum"));
    EXPECT_EQ(config.GetAs11XmlMode(), 2);
    // A mode without a name keeps the key but empties its value, and the getter then reports -1
    // instead of the 5 passed in.
    config.SetAs11XmlMode(5);
    EXPECT_EQ(config.GetOptionString(), QByteArray("as11xml="));
    EXPECT_EQ(config.GetAs11XmlMode(), -1);
    config.SetAs11XmlMode(0);
    EXPECT_EQ(config.GetOptionString(), QByteArray("as11xml=no"));
}

TEST(CodecConfigKinds, Jpeg2000CodeStreamSizeFollowsRateAndLimit)
{
    CodecConfigJPEG2000 config;
    // Reads the effect value afresh on each call, so every check below sees the size as the last
    // setter left it.
    const auto size = [&config] { return config.GetEffectOption("jp2kratecontrol", "codestreamsize"); };
    config.SetConstantBitRate(100);
    // 100,000,000 / 8 / 24 = 520833.33, cut to a whole number; at 25 frames per second the same
    // rate gives exactly 500000.
    EXPECT_EQ(size(), "520833");
    config.SetFrameRate(25);
    EXPECT_EQ(size(), "500000");
    EXPECT_EQ(config.GetAdditional("frame_rate"), "25");
    // No limit replaces the computed size with -1. Rate and frame rate are still stored meanwhile,
    // as the additional value 29.97 shows further down.
    config.SetConstantNoLimit(true);
    EXPECT_EQ(size(), "-1");
    // No limit holds while the rate or the frame rate change.
    config.SetFrameRate(29.97);
    EXPECT_EQ(size(), "-1");
    config.SetConstantBitRate(200);
    EXPECT_EQ(size(), "-1");
    EXPECT_EQ(config.GetAdditional("frame_rate"), "29.97");
    config.SetFrameRate(25);
    config.SetConstantBitRate(100);
    // Switching the limit back on recomputes the size from the values stored while it was off: 100
    // at 25 frames per second gives 500000 again.
    config.SetConstantNoLimit(false);
    EXPECT_EQ(size(), "500000");
    // A frame rate of 0 gives size 0 instead of a division by zero, and a negative rate gives 0 as
    // well, since the result is unsigned.
    config.SetFrameRate(0);
    EXPECT_EQ(size(), "0");
    EXPECT_EQ(CodecConfigJPEG2000::CodeStreamSize(-5, 25.0), 0u);

    // One setter feeds two places, the flowdisplaylag option and the editlag key of the vtreditlag
    // effect; both have to move together.
    config.SetDisplayLag(9);
    EXPECT_EQ(config.GetOptionString(), QByteArray("flowdisplaylag=9"));
    EXPECT_EQ(config.GetEffectOptionString("vtreditlag"), QByteArray("editlag=9"));
    EXPECT_DOUBLE_EQ(CodecConfigJPEG2000().GetFrameRate(), 24.0);
}

TEST(CodecConfigKinds, H264RatesAndListsFollowLevelAndProfile)
{
    struct Case {
        int level;
        int profile;
        int max;
    };
    // The limit depends on the pair: level 11 with profile 3 gives 25000, level 12 with the same
    // profile 62500. Levels 99 and -1 both give 240000 for profile 1, so a level outside the table
    // still yields a usable maximum.
    for (const Case c : {Case{11, 3, 25000}, Case{8, 0, 10000}, Case{0, 6, 256}, Case{15, 4, 720000},
                         Case{99, 1, 240000}, Case{-1, 1, 240000}, Case{12, 3, 62500}})
        EXPECT_EQ(CodecConfigH264::GetMaxVideoBitrate(c.level, c.profile), c.max) << c.level << "/" << c.profile;

    CodecConfigH264 config;
    EXPECT_EQ(config.GetVideoBitrateRange(), (CodecRange{1000, 25000}));
    EXPECT_EQ(Values(config.GetSpeedPresetChoices()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Values(config.GetChromaChoices()), (std::vector<int>{0}));
    // The default speed preset 2 is missing from the list {0, 1} of profile 6. The profile change
    // moves it to 1, whereas asking for 2 directly, as done below, falls back to the first entry,
    // 0.
    config.SetProfile(6);  // High422 has no Slow: Medium
    EXPECT_EQ(config.GetSpeedPreset(), 1);
    EXPECT_EQ(Values(config.GetSpeedPresetChoices()), (std::vector<int>{0, 1}));
    EXPECT_EQ(Values(config.GetChromaChoices()), (std::vector<int>{1, 0}));
    config.SetSpeedPreset(2);
    EXPECT_EQ(config.GetSpeedPreset(), 0);

    CodecConfigH264 rates;
    rates.SetLevel(10);  // 20000 kbit/s at High
    rates.SetVideoMaxBitrate(8000);
    rates.SetVideoBitrate(10000);
    EXPECT_EQ(rates.GetVideoBitrate(), 8000);  // not above the maximum
    // Out-of-range maxima are clamped rather than refused: 999999 becomes the upper end 25000 and
    // 10 becomes the lower end 1000.
    rates.SetVideoMaxBitrate(999999);
    EXPECT_EQ(rates.GetVideoMaxBitrate(), 25000);
    rates.SetVideoMaxBitrate(10);
    EXPECT_EQ(rates.GetVideoMaxBitrate(), 1000);
    // The bit rate was 8000; lowering the maximum to 1000 pulls it down too, which keeps the rate
    // at or below its maximum.
    EXPECT_EQ(rates.GetVideoBitrate(), 1000);
    rates.SetGopSize(0);
    EXPECT_EQ(rates.GetGopSize(), 1);
}

// A format type with the lists it should produce. The lists are compared in order, and the order
// matters because the first entry serves as the fallback for a preset that is not offered.
struct PresetCase {
    const char* formatType;  // nullptr: absent
    std::vector<int> choices;
    std::vector<int> containers;
};

TEST(CodecConfigKinds, UserPresetListsFollowTheFormatType)
{
    // The format type is matched case-sensitively: "MPEG4" gets the same short preset list and
    // empty container list as a configuration without any format type.
    const PresetCase cases[] = {
        {"mpeg4", {2, 4, 5, 6, 1}, {0}},
        {"h264stream", {2, 3, 1}, {1}},
        {nullptr, {2, 1}, {}},
        {"MPEG4", {2, 1}, {}},
    };
    for (const PresetCase& c : cases) {
        CodecConfigFFMedia config;
        if (c.formatType)
            config.SetAdditional("formattype", c.formatType);
        EXPECT_EQ(Values(config.GetUserPresetChoices()), c.choices) << (c.formatType ? c.formatType : "-");
        EXPECT_EQ(Values(config.GetContainerChoices()), c.containers);
    }
    EXPECT_EQ(CodecConfigFFMedia::GetUserPresetName(0), "unknown");
    EXPECT_EQ(CodecConfigFFMedia::GetUserPresetName(7), "unknown");
    EXPECT_EQ(CodecConfigFFMedia::GetUserPresetName(4), "dailiesweb");
    // Preset names are matched by exact case: the stored name is "proxy", so "Proxy" is unknown
    // and gives 0.
    EXPECT_EQ(CodecConfigFFMedia::GetUserPresetType("Proxy"), 0);
    EXPECT_EQ(CodecConfigFFMedia::GetUserPresetType("dailies720p"), 6);
    EXPECT_EQ(CodecConfigFFMedia::GetFormatTypeCode("h264stream"), 51);
    EXPECT_EQ(CodecConfigFFMedia::GetFormatTypeCode("mpeg4"), 50);
    EXPECT_EQ(CodecConfigFFMedia::GetFormatTypeCode(""), 63);
}

TEST(CodecConfigKinds, UserPresetsFillTheirKeys)
{
    // One preset application: the additional values set beforehand, the preset asked for, and its
    // effect on the options. A flag that is false leaves its additional value unset, not set to
    // "false".
    struct Case {
        const char* formatType;
        bool video;
        bool audio;
        int type;
        // key=value pairs that differ from the defaults afterwards; "-" removed.
        std::vector<std::pair<const char*, const char*>> changed;
    };
    // The flags decide which keys a preset touches. Preset 4 on an h264stream with audio alone
    // changes just ffmedia_format, while video presets also rewrite or remove the rate and GOP
    // keys.
    const Case cases[] = {
        {"mpeg4", true, true, 5,
         {{"ffmedia_rcmode", "0"}, {"ffmedia_spreset", "5"}, {"ffmedia_vbitrate", "1000"},
          {"ffmedia_vmaxrate", "1100"}, {"ffmedia_gopsize", "120"}}},
        {"h264stream", true, true, 3,
         {{"ffmedia_format", "1"}, {"ffmedia_rcmode", "3"}, {"ffmedia_spreset", "6"}, {"ffmedia_vpreset", "10"},
          {"ffmedia_vbitrate", "-"}, {"ffmedia_vmaxrate", "-"}, {"ffmedia_gopsize", "-"}, {"ffmedia_acodec", "1"},
          {"ffmedia_abitrate", "256"}}},
        {"mpeg4", true, false, 2,
         {{"ffmedia_profile", "1"}, {"ffmedia_spreset", "5"}, {"ffmedia_vbitrate", "1900"},
          {"ffmedia_vmaxrate", "-"}, {"ffmedia_gopsize", "-"}}},
        // Blu-ray is not offered for MPEG-4 files: the first entry, Proxy.
        {"mpeg4", false, true, 3, {}},
        {"h264stream", false, true, 4, {{"ffmedia_format", "1"}}},
        {nullptr, true, false, 1, {{"ffmedia_format", "-1"}, {"ffmedia_spreset", "5"}}},
    };
    // Indexed by preset type, so type 4 gives "dailiesweb". The order has to match the preset
    // numbers.
    const char* const names[] = {"", "custom", "proxy", "bluray", "dailiesweb", "dailiessd", "dailies720p"};
    for (const Case& c : cases) {
        CodecConfigFFMedia config;
        if (c.formatType)
            config.SetAdditional("formattype", c.formatType);
        if (c.video)
            config.SetAdditional("video", "true");
        if (c.audio)
            config.SetAdditional("audio", "true");
        // Copied after the additional values are set and before the preset is applied, so the
        // changed list has to account for the preset's effect alone.
        CodecConfigFFMedia expected = config;
        for (const auto& [key, value] : c.changed) {
            if (QByteArray(value) == "-")
                expected.RemoveOption(key);
            else
                expected.SetOption(key, value);
        }
        config.ApplyUserPreset(c.type);
        // The preset that really takes effect. Type 3 is not in the mpeg4 list {2, 4, 5, 6, 1} and
        // type 4 is not in the h264stream list {2, 3, 1}; both become 2, the first entry.
        const int applied = c.type == 3 && QByteArray(c.formatType) == "mpeg4"   ? 2
                            : c.type == 4 && QByteArray(c.formatType) != "mpeg4" ? 2
                                                                                   : c.type;
        expected.SetAdditional("userpreset", names[applied]);
        EXPECT_EQ(config.GetOptionString(), expected.GetOptionString()) << c.type << " " << c.formatType;
        // The option string leaves out additional values, so this full comparison is what checks
        // the stored userpreset name.
        EXPECT_TRUE(config == expected) << c.type;
    }
}

TEST(CodecConfigKinds, FFMediaRatesStayInTheRangeOfEveryProfile)
{
    struct Case {
        int profile;
        CodecRange range;
    };
    // High 10 and High 4:2:2 take the H.264 range of the stored level 4.0.
    for (const Case& c : {Case{0, {0, 50000000}}, Case{1, {0, 50000000}}, Case{3, {0, 62500000}},
                         Case{4, {1000000, 60000000}}, Case{6, {1000000, 80000000}}}) {
        CodecConfigFFMedia config;
        config.SetProfile(c.profile);
        EXPECT_EQ(config.GetFFMediaVideoBitrateRange(), c.range) << c.profile;
        // The range ends are in a unit a thousand times finer than these arguments: profiles 4 and
        // 6 start at 1000000 where the H.264 range starts at 1000. That is why 5000 and 8000 come
        // back unchanged.
        config.SetVideoBitrates(5000, 8000);
        EXPECT_EQ(config.GetVideoBitrate(), 5000) << c.profile;
        EXPECT_EQ(config.GetVideoMaxBitrate(), 8000) << c.profile;
        // The first argument is the rate and the second its maximum, so 9000 is cut to 8000.
        config.SetVideoBitrates(9000, 8000);
        EXPECT_EQ(config.GetVideoBitrate(), 8000);
    }
    CodecConfigFFMedia config;
    // Removed keys still have readings: 0 for the bit rate and -1 for the GOP size. SetGopSize
    // accepts that -1 as a value, while 121 is capped at 120.
    config.RemoveOption("ffmedia_vbitrate");
    config.RemoveOption("ffmedia_gopsize");
    EXPECT_EQ(config.GetVideoBitrate(), 0);
    EXPECT_EQ(config.GetGopSize(), -1);
    config.SetGopSize(121);
    EXPECT_EQ(config.GetGopSize(), 120);
    config.SetGopSize(-1);
    EXPECT_EQ(config.GetGopSize(), -1);
}

}  // namespace
