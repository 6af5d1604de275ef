// The CPU kernels of the colour corrections and the 3D LUT grade's CPU
// algorithm: dispatch and refusals, active areas, curves, trilinear
// interpolation, buffer checks and areas rendered from several threads.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_tools.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::ColorCorrection;
using DataTypes::AreaInt32;
using DataTypes::PixelFloat;

// A float image of the test, page aligned (the host memory's alignment),
// with a line pitch in pixels.
struct Image {
    // A pitch of 0 means tightly packed rows. The 256 spare pixels of 16 bytes make up one
    // 4096-byte page, so the aligned start can move forward by up to a page and still leave pitch
    // * h pixels. The storage size reads pitch, so pitch has to stay declared before storage.
    Image(std::size_t w, std::size_t h, std::size_t pitchPixels = 0)
        : width(w), height(h), pitch(pitchPixels ? pitchPixels : w), storage(pitch * h + 256)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        // Skips to the next page boundary: an address 4080 bytes into a page moves on by 16 bytes,
        // which is one pixel. The outer remainder turns 4096 into 0 for an address that is already
        // aligned.
        pixels = storage.data() + ((4096 - address % 4096) % 4096) / sizeof(PixelFloat);
        // The padding beyond the width is set as well, because operator== compares it.
        for (std::size_t i = 0; i < pitch * h; ++i)
            pixels[i] = PixelFloat();
    }
    PixelFloat& At(std::size_t x, std::size_t y) { return pixels[y * pitch + x]; }
    // A pitchBytes other than 0 changes only the pitch that is reported, while the size still
    // follows the real memory. This lets a test describe an unsuitable pitch without allocating a
    // different image.
    BufferDataSimple Data(std::size_t pitchBytes = 0)
    {
        return BufferDataSimple(DeviceHandleCPU(), pixels, pitch * height * sizeof(PixelFloat),
                                pitchBytes ? pitchBytes : pitch * sizeof(PixelFloat), height, 1, 0);
    }
    // Compares exactly and includes the padding of each row, so a write past the width also counts
    // as a difference. Both images must have the same pitch and height, and a NaN makes them
    // unequal.
    bool operator==(const Image& other) const
    {
        for (std::size_t i = 0; i < pitch * height; ++i)
            if (pixels[i] != other.pixels[i])
                return false;
        return true;
    }
    std::size_t width, height, pitch;
    std::vector<PixelFloat> storage;
    // Points into storage, so it holds only as long as that vector lives and is not resized.
    PixelFloat* pixels = nullptr;
};

PixelFloat Pixel(float r, float g, float b, float a) { PixelFloat p; p[0] = r; p[1] = g; p[2] = b; p[3] = a; return p; }

// The tests below use mode 2 with a gamma and mode 7 with a table. Mode 1 on alpha ignores the
// gamma it is given: alpha 0.7 stays 0.7 beside a gamma of 2.
DataTypes::TransferFunctionRenderParameters Curve(std::int32_t mode, float gamma = 1.0f,
                                                  const DataTypes::Lut1dRenderParametersQemSw& lut = {})
{
    DataTypes::TransferFunctionRenderParameters t;
    t.mTransferFunctionMode = mode;
    t.mGamma = gamma;
    t.mLut1d = lut;
    return t;
}

// Gives R, G and B the same curve and both active areas the same rectangle. The matrices keep
// their defaults, which the gamma case of CurvesMatrixAndPost relies on to leave the colours
// alone. Tests that need different areas, matrices or mixed curves overwrite the fields
// afterwards.
DataTypes::CCPrimaryRenderParametersQemSw Primary(const AreaInt32& area, std::int32_t modeRgb, std::int32_t modeA,
                                                  bool post, float gamma = 1.0f,
                                                  const DataTypes::Lut1dRenderParametersQemSw& lut = {})
{
    DataTypes::CCPrimaryRenderParametersQemSw p;
    p.mActiveAreaSrc = p.mActiveAreaDst = area;
    for (unsigned c = 0; c < 3; ++c)
        p.mCurves.mParameters[c] = Curve(modeRgb, gamma, lut);
    p.mCurves.mParameters[3] = Curve(modeA, gamma, lut);
    p.mApplyMatCurvesPost = post;
    return p;
}

