// Primary colour correction: matrix, tone curves, the host work and the
// board form.
#include "render/QemRenderColorKernels.h"
#include "render/QemRenderColorMatrix.h"
#include "render/QemRenderPrimaryCC.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using rendertest::Image;

// Value-initialisation sets the controls to zero, which is neutral for offsets, strengths and
// angles. A gamma is neutral at 1, so the three gammas need their own line. Each test starts from
// this and changes only the controls it is about.
QemRenderPrimaryCCParams Neutral()
{
    QemRenderPrimaryCCParams p{};
    p.gamma_red = p.gamma_green = p.gamma_blue = 1.0;
    return p;
}

// Kr, Kg, Kb of BT.709 (or BT.601).
std::vector<double> Luma(bool bt601 = false)
{
    // The lookup takes the source standard first and the target second. Its floats hold a 3x3
    // matrix row by row, and floats 3 to 5 are the middle row, the one that gives Y from R, G and
    // B. Widening these floats to double is exact, so the tests can compare against them with a
    // tolerance of 1e-12.
    const float* m = qemrender_colormatrix_lookup(0, bt601 ? 8 : 6);
    return {m[3], m[4], m[5]};
}

// The matrix has four rows of three: m[i][j] is the weight of input j in output i, and m[3][i] is
// the offset added to output i. An identity therefore needs ones on the diagonal and also a last
// row of zeros.
void ExpectIdentity(const QemRenderCCMatrix& a, double tolerance)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], i == j ? 1.0 : 0.0, tolerance) << i << "," << j;
        EXPECT_NEAR(a.m[3][i], 0.0, tolerance) << "offset " << i;
    }
}

