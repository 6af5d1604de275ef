#include "testing/pcf/ColourKernelReference.h"

#include <cmath>
#include <cstdio>

namespace kernelref {

using namespace ProcessingCoreFramework;

namespace {

// ST 2084 constants; the decode exponents are the floats nearest 1/m2 and
// 1/m1.
const float kM1 = 2610.0f / 16384.0f;
const float kM2 = 2523.0f / 4096.0f * 128.0f;
const float kC1 = 3424.0f / 4096.0f;
const float kC2 = 2413.0f / 4096.0f * 32.0f;
const float kC3 = 2392.0f / 4096.0f * 32.0f;
const float kInverseM2 = static_cast<float>(32.0 / 2523.0);
const float kInverseM1 = static_cast<float>(16384.0 / 2610.0);

float WithSignOf(float v, float x) { return std::copysign(std::fabs(v), x); }

float Lut(float x, const DataTypes::Lut1dRenderParametersQemSw& lut)
{
    float i = lut.mScale * x;
    i = i + lut.mOffset;
    if (!(lut.mMaxIndex > i))
        i = lut.mMaxIndex;
    if (!(i > 0.0f))
        i = 0.0f;
    const float lo = floorf(i);
    const float hi = ceilf(i);
    const float tLo = lut.mpLut[static_cast<long long>(lo)];
    const float tHi = lut.mpLut[static_cast<long long>(hi)];
    const float difference = tHi - tLo;
    const float fraction = i - lo;
    const float product = difference * fraction;
    return product + tLo;
}

}  // namespace

float Decode(std::int32_t mode, float x, const TransferFunctionRenderParameters& p)
{
    switch (mode) {
    case 1:
        return x;
    case 2:
        return WithSignOf(powf(std::fabs(x), p.mGamma), x);
    case 3: {
        const float power = powf(std::fabs(x), p.mGamma);
        const float v = power * p.mScale;
        return WithSignOf(v, x);
    }
    case 4: {
        const float a = std::fabs(x);
        if (a >= p.mThreshold) {
            const float shifted = a + p.mOffset;
            const float scaled = shifted * p.mScale;
            return WithSignOf(powf(scaled, p.mGamma), x);
        }
        const float linear = x * p.mLinSlope;
        return WithSignOf(linear, x);
    }
    case 5: {
        const float v = x < 0.0f ? 0.0f : x;
        const float e = powf(v, kInverseM2);
        float n = e - kC1;
        if (n < 0.0f)
            n = 0.0f;
        const float product = e * kC3;
        const float denominator = kC2 - product;
        const float ratio = n / denominator;
        return powf(ratio, kInverseM1);
    }
    case 6: {
        const float* l = p.mLogC;
        if (x > l[7]) {
            const float shifted = x - l[4];
            const float exponent = shifted / l[3];
            const float power = powf(10.0f, exponent);
            const float lifted = power - l[2];
            return lifted / l[1];
        }
        const float shifted = x - l[6];
        return shifted / l[5];
    }
    case 7:
        return Lut(x, p.mLut1d);
    default:
        return 0.0f;
    }
}

float Encode(std::int32_t mode, float x, const TransferFunctionRenderParameters& p)
{
    switch (mode) {
    case 1:
        return x;
    case 2:
        return WithSignOf(powf(std::fabs(x), p.mGamma), x);
    case 3: {
        const float scaled = std::fabs(x) * p.mScale;
        return WithSignOf(powf(scaled, p.mGamma), x);
    }
    case 4: {
        const float a = std::fabs(x);
        if (a >= p.mThreshold) {
            const float power = powf(a, p.mGamma);
            const float scaled = power * p.mScale;
            const float shifted = scaled + p.mOffset;
            return WithSignOf(shifted, x);
        }
        const float linear = x * p.mLinSlope;
        return WithSignOf(linear, x);
    }
    case 5: {
        const float v = x < 0.0f ? 0.0f : x;
        const float b = powf(v, kM1);
        const float bc2 = b * kC2;
        const float numerator = bc2 + kC1;
        const float bc3 = b * kC3;
        const float denominator = bc3 + 1.0f;
        const float ratio = numerator / denominator;
        return powf(ratio, kM2);
    }
    case 6: {
        const float* l = p.mLogC;
        if (x > l[0]) {
            const float scaled = x * l[1];
            const float lifted = scaled + l[2];
            const float logarithm = log10f(lifted);
            const float product = logarithm * l[3];
            return product + l[4];
        }
        const float scaled = x * l[5];
        return scaled + l[6];
    }
    case 7:
        return Lut(x, p.mLut1d);
    default:
        return 0.0f;
    }
}

PixelFloat Matrix(const PixelFloat& c, const MatrixFloat& m)
{
    const float rows[3][4] = {
        {m.m00, m.m01, m.m02, m.off0}, {m.m10, m.m11, m.m12, m.off1}, {m.m20, m.m21, m.m22, m.off2}};
    PixelFloat r;
    for (unsigned i = 0; i < 3; ++i) {
        const float p0 = rows[i][0] * c.mComponents[0];
        const float p1 = rows[i][1] * c.mComponents[1];
        const float p2 = rows[i][2] * c.mComponents[2];
        float sum = p0 + p1;
        sum = sum + p2;
        r.mComponents[i] = sum + rows[i][3];
    }
    const float scaledAlpha = m.alpha_scale * c.mComponents[3];
    r.mComponents[3] = scaledAlpha + m.alpha_offset;
    return r;
}

namespace {

std::int32_t Low32(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

bool Passes(const DataTypes::ImageFormatConversionRenderParameters& h, std::int32_t x, std::int32_t s, std::int32_t y)
{
    return x >= h.mActiveAreaSrc.xStart && x <= h.mActiveAreaSrc.xEnd && s >= h.mActiveAreaSrc.yStart &&
           s <= h.mActiveAreaSrc.yEnd && x >= h.mActiveAreaDst.xStart && x <= h.mActiveAreaDst.xEnd &&
           y >= h.mActiveAreaDst.yStart && y <= h.mActiveAreaDst.yEnd;
}

std::int32_t CommonMode(const DataTypes::TransferFunctionRenderParametersContainer& set)
{
    const std::int32_t mode = set.mParameters[0].mTransferFunctionMode;
    if (set.mParameters[1].mTransferFunctionMode != mode || set.mParameters[2].mTransferFunctionMode != mode)
        return 0;
    return mode >= 1 && mode <= 7 ? mode : 0;
}

PixelFloat DefaultPixel(const DataTypes::ImageFormatConversionRenderParameters& h)
{
    PixelFloat p;
    std::memcpy(p.mComponents, h.mDefaultPixel, sizeof p.mComponents);
    return p;
}

}  // namespace

bool ColorFormatConversion(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst, std::uint64_t dstPitch,
                           const Area& area, const ColorFormatConversionRenderParameters& r)
{
    const std::int32_t decodeMode = CommonMode(r.mTransferFunctionsDecode);
    const std::int32_t encodeMode = CommonMode(r.mTransferFunctionsEncode);
    if (decodeMode == 0 || encodeMode == 0)
        return false;
    if (r.mTransferFunctionsDecode.mParameters[3].mTransferFunctionMode != 1 ||
        r.mTransferFunctionsEncode.mParameters[3].mTransferFunctionMode != 1)
        return false;
    const DataTypes::ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
    const std::int32_t height = h.mYsize;
    for (std::int32_t y = Low32(area.yStart); y <= Low32(area.yEnd); ++y) {
        const std::int32_t dstRow = h.mIsBottomUpDst ? height - y - 1 : y;
        const std::int32_t s = y - h.mLineOffset;
        for (std::int32_t x = Low32(area.xStart); x <= Low32(area.xEnd); ++x) {
            PixelFloat out = DefaultPixel(h);
            if (Passes(h, x, s, y)) {
                const std::int32_t srcRow = h.mIsBottomUpSrc ? height - s - 1 : s;
                PixelFloat p = pSrc[static_cast<std::int64_t>(srcRow) * static_cast<std::int64_t>(srcPitch) + x];
                if (!r.mIsBypassMatrixDecode)
                    p = Matrix(p, r.mMatrixDecode);
                if (!r.mIsBypassTransferFunctionsDecode) {
                    for (unsigned k = 0; k < 3; ++k)
                        p.mComponents[k] =
                            Decode(decodeMode, p.mComponents[k], r.mTransferFunctionsDecode.mParameters[k]);
                }
                if (!r.mIsBypassMatrixColorSpace)
                    p = Matrix(p, r.mMatrixColorSpace);
                if (!r.mIsBypassTransferFunctionsEncode) {
                    for (unsigned k = 0; k < 3; ++k)
                        p.mComponents[k] =
                            Encode(encodeMode, p.mComponents[k], r.mTransferFunctionsEncode.mParameters[k]);
                }
                if (!r.mIsBypassMatrixEncode)
                    p = Matrix(p, r.mMatrixEncode);
                out = p;
            }
            pDst[static_cast<std::int64_t>(dstRow) * static_cast<std::int64_t>(dstPitch) + x] = out;
        }
    }
    return true;
}

void ChromaSamplingConversion(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst,
                              std::uint64_t dstPitch, const Area& area,
                              const ChromaSamplingConversionRenderParameters& r)
{
    const DataTypes::ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
    const std::int32_t height = h.mYsize;
    const int numTaps = r.mNumTaps > 15 ? 15 : r.mNumTaps;
    const float o = r.mOffset;
    for (std::int32_t y = Low32(area.yStart); y <= Low32(area.yEnd); ++y) {
        const std::int32_t dstRow = h.mIsBottomUpDst ? height - y - 1 : y;
        const std::int32_t s = y - h.mLineOffset;
        for (std::int32_t x = Low32(area.xStart); x <= Low32(area.xEnd); ++x) {
            PixelFloat out = DefaultPixel(h);
            if (Passes(h, x, s, y)) {
                const std::int32_t srcRow = h.mIsBottomUpSrc ? height - s - 1 : s;
                const PixelFloat* line = pSrc + static_cast<std::int64_t>(srcRow) * static_cast<std::int64_t>(srcPitch);
                const PixelFloat p = line[x];
                out = p;
                for (unsigned c = 1; c <= 2; ++c) {
                    float acc = (p.mComponents[c] - o) * r.mTaps[0];
                    for (int k = 1; k <= numTaps - 1; ++k) {
                        const std::int32_t columns[2] = {x - (2 * k - 1), x + (2 * k - 1)};
                        for (const std::int32_t l : columns) {
                            const bool inside = l >= h.mActiveAreaSrc.xStart && l <= h.mActiveAreaSrc.xEnd;
                            const float v = inside ? line[l].mComponents[c] : h.mDefaultPixel[c];
                            const float product = (v - o) * r.mTaps[k];
                            acc = acc + product;
                        }
                    }
                    out.mComponents[c] = acc + o;
                }
            }
            pDst[static_cast<std::int64_t>(dstRow) * static_cast<std::int64_t>(dstPitch) + x] = out;
        }
    }
}

std::string Describe(const PixelFloat& p)
{
    char text[160];
    std::snprintf(text, sizeof text, "(%.9g %.9g %.9g %.9g | %08x %08x %08x %08x)", p.mComponents[0],
                  p.mComponents[1], p.mComponents[2], p.mComponents[3], Bits(p.mComponents[0]),
                  Bits(p.mComponents[1]), Bits(p.mComponents[2]), Bits(p.mComponents[3]));
    return text;
}

}  // namespace kernelref