// RGB mode 2 is accepted with alpha mode 1, and RGB mode 7 with alpha mode 1 or 7, each with the
// post flag on and off. The remaining rows are combinations that the kernel must refuse.
TEST(ColourCorrectionKernel, DispatchTableAndRefusals)
{
    const float table[] = {0.0f, 0.5f, 1.0f};
    DataTypes::Lut1dRenderParametersQemSw lut;
    lut.mpLut = table;
    // The last index of the three nodes. With a scale of 2 an input of 0.25 lands at position 0.5,
    // halfway between 0.0 and 0.5, and gives 0.25 again. The record holds only a pointer, so the
    // table must outlive it.
    lut.mMaxIndex = 2.0f;
    lut.mScale = 2.0f;
    // Area bounds are inclusive and ordered x start, x end, y start, y end, so this is a single
    // pixel.
    const AreaInt32 area(0, 0, 0, 0);
    struct Case {
        std::int32_t rgb, a;
        bool post;
        bool accepted;
    };
    const Case cases[] = {
        {2, 1, true, true},  {2, 1, false, true},  {7, 1, true, true},  {7, 1, false, true},
        {7, 7, true, true},  {7, 7, false, true},  {2, 7, true, false}, {2, 2, false, false},
        {7, 2, true, false}, {1, 1, true, false},  {3, 1, false, false},
    };
    for (const Case& c : cases) {
        Image src(1, 1), dst(1, 1);
        src.At(0, 0) = Pixel(0.25f, 0.25f, 0.25f, 0.25f);
        // No accepted curve turns 0.25 into 9, so a 9 that is still there after the call shows
        // that the refusal came before the first write.
        dst.At(0, 0) = Pixel(9, 9, 9, 9);
        // Gamma and table are the same for every row, which leaves the modes and the post flag as
        // the only reason for a different answer.
        const auto params = Primary(area, c.rgb, c.a, c.post, 2.0f, lut);
        EXPECT_EQ(pcfalgorithms_cpu_cc_render(src.pixels, 1, dst.pixels, 1, area, params), c.accepted)
            << c.rgb << " " << c.a << " " << c.post;
        if (!c.accepted) {
            EXPECT_EQ(dst.At(0, 0)[0], 9.0f) << "nothing written";
        }
    }
    // R, G and B of different modes.
    auto mixed = Primary(area, 2, 1, true, 2.0f, lut);
    // Modes 2 and 7 are each accepted when all three colours share them; only G differing from R
    // and B makes this record fail.
    mixed.mCurves.mParameters[1] = Curve(7, 1.0f, lut);
    Image src(1, 1), dst(1, 1);
    EXPECT_FALSE(pcfalgorithms_cpu_cc_render(src.pixels, 1, dst.pixels, 1, area, mixed));
    // A gamma record with an alpha LUT passes the record check only.
    EXPECT_TRUE(Primary(area, 2, 7, true, 2.0f, lut).IsValid());
}