TEST(PrimaryCC, NeutralControlsGiveIdentityAndTheHalfStepCurve)
{
    const QemRenderPrimaryCCParams p = Neutral();
    const QemRenderCCMatrix a = QemRenderPrimaryCC::BuildMatrix(p);
    ExpectIdentity(a, 1e-12);
    std::vector<float> curves(4 * 1024);
    QemRenderPrimaryCC::BuildCurves(p, a, 1024, curves.data());
    for (int c = 0; c < 4; ++c) {
        for (int j = 0; j < 1024; ++j) {
            // Entries 4 to 1019 sit half a step up, and the four at each end do not: entry 3 is
            // 3/1024, entry 4 is 4.5/1024 and entry 1020 is 1020/1024. All of these are exact in
            // float because the divisor is a power of two, so ASSERT_EQ is fair here.
            const float expect = (j <= 3 || j >= 1020) ? j / 1024.0f : (j + 0.5f) / 1024.0f;
            ASSERT_EQ(curves[c * 1024 + j], expect) << "curve " << c << " entry " << j;
        }
    }
    // Through the work: 1.0 leaves as 1023/1024, values outside 0..1 are
    // extrapolated from the end segments.
    rendertest::Context context(0);
    // Two RGBA pixels. Floats 3 and 7 are alpha, which skips the matrix but goes through the
    // fourth curve, so it is scaled and extrapolated like the colours.
    Image pixels = {1.0f, 0.0f, -0.5f, 1.5f, 0.5f, 2.0f, 0.25f, 1.0f};
    Image out(pixels.size());
    QemRenderPrimaryCC work(context, out.data(), pixels.data(), 2, 1, &p);
    ASSERT_EQ(work.Execute(), 0);
    EXPECT_FLOAT_EQ(out[0], 1023.0f / 1024.0f);
    EXPECT_NEAR(out[1], 0.0f, 1e-12);
    // The value times 1023 is the position in the curve. For -0.5 that is -511.5, and the first
    // segment rises 1/1024 per entry from 0, which gives -511.5/1024 with no clamp at black.
    EXPECT_FLOAT_EQ(out[2], static_cast<float>(-0.5 * 1023 / 1024.0));
    EXPECT_FLOAT_EQ(out[3], static_cast<float>(1023 / 1024.0 + 0.5 * 1023 / 1024.0));
    // Position 511.5 lies midway between entries 511 and 512, which hold 511.5/1024 and
    // 512.5/1024. Interpolation gives 512/1024, so 0.5 comes out as exactly 0.5 although 1.0 does
    // not stay 1.0.
    EXPECT_FLOAT_EQ(out[4], 0.5f * 1023.0f / 1024.0f + 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(out[5], static_cast<float>(1023 / 1024.0 + 1.0 * 1023 / 1024.0));
    EXPECT_FLOAT_EQ(out[6], 0.25f * 1023.0f / 1024.0f + 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(out[7], 1023.0f / 1024.0f);
}

// A gain g scales its channel by 1 + g, so 0 is neutral and 1 doubles. The scale stops at 7.9, and
// that limit counts the input conversion too: with head-range input the matrix itself may reach
// only 7.9 / 1.1644, about 6.785, and with BT.709 YCbCr about 4.355.
TEST(PrimaryCC, GainContrastSaturationAndHue)
{
    const std::vector<double> k = Luma();
    const double head = 76308.0f / 65536.0f;    // float 0 of the matrix from 1 to 0
    const double yuv709 = 118896.0f / 65536.0f; // float 6 of the matrix from 6 to 0
    struct Case {
        const char* name;
        int standard;
        double gainRed, contrast;
        double expectRed, expectOffset;
    } cases[] = {
        {"gain limited", 0, 20.0, 0.0, 7.9, 0.0},
        {"gain limited, head range", 1, 20.0, 0.0, 7.9 / head, 0.0},
        {"gain limited, BT.709 YCbCr", 6, 20.0, 0.0, 7.9 / yuv709, 0.0},
        {"gain 1 passes", 0, 1.0, 0.0, 2.0, 0.0},
        {"contrast 1 reaches the limit", 0, 0.0, 1.0, 7.9, (1.0 - 7.9) / 2.0},
        {"contrast -0.5 halves", 0, 0.0, -0.5, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        QemRenderPrimaryCCParams p = Neutral();
        p.colorstandard = c.standard;
        p.gain_red = c.gainRed;
        p.contrast = c.contrast;
        const QemRenderCCMatrix a = QemRenderPrimaryCC::BuildMatrix(p);
        EXPECT_NEAR(a.m[0][0], c.expectRed, 1e-9) << c.name;
        // Contrast turns around 0.5, so the offset is (1 - scale) / 2. At -0.5 the scale is 0.5
        // and the offset 0.25, and 0.5 maps to 0.5 x 0.5 + 0.25 = 0.5. At the 7.9 limit the offset
        // is -3.45. Gain pivots on 0 and adds no offset.
        EXPECT_NEAR(a.m[3][0], c.expectOffset, 1e-9) << c.name;
        EXPECT_NEAR(a.m[0][1], 0.0, 1e-9) << c.name;
    }

    // Saturation -1: every output channel is the luma.
    QemRenderPrimaryCCParams p = Neutral();
    // Saturation is neutral at 0, and -1 takes all colour out. Each of the three rows must then
    // equal the luma weights, so that R, G and B leave with the same value.
    p.saturation = -1.0;
    QemRenderCCMatrix a = QemRenderPrimaryCC::BuildMatrix(p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], k[j], 1e-12) << i << "," << j;

    // A full turn of the hue is the identity; a half turn keeps grey.
    p = Neutral();
    p.hue = 360.0;
    ExpectIdentity(QemRenderPrimaryCC::BuildMatrix(p), 1e-9);
    p.hue = 180.0;
    a = QemRenderPrimaryCC::BuildMatrix(p);
    // The weights of a row summing to 1 means that equal R, G and B come out unchanged. The
    // identity would pass this as well, so the check on m[0][1] after the loop proves that the
    // half turn really mixes channels.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a.m[i][0] + a.m[i][1] + a.m[i][2], 1.0, 2e-4) << "row " << i;
    EXPECT_GT(std::fabs(a.m[0][1]), 0.1);

    // BT.601 weights through luma601.
    p = Neutral();
    p.saturation = -1.0;
    // The flag changes the weights that saturation uses while the colour standard stays at 0. With
    // the colour taken out every row holds the weights, so column 0 of any row shows which Kr was
    // used.
    p.luma601 = 1;
    a = QemRenderPrimaryCC::BuildMatrix(p);
    EXPECT_NEAR(a.m[1][0], Luma(true)[0], 1e-12);
}

TEST(PrimaryCC, LiftGlobalsAndWheels)
{
    QemRenderPrimaryCCParams p = Neutral();
    p.lift_red = 0.2;
    p.global_blue = -0.1;
    p.lift_luma = 0.05;
    p.gain_luma = 0.05;  // gain equal to lift: the luma step is a plain offset
    QemRenderCCMatrix a = QemRenderPrimaryCC::BuildMatrix(p);
    // Lift raises black and holds white: the scale is 1 + gain - lift and the offset is lift. With
    // a lift of 0.2, black goes to 0.2 and white to 0.8 + 0.2 = 1. The luma pair has a scale of 1
    // + 0.05 - 0.05 = 1, so only its offset of 0.05 is left, on every channel. A global is added
    // straight to the offset.
    EXPECT_NEAR(a.m[0][0], 0.8, 1e-12);
    EXPECT_NEAR(a.m[3][0], 0.2 + 0.05, 1e-12);
    EXPECT_NEAR(a.m[3][2], -0.1 + 0.05, 1e-12);

    // The black wheel moves black along a colour direction with a luma
    // change of half its size.
    const std::vector<double> k = Luma();
    p = Neutral();
    p.black_strength = 0.4;
    p.black_angle = 0.0;
    a = QemRenderPrimaryCC::BuildMatrix(p);
    // A wheel acts with a quarter of its strength, times the cosine of its angle as seen from each
    // channel's axis, the axes being 120 degrees apart. Strength 0.4 at angle 0 gives 0.1 for red
    // and -0.05 for green and for blue.
    const double beta[3] = {0.1, 0.1 * std::cos(120.0 * 3.1415926535898 / 180.0),
                            0.1 * std::cos(-120.0 * 3.1415926535898 / 180.0)};
    for (int i = 0; i < 3; ++i) {
        double others = 0.0;
        for (int j = 0; j < 3; ++j)
            if (j != i)
                others += k[j] * beta[j];
        // Each offset is the channel's own share less half the luma-weighted shares of the other
        // two, divided by the channel's weight. For red, with Kr near 0.2126, the others sum to
        // about -0.0394, and the offset is 0.1 + 0.0197 / 0.2126, about 0.193.
        EXPECT_NEAR(a.m[3][i], beta[i] - 0.5 * others / k[i], 1e-12) << i;
    }
    // A white wheel that equals the black wheel leaves the matrix alone.
    p.white_strength = 0.4;
    // White and black act on the slope by their difference, as gain and lift do, so equal wheels
    // cancel there. Only the 3x3 part is compared. ExpectIdentity would not fit, since it also
    // asks for offsets of zero.
    a = QemRenderPrimaryCC::BuildMatrix(p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], i == j ? 1.0 : 0.0, 1e-12);
}

TEST(PrimaryCC, CurveShapes)
{
    // The offset-power curve maps 0 to 0 and 1 to 1 for every exponent,
    // with a linear toe below 0.
    for (double q : {0.1, 0.5, 1.0, 1.0 - 1.0 / 1.19, 2.0, 3.0}) {
        EXPECT_NEAR(QemRenderPrimaryCC::OffsetPowerCurve(0.0, q), 0.0, 1e-12) << q;
        EXPECT_NEAR(QemRenderPrimaryCC::OffsetPowerCurve(1.0, q), 1.0, 1e-12) << q;
        // Together with the value 0 at 0, doubling the input doubling the output shows that the
        // part below zero is a straight line through the origin, whatever the exponent.
        EXPECT_NEAR(QemRenderPrimaryCC::OffsetPowerCurve(-0.5, q), 2.0 * QemRenderPrimaryCC::OffsetPowerCurve(-0.25, q),
                    1e-12)
            << q;
    }

    struct Case {
        const char* name;
        int curvetype;
        double gamma;
        double grey;
        bool brighter;  // mid-grey rises
    } cases[] = {
        {"plain, gamma 2", 0, 2.0, 0.0, true},
        {"plain, gamma 0.5", 0, 0.5, 0.0, false},
        {"toe, gamma 2", 1, 2.0, 0.0, true},
        {"offset power, gamma 2", 3, 2.0, 0.0, true},
        {"offset power, gamma 0.5", 3, 0.5, 0.0, false},
        {"grey wheel towards red", 0, 1.0, 0.5, true},
    };
    for (const Case& c : cases) {
        QemRenderPrimaryCCParams p = Neutral();
        p.curvetype = c.curvetype;
        // Only red gets the gamma, and red is curve 0, so the checks below read the first 1024
        // entries of the buffer.
        p.gamma_red = c.gamma;
        p.grey_strength = c.grey;
        p.grey_angle = -12.888;  // the red axis of BT.709
        const QemRenderCCMatrix a = QemRenderPrimaryCC::BuildMatrix(p);
        std::vector<float> curves(4 * 1024);
        QemRenderPrimaryCC::BuildCurves(p, a, 1024, curves.data());
        // The plain power leaves four entries at each end as they are.
        const int from = c.curvetype == 0 ? 4 : 0, to = c.curvetype == 0 ? 1020 : 1024;
        // The plain shape fixes its last entry at 1023/1024. The loop below stops at entry 1020
        // for that shape and would not see it.
        EXPECT_EQ(curves[1023], c.curvetype == 0 ? 1023.0f / 1024.0f : curves[1023]) << c.name;
        // Starting below every expected entry lets the first comparison pass. The test asks for a
        // curve that never falls, so flat stretches are allowed, and a NaN entry fails because no
        // comparison with it holds.
        float previous = -1.0f;
        for (int j = from; j < to; ++j) {
            ASSERT_GE(curves[j], previous) << c.name << " entry " << j;
            ASSERT_LE(curves[j], 1.0f) << c.name;
            previous = curves[j];
        }
        // The threshold 512.5/1024 is what the neutral plain curve holds at entry 512. A gamma
        // above 1 brightens, so 2 must land above it and 0.5 below it.
        EXPECT_EQ(curves[512] > 512.5f / 1024.0f, c.brighter) << c.name << ": " << curves[512];
        // Alpha never takes a gamma or a wheel: the plain curve's half step,
        // the identity of the other shapes.
        EXPECT_NEAR(curves[3 * 1024 + 512], c.curvetype == 0 ? 512.5 / 1024.0 : 512.0 / 1024.0, 1e-6) << c.name;
    }

    // Range mode: a curve spans its channel's output range.
    QemRenderPrimaryCCParams p = Neutral();
    p.rangecurves = 1;
    // The gain scales green by 1 - 0.5 = 0.5, so white reaches only 0.5 and the curve is shaped
    // over about the first half of its entries. Entry 256 is the middle of that span and rises
    // with gamma 2. Entry 1000 lies beyond it and keeps 1000/1024, without the half step.
    p.gain_green = -0.5;  // green output range 0..0.5
    p.gamma_green = 2.0;
    const QemRenderCCMatrix a = QemRenderPrimaryCC::BuildMatrix(p);
    std::vector<float> curves(4 * 1024);
    QemRenderPrimaryCC::BuildCurves(p, a, 1024, curves.data());
    EXPECT_EQ(curves[1024 + 1000], 1000.0f / 1024.0f);  // above the range: as it was
    EXPECT_GT(curves[1024 + 256], 256.5f / 1024.0f);
}

TEST(PrimaryCC, BoardLutForEachLutSize)
{
    for (int n : {1024, 1025, 4096}) {
        const QemRenderPrimaryCCParams p = Neutral();
        // The fill value is far above the largest possible entry, which stays below 65535, so an
        // entry that was not written fails the comparison.
        std::vector<std::uint32_t> curves(4 * n, 0xdeadbeef);
        float matrix[14];
        const float third = qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, matrix, curves.data(), n);
        for (int c = 0; c < 4; ++c) {
            for (int j = 0; j < n; ++j) {
                const double m = (j <= 3 || j >= n - 4) ? j : j + 0.5;
                // The board entries are the host curve scaled to 65535 and cut off, not rounded:
                // with n = 1024, entry 4 is 4.5 x 65535 / 1024 = 287.996, stored as 287. The
                // untouched ends are always four entries, so they start at n - 4 for each size.
                ASSERT_EQ(curves[c * n + j], static_cast<std::uint32_t>(m * 65535.0 / n)) << n << " " << c << " " << j;
            }
        }
        // The board form lists the nine weights row by row, then a 1, the three offsets at 10 to
        // 12 and a closing 1. The function also returns the third offset, float 12, as its result.
        const float identity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1};
        for (int i = 0; i < 14; ++i)
            EXPECT_NEAR(matrix[i], identity[i], 1e-6) << n << " float " << i;
        EXPECT_EQ(third, matrix[12]);
    }
}

