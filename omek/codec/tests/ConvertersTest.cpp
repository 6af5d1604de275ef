/*
 * Checks the converters between planar 10-bit 4:2:2 pictures, V210 and the other packed forms,
 * then those between audio sample types. Random pictures go through a pack and unpack round trip.
 * Small hand-made inputs pin down bit layouts, rounding and plane offsets to exact values. Output
 * buffers are often filled beforehand with a value the converter would not write, so that both
 * missing and surplus writes show. The audio tests cover interleaved and planar layouts, first
 * whole frames for decoding, then a range of channels for encoding.
 */
#include "omek/codec/FormatConverters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace avstreamcodec;

// Planar 10-bit 4:2:2 picture with random samples.
struct Planar422 {
    int width, height;
    // Each plane is stored without row padding, one 10-bit sample in each 16-bit element, so a row
    // starts at a plain multiple of the plane's width.
    std::vector<std::uint16_t> y, cb, cr;
    Planar422(int w, int h, unsigned seed) : width(w), height(h)
    {
        // Rounded up, so an odd width keeps a chroma sample for its last pixel: 5 pixels give 3
        // samples.
        const int cw = (w + 1) / 2;
        y.resize(static_cast<size_t>(w) * h);
        cb.resize(static_cast<size_t>(cw) * h);
        cr.resize(static_cast<size_t>(cw) * h);
        std::mt19937 random(seed);
        // One generator fills the planes in turn, so the same size and seed give the same picture.
        // The mask keeps values within 0 to 1023.
        for (auto* plane : {&y, &cb, &cr})
            for (auto& v : *plane)
                v = static_cast<std::uint16_t>(random() & 0x3FF);
    }
    int ChromaWidth() const { return (width + 1) / 2; }
    // 0 is luma, 1 is Cb and any other index gives Cr. The pointer stays valid only while the
    // picture lives and its vectors are not resized.
    const std::uint8_t* Plane(int i) const
    {
        return reinterpret_cast<const std::uint8_t*>(i == 0 ? y.data() : i == 1 ? cb.data() : cr.data());
    }
    // Strides are in bytes, two per sample: a width of 1280 gives 2560 for luma and 1280 for each
    // chroma plane.
    int Stride(int i) const { return 2 * (i == 0 ? width : ChromaWidth()); }
};

TEST(PictureConverters, V210RoundTripKeepsTheLineRemainders)
{
    // Six pixels fill one V210 group. 1280 leaves 2 pixels over and 4096 leaves 4, while 12 and 6
    // leave none, so both partial groups and whole ones are met.
    for (int width : {1280, 4096, 12, 6}) {
        SCOPED_TRACE(width);
        const int height = 3;
        Planar422 source(width, height, static_cast<unsigned>(width));
        const std::uint8_t* planes[3] = {source.Plane(0), source.Plane(1), source.Plane(2)};
        const int strides[3] = {source.Stride(0), source.Stride(1), source.Stride(2)};
        const int pitch = V210LinePitch(width);
        std::vector<std::uint8_t> v210(static_cast<size_t>(pitch) * height, 0xEE);
        PackV210(width, height, planes, strides, v210.data());

        // Another seed than the source's, so an unpacker that left samples unwritten would not
        // pass by finding the right values already there.
        Planar422 back(width, height, 999);
        std::uint8_t* out[3] = {const_cast<std::uint8_t*>(back.Plane(0)), const_cast<std::uint8_t*>(back.Plane(1)),
                                const_cast<std::uint8_t*>(back.Plane(2))};
        UnpackV210ToYuv422p10(width, height, v210.data(), out, strides);
        EXPECT_EQ(back.y, source.y);
        EXPECT_EQ(back.cb, source.cb);
        EXPECT_EQ(back.cr, source.cr);
        // Bytes behind the written part of a line are zero, not what the
        // buffer held (0xEE): a picture packed twice is the same bytes.
        const int written = width / 6 * 16 + (width % 6 >= 4 ? 11 : width % 6 >= 2 ? 6 : 0);
        // A whole group takes 16 bytes. Two left-over pixels are four samples or 40 bits, one full
        // word plus 2 bytes, hence 6; four pixels are 80 bits, two words plus 3 bytes, hence 11.
        // For 1280 pixels that is 213 * 16 + 6 = 3414 bytes.
        for (int y = 0; y < height; ++y)
            for (int x = written; x < pitch; ++x)
                ASSERT_EQ(v210[static_cast<size_t>(y) * pitch + x], 0) << "line " << y << " byte " << x;
    }
}