TEST(ColourCorrectionKernel, CurvesMatrixAndPost)
{
    // Pixel 0 serves the gamma and matrix cases, pixel 1 the table case. Their values lie on both
    // sides of 0..1 to show which steps clamp.
    const AreaInt32 area(0, 1, 0, 0);
    Image src(2, 1), dst(2, 1);
    src.At(0, 0) = Pixel(-0.5f, 0.5f, 2.0f, 0.7f);
    src.At(1, 0) = Pixel(0.25f, 1.5f, -1.0f, 0.3f);

    // Gamma 2 keeps the sign; gamma 1 leaves the matrix result.
    auto gamma = Primary(area, 2, 1, false, 2.0f);
    ASSERT_TRUE(pcfalgorithms_cpu_cc_render(src.pixels, 2, dst.pixels, 2, area, gamma));
    // The magnitude is raised and the sign put back: -0.5 gives -0.25. Nothing is clamped at 1
    // either, as 2.0 gives 4.0.
    EXPECT_FLOAT_EQ(dst.At(0, 0)[0], -0.25f);
    EXPECT_FLOAT_EQ(dst.At(0, 0)[1], 0.25f);
    EXPECT_FLOAT_EQ(dst.At(0, 0)[2], 4.0f);
    EXPECT_FLOAT_EQ(dst.At(0, 0)[3], 0.7f);

    auto matrix = Primary(area, 2, 1, true, 1.0f);
    matrix.mMatColor.m01 = 1.0f;  // R += G
    matrix.mMatColor.off2 = 0.5f;
    matrix.mMatColor.alpha_scale = 2.0f;
    matrix.mMatCurvesPost.m11 = 3.0f;
    matrix.mMatCurvesPost.off0 = 0.125f;
    matrix.mMatCurvesPost.m10 = 100.0f;  // off the diagonal: ignored
    ASSERT_TRUE(pcfalgorithms_cpu_cc_render(src.pixels, 2, dst.pixels, 2, area, matrix));
    // The matrix runs first, then the curves, then the post step. R is -0.5 + 0.5 = 0 and gains
    // 0.125, G is 0.5 * 3, B is 2.0 + 0.5, and alpha is 0.7 * 2.
    EXPECT_FLOAT_EQ(dst.At(0, 0)[0], 0.0f + 0.125f);
    EXPECT_FLOAT_EQ(dst.At(0, 0)[1], 1.5f);
    EXPECT_FLOAT_EQ(dst.At(0, 0)[2], 2.5f);
    EXPECT_FLOAT_EQ(dst.At(0, 0)[3], 1.4f);

    // A 3-node LUT over 0..1: 0.25 stays, 1.5 clamps to 1, -1 to 0.
    const float table[] = {0.0f, 0.5f, 1.0f};
    DataTypes::Lut1dRenderParametersQemSw lut;
    lut.mpLut = table;
    lut.mMaxIndex = 2.0f;
    lut.mScale = 2.0f;
    auto curves = Primary(area, 7, 7, false, 1.0f, lut);
    ASSERT_TRUE(pcfalgorithms_cpu_cc_render(src.pixels, 2, dst.pixels, 2, area, curves));
    EXPECT_FLOAT_EQ(dst.At(1, 0)[0], 0.25f);
    EXPECT_FLOAT_EQ(dst.At(1, 0)[1], 1.0f);
    EXPECT_FLOAT_EQ(dst.At(1, 0)[2], 0.0f);
    // Alpha takes the table too: 0.3 * 2 = 0.6 lies between the nodes 0.0 and 0.5 and gives 0.3.
    EXPECT_FLOAT_EQ(dst.At(1, 0)[3], 0.3f);
}

