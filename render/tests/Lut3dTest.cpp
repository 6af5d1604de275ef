// 3D LUT with tetrahedral interpolation and masks.
#include "render/QemRender3dLut.h"
#include "render/QemRenderColorKernels.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using rendertest::Image;

// A table of n points per axis in the given order type, entry (iR, iG, iB)
// = f(R, G, B) at the grid point's coordinates in 0..1.
std::vector<float> Table(int n, int order, const std::function<void(double, double, double, float*)>& f)
{
    std::int32_t s[3];
    // Gives each axis its step in entries for the order type. An entry is three floats, hence the
    // factor 3 in the index below.
    QemRender3dLut::Strides(order, n, s);
    std::vector<float> table(static_cast<std::size_t>(n) * n * n * 3);
    // Dividing by n - 1 puts the last grid point exactly at 1.
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                f(r / double(n - 1), g / double(n - 1), b / double(n - 1), &table[3 * (s[0] * r + s[1] * g + s[2] * b)]);
    return table;
}

// Each entry holds its own coordinates, so a look-up returns its input apart from the scaling
// inside the look-up.
std::vector<float> IdentityTable(int n, int order)
{
    return Table(n, order, [](double r, double g, double b, float* e) {
        e[0] = static_cast<float>(r), e[1] = static_cast<float>(g), e[2] = static_cast<float>(b);
    });
}

// Treats the pixels as one line and runs them without workers. The mask, if given, needs one value
// per pixel.
std::vector<float> Apply(const std::vector<float>& table, int n, int order, std::vector<float> pixels,
                         const std::uint16_t* mask = nullptr, int maskmode = 0, int blendmode = 0)
{
    rendertest::Context context(0);
    const int w = static_cast<int>(pixels.size() / 4);
    std::vector<float> out(pixels.size());
    QemRender3dLut work(context, out.data(), pixels.data(), w, 1, table.data(), n, order, mask, maskmode, blendmode);
    // A function that returns a value cannot use the fatal form of this check, so a failure is
    // recorded and the output is still returned.
    EXPECT_EQ(work.Execute(), 0);
    return out;
}

// The look-up multiplies by 65535 / 65536 before it picks the cell. With 9 points an input of 1
// then lands at 65535 / 8192, just under 8, so it falls into the last cell, number 7, whose upper
// neighbour 8 still exists. The identity table makes this factor visible in the output.
TEST(Lut3d, IdentityTablesScaleBy65535Over65536)
{
    const float kScale = 65535.0f / 65536.0f;
    // Three pixels with different alphas, which must pass exactly, while the colours include both
    // ends of the range.
    const std::vector<float> pixels = {0.0f, 0.5f, 1.0f, 0.3f, 0.123f, 0.77f, 0.999f, 1.0f, 0.25f, 0.25f, 0.25f, 0.0f};
    for (int n : {9, 17, 33, 65}) {
        for (int order = 0; order < 6; ++order) {
            const std::vector<float> out = Apply(IdentityTable(n, order), n, order, pixels);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if (i % 4 == 3)
                    EXPECT_EQ(out[i], pixels[i]) << "alpha passes";
                else
                    EXPECT_NEAR(out[i], pixels[i] * kScale, 2e-7) << n << " order " << order << " at " << i;
            }
        }
    }
}

