// The chroma-sampling kernel against the plain filter of
// ColourKernelReference and against sums worked out by hand.
#include "testing/pcf/ColourKernelReference.h"
#include "ColourKernelTestSupport.h"

#include "pcf/pcf/ConversionStepParameters.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

using namespace ProcessingCoreFramework;
using namespace kerneltest;
using DataTypes::ChromaSamplingConversionRenderParameters;
using kernelref::Bits;
using kernelref::FromBits;

// Fills destination images before a run, so that a pixel the kernel did not write can be told from
// one it did.
const PixelFloat kSentinel = [] {
    PixelFloat p;
    for (float& c : p.mComponents)
        c = -7.0f;
    return p;
}();

PixelFloat Pixel(float c0, float c1, float c2, float a)
{
    PixelFloat p;
    p.mComponents[0] = c0;
    p.mComponents[1] = c1;
    p.mComponents[2] = c2;
    p.mComponents[3] = a;
    return p;
}

void Filter(const Image& src, Image& dst, const Area& area, const ChromaSamplingConversionRenderParameters& r)
{
    pcfalgorithms_cpu_cec_chroma_sampling_conversion(src.pixels.data(), src.pitch, dst.pixels.data(), dst.pitch, area,
                                                     r);
}

// Leaves the image format head to the caller, who has to set it before filtering. The list must
// fit into mTaps, since std::copy does not check the length of its target.
ChromaSamplingConversionRenderParameters Taps(std::initializer_list<float> taps, float offset)
{
    ChromaSamplingConversionRenderParameters r;
    r.mFilterMode = 1;
    r.mNumTaps = static_cast<std::uint8_t>(taps.size());
    std::copy(taps.begin(), taps.end(), r.mTaps);
    r.mOffset = offset;
    return r;
}

