// Scaler geometry: rotation split, flips, fields, the fit rules, the per-pass
// records and the board's fixed-point record.
#include "pcf/pcf/pcf_operation_scaler_utils.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Scaler;
using U = ParameterCreationUtilsScaler;

// Record of one software pass from 720 x 576 to 1920 x 1080. The fit rule is stretch, so the scale
// follows from the two sizes, and a test names just the arguments it changes.
ProcessingParametersScalerQEMSW Pass(std::int32_t step, double rotation, bool flipH = false, bool flipV = false,
                                     std::int32_t fieldMode = ImageFormats::ModeFrame, std::uint64_t taps = 8,
                                     std::uint64_t phases = 64)
{
    return ProcessingParametersScalerQEMSW(step, 720, 576, DataTypes::Area(0, 719, 0, 575), 1920, 1080,
                                           DataTypes::Area(0, 1919, 0, 1079), 1.0, 1.0, DataTypes::PixelFloat(),
                                           fieldMode, 1.0, 1.0, 0.0, 0.0, flipH, flipV, rotation, taps, phases,
                                           ScalerFitModeStretch, FilterBoundaryMirror, FilterLimitNone, true);
}

// The angle becomes q quarter turns plus a residual from -45 up to, but not including, 45 degrees.
// 45.0 therefore counts as one turn less 45, and -90 wraps to three turns rather than minus one.
TEST(ScalerGeometry, RotationSplitsIntoQuarterTurns)
{
    struct Case {
        double angle;
        std::int32_t q;
        double residual;
    };
    const Case cases[] = {{44.9, 0, 44.9}, {45.0, 1, -45.0}, {90.0, 1, 0.0}, {-90.0, 3, 0.0}, {180.0, 2, 0.0},
                          {-360.0, 0, 0.0}};
    for (const Case& c : cases) {
        double normalized = 0.0, residual = 0.0;
        // Starts at a value no split yields, so a q left unwritten fails.
        std::int32_t q = -1;
        U::SplitRotation(c.angle, normalized, q, residual);
        EXPECT_EQ(q, c.q) << c.angle;
        EXPECT_NEAR(residual, c.residual, 1e-9) << c.angle;
    }
}

// Builds both passes from the same arguments, since a flag set in one must agree with its partner
// in the other.
TEST(ScalerGeometry, PassRecordsFollowRotationFlipsAndFields)
{
    struct Case {
        double angle;
        bool flipH, flipV;
        std::int32_t field;
        std::int8_t alongY1, flip, separate1, separate2;
        std::int32_t outputSizeX1;
    };
    // A quarter turn brings a flip of its own, which a vertical flip cancels at 90 degrees, just
    // as a horizontal flip cancels that of 180 degrees. Step 1 writes transposed, so its output is
    // as wide as the source side it leaves unscaled: 576 lines without a turn, 720 columns when it
    // filters along Y. Fields are kept apart in step 1 just where it filters across the source
    // lines.
    const Case cases[] = {
        {0.0, false, false, ImageFormats::ModeFrame, 0, 0, 0, 0, 576},
        {0.0, true, false, ImageFormats::ModeFrame, 0, 1, 0, 0, 576},
        {90.0, false, false, ImageFormats::ModeFrame, 1, 1, 0, 0, 720},
        {90.0, false, true, ImageFormats::ModeFrame, 1, 0, 0, 0, 720},
        {180.0, true, false, ImageFormats::ModeFrame, 0, 0, 0, 0, 576},
        {-90.0, false, true, ImageFormats::ModeFrame, 1, 1, 0, 0, 720},
        {0.0, false, false, ImageFormats::ModeFields, 0, 0, 0, 1, 576},
        {90.0, false, false, ImageFormats::ModeFields, 1, 1, 1, 1, 720},
    };
    for (const Case& c : cases) {
        const auto one = Pass(ScalerStep1, c.angle, c.flipH, c.flipV, c.field);
        const auto two = Pass(ScalerStep2, c.angle, c.flipH, c.flipV, c.field);
        ASSERT_TRUE(one.IsValid()) << c.angle;
        ASSERT_TRUE(two.IsValid()) << c.angle;
        EXPECT_EQ(one.mbFilterAlongY, c.alongY1) << c.angle;
        EXPECT_EQ(one.mbFilterFlip, c.flip) << c.angle << c.flipH << c.flipV;
        EXPECT_EQ(two.mbFilterFlip, c.flip);
        EXPECT_EQ(one.mbSeparateFields, c.separate1) << c.angle;
        EXPECT_EQ(two.mbSeparateFields, c.separate2) << c.angle;
        EXPECT_EQ(one.mOutputSizeX, c.outputSizeX1);
        EXPECT_EQ(two.mbFilterAlongX, 1);
        // The diagonal of step 2 stays 1 for each row: quarter turns and flips are applied in step
        // 1, and applying them again would undo or double them.
        EXPECT_FLOAT_EQ(two.mInvertedRotation90.m[0][0], 1.0f);
        EXPECT_FLOAT_EQ(two.mInvertedRotation90.m[1][1], 1.0f);
    }
    EXPECT_FLOAT_EQ(Pass(ScalerStep1, 0.0, true).mInvertedRotation90.m[0][0], -1.0f);
    const auto stretch = Pass(ScalerStep1, 0.0);
    // The scale is in source pixels per output pixel: 720 / 1920 = 0.375.
    EXPECT_FLOAT_EQ(stretch.mScale.x, 720.0f / 1920.0f);
    // 8 taps put 8 / 2 - 1 = 3 taps before the pixel at the position.
    EXPECT_EQ(stretch.mTapOffset, 3);
    const auto stretch2 = Pass(ScalerStep2, 0.0);
    // Step 2 reads the transposed output of step 1, so its x is the vertical ratio 576 / 1080 and
    // its y the horizontal one.
    EXPECT_FLOAT_EQ(stretch2.mScale.x, 576.0f / 1080.0f);
    EXPECT_FLOAT_EQ(stretch2.mScale.y, 720.0f / 1920.0f);
    // The shear of step 2 is step 1's layout reversed.
    const auto turned = Pass(ScalerStep2, 30.0);
    EXPECT_NEAR(turned.mInvertedRotation.m[0][0], std::cos(30.0 * 3.141592653589793 / 180.0), 1e-6);
    EXPECT_FLOAT_EQ(turned.mInvertedRotation.m[1][1], 1.0f);
    // The upper limits themselves, 32 taps and 256 phases, are accepted.
    EXPECT_TRUE(Pass(ScalerStep1, 0.0, false, false, ImageFormats::ModeFrame, 32, 256).IsValid());
}

