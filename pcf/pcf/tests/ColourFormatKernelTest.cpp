// The colour-format kernels through their entry, against the plain model of
// ColourKernelReference and against the values the curves are known to give.
#include "testing/pcf/ColourKernelReference.h"
#include "ColourKernelTestSupport.h"

#include "pcf/pcf/PixelVector.h"
#include "pcf/pcf/TransferFunctionStages.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

using namespace ProcessingCoreFramework;
using namespace kerneltest;
using kernelref::Bits;
using kernelref::FromBits;
using kernelref::SameValue;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

PixelFloat Pixel(float c0, float c1, float c2, float a)
{
    PixelFloat p;
    p.mComponents[0] = c0;
    p.mComponents[1] = c1;
    p.mComponents[2] = c2;
    p.mComponents[3] = a;
    return p;
}

bool Convert(const Image& src, Image& dst, const Area& area, const ColorFormatConversionRenderParameters& r)
{
    return pcfalgorithms_cpu_cec_color_format_conversion(src.pixels.data(), src.pitch, dst.pixels.data(), dst.pitch,
                                                         area, r);
}

// The pixels of a one-line image through the record.
std::vector<PixelFloat> RunLine(const std::vector<PixelFloat>& in, ColorFormatConversionRenderParameters r)
{
    const std::int32_t width = static_cast<std::int32_t>(in.size());
    r.mImageFormatConversionParameters = FullHead(width, 1);
    Image src(width, 1, width);
    src.pixels = in;
    Image dst(width, 1, width);
    EXPECT_TRUE(Convert(src, dst, WholeArea(width, 1), r));
    return dst.pixels;
}

PixelFloat RunPixel(const PixelFloat& in, const ColorFormatConversionRenderParameters& r)
{
    return RunLine({in}, r)[0];
}

// A record of the cell with random matrices and curves; the alpha curves are
// linear.
ColorFormatConversionRenderParameters CellRecord(unsigned group, std::int32_t decodeMode, std::int32_t encodeMode,
                                                 std::mt19937& rng)
{
    ColorFormatConversionRenderParameters r;
    SetGroup(r, group);
    r.mMatrixDecode = RandomMatrix(rng);
    r.mMatrixColorSpace = RandomMatrix(rng);
    r.mMatrixEncode = RandomMatrix(rng);
    r.mTransferFunctionsDecode = RandomSet(decodeMode, true, rng);
    r.mTransferFunctionsEncode = RandomSet(encodeMode, false, rng);
    return r;
}

void Spoil(MatrixFloat& m)
{
    m.m00 = kNaN;
    m.m11 = kInf;
    m.m21 = -1e30f;
    m.off1 = kNaN;
    m.alpha_scale = kNaN;
    m.alpha_offset = 3.0f;
}

void Spoil(TransferFunctionRenderParametersContainer& set)
{
    for (unsigned k = 0; k < 3; ++k) {
        TransferFunctionRenderParameters& p = set.mParameters[k];
        p.mGamma = kNaN;
        p.mScale = -kInf;
        p.mLinSlope = kNaN;
        p.mOffset = 1e30f;
        p.mThreshold = kNaN;
        for (float& l : p.mLogC)
            l = kNaN;
        p.mLut1d = DataTypes::Lut1dRenderParametersQemSw();  // no table to read
    }
    set.mIsLinear[0] = 77;
}

// What a stage left out, or a transfer stage of mode 1, does not read gets
// garbage.
ColorFormatConversionRenderParameters WithGarbageInLeftOutStages(ColorFormatConversionRenderParameters r,
                                                                 std::int32_t decodeMode, std::int32_t encodeMode)
{
    if (r.mIsBypassMatrixDecode)
        Spoil(r.mMatrixDecode);
    if (r.mIsBypassMatrixColorSpace)
        Spoil(r.mMatrixColorSpace);
    if (r.mIsBypassMatrixEncode)
        Spoil(r.mMatrixEncode);
    if (r.mIsBypassTransferFunctionsDecode || decodeMode == 1)
        Spoil(r.mTransferFunctionsDecode);
    if (r.mIsBypassTransferFunctionsEncode || encodeMode == 1)
        Spoil(r.mTransferFunctionsEncode);
    return r;
}

struct Geometry {
    ImageFormatConversionRenderParameters head;
    Area area;
};