// Random images, windows, flips, line offsets, tap counts (0 and more than
// 15 included), taps and offsets: the kernel writes what the plain filter
// writes, also across its chunks of 256 columns.
TEST(ChromaKernel, MatchesThePlainFilter)
{
    // The fixed seed makes the rounds repeat from run to run. Each draw shifts all later ones, so
    // a draw added or removed here changes the inputs of the following rounds.
    std::mt19937 rng(26103);
    // The widths up to 8 are narrower than the longest filter, so neighbours fall outside the
    // image; 600 columns need three chunks, 256 + 256 + 88.
    const std::int32_t widths[] = {1, 2, 3, 5, 8, 31, 64, 300, 600};
    const unsigned counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 14, 15, 16, 200};
    // Counts over all rounds, so that one broken kernel prints at most 20 pixels and not whole
    // images.
    unsigned failures = 0;
    for (int round = 0; round < 300; ++round) {
        const std::int32_t width = widths[rng() % (sizeof widths / sizeof widths[0])];
        const std::int32_t height = 1 + static_cast<std::int32_t>(rng() % 4);
        ChromaSamplingConversionRenderParameters r;
        r.mFilterMode = 1;
        r.mNumTaps = static_cast<std::uint8_t>(counts[rng() % (sizeof counts / sizeof counts[0])]);
        // All taps get a value, also those past mNumTaps, so a kernel that reads too many of them
        // gives a different sum.
        for (float& t : r.mTaps)
            t = std::uniform_real_distribution<float>(-0.5f, 1.0f)(rng);
        r.mOffset = round % 3 == 0 ? 0.0f : std::uniform_real_distribution<float>(0.0f, 1024.0f)(rng);

        ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
        h = FullHead(width, height);
        // Draws an inclusive range that is never empty and stays inside 0 to size - 1. Half of the
        // draws pin first to 0 and half pin last to the end. With size 8 and first 3, a free last
        // is 3 + (0 to 4), so 3 to 7.
        auto range = [&rng](std::int32_t size, std::int32_t& first, std::int32_t& last) {
            first = rng() % 2 ? 0 : static_cast<std::int32_t>(rng() % static_cast<unsigned>(size));
            last = rng() % 2 ? size - 1 : first + static_cast<std::int32_t>(rng() % static_cast<unsigned>(size - first));
        };
        // The two windows are drawn separately, so they may overlap in part or not at all.
        range(width, h.mActiveAreaSrc.xStart, h.mActiveAreaSrc.xEnd);
        range(height, h.mActiveAreaSrc.yStart, h.mActiveAreaSrc.yEnd);
        range(width, h.mActiveAreaDst.xStart, h.mActiveAreaDst.xEnd);
        range(height, h.mActiveAreaDst.yStart, h.mActiveAreaDst.yEnd);
        h.mIsBottomUpSrc = rng() % 2;
        h.mIsBottomUpDst = rng() % 2;
        // The cast to int comes before the subtraction, because 0 - 1 would wrap around in the
        // unsigned type of the generator. The result is -1, 0 or 1.
        h.mLineOffset = static_cast<std::int8_t>(static_cast<int>(rng() % 3) - 1);
        const PixelFloat fill = RandomPixel(rng);
        std::memcpy(h.mDefaultPixel, fill.mComponents, sizeof fill.mComponents);
        std::int32_t x0, x1, y0, y1;
        range(width, x0, x1);
        range(height, y0, y1);
        const Area area(static_cast<std::uint64_t>(x0), static_cast<std::uint64_t>(x1), static_cast<std::uint64_t>(y0),
                        static_cast<std::uint64_t>(y1));

        // The source pitch differs from that of the destinations, so a kernel that mixes up the
        // two reads or writes the wrong line.
        Image src(width, height, width + 3);
        for (PixelFloat& p : src.pixels)
            p = round % 2 ? RandomPixel(rng) : Pixel(RandomValue(rng), std::uniform_real_distribution<float>(0, 1023)(rng),
                                                     std::uniform_real_distribution<float>(0, 1023)(rng), RandomValue(rng));
        // The extra column in each line is padding. It must keep the sentinel, and the comparison
        // below covers it along with the pixels outside the area.
        Image expected(width, height, width + 1, kSentinel);
        Image ours(width, height, width + 1, kSentinel);
        kernelref::ChromaSamplingConversion(src.pixels.data(), src.pitch, expected.pixels.data(), expected.pitch, area,
                                            r);
        Filter(src, ours, area, r);
        for (std::size_t i = 0; i < ours.pixels.size() && failures < 20; ++i) {
            if (!kernelref::SamePixel(ours.pixels[i], expected.pixels[i])) {
                ++failures;
                ADD_FAILURE() << "round " << round << " taps " << unsigned(r.mNumTaps) << " pixel " << i << ": "
                              << kernelref::Describe(ours.pixels[i]) << " expected "
                              << kernelref::Describe(expected.pixels[i]);
            }
        }
    }
}

// One line, chroma c1(x) = x and c2(x) = 2x, taps (1, 1) around 0, default
// chroma (1000, 2000): each result names the samples it summed.
TEST(ChromaKernel, WindowsAndNeighbours)
{
    // Components 0 and 3 are negative markers: a filtered pixel takes these two from the source, a
    // pixel outside a window takes them from here.
    const PixelFloat defaultPixel = Pixel(-1.0f, 1000.0f, 2000.0f, -2.0f);
    struct Case {
        const char* name;
        std::uint64_t areaFirst, areaLast;
        std::int64_t x;
        // At column 5 the left neighbour 4 lies before the source window, so the sum is 5 + 1000 +
        // 6 = 1011. The real sums are positive, which leaves -1 free as a marker.
        float c1;  // -1: the default pixel
    } cases[] = {
        {"outside the source window: the whole default pixel", 4, 31, 4, -1},
        {"first column of the source window: left neighbour from the default", 4, 31, 5, 5 + 1000 + 6},
        {"inside", 4, 31, 6, 6 + 5 + 7},
        {"last column of the destination window reads beyond it", 4, 31, 25, 25 + 24 + 26},
        {"outside the destination window", 4, 31, 26, -1},
        {"a neighbour outside the area is read from the source", 10, 12, 10, 10 + 9 + 11},
        {"last column of the source window, outside the destination window", 30, 30, 30, -1},
    };
    for (const Case& c : cases) {
        ChromaSamplingConversionRenderParameters r = Taps({1.0f, 1.0f}, 0.0f);
        ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
        h = FullHead(40, 1);
        // Together with the destination window 3 to 25 this leaves columns 5 to 25 to be filtered;
        // the rest of the area gets the default pixel.
        h.mActiveAreaSrc.xStart = 5;
        h.mActiveAreaSrc.xEnd = 30;
        h.mActiveAreaDst.xStart = 3;
        h.mActiveAreaDst.xEnd = 25;
        std::memcpy(h.mDefaultPixel, defaultPixel.mComponents, 16);
        Image src(40, 1, 40);
        // Component 0 is a NaN that carries the column number in its low bits. It shows which
        // column was copied, and since a NaN never equals itself it has to be compared through
        // Bits.
        for (std::int64_t x = 0; x < 40; ++x)
            src.At(0, x) = Pixel(FromBits(0x7fc00000u + static_cast<std::uint32_t>(x)), static_cast<float>(x),
                                 2.0f * static_cast<float>(x), -static_cast<float>(x));
        Image dst(40, 1, 40, kSentinel);
        Filter(src, dst, Area(c.areaFirst, c.areaLast, 0, 0), r);
        const PixelFloat& got = dst.At(0, c.x);
        if (c.c1 < 0) {
            EXPECT_TRUE(kernelref::IdenticalPixel(got, defaultPixel)) << c.name << ": " << kernelref::Describe(got);
            continue;
        }
        // Exact comparison works because the sums are small whole numbers, which a float holds
        // without rounding.
        EXPECT_EQ(got.mComponents[1], c.c1) << c.name;
        // Both the samples and the default of the second chroma are twice those of the first, so
        // its sum is doubled too.
        EXPECT_EQ(got.mComponents[2], 2.0f * c.c1) << c.name;
        EXPECT_EQ(Bits(got.mComponents[0]), Bits(src.At(0, c.x).mComponents[0])) << c.name;
        EXPECT_EQ(Bits(got.mComponents[3]), Bits(src.At(0, c.x).mComponents[3])) << c.name;
        EXPECT_TRUE(kernelref::IdenticalPixel(dst.At(0, static_cast<std::int64_t>(c.areaFirst) - 1), kSentinel))
            << c.name << ": a pixel before the area was written";
    }

    // The last column of the source window inside the destination window.
    ChromaSamplingConversionRenderParameters r = Taps({1.0f, 1.0f}, 0.0f);
    r.mImageFormatConversionParameters = FullHead(8, 1);
    // In the table column 30 ends the source window but lies outside the destination window, so
    // the missing right neighbour is tested here: 5 + 4 + 1000 = 1009.
    r.mImageFormatConversionParameters.mActiveAreaSrc.xEnd = 5;
    r.mImageFormatConversionParameters.mDefaultPixel[1] = 1000.0f;
    Image src(8, 1, 8);
    for (std::int64_t x = 0; x < 8; ++x)
        src.At(0, x) = Pixel(0, static_cast<float>(x), 0, 0);
    Image dst(8, 1, 8);
    Filter(src, dst, WholeArea(8, 1), r);
    EXPECT_EQ(dst.At(0, 5).mComponents[1], 5.0f + 4.0f + 1000.0f);
}

