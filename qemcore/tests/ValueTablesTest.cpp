#include "qemcore/AudioCapability.h"
#include "qemcore/Cdl.h"
#include "qemcore/FrameSizes.h"
#include "qemcore/MetadataTags.h"
#include "qemcore/ProductVersion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace QemCore;

TEST(ProductVersion, FromProductNames)
{
    ProductVersion version;
    EXPECT_EQ(version.ToString(), "0.0.0.0");
    ASSERT_TRUE(version.SetFromProduct("Quildo"));
    EXPECT_EQ(version.ToString(), "3.3.0.0.alpha");
    ASSERT_TRUE(version.SetFromProduct("Velpra4K"));  // the suffix stays
    EXPECT_EQ(version.ToString(), "6.0.0.0.alpha");

    for (const char* name : {"Moravent", "Brix", "Velpra4", "Velpra4K"}) {
        ProductVersion v;
        EXPECT_TRUE(v.SetFromProduct(name)) << name;
        EXPECT_EQ(v.ToString(), "6.0.0.0") << name;
    }
    ProductVersion ostrel;
    EXPECT_TRUE(ostrel.SetFromProduct("Ostrel"));
    EXPECT_EQ(ostrel.ToString(), "3.3.0.0.alpha");

    ProductVersion other;
    other.mMajor = 1;
    EXPECT_FALSE(other.SetFromProduct("moravent"));  // case matters
    EXPECT_FALSE(other.SetFromProduct(""));
    EXPECT_EQ(other.ToString(), "1.0.0.0");

    other.mSuffix = std::string(2000, 'x');
    EXPECT_EQ(other.ToString().size(), 1023u);
}

TEST(FrameSizes, AvcIntraAndDv)
{
    EXPECT_EQ(AvcIntraFrameSize(100, 1080, 29.97), 472064);
    EXPECT_EQ(AvcIntraFrameSize(100, 1080, 30.0), 0);
    EXPECT_EQ(AvcIntraFrameSize(50, 720, 59.94), 116224);
    EXPECT_EQ(AvcIntraFrameSize(50, 1080, 23.976), 232448);
    EXPECT_EQ(AvcIntraFrameSize(200, 720, 50.0), 571904);
    EXPECT_EQ(AvcIntraFrameSize(200, 1080, 25.0), 1143808);
    EXPECT_EQ(AvcIntraFrameSize(100, 1080, 25.0), 568320);
    EXPECT_EQ(AvcIntraFrameSize(75, 1080, 25.0), 0);
    EXPECT_EQ(AvcIntraFrameSize(100, 1080, 24.0), 0);

    EXPECT_EQ(DvFrameSize(100, 1280, 720, 50.0), 288000);
    EXPECT_EQ(DvFrameSize(100, 1920, 1080, 50.0), 576000);
    EXPECT_EQ(DvFrameSize(100, 1920, 1080, 29.97), 480000);
    EXPECT_EQ(DvFrameSize(25, 720, 576, 25.0), 144000);
    EXPECT_EQ(DvFrameSize(25, 720, 480, 29.97), 120000);
    EXPECT_EQ(DvFrameSize(50, 720, 480, 59.94), 240000);
    EXPECT_EQ(DvFrameSize(40, 720, 576, 25.0), 0);
    EXPECT_EQ(DvFrameSize(25, 720, 576, 30.0), 0);
}

TEST(FrameSizes, Vc3AndConstantBitRates)
{
    EXPECT_EQ(FixedFrameSizeForSubformat(1235), 917504);
    EXPECT_EQ(FixedFrameSizeForSubformat(1244), 606208);
    EXPECT_EQ(FixedFrameSizeForSubformat(1251), 458752);
    EXPECT_EQ(FixedFrameSizeForSubformat(1252), 303104);
    EXPECT_EQ(FixedFrameSizeForSubformat(1253), 188416);
    EXPECT_EQ(FixedFrameSizeForSubformat(1256), 1835008);
    EXPECT_EQ(FixedFrameSizeForSubformat(1236), 0);

    EXPECT_EQ(CbrFrameSize(50, 25.0), 250000);
    EXPECT_EQ(CbrFrameSize(50, 29.97), 208541);
    EXPECT_EQ(CbrFrameSize(0, 25.0), 0);
    EXPECT_EQ(CbrFrameSize(50, 0.0), 0);
    EXPECT_EQ(CbrFrameSize(-50, 25.0), 0);
    EXPECT_EQ(CbrFrameSize(1e12, 1.0), 0);  // beyond any real format
}

