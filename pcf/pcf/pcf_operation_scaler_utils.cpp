/*
 * Turns scaler settings into the numbers a pixel loop or a board register set can use: a table of
 * polyphase filter coefficients, one geometry record for each of the two passes, and a fixed-point
 * record with a control word for the board. The static helpers are stateless; they log a failed
 * check and hand back false, zero or a default object. The record constructors check the settings
 * first, then combine the helpers' scale, centre, pan and rotation results into their members. A
 * constructor cannot report failure, so IsValid has to be asked before a record is used. The two
 * pass records must be built from the same settings, because the second describes as its input the
 * transposed image that the first describes as its output.
 */
#include "pcf/pcf/pcf_operation_scaler_utils.h"

#include "pcf/pcf/PcfLog.h"

#include <boost/math/special_functions/bessel.hpp>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <vector>

namespace ProcessingCoreFramework {
namespace Scaler {

namespace {

constexpr double kPi = 3.141592653589793;

// Weight that tapers the sinc at distance x from the filter centre, with n the full tap count.
// CalculateFilterCoefficient passes an x of at most n/2 in magnitude, so x/n stays within -0.5 to
// 0.5. All the windows are 1 at x = 0 and even in x, which the mirrored table relies on.
double Window(std::int32_t window, double x, double n)
{
    switch (window) {
    case FilterWindowRectangular:
        return 1.0;
    case FilterWindowHann:
        return 0.5 + 0.5 * std::cos(kPi * x / n);
    case FilterWindowHamming:
        return 0.54 + 0.46 * std::cos(kPi * x / n);
    case FilterWindowBlackman:
        return 0.42 + 0.5 * std::cos(kPi * x / n) + 0.08 * std::cos(2.0 * kPi * x / n);
    case FilterWindowKaiserLow:
    case FilterWindowKaiserHigh: {
        const double beta = window == FilterWindowKaiserLow ? 1.5707963267948966 : 8.79645943005142;
        const double r = x / n;
        // The root needs a non-negative argument; clamping at 0 covers an x beyond n, where 1 - r
        // * r turns negative.
        const double inside = 1.0 - r * r;
        return boost::math::cyl_bessel_i(0, beta * std::sqrt(inside > 0.0 ? inside : 0.0)) /
               boost::math::cyl_bessel_i(0, beta);
    }
    case FilterWindowLanczos2:
    case FilterWindowLanczos3: {
        const double a = window == FilterWindowLanczos2 ? 2.0 : 3.0;
        const double t = kPi * x / a;
        // The centre is handled apart because sin(t)/t would be 0/0 there and put a NaN into the
        // table.
        return t == 0.0 ? 1.0 : std::sin(t) / t;
    }
    default:
        return 1.0;
    }
}

// Clearing the lowest set bit leaves zero just for a power of two: 64 & 63 is 0, while 96 & 95 is
// 64. Zero would pass that test, so it is excluded first.
bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

// Common gate for a single coefficient and for the whole table. Taps must be even, so that the
// same number of source samples lies on both sides of the sampling position.
bool ParameterCreationUtilsScaler::CheckFilterSettings(std::uint64_t taps, std::uint64_t phases,
                                                       double filterBandwidth, double filterScale,
                                                       std::int32_t filterFunction, std::int32_t filterWindow)
{
    if (taps < 2 || taps > FilterMaxTaps || taps % 2 != 0) {
        PCF_FAILED("Invalid number of filterTaps");
        return false;
    }
    if (phases < FilterMinPhases || phases > FilterMaxPhases || !IsPowerOfTwo(phases)) {
        PCF_FAILED("Invalid number of filterPhases");
        return false;
    }
    // Written as a negated comparison so that a NaN is refused too; the plain form filterScale <=
    // 0.0 would let it through. The bandwidth test below does the same.
    if (!(filterScale > 0.0)) {
        PCF_FAILED("filterScale <= 0.0");
        return false;
    }
    // The bandwidth shifts the cutoff around 1.0. A value of -1 passes here, but with the sinc it
    // gives a cutoff of 0 and coefficients that are all 0, which CreateFilterCoefficients then
    // rejects by its sum.
    if (!(filterBandwidth <= 1.0 && filterBandwidth >= -1.0)) {
        PCF_FAILED("( filterBandwidth > 1.0 ) || ( filterBandwidth < -1.0 )");
        return false;
    }
    if (filterFunction == FilterFunctionUnknown) {
        PCF_FAILED("filterFunction == Scaler::FilterFunctionUnknown");
        return false;
    }
    // A window matters to the sinc alone; the other functions ignore it and may leave it unknown.
    if (filterFunction == FilterFunctionSinc && filterWindow == FilterWindowUnknown) {
        PCF_FAILED("( filterFunction == Scaler::FilterFunctionSinc ) && ( filterWindow == Scaler::FilterWindowUnknown )");
        return false;
    }
    return true;
}

// Raw, not yet normalised weight of one tap for a sampling position that lies phase/phases of a
// pixel past the base sample. rValue is written just on success. Taps out of a short function's
// reach get 0, so any even tap count works with nearest or linear.
bool ParameterCreationUtilsScaler::CalculateFilterCoefficient(std::uint64_t tap, std::uint64_t taps,
                                                              std::uint64_t phase, std::uint64_t phases,
                                                              double filterBandwidth, double filterScale,
                                                              std::int32_t filterFunction, std::int32_t filterWindow,
                                                              double& rValue)
{
    if (taps < 2 || taps > FilterMaxTaps || taps % 2 != 0) {
        PCF_FAILED("Invalid number of filterTaps");
        return false;
    }
    if (tap >= taps) {
        PCF_FAILED("tap >= filterTaps");
        return false;
    }
    if (phases < FilterMinPhases || phases > FilterMaxPhases || !IsPowerOfTwo(phases)) {
        PCF_FAILED("Invalid number of filterPhases");
        return false;
    }
    // A phase equal to phases is legal: it means a whole pixel past the base sample. The table has
    // a closing line for it, and the flipped table starts with it.
    if (phase > phases) {
        PCF_FAILED("phase >= filterPhases");
        return false;
    }
    if (!CheckFilterSettings(taps, phases, filterBandwidth, filterScale, filterFunction, filterWindow))
        return false;

    // Cutoff relative to the source's own limit. When shrinking it drops with the scale to
    // suppress aliasing: bandwidth 0 and scale 0.5 give fc = 0.5, a sinc with lobes twice as wide.
    // Enlarging leaves it alone, since a scale of 1 or more adds no detail to remove.
    double fc = filterBandwidth + 1.0;
    if (filterScale < 1.0)
        fc *= filterScale;
    // The arithmetic is signed because taps left of the base sample have negative offsets. With 4
    // taps and phase 32 of 64, h = 2 and f = 0.5, so o runs -1, 0, 1, 2 and x = o - f runs -1.5,
    // -0.5, 0.5, 1.5.
    const std::int64_t h = static_cast<std::int64_t>(taps / 2);
    const double f = static_cast<double>(phase) / static_cast<double>(phases);
    const double x = static_cast<double>(static_cast<std::int64_t>(tap) - (h - 1)) - f;
    const std::int64_t o = static_cast<std::int64_t>(tap) - h + 1;

    double v = 0.0;
    switch (filterFunction) {
    case FilterFunctionSinc: {
        const double t = kPi * x * fc;
        // At t = 0 the limit of fc * sin(t)/t is fc itself. This also covers a cutoff of 0, where
        // t is 0 at every tap.
        v = t == 0.0 ? fc : fc * std::sin(t) / t;
        v *= Window(filterWindow, x, static_cast<double>(taps));
        break;
    }
    // One of the two samples around the position takes the full weight. An exact half goes to the
    // right-hand sample.
    case FilterFunctionNearest:
        if (o == 0)
            v = f < 0.5 ? 1.0 : 0.0;
        else if (o == 1)
            v = f >= 0.5 ? 1.0 : 0.0;
        break;
    case FilterFunctionLinear:
        if (o == 0)
            v = 1.0 - f;
        else if (o == 1)
            v = f;
        break;
    // Catmull-Rom cubic over four samples. At f = 0.5 the weights are -0.0625, 0.5625, 0.5625 and
    // -0.0625, which sum to 1. With 2 taps just the middle two exist, and the normalisation in
    // CreateFilterCoefficients restores the sum.
    case FilterFunctionCubic: {
        const double f2 = f * f;
        const double f3 = f2 * f;
        if (o == -1)
            v = f2 - 0.5 * f - 0.5 * f3;
        else if (o == 0)
            v = 1.0 - 2.5 * f2 + 1.5 * f3;
        else if (o == 1)
            v = 2.0 * f2 + 0.5 * f - 1.5 * f3;
        else if (o == 2)
            v = 0.5 * f3 - 0.5 * f2;
        break;
    }
    // An unlisted function yields 0 and still reports success; CreateFilterCoefficients catches it
    // when a line sums to zero.
    default:
        v = 0.0;
        break;
    }
    rValue = v;
    return true;
}

// Fills phases + 1 lines of taps floats, each line normalised to a sum of 1. linePitch is in bytes
// and may exceed the taps; the padding is left untouched. On failure the lines done so far stay
// written, so the table must be discarded when this returns false.
bool ParameterCreationUtilsScaler::CreateFilterCoefficients(float* pFilterLut, std::uint64_t linePitch,
                                                            std::uint64_t lines, bool flip, std::uint64_t taps,
                                                            std::uint64_t phases, double filterBandwidth,
                                                            double filterScale, std::int32_t filterFunction,
                                                            std::int32_t filterWindow)
{
    if (!pFilterLut) {
        PCF_FAILED("!pFilterLut");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pFilterLut) % 4 != 0) {
        PCF_FAILED("pFilterLut is misaligned");
        return false;
    }
    if (linePitch == 0 || linePitch % 4 != 0 || linePitch < taps * 4) {
        PCF_FAILED("Invalid filter lut column count");
        return false;
    }
    // The extra line holds phase = phases. It equals phase 0 moved on by one sample, so a fraction
    // rounded up to the full pixel, or a blend of line i with line i + 1, stays inside the table.
    if (lines == 0 || lines < phases + 1) {
        PCF_FAILED("Invalid filter lut line count");
        return false;
    }
    if (!CheckFilterSettings(taps, phases, filterBandwidth, filterScale, filterFunction, filterWindow))
        return false;

    const std::uint64_t stride = linePitch / 4;
    for (std::uint64_t i = 0; i <= phases; ++i) {
        float* line = pFilterLut + i * stride;
        double sum = 0.0;
        for (std::uint64_t j = 0; j < taps; ++j) {
            double value = 0.0;
            const bool ok = flip ? CalculateFilterCoefficient(taps - 1 - j, taps, phases - i, phases, filterBandwidth,
                                                              filterScale, filterFunction, filterWindow, value)
                                 : CalculateFilterCoefficient(j, taps, i, phases, filterBandwidth, filterScale,
                                                              filterFunction, filterWindow, value);
            if (!ok) {
                PCF_FAILED("CalculateFilterCoefficient() call failed");
                return false;
            }
            line[j] = static_cast<float>(value);
            sum += value;
        }
        // Must come before the division below, which would otherwise fill the line with infinities
        // or NaNs.
        if (sum == 0.0) {
            PCF_FAILED("Invalid Create Coefficients");
            return false;
        }
        // A truncated, windowed sinc does not sum to exactly 1, and the error differs from phase
        // to phase. Without this step a flat area would change brightness and show a ripple as the
        // phase moves across the picture.
        const float scale = static_cast<float>(1.0 / sum);
        for (std::uint64_t j = 0; j < taps; ++j)
            line[j] *= scale;
    }
    return true;
}

}  // namespace Scaler
}  // namespace ProcessingCoreFramework