TEST(PrimaryCC, BoardLutInputsInFront)
{
    std::vector<std::uint32_t> curves(4 * 1024);
    float out[14];

    // A YCbCr standard: the conversion to RGB with Cb and Cr exchanged and
    // the chroma centre taken off in front.
    for (int standard : {6, 7, 8, 9}) {
        QemRenderPrimaryCCParams p = Neutral();
        p.colorstandard = standard;
        const float third = qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, out, curves.data(), 1024);
        const float* q = qemrender_colormatrix_lookup(standard, 0);
        // Standards 7 and 9 have their black at 1/16, so that much is taken off Y before the
        // conversion. Standards 6 and 8 have black at 0.
        const double e = (standard == 7 || standard == 9) ? -0.0625 : 0.0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(out[3 * i + 0], q[3 * i + 2], 1e-6) << standard;
            EXPECT_NEAR(out[3 * i + 1], q[3 * i + 1], 1e-6) << standard;
            EXPECT_NEAR(out[3 * i + 2], q[3 * i + 0], 1e-6) << standard;
            // Subtracting the centre before the matrix equals adding one constant after it: each
            // row's weights times -0.5, e and -0.5. Folding it into the offset this way lets one
            // matrix do both steps.
            EXPECT_NEAR(out[10 + i], -0.5 * q[3 * i + 2] + e * q[3 * i + 1] - 0.5 * q[3 * i], 1e-6) << standard;
        }
        EXPECT_EQ(third, out[12]);
        // Converted: a studio-range black (Y 1/16, chroma at the centre) gives RGB 0.
        const double y = (standard == 7 || standard == 9) ? 0.0625 : 0.0;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[3 * i] * 0.5 + out[3 * i + 1] * y + out[3 * i + 2] * 0.5 + out[10 + i], 0.0, 1e-5);
    }

    // Head-range RGB: the matrix from 1 to 0 with its offsets.
    QemRenderPrimaryCCParams p = Neutral();
    p.colorstandard = 1;
    // With neutral controls the grade adds nothing, so the output is the bare conversion and can
    // be compared with the table directly.
    qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, out, curves.data(), 1024);
    const float* h = qemrender_colormatrix_lookup(1, 0);
    EXPECT_NEAR(out[0], h[0], 1e-6);
    EXPECT_NEAR(out[10], h[10], 1e-6);

    // A given input matrix replaces the standard's conversion.
    const float input[14] = {2, 0, 0, 0, 3, 0, 0, 0, 4, 1, 0.1f, 0.2f, 0.3f, 0};
    // The standard is still 1 here, so a red weight of exactly 2 x 2 = 4 shows that the head-range
    // factor is gone. The gain also doubles the input's red offset, 0.1 to 0.2, while blue keeps
    // 0.3. Float 13 is written as 1 even though the input holds 0 there.
    p.gain_red = 1.0;  // red doubled after the input matrix
    qemrender_primarycc_lut(&p, input, nullptr, nullptr, 0, out, curves.data(), 1024);
    EXPECT_NEAR(out[0], 4.0, 1e-6);
    EXPECT_NEAR(out[4], 3.0, 1e-6);
    EXPECT_NEAR(out[10], 0.2, 1e-6);
    EXPECT_NEAR(out[12], 0.3, 1e-6);
    EXPECT_EQ(out[9], 1.0f);
    EXPECT_EQ(out[13], 1.0f);
}

