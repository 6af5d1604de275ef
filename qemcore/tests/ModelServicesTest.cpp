#include "qemcore/AbstractContainerPath.h"
#include "qemcore/ContainerAtom.h"
#include "qemcore/PointerError.h"
#include "qemcore/VolumeConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace QemCore;

TEST(VolumeConverter, ConversionsClampToTheRange)
{
    const VolumeConverter converter(-60.0, 0.0);
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(1.0), 0.0);
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(0.1), -20.0);
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(10.0), 0.0);
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(0.0), -60.0);  // taken as 1e-9, then clamped
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(-1.0), -60.0);
    EXPECT_DOUBLE_EQ(VolumeConverter(-200.0, 0.0).AmplitudeToDecibel(0.0), -180.0);
    EXPECT_DOUBLE_EQ(converter.DecibelToAmplitude(-20.0), 0.1);
    EXPECT_DOUBLE_EQ(converter.DecibelToAmplitude(20.0), 1.0);
    EXPECT_DOUBLE_EQ(converter.DecibelToAmplitude(std::numeric_limits<double>::quiet_NaN()), 0.001);
}

TEST(VolumeConverter, MeterScaleRunsFromZeroToOne)
{
    const VolumeConverter converter(-60.0, 0.0);
    EXPECT_DOUBLE_EQ(converter.MeterFraction(converter.MeterValue(1.0)), 1.0);
    EXPECT_DOUBLE_EQ(converter.MeterFraction(converter.MeterValue(0.0)), 0.0);
    EXPECT_DOUBLE_EQ(converter.MeterValue(0.1), std::pow(VolumeConverter::MeterBase, -1.0));
    const double half = converter.MeterFraction(converter.MeterValue(std::pow(10.0, -30.0 / 20.0)));
    EXPECT_GT(half, 0.0);
    EXPECT_LT(half, 1.0);
    EXPECT_EQ(VolumeConverter(-6.0, -6.0).MeterFraction(1.0), 0.0);  // an empty scale
}

TEST(VolumeConverter, MeterLevelAtAPositionOfTheScale)
{
    // Over -1000 .. 0 dB the level at position t is 18 x log2(t) dB: -18 dB
    // at half height, -36 dB at a quarter, about -9 dB at 71 %.
    const VolumeConverter converter(-1000.0, 0.0);
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(1.0)), 0.0, 1e-9);
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(0.5)), -18.0, 1e-3);
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(0.25)), -36.0, 1e-3);
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(std::sqrt(0.5))), -9.0, 1e-3);
    EXPECT_EQ(converter.ToMeterDecibel(0.0), converter.ToMeterDecibel(1e-9)) << "a value below 1e-9 counts as 1e-9";
    EXPECT_EQ(converter.ToMeterDecibel(4.0), 0.0) << "clamped to the maximum";
    // MeterPosition inverts MeterFraction.
    EXPECT_NEAR(converter.MeterFraction(converter.MeterPosition(0.3)), 0.3, 1e-12);
}

TEST(AtomNamePattern, ParsingAndCanonicalText)
{
    EXPECT_EQ(AbstractContainerPath("a/b[2]").ToString(), AbstractContainerPath("/a/b[2]").ToString());
    EXPECT_EQ(AbstractContainerPath("/a/b[12]").ToString(), "/a/b[0000000012]");
    EXPECT_EQ(AbstractContainerPath("").Size(), 0);
    const AbstractContainerPath trailing("/a/");
    EXPECT_EQ(trailing.Size(), 2);
    EXPECT_EQ(trailing.LevelText(1), "");
    const AbstractContainerPath odd("a[3]x/a[x]");
    EXPECT_EQ(odd.LevelText(0), "a[3]");
    EXPECT_EQ(odd.LevelText(1), "a[0]");
    EXPECT_EQ(odd.Level(5).first, "");
    AbstractContainerPath built;
    built.Append("b[1]");
    built.Prepend("a");
    built.SetLevel(1, "c[4]");
    built.SetLevel(9, "x");
    EXPECT_EQ(built.ToString(), "/a/c[0000000004]");
    EXPECT_TRUE(built.IsLast(1));
}

TEST(AtomNamePattern, MatchingByLevels)
{
    const AtomNamePattern pattern("a[0]/*");
    EXPECT_TRUE(pattern.Matches(AtomNamePattern("a[0000000000]/x[0000000007]"), true));
    EXPECT_FALSE(pattern.Matches(AtomNamePattern("a[0000000001]/x[0000000007]"), true));
    EXPECT_TRUE(pattern.Matches(AtomNamePattern("a[0000000001]/x[0000000007]"), false));
    EXPECT_FALSE(pattern.Matches(AtomNamePattern("a[0000000000]"), true));
    EXPECT_TRUE(AtomNamePattern("/video/gain").Matches(AtomNamePattern("/video[3]/gain[1]"), true));
    EXPECT_FALSE(AtomNamePattern("/video/gain").Matches(AtomNamePattern("/audio/gain"), true));
}

TEST(ContainerAtoms, StandaloneCopiesAndStateLists)
{
    AbstractContainerAtom atom;
    EXPECT_EQ(atom.GetState(CurrentState), QList<QVariant>{QString("")});
    EXPECT_EQ(atom.GetState(9), QList<QVariant>{QString("")});
    EXPECT_TRUE(atom.SetStateValue(CurrentState, 5, 2));
    EXPECT_EQ(atom.GetState(CurrentState), QList<QVariant>{QString("")});  // three values exceed the maximum of 1
    atom.SetMaxNumberStateValues(3);
    atom.SetStateValue(CurrentState, 5, 2);
    EXPECT_EQ(atom.GetState(CurrentState), (QList<QVariant>{QString(""), QString(""), 5}));
    atom.SetStateValue(CurrentState, 7, -1);
    EXPECT_EQ(atom.GetState(CurrentState), QList<QVariant>{7});
    atom.SetAllowedValues({QString("A"), QString("B")});
    atom.SetMaxLength(3);

    const StandaloneAtom found(&atom);
    EXPECT_TRUE(found.IsFound());
    EXPECT_EQ(found.GetAllowedValues().size(), 2);
    EXPECT_EQ(found.GetMaxLength(), 3);
    EXPECT_EQ(found.GetTypeName(), "Atom");
    const StandaloneAtom missing(nullptr);
    EXPECT_FALSE(missing.IsFound());
    EXPECT_TRUE(missing.GetAllowedValues().isEmpty());
    EXPECT_EQ(missing.GetMaxLength(), -1);
}

TEST(PointerErrors, InvalidPointerText)
{
    const Exception::pointer_invalid_error error;
    EXPECT_STREQ(error.what(), "Invalid pointer");
    const Exception::pointer_error& base = error;
    const std::runtime_error& runtime = base;
    EXPECT_STREQ(runtime.what(), "Invalid pointer");
}

}  // namespace