// The expected value is worked out from the matrix alone, without cells or fractions, so it is
// independent of the grid size and of the order type.
TEST(Lut3d, AffineTablesAreReproduced)
{
    // Tetrahedral interpolation is exact on affine tables, whatever the
    // cell and the order of the fractions; a wrong stride or a wrong axis
    // order would not be.
    const double m[3][4] = {{0.7, 0.2, -0.3, 0.05}, {-0.1, 1.1, 0.4, 0.0}, {0.25, -0.5, 0.9, -0.1}};
    // A fixed seed repeats the same 200 pixels in each run. The range goes a little below 0 and
    // above 1, so that the treatment of such inputs is exercised together with the interpolation.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-0.1f, 1.05f);
    std::vector<float> pixels(4 * 200);
    for (float& v : pixels)
        v = u(random);
    for (int n : {9, 33}) {
        for (int order = 0; order < 6; ++order) {
            const std::vector<float> table = Table(n, order, [&](double r, double g, double b, float* e) {
                for (int i = 0; i < 3; ++i)
                    e[i] = static_cast<float>(m[i][0] * r + m[i][1] * g + m[i][2] * b + m[i][3]);
            });
            const std::vector<float> out = Apply(table, n, order, pixels);
            for (std::size_t p = 0; p < pixels.size(); p += 4) {
                // The lookup's own compression of the input.
                double c[3];
                double largest = 0.0;
                for (int i = 0; i < 3; ++i) {
                    // Negative components count as 0 before the largest one is searched.
                    c[i] = std::max(0.0f, pixels[p + i]);
                    largest = std::max(largest, c[i]);
                }
                // If the largest component exceeds 1, all three are divided by it, which keeps
                // their ratios; at 1 or below only the fixed factor applies.
                const double scale = 65535.0 / 65536.0 / (largest > 1.0 ? largest : 1.0);
                for (int i = 0; i < 3; ++i) {
                    // The offset sits in the table entries, so the input's scale does not touch
                    // it. The result may be negative or above 1, and the look-up has to deliver it
                    // unlimited.
                    const double expect = m[i][0] * c[0] * scale + m[i][1] * c[1] * scale + m[i][2] * c[2] * scale + m[i][3];
                    ASSERT_NEAR(out[p + i], expect, 2e-6) << n << " order " << order << " pixel " << p / 4;
                }
            }
        }
    }
}

TEST(Lut3d, TetrahedralNotTrilinear)
{
    // On the table R G B the value inside a cell follows the tetrahedron
    // of the fractions' order: at fractions (0.75, 0.5, 0.25) of the cell
    // at the origin: 0 + (R - 0) 0.75 + (RG - R) 0.5 + (RGB - RG) 0.25,
    // with R = RG = 0 and RGB = h³, i.e. 0.25 h³; trilinear would give
    // 0.75 0.5 0.25 h³.
    const int n = 9;
    // Nine points make eight cells, so h is 1/8 and h³ is 1/512.
    const double h = 1.0 / (n - 1);
    const std::vector<float> table = Table(n, 0, [](double r, double g, double b, float* e) {
        e[0] = e[1] = e[2] = static_cast<float>(r * g * b);
    });
    const float s = 65535.0f / 8192.0f;  // the scale of a 9-point grid
    // Dividing by the scale cancels the look-up's own factor, so the fractions inside the first
    // cell are exactly the numbers written here, up to rounding.
    const std::vector<float> pixel = {0.75f / s, 0.5f / s, 0.25f / s, 1.0f};
    const std::vector<float> out = Apply(table, n, 0, pixel);
    // About 0.000488 is expected, where a trilinear result would be about 0.000183; the tolerance
    // of 1e-7 separates them clearly.
    EXPECT_NEAR(out[0], 0.25 * h * h * h, 1e-7);
    // Another order of the same fractions reaches another tetrahedron with
    // the same value on this symmetric table.
    const std::vector<float> swapped = Apply(table, n, 0, {0.25f / s, 0.75f / s, 0.5f / s, 1.0f});
    // Green now has the largest fraction, then blue, then red. Only the corner with all three
    // coordinates at h is nonzero, so the smallest fraction, again 0.25, decides.
    EXPECT_NEAR(swapped[0], 0.25 * h * h * h, 1e-7);
}

