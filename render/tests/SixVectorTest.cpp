// Six-vector colour correction.
#include "render/QemRenderColorKernels.h"
#include "render/QemRenderSixVector.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using rendertest::Image;

// The weights add up to exactly 1, since 13932 + 46872 + 4732 = 65536. A grey pixel therefore has
// its own value as luma, and pure cyan has 1 - Kr, which the expected values below rely on.
const double kKr = 13932.0 / 65536.0, kKg = 46872.0 / 65536.0, kKb = 4732.0 / 65536.0;

// Every group neutral, thresholds 0 and 1 (no fading).
QemRenderSixVectorParams Neutral()
{
    // Value-initialisation sets every control to 0, thresholdhigh included. An all-zero record is
    // a case of its own (AllZeroIsACopy), so the loop raises thresholdhigh in all groups, white
    // too, before a test changes a single control.
    QemRenderSixVectorParams p{};
    for (QemRenderSixVectorGroup& g : p.group)
        g.thresholdhigh = 1.0;
    return p;
}

// Runs the correction on one RGBA pixel with a 0-thread context and returns the four output floats
// unclamped, so tests can expect values below 0 or above 1.
std::vector<float> Correct(const QemRenderSixVectorParams& p, std::vector<float> pixel)
{
    rendertest::Context context(0);
    std::vector<float> out(4);
    QemRenderSixVectorCC work(context, out.data(), pixel.data(), 1, 1, &p);
    // EXPECT is needed here: gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(work.Execute(), 0);
    return out;
}

double Luma(const std::vector<float>& p)
{
    return kKr * p[0] + kKg * p[1] + kKb * p[2];
}

TEST(SixVector, AllZeroIsACopy)
{
    const QemRenderSixVectorParams zero{};
    const Image source = rendertest::Picture(33, 17, 4, -0.3f, 1.4f);
    for (int threads : {0, 3}) {
        rendertest::Context context(threads);
        Image out(source.size());
        QemRenderSixVectorCC work(context, out.data(), source.data(), 33, 17, &zero);
        ASSERT_EQ(work.Execute(), 0);
        // Comparing bytes is stricter than comparing floats: a -0.0 written for 0.0 would fail.
        EXPECT_TRUE(rendertest::SameBytes(out, source)) << threads;
    }
}

TEST(SixVector, GreyIsTouchedByTheWhiteGroupOnly)
{
    QemRenderSixVectorParams colours = Neutral();
    for (int g = 0; g < 6; ++g) {
        colours.group[g].gain = 0.3;
        colours.group[g].lift = 0.1;
        colours.group[g].hue = 20.0;
        colours.group[g].sat = 0.5;
        colours.group[g].brightness = 0.05;
    }
    QemRenderSixVectorParams white = Neutral();
    // The braces fill the group by position, so the ten numbers depend on the order of its fields;
    // a reordered struct would still compile and test other controls.
    white.group[QemRenderSixVectorWhite] = {0.2, 0.1, 0.0, 0.0, 0.1, 0.05, 0.1, 0.02, 0.9, 0.1};
    QemRenderSixVectorParams both = colours;
    both.group[QemRenderSixVectorWhite] = white.group[QemRenderSixVectorWhite];
    for (float v : {0.0f, 0.05f, 0.5f, 0.95f, 1.0f}) {
        const std::vector<float> grey = {v, v, v, 0.7f};
        // Exact equality holds only if the six colour groups add nothing at all to a pixel with R
        // = G = B, even with lift and brightness set.
        EXPECT_EQ(Correct(colours, grey), grey) << v;
        const std::vector<float> whiteOnly = Correct(white, grey);
        EXPECT_EQ(Correct(both, grey), whiteOnly) << v;
        // n = 1: J = (gain - lift + contrast) + (lift - contrast / 2) + Y ls + lc,
        // faded out above thresholdhigh 0.9 to (1 - n) fh = 0.
        EXPECT_EQ(whiteOnly[0], v) << v;
    }
    // Unfaded white (thresholdhigh 1).
    white.group[QemRenderSixVectorWhite].thresholdhigh = 1.0;
    // With thresholdhigh at 1 the fade is off although n is still 1, so the full change arrives: j
    // = 0.2 + 0.05 + 0.025 + 0.07 = 0.345 and 0.5 becomes 0.845.
    const std::vector<float> out = Correct(white, {0.5f, 0.5f, 0.5f, 1.0f});
    const double j = (0.2 - 0.1 + 0.1) + (0.1 - 0.05) + 0.5 * (0.1 - 0.05) + (0.02 + 0.05);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(0.5 + j));
    // The white group adds one amount to all three channels, so grey stays exactly grey.
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[1], out[2]);
}

TEST(SixVector, PrimaryAndSecondaryGroups)
{
    // Red saturation 1 on pure red: R + (1 - Kr), G and B - Kr; luma stays.
    QemRenderSixVectorParams p = Neutral();
    p.group[QemRenderSixVectorRed].sat = 1.0;
    // Saturation moves each channel away from the luma: R = 1 + (1 - 0.2126) = 1.7874, G = B = 0 -
    // 0.2126. The weighted sum is again Kr, and the negative channels must not be clipped or the
    // luma would rise.
    std::vector<float> out = Correct(p, {1.0f, 0.0f, 0.0f, 0.5f});
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(2.0 - kKr));
    EXPECT_FLOAT_EQ(out[1], static_cast<float>(-kKr));
    EXPECT_FLOAT_EQ(out[2], static_cast<float>(-kKr));
    EXPECT_EQ(out[3], 0.5f);
    EXPECT_NEAR(Luma(out), kKr, 1e-7);

    // Red hue 60 turns red towards magenta with unchanged luma.
    p = Neutral();
    p.group[QemRenderSixVectorRed].hue = 60.0;
    double d[3];
    // At hue 60 red and blue weigh the same, and the scale brings the luma back to Kr: 13932 /
    // (13932 + 4732) = 0.7465 for both. The pixel below has a red amount of 1, so its output is
    // this direction itself.
    QemRenderSixVectorCC::Direction(QemRenderSixVectorRed, 60.0, d);
    EXPECT_NEAR(d[0], kKr / (kKr + kKb), 1e-15);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_NEAR(d[2], kKr / (kKr + kKb), 1e-15);
    out = Correct(p, {1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(d[0]));
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], static_cast<float>(d[2]));
    EXPECT_NEAR(Luma(out), kKr, 1e-7);

    // Cyan saturation 1 on pure cyan keeps its luma 1 - Kr.
    p = Neutral();
    p.group[QemRenderSixVectorCyan].sat = 1.0;
    // The luma of pure cyan is 1 - Kr = 0.7874, so R goes to 0 - 0.7874 and G and B to 1 + 0.2126.
    out = Correct(p, {0.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(kKr - 1.0));
    EXPECT_FLOAT_EQ(out[1], static_cast<float>(1.0 + kKr));
    EXPECT_NEAR(Luma(out), 1.0 - kKr, 1e-7);

    // The own channel never falls below minus the amount.
    p = Neutral();
    p.group[QemRenderSixVectorGreen].gain = -5.0;
    // The green amount is the top channel minus the middle one, 0.6 - 0.2 = 0.4. However negative
    // the gain, green drops by at most that and lands on the middle value 0.2.
    out = Correct(p, {0.1f, 0.6f, 0.2f, 1.0f});
    EXPECT_FLOAT_EQ(out[1], 0.6f - 0.4f);
    EXPECT_FLOAT_EQ(out[0], 0.1f);
}

TEST(SixVector, HueDirections)
{
    // Hue is in degrees and wraps at 360: yellow at 540 equals yellow at 180, which is blue.
    // Positive angles run from red to blue to green, as red at 120 and blue at 240 show.
    struct Case {
        int group;
        double hue;
        double expect[3];  // unnormalised weights over R, G, B
    } cases[] = {
        {QemRenderSixVectorRed, 0.0, {1, 0, 0}},
        {QemRenderSixVectorRed, 360.0, {1, 0, 0}},
        {QemRenderSixVectorRed, -360.0, {1, 0, 0}},
        {QemRenderSixVectorRed, 120.0, {0, 0, 1}},
        {QemRenderSixVectorRed, -60.0, {1, 1, 0}},
        {QemRenderSixVectorGreen, 0.0, {0, 1, 0}},
        {QemRenderSixVectorGreen, 30.0, {0.5, 1, 0}},
        {QemRenderSixVectorBlue, 240.0, {1, 0, 0}},
        {QemRenderSixVectorCyan, 0.0, {0, 1, 1}},
        {QemRenderSixVectorMagenta, 0.0, {1, 0, 1}},
        {QemRenderSixVectorYellow, 0.0, {1, 1, 0}},
        {QemRenderSixVectorCyan, 180.0, {1, 0, 0}},
        {QemRenderSixVectorYellow, 540.0, {0, 0, 1}},
    };
    const double k[3] = {kKr, kKg, kKb};
    for (const Case& c : cases) {
        double d[3];
        QemRenderSixVectorCC::Direction(c.group, c.hue, d);
        // The luma that the direction must keep: K for a primary, 1 - K of the missing channel for
        // a secondary. This needs groups 0 to 2 in R, G, B order and group g + 3 to be the
        // complement of g.
        const double a = c.group < 3 ? k[c.group] : 1.0 - k[c.group - 3];
        const double weight = k[0] * c.expect[0] + k[1] * c.expect[1] + k[2] * c.expect[2];
        // Green at hue 30 has weights 0.5, 1, 0 and weighs 0.1063 + 0.7152 = 0.8215, so d is
        // 0.4353, 0.8706, 0. Entries can be far above 1: yellow turned to blue gives (1 - Kb) / Kb
        // = 12.85.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(d[i], a * c.expect[i] / weight, 1e-12) << c.group << " hue " << c.hue << " channel " << i;
    }
    // Cyan is continuous through its pure colour (hue 0, theta 180).
    double below[3], at[3], above[3];
    // A weight moves by 1/60 per degree, so a step of 1e-9 degrees changes d by far less than the
    // 1e-9 tolerance, yet by enough for a double to show.
    QemRenderSixVectorCC::Direction(QemRenderSixVectorCyan, -1e-9, below);
    QemRenderSixVectorCC::Direction(QemRenderSixVectorCyan, 0.0, at);
    QemRenderSixVectorCC::Direction(QemRenderSixVectorCyan, 1e-9, above);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(below[i], at[i], 1e-9) << i;
        EXPECT_NEAR(above[i], at[i], 1e-9) << i;
    }
    // Proves that the two sides really differ; otherwise the closeness checks would also pass if
    // such a small hue were ignored.
    EXPECT_NE(below[2], above[2]);
}

