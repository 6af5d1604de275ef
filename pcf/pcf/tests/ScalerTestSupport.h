// Helpers of the scaler tests: float RGBA images in the host's pool and a
// two-pass scale of one image into another on the CPU.
#pragma once

#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_scaler.h"

#include <cstdint>

namespace scalertest {

using namespace ProcessingCoreFramework;

// Grey float RGBA: Set writes R, G and B (alpha 1), Get reads R.
struct Image {
    // Width and height count pixels. A pixel is four 4-byte floats, hence width * 16 bytes per
    // line, as the allocator is given bytes.
    Image(std::uint64_t widthIn, std::uint64_t heightIn) : width(widthIn), height(heightIn)
    {
        BufferMemory::AllocateMemory(buffer, DeviceHandleCPU(), width * 16, height, 1);
    }
    // Steps by the buffer's pitch and not by width * 16, because an allocated line may be longer
    // than its pixels. There is no range check, so y must be below height. The pixels are writable
    // through a const Image, which is how Scale fills a destination passed by const reference.
    DataTypes::PixelFloat* Line(std::uint64_t y) const
    {
        return reinterpret_cast<DataTypes::PixelFloat*>(static_cast<unsigned char*>(buffer.GetDataAddress()) +
                                                        y * buffer.GetBufferLinePitch());
    }
    void Set(std::uint64_t x, std::uint64_t y, float value) const
    {
        DataTypes::PixelFloat& p = Line(y)[x];
        p[0] = p[1] = p[2] = value;
        p[3] = 1.0f;
    }
    float Get(std::uint64_t x, std::uint64_t y) const { return Line(y)[x][0]; }

    std::uint64_t width, height;
    BufferDataQemMemory buffer;
};

// The defaults describe a plain stretch of a progressive frame without flip or rotation, so a test
// sets just the fields it is about. Taps and phases also fix the size of the coefficient tables in
// Scale.
struct Settings {
    std::uint64_t taps = 8;
    std::uint64_t phases = 64;
    std::int32_t function = Scaler::FilterFunctionSinc;
    std::int32_t window = Scaler::FilterWindowLanczos3;
    std::int32_t boundary = Scaler::FilterBoundaryMirror;
    std::int32_t limit = Scaler::FilterLimitNone;
    std::int32_t fit = Scaler::ScalerFitModeStretch;
    std::int32_t fieldMode = ImageFormats::ModeFrame;
    double rotation = 0.0;
    bool flipH = false;
    bool flipV = false;
};

// Both passes get the same full source and destination, and step alone tells their records apart.
// Area bounds are inclusive: a width of 192 becomes 0 to 191. A size of 0 would wrap around in the
// unsigned subtraction, so images need at least one pixel each way.
inline Scaler::ProcessingParametersScalerQEMSW Record(std::int32_t step, const Image& rSource, const Image& rDest,
                                                      const Settings& rSettings)
{
    return Scaler::ProcessingParametersScalerQEMSW(
        step, rSource.width, rSource.height, DataTypes::Area(0, rSource.width - 1, 0, rSource.height - 1),
        rDest.width, rDest.height, DataTypes::Area(0, rDest.width - 1, 0, rDest.height - 1), 1.0, 1.0,
        DataTypes::PixelFloat(), rSettings.fieldMode, 1.0, 1.0, 0.0, 0.0, rSettings.flipH, rSettings.flipV,
        rSettings.rotation, rSettings.taps, rSettings.phases, rSettings.fit, rSettings.boundary, rSettings.limit,
        true);
}

// Both passes over their whole areas, in bands of a few output lines.
inline bool Scale(const Image& rSource, const Image& rDest, const Settings& rSettings)
{
    // Both records are checked before anything is allocated from them, since the size of the
    // intermediate image comes out of the first.
    const auto one = Record(Scaler::ScalerStep1, rSource, rDest, rSettings);
    const auto two = Record(Scaler::ScalerStep2, rSource, rDest, rSettings);
    if (!one.IsValid() || !two.IsValid())
        return false;
    // Pass one's record decides this size, so the output of the first pass and the input of the
    // second match without a calculation here.
    Image middle(static_cast<std::uint64_t>(one.mOutputSizeX), static_cast<std::uint64_t>(one.mOutputSizeY));
    BufferDataQemMemory table_x, table_y;
    // One line of coefficients per phase and one more: 64 phases give 65 lines. Each line holds
    // one 4-byte float per tap, 32 bytes for 8 taps.
    const std::uint64_t lines = rSettings.phases + 1;
    if (BufferMemory::AllocateMemory(table_x, DeviceHandleCPU(), rSettings.taps * 4, lines, 1) != StatusSuccess ||
        BufferMemory::AllocateMemory(table_y, DeviceHandleCPU(), rSettings.taps * 4, lines, 1) != StatusSuccess)
        return false;
    const double filter_scale = 1.0 / one.mScale.x;
    using U = Scaler::ParameterCreationUtilsScaler;
    if (!U::CreateFilterCoefficients(static_cast<float*>(table_x.GetDataAddress()), table_x.GetBufferLinePitch(),
                                     lines, one.mbFilterFlip != 0, rSettings.taps, rSettings.phases, 0.0,
                                     filter_scale, rSettings.function, rSettings.window) ||
        !U::CreateFilterCoefficients(static_cast<float*>(table_y.GetDataAddress()), table_y.GetBufferLinePitch(),
                                     lines, false, rSettings.taps, rSettings.phases, 0.0, filter_scale,
                                     rSettings.function, rSettings.window))
        return false;
    const RenderResourceCPU cpu{DeviceHandleCPU(), DeviceContextCPU(2)};
    Scaler::RenderAlgorithmCPUScaler pass1(cpu, &rSource.buffer, &middle.buffer, table_x, one);
    Scaler::RenderAlgorithmCPUScaler pass2(cpu, &middle.buffer, &rDest.buffer, table_y, two);
    if (!pass1.IsValid() || !pass2.IsValid())
        return false;
    // Pass two reads what pass one wrote to the middle image, so all bands of the first must be
    // done before the second begins.
    for (const Scaler::RenderAlgorithmCPUScaler* pass : {&pass1, &pass2}) {
        const DataTypes::Area total = pass->GetTotalProcessingArea();
        for (std::uint64_t y = total.yStart; y <= total.yEnd; y += 3) {
            DataTypes::Area band(total.xStart, total.xEnd, y, std::min(y + 2, total.yEnd));
            if (!pass->Render(band))
                return false;
        }
    }
    return true;
}

}  // namespace scalertest