namespace ProcessingCoreFramework {
namespace Scaler {

namespace {

constexpr double kPiGeometry = 3.141592653589793;

bool IsPowerOfTwoGeometry(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Area bounds are inclusive: 1920 x 1080 becomes 0 to 1919 and 0 to 1079. Sizes must be at least
// 1, as the unsigned subtraction would wrap at 0; the callers check them beforehand.
DataTypes::Area FullFrame(std::uint64_t sizeX, std::uint64_t sizeY)
{
    return DataTypes::Area(0u, sizeX - 1u, 0u, sizeY - 1u);
}

}  // namespace

std::int32_t ToFixed16(float value)
{
    const float scaled = value * 65536.0f;
    return static_cast<std::int32_t>(scaled > 0.0f ? scaled + 0.5f : scaled - 0.5f);
}

std::int32_t ToFixed16Double(double value)
{
    const double scaled = value * 65536.0;
    return static_cast<std::int32_t>(scaled > 0.0 ? scaled + 0.5 : scaled - 0.5);
}

// Factor that takes a normalised coordinate back to pixels. Pixel 0 maps to 0.0 and the last pixel
// to 1.0, so the span is size - 1 and a single pixel has none.
double ParameterCreationUtilsScaler::CalculateCoordinateDenormalizeValue(std::uint64_t size)
{
    if (size <= 1) {
        PCF_FAILED("size <= 1 ");
        return 0.0;
    }
    return static_cast<double>(size - 1);
}

// Inverse of CalculateCoordinateDenormalizeValue. The 0.0 returned for a size of 1 or less is no
// usable factor: CalculatePanVector and the rotation helpers refuse it.
double ParameterCreationUtilsScaler::CalculateCoordinateNormalizeValue(std::uint64_t size)
{
    if (size <= 1) {
        PCF_FAILED("size <= 1 ");
        return 0.0;
    }
    return 1.0 / static_cast<double>(size - 1);
}

// Middle of an area on pixel indices, which falls between two pixels for even sizes: 0 to 1919
// gives 959.5. Factors of 1.0 keep the result in pixels, as the board record needs it; the pass
// records hand in their normalising factors.
Vector2f ParameterCreationUtilsScaler::CalculateCenterVector(const DataTypes::Area& rArea, double normalizeX,
                                                             double normalizeY)
{
    if (rArea.GetSizeX() <= 1 || rArea.GetSizeY() <= 1) {
        PCF_FAILED("( rArea.GetSizeX( ) <= 1 ) || ( rArea.GetSizeY( ) <= 1 )");
        return Vector2f();
    }
    const double cx = static_cast<double>(rArea.xStart) + static_cast<double>(rArea.xEnd - rArea.xStart) * 0.5;
    const double cy = static_cast<double>(rArea.yStart) + static_cast<double>(rArea.yEnd - rArea.yStart) * 0.5;
    return Vector2f{static_cast<float>(cx * normalizeX), static_cast<float>(cy * normalizeY)};
}

// The pan is given in source pixels: 10 pixels on a source 1920 wide become 10 / 1919, about
// 0.0052.
Vector2f ParameterCreationUtilsScaler::CalculatePanVector(double panX, double panY, double normalizeX,
                                                          double normalizeY)
{
    if (normalizeX <= 0.0 || normalizeY <= 0.0) {
        PCF_FAILED("( normalizeX <= 0.0 ) || ( normalizeY <= 0.0 )");
        return Vector2f();
    }
    return Vector2f{static_cast<float>(panX * normalizeX), static_cast<float>(panY * normalizeY)};
}

// Splits an angle into the nearest quarter turn and a rest. An angle of 100 gives 1 turn and a
// rest of 10; -90 gives 270, so 3 turns and a rest of 0. From 315 up the turn count wraps to 0 and
// the rest keeps the full angle, for example 350 instead of -10, so the rest is fit for periodic
// functions but not for comparing sizes.
void ParameterCreationUtilsScaler::SplitRotation(double rotationAngle, double& rNormalized,
                                                 std::int32_t& rQuarterTurns, double& rResidual)
{
    // The inner fmod keeps the sign of the angle, the added 360 makes it positive, and the outer
    // fmod brings 360 and above back into range.
    rNormalized = std::fmod(std::fmod(rotationAngle, 360.0) + 360.0, 360.0);
    rQuarterTurns = (static_cast<std::int32_t>(rNormalized + 45.0) / 90 + 4) % 4;
    rResidual = rNormalized - 90.0 * rQuarterTurns;
}

// One factor of the rotation left after the quarter turn. Step 1 changes just x and step 2 just y,
// which lets each pass resample in one direction. Step 1 times step 2 gives cos, k sin, -sin / k,
// cos, the full inverse rotation: at 30 degrees the first entry is 1.1547 - 0.5774 * 0.5 = 0.866,
// the cosine of 30.
Matrix2f ParameterCreationUtilsScaler::CalculateInvertedRotationMatrix(std::int32_t step, double rotationAngle,
                                                                       double normalizeX, double normalizeY)
{
    if (step == ScalerStepUnknown || step > ScalerStep2) {
        PCF_FAILED("Invalid scaler step selected");
        return Matrix2f();
    }
    if (normalizeX <= 0.0 || normalizeY <= 0.0) {
        PCF_FAILED("( normalizeX <= 0.0 ) || ( normalizeY <= 0.0 )");
        return Matrix2f();
    }
    double normalized = 0.0, residual = 0.0;
    std::int32_t quarter_turns = 0;
    SplitRotation(rotationAngle, normalized, quarter_turns, residual);
    const double theta = residual * kPiGeometry / 180.0;
    // The two axes are normalised by different lengths, so the mixed terms need this ratio.
    // Without it a rotation on a non-square frame would also skew the picture.
    const double k = normalizeX / normalizeY;
    Matrix2f r;
    if (step == ScalerStep1) {
        // The quarter turn has taken the angle to within 45 degrees of a full turn, so the cosine
        // is at least about 0.707 and this factor at most about 1.414.
        r.m[0][0] = static_cast<float>(1.0 / std::cos(theta));
        r.m[0][1] = static_cast<float>(std::tan(theta) * k);
        r.m[1][0] = 0.0f;
        r.m[1][1] = 1.0f;
    } else {
        r.m[0][0] = 1.0f;
        r.m[0][1] = 0.0f;
        r.m[1][0] = static_cast<float>(-std::sin(theta) / k);
        r.m[1][1] = static_cast<float>(std::cos(theta));
    }
    return r;
}

// The quarter-turn part of the inverse rotation, in the same normalised units as
// CalculateInvertedRotationMatrix.
Matrix2f ParameterCreationUtilsScaler::CalculateInvertedRotation90Matrix(double rotationAngle, double normalizeX,
                                                                         double normalizeY)
{
    if (normalizeX <= 0.0 || normalizeY <= 0.0) {
        PCF_FAILED("( normalizeX <= 0.0 ) || ( normalizeY <= 0.0 )");
        return Matrix2f();
    }
    double normalized = 0.0, residual = 0.0;
    std::int32_t quarter_turns = 0;
    SplitRotation(rotationAngle, normalized, quarter_turns, residual);
    const float k = static_cast<float>(normalizeX / normalizeY);
    const float inv_k = static_cast<float>(normalizeY / normalizeX);
    Matrix2f r;
    // The entries are written out instead of computed, because the pass record reads their signs:
    // the cosine of 270 degrees comes out as a tiny negative number in floating point and would
    // wrongly count as a mirrored direction. The cases for 1 and 3 turns set just the mixed
    // entries and need the diagonal to start at zero.
    switch (quarter_turns) {
    case 0:
        r = Matrix2f::Identity();
        break;
    case 1:
        r.m[0][1] = k;
        r.m[1][0] = -inv_k;
        break;
    case 2:
        r.m[0][0] = r.m[1][1] = -1.0f;
        break;
    default:
        r.m[0][1] = -k;
        r.m[1][0] = inv_k;
        break;
    }
    return r;
}

// Destination pixels per source pixel on each axis, with the user's scale multiplied in last. The
// sizes are those of the areas to be fitted, which may be smaller than the frames.
Vector2f ParameterCreationUtilsScaler::CalculateScaleVector(std::int32_t scalerFitMode, double srcPixelAspectRatio,
                                                            double destPixelAspectRatio, std::uint64_t sourceSizeX,
                                                            std::uint64_t sourceSizeY, std::uint64_t destSizeX,
                                                            std::uint64_t destSizeY, double scaleX, double scaleY)
{
    if (sourceSizeX < 1 || sourceSizeY < 1) {
        PCF_FAILED("( sourceSizeX < 1 ) || ( sourceSizeY < 1 )");
        return Vector2f();
    }
    if (destSizeX < 1 || destSizeY < 1) {
        PCF_FAILED("( destSizeX < 1 ) || ( destSizeY < 1 )");
        return Vector2f();
    }
    if (!(srcPixelAspectRatio > 0.0) || !(destPixelAspectRatio > 0.0)) {
        PCF_FAILED("( srcPixelAspectRatio <= 0.0 ) || ( destPixelAspectRatio <= 0.0 )");
        return Vector2f();
    }
    if (!(scaleX > 0.0) || !(scaleY > 0.0)) {
        PCF_FAILED("( scaleX <= 0.0 ) || ( scaleY <= 0.0 )");
        return Vector2f();
    }
    if (scalerFitMode == ScalerFitModeUnknown) {
        PCF_FAILED("scalerFitMode == ScalerFitModeUnknown");
        return Vector2f();
    }
    const double rx = static_cast<double>(destSizeX) / static_cast<double>(sourceSizeX);
    const double ry = static_cast<double>(destSizeY) / static_cast<double>(sourceSizeY);
    // Widening factor that keeps shapes right when source and destination pixels have different
    // proportions. The stretch mode and the default case leave it out.
    const double par = srcPixelAspectRatio / destPixelAspectRatio;
    switch (scalerFitMode) {
    case ScalerFitModeAspect:
        return Vector2f{static_cast<float>(par * scaleX), static_cast<float>(scaleY)};
    case ScalerFitModeFitInside:
    case ScalerFitModeFitOutside: {
        // u is the common enlargement. A 720 x 576 source with pixel aspect 16/15 on a
        // square-pixel 1920 x 1080 target has rx / par = 2.5 and ry = 1.875. Fitting inside takes
        // 1.875 and scales by 2.0 and 1.875, a 1440 x 1080 picture; fitting outside takes 2.5,
        // fills the width and exceeds the height.
        const double u = scalerFitMode == ScalerFitModeFitInside ? std::min(rx / par, ry) : std::max(rx / par, ry);
        return Vector2f{static_cast<float>(u * par * scaleX), static_cast<float>(u * scaleY)};
    }
    case ScalerFitModeStretch:
        return Vector2f{static_cast<float>(rx * scaleX), static_cast<float>(ry * scaleY)};
    default:
        return Vector2f{static_cast<float>(scaleX), static_cast<float>(scaleY)};
    }
}

namespace {

// The checks shared by the pass records and the board record: sizes, active
// areas, pixel aspect ratios and scales.
bool CheckGeometry(std::uint64_t srcX, std::uint64_t srcY, const DataTypes::Area& rAs, std::uint64_t dstX,
                   std::uint64_t dstY, const DataTypes::Area& rAd, double srcPar, double dstPar, double scaleX,
                   double scaleY)
{
    // Comes first because FullFrame below subtracts 1 from these unsigned sizes and the
    // normalising factors divide by size - 1.
    if (srcX <= 1 || srcY <= 1 || dstX <= 1 || dstY <= 1) {
        PCF_FAILED("( sourceSizeX <= 1 ) || ( sourceSizeY <= 1 ) || ( destSizeX <= 1 ) || ( destSizeY <= 1 )");
        return false;
    }
    // The active areas are checked even when they are not used for fitting, since both records
    // still take their processing areas or output window from them.
    if (!rAs.IsValid() || !rAs.IsInside(FullFrame(srcX, srcY))) {
        PCF_FAILED("!rSourceActiveArea.IsValid( ) || !rSourceActiveArea.IsInside( DataTypes::Area( 0u , sourceSizeX - "
                   "1u , 0u , sourceSizeY - 1u ) )");
        return false;
    }
    if (rAs.GetSizeX() <= 1 || rAs.GetSizeY() <= 1) {
        PCF_FAILED("( rSourceActiveArea.GetSizeX( ) <= 1 ) || ( rSourceActiveArea.GetSizeY( ) <= 1 )");
        return false;
    }
    if (!rAd.IsValid() || !rAd.IsInside(FullFrame(dstX, dstY))) {
        PCF_FAILED("!rDestActiveArea.IsValid( ) || !rDestActiveArea.IsInside( DataTypes::Area( 0u , destSizeX - 1u , "
                   "0u , destSizeY - 1u ) )");
        return false;
    }
    if (rAd.GetSizeX() <= 1 || rAd.GetSizeY() <= 1) {
        PCF_FAILED("( rDestActiveArea.GetSizeX( ) <= 1 ) || ( rDestActiveArea.GetSizeY( ) <= 1 )");
        return false;
    }
    if (!(srcPar > 0.0) || !(dstPar > 0.0)) {
        PCF_FAILED("( srcPixelAspectRatio <= 0.0 ) || ( destPixelAspectRatio <= 0.0 )");
        return false;
    }
    if (!(scaleX > 0.0) || !(scaleY > 0.0)) {
        PCF_FAILED("( scaleX <= 0.0 ) || ( scaleY <= 0.0 )");
        return false;
    }
    return true;
}

// Both ends of the range are allowed, and a NaN fails the negated comparison.
bool CheckRotation(double rotationAngle)
{
    if (!(rotationAngle <= 360.0 && rotationAngle >= -360.0)) {
        PCF_FAILED("( rotationAngle > 360.0 ) || ( rotationAngle < -360.0 )");
        return false;
    }
    return true;
}

// Frame sizes a pass record accepts; the lower bound keeps size - 1 above zero.
bool InSize(std::int64_t value) { return value >= 2 && value <= 65536; }

}  // namespace

ProcessingParametersScalerQEMSW::ProcessingParametersScalerQEMSW() = default;

ProcessingParametersScalerQEMSW::ProcessingParametersScalerQEMSW(
    std::int32_t step, std::uint64_t sourceSizeX, std::uint64_t sourceSizeY, const DataTypes::Area& rSourceActiveArea,
    std::uint64_t destSizeX, std::uint64_t destSizeY, const DataTypes::Area& rDestActiveArea,
    double srcPixelAspectRatio, double destPixelAspectRatio, const DataTypes::PixelFloat& rDefaultPixel,
    std::int32_t fieldMode, double scaleX, double scaleY, double panX, double panY, bool flipHorizontal,
    bool flipVertical, double rotationAngle, std::uint64_t filterTaps, std::uint64_t filterPhases,
    std::int32_t scalerFitMode, std::int32_t filterBoundaryMode, std::int32_t filterLimitingMode, bool useActiveArea)
{
    // An early return below leaves the scale and both matrices at these defaults.
    mScale = Vector2f();
    mInvertedRotation = Matrix2f();
    mInvertedRotation90 = Matrix2f();
    using U = ParameterCreationUtilsScaler;
    if (step == ScalerStepUnknown || fieldMode == ImageFormats::ModeUnknown || scalerFitMode == ScalerFitModeUnknown ||
        filterBoundaryMode == FilterBoundaryUnknown || filterLimitingMode == FilterLimitUnknown) {
        PCF_FAILED("( step == ScalerStepUnknown ) || ( fieldMode == ImageFormats::ModeUnknown ) || ( scalerFitMode == "
                   "ScalerFitModeUnknown ) || ( filterBoundaryMode == FilterBoundaryUnknown ) || ( filterLimitingMode "
                   "== FilterLimitUnknown )");
        return;
    }
    if (!CheckGeometry(sourceSizeX, sourceSizeY, rSourceActiveArea, destSizeX, destSizeY, rDestActiveArea,
                       srcPixelAspectRatio, destPixelAspectRatio, scaleX, scaleY))
        return;
    // The tap count is stored in 8 bits further down, so this check has to come before that cast.
    if (filterTaps > FilterMaxTaps || filterTaps < 2 || (filterTaps & 1)) {
        PCF_FAILED("( filterTaps > Scaler::FilterMaxTaps ) || ( filterTaps < 2 ) || ( filterTaps & 1 )");
        return;
    }
    if (filterPhases > FilterMaxPhases || filterPhases < 64 || (filterPhases & (filterPhases - 1))) {
        PCF_FAILED("( filterPhases > Scaler::FilterMaxPhases ) || ( filterPhases < 64 ) || ( filterPhases & "
                   "(filterPhases - 1) )");
        return;
    }
    if (!CheckRotation(rotationAngle))
        return;

    const double n_x = U::CalculateCoordinateNormalizeValue(sourceSizeX);
    const double n_y = U::CalculateCoordinateNormalizeValue(sourceSizeY);
    const double d_x = U::CalculateCoordinateDenormalizeValue(sourceSizeX);
    const double d_y = U::CalculateCoordinateDenormalizeValue(sourceSizeY);
    // The rotation must act on the picture's real proportions, not on its pixel grid. Dividing by
    // the pixel aspect ratio turns the factor into normalised units per unit of real width, which
    // then enters the matrices through their ratio k.
    const double n_xp = n_x / srcPixelAspectRatio;

    double normalized = 0.0, residual = 0.0;
    std::int32_t quarter_turns = 0;
    U::SplitRotation(rotationAngle, normalized, quarter_turns, residual);
    // True at 0 and 180 degrees, where the first pass filters along source x. At 90 and 270
    // degrees destination x runs along source y, so the first pass filters along y.
    const bool ax = quarter_turns % 2 == 0;

    mStep = step;
    for (unsigned c = 0; c < 4; ++c)
        mDefaultPixel[c] = rDefaultPixel[c];
    mTaps = static_cast<std::int8_t>(filterTaps);
    mPhases = static_cast<float>(filterPhases);
    // Number of taps left of the base sample, the same h - 1 that CalculateFilterCoefficient uses:
    // 4 taps give 1, so the taps cover -1 to 2. The two must change together or the picture
    // shifts.
    mTapOffset = static_cast<std::int8_t>(filterTaps / 2 - 1);
    mFilterBoundaryMode = filterBoundaryMode;
    mFilterLimitingMode = filterLimitingMode;
    mbFilterAlongY = ax ? 0 : 1;
    mbFilterAlongX = ax ? 1 : 0;
    mbSeparateFields = fieldMode == ImageFormats::ModeFields ? 1 : 0;

    // These areas decide the scale and the centres. The input and output areas further down come
    // from the active areas in either case.
    const DataTypes::Area used_src = useActiveArea ? rSourceActiveArea : FullFrame(sourceSizeX, sourceSizeY);
    const DataTypes::Area used_dst = useActiveArea ? rDestActiveArea : FullFrame(destSizeX, destSizeY);
    const Vector2f pan = U::CalculatePanVector(panX, panY, n_x, n_y);
    const Vector2f scale = U::CalculateScaleVector(scalerFitMode, srcPixelAspectRatio, destPixelAspectRatio,
                                                   used_src.GetSizeX(), used_src.GetSizeY(), used_dst.GetSizeX(),
                                                   used_dst.GetSizeY(), scaleX, scaleY);

    mInvertedRotation = U::CalculateInvertedRotationMatrix(step, rotationAngle, n_xp, n_y);
    mInvertedRotation90 = U::CalculateInvertedRotation90Matrix(rotationAngle, n_xp, n_y);
    // The matrices lead from output to source, so row 0 yields source x and row 1 source y.
    // Negating a whole row therefore mirrors the picture along a source axis, whatever the
    // rotation.
    const float fx = flipHorizontal ? -1.0f : 1.0f;
    const float fy = flipVertical ? -1.0f : 1.0f;
    mInvertedRotation90.m[0][0] *= fx;
    mInvertedRotation90.m[0][1] *= fx;
    mInvertedRotation90.m[1][0] *= fy;
    mInvertedRotation90.m[1][1] *= fy;
    // The first column tells how the source position moves as output x grows, and just one of its
    // entries is nonzero. At 90 degrees m[1][0] is negative and the flag is set; a vertical flip
    // on top makes it positive and clears it. A zero entry negated to -0.0 does not count as less
    // than zero.
    mbFilterFlip = (mInvertedRotation90.m[0][0] < 0.0f || mInvertedRotation90.m[1][0] < 0.0f) ? 1 : 0;

    // Range of the source axis the first pass leaves alone: rows at 0 and 180 degrees, columns at
    // 90 and 270.
    const auto line_start = [&](const DataTypes::Area& a) { return ax ? a.yStart : a.xStart; };
    const auto line_end = [&](const DataTypes::Area& a) { return ax ? a.yEnd : a.xEnd; };
    const DataTypes::Area& as = rSourceActiveArea;
    const DataTypes::Area& ad = rDestActiveArea;

    // The first pass resamples to the destination width and stores its result transposed. For 1920
    // x 1080 to 1280 x 720 without rotation the intermediate buffer is 1080 wide and 1280 high;
    // the second pass reads exactly that and its own transposition turns the picture upright
    // again.
    if (step == ScalerStep1) {
        mInputSizeX = static_cast<std::int32_t>(sourceSizeX);
        mInputSizeY = static_cast<std::int32_t>(sourceSizeY);
        mInputArea = as;
        mOutputSizeX = static_cast<std::int32_t>(ax ? sourceSizeY : sourceSizeX);
        mOutputSizeY = static_cast<std::int32_t>(destSizeX);
        // Area x counts output lines and y output columns, so x is bounded by mOutputSizeY and y
        // by mOutputSizeX. In the example above that is 0 to 1279 and 0 to 1079.
        mOutputArea = DataTypes::Area(ad.xStart, ad.xEnd, line_start(as), line_end(as));
        mNormalizeX = static_cast<float>(n_x);
        mDenormalizeX = static_cast<float>(d_x);
        mNormalizeY = static_cast<float>(n_y);
        mDenormalizeY = static_cast<float>(d_y);
        mCenterInput = U::CalculateCenterVector(used_src, mNormalizeX, mNormalizeY);
        // The output centre is measured with the source's factors as well, so both sides share one
        // unit and mScale alone carries the size change.
        mCenterOutput = U::CalculateCenterVector(
            DataTypes::Area(used_dst.xStart, used_dst.xEnd, line_start(used_src), line_end(used_src)), mNormalizeX,
            mNormalizeY);
        // Fields differ by row. Filtering along x stays within one row, so they need separating
        // just where the filter crosses rows.
        if (ax)
            mbSeparateFields = 0;
        // Inverted because the pass looks up a source position for each output pixel: shrinking
        // 1920 to 1280 steps 1.5 source pixels per output pixel. The second axis is merely copied
        // in this pass, hence 1.0 and no pan.
        mScale = Vector2f{1.0f / scale.x, 1.0f};
        mPan = Vector2f{pan.x, 0.0f};
    } else if (step == ScalerStep2) {
        mInputSizeX = static_cast<std::int32_t>(ax ? sourceSizeY : sourceSizeX);
        mInputSizeY = static_cast<std::int32_t>(destSizeX);
        mInputArea = DataTypes::Area(line_start(as), line_end(as), ad.xStart, ad.xEnd);
        mOutputSizeX = static_cast<std::int32_t>(destSizeX);
        mOutputSizeY = static_cast<std::int32_t>(destSizeY);
        mOutputArea = DataTypes::Area(ad.yStart, ad.yEnd, ad.xStart, ad.xEnd);
        // The input is the transposed intermediate image, so this pass's x is the picture's
        // vertical direction. The factors, centres, scale and pan are all exchanged accordingly;
        // changing one without the others would break the mapping.
        mNormalizeX = static_cast<float>(n_y);
        mDenormalizeX = static_cast<float>(d_y);
        mNormalizeY = static_cast<float>(n_x);
        mDenormalizeY = static_cast<float>(d_x);
        mCenterInput = U::CalculateCenterVector(
            DataTypes::Area(line_start(used_src), line_end(used_src), used_dst.xStart, used_dst.xEnd), mNormalizeX,
            mNormalizeY);
        mCenterOutput = U::CalculateCenterVector(
            DataTypes::Area(used_dst.yStart, used_dst.yEnd, used_dst.xStart, used_dst.xEnd), mNormalizeX,
            mNormalizeY);
        // Whatever the rotation, the first pass has left the remaining direction along x.
        mbFilterAlongX = 1;
        mbFilterAlongY = 0;
        mScale = Vector2f{1.0f / scale.y, 1.0f / scale.x};
        mPan = Vector2f{pan.y, pan.x};
        // Exchanges rows and columns of the matrix to match the exchanged axes. Step 2's 1, 0,
        // -sin / k, cos becomes cos, -sin / k, 0, 1, so again just the x row mixes both
        // coordinates, as in step 1.
        const Matrix2f r = mInvertedRotation;
        mInvertedRotation.m[0][0] = r.m[1][1];
        mInvertedRotation.m[0][1] = r.m[1][0];
        mInvertedRotation.m[1][0] = r.m[0][1];
        mInvertedRotation.m[1][1] = r.m[0][0];
        // The first pass has already applied the quarter turn and the flips; using them again here
        // would turn or mirror the picture twice.
        mInvertedRotation90 = Matrix2f::Identity();
    }
}

// Tests the stored fields and not the constructor's arguments, so it also covers a
// default-constructed record. Nothing is logged.
bool ProcessingParametersScalerQEMSW::IsValid() const
{
    if (mStep == ScalerStepUnknown)
        return false;
    if (!InSize(mInputSizeX) || !InSize(mInputSizeY))
        return false;
    if (!mInputArea.IsValid() || mInputArea.xEnd > static_cast<std::uint64_t>(mInputSizeX - 1) ||
        mInputArea.yEnd > static_cast<std::uint64_t>(mInputSizeY - 1))
        return false;
    if (!InSize(mOutputSizeX) || !InSize(mOutputSizeY))
        return false;
    // Area x is compared with mOutputSizeY and area y with mOutputSizeX on purpose, because the
    // output is transposed. The size check above keeps the subtraction from going negative before
    // the cast.
    if (!mOutputArea.IsValid() || mOutputArea.xEnd > static_cast<std::uint64_t>(mOutputSizeY - 1) ||
        mOutputArea.yEnd > static_cast<std::uint64_t>(mOutputSizeX - 1))
        return false;
    if (!(mNormalizeX > 0.0f) || !(mNormalizeY > 0.0f) || !(mDenormalizeX > 0.0f) || !(mDenormalizeY > 0.0f))
        return false;
    if (!(mScale.x > 0.0f) || !(mScale.y > 0.0f))
        return false;
    // An all-zero matrix would send every output pixel to one source point, so it marks a record
    // whose geometry was not computed.
    if (mInvertedRotation.IsZero() || mInvertedRotation90.IsZero())
        return false;
    if (mTaps < 2 || mTaps > 32 || (mTaps & 1))
        return false;
    // The range is tested before the cast, since converting a NaN or a negative float to an
    // unsigned integer is undefined.
    if (!(mPhases >= 64.0f && mPhases <= 256.0f) || !IsPowerOfTwoGeometry(static_cast<std::uint64_t>(mPhases)))
        return false;
    // Exactly one direction may be set. The second half also forces mbFilterAlongY to be 0 or 1.
    if ((mbFilterAlongX != 0 && mbFilterAlongX != 1) || mbFilterAlongX != 1 - mbFilterAlongY)
        return false;
    if ((mbSeparateFields != 0 && mbSeparateFields != 1) || (mbFilterFlip != 0 && mbFilterFlip != 1))
        return false;
    return mFilterBoundaryMode != FilterBoundaryUnknown && mFilterLimitingMode != FilterLimitUnknown;
}

namespace {

// Code for the four-bit filter field of the board's control word. The window counts for the sinc
// alone, and combinations without a code of their own give 0.
std::uint32_t FilterKindCode(std::int32_t function, std::int32_t window)
{
    switch (function) {
    case FilterFunctionNearest:
        return 1;
    case FilterFunctionLinear:
        return 2;
    case FilterFunctionCubic:
        return 9;
    case FilterFunctionSinc:
        switch (window) {
        case FilterWindowHann:
            return 3;
        case FilterWindowBlackman:
            return 6;
        case FilterWindowKaiserLow:
            return 7;
        case FilterWindowKaiserHigh:
            return 8;
        case FilterWindowLanczos2:
            return 4;
        case FilterWindowLanczos3:
            return 5;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// Code for the three-bit tap field. The constructor admits every even count up to 16, but 6, 10
// and 14 have no code; they are logged and fall back to 0.
std::uint32_t TapCode(std::uint64_t taps)
{
    switch (taps) {
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 12:
        return 4;
    case 16:
        return 5;
    default:
        PCF_FAILED("Invalid fiter tap count - reset to default");
        return 0;
    }
}

// The covered window of one axis: the two source edges mapped, clipped to
// the destination's active range.
void CoveredRange(float edgeLo, float edgeHi, float centerSrc, float centerDst, float scale, float flip, float pan,
                  std::uint64_t activeStart, std::uint64_t activeEnd, std::uint64_t& rStart, std::uint64_t& rEnd)
{
    // Forward mapping from source to destination, with the pan in source pixels. An edge range of
    // 0 to 1919 with centres 959.5 and 639.5 and scale 2/3 lands at about -0.17 and 1279.17, which
    // rounds outward to -1 and 1280 and is clipped to 0 and 1279.
    const float a = centerDst + scale * (flip * (edgeLo - centerSrc) + pan);
    const float b = centerDst + scale * (flip * (edgeHi - centerSrc) + pan);
    // A flip swaps the two edges, so they are sorted first. Rounding outward keeps pixels that are
    // covered just in part.
    float lo = std::floor(std::min(a, b));
    float hi = std::ceil(std::max(a, b));
    // Negative floats must be cleared before the unsigned casts, which are undefined for them.
    if (lo < 0.0f)
        lo = 0.0f;
    if (hi < 0.0f)
        hi = 0.0f;
    const auto lo_u = static_cast<std::uint64_t>(lo);
    const auto hi_u = static_cast<std::uint64_t>(hi);
    rStart = std::max(activeStart, lo_u);
    rEnd = std::min(activeEnd, hi_u);
    // An inclusive range cannot be empty, so a picture that misses the active range leaves one
    // pixel at the nearer end. With 0 to 1279 active and a picture at 1500 to 1800, both bounds
    // become 1279.
    if (rStart > rEnd)
        rStart = rEnd = lo_u > activeEnd ? activeEnd : activeStart;
}

}  // namespace

// Board counterpart of the two pass records: a single record that works in pixels relative to the
// frame centres and stores 16-bit fractions. The allowed taps and phases are narrower than for the
// passes.
ProcessingParametersScalerQEMHW::ProcessingParametersScalerQEMHW(
    std::uint64_t sourceSizeX, std::uint64_t sourceSizeY, const DataTypes::Area& rSourceActiveArea,
    std::uint64_t destSizeX, std::uint64_t destSizeY, const DataTypes::Area& rDestActiveArea,
    double srcPixelAspectRatio, double destPixelAspectRatio, const DataTypes::PixelFloat& rDefaultPixel,
    double scaleX, double scaleY, double panX, double panY, bool flipHorizontal, bool flipVertical,
    double rotationAngle, std::uint64_t filterTaps, std::uint64_t filterPhases, double aperture,
    std::int32_t filterFunction, std::int32_t filterWindow, std::int32_t scalerFitMode,
    std::int32_t filterBoundaryMode, std::int32_t filterLimitingMode, std::int32_t filterMode, bool useActiveArea)
{
    using U = ParameterCreationUtilsScaler;
    if (filterFunction == FilterFunctionUnknown ||
        (filterFunction == FilterFunctionSinc && filterWindow == FilterWindowUnknown) ||
        scalerFitMode == ScalerFitModeUnknown || filterBoundaryMode == FilterBoundaryUnknown ||
        filterLimitingMode == FilterLimitUnknown || filterMode == FilterModeUnknown) {
        PCF_FAILED("( filterFunction == FilterFunctionUnknown ) || ( ( filterFunction == FilterFunctionSinc ) && ( "
                   "filterWindow == FilterWindowUnknown ) ) || ( scalerFitMode == ScalerFitModeUnknown ) || ( "
                   "filterBoundaryMode == FilterBoundaryUnknown ) || ( filterLimitingMode == FilterLimitUnknown ) || "
                   "( filterMode == FilterModeUnknown ) ");
        return;
    }
    if (!CheckGeometry(sourceSizeX, sourceSizeY, rSourceActiveArea, destSizeX, destSizeY, rDestActiveArea,
                       srcPixelAspectRatio, destPixelAspectRatio, scaleX, scaleY))
        return;
    if (!(aperture >= -1.0 && aperture <= 1.0)) {
        PCF_FAILED("( aperture < -1.0 ) || ( aperture > 1.0 )");
        return;
    }
    if (filterTaps > 16 || filterTaps < 2 || (filterTaps & 1)) {
        PCF_FAILED("( filterTaps > 16 ) || ( filterTaps < 2 ) || ( filterTaps & 1 )");
        return;
    }
    if (filterPhases != 64) {
        PCF_FAILED("filterPhases != 64 ");
        return;
    }
    if (!CheckRotation(rotationAngle))
        return;

    const DataTypes::Area used_src = useActiveArea ? rSourceActiveArea : FullFrame(sourceSizeX, sourceSizeY);
    const DataTypes::Area used_dst = useActiveArea ? rDestActiveArea : FullFrame(destSizeX, destSizeY);
    const Vector2f c1 = U::CalculateCenterVector(FullFrame(sourceSizeX, sourceSizeY), 1.0, 1.0);
    const Vector2f c2 = U::CalculateCenterVector(FullFrame(destSizeX, destSizeY), 1.0, 1.0);
    const Vector2f c3 = U::CalculateCenterVector(used_src, 1.0, 1.0);
    const Vector2f c4 = U::CalculateCenterVector(used_dst, 1.0, 1.0);
    // How far the centres of the fitted areas lie from the centres of their frames. Both are zero
    // when whole frames are fitted.
    const Vector2f d_s{c3.x - c1.x, c3.y - c1.y};
    const Vector2f d_d{c4.x - c2.x, c4.y - c2.y};
    const Vector2f s = U::CalculateScaleVector(scalerFitMode, srcPixelAspectRatio, destPixelAspectRatio,
                                               used_src.GetSizeX(), used_src.GetSizeY(), used_dst.GetSizeX(),
                                               used_dst.GetSizeY(), scaleX, scaleY);
    const float fx = flipHorizontal ? -1.0f : 1.0f;
    const float fy = flipVertical ? -1.0f : 1.0f;
    const float pan_x = static_cast<float>(panX);
    const float pan_y = static_cast<float>(panY);
    // Offset in source pixels once positions are measured from the frame centres; it follows from
    // writing the CoveredRange mapping relative to c1 and c2. For whole frames just the pan
    // remains. A source area centred 50 pixels right of the frame centre at scale 1 without flip
    // gives -50, which moves it back to the middle.
    const Vector2f offset{d_d.x / s.x - fx * d_s.x + pan_x, d_d.y / s.y - fy * d_s.y + pan_y};

    const DataTypes::Area& as = rSourceActiveArea;
    const DataTypes::Area& ad = rDestActiveArea;
    DataTypes::Area window;
    CoveredRange(static_cast<float>(as.xStart), static_cast<float>(as.xEnd), c3.x, c4.x, s.x, fx, pan_x, ad.xStart,
                 ad.xEnd, window.xStart, window.xEnd);
    CoveredRange(static_cast<float>(as.yStart), static_cast<float>(as.yEnd), c3.y, c4.y, s.y, fy, pan_y, ad.yStart,
                 ad.yEnd, window.yStart, window.yEnd);

    mSourceSizeX = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(sourceSizeX)));
    mSourceSizeY = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(sourceSizeY)));
    mSourceActiveArea = as;
    mDestSizeX = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(destSizeX)));
    mDestSizeY = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(destSizeY)));
    mDestActiveArea = ad;
    for (unsigned c = 0; c < 4; ++c)
        mDefaultPixel[c] = rDefaultPixel[c];
    // A scale of 2/3 is stored as 43691. Scales below about half of 1/65536 round to 0, and
    // IsValid then refuses the record.
    mFixedScaleX = ToFixed16(s.x);
    mFixedScaleY = ToFixed16(s.y);
    mFixedOffsetX = ToFixed16(offset.x);
    mFixedOffsetY = ToFixed16(offset.y);
    mFixedAperture = ToFixed16Double(aperture);
    const float inv_dst_x = static_cast<float>(1.0 / static_cast<double>(destSizeX));
    const float inv_dst_y = static_cast<float>(1.0 / static_cast<double>(destSizeY));
    // Fractions of the destination frame, so the full width is 65536. A window of 0 to 639 in 1280
    // pixels is stored as 32768, and its centre, 320 pixels left of the frame centre, as -16384.
    mOutputWindowSizeX = ToFixed16(static_cast<float>(window.GetSizeX()) * inv_dst_x);
    mOutputWindowSizeY = ToFixed16(static_cast<float>(window.GetSizeY()) * inv_dst_y);
    const Vector2f window_center{static_cast<float>(window.xStart) + static_cast<float>(window.xEnd - window.xStart) * 0.5f,
                                 static_cast<float>(window.yStart) + static_cast<float>(window.yEnd - window.yStart) * 0.5f};
    mOutputWindowCenterX = ToFixed16((window_center.x - c2.x) * inv_dst_x);
    mOutputWindowCenterY = ToFixed16((window_center.y - c2.y) * inv_dst_y);

    // Bit fields: tap code in bits 0 to 2, mirror boundary in 8 and 9, vertical mode in 12,
    // horizontal mode in 13, filter kind in 16 to 19, flips in 24 and 25, neighbour limiting in
    // 27. Settings not named leave their bits at 0. Eight taps, cubic and a horizontal flip, with
    // nothing else set, give 0x01090003.
    std::uint32_t control = TapCode(filterTaps) & 0x7u;
    if (filterBoundaryMode == FilterBoundaryMirror)
        control |= 0x300u;
    if (filterMode == FilterModeHorizontal)
        control |= 1u << 13;
    else if (filterMode == FilterModeVertical)
        control |= 1u << 12;
    control |= (FilterKindCode(filterFunction, filterWindow) & 0xFu) << 16;
    if (flipHorizontal)
        control |= 1u << 24;
    if (flipVertical)
        control |= 1u << 25;
    if (filterLimitingMode == FilterLimitNeighbours)
        control |= 1u << 27;
    mControlWord = control;
}

