/*
 * Generates the inputs for the colour kernel tests: transfer function records, matrices and
 * pixels. Everything random is drawn from the caller's generator, so the order of calls decides
 * which values come out. Sets are built from three records, and pixels from single values.
 * Lookup-table records are the exception: they point into curves built once and shared by every
 * caller.
 */
#include "ColourKernelTestSupport.h"

#include "pcf/pcf/TransferFunctionParameters.h"

#include <cmath>
#include <limits>

namespace kerneltest {

using namespace ProcessingCoreFramework;

const std::vector<float>& LutNodes(unsigned component)
{
    // Built on first use and never changed afterwards, so pointers into the node data stay valid
    // until the program's static objects are destroyed.
    static const std::vector<std::vector<float>> tables = [] {
        std::vector<std::vector<float>> t(3);
        for (unsigned c = 0; c < 3; ++c) {
            for (unsigned i = 0; i < 17; ++i) {
                const float x = -0.25f + 1.5f * static_cast<float>(i) / 16.0f;
                // The power is taken of the magnitude and the sign put back, because pow of a
                // negative base with a fractional exponent gives NaN. Exponents are 0.6, 1.3 and
                // 2.0 for components 0, 1 and 2.
                t[c].push_back(std::copysign(std::pow(std::fabs(x), 0.6f + 0.7f * static_cast<float>(c)), x));
            }
        }
        return t;
    }();
    // component must be 0, 1 or 2.
    return tables[component];
}

TransferFunctionRenderParameters LutRecord(unsigned component)
{
    TransferFunctionRenderParameters p;
    p.mTransferFunctionMode = ColorFormats::TransferFunctionModeLut1d;
    // Borrowed pointer; the record doesn't own the nodes.
    p.mLut1d.mpLut = LutNodes(component).data();
    p.mLut1d.mMaxIndex = 16.0f;
    // Index = (x + 0.25) * 16 / 1.5.
    p.mLut1d.mScale = 16.0f / 1.5f;
    // For x = 0.5 the index is 0.5 * 10.667 + 2.667 = 8, the middle node, which was computed at x
    // = -0.25 + 0.75 = 0.5.
    p.mLut1d.mOffset = 0.25f * 16.0f / 1.5f;
    return p;
}

namespace {

// The mapping from generator output to float is left to the standard library, so one seed can give
// different values on different implementations.
float Uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

}  // namespace

TransferFunctionRenderParameters RandomRecord(std::int32_t mode, unsigned component, bool decode, std::mt19937& rng)
{
    TransferFunctionRenderParameters p;
    p.mTransferFunctionMode = mode;
    switch (mode) {
    case ColorFormats::TransferFunctionModePlainGamma:
        p.mGamma = Uniform(rng, 0.3f, 3.0f);
        break;
    case ColorFormats::TransferFunctionModeScaledGamma:
        p.mGamma = Uniform(rng, 0.3f, 3.0f);
        p.mScale = Uniform(rng, 0.5f, 2.0f);
        break;
    case ColorFormats::TransferFunctionModeGammaLinearSegment:
        p.mGamma = Uniform(rng, 0.3f, 3.0f);
        p.mLinSlope = Uniform(rng, 0.2f, 5.0f);
        p.mScale = Uniform(rng, 0.5f, 2.0f);
        p.mOffset = Uniform(rng, -0.2f, 0.2f);
        p.mThreshold = Uniform(rng, 0.01f, 0.3f);
        break;
    case ColorFormats::TransferFunctionModeLogC: {
        static const std::int32_t asas[] = {160, 200, 320, 400, 500, 640, 800, 1000, 1280, 1600};
        const std::int32_t fw = 1 + static_cast<std::int32_t>(rng() % 2);
        const std::int32_t curve = 1 + static_cast<std::int32_t>((rng() + component) % 2);
        // Replaces the whole record, including the mode set above.
        p = static_cast<TransferFunctionRenderParameters>(
            CEC::TransferFunctionParameters::CreateLogC(fw, curve, asas[rng() % 10]));
        break;
    }
    case ColorFormats::TransferFunctionModeLut1d:
        p = LutRecord(component);
        break;
    // Other modes keep their default parameters and consume no random numbers.
    default:
        break;
    }
    (void)decode;
    return p;
}

TransferFunctionRenderParametersContainer RandomSet(std::int32_t mode, bool decode, std::mt19937& rng)
{
    TransferFunctionRenderParametersContainer set;
    for (unsigned k = 0; k < 3; ++k)
        set.mParameters[k] = RandomRecord(mode, k, decode, rng);
    // Covers four entries although only three were drawn; the last flag follows the default mode
    // of its record.
    for (unsigned k = 0; k < 4; ++k)
        set.mIsLinear[k] = set.mParameters[k].mTransferFunctionMode == ColorFormats::TransferFunctionModeLinear;
    return set;
}

MatrixFloat RandomMatrix(std::mt19937& rng)
{
    MatrixFloat m;
    float* values[] = {&m.m00, &m.m01, &m.m02, &m.m10, &m.m11, &m.m12, &m.m20, &m.m21, &m.m22};
    for (float* v : values)
        *v = Uniform(rng, -1.0f, 1.0f);
    // Adding the identity centres the matrix on a pass-through: diagonal terms span 0 to 2, the
    // rest -1 to 1.
    m.m00 += 1.0f;
    m.m11 += 1.0f;
    m.m22 += 1.0f;
    m.off0 = Uniform(rng, -0.1f, 0.1f);
    m.off1 = Uniform(rng, -0.1f, 0.1f);
    m.off2 = Uniform(rng, -0.1f, 0.1f);
    m.alpha_scale = Uniform(rng, 0.5f, 2.0f);
    m.alpha_offset = Uniform(rng, -0.25f, 0.25f);
    return m;
}

float RandomValue(std::mt19937& rng)
{
    static const float specials[] = {
        0.0f,
        -0.0f,
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        kernelref::FromBits(0x7fc01234u),  // quiet NaN with a payload
        kernelref::FromBits(0xffa00001u),  // negative signalling NaN
        std::numeric_limits<float>::denorm_min(),
        -3.0e-39f,
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(),
        -1.0e30f,
        1.0f,
        0.5f,
        -1.0f,
    };
    const unsigned pick = rng() % 100;
    // About a quarter of the values are special cases, so a four-component pixel has at least one
    // roughly 68% of the time (1 - 0.75^4).
    if (pick < 25)
        return specials[rng() % (sizeof specials / sizeof specials[0])];
    return Uniform(rng, -1.5f, 1.5f);
}

PixelFloat RandomPixel(std::mt19937& rng)
{
    PixelFloat p;
    for (float& c : p.mComponents)
        c = RandomValue(rng);
    return p;
}

}  // namespace kerneltest
