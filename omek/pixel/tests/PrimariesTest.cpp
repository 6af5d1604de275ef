// Conversion of the internal image between colour encodings: identity,
// range scaling, curves and primaries through XYZ.

#include "omek/pixel/ConvertPrimaries.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace QemCore::Csc;

namespace {

using Image = std::vector<std::uint16_t>;

struct Encoding {
    int standard, range, curve;
    double gamma;
};

Image Convert(const Image& in, int width, int height, Encoding to, Encoding from, bool useTables = true)
{
    Image out(in.size(), 0x5A5A);
    int written = -1;
    const int bytes = static_cast<int>(in.size() * 2);
    EXPECT_TRUE(ConvertPrimaries(reinterpret_cast<char*>(out.data()), &written, bytes,
                                 reinterpret_cast<const char*>(in.data()), bytes, width, height, to.standard, to.range,
                                 to.curve, to.gamma, from.standard, from.range, from.curve, from.gamma, useTables));
    EXPECT_EQ(written, bytes);
    return out;
}

Image Pixel(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a = 65535)
{
    return { r, g, b, a };
}

TEST(Primaries, EqualEncodingsAreTheIdentity)
{
    PrimariesConverter c;
    c.Init(274, 1, 274, 1.0, 274, 1, 274, 1.0, true);
    EXPECT_TRUE(c.IsIdentity());
    // Whatever the range, when the rest agrees.
    c.Init(240, 2, 240, 1.0, 240, 2, 240, 1.0, true);
    EXPECT_TRUE(c.IsIdentity());
    // Gammas closer than 0.1 count as equal, 0.1 apart do not.
    c.Init(1931, 1, 2, 2.65, 1931, 1, 2, 2.6, true);
    EXPECT_TRUE(c.IsIdentity());
    c.Init(1931, 1, 2, 2.7, 1931, 1, 2, 2.6, true);
    EXPECT_FALSE(c.IsIdentity());
    c.Release();

    // The identity copies the filled input, also onto itself.
    Image img = { 1, 2, 3, 4, 65535, 0, 4096, 60160 };
    EXPECT_EQ(Convert(img, 2, 1, { 274, 1, 274, 1.0 }, { 274, 1, 274, 1.0 }), img);
    int written = 0;
    char* p = reinterpret_cast<char*>(img.data());
    EXPECT_TRUE(ConvertPrimaries(p, &written, 16, p, 16, 2, 1, 274, 1, 274, 1.0, 274, 1, 274, 1.0, 1));
    EXPECT_EQ(written, 16);
    EXPECT_EQ(img, (Image{ 1, 2, 3, 4, 65535, 0, 4096, 60160 }));
}

TEST(Primaries, RangeScalingClampsAndKeepsAlpha)
{
    const Encoding full{ 274, 1, 274, 1.0 }, limited{ 274, 2, 274, 1.0 };
    const Image in = { 4096, 60160, 2048, 1234, 62000, 32128, 0, 77 };
    const Image toFull = Convert(in, 2, 1, full, limited);
    EXPECT_EQ(toFull, (Image{ 0, 65535, 0, 1234, 65535, 32768, 0, 77 }));
    const Image toLimited = Convert(Image{ 0, 65535, 32768, 9 }, 1, 1, limited, full);
    EXPECT_EQ(toLimited, (Image{ 4096, 60160, 32128, 9 }));
}

TEST(Primaries, WhiteTo1931FollowsTheMatrixRowSums)
{
    // 274 full range with curve 274 to 1931 full range with gamma 2.6:
    // white is linear 1, then the row sums of the code-274 matrix, then the
    // gamma-2.6 table's encode values.
    const Image out = Convert(Pixel(65535, 65535, 65535), 1, 1, { 1931, 1, 2, 2.6 }, { 274, 1, 274, 1.0 });
    const double xyz[3] = { 0.8711859, 0.9166469, 0.9978537 };
    const TransferTable& t = SharedTableGamma26();
    for (int c = 0; c < 3; ++c) {
        const double expected = std::floor(t.Lookup(xyz[c], t.encode) * 65535 + 0.5);
        EXPECT_NEAR(out[c], expected, 1) << c;  // the row sums are given to 7 places
    }
    EXPECT_EQ(out[3], 65535);
}

// The conversion of one pixel by the formulas, in double precision.
std::uint16_t Reference(const std::uint16_t* p, int c, Encoding to, Encoding from, double* linear = nullptr)
{
    double x[3];
    for (int k = 0; k < 3; ++k)
        x[k] = DecodeTransfer(from.range == 1 ? p[k] / 65535.0 : (p[k] - 4096) / 56064.0, from.curve, from.gamma);
    const double(&s)[3][3] = PrimariesMatrices[PrimariesIndex(from.standard, true)];
    const double(&d)[3][3] = PrimariesMatrices[PrimariesIndex(to.standard, false)];
    double xyz[3], y[3];
    for (int k = 0; k < 3; ++k)
        xyz[k] = s[k][0] * x[0] + s[k][1] * x[1] + s[k][2] * x[2];
    for (int k = 0; k < 3; ++k)
        y[k] = d[k][0] * xyz[0] + d[k][1] * xyz[1] + d[k][2] * xyz[2];
    if (linear)
        *linear = y[c];
    const double e = EncodeTransfer(y[c], to.curve, to.gamma);
    const double v = (to.range == 1 ? e * 65535 : e * 56064 + 4096) + 0.5;
    return std::uint16_t(v <= 0 ? 0 : v >= 65535 ? 65535 : v);
}

Image Grid(int from, int to, int step)
{
    Image grid;
    for (int r = from; r <= to; r += step)
        for (int g = from; g <= to; g += step)
            for (int b = from; b <= to; b += step) {
                const Image p = Pixel(std::uint16_t(r), std::uint16_t(g), std::uint16_t(b), std::uint16_t(r ^ b));
                grid.insert(grid.end(), p.begin(), p.end());
            }
    return grid;
}

TEST(Primaries, EveryDirectionFollowsTheFormulas)
{
    // BT.709 to digital-cinema XYZ (gamma 2.6) and back, and between BT.709
    // and SMPTE 240M, over a grid of colours, both ranges: within one code
    // value of the curves and matrices evaluated directly. The BT.709 curve's
    // rounded constants leave a step of 0.00024 at its join (0.018): a table
    // entry that spans it interpolates across the step.
    const Image grid = Grid(0, 65535, 4369);
    const int n = static_cast<int>(grid.size() / 4);
    const Encoding pairs[][2] = {
        { { 1931, 1, 2, 2.6 }, { 274, 1, 274, 1.0 } }, { { 274, 1, 274, 1.0 }, { 1931, 1, 2, 2.6 } },
        { { 240, 2, 240, 1.0 }, { 274, 1, 274, 1.0 } }, { { 274, 1, 274, 1.0 }, { 240, 2, 240, 1.0 } },
        { { 274, 2, 274, 1.0 }, { 1931, 1, 2, 2.2 } },
    };
    for (const auto& pair : pairs)
        for (bool tables : { true, false }) {
            const Image out = Convert(grid, n, 1, pair[0], pair[1], tables);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 3; ++c) {
                    double linear = 0;
                    const int expected = Reference(&grid[i * 4], c, pair[0], pair[1], &linear);
                    const bool acrossJoin = tables && pair[0].curve == 274 && std::fabs(linear - 0.018) < 2 / 65535.0;
                    ASSERT_LE(std::abs(int(out[i * 4 + c]) - expected), acrossJoin ? 16 : 1)
                        << pair[1].standard << " to " << pair[0].standard << " pixel " << i << "/" << c;
                }
                ASSERT_EQ(out[i * 4 + 3], grid[i * 4 + 3]);
            }
        }
}

TEST(Primaries, RoundTripWithinOneCodeValue)
{
    // BT.709 to the other RGB primaries of the table (SMPTE 240M; codes the
    // table does not know, such as 2020, are taken as 240) and back, over the
    // colours both gamuts hold: within one code value. Through 16-bit XYZ
    // with gamma 2.6 the neutral greys come back within three (the XYZ code
    // step, through the inverse matrix and the BT.709 curve's slope).
    const Encoding bt709{ 274, 1, 274, 1.0 }, other{ 2020, 1, 274, 1.0 }, xyz{ 1931, 1, 2, 2.6 };
    const Image grid = Grid(16000, 50000, 2000);
    const int n = static_cast<int>(grid.size() / 4);
    const Image back = Convert(Convert(grid, n, 1, other, bt709), n, 1, bt709, other);
    for (std::size_t i = 0; i < grid.size(); ++i)
        ASSERT_LE(std::abs(int(back[i]) - int(grid[i])), 1) << i;

    Image greys;
    for (int v = 0; v <= 65535; v += 257)
        greys.insert(greys.end(), { std::uint16_t(v), std::uint16_t(v), std::uint16_t(v), 65535 });
    const int m = static_cast<int>(greys.size() / 4);
    const Image greysBack = Convert(Convert(greys, m, 1, xyz, bt709), m, 1, bt709, xyz);
    for (std::size_t i = 0; i < greys.size(); ++i)
        ASSERT_LE(std::abs(int(greysBack[i]) - int(greys[i])), 3) << i;
}