TEST(PrimaryCC, CustomCurvesComposeInFront)
{
    const int n = 1024;
    const QemRenderPrimaryCCParams p = Neutral();
    std::vector<std::uint32_t> plain(4 * n);
    float matrix[14];
    qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, matrix, plain.data(), n);

    // The identity (u = j x 64) changes nothing; a flat curve of 0 gives
    // every entry the first value; a two-entry curve holds its values over
    // halves of the range.
    std::vector<std::uint16_t> identity(4 * n), zero(4 * 2, 0), halves(4 * 2);
    // A custom value u selects entry u / 64 of a 1024-entry curve, so j x 64 selects entry j
    // itself. The largest, 1023 x 64 = 65472, still fits in 16 bits.
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < n; ++j)
            identity[c * n + j] = static_cast<std::uint16_t>(j * 64);
    // A custom curve holds its four channels one after another, each len entries long. 16384 / 64
    // = 256 and 49152 / 64 = 768 are the two plain entries expected below.
    for (int c = 0; c < 4; ++c) {
        halves[c * 2] = 16384;
        halves[c * 2 + 1] = 49152;
    }
    struct Case {
        const char* name;
        const std::uint16_t* values;
        std::int32_t len;
    } cases[] = {{"identity", identity.data(), n}, {"zero", zero.data(), 2}, {"halves", halves.data(), 2}};
    for (const Case& c : cases) {
        std::vector<std::uint32_t> curves(4 * n);
        const std::uint16_t* list[1] = {c.values};
        qemrender_primarycc_lut(&p, nullptr, list, &c.len, 1, matrix, curves.data(), n);
        for (int ch = 0; ch < 4; ++ch) {
            for (int j = 0; j < n; ++j) {
                std::uint32_t expect = plain[ch * n + j];
                if (c.values == zero.data())
                    expect = plain[ch * n];
                else if (c.values == halves.data())
                    expect = plain[ch * n + (j < n / 2 ? 256 : 768)];
                ASSERT_EQ(curves[ch * n + j], expect) << c.name << " " << ch << " " << j;
            }
        }
    }
    // Above 4096 entries nothing is composed; a curve without entries is
    // skipped with a logged reason.
    QemLog::Capture capture;
    std::vector<std::uint32_t> big(4 * 4097), bigPlain(4 * 4097);
    qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, matrix, bigPlain.data(), 4097);
    // The zero curve would flatten every channel if it were composed, so equality with bigPlain
    // proves that it was left out at 4097 entries. The second curve has length 0 and must still be
    // reported, under its index 1, counted from 0.
    const std::uint16_t* list[2] = {zero.data(), zero.data()};
    const std::int32_t lengths[2] = {2, 0};
    qemrender_primarycc_lut(&p, nullptr, list, lengths, 2, matrix, big.data(), 4097);
    EXPECT_EQ(big, bigPlain);
    EXPECT_TRUE(capture.HasPart("custom curve 1 has no entries"));
}

