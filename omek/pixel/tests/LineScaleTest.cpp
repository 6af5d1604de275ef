// 1920 <-> 1440 line width converters against a reference that resamples
// each sample kind (Y, U, V) on its own: output k at input 4k/3 or 3k/4,
// linear interpolation in integers, truncated. Noise pictures tell
// truncation from rounding; the named lines are the converters' own edge
// cases.
#include "omek/pixel/OmekLineScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<int>;

// One kind of sample resampled: out[k] at in-position k x num / den.
// next(i) gives the sample after in[i] where the sequence ends.
Samples Resample(const Samples& in, int outCount, int num, int den, int after)
{
    Samples out(static_cast<std::size_t>(outCount));
    for (int k = 0; k < outCount; ++k) {
        const int i = k * num / den, f = k * num % den;
        const int a = in[std::size_t(i)];
        const int b = f == 0 ? a : (std::size_t(i + 1) < in.size() ? in[std::size_t(i + 1)] : after);
        out[std::size_t(k)] = (a * (den - f) + b * f) / den;
    }
    return out;
}

// Splits interleaved U Y V Y samples of one line into Y, U and V.
void Split(const int* line, int width, Samples& y, Samples& u, Samples& v)
{
    y.assign(std::size_t(width), 0);
    u.assign(std::size_t(width / 2), 0);
    v.assign(std::size_t(width / 2), 0);
    for (int x = 0; x < width; ++x) {
        y[std::size_t(x)] = line[2 * x + 1];
        (x % 2 ? v : u)[std::size_t(x / 2)] = line[2 * x];
    }
}

// The reference of a whole picture of interleaved samples. Enlargement
// takes the sample after a line's last from the next line's first of that
// kind, and repeats the last after the picture's end.
Samples Reference(const Samples& picture, int inWidth, int outWidth, int lines, bool enlarge)
{
    const int num = enlarge ? 3 : 4, den = enlarge ? 4 : 3;
    Samples out;
    for (int l = 0; l < lines; ++l) {
        Samples y, u, v, ny, nu, nv;
        Split(&picture[std::size_t(l) * inWidth * 2], inWidth, y, u, v);
        if (l + 1 < lines)
            Split(&picture[std::size_t(l + 1) * inWidth * 2], inWidth, ny, nu, nv);
        else
            ny = {y.back()}, nu = {u.back()}, nv = {v.back()};
        const Samples oy = Resample(y, outWidth, num, den, ny[0]);
        const Samples ou = Resample(u, outWidth / 2, num, den, nu[0]);
        const Samples ov = Resample(v, outWidth / 2, num, den, nv[0]);
        for (int x = 0; x < outWidth; ++x) {
            out.push_back((x % 2 ? ov : ou)[std::size_t(x / 2)]);
            out.push_back(oy[std::size_t(x)]);
        }
    }
    return out;
}

Samples Noise(std::size_t count, int range, unsigned seed)
{
    std::mt19937 random(seed);
    Samples s(count);
    for (int& x : s)
        x = int(random() % unsigned(range));
    return s;
}

Bytes ToBytes(const Samples& s) { return Bytes(s.begin(), s.end()); }

std::size_t V210Pitch(int width) { return std::size_t((width + 47) / 48) * 128; }

Bytes PackV210(const Samples& s, int width, int lines)
{
    const std::size_t pitch = V210Pitch(width);
    Bytes b(pitch * lines, 0);
    for (int l = 0; l < lines; ++l)
        for (int i = 0; i < width * 2; ++i) {
            const std::size_t at = pitch * l + 4 * std::size_t(i / 3);
            std::uint32_t word = std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                                 std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
            word |= std::uint32_t(s[std::size_t(l) * width * 2 + i]) << (10 * (i % 3));
            for (int k = 0; k < 4; ++k)
                b[at + k] = std::uint8_t(word >> (8 * k));
        }
    return b;
}

TEST(LineScale, NoisePicturesMatchTheIntegerRuleAtEveryWidth)
{
    for (const int width : {8, 24, 56, 720, 1280, 1920}) {
        SCOPED_TRACE(width);
        const int narrow = width / 4 * 3, lines = 3;
        const Samples wide = Noise(std::size_t(width) * 2 * lines, 256, 11u + unsigned(width));
        Bytes out(std::size_t(narrow) * 2 * lines);
        ASSERT_TRUE(DownscaleUyvy1920To1440(out.data(), ToBytes(wide).data(), width, lines));
        EXPECT_EQ(out, ToBytes(Reference(wide, width, narrow, lines, false)));

        Bytes inPlace = ToBytes(wide);
        ASSERT_TRUE(DownscaleUyvy1920To1440(inPlace.data(), inPlace.data(), width, lines));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), inPlace.begin()));

        const Samples small = Noise(std::size_t(narrow) * 2 * lines, 256, 5u + unsigned(width));
        Bytes up(std::size_t(width) * 2 * lines);
        ASSERT_TRUE(UpscaleUyvy1440To1920(up.data(), ToBytes(small).data(), width, lines));
        EXPECT_EQ(up, ToBytes(Reference(small, narrow, width, lines, true)));

        const Samples ten = Noise(std::size_t(width) * 2 * lines, 1024, 3u + unsigned(width));
        const Bytes tenIn = PackV210(ten, width, lines);
        Bytes tenOut(V210Pitch(narrow) * lines, 0xEE);
        ASSERT_TRUE(DownscaleV210_1920To1440(tenOut.data(), tenIn.data(), width, lines));
        EXPECT_EQ(tenOut, PackV210(Reference(ten, width, narrow, lines, false), narrow, lines));
        Bytes tenInPlace = tenIn;
        ASSERT_TRUE(DownscaleV210_1920To1440(tenInPlace.data(), tenInPlace.data(), width, lines));
        EXPECT_TRUE(std::equal(tenOut.begin(), tenOut.end(), tenInPlace.begin()));
    }
}