// 15 taps reach distance 27; the samples at even distances carry no weight
// and are not read (they hold NaN here).
TEST(ChromaKernel, FifteenTapsReachDistanceTwentySeven)
{
    ChromaSamplingConversionRenderParameters r;
    r.mNumTaps = 15;
    r.mTaps[0] = 1.0f;
    // Tap k above 0 weighs the two samples at distance 2k - 1, so tap 14 reaches 27. Around column
    // 30 these are columns 3 and 57.
    r.mTaps[14] = 1.0f;
    r.mImageFormatConversionParameters = FullHead(61, 1);
    Image src(61, 1, 61);
    for (std::int64_t x = 0; x < 61; ++x) {
        const std::int64_t distance = x > 30 ? x - 30 : 30 - x;
        // Even a read with weight 0 would be noticed, because 0 times NaN is NaN and would spoil
        // the sum.
        const float chroma = distance % 2 == 0 && distance != 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        src.At(0, x) = Pixel(0, chroma, chroma, 0);
    }
    src.At(0, 30) = Pixel(0, 1.0f, 1.0f, 0);
    src.At(0, 3) = Pixel(0, 5.0f, 50.0f, 0);
    src.At(0, 57) = Pixel(0, 7.0f, 70.0f, 0);
    Image dst(61, 1, 61);
    Filter(src, dst, Area(30, 30, 0, 0), r);
    // The centre and the two far samples add up to 1 + 5 + 7 = 13 here and to 1 + 50 + 70 = 121 in
    // the second chroma.
    EXPECT_EQ(dst.At(0, 30).mComponents[1], 13.0f);
    EXPECT_EQ(dst.At(0, 30).mComponents[2], 121.0f);

    // A count above 15 reads the same 15 taps.
    Image capped(61, 1, 61);
    r.mNumTaps = 200;
    Filter(src, capped, Area(30, 30, 0, 0), r);
    EXPECT_TRUE(kernelref::IdenticalPixel(capped.At(0, 30), dst.At(0, 30)));
}

// Every sum adds the left product, then the right one, each rounded:
// 1 + 2^-24 + 2^-24 stays 1, where weighing the pair's sum would give
// 1 + 2^-23. A fused multiply-add would keep 2^-24 of a x a - b.
TEST(ChromaKernel, SumsRoundLeftThenRight)
{
    // Half the distance from 1 to the next float. Adding it to 1 is a tie that rounds back to the
    // even neighbour 1, and the second addition does the same.
    const float tiny = std::ldexp(1.0f, -24);
    ChromaSamplingConversionRenderParameters r = Taps({1.0f, 1.0f}, 0.0f);
    r.mImageFormatConversionParameters = FullHead(3, 1);
    Image src(3, 1, 3);
    src.At(0, 0) = Pixel(0, tiny, tiny, 0);
    src.At(0, 1) = Pixel(0, 1.0f, 1.0f, 0);
    src.At(0, 2) = Pixel(0, tiny, tiny, 0);
    Image dst(3, 1, 3);
    Filter(src, dst, Area(1, 1, 0, 0), r);
    EXPECT_EQ(dst.At(0, 1).mComponents[1], 1.0f);
    // Shows that the inputs can tell the two orders apart: adding the tiny values first gives
    // 2^-23, a full float step above 1.
    const float pairForm = 1.0f + (tiny + tiny) * 1.0f;
    EXPECT_NE(pairForm, 1.0f);

    // The exact square of a is 1 + 2^-11 + 2^-24, which rounds to 1 + 2^-11 = b. With the product
    // rounded first, -b + a * a is 0; a fused operation would leave 2^-24.
    const float a = 1.0f + std::ldexp(1.0f, -12);
    const float b = 1.0f + std::ldexp(1.0f, -11);
    ChromaSamplingConversionRenderParameters fma = Taps({1.0f, a}, 0.0f);
    fma.mImageFormatConversionParameters = FullHead(3, 1);
    fma.mImageFormatConversionParameters.mDefaultPixel[1] = 0.0f;
    src.At(0, 0) = Pixel(0, a, a, 0);
    src.At(0, 1) = Pixel(0, -b, -b, 0);
    src.At(0, 2) = Pixel(0, 0.0f, 0.0f, 0);
    Filter(src, dst, Area(1, 1, 0, 0), fma);
    // Comparing the bits with 0 demands positive zero exactly, so no remainder, however small, can
    // pass.
    EXPECT_EQ(Bits(dst.At(0, 1).mComponents[1]), 0u);
}