TEST(PrimaryCC, BoardLutRefusesMissingArguments)
{
    QemLog::Capture capture;
    const QemRenderPrimaryCCParams p = Neutral();
    std::vector<std::uint32_t> curves(4 * 1024, 7);
    float matrix[14] = {};
    EXPECT_EQ(qemrender_primarycc_lut(nullptr, nullptr, nullptr, nullptr, 0, matrix, curves.data(), 1024), 0.0f);
    EXPECT_EQ(qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, nullptr, curves.data(), 1024), 0.0f);
    EXPECT_EQ(qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, matrix, nullptr, 1024), 0.0f);
    EXPECT_EQ(qemrender_primarycc_lut(&p, nullptr, nullptr, nullptr, 0, matrix, curves.data(), 0), 0.0f);
    // A refused call returns 0 and must not touch the caller's curves, so all entries still hold
    // the 7 they were filled with. The four refused calls leave four log texts between them.
    EXPECT_EQ(curves, std::vector<std::uint32_t>(4 * 1024, 7));
    EXPECT_EQ(capture.CoreTexts().size(), 4u);
}

TEST(PrimaryCC, WorkOnFramesWithThreadsAndOddValues)
{
    QemRenderPrimaryCCParams p = Neutral();
    p.contrast = 0.3;
    p.hue = 25.0;
    p.saturation = 0.4;
    p.gamma_blue = 1.6;
    p.lift_green = 0.05;
    p.white_strength = 0.2;
    p.white_angle = 40.0;
    p.grey_strength = 0.1;
    p.curvetype = 3;
    const int w = 67, h = 41;
    Image source = rendertest::Picture(w, h, 5, -0.2f, 1.3f);
    // Values that are not numbers or too large for an index pass without
    // reaching one.
    source[0] = std::numeric_limits<float>::quiet_NaN();
    source[5] = std::numeric_limits<float>::infinity();
    source[10] = -1e30f;
    source[15] = 1e30f;

    Image reference(source.size());
    {
        rendertest::Context context(0);
        QemRenderPrimaryCC work(context, reference.data(), source.data(), w, h, &p);
        ASSERT_EQ(work.Execute(), 0);
    }
    EXPECT_TRUE(std::isnan(reference[0]));
    // Recompute one ordinary pixel from the matrix and the curves.
    {
        rendertest::Context context(0);
        Image one(4);
        QemRenderPrimaryCC work(context, one.data(), source.data() + 40, 1, 1, &p);
        const auto& m = work.Matrix().m;
        const float* in = source.data() + 40;
        for (int c = 0; c < 3; ++c) {
            // Row c of the matrix is applied in double and its offset added. The sum is not
            // clamped before the lookup, since CurveLookup itself continues the end segments, and
            // each channel has its own block of 1024 entries.
            const double v = m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2] + m[3][c];
            EXPECT_EQ(one[c], static_cast<float>(QemRenderPrimaryCC::CurveLookup(work.Curves() + c * 1024, v)));
        }
        EXPECT_EQ(reference[40], one[0]);
    }
    for (int threads : {1, 8}) {
        rendertest::Context context(threads);
        // Source and destination are the same buffer here, unlike in the reference run, so this
        // covers working in place as well as the split over threads. SameBytes is needed because a
        // NaN never equals itself under a float comparison.
        Image image = source;
        QemRenderPrimaryCC work(context, image.data(), image.data(), w, h, &p);
        ASSERT_EQ(work.Execute(), 0);
        EXPECT_TRUE(rendertest::SameBytes(image, reference)) << threads;
    }

    QemLog::Capture capture;
    rendertest::Context context(2);
    Image destination(source.size(), 3.0f);
    // The constructor accepts the null parameters, and the refusal shows only in Execute, as the
    // result 3 and a log line. The destination keeps its fill of 3.0.
    QemRenderPrimaryCC refused(context, destination.data(), source.data(), w, h, nullptr);
    EXPECT_EQ(refused.Execute(), 3);
    EXPECT_EQ(destination, Image(source.size(), 3.0f));
    EXPECT_TRUE(capture.Has("QemRenderPrimaryCC: no source, destination or parameters\n"));
}