TEST(PictureConverters, V210GroupLayoutAndPackedForms)
{
    // One group of six pixels with recognisable samples.
    const std::uint16_t y[6] = {1, 2, 3, 4, 5, 6}, cb[3] = {10, 11, 12}, cr[3] = {20, 21, 22};
    const std::uint8_t* planes[3] = {reinterpret_cast<const std::uint8_t*>(y), reinterpret_cast<const std::uint8_t*>(cb),
                                     reinterpret_cast<const std::uint8_t*>(cr)};
    // Six luma and three chroma samples of two bytes each.
    const int strides[3] = {12, 6, 6};
    std::vector<std::uint8_t> v210(128);
    PackV210(6, 1, planes, strides, v210.data());
    std::uint32_t words[4];
    std::memcpy(words, v210.data(), 16);
    // Each word holds three samples from the lowest bit up, at bits 0, 10 and 20, and the order
    // across words is Cb Y Cr Y. The first word is 10 + 1024 + 20971520. Reading whole words this
    // way expects a little-endian host.
    EXPECT_EQ(words[0], 10u | 1u << 10 | 20u << 20);
    EXPECT_EQ(words[1], 2u | 11u << 10 | 3u << 20);
    EXPECT_EQ(words[2], 21u | 4u << 10 | 12u << 20);
    EXPECT_EQ(words[3], 5u | 22u << 10 | 6u << 20);

    std::vector<std::uint8_t> be(16);
    PackYuv422p10Be32(6, 1, planes, strides, be.data());
    // Here the samples sit from the top bit down and the two lowest bits stay empty. The word is
    // 0x02801050, stored high byte first as 02 80 10 50.
    const std::uint32_t first = (10u << 22) | (1u << 12) | (20u << 2);
    EXPECT_EQ(be[0], first >> 24);
    EXPECT_EQ(be[1], (first >> 16) & 0xFF);
    EXPECT_EQ(be[2], (first >> 8) & 0xFF);
    EXPECT_EQ(be[3], first & 0xFF);

    std::vector<std::uint16_t> uyvy16(12);
    PackUyvy16(6, 1, planes, strides, reinterpret_cast<std::uint8_t*>(uyvy16.data()));
    // The same sample order, each moved to the top of 16 bits: Cb 10 becomes 640.
    EXPECT_EQ(uyvy16, (std::vector<std::uint16_t>{10 << 6, 1 << 6, 20 << 6, 2 << 6, 11 << 6, 3 << 6, 21 << 6, 4 << 6,
                                                   12 << 6, 5 << 6, 22 << 6, 6 << 6}));
}

TEST(PictureConverters, V210To420AveragesLinePairsAndLeavesAnOddLastLine)
{
    const int width = 12, height = 3;
    Planar422 source(width, height, 7);
    const std::uint8_t* planes[3] = {source.Plane(0), source.Plane(1), source.Plane(2)};
    const int strides[3] = {source.Stride(0), source.Stride(1), source.Stride(2)};
    std::vector<std::uint8_t> v210(static_cast<size_t>(V210LinePitch(width)) * height);
    PackV210(width, height, planes, strides, v210.data());

    // 0xBEEF lies above the largest 10-bit value, 0x3FF, so an element that still holds it was
    // certainly not written. The chroma planes have a second row only to show that it stays
    // untouched.
    std::vector<std::uint16_t> y(width * height, 0xBEEF), cb(6 * 2, 0xBEEF), cr(6 * 2, 0xBEEF);
    std::uint8_t* out[3] = {reinterpret_cast<std::uint8_t*>(y.data()), reinterpret_cast<std::uint8_t*>(cb.data()),
                            reinterpret_cast<std::uint8_t*>(cr.data())};
    const int outStrides[3] = {2 * width, 12, 12};
    UnpackV210ToYuv420p10(width, height, v210.data(), out, outStrides);
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(y[x], source.y[x]);
        EXPECT_EQ(y[width + x], source.y[width + x]);
        EXPECT_EQ(y[2 * width + x], 0xBEEF);  // odd last line untouched
    }
    // Source chroma rows are 6 samples long, so index 6 + x is the line below. The shift drops the
    // half: 5 and 8 give 6.
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(cb[x], (source.cb[x] + source.cb[6 + x]) >> 1);
    EXPECT_EQ(cb[6], 0xBEEF);

    std::vector<std::uint8_t> y8(width * 2), cb8(6), cr8(6);
    std::uint8_t* out8[3] = {y8.data(), cb8.data(), cr8.data()};
    const int strides8[3] = {width, 6, 6};
    // Height 2 leaves the third packed line out, so every line has a partner.
    UnpackV210ToYuv420p(width, 2, v210.data(), out8, strides8);
    EXPECT_EQ(y8[3], source.y[3] >> 2);
    // One shift averages and reduces to 8 bits, so rounding happens once: 7 and 9 give 16 >> 3 =
    // 2, whereas reducing each first would give 1.
    EXPECT_EQ(cr8[2], (source.cr[2] + source.cr[8]) >> 3);

    // The contiguous buffer forms put the planes back to back.
    std::vector<std::uint8_t> buffer(static_cast<size_t>(4 * width * 2));
    V210ToYuv422p10Buffer(width, 2, v210.data(), buffer.data());
    std::uint16_t sample;
    // Luma takes 12 * 2 * 2 = 48 bytes, so Cb starts at 48 and its second sample at 50. Cb takes
    // 24 bytes, which puts Cr at 72.
    std::memcpy(&sample, buffer.data() + 2 * width * 2 + 2, 2);  // Cb[1] of line 0
    EXPECT_EQ(sample, source.cb[1]);
    std::memcpy(&sample, buffer.data() + 3 * width * 2, 2);  // Cr[0] of line 0
    EXPECT_EQ(sample, source.cr[0]);
    V210ToYuv420p10Buffer(width, 2, v210.data(), buffer.data());
    // With 4:2:0 the Cb plane is a single row of 12 bytes, so Cr starts at 48 + 12 = 60.
    std::memcpy(&sample, buffer.data() + 2 * width * 2 + width, 2);  // Cr[0]
    EXPECT_EQ(sample, (source.cr[0] + source.cr[6]) >> 1);
}

