/*
 * Creates, checks, inverts and converts the parameter record of one transfer curve, in which a
 * mode decides which other fields count. The gamma creators store their arguments untested;
 * IsValid is the later gate, and the conversion to the render form runs it first.
 * CalcOtherParameters derives the record of the opposite direction but leaves the result for its
 * caller to validate. LogC coefficients come from constant tables, found by exposure index and
 * copied as a whole row.
 */
#include "pcf/pcf/TransferFunctionParameters.h"

#include "pcf/pcf/Lut.h"
#include "pcf/pcf/PcfLog.h"

#include <boost/math/special_functions/fpclassify.hpp>

#include <cmath>

namespace ProcessingCoreFramework {
namespace CEC {
namespace {

// One exposure index of an ARRI LogC parameter set: cut, a, b, c, d, e, f,
// e * cut + f.
struct LogCRow {
    // Search key of FindRow; within one table a value occurs once.
    std::int32_t asa;
    // CreateLogC copies these by position into mLogC, so the order must be the same in all tables.
    // The last value follows from the others: in the first row below, 45.593473 x 0.003907 -
    // 0.069772 = 0.108362.
    double values[8];
};

// Firmware 1 (SUP 2), mode 1 (normalised sensor signal)
const LogCRow kLogCSup2Norm[] = {
    {160, {0.003907, 36.439829, -0.053366, 0.269035, 0.391007, 45.593473, -0.069772, 0.108362}},
    {200, {0.003907, 45.549786, -0.088959, 0.266007, 0.391007, 55.709581, -0.106114, 0.111543}},
    {250, {0.003907, 56.937232, -0.133449, 0.262978, 0.391007, 67.887153, -0.15051, 0.114725}},
    {320, {0.003907, 72.879657, -0.195737, 0.259627, 0.391007, 84.167616, -0.210597, 0.118246}},
    {400, {0.003907, 91.099572, -0.266922, 0.256598, 0.391007, 101.811426, -0.276349, 0.121428}},
    {500, {0.003907, 113.874465, -0.355903, 0.253569, 0.391007, 122.608379, -0.354421, 0.12461}},
    {640, {0.003907, 145.759315, -0.480477, 0.250218, 0.391007, 149.703304, -0.45676, 0.128131}},
    {800, {0.003907, 182.199144, -0.622848, 0.247189, 0.391007, 178.216873, -0.564981, 0.131312}},
    {1000, {0.003907, 227.74893, -0.800811, 0.244161, 0.391007, 210.78504, -0.689043, 0.134494}},
    {1280, {0.003907, 291.51863, -1.049959, 0.24081, 0.391007, 251.689459, -0.845336, 0.138015}},
    {1600, {0.003907, 364.398287, -1.3347, 0.237781, 0.391007, 293.073575, -1.003841, 0.141197}},
};

// Firmware 1 (SUP 2), mode 2 (scene linear)
const LogCRow kLogCSup2Lin[] = {
    {160, {0, 5.061087, 0.089004, 0.269035, 0.391007, 6.332427, 0.108361, 0.108361}},
    {200, {0, 5.061087, 0.089004, 0.266007, 0.391007, 6.189953, 0.111543, 0.111543}},
    {250, {0, 5.061087, 0.089004, 0.262978, 0.391007, 6.034414, 0.114725, 0.114725}},
    {320, {0, 5.061087, 0.089004, 0.259627, 0.391007, 5.844973, 0.118246, 0.118246}},
    {400, {0, 5.061087, 0.089004, 0.256598, 0.391007, 5.65619, 0.121428, 0.121428}},
    {500, {0, 5.061087, 0.089004, 0.253569, 0.391007, 5.449261, 0.12461, 0.12461}},
    {640, {0, 5.061087, 0.089004, 0.250218, 0.391007, 5.198031, 0.12813, 0.12813}},
    {800, {0, 5.061087, 0.089004, 0.247189, 0.391007, 4.950469, 0.131313, 0.131313}},
    {1000, {0, 5.061087, 0.089004, 0.244161, 0.391007, 4.684112, 0.134495, 0.134495}},
    {1280, {0, 5.061087, 0.089004, 0.24081, 0.391007, 4.369609, 0.138015, 0.138015}},
    {1600, {0, 5.061087, 0.089004, 0.237781, 0.391007, 4.070466, 0.141197, 0.141197}},
};

// Firmware 2 (SUP 3), mode 1 (normalised sensor signal)
const LogCRow kLogCSup3Norm[] = {
    {160, {0.00468, 40, -0.076072, 0.269036, 0.381991, 42.062665, -0.071569, 0.125266}},
    {200, {0.004597, 50, -0.11874, 0.266007, 0.382478, 51.986387, -0.110339, 0.128643}},
    {250, {0.004518, 62.5, -0.17126, 0.262978, 0.382966, 64.243053, -0.158224, 0.132021}},
    {320, {0.004436, 80, -0.243808, 0.259627, 0.383508, 81.183335, -0.224409, 0.135761}},
    {400, {0.004369, 100, -0.32582, 0.256598, 0.383999, 100.29528, -0.299079, 0.139142}},
    {500, {0.004309, 125, -0.427461, 0.253569, 0.384493, 123.889239, -0.391261, 0.142526}},
    {640, {0.004249, 160, -0.568709, 0.250219, 0.38504, 156.48268, -0.518605, 0.146271}},
    {800, {0.004201, 200, -0.729169, 0.24719, 0.385537, 193.235573, -0.662201, 0.149658}},
    {1000, {0.00416, 250, -0.928805, 0.244161, 0.386036, 238.584745, -0.839385, 0.153047}},
    {1280, {0.00412, 320, -1.207168, 0.24081, 0.38659, 301.19738, -1.08402, 0.156799}},
    {1600, {0.004088, 400, -1.524256, 0.237781, 0.387093, 371.761171, -1.359723, 0.160192}},
};

// Firmware 2 (SUP 3), mode 2 (scene linear)
const LogCRow kLogCSup3Lin[] = {
    {160, {0.005561, 5.555556, 0.080216, 0.269036, 0.381991, 5.842037, 0.092778, 0.125266}},
    {200, {0.006208, 5.555556, 0.076621, 0.266007, 0.382478, 5.776265, 0.092782, 0.128643}},
    {250, {0.006871, 5.555556, 0.072941, 0.262978, 0.382966, 5.710494, 0.092786, 0.132021}},
    {320, {0.007622, 5.555556, 0.068768, 0.259627, 0.383508, 5.637732, 0.092791, 0.135761}},
    {400, {0.008318, 5.555556, 0.064901, 0.256598, 0.383999, 5.57196, 0.092795, 0.139142}},
    {500, {0.009031, 5.555556, 0.060939, 0.253569, 0.384493, 5.506188, 0.0928, 0.142526}},
    {640, {0.00984, 5.555556, 0.056443, 0.250219, 0.38504, 5.433426, 0.092805, 0.146271}},
    {800, {0.010591, 5.555556, 0.052272, 0.24719, 0.385537, 5.367655, 0.092809, 0.149658}},
    {1000, {0.011361, 5.555556, 0.047996, 0.244161, 0.386036, 5.301883, 0.092814, 0.153047}},
    {1280, {0.012235, 5.555556, 0.043137, 0.24081, 0.38659, 5.229121, 0.092819, 0.156799}},
    {1600, {0.013047, 5.555556, 0.038625, 0.237781, 0.387093, 5.16335, 0.092824, 0.160192}},
};
// Looks for an exact match and does not interpolate: 500 finds a row, 600 gives null. The result
// points into a constant table, so it stays valid and must not be freed. The template takes the
// array by reference, which keeps its length for the loop.
template <std::size_t N>
const LogCRow* FindRow(const LogCRow (&rows)[N], std::int32_t asa)
{
    for (const LogCRow& row : rows) {
        if (row.asa == asa)
            return &row;
    }
    return nullptr;
}

// The record every creator starts from.
TransferFunctionParameters WithMode(std::int32_t mode)
{
    // Fields that the chosen mode does not use keep their defaults. For modes other than the LUT
    // mode that includes an empty mpLut1d, which IsValid insists on.
    TransferFunctionParameters result;
    result.mTransferFunctionMode = mode;
    return result;
}

// isnormal is false for zero, so zero is admitted separately. A subnormal such as 1e-310, an
// infinity and a NaN fail both tests.
bool IsNormalOrZero(double value) { return boost::math::isnormal(value) || value == 0.0; }

}  // namespace

// Mode and pointer are set together. A null pointer is accepted here and gives a LUT record that
// IsValid refuses.
TransferFunctionParameters::TransferFunctionParameters(std::shared_ptr<const Color::Lut1d> pLut1d)
    : mTransferFunctionMode(ColorFormats::TransferFunctionModeLut1d), mpLut1d(std::move(pLut1d))
{
}

TransferFunctionParameters TransferFunctionParameters::CreateLinear()
{
    return WithMode(ColorFormats::TransferFunctionModeLinear);
}

// A gamma of 0 or below is stored as given and comes to light when IsValid is called.
TransferFunctionParameters TransferFunctionParameters::CreatePlainGamma(double gamma)
{
    TransferFunctionParameters result = WithMode(ColorFormats::TransferFunctionModePlainGamma);
    result.mGamma = gamma;
    return result;
}

TransferFunctionParameters TransferFunctionParameters::CreateScaledGamma(double gamma, double scale)
{
    TransferFunctionParameters result = WithMode(ColorFormats::TransferFunctionModeScaledGamma);
    result.mGamma = gamma;
    result.mScale = scale;
    return result;
}

// The five values describe one direction of the curve. The threshold lies in that direction's
// input domain, so the same curve seen from the other side has its own threshold, offset and
// slope; CalcOtherParameters works them out.
TransferFunctionParameters TransferFunctionParameters::CreateGammaLinearSegment(double gamma, double linSlope,
                                                                                double scale, double offset,
                                                                                double threshold)
{
    TransferFunctionParameters result = WithMode(ColorFormats::TransferFunctionModeGammaLinearSegment);
    result.mGamma = gamma;
    result.mLinSlope = linSlope;
    result.mScale = scale;
    result.mOffset = offset;
    result.mThreshold = threshold;
    return result;
}

TransferFunctionParameters TransferFunctionParameters::CreatePQ() { return WithMode(ColorFormats::TransferFunctionModePQ); }

TransferFunctionParameters TransferFunctionParameters::CreateLogC(std::int32_t fw, std::int32_t mode, std::int32_t asa)
{
    // There is no status to return: a refused argument is logged, and the record comes back in
    // LogC mode with its default coefficients. The tests run in the order fw, mode, asa, so the
    // first bad argument is the one logged.
    TransferFunctionParameters result = WithMode(ColorFormats::TransferFunctionModeLogC);
    if (fw != 1 && fw != 2) {
        PCF_FAILED("switch(fw)");
        return result;
    }
    if (mode != 1 && mode != 2) {
        PCF_FAILED("switch(mode)");
        return result;
    }
    // fw picks the pair of tables and mode the table within it. For example fw 2, mode 1, asa 800
    // reads kLogCSup3Norm and gets cut 0.004201, a 200 and b -0.729169.
    const LogCRow* row = nullptr;
    if (fw == 1)
        row = mode == 1 ? FindRow(kLogCSup2Norm, asa) : FindRow(kLogCSup2Lin, asa);
    else
        row = mode == 1 ? FindRow(kLogCSup3Norm, asa) : FindRow(kLogCSup3Lin, asa);
    if (!row) {
        PCF_FAILED("switch(asa)");
        return result;
    }
    for (int i = 0; i < 8; ++i)
        result.mLogC[i] = row->values[i];
    return result;
}

// Stops at the first failing test and logs it. Fields that the mode does not use are left
// unexamined, except for the LUT pointer.
bool TransferFunctionParameters::IsValid() const
{
    // Keeps mode and pointer in step: a LUT attached to a record of another mode is refused
    // instead of being ignored.
    if (mTransferFunctionMode != ColorFormats::TransferFunctionModeLut1d && mpLut1d) {
        PCF_FAILED("mTransferFunctionMode != ColorFormats::TransferFunctionModeLut1d && mpLut1d");
        return false;
    }
    switch (mTransferFunctionMode) {
    case ColorFormats::TransferFunctionModeLinear:
    case ColorFormats::TransferFunctionModePQ:
        return true;
    case ColorFormats::TransferFunctionModePlainGamma:
        // This must accompany the sign test, because a NaN compared with <= 0.0 gives false and
        // would pass it, as would positive infinity. Zero already fails here, which leaves the
        // negative values to the next test.
        if (!boost::math::isnormal(mGamma)) {
            PCF_FAILED("!boost::math::isnormal(mGamma)");
            return false;
        }
        if (mGamma <= 0.0) {
            PCF_FAILED("mGamma <= 0.0");
            return false;
        }
        return true;
    case ColorFormats::TransferFunctionModeScaledGamma:
        if (!boost::math::isnormal(mGamma)) {
            PCF_FAILED("!boost::math::isnormal(mGamma)");
            return false;
        }
        if (mGamma <= 0.0) {
            PCF_FAILED("mGamma <= 0.0");
            return false;
        }
        // A zero scale is refused, which also keeps the reciprocal in CalcOtherParameters finite
        // for scales of ordinary size.
        if (!boost::math::isnormal(mScale)) {
            PCF_FAILED("!boost::math::isnormal(mScale)");
            return false;
        }
        if (mScale <= 0.0) {
            PCF_FAILED("mScale <= 0.0");
            return false;
        }
        return true;
    case ColorFormats::TransferFunctionModeGammaLinearSegment:
        if (!boost::math::isnormal(mGamma)) {
            PCF_FAILED("!boost::math::isnormal(mGamma)");
            return false;
        }
        if (mGamma <= 0.0) {
            PCF_FAILED("mGamma <= 0.0");
            return false;
        }
        // The slope is inverted by a reciprocal like gamma and scale, so it follows the same rule:
        // normal and above zero.
        if (!boost::math::isnormal(mLinSlope)) {
            PCF_FAILED("!boost::math::isnormal(mLinSlope)");
            return false;
        }
        if (mLinSlope <= 0.0) {
            PCF_FAILED("mLinSlope <= 0.0");
            return false;
        }
        if (!boost::math::isnormal(mScale)) {
            PCF_FAILED("!boost::math::isnormal(mScale)");
            return false;
        }
        if (mScale <= 0.0) {
            PCF_FAILED("mScale <= 0.0");
            return false;
        }
        // The offset may be zero or negative, because inverting it changes its sign and needs no
        // division.
        if (!IsNormalOrZero(mOffset)) {
            PCF_FAILED("!(boost::math::isnormal(mOffset) || mOffset == 0.0)");
            return false;
        }
        // Unlike the offset, the threshold must be above zero. CalcOtherParameters can produce one
        // that is not, so this test also guards derived records.
        if (!boost::math::isnormal(mThreshold)) {
            PCF_FAILED("!boost::math::isnormal(mThreshold)");
            return false;
        }
        if (mThreshold <= 0.0) {
            PCF_FAILED("mThreshold <= 0.0");
            return false;
        }
        return true;
    case ColorFormats::TransferFunctionModeLogC:
        // One non-zero coefficient is enough. Zeros cannot be refused singly, because the SUP 2
        // scene-linear rows have a cut of 0.
        for (const double value : mLogC) {
            // A NaN counts as non-zero.
            if (!(value == 0.0))
                return true;
        }
        PCF_FAILED("mLogC parameters aren't valid.");
        return false;
    case ColorFormats::TransferFunctionModeLut1d:
        // The null test has to come before the LUT is asked for its own validity in the next step.
        if (!mpLut1d) {
            PCF_FAILED("!mpLut1d");
            return false;
        }
        if (!mpLut1d->IsValidQemSw()) {
            PCF_FAILED("!mpLut1d->IsValidQemSw()");
            return false;
        }
        return true;
    default:
        PCF_FAILED("switch(mTransferFunctionMode)");
        return false;
    }
}

TransferFunctionParameters::operator DataTypes::TransferFunctionRenderParameters() const
{
    DataTypes::TransferFunctionRenderParameters result;
    // An invalid record gives default-constructed render parameters and a log entry, not an
    // exception, so the caller cannot tell the failure from the result alone.
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return result;
    }
    result.mTransferFunctionMode = mTransferFunctionMode;
    // Numeric fields are copied whatever the mode, so those that the mode does not use arrive with
    // the values they have in this record.
    result.mGamma = static_cast<float>(mGamma);
    result.mLinSlope = static_cast<float>(mLinSlope);
    result.mScale = static_cast<float>(mScale);
    result.mOffset = static_cast<float>(mOffset);
    result.mThreshold = static_cast<float>(mThreshold);
    for (int i = 0; i < 8; ++i)
        result.mLogC[i] = static_cast<float>(mLogC[i]);
    // The mode test guards the dereference: IsValid has shown that the pointer is set in LUT mode
    // and empty in the others.
    if (mTransferFunctionMode == ColorFormats::TransferFunctionModeLut1d)
        result.mLut1d = static_cast<DataTypes::Lut1dRenderParametersQemSw>(*mpLut1d);
    return result;
}

// Works on the numbers alone and does not validate rIn: a gamma of 0 would give an infinite
// reciprocal and still return true. Callers test rIn before the call and rOut after it, as the
// one-record constructor of TransferFunction does.
bool TransferFunctionParameters::CalcOtherParameters(bool isEncode, const TransferFunctionParameters& rIn,
                                                     TransferFunctionParameters& rOut)
{
    // rOut is cleared before rIn is read, so the two must be different objects. On a false return
    // rOut is left as this default record.
    rOut = TransferFunctionParameters();
    const double g = rIn.mGamma;
    const double ls = rIn.mLinSlope;
    const double s = rIn.mScale;
    const double o = rIn.mOffset;
    const double t = rIn.mThreshold;
    switch (rIn.mTransferFunctionMode) {
    // These curves have no adjustable parameters, so the mode alone describes both directions.
    case ColorFormats::TransferFunctionModeLinear:
    case ColorFormats::TransferFunctionModePQ:
        rOut.mTransferFunctionMode = rIn.mTransferFunctionMode;
        return true;
    // A gamma of 2.0 becomes 0.5, and deriving again from that gives 2.0 back.
    case ColorFormats::TransferFunctionModePlainGamma:
        rOut.mTransferFunctionMode = rIn.mTransferFunctionMode;
        rOut.mGamma = 1.0 / g;
        return true;
    // For example gamma 0.5 and scale 4 become gamma 2 and scale 0.25.
    case ColorFormats::TransferFunctionModeScaledGamma:
        rOut.mTransferFunctionMode = rIn.mTransferFunctionMode;
        rOut.mGamma = 1.0 / g;
        rOut.mScale = 1.0 / s;
        return true;
    // Traced for an encode record with gamma 0.5, scale 2, offset -0.5 and threshold 0.25: the
    // results are gamma 2, scale 0.5, offset 0.5 and threshold 0.5 x 2 - 0.5 = 0.5. Deriving back
    // as decode gives ((0.5 + 0.5) x 0.5) squared = 0.25, the threshold it started from.
    case ColorFormats::TransferFunctionModeGammaLinearSegment:
        rOut.mTransferFunctionMode = rIn.mTransferFunctionMode;
        rOut.mGamma = 1.0 / g;
        rOut.mLinSlope = 1.0 / ls;
        rOut.mScale = 1.0 / s;
        // A sign change is enough because the order of the steps differs: encode adds its offset
        // after scaling, while decode adds its offset before scaling.
        rOut.mOffset = -o;
        // The threshold carried through the given curve into the other
        // direction's input domain.
        rOut.mThreshold = isEncode ? std::pow(t, g) * s + o : std::pow((t + o) * s, g);
        return true;
    // One coefficient set serves both directions, since a row holds the cut as well as e * cut +
    // f, the value the linear part reaches there. Nothing is inverted, just copied.
    case ColorFormats::TransferFunctionModeLogC:
        rOut.mTransferFunctionMode = rIn.mTransferFunctionMode;
        for (int i = 0; i < 8; ++i)
            rOut.mLogC[i] = rIn.mLogC[i];
        return true;
    // A LUT's nodes are not inverted here, so a LUT curve needs both of its records supplied,
    // through the two-record constructor of TransferFunction.
    case ColorFormats::TransferFunctionModeLut1d:
        PCF_FAILED("1D-LUT inversion not supported.");
        return false;
    default:
        PCF_FAILED("switch(rIn.GetTransferFunctionMode())");
        return false;
    }
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework
