/*
 * Turns the settings of a primary colour correction into one matrix with offsets and four curves,
 * and either applies them to image lines or exports them for a board. BuildMatrix comes first,
 * because the curves can take their range from its result. The constructor does this once and
 * RenderLines only reads matrix and curves, matrix before curve. The board path builds the same
 * pair, works custom curves into the tables and multiplies the input conversion into the matrix
 * last.
 */
#include "render/QemRenderPrimaryCC.h"

#include "render/QemRenderColorKernels.h"
#include "render/QemRenderColorMatrix.h"
#include "render/QemRenderContext.h"
#include "render/RenderLog.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

const double kPiForDegrees = 3.1415926535898;
// Largest gain a channel may reach; the correction's output must stay
// within the range a board's fixed-point matrix holds.
const double kGainLimit = 7.9;

using Matrix3 = double[3][3];

double Radians(double degrees)
{
    return degrees * kPiForDegrees / 180.0;
}

// v limited to [low, high]; a value that is not a number gives low, so
// that nothing undefined reaches a table index or an integer.
double Limit(double v, double low, double high)
{
    if (!(v >= low))
        return low;
    return v > high ? high : v;
}

double Min(double a, double b)
{
    return b < a ? b : a;
}

struct LumaWeights {
    double k[3];
};

// The luma row of the conversion from full-range RGB to BT.601 or BT.709
// YCbCr.
LumaWeights Luma(const QemRenderPrimaryCCParams& p)
{
    const float* m = qemrender_colormatrix_lookup(QemRenderRgbFull,
                                                  p.luma601 ? QemRenderYcc601Stretched : QemRenderYcc709Stretched);
    return {{m[3], m[4], m[5]}};
}

// A gain limit of full-range RGB scaled to the frame's colour standard.
double StandardDivision(double limit, int standard)
{
    // The YCbCr standards must stay one unbroken range of the enumeration; ConvertFromStandard
    // tests the same bounds. The division leaves room for the conversion multiplied in later: a
    // table element of 1.25 turns a limit of 7.9 into 6.32.
    if (standard == QemRenderRgbVideo)
        return limit / qemrender_colormatrix_lookup(QemRenderRgbVideo, QemRenderRgbFull)[0];
    if (standard >= QemRenderYcc709Stretched && standard <= QemRenderYcc601Studio)
        return limit / qemrender_colormatrix_lookup(standard, QemRenderRgbFull)[6];
    return limit;
}

// The largest gain still allowed on top of the matrix built so far: the
// limit over the largest diagonal element.
double GainLimit(const QemRenderCCMatrix& a, int standard)
{
    // A diagonal of (2, 1, 1) gives 7.9 / 2 = 3.95 before the division for the standard. If the
    // largest element is 0 or less, the quotient would be infinite or negative, so the full limit
    // is used.
    const double d0 = a.m[0][0], d1 = a.m[1][1], d2 = a.m[2][2];
    double limit;
    if (d0 >= d1 && d0 >= d2)
        limit = d0 <= 0.0 ? kGainLimit : kGainLimit / d0;
    else if (d0 <= d1 && d1 >= d2)
        limit = d1 <= 0.0 ? kGainLimit : kGainLimit / d1;
    else if (d0 <= d2 && d1 <= d2 && d2 > 0.0)
        limit = kGainLimit / d2;
    else
        limit = kGainLimit;
    return StandardDivision(limit, standard);
}

QemRenderCCMatrix Identity()
{
    // Rows 0 to 2 hold the 3x3 part, one output channel each; row 3, not column 3, holds the three
    // offsets.
    QemRenderCCMatrix a{};
    for (int i = 0; i < 4; ++i)
        a.m[i][i] = 1.0;
    return a;
}

// A = A x T: the step T acts on the input before the steps already in A.
void MultiplyRight(QemRenderCCMatrix& a, const Matrix3& t)
{
    // The product is collected in r because the elements of A are still needed while it is formed.
    // Row 3 is left alone: a step with an offset has to add it separately.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a.m[i][0] * t[0][j] + a.m[i][1] * t[1][j] + a.m[i][2] * t[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a.m[i][j] = r[i][j];
}

void AddOffsets(QemRenderCCMatrix& a, double o0, double o1, double o2)
{
    a.m[3][0] += o0;
    a.m[3][1] += o1;
    a.m[3][2] += o2;
}

void Diagonal(Matrix3& t, double d0, double d1, double d2)
{
    std::memset(t, 0, sizeof(Matrix3));
    t[0][0] = d0;
    t[1][1] = d1;
    t[2][2] = d2;
}

