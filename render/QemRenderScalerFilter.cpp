// Filter design of the scaler: the seventeen named filters, their weight
// functions and windows, and the normalised coefficient tables.
#include "render/QemRenderScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653589793;

// The window type only matters to filter type 0; FilterWeight ignores it for the others.
struct NamedFilter {
    const char* name;
    std::int32_t filterType;
    std::int32_t windowType;
};

const NamedFilter kFilters[] = {
    {"Blackman", 0, 3},  {"Box", 0, 0},      {"Hann", 0, 1},      {"Hamming", 0, 2},
    {"Nearest", 3, 0},   {"Bicubic", 2, 0},  {"Sharpness", 1, 0}, {"KaiserLo", 0, 4},
    {"KaiserHi", 0, 5},  {"Lanczos2", 0, 6}, {"Lanczos3", 0, 7},  {"Gaussian", 4, 0},
    {"Gaussian2", 5, 0}, {"Mitchell", 6, 0}, {"Quadratic", 8, 0}, {"Cubic", 7, 0},
    {"Linear", 9, 0},
};

// The first five terms of the series of the modified Bessel function I0 at
// r = beta * sqrt(1 - (2u/T - 1)^2), in single precision.
float Kaiser(double beta, double u, int taps)
{
    // q maps u from 0..taps to -1..1, so the window peaks in the middle. The max keeps rounding at
    // the ends from handing sqrt a negative number.
    const double q = 2.0 * u / taps - 1.0;
    const float r = static_cast<float>(beta * std::sqrt(std::max(0.0, 1.0 - q * q)));
    const float y = r * r;
    return (((y * 6.781684e-6f + 0.00043402778f) * y + 0.015625f) * y + 0.25f) * y + 1.0f;
}

double Window(std::int32_t windowType, double u, double x, int taps)
{
    switch (windowType) {
    case 1:
        return 0.5 - 0.5 * std::cos(2.0 * kPi * u / taps);
    case 2:
        return 0.54 - (1.0 - 0.54) * std::cos(2.0 * kPi * u / taps);
    case 3:
        return 0.42 - 0.5 * std::cos(2.0 * kPi * u / taps) + 0.08 * std::cos(4.0 * kPi * u / taps);
    case 4:
        // The divisor is the polynomial's value at the centre and scales the peak to 1: for beta
        // 0.5 and u = taps / 2, r is 0.5, y is 0.25 and the sum is 1.0634834.
        return Kaiser(0.5, u, taps) / 1.0634834f;
    case 5:
        return Kaiser(2.8, u, taps) / 4.155175f;
    case 6:
        // 0 / 0 would give NaN, so the centre returns the limit 1.
        if (x == 0.0)
            return 1.0;
        return std::sin(kPi * x / 2.0) / (kPi * x / 2.0);
    case 7:
        if (x == 0.0)
            return 1.0;
        return std::sin(kPi * x / 3.0) / (kPi * x / 3.0);
    default:
        return 1.0;
    }
}

}  // namespace

// Matching is exact, including case. An unknown name returns false and leaves both outputs
// untouched.
bool QemRenderScaler::FilterByName(const char* name, std::int32_t* filterType, std::int32_t* windowType)
{
    for (const NamedFilter& filter : kFilters) {
        if (std::strcmp(name, filter.name) == 0) {
            *filterType = filter.filterType;
            *windowType = filter.windowType;
            return true;
        }
    }
    return false;
}