TEST(ColourCorrectionKernel, ActiveAreaBand)
{
    // Destination active area 1..4 x 0..2, source active area 2..3 x 1..1.
    Image src(6, 3), dst(6, 3);
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            src.At(x, y) = Pixel(0.5f, 0.5f, 0.5f, 1.0f);
    auto params = Primary(AreaInt32(1, 4, 0, 2), 2, 1, true, 2.0f);
    // The source area is smaller than the destination area, which leaves a band between them that
    // has no source pixel to read.
    params.mActiveAreaSrc = AreaInt32(2, 3, 1, 1);
    params.mDefaultPixelDst = Pixel(0.1f, 0.2f, 0.3f, 0.4f);
    params.mMatColor.off0 = 0.1f;
    ASSERT_TRUE(pcfalgorithms_cpu_cc_render(src.pixels, 6, dst.pixels, 6, AreaInt32(0, 5, 0, 2),
                                            params));
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 6; ++x) {
            const PixelFloat& p = dst.At(x, y);
            // The destination area covers every row, so only columns 0 and 5 lie outside it. The
            // comparison is exact because no arithmetic touches the default pixel there.
            if (x == 0 || x == 5) {
                EXPECT_EQ(p, params.mDefaultPixelDst) << "outside: the default pixel unchanged";
            } else if (y == 1 && (x == 2 || x == 3)) {
                // The matrix comes before the gamma: (0.5 + 0.1) squared is 0.36, while G has no
                // offset and gives 0.5 squared.
                EXPECT_FLOAT_EQ(p[0], 0.36f);
                EXPECT_FLOAT_EQ(p[1], 0.25f);
            } else {
                // R is (0.1 + 0.1) squared and G is 0.2 squared, so both come to 0.04 by different
                // routes.
                EXPECT_FLOAT_EQ(p[0], 0.04f) << "the band: the default pixel corrected";
                EXPECT_FLOAT_EQ(p[1], 0.04f);
                EXPECT_FLOAT_EQ(p[3], 0.4f);
            }
        }
}

// A dense identity 3D LUT of n float RGB nodes per axis, in host memory.
struct IdentityLut {
    // Needs at least two nodes, because the coordinates are divided by n - 1.
    explicit IdentityLut(std::size_t nodes) : n(nodes), values(n * n * n * 3)
    {
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t g = 0; g < n; ++g)
                for (std::size_t r = 0; r < n; ++r) {
                    // R varies fastest and B slowest. With n = 3 the node r = 1, g = 0, b = 2
                    // starts at ((2 * 3 + 0) * 3 + 1) * 3 = 57 and holds 0.5, 0, 1.
                    float* node = &values[((b * n + g) * n + r) * 3];
                    node[0] = static_cast<float>(r) / static_cast<float>(n - 1);
                    node[1] = static_cast<float>(g) / static_cast<float>(n - 1);
                    node[2] = static_cast<float>(b) / static_cast<float>(n - 1);
                }
        const LutParameters3d params(3, n, LutNodeTypeFloat32, LutComponentOrderRGB, LutComponentPackingInterleaved,
                                     LutMemoryAlignLinear, LutSectionRangeNormalized,
                                     LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
        // The size counts 12 bytes per node, three floats of 4 bytes. The LUT is given the address
        // of values, so values must not be resized afterwards.
        lut = Lut3d(params, LutMemory(LutDataPointer(values.data(), DeviceHandleCPU(), n * n * n * 12, 1, 1)));
    }
    std::size_t n;
    std::vector<float> values;
    Lut3d lut;
};

// Everything but the areas and the LUT keeps its default, including the pre curves, which the CPU
// kernel accepts only when they are linear.
CCLut3d::ParametersQemSw Lut3dParams(const Lut3d& lut, const DataTypes::Area& area)
{
    CCLut3d::ParametersQemSw params;
    params.mActiveAreaSrc = params.mActiveAreaDst = area;
    params.mLut3d = lut;
    return params;
}