TEST(SixVector, ThresholdsFadeTheCorrection)
{
    struct Case {
        double low, high;
        float red;    // the pixel's red amount (G = B = 0)
        double share; // of the unfaded change
    } cases[] = {
        {0.2, 1.0, 0.1f, 0.5},    // fade in: t fl = 0.1 / 0.2
        {0.0, 1.0, 0.1f, 1.0},
        {0.0, 0.5, 0.75f, 0.5},   // fade out: (1 - t) fh = 0.25 / 0.5
        {0.0, 0.5, 0.5f, 1.0},
        {0.0, 1.0, 0.9f, 1.0},
    };
    for (const Case& c : cases) {
        QemRenderSixVectorParams plain = Neutral();
        plain.group[QemRenderSixVectorRed].gain = 0.4;
        QemRenderSixVectorParams faded = plain;
        faded.group[QemRenderSixVectorRed].thresholdlow = c.low;
        faded.group[QemRenderSixVectorRed].thresholdhigh = c.high;
        const std::vector<float> pixel = {c.red, 0.0f, 0.0f, 1.0f};
        // The plain record has thresholds 0 and 1, so this is the unfaded change for the same
        // pixel, and the share can be tested without repeating the gain formula.
        const double full = Correct(plain, pixel)[0] - c.red;
        const double part = Correct(faded, pixel)[0] - c.red;
        EXPECT_NEAR(part, full * c.share, 1e-7) << c.low << "/" << c.high << " at " << c.red;
        // Without this, a correction that does nothing would pass every share as 0 = 0.
        EXPECT_GT(full, 0.0);
    }
}

TEST(SixVector, FramesWithThreadsInPlaceAndOddValues)
{
    QemRenderSixVectorParams p = Neutral();
    // One row per group, the white group last, with columns in the field order of the group,
    // because the loop below writes them one after another starting at gain.
    const double controls[7][10] = {
        {0.1, 0.05, 10, 0.2, 0.1, 0.0, 0.1, 0.0, 0.8, 0.1},  {0.0, 0.0, -15, 0.3, 0.0, 0.1, 0.0, 0.02, 0.9, 0.05},
        {0.2, 0.0, 0, -0.3, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0},   {0.0, 0.1, 30, 0.1, 0.05, 0.0, 0.0, 0.0, 0.7, 0.2},
        {0.05, 0.0, -30, 0.0, 0.0, 0.0, 0.2, 0.0, 1.0, 0.0}, {0.0, 0.0, 45, 0.5, 0.0, 0.0, 0.0, 0.01, 0.95, 0.1},
        {0.1, 0.02, 0, 0, 0.05, 0.05, 0.1, 0.0, 0.9, 0.1},
    };
    for (int g = 0; g < 7; ++g) {
        double* f = &p.group[g].gain;
        for (int i = 0; i < 10; ++i)
            f[i] = controls[g][i];
    }
    const int w = 45, h = 29;
    Image source = rendertest::Picture(w, h, 8, -0.1f, 1.1f);
    // Index 0 is the red of the first pixel and index 6 the blue of the second. NaN never equals
    // itself, so the results below are compared as bytes.
    source[0] = std::numeric_limits<float>::quiet_NaN();
    source[6] = std::numeric_limits<float>::infinity();
    Image reference(source.size());
    {
        rendertest::Context context(0);
        QemRenderSixVectorCC work(context, reference.data(), source.data(), w, h, &p);
        ASSERT_EQ(work.Execute(), 0);
    }
    EXPECT_FALSE(rendertest::SameBytes(reference, source));
    for (int threads : {1, 8}) {
        rendertest::Context context(threads);
        // Each round needs a fresh copy, since source and destination are the same buffer and the
        // run overwrites its input.
        Image image = source;
        QemRenderSixVectorCC work(context, image.data(), image.data(), w, h, &p);
        ASSERT_EQ(work.Execute(), 0);
        EXPECT_TRUE(rendertest::SameBytes(image, reference)) << threads;
    }

    QemLog::Capture capture;
    rendertest::Context context(2);
    Image destination(source.size(), 2.0f);
    QemRenderSixVectorCC refused(context, destination.data(), source.data(), w, h, nullptr);
    EXPECT_EQ(refused.Execute(), 3);
    // A refused run leaves the destination as it was; the 2.0 fill would show any write.
    EXPECT_EQ(destination, Image(source.size(), 2.0f));
    EXPECT_TRUE(capture.Has("QemRenderSixVectorCC: no source, destination or record\n"));
}