// Windows, area, flips and line offset at random inside a width x height
// image (no flips and no offset unless mapping), and a default pixel of
// special values.
Geometry RandomGeometry(std::int32_t width, std::int32_t height, bool mapping, std::mt19937& rng)
{
    auto range = [&rng](std::int32_t size, std::int32_t& first, std::int32_t& last) {
        if (rng() % 3 == 0) {
            first = 0;
            last = size - 1;
            return;
        }
        first = static_cast<std::int32_t>(rng() % static_cast<unsigned>(size));
        last = first + static_cast<std::int32_t>(rng() % static_cast<unsigned>(size - first));
    };
    Geometry g;
    g.head = FullHead(width, height);
    range(width, g.head.mActiveAreaSrc.xStart, g.head.mActiveAreaSrc.xEnd);
    range(height, g.head.mActiveAreaSrc.yStart, g.head.mActiveAreaSrc.yEnd);
    range(width, g.head.mActiveAreaDst.xStart, g.head.mActiveAreaDst.xEnd);
    range(height, g.head.mActiveAreaDst.yStart, g.head.mActiveAreaDst.yEnd);
    if (mapping) {
        g.head.mIsBottomUpSrc = rng() % 2;
        g.head.mIsBottomUpDst = rng() % 2;
        g.head.mLineOffset = static_cast<std::int8_t>(static_cast<int>(rng() % 3) - 1);
    }
    const PixelFloat fill = RandomPixel(rng);
    std::memcpy(g.head.mDefaultPixel, fill.mComponents, sizeof fill.mComponents);
    std::int32_t x0, x1, y0, y1;
    range(width, x0, x1);
    range(height, y0, y1);
    g.area = Area(static_cast<std::uint64_t>(x0), static_cast<std::uint64_t>(x1), static_cast<std::uint64_t>(y0),
                  static_cast<std::uint64_t>(y1));
    return g;
}

const PixelFloat kSentinel = Pixel(-7.0f, -7.0f, -7.0f, -7.0f);

std::string Cell(unsigned group, std::int32_t d, std::int32_t e)
{
    return "cell (" + std::to_string(group) + ": " + std::to_string(d) + ", " + std::to_string(e) + ")";
}

// Every one of the 32 x 7 x 7 cells computes what the plain model computes,
// also with garbage in everything that its stages leave out; in place it
// writes the same bytes as out of place.
TEST(ColourFormatKernel, EveryCellMatchesThePlainPipeline)
{
    std::mt19937 rng(84);
    unsigned failures = 0;
    for (unsigned group = 0; group < 32; ++group) {
        for (std::int32_t d = 1; d <= 7; ++d) {
            for (std::int32_t e = 1; e <= 7; ++e) {
                ColorFormatConversionRenderParameters clean = CellRecord(group, d, e, rng);
                const std::int32_t width = 9, height = 5;
                Image src(width, height, 11);
                for (PixelFloat& p : src.pixels)
                    p = RandomPixel(rng);

                for (const bool mapping : {true, false}) {
                    const Geometry g = RandomGeometry(width, height, mapping, rng);
                    clean.mImageFormatConversionParameters = g.head;
                    const ColorFormatConversionRenderParameters dirty = WithGarbageInLeftOutStages(clean, d, e);
                    Image expected(width, height, 10, kSentinel);
                    Image ours(width, height, 10, kSentinel);
                    ASSERT_TRUE(kernelref::ColorFormatConversion(src.pixels.data(), src.pitch,
                                                                 expected.pixels.data(), expected.pitch, g.area,
                                                                 clean));
                    ASSERT_TRUE(Convert(src, ours, g.area, dirty)) << Cell(group, d, e);
                    for (std::size_t i = 0; i < ours.pixels.size() && failures < 20; ++i) {
                        if (!kernelref::SamePixel(ours.pixels[i], expected.pixels[i])) {
                            ++failures;
                            ADD_FAILURE() << Cell(group, d, e) << " pixel " << i << ": "
                                          << kernelref::Describe(ours.pixels[i]) << " expected "
                                          << kernelref::Describe(expected.pixels[i]);
                        }
                    }
                    if (mapping)
                        continue;
                    // In place: the destination is the source image itself.
                    Image inPlace(width, height, 11);
                    inPlace.pixels = src.pixels;
                    Image outOfPlace(width, height, 11);
                    outOfPlace.pixels = src.pixels;
                    ASSERT_TRUE(Convert(src, outOfPlace, g.area, dirty));
                    ASSERT_TRUE(pcfalgorithms_cpu_cec_color_format_conversion(
                        inPlace.pixels.data(), inPlace.pitch, inPlace.pixels.data(), inPlace.pitch, g.area, dirty));
                    EXPECT_EQ(std::memcmp(inPlace.pixels.data(), outOfPlace.pixels.data(),
                                          inPlace.pixels.size() * sizeof(PixelFloat)),
                              0)
                        << Cell(group, d, e) << " in place";
                }
            }
        }
    }
}