// A constructor cannot return a status, so a refused record is recognised by IsValid() being
// false, the same as for a default-constructed one.
TEST(ScalerGeometry, RefusalsClearTheRecord)
{
    QemLog::Capture capture;
    EXPECT_FALSE(Pass(ScalerStep1, 0.0, false, false, ImageFormats::ModeFrame, 34).IsValid());
    EXPECT_TRUE(capture.Has("( filterTaps > Scaler::FilterMaxTaps ) || ( filterTaps < 2 ) || ( filterTaps & 1 )"));
    EXPECT_FALSE(Pass(ScalerStep1, 0.0, false, false, ImageFormats::ModeFrame, 8, 96).IsValid());
    EXPECT_FALSE(Pass(ScalerStep1, 400.0).IsValid());
    EXPECT_TRUE(capture.Has("( rotationAngle > 360.0 ) || ( rotationAngle < -360.0 )"));
    EXPECT_FALSE(Pass(3, 0.0).IsValid()) << "a step above 2 builds no sizes";
    EXPECT_FALSE(Pass(ScalerStep1, 0.0, false, false, ImageFormats::ModeUnknown).IsValid());
    EXPECT_FALSE(ProcessingParametersScalerQEMSW().IsValid());
}

TEST(ScalerGeometry, FitRules)
{
    // The pixel aspect makes 720 columns count as 768. 1920 / 768 = 2.5 and 1080 / 576 = 1.875;
    // fitting inside takes the smaller, giving y = 1.875 and x = 1.875 x 16 / 15 = 2.0.
    const Vector2f inside = U::CalculateScaleVector(ScalerFitModeFitInside, 16.0 / 15.0, 1.0, 720, 576, 1920, 1080,
                                                    1.0, 1.0);
    EXPECT_NEAR(inside.x, 2.0f, 1e-6);
    EXPECT_NEAR(inside.y, 1.875f, 1e-6);
    // The ratios are 200 / 100 = 2 and 300 / 100 = 3; fitting outside takes the larger.
    const Vector2f outside = U::CalculateScaleVector(ScalerFitModeFitOutside, 1.0, 1.0, 100, 100, 200, 300, 1.0, 1.0);
    EXPECT_FLOAT_EQ(outside.x, 3.0f);
    // The aspect rule ignores the sizes: 2.0 x 1.5 = 3.0, without the 20 / 10 of the images.
    const Vector2f aspect = U::CalculateScaleVector(ScalerFitModeAspect, 2.0, 1.0, 10, 10, 20, 20, 1.5, 1.0);
    EXPECT_FLOAT_EQ(aspect.x, 3.0f);
    // A mode without a rule of its own returns the user scales as they are, even with an aspect of
    // 2.0. The Unknown mode below differs: it logs and returns zero.
    const Vector2f seven = U::CalculateScaleVector(7, 2.0, 1.0, 10, 10, 20, 20, 1.5, 0.5);
    EXPECT_FLOAT_EQ(seven.x, 1.5f);
    EXPECT_FLOAT_EQ(seven.y, 0.5f);
    QemLog::Capture capture;
    const Vector2f none = U::CalculateScaleVector(ScalerFitModeUnknown, 1.0, 1.0, 10, 10, 20, 20, 1.0, 1.0);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_TRUE(capture.Has("scalerFitMode == ScalerFitModeUnknown"));
    // A size of 1 logs and returns 0.0, which callers must be ready to get; the trailing blank in
    // the logged text is part of the match.
    EXPECT_EQ(U::CalculateCoordinateNormalizeValue(1), 0.0);
    EXPECT_TRUE(capture.Has("size <= 1 "));
}