// With a line offset of +1 the source window is tested on line y - 1 and a
// flipped source reads row H - (y - 1) - 1.
TEST(ChromaKernel, LineOffsetBeforeTheSourceFlip)
{
    // One tap of 1 and chroma equal to the offset leave the chroma unchanged; component 0 holds
    // the row number and shows which row was read.
    ChromaSamplingConversionRenderParameters r = Taps({1.0f}, 512.0f);
    r.mImageFormatConversionParameters = FullHead(2, 4);
    r.mImageFormatConversionParameters.mLineOffset = 1;
    r.mImageFormatConversionParameters.mIsBottomUpSrc = 1;
    r.mImageFormatConversionParameters.mDefaultPixel[0] = 99.0f;
    Image src(2, 4, 2);
    for (std::int64_t row = 0; row < 4; ++row)
        src.At(row, 0) = src.At(row, 1) = Pixel(static_cast<float>(row), 512.0f, 512.0f, 0);
    Image dst(2, 4, 2);
    Filter(src, dst, WholeArea(2, 4), r);
    const float expected[4] = {99.0f, 3.0f, 2.0f, 1.0f};
    for (std::int64_t y = 0; y < 4; ++y)
        EXPECT_EQ(dst.At(y, 0).mComponents[0], expected[y]) << "line " << y;
}

// On constant chroma v, away from the edges, the Driver encode taps give v
// and their decode taps o + 2 (v - o), up to single-precision rounding.
TEST(ChromaKernel, ConstantChromaThroughTheDataSetTaps)
{
    const auto set = DataSetCEC::GetInstance();
    ASSERT_TRUE(set);
    const auto item = set->GetItem<DataItemChromaSamplingFilter>(DataItemsCEC::IDChromaSamplingFiltertaps422_Driver);
    ASSERT_TRUE(item);
    for (const bool encode : {true, false}) {
        CEC::ChromaSamplingConversionParameters params;
        params.mFiltertaps = encode ? item->mFiltertapsEncode : item->mFiltertapsDecode;
        params.mOffset = 512.0;
        // The head is set after this assignment, which replaces r as a whole from the
        // double-precision parameters.
        ChromaSamplingConversionRenderParameters r = params;
        r.mImageFormatConversionParameters = FullHead(64, 1);
        Image src(64, 1, 64, Pixel(0.0f, 700.0f, 300.0f, 1.0f));
        Image dst(64, 1, 64);
        Filter(src, dst, WholeArea(64, 1), r);
        // The filter works on the distance from the offset, and the decode taps sum to 2: 512 + 2
        // * (700 - 512) = 888 and 512 + 2 * (300 - 512) = 88.
        const float v1 = encode ? 700.0f : 512.0f + 2.0f * 188.0f;
        const float v2 = encode ? 300.0f : 512.0f - 2.0f * 212.0f;
        // Column 32 has 32 columns to its left and 31 to its right, more than the longest reach of
        // 27, so no default pixel enters the sum. The tolerance is about 16 float steps at this
        // size.
        EXPECT_NEAR(dst.At(0, 32).mComponents[1], v1, 1e-3f) << (encode ? "encode" : "decode");
        EXPECT_NEAR(dst.At(0, 32).mComponents[2], v2, 1e-3f) << (encode ? "encode" : "decode");
    }
}

// Eight threads filtering disjoint bands write what one call writes.
TEST(ChromaKernel, DisjointBandsOnEightThreadsEqualOneCall)
{
    std::mt19937 rng(88);
    ChromaSamplingConversionRenderParameters r;
    r.mNumTaps = 15;
    for (float& t : r.mTaps)
        t = std::uniform_real_distribution<float>(-0.1f, 0.3f)(rng);
    r.mOffset = 512.0f;
    r.mImageFormatConversionParameters = FullHead(96, 64);
    // Columns 0 to 6 fall outside the source window, so the bands also write default pixels and
    // use them as neighbours.
    r.mImageFormatConversionParameters.mActiveAreaSrc.xStart = 7;
    Image src(96, 64, 96);
    for (PixelFloat& p : src.pixels)
        p = RandomPixel(rng);
    Image whole(96, 64, 96), bands(96, 64, 96);
    Filter(src, whole, WholeArea(96, 64), r);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { Filter(src, bands, Area(0, 95, 8 * t, 8 * t + 7), r); });
    // All threads must end before the images are compared, and before the objects they hold by
    // reference go away.
    for (std::thread& t : threads)
        t.join();
    // The pitch equals the width, so there are no padding columns, and the byte comparison also
    // covers NaN results, which would never compare equal as floats.
    EXPECT_EQ(std::memcmp(whole.pixels.data(), bands.pixels.data(), whole.pixels.size() * sizeof(PixelFloat)), 0);
}

}  // namespace