// Cells that compute the same stages give the same bytes: a transfer stage
// left out behaves as one of mode 1.
TEST(ColourFormatKernel, CellsOfOneBehaviourGiveTheSameBytes)
{
    std::mt19937 rng(26101);
    Image src(16, 2, 16);
    for (PixelFloat& p : src.pixels)
        p = RandomPixel(rng);
    struct Pair {
        unsigned groupA;
        std::int32_t dA, eA;
        unsigned groupB;
        std::int32_t dB, eB;
    } pairs[] = {
        {0, 1, 5, 2, 6, 5},     // decode stage of mode 1 and decode stage left out
        {8, 3, 4, 8, 3, 1},     // encode stage left out
        {10, 4, 6, 10, 1, 1},   //
        {6, 7, 2, 6, 1, 2},     //
        {13, 4, 7, 13, 4, 1},   //
        {3, 5, 4, 3, 1, 4},     //
        {9, 1, 7, 9, 1, 1},     //
    };
    for (const Pair& p : pairs) {
        ColorFormatConversionRenderParameters a = CellRecord(p.groupA, p.dA, p.eA, rng);
        ColorFormatConversionRenderParameters b = a;
        SetGroup(b, p.groupB);
        b.mTransferFunctionsDecode = RandomSet(p.dB, true, rng);
        b.mTransferFunctionsEncode = RandomSet(p.eB, false, rng);
        // The stages that both keep read the same records.
        if (!(p.groupA & 2u) && p.dA == p.dB)
            b.mTransferFunctionsDecode = a.mTransferFunctionsDecode;
        if (!(p.groupA & 8u) && p.eA == p.eB)
            b.mTransferFunctionsEncode = a.mTransferFunctionsEncode;
        a.mImageFormatConversionParameters = FullHead(16, 2);
        b.mImageFormatConversionParameters = a.mImageFormatConversionParameters;
        Image outA(16, 2, 16), outB(16, 2, 16);
        ASSERT_TRUE(Convert(src, outA, WholeArea(16, 2), a));
        ASSERT_TRUE(Convert(src, outB, WholeArea(16, 2), b));
        EXPECT_EQ(std::memcmp(outA.pixels.data(), outB.pixels.data(), outA.pixels.size() * sizeof(PixelFloat)), 0)
            << Cell(p.groupA, p.dA, p.eA) << " and " << Cell(p.groupB, p.dB, p.eB);
    }
}

// The entry refuses, writing nothing, unequal or out-of-range colour modes
// of either set (also of a set whose stage is left out) and alpha curves
// that are not linear (also where no transfer stage runs), on empty areas
// too.
TEST(ColourFormatKernel, RefusalsWriteNothing)
{
    using Mutation = void (*)(ColorFormatConversionRenderParameters&);
    struct Case {
        const char* name;
        Mutation mutate;
        bool expected;
    } cases[] = {
        {"all linear, every stage", [](ColorFormatConversionRenderParameters& r) { SetGroup(r, 0); }, true},
        {"decode modes 2, 2, 3",
         [](ColorFormatConversionRenderParameters& r) {
             SetColourModes(r.mTransferFunctionsDecode, 2);
             r.mTransferFunctionsDecode.mParameters[2].mTransferFunctionMode = 3;
         },
         false},
        {"decode modes 0", [](ColorFormatConversionRenderParameters& r) { SetColourModes(r.mTransferFunctionsDecode, 0); },
         false},
        {"decode modes 8", [](ColorFormatConversionRenderParameters& r) { SetColourModes(r.mTransferFunctionsDecode, 8); },
         false},
        {"decode modes 0, decode stage left out",
         [](ColorFormatConversionRenderParameters& r) {
             SetGroup(r, 2);
             SetColourModes(r.mTransferFunctionsDecode, 0);
         },
         false},
        {"decode modes 8, every stage left out",
         [](ColorFormatConversionRenderParameters& r) {
             SetGroup(r, 31);
             SetColourModes(r.mTransferFunctionsDecode, 8);
         },
         false},
        {"encode modes 1, 1, 2, encode stage left out",
         [](ColorFormatConversionRenderParameters& r) {
             SetGroup(r, 8);
             r.mTransferFunctionsEncode.mParameters[2].mTransferFunctionMode = 2;
         },
         false},
        {"encode modes 0", [](ColorFormatConversionRenderParameters& r) { SetColourModes(r.mTransferFunctionsEncode, 0); },
         false},
        {"encode modes 8, every stage left out",
         [](ColorFormatConversionRenderParameters& r) {
             SetGroup(r, 31);
             SetColourModes(r.mTransferFunctionsEncode, 8);
         },
         false},
        {"decode alpha mode 2",
         [](ColorFormatConversionRenderParameters& r) {
             r.mTransferFunctionsDecode.mParameters[3].mTransferFunctionMode = 2;
         },
         false},
        {"decode alpha mode 5, group 10",
         [](ColorFormatConversionRenderParameters& r) {
             SetGroup(r, 10);
             r.mTransferFunctionsDecode.mParameters[3].mTransferFunctionMode = 5;
         },
         false},
        {"encode alpha mode 2, every stage left out",
         [](ColorFormatConversionRenderParameters& r) {
             SetGroup(r, 31);
             r.mTransferFunctionsEncode.mParameters[3].mTransferFunctionMode = 2;
         },
         false},
        {"unequal decode modes and decode alpha mode 2",
         [](ColorFormatConversionRenderParameters& r) {
             r.mTransferFunctionsDecode.mParameters[1].mTransferFunctionMode = 4;
             r.mTransferFunctionsDecode.mParameters[3].mTransferFunctionMode = 2;
         },
         false},
        {"flag bytes 0x80 and 2 count as set",
         [](ColorFormatConversionRenderParameters& r) {
             SetGroup(r, 0);
             r.mIsBypassMatrixEncode = 0x80;
             r.mIsBypassMatrixDecode = 2;
         },
         true},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        for (const Area area : {Area(0, 3, 0, 2), Area(0, 3, 2, 1), Area(3, 2, 0, 2)}) {
            ColorFormatConversionRenderParameters r;
            r.mImageFormatConversionParameters = FullHead(4, 3);
            c.mutate(r);
            Image src(4, 3, 4);
            for (PixelFloat& p : src.pixels)
                p = RandomPixel(rng);
            Image dst(4, 3, 4, kSentinel);
            const std::vector<PixelFloat> before = dst.pixels;
            EXPECT_EQ(Convert(src, dst, area, r), c.expected) << c.name;
            const bool empty = area.yStart > area.yEnd || area.xStart > area.xEnd;
            if (!c.expected || empty) {
                EXPECT_EQ(std::memcmp(dst.pixels.data(), before.data(), before.size() * sizeof(PixelFloat)), 0)
                    << c.name << " wrote pixels";
            }
        }
    }
}

