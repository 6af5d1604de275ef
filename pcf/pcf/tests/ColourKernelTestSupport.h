// Records, images and values for the colour kernel tests.
#pragma once

#include "testing/pcf/ColourKernelReference.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kerneltest {

using ProcessingCoreFramework::DataTypes::Area;
using ProcessingCoreFramework::DataTypes::ColorFormatConversionRenderParameters;
using ProcessingCoreFramework::DataTypes::ImageFormatConversionRenderParameters;
using ProcessingCoreFramework::DataTypes::MatrixFloat;
using ProcessingCoreFramework::DataTypes::PixelFloat;
using ProcessingCoreFramework::DataTypes::TransferFunctionRenderParameters;
using ProcessingCoreFramework::DataTypes::TransferFunctionRenderParametersContainer;

// A working image: lines of pitch pixels.
struct Image {
    Image(std::int64_t width, std::int64_t height, std::int64_t pitchIn, const PixelFloat& fill = PixelFloat())
        : pitch(static_cast<std::uint64_t>(pitchIn)), lines(height), pixels(static_cast<std::size_t>(pitchIn * height), fill)
    {
        (void)width;
    }
    PixelFloat& At(std::int64_t row, std::int64_t x) { return pixels[static_cast<std::size_t>(row * static_cast<std::int64_t>(pitch) + x)]; }
    std::uint64_t pitch;
    std::int64_t lines;
    std::vector<PixelFloat> pixels;
};

inline Area WholeArea(std::uint64_t width, std::uint64_t height) { return Area(0, width - 1, 0, height - 1); }

// Active areas over the whole image, default pixel 0.
inline ImageFormatConversionRenderParameters FullHead(std::int32_t width, std::int32_t height)
{
    ImageFormatConversionRenderParameters h;
    h.mXsize = width;
    h.mYsize = height;
    h.mActiveAreaSrc = {0, width - 1, 0, height - 1};
    h.mActiveAreaDst = h.mActiveAreaSrc;
    return h;
}

// Bypass flags from a group: bit 0 decode matrix, 1 decode transfer, 2
// colour-space matrix, 3 encode transfer, 4 encode matrix.
inline void SetGroup(ColorFormatConversionRenderParameters& r, unsigned group)
{
    r.mIsBypassMatrixDecode = (group & 1u) != 0;
    r.mIsBypassTransferFunctionsDecode = (group & 2u) != 0;
    r.mIsBypassMatrixColorSpace = (group & 4u) != 0;
    r.mIsBypassTransferFunctionsEncode = (group & 8u) != 0;
    r.mIsBypassMatrixEncode = (group & 16u) != 0;
}

inline void SetColourModes(TransferFunctionRenderParametersContainer& set, std::int32_t mode)
{
    for (unsigned k = 0; k < 3; ++k)
        set.mParameters[k].mTransferFunctionMode = mode;
}

// 17-node curves for LUT records, one per colour component, over inputs
// -0.25 .. 1.25.
const std::vector<float>& LutNodes(unsigned component);
TransferFunctionRenderParameters LutRecord(unsigned component);

// Component k's record of a curve of the mode, its parameters varied per
// component and by the generator.
TransferFunctionRenderParameters RandomRecord(std::int32_t mode, unsigned component, bool decode, std::mt19937& rng);
TransferFunctionRenderParametersContainer RandomSet(std::int32_t mode, bool decode, std::mt19937& rng);
MatrixFloat RandomMatrix(std::mt19937& rng);

// Values in -1.5 .. 1.5 mixed with signed zeros, NaNs with payloads,
// infinities, subnormals, huge values and 1.
float RandomValue(std::mt19937& rng);
PixelFloat RandomPixel(std::mt19937& rng);

}  // namespace kerneltest