double QemRenderScaler::FilterWeight(std::int32_t taps, std::int32_t tap, std::int32_t phases,
                                     std::int32_t phase, double scale, double filterParameter,
                                     std::int32_t filterType, std::int32_t windowType)
{
    // phi is the sample's fraction between tap taps / 2 - 1 and the next. With 4 taps and phase 16
    // of 64, phi is 0.25: tap 1 gets x = 0.25 and u = 1.75, tap 2 gets x = -0.75 and u = 2.75.
    const double phi = static_cast<double>(phase) / phases;
    // Distance from the sample position to the pixel of this tap, and the
    // same position on the window's axis, which runs from 0 to taps.
    const double x = static_cast<double>(taps / 2 - 1 - tap) + phi;
    const double u = static_cast<double>(tap + 1) - phi;
    // Scales above 1 leave the filter width alone; smaller ones lower the cut-off g and widen the
    // sinc. At scale 0.5 and parameter 0, g is 0.5 and the first zero moves from x = 1 to x = 2.
    // Only filter types 0 and 1 depend on scale and parameter.
    const double shrink = std::min(scale, 1.0);
    const double g = std::min(1.75, std::max(0.001, shrink * (1.0 + filterParameter)));
    const double ax = std::fabs(x);

    switch (filterType) {
    case 0: {
        const double a = g * kPi * x;
        const double sinc = a == 0.0 ? g : g * std::sin(a) / a;
        return sinc * Window(windowType, u, x, taps);
    }
    case 1: {
        const double e = std::max(shrink, 0.5) * x;
        const double sigma = 0.35;
        const double s2 = 2.0 * sigma * sigma;
        const double e1 = 0.38 * e;
        const double e2 = 0.42 * e;
        double w = 1000.0 * (std::exp(-(e1 * e1) / s2) * (1.0 - (e2 * e2) / s2) /
                                 (4.0 * kPi * sigma * sigma * sigma * sigma) -
                             (0.4 * (1.0 + filterParameter) - 0.35));
        // Tap 0 fades out and tap 7 fades in as phi grows, so with 8 taps a pixel enters or leaves
        // the range at a weight near 0 and the result does not jump when the index advances.
        if (tap == 0)
            w *= 1.0 - phi;
        if (tap == 7)
            w *= phi;
        return w;
    }
    case 2: {
        // c centres the four cubic taps in a longer row: 0 for 4 taps, 2 for 8. At phi = 0.5 the
        // weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
        const int c = (taps - 4) / 2;
        const double p2 = phi * phi;
        const double p3 = p2 * phi;
        if (tap == c)
            return -0.5 * p3 + p2 - 0.5 * phi;
        if (tap == c + 1)
            return 1.5 * p3 - 2.5 * p2 + 1.0;
        if (tap == c + 2)
            return -1.5 * p3 + 2.0 * p2 + 0.5 * phi;
        if (tap == c + 3)
            return 0.5 * p3 - 0.5 * p2;
        return 0.0;
    }
    case 3:
        if (tap == taps / 2 - 1)
            return phi < 0.5 ? 1.0 : 0.0;
        if (tap == taps / 2)
            return phi >= 0.5 ? 1.0 : 0.0;
        return 0.0;
    case 4:
        // Constant factors like this one cancel when InitFilterCoeffs divides by the sum.
        return std::exp(-x * x) * std::sqrt(0.3183098861837907);
    case 5:
        return std::exp(-2.0 * x * x) * std::sqrt(0.6366197723675814);
    case 6:
        // The two pieces meet at ax = 1 with the value 0.0556 and reach 0 at ax = 2, so there is
        // no step.
        if (ax < 1.0)
            return 1.1666666666666667 * ax * ax * ax - 2.0 * x * x + 0.8888888888888888;
        if (ax < 2.0)
            return 2.0 * x * x - 0.3888888888888889 * ax * ax * ax - 3.3333333333333335 * ax +
                   1.7777777777777777;
        return 0.0;
    case 7:
        if (ax < 1.0)
            return 0.5 * ax * ax * ax - x * x + 0.6666666666666666;
        if (ax < 2.0)
            return (2.0 - ax) * (2.0 - ax) * (2.0 - ax) * 0.16666666666666666;
        return 0.0;
    case 8:
        if (ax < 0.5)
            return 0.75 - x * x;
        if (ax < 1.5)
            return 0.5 * (ax - 1.5) * (ax - 1.5);
        return 0.0;
    case 9:
        if (tap == taps / 2 - 1)
            return 1.0 - phi;
        if (tap == taps / 2)
            return phi;
        return 0.0;
    default:
        return 0.0;
    }
}

bool QemRenderScaler::InitFilterCoeffs()
{
    const std::int64_t entries = static_cast<std::int64_t>(mTaps) * mPhases;
    // Room for two floats per entry, as the vector kernels of other
    // processors lay them out.
    const std::int64_t bytes = entries * 2 * static_cast<std::int64_t>(sizeof(float));
    const bool horizontal = Allocate(mHorizontalCoeffs, bytes, "horizontal coefficients");
    const bool vertical = Allocate(mVerticalCoeffs, bytes, "vertical coefficients");
    if (!horizontal || !vertical)
        Fail(QEMRENDER_MALLOC_ERROR, "QemRenderScaler::InitFilterCoeffs: Buffer Allocation failed");

    struct Axis {
        float* table;
        double scale;
        bool parameter;
    };
    const Axis axes[2] = {
        {static_cast<float*>(mHorizontalCoeffs.pointer), mHorizontalScale,
         (mFlags & QemRenderScalerParameterX) != 0},
        {static_cast<float*>(mVerticalCoeffs.pointer), mVerticalScale, (mFlags & QemRenderScalerParameterY) != 0},
    };
    for (const Axis& axis : axes) {
        if (!axis.table)
            continue;
        const double parameter = axis.parameter ? mFilterParameter : 0.0;
        for (int i = 0; i < mPhases; ++i) {
            // Phase i starts at i * mTaps, the offset the kernels compute from an output's phase.
            float* w = axis.table + static_cast<std::ptrdiff_t>(i) * mTaps;
            double sum = 0.0;
            for (int j = 0; j < mTaps; ++j) {
                w[j] = static_cast<float>(
                    FilterWeight(mTaps, j, mPhases, i, axis.scale, parameter, mFilterType, mWindowType));
                // Sums the weights after rounding to float, so the factor fits the stored values.
                // Gaussian, 4 taps, phase 0: 0.2076, 0.5642, 0.2076 and 0.0103 sum to 0.9896, and
                // tap 1 becomes 0.5701.
                sum += w[j];
            }
            // Weights that sum to 1 keep flat areas at their level. A sum of 0, as from an unknown
            // filter type, gives a row of zeros instead of a division by zero.
            const double factor = sum == 0.0 ? 0.0 : 1.0 / sum;
            for (int j = 0; j < mTaps; ++j)
                w[j] = static_cast<float>(factor * w[j]);
        }
    }
    return true;
}