// Line mapping on an 8-line image: for each destination memory line, the
// source line whose pixels it receives (times 2, through a decode matrix),
// or -1 for the default pixel.
TEST(ColourFormatKernel, LineOffsetFlipsAndWindowsMapLines)
{
    struct Case {
        const char* name;
        std::int8_t lineOffset;
        bool flipSrc, flipDst;
        std::int32_t dstFirstLine, dstLastLine;
        std::int32_t expected[8];
    } cases[] = {
        {"offset +1", 1, false, false, 0, 7, {-1, 0, 1, 2, 3, 4, 5, 6}},
        {"offset -1", -1, false, false, 0, 7, {1, 2, 3, 4, 5, 6, 7, -1}},
        {"source flipped", 0, true, false, 0, 7, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"destination flipped", 0, false, true, 0, 7, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"both flipped", 0, true, true, 0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"destination window tested before its flip", 0, false, true, 0, 2, {-1, -1, -1, -1, -1, 2, 1, 0}},
        {"offset +1 before the source flip", 1, true, false, 0, 7, {-1, 7, 6, 5, 4, 3, 2, 1}},
        {"offset -1, both flipped", -1, true, true, 0, 7, {-1, 0, 1, 2, 3, 4, 5, 6}},
    };
    const PixelFloat defaultPixel = Pixel(FromBits(0x7fc0abcdu), -0.0f, 1e-40f, -kInf);
    for (const Case& c : cases) {
        ColorFormatConversionRenderParameters r;
        SetGroup(r, 30);  // the decode matrix alone
        r.mMatrixDecode.m00 = r.mMatrixDecode.m11 = r.mMatrixDecode.m22 = 2.0f;
        r.mMatrixDecode.alpha_scale = 2.0f;
        r.mImageFormatConversionParameters = FullHead(3, 8);
        ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
        h.mLineOffset = c.lineOffset;
        h.mIsBottomUpSrc = c.flipSrc;
        h.mIsBottomUpDst = c.flipDst;
        h.mActiveAreaDst.yStart = c.dstFirstLine;
        h.mActiveAreaDst.yEnd = c.dstLastLine;
        std::memcpy(h.mDefaultPixel, defaultPixel.mComponents, sizeof h.mDefaultPixel);
        Image src(3, 8, 3);
        for (std::int32_t row = 0; row < 8; ++row) {
            for (std::int32_t x = 0; x < 3; ++x)
                src.At(row, x) = Pixel(static_cast<float>(row), static_cast<float>(x), 0.25f, 0.5f);
        }
        Image dst(3, 8, 3, kSentinel);
        ASSERT_TRUE(Convert(src, dst, WholeArea(3, 8), r)) << c.name;
        for (std::int32_t row = 0; row < 8; ++row) {
            for (std::int32_t x = 0; x < 3; ++x) {
                const PixelFloat expected = c.expected[row] < 0
                                                ? defaultPixel
                                                : Pixel(2.0f * static_cast<float>(c.expected[row]),
                                                        2.0f * static_cast<float>(x), 0.5f, 1.0f);
                EXPECT_TRUE(kernelref::IdenticalPixel(dst.At(row, x), expected))
                    << c.name << ": line " << row << " column " << x << " is " << kernelref::Describe(dst.At(row, x))
                    << ", expected " << kernelref::Describe(expected);
            }
        }
    }
}