TEST(AudioCapability, FlagsQueries)
{
    FormatCapabilityFlags flags;
    flags.mChannelMasks[3] = 0x3;  // 24-bit: 1 or 2 channels
    EXPECT_TRUE(flags.Has(3, 2));
    EXPECT_TRUE(flags.Has(3, 1));
    EXPECT_FALSE(flags.Has(3, 3));
    EXPECT_FALSE(flags.Has(1, 2));
    EXPECT_FALSE(flags.Has(5, 2));
    EXPECT_FALSE(flags.Has(3, 17));
    EXPECT_FALSE(flags.Has(-1, 2));
    EXPECT_TRUE(flags.Has(1, 0));  // no audio is fine for every record the system builds
    EXPECT_TRUE(flags.Any(3));
    EXPECT_FALSE(flags.Any(1));
    EXPECT_FALSE(flags.Any(5));
    EXPECT_TRUE(flags.HasChannels(2));
    EXPECT_FALSE(flags.HasChannels(3));
    EXPECT_FALSE(flags.HasChannels(0));
    EXPECT_FALSE(flags.HasChannels(17));

    flags.mChannelMasks[4] = 0x8000;
    EXPECT_TRUE(flags.Has(4, 16));
    EXPECT_TRUE(flags.HasChannels(16));
    flags.mNoAudio = 1;
    EXPECT_FALSE(flags.Has(1, 0));

    flags.Clear();
    EXPECT_FALSE(flags.Any(3));
    EXPECT_EQ(flags.mNoAudio, 0);
    EXPECT_EQ(flags.mSampleRates, std::vector<double>{48000.0});
}

TEST(AudioCapability, ConstructionAndMerge)
{
    const FormatCapabilityFlags noRates({1, 2, 0, 0, 0}, {}, 0);
    EXPECT_EQ(noRates.mSampleRates, std::vector<double>{48000.0});
    EXPECT_TRUE(noRates.Has(0, 1));
    EXPECT_TRUE(noRates.Has(1, 2));

    FormatCapabilityFlags merged;
    const FormatCapabilityFlags other({0, 4, 0, 1, 0}, {48000.0, 44100.0}, 0);
    merged.mChannelMasks[1] = 1;
    merged.Merge(other).Merge(other);
    EXPECT_EQ(merged.mSampleRates, (std::vector<double>{48000.0, 44100.0}));
    EXPECT_EQ(merged.mChannelMasks[1], 5);
    EXPECT_EQ(merged.mChannelMasks[3], 1);

    const AudioCapabilityQuery query;
    EXPECT_EQ(query.mFormatIndex, 5);
    EXPECT_EQ(query.mChannels, -1);
    EXPECT_EQ(query.mSampleRates, std::vector<double>{48000.0});

    const int bits[] = {8, 16, 20, 24, 32, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(AudioSampleBits(i), bits[i]);
    EXPECT_EQ(AudioSampleBits(-1), -1);
}

TEST(MetadataTags, ForwardAndReverse)
{
    EXPECT_EQ(MetadataTagNames().size(), 26u);
    EXPECT_EQ(MetadataTagName(139), "TagAvidTapeName");
    EXPECT_EQ(MetadataTagName(155), "TagXDCAMTitle1");
    EXPECT_EQ(MetadataTagName(164), "TagDPXInputSerialNumber");
    EXPECT_EQ(MetadataTagName(167), "");
    EXPECT_EQ(MetadataItemOfTagName("TagP2Shooter", 167), 147);
    EXPECT_EQ(MetadataItemOfTagName("tagp2shooter", 167), 167);
}

void ExpectSop(const CdlSop& sop, const std::vector<double>& expected)
{
    const std::vector<double> got{sop.mSlope[0],  sop.mSlope[1],  sop.mSlope[2], sop.mOffset[0], sop.mOffset[1],
                                  sop.mOffset[2], sop.mPower[0], sop.mPower[1], sop.mPower[2]};
    EXPECT_EQ(got, expected);
}

TEST(Cdl, SlopeOffsetPower)
{
    ExpectSop(ParseCdlSop(QStringLiteral("(1.1 1.0 0.9)(0.01 0 0)(1 1 1.2)")),
              {1.1, 1.0, 0.9, 0.01, 0, 0, 1, 1, 1.2});
    ExpectSop(ParseCdlSop(QStringLiteral("*ASC_SOP (1.1 1.0 0.9) (0.01 0 0)")),
              {1.1, 1.0, 0.9, 0.01, 0, 0, 1, 1, 1});
    ExpectSop(ParseCdlSop(QStringLiteral("(a b c)(0.5 0.5 0.5)(2 2 2)")), {1, 1, 1, 0.5, 0.5, 0.5, 2, 2, 2});
    ExpectSop(ParseCdlSop(QStringLiteral("no values")), {1, 1, 1, 0, 0, 0, 1, 1, 1});
    ExpectSop(ParseCdlSop(QString()), {1, 1, 1, 0, 0, 0, 1, 1, 1});
}

TEST(Cdl, Saturation)
{
    EXPECT_DOUBLE_EQ(ParseCdlSaturation(QStringLiteral("*ASC_SAT 0.85")), 0.85);
    EXPECT_DOUBLE_EQ(ParseCdlSaturation(QStringLiteral("1")), 1.0);
    EXPECT_DOUBLE_EQ(ParseCdlSaturation(QStringLiteral("x.y")), 1.0);
    EXPECT_DOUBLE_EQ(ParseCdlSaturation(QString()), 1.0);
}

}  // namespace