TEST(SampleConverters, DecodingSideValues)
{
    const float floats[] = {1.0f, -1.0f, 0.5f, 2.0f, -0.25f, 0.0f};
    std::int16_t s16[6];
    std::int32_t s32[6];
    ConvertFltToS16(3, 2, floats, s16);
    // Values inside the range are scaled by 32767 and truncated toward zero: 0.5 gives 16383.5, so
    // 16383, and -0.25 gives -8191. The ends saturate, and -1.0 reaches -32768 rather than -32767.
    EXPECT_EQ(std::vector<std::int16_t>(s16, s16 + 6), (std::vector<std::int16_t>{32767, -32768, 16383, 32767, -8191, 0}));
    ConvertFltToS32(3, 2, floats, s32);
    EXPECT_EQ(s32[0], INT_MAX);
    EXPECT_EQ(s32[1], INT_MIN);
    EXPECT_EQ(s32[2], 1073741824);

    const std::uint8_t u8[] = {0, 128, 255, 129};
    ConvertU8ToS16(2, 2, u8, s16);
    EXPECT_EQ(s16[0], -32768);
    EXPECT_EQ(s16[1], 0);
    // Unsigned bytes are centred on 128 and moved up 8 bits: (255 - 128) * 256 = 32512.
    EXPECT_EQ(s16[2], 32512);
    ConvertU8ToS32(1, 2, u8, s32);
    EXPECT_EQ(s32[0], INT_MIN);

    const std::int32_t wide[] = {0x12345678, -0x10000};
    ConvertS32ToS16(1, 2, wide, s16);
    EXPECT_EQ(s16[0], 0x1234);
    // The upper 16 bits are kept with their sign, so -0x10000 becomes -1.
    EXPECT_EQ(s16[1], -1);

    // Planar sources interleave from the first sample frame on; a missing
    // plane is silence.
    const std::int16_t left[] = {1, 2, 3}, right[] = {-1, -2, -3};
    const void* planes[] = {left, nullptr, right};
    // Two sample frames of three channels, starting at frame 1, so the values 1 and -1 must not
    // appear.
    ConvertS16pToS16(2, 3, 1, planes, s16);
    EXPECT_EQ(std::vector<std::int16_t>(s16, s16 + 6), (std::vector<std::int16_t>{2, 0, -2, 3, 0, -3}));
    ConvertS16pToS32(1, 3, 0, planes, s32);
    EXPECT_EQ(s32[0], 1 << 16);
    EXPECT_EQ(s32[1], 0);
    const float fleft[] = {0.5f}, fright[] = {-1.0f};
    const void* fplanes[] = {fleft, fright};
    ConvertFltpToS16(1, 2, 0, fplanes, s16);
    EXPECT_EQ(s16[0], 16383);
    EXPECT_EQ(s16[1], -32768);
}

TEST(SampleConverters, EncodingSideTakesAChannelRange)
{
    // Three sample frames of four channels; take channels 1 and 2.
    const std::int32_t in[] = {0, 1 << 16, 2 << 16, 0, 0, 3 << 16, 4 << 16, 0, 0, 5 << 16, INT_MIN, 0};
    std::int16_t s16[6];
    // The arguments are sample frames, first channel, channels in the input, input, channels to
    // take and output.
    ExtractS32ToS16(3, 1, 4, in, 2, s16);
    EXPECT_EQ(std::vector<std::int16_t>(s16, s16 + 6), (std::vector<std::int16_t>{1, 2, 3, 4, 5, -32768}));
    ExtractS32ToS16p(3, 1, 4, in, 2, s16);
    // The planar form puts all of channel 1 before channel 2.
    EXPECT_EQ(std::vector<std::int16_t>(s16, s16 + 6), (std::vector<std::int16_t>{1, 3, 5, 2, 4, -32768}));
    float flt[6];
    ExtractS32ToFltp(3, 1, 4, in, 2, flt);
    EXPECT_EQ(flt[5], -1.0f);
    std::int32_t s32[12];
    ExtractS32ToS32(3, 0, 4, in, 4, s32);  // one block copy
    EXPECT_EQ(std::memcmp(s32, in, sizeof in), 0);

    const std::int16_t in16[] = {16384, -32768};
    ExtractS16ToFlt(1, 0, 2, in16, 2, flt);
    // Toward float the divisor is 32768, so 16384 is exactly 0.5 and -32768 exactly -1.
    EXPECT_EQ(flt[0], 0.5f);
    EXPECT_EQ(flt[1], -1.0f);
    ExtractS16ToS32p(1, 1, 2, in16, 1, s32);
    EXPECT_EQ(s32[0], INT_MIN);
}

}  // namespace
