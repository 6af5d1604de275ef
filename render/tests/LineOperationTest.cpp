// Line operations, colour curves, crop and resize.
#include "render/QemRenderCrop.h"
#include "render/QemRenderOperation.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using rendertest::At;
using rendertest::Image;
using rendertest::IsBlack;

// Nine factors of a 3x3 colour matrix in rows, then the alpha factor, the three colour offsets and
// the alpha offset. The code 5 case below shows this layout with values that differ.
const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

// One pixel through an operation.
std::vector<float> Apply(int code, std::vector<float> pixel, float p1, float p2, const float* matrix = nullptr,
                         int* result = nullptr)
{
    rendertest::Context context(0);
    // The -9 marks components that were not written.
    std::vector<float> out(4, -9.0f);
    QemRenderOperation op(context, code, out.data(), pixel.data(), 1, 1, p1, p2, matrix);
    const int code_ = op.Execute();
    if (result)
        *result = code_;
    return out;
}

// Runs a single pixel per case, so each expected value can be worked out by hand from the code and
// its parameters.
TEST(LineOperation, CodesOnOnePixel)
{
    // Swaps red and green, doubles blue and adds an offset to each component. It is passed with
    // each code, but the expectations depend on it only for code 5, where alpha becomes 0.4 * 0.5
    // + 0.25 = 0.45.
    const float matrix[14] = {0, 1, 0, 1, 0, 0, 0, 0, 2, 0.5f, 0.1f, 0.2f, 0.3f, 0.25f};
    // Code 1 raises to p1 and code 3 to 1 / p1, so 4 becomes 2 with 0.5 and with 2. Code 7
    // combines p1 and 1 / p2: 0.25 to the power 2 and then 1/4 is 0.5, and its alpha takes part
    // too. Code 6 moves colours halfway towards 0.5, so 1.2 gives 0.85, and replaces alpha, with
    // 0.5 when the colours lie within 0 to 1. Code 8 divides by one less than the level count, so
    // 0.5 at 256 levels gives 128 / 255.
    struct Case {
        int code;
        std::vector<float> in;
        float p1, p2;
        std::vector<float> expect;
    } cases[] = {
        {0, {0.1f, 0.2f, 0.3f, 0.4f}, 0, 0, {0.4f, 0.4f, 0.4f, 1.0f}},
        {1, {0.25f, 4.0f, 0.0f, 1.0f}, 0.5f, 0, {0.5f, 2.0f, 0.0f, 1.0f}},
        {3, {0.25f, 4.0f, 0.0f, 1.0f}, 2.0f, 0, {0.5f, 2.0f, 0.0f, 1.0f}},
        {4, {-0.5f, 0.5f, 1.5f, 1.0f}, 0, 0, {0.0f, 0.5f, 1.0f, 1.0f}},
        {5, {0.1f, 0.2f, 0.3f, 0.4f}, 0, 0, {0.2f + 0.1f, 0.1f + 0.2f, 0.6f + 0.3f, 0.2f + 0.25f}},
        {6, {1.2f, 0.5f, -0.1f, 0.7f}, 0, 0, {0.85f, 0.5f, 0.2f, 0.0f}},
        {6, {0.2f, 0.5f, 0.6f, 0.7f}, 0, 0, {0.35f, 0.5f, 0.55f, 0.5f}},
        {6, {-0.2f, 1.5f, 0.6f, 0.7f}, 0, 0, {0.15f, 1.0f, 0.55f, 1.0f}},
        {7, {0.25f, 0.0f, 1.0f, 4.0f}, 2.0f, 4.0f, {0.5f, 0.0f, 1.0f, 2.0f}},
        {8, {0.5f, 1.0f, 0.0f, 0.3f}, 256.0f, 0, {128.0f / 255, 1.0f, 0.0f, 77.0f / 255}},
    };
    for (const Case& c : cases) {
        // Starts at a value that is not a success, so a result that was not stored fails the
        // check.
        int result = -1;
        const std::vector<float> out = Apply(c.code, c.in, c.p1, c.p2, matrix, &result);
        EXPECT_EQ(result, 0) << "code " << c.code;
        // The float comparison allows four units in the last place, which leaves room for the
        // rounding of the powers.
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(out[k], c.expect[k]) << "code " << c.code << " component " << k;
    }
}

