// The two CPU passes of the scaler over images in the host's pool: identity
// at scale 1, mirrored edges of tiny images, quarter turns and flips of a
// marked pixel, a 2:1 reduction of a checkerboard, the limiter at a hard edge
// and the refusals of bad areas and buffers.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_scaler_processing_step.h"
#include "pcf/pcf/tests/ScalerTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Scaler;
using scalertest::Image;
using scalertest::Settings;

// Six of the tests fill a small float Image, change a few fields of Settings, run the scaler
// through scalertest::Scale and check the destination pixels. The last test builds
// RenderAlgorithmCPUScaler by hand instead, because it needs to see which areas and buffers a
// single pass turns down and which condition gets logged.
class ScalerPasses : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so this member exists before the test body
    // starts and outlives the images and tables declared in it.
    qemtest::HostMemory mHost;
};

TEST_F(ScalerPasses, ScaleOneReproducesTheImage)
{
    Image source(37, 21);
    // The pattern makes shifts visible: one step in x changes a value by 7/16 or 10/16, one step
    // in y by 13/16 or 4/16, far above the 1e-5 tolerance.
    for (std::uint64_t y = 0; y < source.height; ++y)
        for (std::uint64_t x = 0; x < source.width; ++x)
            source.Set(x, y, static_cast<float>((x * 7 + y * 13) % 17) / 16.0f);
    // Both boundary modes must give the same picture, border pixels included, so at scale 1
    // nothing from outside the image may contribute.
    for (const std::int32_t boundary : {FilterBoundaryMirror, FilterBoundaryDefaultPixel}) {
        Settings settings;
        settings.boundary = boundary;
        Image dest(37, 21);
        ASSERT_TRUE(scalertest::Scale(source, dest, settings));
        for (std::uint64_t y = 0; y < dest.height; ++y)
            for (std::uint64_t x = 0; x < dest.width; ++x)
                ASSERT_NEAR(dest.Get(x, y), source.Get(x, y), 1e-5) << x << "," << y;
    }
}

TEST_F(ScalerPasses, TinyImagesWithManyTapsStayInside)
{
    // 32 taps reach far beyond a 2-pixel image: every read is folded back in.
    Image source(2, 2);
    source.Set(0, 0, 1.0f);
    source.Set(1, 1, 1.0f);
    Settings settings;
    settings.taps = 32;
    Image dest(5, 3);
    ASSERT_TRUE(scalertest::Scale(source, dest, settings));
    for (std::uint64_t y = 0; y < dest.height; ++y)
        for (std::uint64_t x = 0; x < dest.width; ++x)
            EXPECT_TRUE(std::isfinite(dest.Get(x, y)));
    for (const std::int64_t index : {-1, 2, -40, 41, 1000})
        EXPECT_LT(scaler_mirror_index(index, 2), 2) << index;
    // The two ends fold differently. At the low end index 0 is the axis and is not repeated, so -1
    // gives 1; at the high end the last pixel is repeated, so 9 gives 8.
    EXPECT_EQ(scaler_mirror_index(-1, 9), 1);
    EXPECT_EQ(scaler_mirror_index(9, 9), 8);
}

