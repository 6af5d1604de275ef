// A plain single-precision model of the colour-format and chroma-sampling
// kernels, one pixel and one operation at a time, for the kernel tests: the
// window tests, flips and line offset per pixel, the stages by the bypass
// flags and the transfer formulas per mode written out. Computed values are
// compared with SameValue: equal bits, or both NaN (a NaN's payload is not
// part of the result).
#pragma once

#include "pcf/pcf/ConversionStepRenderParameters.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kernelref {

using ProcessingCoreFramework::DataTypes::Area;
using ProcessingCoreFramework::DataTypes::ChromaSamplingConversionRenderParameters;
using ProcessingCoreFramework::DataTypes::ColorFormatConversionRenderParameters;
using ProcessingCoreFramework::DataTypes::MatrixFloat;
using ProcessingCoreFramework::DataTypes::PixelFloat;
using ProcessingCoreFramework::DataTypes::TransferFunctionRenderParameters;

float Decode(std::int32_t mode, float x, const TransferFunctionRenderParameters& p);
float Encode(std::int32_t mode, float x, const TransferFunctionRenderParameters& p);
PixelFloat Matrix(const PixelFloat& c, const MatrixFloat& m);

bool ColorFormatConversion(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst, std::uint64_t dstPitch,
                           const Area& area, const ColorFormatConversionRenderParameters& r);
void ChromaSamplingConversion(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst,
                              std::uint64_t dstPitch, const Area& area,
                              const ChromaSamplingConversionRenderParameters& r);

inline std::uint32_t Bits(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline float FromBits(std::uint32_t b)
{
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

inline bool SameValue(float a, float b) { return Bits(a) == Bits(b) || (a != a && b != b); }

inline bool SamePixel(const PixelFloat& a, const PixelFloat& b)
{
    for (unsigned k = 0; k < 4; ++k) {
        if (!SameValue(a.mComponents[k], b.mComponents[k]))
            return false;
    }
    return true;
}

inline bool IdenticalPixel(const PixelFloat& a, const PixelFloat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Describe(const PixelFloat& p);

}  // namespace kernelref