TEST(LineScale, GreyRampsCopiedSamplesAndRefusals)
{
    // A grey picture stays the same grey in all three conversions.
    const Samples grey(1920 * 2 * 2, 128), greyNarrow(1440 * 2 * 2, 128);
    Bytes narrow(1440 * 2 * 2), wide(1920 * 2 * 2);
    ASSERT_TRUE(DownscaleUyvy1920To1440(narrow.data(), ToBytes(grey).data(), 1920, 2));
    EXPECT_EQ(narrow, ToBytes(greyNarrow));
    ASSERT_TRUE(UpscaleUyvy1440To1920(wide.data(), ToBytes(greyNarrow).data(), 1920, 2));
    EXPECT_EQ(wide, ToBytes(grey));
    const Samples grey10(1920 * 2, 512), grey10Narrow(1440 * 2, 512);
    Bytes ten(3840);
    ASSERT_TRUE(DownscaleV210_1920To1440(ten.data(), PackV210(grey10, 1920, 1).data(), 1920, 1));
    EXPECT_EQ(ten, PackV210(grey10Narrow, 1440, 1));

    // Luma 0, 3, ..., 21 in one group gives 0, 4, ..., 20; 1, 2, 4, 5, 7, 8,
    // 10, 11 gives 1, 2, 4, 7, 8, 10 truncated (rounded: 1, 3, 5, 7, 9, 11).
    Bytes ramp(16, 128), rampOut(12);
    for (int x = 0; x < 8; ++x)
        ramp[std::size_t(2 * x + 1)] = std::uint8_t(3 * x);
    ASSERT_TRUE(DownscaleUyvy1920To1440(rampOut.data(), ramp.data(), 8, 1));
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(rampOut[std::size_t(2 * x + 1)], 4 * x) << x;
    const int odd[8] = {1, 2, 4, 5, 7, 8, 10, 11}, truncated[6] = {1, 2, 4, 7, 8, 10};
    for (int x = 0; x < 8; ++x)
        ramp[std::size_t(2 * x + 1)] = std::uint8_t(odd[x]);
    ASSERT_TRUE(DownscaleUyvy1920To1440(rampOut.data(), ramp.data(), 8, 1));
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(rampOut[std::size_t(2 * x + 1)], truncated[x]) << x;

    // Enlargement: output pixels 0, 4, 8, ... copy input pixels 0, 3, 6, ...
    const Samples small = Noise(1440 * 2, 256, 99);
    ASSERT_TRUE(UpscaleUyvy1440To1920(wide.data(), ToBytes(small).data(), 1920, 1));
    for (int x = 0; x < 1920; x += 4)
        ASSERT_EQ(wide[std::size_t(2 * x + 1)], small[std::size_t(2 * (x / 4 * 3) + 1)]) << x;

    // A whole 1920 x 1080 picture reduced in place.
    const Samples picture = Noise(std::size_t(1920) * 2 * 1080, 256, 7);
    Bytes separate(std::size_t(1440) * 2 * 1080), inPlace = ToBytes(picture);
    ASSERT_TRUE(DownscaleUyvy1920To1440(separate.data(), inPlace.data(), 1920, 1080));
    ASSERT_TRUE(DownscaleUyvy1920To1440(inPlace.data(), inPlace.data(), 1920, 1080));
    EXPECT_TRUE(std::equal(separate.begin(), separate.end(), inPlace.begin()));

    // Smooth content survives a round trip closely.
    Samples smooth(1920 * 2 * 3);
    for (std::size_t i = 0; i < smooth.size(); ++i)
        smooth[i] = i % 2 ? int(128 + 80 * std::sin(double(i % 3840) / 80.0)) : (i % 4 ? 160 : 90);
    Bytes down(1440 * 2 * 3), back(1920 * 2 * 3);
    ASSERT_TRUE(DownscaleUyvy1920To1440(down.data(), ToBytes(smooth).data(), 1920, 3));
    ASSERT_TRUE(UpscaleUyvy1440To1920(back.data(), down.data(), 1920, 3));
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (i % 3840 >= 3824)
            continue;  // the last group blends in the next line
        ASSERT_LE(std::abs(int(back[i]) - smooth[i]), 2) << i;
    }

    for (const int width : {0, -8, 1284, 1444})
        EXPECT_FALSE(DownscaleUyvy1920To1440(down.data(), down.data(), width, 1)) << width;
    EXPECT_FALSE(UpscaleUyvy1440To1920(back.data(), down.data(), 1284, 1));
    EXPECT_FALSE(DownscaleV210_1920To1440(ten.data(), ten.data(), 1921, 1));
    EXPECT_FALSE(DownscaleUyvy1920To1440(nullptr, down.data(), 1920, 1));
    EXPECT_FALSE(UpscaleUyvy1440To1920(back.data(), down.data(), 1920, -1));
}

}  // namespace