// Two kinds of error share the result 3. A zero divisor in an exponent is reported but the image
// is still written, with 1 in its place; an unknown code, a missing matrix or a bad level count
// leaves the destination as it was.
TEST(LineOperation, RefusedCodesAndParameters)
{
    struct Case {
        int code;
        float p1, p2;
        bool matrix;
        bool writes;  // with the exponent 1 in place of 1 / 0
        const char* message;
    } cases[] = {
        {3, 0.0f, 0.0f, false, true, "QemRenderOperation(3): exponent 1 / 0, 1 used\n"},
        {7, 2.0f, 0.0f, false, true, "QemRenderOperation(7): exponent 1 / 0, 1 used\n"},
        {9, 1.0f, 1.0f, false, false, "QemRenderOperation(9): unknown operation code\n"},
        {-1, 1.0f, 1.0f, false, false, "QemRenderOperation(-1): unknown operation code\n"},
        {5, 0.0f, 0.0f, false, false, "QemRenderOperation(5): colour matrix operation without a matrix\n"},
        {8, 1.0f, 0.0f, false, false, "QemRenderOperation(8): quantising needs other than one level\n"},
        {8, std::nanf(""), 0.0f, false, false, "QemRenderOperation(8): quantising needs other than one level\n"},
    };
    const Image source = rendertest::Picture(16, 8, 1);
    for (const Case& c : cases) {
        // The capture has to exist before the operation is built, because the parameters are
        // already judged in the constructor.
        QemLog::Capture capture;
        rendertest::Context context(2);
        // The 7 is a marker that tells untouched pixels from written ones.
        Image destination(source.size(), 7.0f);
        QemRenderOperation op(context, c.code, destination.data(), source.data(), 16, 8, c.p1, c.p2,
                              c.matrix ? kIdentity : nullptr);
        // The result is 3 before Execute runs, and Execute must repeat it rather than turn it into
        // a success.
        EXPECT_EQ(op.Result(), 3) << c.code;
        EXPECT_EQ(op.Execute(), 3) << c.code;
        if (c.writes) {
            // pow(pow(x, 2), 1) for code 7 with p1 = 2.
            const std::vector<float> first(At(destination, 16, 3, 2), At(destination, 16, 3, 2) + 4);
            // One pixel away from the image's edges stands for the whole picture here. With the
            // exponent 1, code 3 becomes a plain copy, while code 7 keeps its first power and
            // squares the input.
            const float* in = At(source, 16, 3, 2);
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(first[k], c.code == 3 ? in[k] : std::pow(in[k], 2.0f)) << c.code;
        } else {
            EXPECT_EQ(destination, Image(source.size(), 7.0f)) << c.code;
        }
        EXPECT_TRUE(capture.Has(c.message)) << c.message;
    }
}