// Record for the board, fitted inside with a pixel aspect of 16 / 15, so its scales are those
// worked out in FitRules: 2.0 and 1.875.
ProcessingParametersScalerQEMHW Board(std::uint64_t taps, std::uint64_t phases, double panX = 0.0,
                                      const DataTypes::Area& ad = DataTypes::Area(0, 1919, 0, 1079))
{
    return ProcessingParametersScalerQEMHW(720, 576, DataTypes::Area(0, 719, 0, 575), 1920, 1080, ad, 16.0 / 15.0,
                                           1.0, DataTypes::PixelFloat(), 1.0, 1.0, panX, 0.0, true, false, 0.0, taps,
                                           phases, -0.25, FilterFunctionSinc, FilterWindowLanczos3,
                                           ScalerFitModeFitInside, FilterBoundaryMirror, FilterLimitNeighbours,
                                           FilterModeHorizontal, true);
}

TEST(ScalerGeometry, BoardRecord)
{
    QemLog::Capture capture;
    const auto board = Board(8, 64);
    ASSERT_TRUE(board.IsValid());
    // Fixed point with 16 fraction bits: 2.0 x 65536 = 131072, 1.875 x 65536 = 122880 and -0.25 x
    // 65536 = -16384.
    EXPECT_EQ(board.mFixedScaleX, 131072);
    EXPECT_EQ(board.mFixedScaleY, 122880);
    EXPECT_EQ(board.mFixedAperture, -16384) << "16.16 of a negative value rounds away from zero";
    // The fields do not overlap, so each can be compared within one word. The low three bits
    // depend on the taps: 3 for eight taps here, 0 for the six taps below.
    EXPECT_EQ(board.mControlWord, 3u | 0x300u | (1u << 13) | (5u << 16) | (1u << 24) | (1u << 27));
    // The 1440 x 1080 picture centred in 1920 x 1080.
    EXPECT_EQ(board.mOutputWindowSizeX, 49152) << "columns 240 to 1679";
    EXPECT_EQ(board.mOutputWindowCenterX, 0);
    EXPECT_EQ(board.mOutputWindowSizeY, 65536);

    // Six taps pass the range check but have no code of their own: the record stays valid, with
    // the default code and a log line.
    const auto six = Board(6, 64);
    EXPECT_TRUE(six.IsValid());
    EXPECT_EQ(six.mControlWord & 7u, 0u);
    EXPECT_TRUE(capture.Has("Invalid fiter tap count - reset to default"));
    // The board stops at 16 taps and at 64 phases, where the software passes take 32 and 256.
    EXPECT_FALSE(Board(17 + 1, 64).IsValid());
    EXPECT_TRUE(capture.Has("( filterTaps > 16 ) || ( filterTaps < 2 ) || ( filterTaps & 1 )"));
    EXPECT_FALSE(Board(8, 128).IsValid());
    EXPECT_TRUE(capture.Has("filterPhases != 64 "));

    // A picture panned entirely left of the active area: a window one
    // column wide at its start.
    const auto missed = Board(8, 64, -5000.0, DataTypes::Area(100, 1919, 0, 1079));
    ASSERT_TRUE(missed.IsValid());
    // One column out of the full 1920, not of the 1820 active ones: 65536 / 1920 is about 34.1.
    // The tolerance of 1 leaves room for rounding to an integer.
    EXPECT_NEAR(missed.mOutputWindowSizeX, 65536.0 / 1920.0, 1.0);

    // Halves round away from zero on both sides; adding 0.5 and rounding down would turn -1.5 into
    // -1.
    EXPECT_EQ(ToFixed16(-1.5f / 65536.0f), -2);
    EXPECT_EQ(ToFixed16(1.5f / 65536.0f), 2);
}

}  // namespace