TEST_F(ScalerPasses, QuarterTurnsAndFlipsMoveAMarkedPixel)
{
    Image source(8, 8);
    // The mark sits off both axes and both diagonals, so the six cases below land on six different
    // pixels.
    source.Set(1, 0, 1.0f);
    struct Case {
        double rotation;
        bool flipH, flipV;
        std::uint64_t x, y;
    };
    // With a last index of 7, a horizontal flip takes x = 1 to 7 - 1 = 6. A turn of 90 takes (x,
    // y) to (7 - y, x), so (1, 0) lands on (7, 1); a turn of -90 takes it to (y, 7 - x), which is
    // (0, 6).
    const Case cases[] = {
        {0.0, false, false, 1, 0}, {0.0, true, false, 6, 0}, {0.0, false, true, 1, 7},
        {180.0, false, false, 6, 7}, {90.0, false, false, 7, 1}, {-90.0, false, false, 0, 6},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.function = FilterFunctionNearest;
        settings.rotation = c.rotation;
        settings.flipH = c.flipH;
        settings.flipV = c.flipV;
        Image dest(8, 8);
        ASSERT_TRUE(scalertest::Scale(source, dest, settings));
        // 99 lies outside the 8 by 8 image, so a mark that got lost fails both comparisons.
        std::uint64_t found_x = 99, found_y = 99;
        for (std::uint64_t y = 0; y < 8; ++y)
            for (std::uint64_t x = 0; x < 8; ++x)
                if (dest.Get(x, y) > 0.5f) {
                    found_x = x;
                    found_y = y;
                }
        EXPECT_EQ(found_x, c.x) << c.rotation << c.flipH << c.flipV;
        EXPECT_EQ(found_y, c.y) << c.rotation << c.flipH << c.flipV;
    }
}

// Taking every second pixel without filtering would hit squares of one colour only and give a flat
// 0 or 1. A result of 0.5 shows that neighbours are really averaged.
TEST_F(ScalerPasses, HalvingACheckerboardGivesHalf)
{
    Image source(64, 64);
    for (std::uint64_t y = 0; y < 64; ++y)
        for (std::uint64_t x = 0; x < 64; ++x)
            source.Set(x, y, ((x + y) & 1) ? 1.0f : 0.0f);
    Settings settings;
    settings.taps = 8;
    settings.window = FilterWindowLanczos3;
    Image dest(32, 32);
    ASSERT_TRUE(scalertest::Scale(source, dest, settings));
    // Four pixels on each side are left out, since edge handling can upset the alternation there.
    // Destination pixel 4 is centred at source position 4.5 * 2 = 9, well inside the image.
    for (std::uint64_t y = 4; y < 28; ++y)
        for (std::uint64_t x = 4; x < 28; ++x)
            ASSERT_NEAR(dest.Get(x, y), 0.5f, 0.02f) << x << "," << y;
}

TEST_F(ScalerPasses, LimiterKeepsAHardEdgeWithinItsNeighbours)
{
    Image source(16, 4);
    for (std::uint64_t y = 0; y < 4; ++y)
        for (std::uint64_t x = 0; x < 16; ++x)
            source.Set(x, y, x < 8 ? 0.0f : 1.0f);
    // The slots are indexed by limit - 1, which relies on FilterLimitNone being 1 and
    // FilterLimitNeighbours being 2.
    float lowest[2], highest[2];
    for (const std::int32_t limit : {FilterLimitNone, FilterLimitNeighbours}) {
        Settings settings;
        settings.taps = 8;
        settings.window = FilterWindowRectangular;
        settings.limit = limit;
        // Going from 16 to 37 pixels is not a whole ratio, so destination pixels fall at many
        // different offsets around the edge. The height stays at 4, and as all rows are alike, row
        // 1 stands for them.
        Image dest(37, 4);
        ASSERT_TRUE(scalertest::Scale(source, dest, settings));
        float lo = 1.0f, hi = 0.0f;
        for (std::uint64_t x = 0; x < dest.width; ++x) {
            lo = std::min(lo, dest.Get(x, 1));
            hi = std::max(hi, dest.Get(x, 1));
        }
        lowest[limit - 1] = lo;
        highest[limit - 1] = hi;
    }
    EXPECT_LT(lowest[0], -0.01f) << "the sinc rings without the limiter";
    EXPECT_GT(highest[0], 1.01f);
    EXPECT_GE(lowest[1], 0.0f);
    EXPECT_LE(highest[1], 1.0f);
}