// A nonzero p1 mirrors the columns and a nonzero p2 the lines, independently of each other; with
// both at 0 the operation is a copy.
TEST(LineOperation, FlipAndFlop)
{
    // Odd sizes have a middle column and line that map onto themselves, as 7 - 1 - 3 = 3, and five
    // lines do not divide evenly among three workers.
    const int w = 7, h = 5;
    const Image source = rendertest::Picture(w, h, 2);
    struct Case {
        float p1, p2;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        for (int threads : {0, 3}) {
            rendertest::Context context(threads);
            Image destination(source.size(), -1.0f);
            QemRenderOperation op(context, 2, destination.data(), source.data(), w, h, c.p1, c.p2);
            ASSERT_EQ(op.Execute(), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_TRUE(rendertest::SamePixel(At(destination, w, x, y),
                                                      At(source, w, c.p1 != 0 ? w - 1 - x : x,
                                                         c.p2 != 0 ? h - 1 - y : y)))
                        << c.p1 << "/" << c.p2 << " at " << x << "," << y;
        }
    }
    // In place, or on overlapping images, the mirrored reads would see
    // written pixels: refused.
    rendertest::Context context(0);
    // Keeps the untouched source for comparison, since both refused operations below point into
    // this copy.
    Image image = source;
    QemRenderOperation inPlace(context, 2, image.data(), image.data(), w, h, 1, 1);
    EXPECT_EQ(inPlace.Execute(), 3);
    EXPECT_EQ(image, source);
    // The destination starts one pixel, or four floats, after the source. One line less keeps its
    // end inside the buffer: 4 + 7 * 4 * 4 = 116 of 140 floats.
    QemRenderOperation overlapping(context, 2, image.data() + 4, image.data(), w, h - 1, 0, 1);
    EXPECT_EQ(overlapping.Execute(), 3);
    EXPECT_EQ(image, source);
}

// The codes other than 2 read and write the same pixel position, so they may run in place. Their
// result must not depend on that or on how the lines are split among workers, which is checked
// against a run without workers into a separate image.
TEST(LineOperation, InPlaceCodesAndThreadCounts)
{
    const Image source = rendertest::Picture(40, 30, 3, -0.5f, 1.5f);
    // One pair of parameters serves each code: p1 = 3 is a valid exponent divisor and level count,
    // and p2 = 2 a valid divisor for code 7.
    for (int code : {0, 1, 3, 4, 5, 6, 7, 8}) {
        Image reference(source.size());
        {
            rendertest::Context context(0);
            QemRenderOperation op(context, code, reference.data(), source.data(), 40, 30, 3.0f, 2.0f, kIdentity);
            ASSERT_EQ(op.Execute(), 0);
        }
        for (int threads : {1, 8}) {
            rendertest::Context context(threads);
            // A fresh copy for each run; otherwise the second run would process the first run's
            // output.
            Image image = source;
            QemRenderOperation op(context, code, image.data(), image.data(), 40, 30, 3.0f, 2.0f, kIdentity);
            ASSERT_EQ(op.Execute(), 0);
            EXPECT_TRUE(rendertest::SameBytes(image, reference)) << "code " << code << ", " << threads;
        }
    }
}

// Runs one pixel through the matrix and the curves. An empty table is passed as a null pointer,
// and a negative byte count stands for the matching size of 16 per entry, four floats. Without a
// result pointer the call itself must succeed; a test of a refusal has to pass one.
std::vector<float> Curves(std::vector<float> pixel, const std::vector<float>& table, int entries, bool hue,
                          const float* matrix = kIdentity, int* result = nullptr, int bytes = -1)
{
    rendertest::Context context(0);
    std::vector<float> out(4, -9.0f);
    const QemRenderCurves curves{table.empty() ? nullptr : table.data(), entries,
                                 bytes >= 0 ? bytes : entries * 16, 0, hue ? 1 : 0};
    QemRenderOperationCC cc(context, out.data(), pixel.data(), 1, 1, matrix, &curves);
    const int code = cc.Execute();
    if (result)
        *result = code;
    else
        EXPECT_EQ(code, 0);
    return out;
}

TEST(ColourCurves, SegmentsAndTheirExtensions)
{
    // R: (0, 1); G: (1, 0); B: (0, 2); A: (0.5, 0.5), two entries each.
    const std::vector<float> table = {0, 1, 1, 0, 0, 2, 0.5f, 0.5f};
    struct Case {
        float v;
        float r, g, b;
    } cases[] = {{0.25f, 0.25f, 0.75f, 0.5f}, {1.5f, 1.5f, -0.5f, 3.0f}, {-0.5f, -0.5f, 1.5f, -1.0f}, {1.0f, 1.0f, 0.0f, 2.0f}};
    for (const Case& c : cases) {
        // Alpha has a flat curve, so it comes out as 0.5 whatever goes in.
        const std::vector<float> out = Curves({c.v, c.v, c.v, 0.3f}, table, 2, false);
        EXPECT_FLOAT_EQ(out[0], c.r) << c.v;
        EXPECT_FLOAT_EQ(out[1], c.g) << c.v;
        EXPECT_FLOAT_EQ(out[2], c.b) << c.v;
        EXPECT_FLOAT_EQ(out[3], 0.5f) << c.v;
    }
    // Three entries: the middle of the second segment.
    const std::vector<float> three = {0, 0.5f, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 0.75 * (3 - 1) = 1.5 lies halfway through the second segment, between 0.5 and 2, which gives
    // 1.25.
    EXPECT_FLOAT_EQ(Curves({0.75f, 0, 0, 0}, three, 3, false)[0], 1.25f);
    // Without curves the matrix result is written unchanged.
    const float gain[14] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 0.1f, 0, 0, 0};
    // Red is 0.25 * 2 + 0.1 = 0.6, so the offset is added after the gain; alpha has the factor 1
    // and no offset.
    const std::vector<float> plain = Curves({0.25f, 0.5f, 1.0f, 0.4f}, {}, 0, false, gain);
    EXPECT_FLOAT_EQ(plain[0], 0.6f);
    EXPECT_FLOAT_EQ(plain[1], 1.0f);
    EXPECT_FLOAT_EQ(plain[2], 2.0f);
    EXPECT_FLOAT_EQ(plain[3], 0.4f);
}

// A 1024-entry hue table: q[i] = i / 1024 squared, so the look-up of v is
// close to v * v.
std::vector<float> HueTable(int entries = 1024)
{
    // Room for four curves, of which only the first is filled. The -5 in the rest would show up at
    // once in a result if a look-up left the first curve.
    std::vector<float> table(static_cast<std::size_t>(entries) * 4, -5.0f);
    for (int i = 0; i < entries; ++i)
        table[i] = static_cast<float>(i) / 1024 * static_cast<float>(i) / 1024;
    return table;
}

// Only the largest and the smallest component go through the curve; the middle one keeps its
// relative place between them. For (0.5, 0.25, 0.125) the ends become 0.25 and 0.015625, and the
// middle, one third of the way up, becomes 0.09375 instead of its own curve value 0.0625.
TEST(ColourCurves, HuePreservingKeepsTheMiddleInPlace)
{
    const std::vector<float> table = HueTable();
    // Entry 512 belongs to the input 0.5 exactly, so the grey results can be compared without a
    // tolerance.
    const float q512 = table[512];
    // Equal components come out equal, each the curve value.
    const std::vector<float> grey = Curves({0.5f, 0.5f, 0.5f, 0.7f}, table, 1024, true);
    EXPECT_EQ(grey[0], q512);
    EXPECT_EQ(grey[1], q512);
    EXPECT_EQ(grey[2], q512);
    EXPECT_EQ(grey[3], 0.7f);  // alpha only through the matrix

    // The six strict orders of three components, and the three cases where the two smaller ones
    // tie. The inputs are multiples of 1/1024, so each look-up hits an entry exactly and the curve
    // value is the plain square.
    struct Case {
        float r, g, b;
    } cases[] = {
        {0.5f, 0.25f, 0.125f}, {0.25f, 0.125f, 0.5f}, {0.5f, 0.125f, 0.25f}, {0.5f, 0.25f, 0.25f},
        {0.25f, 0.5f, 0.125f}, {0.125f, 0.25f, 0.5f}, {0.125f, 0.5f, 0.25f}, {0.25f, 0.5f, 0.25f},
        {0.25f, 0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = Curves({c.r, c.g, c.b, 1.0f}, table, 1024, true);
        const float in[3] = {c.r, c.g, c.b};
        const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
        const float hiOut = hi * hi, loOut = lo * lo;
        for (int k = 0; k < 3; ++k) {
            // The distance from the smallest component, as a share of the input range, is applied
            // to the output range. Equal components have no range to divide by and take the curve
            // value directly.
            const float expect = hi == lo ? hiOut : loOut + (hiOut - loOut) * (in[k] - lo) / (hi - lo);
            EXPECT_FLOAT_EQ(out[k], expect) << c.r << "," << c.g << "," << c.b << " component " << k;
        }
    }
    // Beyond the table's ends: q[0] below 0 (and for a value that is not a
    // number), q[1023] from 1023/1024 on.
    EXPECT_EQ(QemRenderOperationCC::HueCurve(table.data(), -0.5f), table[0]);
    EXPECT_EQ(QemRenderOperationCC::HueCurve(table.data(), std::nanf("")), table[0]);
    // The last entry has no successor to interpolate with, so it is held from here on.
    EXPECT_EQ(QemRenderOperationCC::HueCurve(table.data(), 1023.0f / 1024), table[1023]);
    EXPECT_EQ(QemRenderOperationCC::HueCurve(table.data(), 1e30f), table[1023]);
    // The first entry is 0, so this asks that the result is not that entry. A result that is not a
    // number passes too, since it compares unequal to 0.
    EXPECT_EQ(QemRenderOperationCC::Curve(table.data(), 1024, std::nanf("")) != 0.0f, true);
}

// Each case breaks one rule and keeps the others: 31 bytes is one short of two entries, and 512
// entries have a matching size but are too few for the hue form.
TEST(ColourCurves, RefusedTablesWriteNothing)
{
    struct Case {
        int entries, bytes;
        bool hue;
        bool matrix;
        const char* message;
    } cases[] = {
        {2, 31, false, true, "QemRenderOperationCC: curve table size is not 16 bytes per entry\n"},
        {1, 16, false, true, "QemRenderOperationCC: curves need at least 2 entries\n"},
        {512, 512 * 16, true, true, "QemRenderOperationCC: hue-preserving curves need at least 1024 entries\n"},
        {2, 32, false, false, "QemRenderOperationCC: no colour matrix\n"},
    };
    // Longer than any size declared in the cases, so a refusal can come only from the declared
    // numbers and not from the data.
    const std::vector<float> table = HueTable();
    for (const Case& c : cases) {
        QemLog::Capture capture;
        // Starts as a success, so the refusal has to be stored to pass.
        int result = 0;
        const std::vector<float> out =
            Curves({0.5f, 0.5f, 0.5f, 0.5f}, table, c.entries, c.hue, c.matrix ? kIdentity : nullptr, &result, c.bytes);
        EXPECT_EQ(result, 3) << c.message;
        EXPECT_EQ(out, std::vector<float>(4, -9.0f)) << c.message;
        EXPECT_TRUE(capture.Has(c.message)) << c.message;
    }
}

TEST(Crop, KeepsTheRectangleAndClearsTheRest)
{
    const int w = 1920, h = 1080;
    const Image source = rendertest::Picture(w, h, 4, 0.1f, 1.0f);
    const QemRenderRect rect{100, 50, 1820, 1030};
    for (bool inPlace : {false, true}) {
        rendertest::Context context(4);
        // In place the destination starts as the source, so the border has to be cleared actively;
        // otherwise the 7 shows what was not written.
        Image destination = inPlace ? source : Image(source.size(), 7.0f);
        QemRenderCrop crop(context, destination.data(), inPlace ? destination.data() : source.data(), w, h, &rect);
        ASSERT_EQ(crop.Execute(), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= 100 && x < 1820 && y >= 50 && y < 1030;
                if (inside)
                    ASSERT_TRUE(rendertest::SamePixel(At(destination, w, x, y), At(source, w, x, y))) << x << "," << y;
                else
                    ASSERT_TRUE(IsBlack(At(destination, w, x, y))) << x << "," << y;
            }
        }
    }
    // Out-of-range edges are limited to the image; left beyond right keeps
    // nothing.
    const Image small = rendertest::Picture(8, 4, 5, 0.1f, 1.0f);
    rendertest::Context context(0);
    Image out(small.size(), 7.0f);
    const QemRenderRect wide{-5, -2, 100, 3};
    QemRenderCrop clamped(context, out.data(), small.data(), 8, 4, &wide);
    ASSERT_EQ(clamped.Execute(), 0);
    for (int x = 0; x < 8; ++x) {
        EXPECT_TRUE(rendertest::SamePixel(At(out, 8, x, 2), At(small, 8, x, 2)));
        EXPECT_TRUE(IsBlack(At(out, 8, x, 3)));
    }
    // Left 6 beyond right 2 is an empty rectangle and not an error. The output still holds the
    // previous crop, so it must really be cleared, alpha included.
    const QemRenderRect crossed{6, 0, 2, 4};
    QemRenderCrop empty(context, out.data(), small.data(), 8, 4, &crossed);
    ASSERT_EQ(empty.Execute(), 0);
    EXPECT_EQ(out, Image(small.size(), 0.0f));
    // A missing rectangle is refused; it does not mean the whole image.
    QemRenderCrop noRect(context, out.data(), small.data(), 8, 4, nullptr);
    EXPECT_EQ(noRect.Execute(), 3);
}

// Nothing is scaled. The source is shifted by half the difference of the sizes, so the smaller
// canvas cuts equal margins off and the larger one adds them: (1280 - 1920) / 2 = -320 columns and
// (720 - 1080) / 2 = -180 lines.
TEST(Resize, CentresOnTheCanvas)
{
    const Image source = rendertest::Picture(1920, 1080, 6, 0.1f, 1.0f);
    {
        // Smaller canvas: source pixels (180, 320) to (899, 1599) show.
        rendertest::Context context(8);
        Image destination(1280 * 720 * 4, 7.0f);
        QemRenderResize resize(context, destination.data(), 1280, 720, source.data(), 1920, 1080, nullptr);
        ASSERT_EQ(resize.Execute(), 0);
        EXPECT_TRUE(rendertest::SamePixel(At(destination, 1280, 0, 0), At(source, 1920, 320, 180)));
        EXPECT_TRUE(rendertest::SamePixel(At(destination, 1280, 1279, 719), At(source, 1920, 1599, 899)));
        // A sparse grid checks the inner pixels; the two corners above fix the offset and the far
        // end.
        for (int y = 0; y < 720; y += 7)
            for (int x = 0; x < 1280; x += 3)
                ASSERT_TRUE(rendertest::SamePixel(At(destination, 1280, x, y), At(source, 1920, x + 320, y + 180)));
    }
    {
        // Larger canvas: 64 black pixels left and right, 36 lines top and bottom.
        rendertest::Context context(3);
        Image destination(2048 * 1152 * 4, 7.0f);
        QemRenderResize resize(context, destination.data(), 2048, 1152, source.data(), 1920, 1080, nullptr);
        ASSERT_EQ(resize.Execute(), 0);
        for (int y = 0; y < 1152; ++y) {
            for (int x = 0; x < 2048; ++x) {
                // The picture ends at 64 + 1920 = 1984 and 36 + 1080 = 1116, both exclusive.
                const bool inside = x >= 64 && x < 1984 && y >= 36 && y < 1116;
                if (inside)
                    ASSERT_TRUE(rendertest::SamePixel(At(destination, 2048, x, y), At(source, 1920, x - 64, y - 36)));
                else
                    ASSERT_TRUE(IsBlack(At(destination, 2048, x, y))) << x << "," << y;
            }
        }
    }
    {
        // A clip rectangle blackens what lies outside it.
        rendertest::Context context(0);
        const Image small = rendertest::Picture(10, 6, 7, 0.1f, 1.0f);
        Image destination(12 * 8 * 4, 7.0f);
        // Given in canvas coordinates, and it may reach beyond the canvas, as 50 does here.
        const QemRenderRect clip{3, 2, 50, 5};  // left, top, right, bottom
        QemRenderResize resize(context, destination.data(), 12, 8, small.data(), 10, 6, &clip);
        ASSERT_EQ(resize.Execute(), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= 3 && x < 11 && y >= 2 && y < 5;
                if (inside)
                    EXPECT_TRUE(rendertest::SamePixel(At(destination, 12, x, y), At(small, 10, x - 1, y - 1)));
                else
                    EXPECT_TRUE(IsBlack(At(destination, 12, x, y))) << x << "," << y;
            }
    }
}

}  // namespace