TEST(SixVector, VectorKernelGivesThePlainLoopsBytes)
{
    // The setter only asks for the vector kernels; the query after it tells whether they are in
    // use on this processor.
    qemrender::ColorSetVectorKernels(true);
    if (!qemrender::ColorVectorKernels())
        GTEST_SKIP() << "no AVX2 on this processor";
    // Pixels of every kind: dominant primaries and secondaries, greys, ties,
    // values outside 0..1 and ones that are not numbers.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    const float special[] = {0.0f, -0.0f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // 37 is prime, so no vector step divides a full row evenly and the leftover pixels at its end
    // are tested as well.
    const int w = 37, h = 9;
    Image source(w * h * 4);
    for (std::size_t p = 0; p < source.size(); p += 4) {
        const int kind = static_cast<int>(p / 4) % 6;
        for (int k = 0; k < 4; ++k)
            source[p + k] = u(random);
        if (kind == 1)
            source[p + 1] = source[p + 2] = source[p];  // grey
        else if (kind == 2)
            source[p + 1] = source[p];  // tie of two
        else if (kind == 3)
            source[p + (p / 4) % 3] = special[(p / 12) % 7];
    }
    std::vector<QemRenderSixVectorParams> records(3, Neutral());
    for (int g = 0; g < 7; ++g) {
        QemRenderSixVectorGroup& a = records[0].group[g];
        a = {0.2, 0.05, 25.0 * g - 60, 0.3, 0.1, 0.05, 0.1, 0.02, 0.8, 0.15};
        QemRenderSixVectorGroup& b = records[1].group[g];
        // Only groups 0, 2, 4 and 6 are set; the odd ones stay neutral, so active and idle groups
        // mix in one record.
        if (g % 2 == 0)
            b = {-0.3, 0.1, 170.0, -0.5, 0.0, 0.2, 0.4, 0.0, 1.0, 0.0};
    }
    records[2].group[QemRenderSixVectorWhite] = {0.3, 0.1, 0, 0, 0.2, 0.1, 0.2, 0.05, 0.5, 0.5};
    for (const QemRenderSixVectorParams& p : records) {
        for (int width : {1, 4, 7, w}) {
            Image out[2];
            for (int vector : {0, 1}) {
                qemrender::ColorSetVectorKernels(vector != 0);
                // The vector run also uses 3 threads against 0 for the plain one, so the result
                // may depend on neither.
                rendertest::Context context(vector ? 3 : 0);
                out[vector] = Image(static_cast<std::size_t>(width) * h * 4);
                Image input(out[vector].size());
                // Packs the left part of each row tightly. For width 4, row 1 starts at float 148
                // in the source and at float 16 in the input.
                for (int y = 0; y < h; ++y)
                    std::copy(source.begin() + y * w * 4, source.begin() + (y * w + width) * 4,
                              input.begin() + y * width * 4);
                QemRenderSixVectorCC work(context, out[vector].data(), input.data(), width, h, &p);
                ASSERT_EQ(work.Execute(), 0);
            }
            qemrender::ColorSetVectorKernels(true);
            // The index comes from the address of p, which works only while the loop binds p by
            // reference.
            EXPECT_TRUE(rendertest::SameBytes(out[0], out[1])) << "record " << (&p - records.data()) << " width " << width;
        }
    }
}

}  // namespace