// The sizes are tested before the areas, because FullFrame needs nonzero sizes.
bool ProcessingParametersScalerQEMHW::IsValid() const
{
    const auto in_size = [](std::uint64_t v) { return v >= 2 && v <= 65536; };
    if (!in_size(mSourceSizeX) || !in_size(mSourceSizeY))
        return false;
    if (!mSourceActiveArea.IsValid() || !mSourceActiveArea.IsInside(FullFrame(mSourceSizeX, mSourceSizeY)))
        return false;
    if (!in_size(mDestSizeX) || !in_size(mDestSizeY))
        return false;
    if (!mDestActiveArea.IsValid() || !mDestActiveArea.IsInside(FullFrame(mDestSizeX, mDestSizeY)))
        return false;
    // Mirroring is held in the control word and not in the sign, so a scale must be positive.
    if (mFixedScaleX <= 0 || mFixedScaleY <= 0)
        return false;
    if (mFixedAperture < -65535 || mFixedAperture > 65535)
        return false;
    // A window can cover from nothing to the whole frame, 0 to 65536, and its centre can lie at
    // most half a frame, 32768, from the middle.
    if (mOutputWindowSizeX < 0 || mOutputWindowSizeX > 65536 || mOutputWindowSizeY < 0 || mOutputWindowSizeY > 65536)
        return false;
    return mOutputWindowCenterX >= -32768 && mOutputWindowCenterX <= 32768 && mOutputWindowCenterY >= -32768 &&
           mOutputWindowCenterY <= 32768;
}

}  // namespace Scaler
}  // namespace ProcessingCoreFramework