TEST(ColourCorrectionKernel, IdentityLut3dReproducesAndClamps)
{
    // With 17 nodes most test values fall between nodes, 0.3 at position 4.8 for example.
    // Trilinear interpolation reproduces a linear function, so an identity LUT must return its
    // input up to rounding.
    IdentityLut identity(17);
    const DataTypes::Area area(0, 3, 0, 0);
    const auto record = static_cast<DataTypes::CCLut3dRenderParametersQemSw>(Lut3dParams(identity.lut, area));
    ASSERT_TRUE(record.IsValid());
    Image src(4, 1), dst(4, 1);
    src.At(0, 0) = Pixel(0.0f, 0.3f, 1.0f, 0.5f);
    src.At(1, 0) = Pixel(0.123f, 0.777f, 0.5f, -2.0f);
    src.At(2, 0) = Pixel(-0.5f, 1.5f, 0.9999f, 1.0f);
    src.At(3, 0) = Pixel(NAN, 2.0f, -1.0f, 0.0f);
    ASSERT_TRUE(pcfalgorithms_cpu_cc_lut3d(src.pixels, 4, dst.pixels, 4, AreaInt32(area), record));
    for (unsigned c = 0; c < 3; ++c) {
        EXPECT_NEAR(dst.At(0, 0)[c], src.At(0, 0)[c], 1e-6f);
        EXPECT_NEAR(dst.At(1, 0)[c], src.At(1, 0)[c], 1e-6f);
    }
    // Alpha bypasses both the LUT and its clamp, so even -2 comes through exactly.
    EXPECT_EQ(dst.At(1, 0)[3], -2.0f) << "alpha copied";
    EXPECT_FLOAT_EQ(dst.At(2, 0)[0], 0.0f);
    EXPECT_FLOAT_EQ(dst.At(2, 0)[1], 1.0f);
    EXPECT_NEAR(dst.At(2, 0)[2], 0.9999f, 1e-6f);
    EXPECT_FLOAT_EQ(dst.At(3, 0)[0], 1.0f) << "a NaN takes the last node";
    EXPECT_FLOAT_EQ(dst.At(3, 0)[1], 1.0f);
    EXPECT_FLOAT_EQ(dst.At(3, 0)[2], 0.0f);

    // Non-linear pre curves are refused before anything is written.
    auto gamma = record;
    gamma.mCurvesPre.mParameters[0] = Curve(2, 2.2f);
    gamma.mCurvesPre.mParameters[1] = Curve(2, 2.2f);
    gamma.mCurvesPre.mParameters[2] = Curve(2, 2.2f);
    // The record passes its own check, so the refusal below belongs to the kernel.
    ASSERT_TRUE(gamma.IsValid());
    // The earlier successful call has already written this pixel, so it needs a fresh marker.
    dst.At(0, 0) = Pixel(9, 9, 9, 9);
    EXPECT_FALSE(pcfalgorithms_cpu_cc_lut3d(src.pixels, 4, dst.pixels, 4, AreaInt32(area), gamma));
    EXPECT_EQ(dst.At(0, 0)[0], 9.0f);
}