TEST_F(ScalerPasses, FieldsKeepTheirParity)
{
    // Odd lines 1, even lines 0: a vertical pass of an interlaced picture
    // never mixes the two fields.
    Image source(4, 16);
    // Each field is one constant, so a line fed only from its own field keeps exactly that value.
    for (std::uint64_t y = 0; y < 16; ++y)
        for (std::uint64_t x = 0; x < 4; ++x)
            source.Set(x, y, static_cast<float>(y & 1));
    Settings settings;
    settings.taps = 4;
    settings.fieldMode = ImageFormats::ModeFields;
    Image dest(4, 16);
    ASSERT_TRUE(scalertest::Scale(source, dest, settings));
    for (std::uint64_t y = 0; y < 16; ++y)
        EXPECT_NEAR(dest.Get(2, y), static_cast<float>(y & 1), 1e-5) << y;
}

TEST_F(ScalerPasses, RefusesBadAreasAndBuffers)
{
    QemLog::Capture capture;
    // Area bounds are inclusive: 0 to 7 covers all 8 pixels. That makes (0, 8, 0, 7) one column
    // too wide, (3, 2, 0, 7) reversed, and (0, 0, 0, 0) a single pixel rather than an empty area.
    const ProcessingParametersScalerQEMSW params(
        ScalerStep1, 8, 8, DataTypes::Area(0, 7, 0, 7), 8, 8, DataTypes::Area(0, 7, 0, 7), 1.0, 1.0,
        DataTypes::PixelFloat(), ImageFormats::ModeFrame, 1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64,
        ScalerFitModeStretch, FilterBoundaryMirror, FilterLimitNone, true);
    Image source(8, 8), dest(8, 8);
    BufferDataQemMemory table;
    // The table needs one line more than there are phases: 64 + 1 = 65.
    ASSERT_EQ(BufferMemory::AllocateMemory(table, DeviceHandleCPU(), 16, 65, 1), StatusSuccess);
    ASSERT_TRUE(ParameterCreationUtilsScaler::CreateFilterCoefficients(
        static_cast<float*>(table.GetDataAddress()), table.GetBufferLinePitch(), 65, false, 4, 64, 0.0, 1.0,
        FilterFunctionCubic, FilterWindowUnknown));
    const RenderResourceCPU cpu{DeviceHandleCPU(), DeviceContextCPU(2)};
    RenderAlgorithmCPUScaler pass(cpu, &source.buffer, &dest.buffer, table, params);
    ASSERT_TRUE(pass.IsValid());
    EXPECT_FALSE(pass.Render(DataTypes::Area(0, 8, 0, 7)));
    EXPECT_TRUE(capture.Has("!rProcessingArea.IsInside( mTotalProcessingArea )"));
    EXPECT_FALSE(pass.Render(DataTypes::Area(3, 2, 0, 7)));
    EXPECT_TRUE(capture.Has("!rProcessingArea.IsValid( )"));
    // A refused area leaves the pass usable, so a good one still renders afterwards.
    EXPECT_TRUE(pass.Render(DataTypes::Area(0, 0, 0, 0)));

    // The width fits, but 4 lines are fewer than the 8 the parameters announce.
    Image small(8, 4);
    RenderAlgorithmCPUScaler short_source(cpu, &small.buffer, &dest.buffer, table, params);
    EXPECT_FALSE(short_source.IsValid());
    EXPECT_TRUE(capture.Has("mpSourceBuffer->GetBufferLines( ) < mParams.mInputSizeY"));
    EXPECT_FALSE(short_source.Render(DataTypes::Area(0, 0, 0, 0)));
    EXPECT_TRUE(capture.Has("!IsValid( )"));

    // This table is never filled, as its line count alone, 64 against the required 65, must make
    // the pass invalid.
    BufferDataQemMemory short_table;
    ASSERT_EQ(BufferMemory::AllocateMemory(short_table, DeviceHandleCPU(), 16, 64, 1), StatusSuccess);
    RenderAlgorithmCPUScaler few_lines(cpu, &source.buffer, &dest.buffer, short_table, params);
    EXPECT_FALSE(few_lines.IsValid());
    EXPECT_TRUE(capture.Has("mFilterLut.GetBufferLines( ) < ( mParams.mPhases + 1u )"));
}

}  // namespace