TEST(PrimaryCC, VectorKernelGivesThePlainLoopsBytes)
{
    qemrender::ColorSetVectorKernels(true);
    // The request to switch the kernels on does not take effect on a processor without AVX2, so
    // the state is read back. Without the skip, the plain loop would be compared with itself.
    if (!qemrender::ColorVectorKernels())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(8);
    std::uniform_real_distribution<float> u(-0.6f, 1.7f);
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f, 1.0f, 1023.0f / 1024.0f};
    // An odd width leaves pixels over at the end of a row for any even vector width, so the
    // handling of the remainder is compared too.
    const int w = 23, h = 7;
    Image source(w * h * 4);
    // Every ninth float is special, starting at float 4. Since 9 is one more than a multiple of 4,
    // the specials move on one channel each time: NaN falls on red, infinity on green, minus
    // infinity on blue and 1e30 on alpha.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = i % 9 == 4 ? special[(i / 9) % 8] : u(random);
    // The three grades take curve types 0, 1 and 3. The last also has range curves and head-range
    // input, so the kernels meet curves and matrices of different forms.
    std::vector<QemRenderPrimaryCCParams> grades(3, Neutral());
    grades[1].contrast = 0.4, grades[1].hue = -30.0, grades[1].saturation = 0.5, grades[1].gamma_green = 2.2;
    grades[1].black_strength = 0.2, grades[1].black_angle = 100.0, grades[1].curvetype = 1;
    grades[2].gain_red = 3.0, grades[2].lift_blue = -0.2, grades[2].rangecurves = 1, grades[2].grey_strength = 0.3;
    grades[2].curvetype = 3, grades[2].colorstandard = 1;
    for (const QemRenderPrimaryCCParams& p : grades) {
        Image out[2];
        for (int vector : {0, 1}) {
            // The switch belongs to neither the context nor the work and holds until the next
            // call, so it is set before each run. The vector run also uses three threads, so the
            // comparison covers both differences at once.
            qemrender::ColorSetVectorKernels(vector != 0);
            rendertest::Context context(vector ? 3 : 0);
            out[vector] = Image(source.size());
            QemRenderPrimaryCC work(context, out[vector].data(), source.data(), w, h, &p);
            ASSERT_EQ(work.Execute(), 0);
        }
        qemrender::ColorSetVectorKernels(true);
        EXPECT_TRUE(rendertest::SameBytes(out[0], out[1])) << "grade " << (&p - grades.data());
    }
}

}  // namespace