// Columns outside either window get the default pixel; pixels outside the
// area are not touched.
TEST(ColourFormatKernel, ColumnWindowsAndAreaBounds)
{
    ColorFormatConversionRenderParameters r;
    SetGroup(r, 31);
    r.mImageFormatConversionParameters = FullHead(8, 2);
    r.mImageFormatConversionParameters.mActiveAreaSrc.xStart = 2;
    r.mImageFormatConversionParameters.mActiveAreaDst.xEnd = 4;
    r.mImageFormatConversionParameters.mDefaultPixel[0] = 9.0f;
    Image src(8, 2, 8);
    for (std::int32_t x = 0; x < 8; ++x)
        src.At(1, x) = Pixel(static_cast<float>(x), 0, 0, 0);
    Image dst(8, 2, 8, kSentinel);
    ASSERT_TRUE(Convert(src, dst, Area(1, 6, 1, 1), r));
    const float expected[8] = {-7, 9, 2, 3, 4, 9, 9, -7};
    for (std::int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(dst.At(1, x).mComponents[0], expected[x]) << "column " << x;
    for (std::int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(dst.At(0, x).mComponents[0], -7.0f) << "line 0 was touched";
}

// Products and sums are rounded one by one, in the stated order.
TEST(ColourFormatKernel, MatrixArithmetic)
{
    const float a = 1.0f + std::ldexp(1.0f, -12);
    const float b = 1.0f + std::ldexp(1.0f, -11);
    ASSERT_NE(static_cast<double>(a) * a - b, 0.0);  // only a fused multiply-add sees the difference

    ColorFormatConversionRenderParameters r;
    SetGroup(r, 27);  // the colour-space matrix alone
    MatrixFloat& m = r.mMatrixColorSpace;

    // a x a - b is exactly 0 when the product is rounded before the sum.
    m = MatrixFloat();
    m.m00 = a;
    m.m01 = -b;
    m.alpha_scale = a;
    m.alpha_offset = -b;
    PixelFloat out = RunPixel(Pixel(a, 1.0f, 0.0f, a), r);
    EXPECT_EQ(Bits(out.mComponents[0]), 0u);
    EXPECT_EQ(Bits(out.mComponents[3]), 0u);

    // An identity that is applied is no copy: -0 becomes +0.
    m = MatrixFloat();
    out = RunPixel(Pixel(-0.0f, -0.0f, -0.0f, -0.0f), r);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(Bits(out.mComponents[k]), 0u) << "component " << k;
    // NaN in one colour component reaches all three; infinity makes the
    // others NaN; alpha depends on alpha alone.
    out = RunPixel(Pixel(0.5f, kNaN, 0.25f, 0.75f), r);
    EXPECT_TRUE(std::isnan(out.mComponents[0]) && std::isnan(out.mComponents[1]) && std::isnan(out.mComponents[2]));
    EXPECT_EQ(out.mComponents[3], 0.75f);
    out = RunPixel(Pixel(kInf, 0.5f, 0.25f, 0.75f), r);
    EXPECT_EQ(out.mComponents[0], kInf);
    EXPECT_TRUE(std::isnan(out.mComponents[1]) && std::isnan(out.mComponents[2]));
    // Nothing is clamped.
    m.m00 = m.m11 = m.m22 = 2.0f;
    out = RunPixel(Pixel(0.75f, -0.25f, 1.0f, 1.0f), r);
    EXPECT_TRUE(kernelref::IdenticalPixel(out, Pixel(1.5f, -0.5f, 2.0f, 1.0f)));

    // The decode and encode matrices alone (group 14): identities keep 2.5.
    ColorFormatConversionRenderParameters keep;
    SetGroup(keep, 14);
    EXPECT_EQ(RunPixel(Pixel(2.5f, -2.5f, 2.5f, 2.5f), keep).mComponents[0], 2.5f);

    // Alpha through three matrices: scales 2, 1, 1 and offsets 0, 0.25, 0.
    ColorFormatConversionRenderParameters alpha;
    SetGroup(alpha, 10);
    alpha.mMatrixDecode.alpha_scale = 2.0f;
    alpha.mMatrixColorSpace.alpha_offset = 0.25f;
    EXPECT_EQ(RunPixel(Pixel(0, 0, 0, 0.5f), alpha).mComponents[3], 1.25f);

    // Without matrices alpha passes bit for bit, whatever the curves do.
    ColorFormatConversionRenderParameters curves;
    SetGroup(curves, 21);
    std::mt19937 rng(5);
    curves.mTransferFunctionsDecode = RandomSet(ColorFormats::TransferFunctionModePQ, true, rng);
    curves.mTransferFunctionsEncode = RandomSet(ColorFormats::TransferFunctionModeLogC, false, rng);
    for (const float a3 : {FromBits(0x7fc05555u), -0.0f, 1e-40f, -kInf})
        EXPECT_EQ(Bits(RunPixel(Pixel(0.5f, 0.5f, 0.5f, a3), curves).mComponents[3]), Bits(a3));
}

// The vector matrix steps of the kernels, on one pixel and on four
// transposed ones, give what ApplyMatrixFloat gives.
TEST(ColourFormatKernel, VectorMatrixStepEqualsThePlainStep)
{
    std::mt19937 rng(27);
    for (int i = 0; i < 20000; ++i) {
        MatrixFloat m = RandomMatrix(rng);
        if (i % 4 == 0) {
            m.m01 = RandomValue(rng);
            m.off2 = RandomValue(rng);
            m.alpha_scale = RandomValue(rng);
        }
        const PixelFloat in = RandomPixel(rng);
        PixelFloat plain;
        CEC::ApplyMatrixFloat(&plain, &in, &m);
        PixelFloat vector;
        CEC::StorePixel(&vector, CEC::MatrixFloatStep(m).Apply(CEC::LoadPixel(&in)));
        ASSERT_TRUE(kernelref::SamePixel(vector, plain))
            << kernelref::Describe(in) << ": " << kernelref::Describe(vector) << " vs " << kernelref::Describe(plain);
        ASSERT_TRUE(kernelref::SamePixel(kernelref::Matrix(in, m), plain));

        PixelFloat four[4] = {in, RandomPixel(rng), RandomPixel(rng), RandomPixel(rng)};
        PixelFloat quad[4];
        CEC::StoreQuad(quad, CEC::MatrixFloatStep(m).Apply4(CEC::LoadQuad(four)));
        for (unsigned j = 0; j < 4; ++j) {
            CEC::ApplyMatrixFloat(&plain, &four[j], &m);
            ASSERT_TRUE(kernelref::SamePixel(quad[j], plain))
                << kernelref::Describe(four[j]) << ": " << kernelref::Describe(quad[j]) << " vs "
                << kernelref::Describe(plain);
        }
    }
}

TransferFunctionRenderParameters Curve(std::int32_t mode, float gamma = 1, float linSlope = 1, float scale = 1,
                                       float offset = 0, float threshold = 0)
{
    TransferFunctionRenderParameters p;
    p.mTransferFunctionMode = mode;
    p.mGamma = gamma;
    p.mLinSlope = linSlope;
    p.mScale = scale;
    p.mOffset = offset;
    p.mThreshold = threshold;
    return p;
}

TransferFunctionRenderParameters LogCCurve()
{
    TransferFunctionRenderParameters p = Curve(ColorFormats::TransferFunctionModeLogC);
    const float values[8] = {0.01f, 5.5f, 0.05f, 0.25f, 0.39f, 5.37f, 0.09f, 0.1437f};
    std::memcpy(p.mLogC, values, sizeof values);
    return p;
}

const float kLutNodes[3] = {0.0f, 10.0f, 20.0f};

TransferFunctionRenderParameters ThreeNodeLut()
{
    TransferFunctionRenderParameters p = Curve(ColorFormats::TransferFunctionModeLut1d);
    p.mLut1d.mpLut = kLutNodes;
    p.mLut1d.mMaxIndex = 2.0f;
    p.mLut1d.mScale = 2.0f;
    return p;
}

// One stage alone through the kernel: the decode stage (group 29) or the
// encode stage (group 23), the record on every colour component.
float ThroughStage(bool decode, const TransferFunctionRenderParameters& p, float x)
{
    ColorFormatConversionRenderParameters r;
    SetGroup(r, decode ? 29 : 23);
    TransferFunctionRenderParametersContainer& set = decode ? r.mTransferFunctionsDecode : r.mTransferFunctionsEncode;
    for (unsigned k = 0; k < 3; ++k)
        set.mParameters[k] = p;
    const PixelFloat out = RunPixel(Pixel(x, x, x, 0.5f), r);
    EXPECT_EQ(Bits(out.mComponents[1]), Bits(out.mComponents[0]));
    EXPECT_EQ(Bits(out.mComponents[2]), Bits(out.mComponents[0]));
    EXPECT_EQ(out.mComponents[3], 0.5f);
    return out.mComponents[0];
}

// The curves' known values. Exact rows compare bits; the others, worked out
// in double precision, hold within 5e-5 relative (single-precision powers
// near 1 lose digits, the PQ decode most).
TEST(ColourFormatKernel, TransferStagesGiveTheKnownValues)
{
    const float nan = kNaN;
    struct Case {
        const char* name;
        bool decode;
        TransferFunctionRenderParameters curve;
        float x;
        float expected;
        bool exact;
    } cases[] = {
        {"gamma 2", true, Curve(2, 2.0f), -0.25f, -0.0625f, true},
        {"gamma 2 of -0", true, Curve(2, 2.0f), -0.0f, -0.0f, true},
        {"gamma 2 of NaN", true, Curve(2, 2.0f), nan, nan, true},
        {"gamma 2 of -inf", true, Curve(2, 2.0f), -kInf, -kInf, true},
        {"gamma 2 of -0.5, encode", false, Curve(2, 2.0f), -0.5f, -0.25f, true},
        {"scaled gamma decode", true, Curve(3, 2.0f, 1, 4.0f), -0.5f, -1.0f, true},
        {"scaled gamma encode", false, Curve(3, 0.5f, 1, 4.0f), -0.5f, -1.4142135f, false},
        {"segment decode, linear part", true, Curve(4, 2.0f, 2.0f, 1.0f, 0.0f, 0.5f), 0.25f, 0.5f, true},
        {"segment decode, tie takes the power", true, Curve(4, 2.0f, 2.0f, 1.0f, 0.0f, 0.5f), 0.5f, 0.25f, true},
        {"segment decode, odd", true, Curve(4, 2.0f, 2.0f, 1.0f, 0.0f, 0.5f), -0.5f, -0.25f, true},
        {"segment decode of NaN", true, Curve(4, 2.0f, 2.0f, 1.0f, 0.0f, 0.5f), nan, nan, true},
        {"segment decode of +inf", true, Curve(4, 2.0f, 2.0f, 1.0f, 0.0f, 0.5f), kInf, kInf, true},
        {"segment decode, NaN threshold", true, Curve(4, 2.0f, 2.0f, 1.0f, 0.0f, nan), 0.25f, 0.5f, true},
        {"segment decode, NaN threshold, negative", true, Curve(4, 2.0f, 2.0f, 1.0f, 0.0f, nan), -0.25f, -0.5f, true},
        {"segment decode, unused power part is NaN", true, Curve(4, 2.2f, 2.0f, 1.0f, -0.5f, 0.5f), 0.1f, 0.2f, true},
        {"segment encode, sign of x", false, Curve(4, 2.0f, 2.0f, 3.0f, -1.0f, 0.5f), 0.5f, 0.25f, true},
        {"segment encode, negative", false, Curve(4, 2.0f, 2.0f, 3.0f, -1.0f, 0.5f), -0.5f, -0.25f, true},
        {"PQ decode of 0", true, Curve(5), 0.0f, 0.0f, true},
        {"PQ decode of 1", true, Curve(5), 1.0f, 1.0f, true},
        {"PQ decode of 0.5", true, Curve(5), 0.5f, 0.0092245709f, false},
        {"PQ decode of -0.5", true, Curve(5), -0.5f, 0.0f, true},
        {"PQ decode of 7e-7", true, Curve(5), 7.0e-7f, 0.0f, true},
        {"PQ decode of 2", true, Curve(5), 2.0f, nan, true},
        {"PQ decode of +inf", true, Curve(5), kInf, nan, true},
        {"PQ encode of 1", false, Curve(5), 1.0f, 1.0f, true},
        {"PQ encode of 0", false, Curve(5), 0.0f, 7.309559e-07f, false},
        {"PQ encode of -0.1", false, Curve(5), -0.1f, 7.309559e-07f, false},
        {"PQ encode of 2", false, Curve(5), 2.0f, 1.0714614f, false},
        {"PQ encode of 100", false, Curve(5), 100.0f, 1.4191073f, false},
        {"PQ encode of +inf", false, Curve(5), kInf, nan, true},
        {"LogC encode at the cut", false, LogCCurve(), 0.01f, 0.1437f, false},
        {"LogC encode of 0.5", false, LogCCurve(), 0.5f, 0.5017895f, false},
        {"LogC encode of -0.2", false, LogCCurve(), -0.2f, -0.984f, false},
        {"LogC encode of NaN", false, LogCCurve(), nan, nan, true},
        {"LogC decode at the cut", true, LogCCurve(), 0.1437f, 0.01f, false},
        {"LogC decode of 0.5", true, LogCCurve(), 0.5f, 0.49167795f, false},
        {"LogC decode of -0.2", true, LogCCurve(), -0.2f, -0.05400373f, false},
        {"LogC decode of NaN", true, LogCCurve(), nan, nan, true},
        {"LUT 0.25", true, ThreeNodeLut(), 0.25f, 5.0f, true},
        {"LUT 0.5", true, ThreeNodeLut(), 0.5f, 10.0f, true},
        {"LUT 1", true, ThreeNodeLut(), 1.0f, 20.0f, true},
        {"LUT 7", false, ThreeNodeLut(), 7.0f, 20.0f, true},
        {"LUT -1", false, ThreeNodeLut(), -1.0f, 0.0f, true},
        {"LUT NaN", true, ThreeNodeLut(), nan, 20.0f, true},
    };
    for (const Case& c : cases) {
        const float got = ThroughStage(c.decode, c.curve, c.x);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        else if (c.exact)
            EXPECT_EQ(Bits(got), Bits(c.expected)) << c.name << ": " << got;
        else
            EXPECT_NEAR(got, c.expected, 5e-5f * std::fabs(c.expected)) << c.name << ": " << got;
    }

    // Each component uses its own record.
    ColorFormatConversionRenderParameters r;
    SetGroup(r, 29);
    r.mTransferFunctionsDecode.mParameters[0] = Curve(2, 2.0f);
    r.mTransferFunctionsDecode.mParameters[1] = Curve(2, 1.0f);
    r.mTransferFunctionsDecode.mParameters[2] = Curve(2, 0.5f);
    EXPECT_TRUE(kernelref::IdenticalPixel(RunPixel(Pixel(0.25f, 0.25f, 0.25f, 1.0f), r),
                                          Pixel(0.0625f, 0.25f, 0.5f, 1.0f)));
}

// Values from every corner of the float range, about 70000.
std::vector<float> DenseGrid()
{
    std::vector<float> values;
    for (std::uint32_t bits = 0; bits < 0xffffffffu - 0xffffu; bits += 0x10001u)
        values.push_back(FromBits(bits));
    for (int i = -20000; i <= 20000; ++i)
        values.push_back(static_cast<float>(i) / 8000.0f);
    return values;
}

// Each stage gives, per component, exactly what the evaluators
// TransferFunctionDecode and TransferFunctionEncode give for its record.
TEST(ColourFormatKernel, StagesEqualTheEvaluators)
{
    const std::vector<float> grid = DenseGrid();
    std::mt19937 rng(24102);
    for (std::int32_t mode = 2; mode <= 7; ++mode) {
        for (const bool decode : {true, false}) {
            ColorFormatConversionRenderParameters r;
            SetGroup(r, decode ? 29 : 23);
            TransferFunctionRenderParametersContainer& set =
                decode ? r.mTransferFunctionsDecode : r.mTransferFunctionsEncode;
            set = RandomSet(mode, decode, rng);
            std::vector<PixelFloat> in(grid.size());
            for (std::size_t i = 0; i < grid.size(); ++i)
                in[i] = Pixel(grid[i], grid[(i + 7) % grid.size()], grid[(i + 13) % grid.size()], grid[i]);
            const std::vector<PixelFloat> out = RunLine(in, r);
            unsigned failures = 0;
            for (std::size_t i = 0; i < in.size() && failures < 5; ++i) {
                for (unsigned k = 0; k < 3; ++k) {
                    const float x = in[i].mComponents[k];
                    const float expected = decode ? CEC::TransferFunctionDecode(x, set.mParameters[k])
                                                  : CEC::TransferFunctionEncode(x, set.mParameters[k]);
                    if (Bits(out[i].mComponents[k]) != Bits(expected)) {
                        ++failures;
                        ADD_FAILURE() << "mode " << mode << (decode ? " decode" : " encode") << " of " << x << " ("
                                      << std::hex << Bits(x) << "): " << out[i].mComponents[k] << " expected "
                                      << expected;
                    }
                }
                ASSERT_EQ(Bits(out[i].mComponents[3]), Bits(in[i].mComponents[3]));
            }
        }
    }
}

// No stage: the passing pixels are copied bit for bit, four per pass and
// one by one, at every width and start.
TEST(ColourFormatKernel, CopyCellAtWidthsOneToNine)
{
    std::mt19937 rng(31);
    ColorFormatConversionRenderParameters r;
    SetGroup(r, 31);
    for (std::uint64_t width = 1; width <= 9; ++width) {
        for (std::uint64_t start = 0; start < 3; ++start) {
            r.mImageFormatConversionParameters = FullHead(12, 3);
            r.mImageFormatConversionParameters.mActiveAreaDst.xEnd = 9;
            r.mImageFormatConversionParameters.mDefaultPixel[2] = FromBits(0xff812345u);
            PixelFloat defaultPixel;
            std::memcpy(defaultPixel.mComponents, r.mImageFormatConversionParameters.mDefaultPixel, 16);
            Image src(12, 3, 12);
            for (PixelFloat& p : src.pixels)
                p = RandomPixel(rng);
            Image dst(12, 3, 13, kSentinel);
            const std::int64_t first = static_cast<std::int64_t>(start);
            const std::int64_t last = first + static_cast<std::int64_t>(width) - 1;
            ASSERT_TRUE(Convert(src, dst, Area(start, start + width - 1, 0, 2), r));
            for (std::int64_t row = 0; row < 3; ++row) {
                for (std::int64_t x = 0; x < 13; ++x) {
                    const PixelFloat expected =
                        x < first || x > last ? kSentinel : (x <= 9 ? src.At(row, x) : defaultPixel);
                    EXPECT_TRUE(kernelref::IdenticalPixel(dst.At(row, x), expected))
                        << "width " << width << " start " << start << " column " << x;
                }
            }
        }
    }
}

// Eight threads converting disjoint bands write what one call writes.
TEST(ColourFormatKernel, DisjointBandsOnEightThreadsEqualOneCall)
{
    std::mt19937 rng(8);
    ColorFormatConversionRenderParameters r = CellRecord(0, 7, 5, rng);
    r.mImageFormatConversionParameters = FullHead(64, 64);
    r.mImageFormatConversionParameters.mIsBottomUpDst = 1;
    Image src(64, 64, 64);
    for (PixelFloat& p : src.pixels)
        p = RandomPixel(rng);
    Image whole(64, 64, 64), bands(64, 64, 64);
    ASSERT_TRUE(Convert(src, whole, WholeArea(64, 64), r));
    std::vector<std::thread> threads;
    bool results[8] = {};
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            results[t] = Convert(src, bands, Area(0, 63, 8 * t, 8 * t + 7), r);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const bool ok : results)
        EXPECT_TRUE(ok);
    EXPECT_EQ(std::memcmp(whole.pixels.data(), bands.pixels.data(), whole.pixels.size() * sizeof(PixelFloat)), 0);
}

// Line 65535 of an image whose lines are 32769 pixels apart lies beyond
// 2^31 pixels: its address is formed in 64 bits. The image is reserved, not
// backed; only the touched page is.
TEST(ColourFormatKernel, RowOffsetsBeyondTwoToTheThirtyOnePixels)
{
    const std::uint64_t pitch = 32769, lines = 65536;
    const std::size_t bytes = pitch * lines * sizeof(PixelFloat);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve " << bytes << " bytes of address space";
    PixelFloat* image = static_cast<PixelFloat*>(memory);
    PixelFloat* last = image + (lines - 1) * pitch;
    ASSERT_GT(static_cast<std::uint64_t>(last - image), std::uint64_t(1) << 31);
    last[1] = Pixel(1.0f, 2.0f, 3.0f, 0.5f);

    ColorFormatConversionRenderParameters r;
    SetGroup(r, 30);
    r.mMatrixDecode.m00 = r.mMatrixDecode.m11 = r.mMatrixDecode.m22 = 2.0f;
    r.mImageFormatConversionParameters = FullHead(4, 65536);
    EXPECT_TRUE(pcfalgorithms_cpu_cec_color_format_conversion(image, pitch, image, pitch,
                                                              Area(1, 1, lines - 1, lines - 1), r));
    EXPECT_TRUE(kernelref::IdenticalPixel(last[1], Pixel(2.0f, 4.0f, 6.0f, 0.5f)));
    munmap(memory, bytes);
}

}  // namespace