struct Matrix4 {
    double m[4][4];
};

Matrix4 Identity4()
{
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0;
    return r;
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Matrix4 RotationFirstAxis(double s, double c)
{
    Matrix4 r = Identity4();
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix4 RotationSecondAxis(double s, double c)
{
    Matrix4 r = Identity4();
    r.m[0][0] = c;
    r.m[0][2] = s;
    r.m[2][0] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix4 Shear(double mx, double my)
{
    Matrix4 r = Identity4();
    r.m[0][2] = mx;
    r.m[1][2] = my;
    return r;
}

// The hue rotation about the grey axis that keeps the luma: the luma axis
// is turned onto the third axis, sheared so that grey stays put, rotated by
// the hue and turned back.
void HueRotation(Matrix3& t, const LumaWeights& k, double hue)
{
    // Taken as a row, the luma weights are turned by the first two rotations into (0, 0, L), which
    // shear and hue leave alone, so luma is kept. Taken as a column, grey is brought onto the
    // third axis by the inverse rotations and the inverse shear, and the hue turn does not move it
    // there. Green and blue weights must not both be 0, or s1 divides by 0.
    const double kr = k.k[0], kg = k.k[1], kb = k.k[2];
    const double s1 = kg / std::sqrt(kg * kg + kb * kb);
    const double c1 = std::cos(std::asin(s1));
    const double s2 = kr / std::sqrt(kr * kr + kg * kg + kb * kb);
    const double c2 = std::cos(std::asin(s2));

    Matrix4 n = Identity4();
    n = Multiply(n, RotationFirstAxis(s1, c1));
    n = Multiply(n, RotationSecondAxis(s2, c2));
    const double p[4] = {0.3333, 0.3333, 0.3333, 1.0};
    double column[3];
    for (int c = 0; c < 3; ++c)
        column[c] = p[0] * n.m[0][c] + p[1] * n.m[1][c] + p[2] * n.m[2][c] + p[3] * n.m[3][c];
    const double mx = column[0] / column[2];
    const double my = column[1] / column[2];
    n = Multiply(n, Shear(mx, my));
    const double h = Radians(hue);
    Matrix4 z = Identity4();
    z.m[0][0] = std::cos(h);
    z.m[0][1] = std::sin(h);
    z.m[1][0] = -std::sin(h);
    z.m[1][1] = std::cos(h);
    n = Multiply(n, z);
    // From here the steps are undone in reverse order; with hue 0 all of them cancel and t is the
    // identity apart from rounding.
    n = Multiply(n, Shear(-mx, -my));
    n = Multiply(n, RotationSecondAxis(-s2, c2));
    n = Multiply(n, RotationFirstAxis(-s1, c1));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = n.m[i][j];
}

// Entry j of each of the four curves, in entry units limited to 0..n-1,
// handed to store(channel, j, m).
template <class Store>
void ForEachCurveEntry(const QemRenderPrimaryCCParams& p, const QemRenderCCMatrix& a, int n, Store store)
{
    static const double kTheta601[3] = {18.576, 141.588, 260.748};
    static const double kTheta709[3] = {12.888, 139.644, 264.744};
    const double* theta = p.luma601 ? kTheta601 : kTheta709;
    const double gammas[3] = {p.gamma_red, p.gamma_green, p.gamma_blue};
    const double top = static_cast<double>(n) - 1.0;
    double lo = 0.0, hi = top;
    for (int c = 0; c < 4; ++c) {
        double g = 0.0, h = 1.0;
        if (c < 3) {
            g = p.grey_strength * std::cos(Radians(theta[c] + p.grey_angle));
            h = gammas[c];
            lo = 0.0;
            hi = top;
            if (p.rangecurves) {
                // r is the channel's answer to white without the offset tc, so lo and hi are the
                // entries at which black and white come out. n = 1024, tc = 0.1 and r = 0.8 give
                // 102.4 and 921.6.
                const double r = a.m[c][0] + a.m[c][1] + a.m[c][2];
                const double tc = a.m[3][c];
                lo = Limit(tc * n, 0.0, top);
                hi = Limit((tc + r) * n, 0.0, top);
            }
        }
        // Alpha keeps the range of blue.
        const double q = Limit((1.0 + g) * h, 0.1, 3.0);
        // w is 0 when black and white are limited to the same end; the tests below then leave each
        // entry at its own index instead of dividing by 0.
        const double w = hi - lo;
        const double o = Limit((q - 1.25) / 10.0, 0.0, 0.1);
        for (int j = 0; j < n; ++j) {
            const double x = static_cast<double>(j);
            double m = x;
            if (p.curvetype == 1) {
                if (w != 0.0)
                    m = (std::pow(x / w, 1.0 / q) * (1.0 + o) - o) * w;
            } else if (p.curvetype == 3) {
                if (w != 0.0)
                    m = QemRenderPrimaryCC::OffsetPowerCurve(x / w, q) * w;
            } else if (lo + 3.0 < x && x < hi - 3.0 && w != 0.0) {
                // Entries within 3 of either end keep their own index. With lo = 0, hi = 1024 and
                // q = 2, entry 256 gives 0.5 * 1024 + 0.5 = 512.5. Types 1 and 3 measure x from 0,
                // not from lo.
                m = std::pow((x - lo) / w, 1.0 / q) * w + lo + 0.5;
            }
            // A power may overshoot or not be a number; after the limit, store can convert the
            // value.
            store(c, j, Limit(m, 0.0, top));
        }
    }
}

}  // namespace

// Each step is multiplied in on the right, so a pixel meets saturation first and contrast last,
// and changing the order changes the result. Offsets go straight to the output side, unscaled by
// the steps before: lift_luma = 0.1 raises the output by 0.1 at any contrast.
QemRenderCCMatrix QemRenderPrimaryCC::BuildMatrix(const QemRenderPrimaryCCParams& p)
{
    const LumaWeights k = Luma(p);
    const int standard = p.colorstandard;
    QemRenderCCMatrix a = Identity();
    Matrix3 t;

    // 1. Contrast about mid-grey; above 1 it is stretched so that 2 reaches
    // the gain limit.
    double x = p.contrast + 1.0;
    // The line gives 1 at x = 1, so there is no jump, and the limit at x = 2. With a limit of 7.9,
    // x = 1.5 becomes 6.9 * 1.5 - 5.9 = 4.45.
    if (x > 1.0) {
        const double limit = StandardDivision(kGainLimit, standard);
        x = (limit - 1.0) * x - (limit - 2.0);
    }
    Diagonal(t, x, x, x);
    MultiplyRight(a, t);
    const double centre = (1.0 - x) / 2.0;
    AddOffsets(a, centre, centre, centre);

    // 2. Luma lift and gain.
    const double b = p.gain_luma - p.lift_luma;
    // Adds b times the luma to each channel. Lift 0.1 and gain 0.3 give b = 0.2: without contrast,
    // black goes to 0.1 and a white of luma 1 to 1 + 0.2 + 0.1 = 1.3.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = (i == j ? 1.0 : 0.0) + b * k.k[j];
    MultiplyRight(a, t);
    AddOffsets(a, p.lift_luma, p.lift_luma, p.lift_luma);

    // 3. Black and white wheels: each channel moves along its own direction,
    // the others compensate half of its luma.
    const double phi[3] = {0.0, 120.0, -120.0};
    double beta[3], delta[3];
    for (int c = 0; c < 3; ++c) {
        // A strength of 0.4 at angle 0 moves red by 0.1, green and blue by -0.05. beta is taken
        // off delta because the offset already moves white by that much.
        beta[c] = (p.black_strength / 4.0) * std::cos(Radians(p.black_angle + phi[c]));
        delta[c] = (p.white_strength / 4.0) * std::cos(Radians(p.white_angle + phi[c])) - beta[c];
    }
    double offsets[3];
    for (int i = 0; i < 3; ++i) {
        double others = 0.0;
        for (int j = 0; j < 3; ++j) {
            if (j == i) {
                t[i][j] = 1.0 + delta[i];
            } else {
                // Each of the two other channels takes back half of k[j] * delta[j], so the
                // luma-weighted sum of column j stays k[j]. The offsets cancel in the same way,
                // and the step leaves luma unchanged. No weight may be 0, as the weights are
                // divisors here and in the offsets.
                t[i][j] = -0.5 * (k.k[j] / k.k[i]) * delta[j];
                others += k.k[j] * beta[j];
            }
        }
        offsets[i] = beta[i] - 0.5 * others / k.k[i];
    }
    MultiplyRight(a, t);
    AddOffsets(a, offsets[0], offsets[1], offsets[2]);

    // 4. Global offsets.
    AddOffsets(a, p.global_red, p.global_green, p.global_blue);

    // 5. Gain.
    double limit = GainLimit(a, standard);
    // The limit is computed anew before gain, lift and saturation, because the multiplications in
    // between change the diagonal. It holds the factors from above only.
    Diagonal(t, Min(p.gain_red + 1.0, limit), Min(p.gain_green + 1.0, limit), Min(p.gain_blue + 1.0, limit));
    MultiplyRight(a, t);

    // 6. Lift.
    limit = GainLimit(a, standard);
    // Scaling by 1 - lift and then adding lift keeps white at 1 while black moves to lift, as long
    // as the limit does not cut in.
    Diagonal(t, Min(1.0 - p.lift_red, limit), Min(1.0 - p.lift_green, limit), Min(1.0 - p.lift_blue, limit));
    MultiplyRight(a, t);
    AddOffsets(a, p.lift_red, p.lift_green, p.lift_blue);

    // 7. Hue.
    HueRotation(t, k, p.hue);
    MultiplyRight(a, t);

    // 8. Saturation towards the luma.
    limit = GainLimit(a, standard);
    const double s = Min(p.saturation + 1.0, limit);
    // s = 1 gives the identity, s = 0 gives each channel the luma.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = (1.0 - s) * k.k[j] + (i == j ? s : 0.0);
    MultiplyRight(a, t);
    return a;
}

double QemRenderPrimaryCC::OffsetPowerCurve(double x, double q)
{
    const double offset = 0.02;
    // At and below 0 a straight line takes over, since a negative base with a fractional exponent
    // has no real power. Its slope is the one the offset curve with exponent 1 / q has at 0. q
    // must not be 0; ForEachCurveEntry passes at least 0.1.
    if (x <= 0.0)
        return x * std::pow(offset, (1.0 - q) / q) / (q * (std::pow(1.02, 1.0 / q) - std::pow(offset, 1.0 / q)));
    const double q2 = (q - 1.0) * 1.19 + 1.0;
    if (q2 == 0.0)
        return x;
    const double e = 1.0 / q2;
    // Subtracting the value at 0 and dividing by the span makes the curve run from 0 at 0 to 1 at
    // 1 whatever the exponent.
    return (std::pow(x + offset, e) - std::pow(offset, e)) / (std::pow(1.02, e) - std::pow(offset, e));
}

// Divides by n, not n - 1: with 1024 entries an unchanged last entry becomes 1023 / 1024. The
// memory must hold 4 * n values, one channel after the other.
void QemRenderPrimaryCC::BuildCurves(const QemRenderPrimaryCCParams& params, const QemRenderCCMatrix& matrix, int n,
                                     float* curves)
{
    const double size = static_cast<double>(n);
    ForEachCurveEntry(params, matrix, n, [&](int c, int j, double m) {
        curves[static_cast<std::ptrdiff_t>(c) * n + j] = static_cast<float>(Limit(m / size, 0.0, 1.0));
    });
}

void QemRenderPrimaryCC::BuildCurves(const QemRenderPrimaryCCParams& params, const QemRenderCCMatrix& matrix, int n,
                                     std::uint32_t* curves)
{
    const double size = static_cast<double>(n);
    ForEachCurveEntry(params, matrix, n, [&](int c, int j, double m) {
        // Entry 512 of 1024 gives 32767.5, cut to 32767. The limit has to come before the
        // conversion, which is undefined for a double outside the integer's range.
        const double v = Limit(std::trunc(m * 65535.0 / size), 0.0, 65535.0);
        curves[static_cast<std::ptrdiff_t>(c) * n + j] = static_cast<std::uint32_t>(v);
    });
}

// Replaces each curve by old(custom(j)), so the custom curve acts on the input first; after
// several calls the one added last acts first. Arguments that fail the test, more than 4096
// entries among them, leave the curves as they were.
void QemRenderPrimaryCC::ComposeCustomCurve(std::uint32_t* curves, int n, const std::uint16_t* values, int len)
{
    const int kMaxEntries = 4096;
    if (n > kMaxEntries || n < 1 || !curves || !values || len < 1)
        return;
    std::uint32_t old[kMaxEntries];
    for (int c = 0; c < 4; ++c) {
        std::uint32_t* curve = curves + static_cast<std::ptrdiff_t>(c) * n;
        const std::uint16_t* part = values + static_cast<std::ptrdiff_t>(c) * len;
        // The look-ups can hit entries that this loop has already replaced, so they read a copy.
        std::memcpy(old, curve, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
        for (int j = 0; j < n; ++j) {
            // Another length is sampled without interpolation: with n = 1024 and len = 256,
            // entries 1020 to 1023 all use part[255]. The product is taken in 64 bits so that it
            // cannot overflow.
            const std::uint16_t u = len == n ? part[j] : part[static_cast<std::int64_t>(j) * len / n];
            const double x = static_cast<double>(n) * u * (1.0 / 65536.0);
            const int i = static_cast<int>(x);
            const int i0 = i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
            const int i1 = i < 0 ? 0 : (i + 1 > n - 1 ? n - 1 : i + 1);
            // Taken as doubles, because b - a would wrap around in unsigned arithmetic where the
            // curve falls.
            const double a = old[i0], b = old[i1];
            curve[j] = static_cast<std::uint32_t>(std::trunc(a + (b - a) * (x - i) + 0.5));
        }
    }
}

void QemRenderPrimaryCC::ConvertFromStandard(QemRenderCCMatrix& a, int standard)
{
    const float* p = qemrender_colormatrix_lookup(standard, QemRenderRgbFull);
    Matrix3 t;
    if (standard < QemRenderYcc709Stretched || standard > QemRenderYcc601Studio) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t[i][j] = p[3 * i + j];
        // These offsets are added after the conversion and before the correction, so they go
        // through the matrix as it was before the product.
        const QemRenderCCMatrix old = a;
        MultiplyRight(a, t);
        for (int i = 0; i < 3; ++i)
            a.m[3][i] += old.m[i][0] * p[10] + old.m[i][1] * p[11] + old.m[i][2] * p[12];
        return;
    }
    // The board delivers YCbCr as (Cr, Y, Cb): the first and third columns
    // are exchanged, and the chroma centre (and the studio black) is taken
    // off in front.
    for (int i = 0; i < 3; ++i) {
        t[i][0] = p[3 * i + 2];
        t[i][1] = p[3 * i + 1];
        t[i][2] = p[3 * i];
    }
    MultiplyRight(a, t);
    const double e = (standard == QemRenderYcc709Studio || standard == QemRenderYcc601Studio) ? -0.0625 : 0.0;
    // Here the offsets come off the raw input, so they go through the new product. At a studio
    // standard the input (0.5, 0.0625, 0.5) then yields just the offsets that were there before.
    for (int i = 0; i < 3; ++i)
        a.m[3][i] += -0.5 * a.m[i][0] + e * a.m[i][1] - 0.5 * a.m[i][2];
}

float QemRenderPrimaryCC::BuildBoardLut(const QemRenderPrimaryCCParams& params, const float* inputMatrix,
                                        const std::uint16_t* const* customCurves, const std::int32_t* customLengths,
                                        std::int32_t customCount, float* outputMatrix, std::uint32_t* curves, int n)
{
    // The curves are built before the input conversion is multiplied in, so their range follows
    // from the correction alone.
    QemRenderCCMatrix a = BuildMatrix(params);
    BuildCurves(params, a, n, curves);
    if (customCurves && customLengths) {
        for (std::int32_t k = 0; k < customCount; ++k) {
            if (customLengths[k] < 1 && customCurves[k]) {
                QEMRENDER_LOG(QemCore::LogError, ("qemrender_primarycc_lut - custom curve " + std::to_string(k) +
                                                  " has no entries; skipped")
                                                     .c_str());
                continue;
            }
            ComposeCustomCurve(curves, n, customCurves[k], customLengths[k]);
        }
    }
    // A given matrix replaces the conversion from colorstandard; its elements 9 and 13 are not
    // read.
    if (inputMatrix) {
        const QemRenderCCMatrix old = a;
        Matrix3 t;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t[i][j] = inputMatrix[3 * i + j];
        MultiplyRight(a, t);
        for (int i = 0; i < 3; ++i)
            a.m[3][i] += inputMatrix[10] * old.m[i][0] + inputMatrix[11] * old.m[i][1] + inputMatrix[12] * old.m[i][2];
    } else {
        ConvertFromStandard(a, params.colorstandard);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            outputMatrix[3 * i + j] = static_cast<float>(a.m[i][j]);
    outputMatrix[9] = 1.0f;
    for (int i = 0; i < 3; ++i)
        outputMatrix[10 + i] = static_cast<float>(a.m[3][i]);
    outputMatrix[13] = 1.0f;
    return outputMatrix[12];
}

// Spreads 0 to 1 over the segments and extends the end segments beyond them. RenderLines uses it
// for the pixels the vector kernel leaves over, so a change here needs the same change there, or
// the end of a line would differ from the rest.
double QemRenderPrimaryCC::CurveLookup(const float* lut, double v)
{
    const int last = kCurveEntries - 1;
    const double x = v * last;
    // Compared before any conversion: a value that is not a number, or a
    // huge one, never becomes an index.
    if (!(x >= 0.0))
        return lut[0] + (static_cast<double>(lut[1]) - lut[0]) * x;
    if (x >= last)
        return lut[last] + (static_cast<double>(lut[last]) - lut[last - 1]) * (v - 1.0) * last;
    const int i = static_cast<int>(x);
    return lut[i] + (static_cast<double>(lut[i + 1]) - lut[i]) * (x - i);
}

QemRenderPrimaryCC::QemRenderPrimaryCC(QemRenderContext* context, float* destination, const float* source,
                                       std::int32_t width, std::int32_t height,
                                       const QemRenderPrimaryCCParams* params)
    : QemRenderWorkByLines(context), mDestination(destination), mSource(source), mWidth(width), mHeight(height)
{
    if (!destination || !source || !params) {
        mWrite = false;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderPrimaryCC: no source, destination or parameters\n");
    } else {
        // The matrix comes first because the range curves read it. Both are finished here, so this
        // class does not need params after the constructor.
        mMatrix = BuildMatrix(*params);
        BuildCurves(*params, mMatrix, kCurveEntries, mCurves);
    }
    Split(height);
}

QemRenderPrimaryCC::~QemRenderPrimaryCC()
{
    // Runs while the curves still exist and virtual calls still reach this class's RenderLines.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

void QemRenderPrimaryCC::RenderLines(int first, int last)
{
    if (!mWrite)
        return;
    const double(&m)[4][4] = mMatrix.m;
    const float* curveR = mCurves;
    const float* curveG = mCurves + kCurveEntries;
    const float* curveB = mCurves + 2 * kCurveEntries;
    const float* curveA = mCurves + 3 * kCurveEntries;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWidth) * 4;
    // Groups of 4 pixels through the vector kernel, the rest here.
    const int vectorEnd = qemrender::ColorVectorKernels() ? mWidth / 4 * 4 : 0;
    // A width of 1918 sends 1916 pixels through the vector kernel and leaves 2 to the loop below;
    // without vector kernels vectorEnd is 0 and the loop takes the whole line.
    qemrender::PrimaryKernel kernel;
    std::memcpy(kernel.m, m, sizeof(kernel.m));
    kernel.curves = mCurves;
    for (int y = first; y < last; ++y) {
        const float* in = mSource + y * stride;
        float* out = mDestination + y * stride;
        if (vectorEnd > 0)
            qemrender::PrimaryPixelsAvx2(kernel, in, out, vectorEnd);
        in += static_cast<std::ptrdiff_t>(vectorEnd) * 4;
        out += static_cast<std::ptrdiff_t>(vectorEnd) * 4;
        for (int x = vectorEnd; x < mWidth; ++x, in += 4, out += 4) {
            // Alpha skips the matrix and takes only the fourth curve.
            const double r = in[0], g = in[1], b = in[2], alpha = in[3];
            const double vr = m[0][0] * r + m[0][1] * g + m[0][2] * b + m[3][0];
            const double vg = m[1][0] * r + m[1][1] * g + m[1][2] * b + m[3][1];
            const double vb = m[2][0] * r + m[2][1] * g + m[2][2] * b + m[3][2];
            out[0] = static_cast<float>(CurveLookup(curveR, vr));
            out[1] = static_cast<float>(CurveLookup(curveG, vg));
            out[2] = static_cast<float>(CurveLookup(curveB, vb));
            out[3] = static_cast<float>(CurveLookup(curveA, alpha));
        }
    }
}

extern "C" float qemrender_primarycc_lut(const QemRenderPrimaryCCParams* params, const float* inputMatrix,
                                         const uint16_t* const* customCurves, const int32_t* customLengths,
                                         int32_t customCount, float* outputMatrix, uint32_t* curves, int32_t entries)
{
    // BuildBoardLut uses these pointers without a test, so they are checked here; inputMatrix and
    // the two custom arrays may be null.
    if (!params || !outputMatrix || !curves || entries < 1) {
        QEMRENDER_LOG(QemCore::LogError, "qemrender_primarycc_lut - no parameters, output matrix or curve memory, "
                                         "or fewer than 1 entry per curve");
        return 0.0f;
    }
    return QemRenderPrimaryCC::BuildBoardLut(*params, inputMatrix, customCurves, customLengths, customCount,
                                             outputMatrix, curves, entries);
}