TEST(ColourCorrectionKernel, AlgorithmChecksBuffersAndAreas)
{
    IdentityLut identity(3);
    const RenderResourceCPU cpu(DeviceHandleCPU(), DeviceContextCPU(4));
    const DataTypes::Area total(0, 3, 0, 1);
    // The destination has one padding pixel per row, so a render that used the source's pitch for
    // it would misplace the second row.
    Image src(4, 2), dst(4, 2, 5);
    for (std::size_t i = 0; i < 8; ++i)
        src.pixels[i] = Pixel(0.25f, 0.5f, 0.75f, 1.0f);
    const auto params = Lut3dParams(identity.lut, total);

    const CCLut3d::RenderAlgorithmCPUCCLut3d good(total, cpu, src.Data(), dst.Data(), params);
    ASSERT_EQ(good.GetErrorStatus(), StatusSuccess);
    {
        QemLog::Capture capture;
        // Column 4 still lies inside the destination's pitch of 5, so it is the processing area
        // and not the memory that forbids it. Render refuses such an area as a whole and does not
        // clip it.
        EXPECT_FALSE(good.Render(DataTypes::Area(0, 4, 0, 1))) << "one column too wide";
        EXPECT_TRUE(capture.Has("!rProcessingArea.IsInside(mTotalProcessingArea)"));
        EXPECT_EQ(dst.At(0, 0)[0], 0.0f) << "nothing written";
    }
    // A refused area leaves the algorithm usable for the next call.
    ASSERT_TRUE(good.Render(total));
    EXPECT_FLOAT_EQ(dst.At(3, 1)[2], 0.75f);

    struct Case {
        std::size_t dstPitchBytes;
        const char* text;
    };
    // Each pitch breaks one condition only. 48 bytes is a multiple of 16 but shorter than the 64
    // that four pixels need; 72 is long enough but leaves a remainder of 8.
    const Case cases[] = {
        {4 * 16 - 16, "mpBufferDataDst->GetBufferLinePitch() < (mTotalProcessingArea.xEnd + 1u) * sizeof(DataTypes::PixelFloat)"},
        {4 * 16 + 8, "mpBufferDataDst->GetBufferLinePitch() % sizeof(DataTypes::PixelFloat) != 0"},
    };
    for (const Case& c : cases) {
        // Has to exist before the algorithm is constructed, because the constructor is what logs
        // the failed condition.
        QemLog::Capture capture;
        const CCLut3d::RenderAlgorithmCPUCCLut3d bad(total, cpu, src.Data(), dst.Data(c.dstPitchBytes), params);
        EXPECT_EQ(bad.GetErrorStatus(), StatusError);
        EXPECT_TRUE(capture.Has(c.text)) << c.text;
        // The constructor does not throw; it keeps the error in the status, and each later Render
        // call has to refuse on its own.
        EXPECT_FALSE(bad.Render(total));
        EXPECT_TRUE(capture.Has("!this->IsValid()"));
    }
    {
        // Parameters that are not valid for the CPU.
        QemLog::Capture capture;
        CCLut3d::ParametersQemSw noLut = params;
        noLut.mLut3d = Lut3d();
        const CCLut3d::RenderAlgorithmCPUCCLut3d bad(total, cpu, src.Data(), dst.Data(), noLut);
        EXPECT_EQ(bad.GetErrorStatus(), StatusError);
        EXPECT_TRUE(capture.Has("!mParams.IsValid()"));
    }
}

TEST(ColourCorrectionKernel, DisjointAreasOnThreadsEqualOneCall)
{
    IdentityLut identity(9);
    const RenderResourceCPU cpu(DeviceHandleCPU(), DeviceContextCPU(4));
    const std::size_t w = 37, h = 24;
    const DataTypes::Area total(0, w - 1, 0, h - 1);
    Image src(w, h), whole(w, h), parts(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            src.At(x, y) = Pixel(x / float(w), y / float(h), (x * y % 7) / 6.0f, 1.0f);
    auto params = Lut3dParams(identity.lut, DataTypes::Area(2, w - 3, 1, h - 2));
    // The smaller source area puts all three kinds of pixel into the image: outside, band and
    // graded source. The thread bands cut across them; rows 0 to 3, for instance, contain all
    // three.
    params.mActiveAreaSrc = DataTypes::Area(5, 20, 3, 15);
    const CCLut3d::RenderAlgorithmCPUCCLut3d one(total, cpu, src.Data(), whole.Data(), params);
    const CCLut3d::RenderAlgorithmCPUCCLut3d many(total, cpu, src.Data(), parts.Data(), params);
    ASSERT_TRUE(one.Render(total));
    std::vector<std::thread> threads;
    // Six bands of four rows cover rows 0 to 23 once each, so no two threads write the same pixel
    // while they share one const algorithm. The band number is captured by value because the loop
    // changes it while threads run.
    for (std::size_t band = 0; band < 6; ++band)
        threads.emplace_back([&, band] { EXPECT_TRUE(many.Render(DataTypes::Area(0, w - 1, band * 4, band * 4 + 3))); });
    // Every thread must be joined before the images are compared, and before the locals captured
    // by reference go away.
    for (std::thread& t : threads)
        t.join();
    // Exact equality: a pixel's result may not depend on how the area was divided.
    EXPECT_TRUE(whole == parts);
}

}  // namespace