// Each unusual input is paired with an ordinary one that has to give the same colour, so the test
// needs no formula for the table.
TEST(Lut3d, OutOfRangeAndInvalidComponents)
{
    const int n = 17;
    // A table that tells the three coordinates apart.
    const std::vector<float> table = Table(n, 1, [](double r, double g, double b, float* e) {
        // The curved terms make the outputs react differently to each coordinate, so an exchanged
        // or wrongly replaced component would change at least one of them.
        e[0] = static_cast<float>(r + 0.5 * g * g);
        e[1] = static_cast<float>(g * b + 0.1);
        e[2] = static_cast<float>(std::sin(3 * b) + r);
    });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // The colour (2, 1, 0) is divided by 2 and so equals (1, 0.5, 0). Infinity is taken as the
    // largest float; divided by it, that component becomes 1 and 0.5 practically 0, whereas
    // infinity over infinity would not be a number.
    struct Case {
        const char* name;
        std::vector<float> in, same;
    } cases[] = {
        {"negative reads index 0", {-0.5f, 0.3f, 0.2f, 1}, {0.0f, 0.3f, 0.2f, 1}},
        {"not a number reads index 0", {0.4f, nan, 0.2f, 1}, {0.4f, 0.0f, 0.2f, 1}},
        {"above 1 keeps the hue", {2.0f, 1.0f, 0.0f, 1}, {1.0f, 0.5f, 0.0f, 1}},
        {"infinite is the largest float", {inf, 0.5f, 0.0f, 1}, {big, 0.5f, 0.0f, 1}},
        {"negative infinity is 0", {0.5f, -inf, 0.25f, 1}, {0.5f, 0.0f, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<float> a = Apply(table, n, 1, c.in);
        const std::vector<float> b = Apply(table, n, 1, c.same);
        for (int i = 0; i < 3; ++i) {
            // States separately that nothing infinite or undefined leaks through.
            EXPECT_TRUE(std::isfinite(a[i])) << c.name;
            EXPECT_NEAR(a[i], b[i], 1e-6) << c.name << " " << i;
        }
    }
    // The largest component of an input above 1 reads the last cell's end.
    const std::vector<float> top = Apply(IdentityTable(n, 0), n, 0, {2.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_NEAR(top[0], 65535.0 / 65536.0, 1e-6);
    // Green is half of red in the input and stays half of it in the output.
    EXPECT_NEAR(top[1], 0.5 * 65535.0 / 65536.0, 1e-6);
}

// Checks the blend between table colour and source for combinations of the two modes, first with
// formulas at three mask values and then with plain numbers at mask 0.
TEST(Lut3d, MaskBlends)
{
    const int n = 9;
    // A table that sends everything to (0.9, 0.1, 0.6).
    const std::vector<float> table = Table(n, 0, [](double, double, double, float* e) {
        e[0] = 0.9f, e[1] = 0.1f, e[2] = 0.6f;
    });
    const std::vector<float> src = {0.2f, 0.4f, 0.8f, 0.3f};
    const float l[3] = {0.9f, 0.1f, 0.6f};
    // With mask mode 2, blend modes 1, 2 and 3 fade towards the source, towards 0.5 and towards 0;
    // 0 and 7 share a form that also lifts the result towards 1 as the mask falls. Mask mode 0
    // uses the same formulas for 1, 2 and 3, and the pair 5 and 0 gives the plain fade to the
    // source.
    struct Case {
        int maskmode, blendmode;
        std::function<float(float, float, float)> blend;  // (L, src, k)
    } cases[] = {
        {2, 1, [](float L, float s, float k) { return (L - s) * k + s; }},
        {2, 2, [](float L, float, float k) { return (L - 0.5f) * k + 0.5f; }},
        {2, 3, [](float L, float, float k) { return L * k; }},
        {2, 0, [](float L, float s, float k) { float v = (L - s) * k + s; return v + (1 - v) * (1 - k) * 0.5f; }},
        {2, 7, [](float L, float s, float k) { float v = (L - s) * k + s; return v + (1 - v) * (1 - k) * 0.5f; }},
        {0, 2, [](float L, float, float k) { return (L - 0.5f) * k + 0.5f; }},
        {0, 3, [](float L, float, float k) { return L * k; }},
        {0, 1, [](float L, float s, float k) { return (L - s) * k + s; }},
        {5, 0, [](float L, float s, float k) { return (L - s) * k + s; }},
    };
    for (const Case& c : cases) {
        // No mask, about a quarter and full mask: 16384 / 65535 is just above 0.25.
        for (std::uint16_t m : {std::uint16_t(0), std::uint16_t(16384), std::uint16_t(65535)}) {
            const std::vector<float> out = Apply(table, n, 0, src, &m, c.maskmode, c.blendmode);
            const float k = m / 65535.0f;
            for (int i = 0; i < 3; ++i) {
                // At full mask k is 1 and each of the formulas reduces to the table colour, so
                // that colour is expected directly.
                const float expect = m == 65535 ? l[i] : c.blend(l[i], src[i], k);
                EXPECT_NEAR(out[i], expect, 1e-6) << c.maskmode << "/" << c.blendmode << " mask " << m << " " << i;
            }
            // The mask acts on the colours only; alpha stays the source's.
            EXPECT_EQ(out[3], src[3]);
        }
    }
    // Mask 0 in the named forms: source, 0.5, 0 and (src + 1) / 2.
    const std::uint16_t zero = 0;
    EXPECT_NEAR(Apply(table, n, 0, src, &zero, 2, 1)[0], 0.2f, 1e-7);
    EXPECT_NEAR(Apply(table, n, 0, src, &zero, 2, 2)[0], 0.5f, 1e-7);
    EXPECT_NEAR(Apply(table, n, 0, src, &zero, 2, 3)[0], 0.0f, 1e-7);
    // The source value 0.2 is lifted by half its distance to 1: 0.2 + 0.8 * 0.5 = 0.6.
    EXPECT_NEAR(Apply(table, n, 0, src, &zero, 2, 0)[0], 0.6f, 1e-7);

    // The mask view ignores the table.
    const std::uint16_t mask[3] = {0, 32768, 65535};
    const std::vector<float> shown =
        Apply(table, n, 0, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f}, mask, 1, 3);
    for (int p = 0; p < 3; ++p) {
        const float k = mask[p] / 65535.0f;
        EXPECT_EQ(shown[4 * p], k);
        EXPECT_EQ(shown[4 * p + 1], k);
        EXPECT_EQ(shown[4 * p + 2], k);
        // The view is opaque, unlike the blends above, which keep the source's alpha.
        EXPECT_EQ(shown[4 * p + 3], 1.0f);
    }
}

// The sizes form a fixed list, so 129 is refused although it is a power of two plus 1 like the
// accepted ones.
TEST(Lut3d, RefusedParameters)
{
    // Built for 17 points only. The cases that name another size must be refused before the table
    // is read, because 129 points would reach far beyond its end.
    const std::vector<float> table = IdentityTable(17, 0);
    const Image source = rendertest::Picture(8, 4, 2);
    struct Case {
        int n, order;
        bool table;
        const char* message;
    } cases[] = {
        {16, 0, true, "QemRender3dLut: grid size is not 9, 17, 33 or 65\n"},
        {129, 0, true, "QemRender3dLut: grid size is not 9, 17, 33 or 65\n"},
        {17, 6, true, "QemRender3dLut: order type is not 0 to 5\n"},
        {17, -1, true, "QemRender3dLut: order type is not 0 to 5\n"},
        {17, 0, false, "QemRender3dLut: no source, destination or table\n"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        rendertest::Context context(2);
        // The 5 marks pixels that were not written; a refused look-up has to leave them alone.
        Image destination(source.size(), 5.0f);
        QemRender3dLut work(context, destination.data(), source.data(), 8, 4, c.table ? table.data() : nullptr, c.n,
                            c.order, nullptr, 0, 0);
        // The parameters are judged when the object is built, and Execute returns the same result
        // without doing work.
        EXPECT_EQ(work.Result(), 3) << c.message;
        EXPECT_EQ(work.Execute(), 3) << c.message;
        EXPECT_EQ(destination, Image(source.size(), 5.0f)) << c.message;
        EXPECT_TRUE(capture.Has(c.message)) << c.message;
    }
}

// A look-up reads and writes the same pixel position, so it may run in place. The bytes must equal
// those of a run without workers into a separate image.
TEST(Lut3d, ThreadsAndInPlace)
{
    // 73 by 37 divides evenly neither by eight workers nor by eight pixels, so uneven parts occur.
    const int n = 33, w = 73, h = 37;
    const std::vector<float> table = Table(n, 4, [](double r, double g, double b, float* e) {
        e[0] = static_cast<float>(std::pow(r, 0.8) * 0.9 + 0.1 * b);
        e[1] = static_cast<float>(g * g);
        e[2] = static_cast<float>(0.5 * (b + r * g));
    });
    const Image source = rendertest::Picture(w, h, 6, -0.2f, 1.6f);
    std::vector<std::uint16_t> mask(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
    // One pass without a mask and one with it; the modes stay the same in both.
    for (const std::uint16_t* m : {static_cast<const std::uint16_t*>(nullptr), static_cast<const std::uint16_t*>(mask.data())}) {
        Image reference(source.size());
        {
            rendertest::Context context(0);
            QemRender3dLut work(context, reference.data(), source.data(), w, h, table.data(), n, 4, m, 2, 0);
            ASSERT_EQ(work.Execute(), 0);
        }
        for (int threads : {1, 8}) {
            rendertest::Context context(threads);
            // Each thread count starts from the untouched source, since the work overwrites its
            // input.
            Image image = source;
            QemRender3dLut work(context, image.data(), image.data(), w, h, table.data(), n, 4, m, 2, 0);
            ASSERT_EQ(work.Execute(), 0);
            EXPECT_TRUE(rendertest::SameBytes(image, reference)) << threads;
        }
    }
}

// The vector kernel has to match the plain loop bit for bit, not just closely, so that the result
// does not depend on the processor.
TEST(Lut3d, VectorKernelGivesThePlainLoopsBytes)
{
    // Asks for the vector kernels first; if the query still says no, there is nothing to compare
    // and the test is skipped.
    qemrender::ColorSetVectorKernels(true);
    if (!qemrender::ColorVectorKernels())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(12);
    std::uniform_real_distribution<float> u(-0.2f, 1.6f);
    std::uniform_int_distribution<int> m(0, 65535);
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1.0f, 65535.0f / 65536.0f};
    for (int n : {9, 17, 33, 65}) {
        for (int order : {0, 3, 5}) {
            const std::vector<float> table = Table(n, order, [](double r, double g, double b, float* e) {
                e[0] = static_cast<float>(std::sqrt(r) * 0.7 + b * b * 0.3);
                e[1] = static_cast<float>(g * (1.0 - r * 0.5));
                e[2] = static_cast<float>(0.2 + 0.6 * b * g);
            });
            // An AVX2 register holds eight floats. Width 1 stays below one group, 8 fills it
            // exactly, and 37 gives four groups and a rest of five.
            for (int width : {1, 8, 37}) {
                const int h = 5;
                Image source(static_cast<std::size_t>(width) * h * 4);
                for (std::size_t i = 0; i < source.size(); ++i)
                    source[i] = i % 13 == 5 ? special[(i / 13) % 7] : u(random);
                std::vector<std::uint16_t> mask(static_cast<std::size_t>(width) * h);
                for (std::size_t i = 0; i < mask.size(); ++i)
                    mask[i] = static_cast<std::uint16_t>(i % 11 == 0 ? 65535 : (i % 7 == 0 ? 0 : m(random)));
                const struct {
                    bool mask;
                    int maskmode, blendmode;
                } blends[] = {{false, 0, 0}, {true, 1, 0}, {true, 2, 1}, {true, 2, 2}, {true, 2, 3}, {true, 2, 0}, {true, 0, 0}};
                for (const auto& b : blends) {
                    Image out[2];
                    // Index 0 is the plain loop without workers and index 1 the vector kernel with
                    // three, so the split into parts is covered as well.
                    for (int vector : {0, 1}) {
                        // The switch is not tied to a context, so it is set before each work is
                        // built and run.
                        qemrender::ColorSetVectorKernels(vector != 0);
                        rendertest::Context context(vector ? 3 : 0);
                        out[vector] = Image(source.size(), -5.0f);
                        QemRender3dLut work(context, out[vector].data(), source.data(), width, h, table.data(), n, order,
                                            b.mask ? mask.data() : nullptr, b.maskmode, b.blendmode);
                        ASSERT_EQ(work.Execute(), 0);
                    }
                    // Turns the vector kernels on again for whatever runs next.
                    qemrender::ColorSetVectorKernels(true);
                    EXPECT_TRUE(rendertest::SameBytes(out[0], out[1]))
                        << n << " order " << order << " width " << width << " blend " << b.maskmode << "/" << b.blendmode;
                }
            }
        }
    }
}

}  // namespace