TEST(Primaries, TablesAndCalculatedCurvesAgree)
{
    // Limited-range input takes the interpolated lookup, full-range input the
    // direct table read; both stay within a code value of the curve itself.
    Image ramp;
    for (int v = 0; v < 65536; v += 97)
        ramp.insert(ramp.end(), { std::uint16_t(v), std::uint16_t(65535 - v), std::uint16_t(v / 2), 0 });
    const int n = static_cast<int>(ramp.size() / 4);
    for (const Encoding from : { Encoding{ 274, 1, 274, 1.0 }, Encoding{ 274, 2, 0, 1.0 }, Encoding{ 274, 2, 240, 1.0 },
                                 Encoding{ 274, 1, 2, 2.2 } }) {
        const Encoding to{ 1931, 2, 2, 2.6 };
        const Image a = Convert(ramp, n, 1, to, from, true);
        const Image b = Convert(ramp, n, 1, to, from, false);
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << i << " curve " << from.curve;
    }
}

TEST(Primaries, CurvesHaveNoJumpAtTheirJoins)
{
    // Each curve meets its linear segment without a real step: the two
    // sides of a join differ only by the rounding of the curve's constants
    // (0.00024 for BT.709, less for 240M).
    struct Join {
        int curve;
        double encodeAt, decodeAt;
    };
    for (const Join j : { Join{ 274, 0.018, 0.081 }, Join{ 0, 0.018, 0.081 }, Join{ 240, 0.0228, 0.0913 } }) {
        const double h = 1e-9;
        EXPECT_NEAR(EncodeTransfer(j.encodeAt - h, j.curve, 1), EncodeTransfer(j.encodeAt, j.curve, 1), 3e-4)
            << j.curve;
        EXPECT_NEAR(DecodeTransfer(j.decodeAt - h, j.curve, 1), DecodeTransfer(j.decodeAt, j.curve, 1), 1e-4)
            << j.curve;
        // Decoding undoes encoding on both sides of the join.
        for (double x : { j.encodeAt * 0.5, j.encodeAt, j.encodeAt * 2, 0.5 })
            EXPECT_NEAR(DecodeTransfer(EncodeTransfer(x, j.curve, 1), j.curve, 1), x, 1e-3) << j.curve << " " << x;
    }
    // The formulas themselves at their joins.
    EXPECT_DOUBLE_EQ(EncodeTransfer(0.018, 274, 1), 1.099 * std::pow(0.018, 0.45) - 0.099);
    EXPECT_DOUBLE_EQ(EncodeTransfer(0.0179999, 274, 1), 4.5 * 0.0179999);
    EXPECT_DOUBLE_EQ(DecodeTransfer(0.0913, 240, 1), std::pow((0.0913 + 0.1115) / 1.1115, 2.2222222222222223));
    EXPECT_DOUBLE_EQ(EncodeTransfer(0.25, 2, 2.6), std::pow(0.25, 1 / 2.6));
}

TEST(Primaries, ShortOrMissingBuffersFailAndWriteNothing)
{
    Image in(4 * 4, 1000), out(4 * 4, 7);
    char* o = reinterpret_cast<char*>(out.data());
    const char* i = reinterpret_cast<const char*>(in.data());
    const int bytes = 32;
    struct Case {
        char* out;
        const char* in;
        int outSize, inSize;
    };
    for (const Case c : { Case{ o, i, bytes, bytes - 1 }, Case{ o, i, bytes - 1, bytes }, Case{ nullptr, i, bytes, bytes },
                          Case{ o, nullptr, bytes, bytes } }) {
        QemLog::Capture capture;
        int written = 99;
        EXPECT_FALSE(ConvertPrimaries(c.out, &written, c.outSize, c.in, c.inSize, 2, 2, 1931, 1, 2, 2.6, 274, 1, 274,
                                      1.0, 1));
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(capture.Has("vrel/omek/omek_primaries: QemCore::Csc::PrimariesConverter::Convert - "
                                "invalid parameters"));
        EXPECT_EQ(out, Image(4 * 4, 7));
    }
}

TEST(Primaries, ConverterRunsOverManyFramesAndReleasesItsTables)
{
    // A curve without a shared table gets one of its own; Release drops it.
    PrimariesConverter c;
    c.Init(1931, 1, 2, 2.6, 274, 1, 0, 1.0, true);
    ASSERT_NE(c.inTable, nullptr);
    EXPECT_TRUE(c.inTableOwned);
    EXPECT_FALSE(c.outTableOwned);
    Image frame = Pixel(30000, 20000, 10000);
    Image first(4), second(4);
    int written = 0;
    ASSERT_TRUE(c.Convert(reinterpret_cast<char*>(first.data()), &written, 8,
                          reinterpret_cast<const char*>(frame.data()), 8, 1, 1));
    ASSERT_TRUE(c.Convert(reinterpret_cast<char*>(second.data()), &written, 8,
                          reinterpret_cast<const char*>(frame.data()), 8, 1, 1));
    EXPECT_EQ(first, second);
    c.Release();
    EXPECT_EQ(c.inTable, nullptr);
}

}  // namespace
