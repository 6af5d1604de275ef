// Drives the 3D LUT grade's analysis with a LUT whose layout and memory the
// input picks: node count, node type, component order and packing, memory
// alignment, section range and points, and the line pitch, lines and depth
// of the memory (possibly too small), filled with the input's bytes. A LUT
// that its own checks accept is analysed for the host; a valid analysis is
// rendered on a small image with active areas from the input. A read outside
// the LUT memory or the image shows under AddressSanitizer.
#include "pcf/pcf/pcf_operation_cc_lut3d_tools.h"

#include "testing/pcf/HostMemoryPool.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::ColorCorrection;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    std::uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    std::uint32_t Below(std::uint32_t count) { return count ? Byte() % count : 0; }
    double Coordinate() { return static_cast<double>(Byte()) / 128.0 - 0.25; }
    const std::uint8_t* Rest(std::size_t& rSize)
    {
        rSize = mAt < mSize ? mSize - mAt : 0;
        return mData + (mAt < mSize ? mAt : mSize);
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qemtest::HostMemory host;
    Input in(data, size);
    const std::size_t nodes = in.Below(20);
    const auto type = static_cast<LutNodeType>(in.Below(5));
    const auto order = static_cast<LutComponentOrder>(in.Below(6));
    const auto packing = static_cast<LutComponentPacking>(in.Below(4));
    const auto alignment = static_cast<LutMemoryAlignment>(in.Below(4));
    const auto range = static_cast<LutSectionRange>(in.Below(5));
    const LutSectionParameters section({in.Coordinate(), in.Coordinate()}, {in.Coordinate(), in.Coordinate()});
    const LutParameters3d params(3, nodes, type, order, packing, alignment, range, section);

    // Memory of a geometry the input picks, around the layout's own needs.
    const std::size_t pitch = params.GetMinLinePitch() + in.Below(9) * 4 - 16;
    const std::size_t lines = params.GetMinLines() + in.Below(3) - 1;
    const std::size_t depth = params.GetMinDepth() + in.Below(3) - 1;
    const std::size_t bytes = pitch * lines * depth;
    if (pitch > (1u << 20) || lines > 64 || depth > 64 || bytes > (8u << 20))
        return 0;
    std::vector<float> storage(bytes / sizeof(float) + 1);
    std::size_t rest = 0;
    const std::uint8_t* fill = in.Rest(rest);
    if (rest)
        for (std::size_t i = 0; i < bytes; ++i)
            reinterpret_cast<std::uint8_t*>(storage.data())[i] = fill[i % rest];
    const Lut3d lut(params, LutMemory(LutDataPointer(storage.data(), DeviceHandleCPU(), pitch, lines, depth)));
    if (!lut.IsValid())
        return 0;

    const DataTypes::Area image(0, 3, 0, 2);
    const DataTypes::Area active(fill && rest ? fill[0] % 3 : 0, 3, 0, rest > 1 ? fill[1] % 3 : 2);
    const CCLut3d::Analyzer analyser(CCLut3d::InputParameters(lut), DeviceHandleCPU(), DataSetCEC::GetInstance(),
                                     DataTypes::PixelFloat(), active, image);
    if (!analyser.IsValid())
        return 0;
    alignas(4096) static DataTypes::PixelFloat src[4 * 3];
    alignas(4096) static DataTypes::PixelFloat dst[4 * 3];
    for (std::size_t i = 0; i < 12; ++i)
        for (unsigned c = 0; c < 4; ++c)
            src[i][c] = static_cast<float>(i % 5) * 0.3f - 0.2f + static_cast<float>(c) * 0.1f;
    const RenderResourceCPU cpu(DeviceHandleCPU(), DeviceContextCPU(1));
    const BufferDataSimple srcData(DeviceHandleCPU(), src, sizeof(src), 4 * sizeof(DataTypes::PixelFloat), 3, 1, 0);
    const BufferDataSimple dstData(DeviceHandleCPU(), dst, sizeof(dst), 4 * sizeof(DataTypes::PixelFloat), 3, 1, 0);
    const CCLut3d::RenderAlgorithmCPUCCLut3d algorithm(image, cpu, srcData, dstData, analyser.GetParametersQemSw());
    algorithm.Render(image);
    return 0;
}
