// Drives the colour-correction analyses. The first byte picks the kind:
// the 3D LUT grade or the custom curves get a LUT whose layout and memory the
// input picks (node count, node type, component order and packing, memory
// alignment, section range and points, and the line pitch, lines and depth
// of the memory, possibly too small), filled with the input's bytes; the
// primary grade gets its 31 values (in and around their ranges, NaN and
// infinities included), its flag and a working colour space. Parameters
// that their own checks accept are analysed for the host; a valid analysis
// is rendered on a small image with active areas from the input. A read
// outside the LUT memory or the image shows under AddressSanitizer.
#include "pcf/pcf/pcf_operation_cc_custom_tools.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_tools.h"
#include "pcf/pcf/pcf_operation_cc_primary_tools.h"

#include "testing/pcf/HostMemoryPool.h"

#include <cstdint>
#include <cstring>
#include <limits>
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
    // Mostly -2..2 in steps of 1/64; a few bytes give NaN and infinities.
    double Value()
    {
        const std::uint8_t b = Byte();
        if (b == 255)
            return std::numeric_limits<double>::quiet_NaN();
        if (b == 254)
            return std::numeric_limits<double>::infinity();
        if (b == 253)
            return -std::numeric_limits<double>::infinity();
        return static_cast<double>(b) / 64.0 - 2.0;
    }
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

} // namespace

namespace {

// Renders a small image with the algorithm of an analysed kind.
template <typename Algorithm, typename Parameters> void Render(const Parameters& rParams)
{
    const DataTypes::Area image(0, 3, 0, 2);
    alignas(4096) static DataTypes::PixelFloat src[4 * 3];
    alignas(4096) static DataTypes::PixelFloat dst[4 * 3];
    for (std::size_t i = 0; i < 12; ++i)
        for (unsigned c = 0; c < 4; ++c)
            src[i][c] = static_cast<float>(i % 5) * 0.3f - 0.2f + static_cast<float>(c) * 0.1f;
    const RenderResourceCPU cpu(DeviceHandleCPU(), DeviceContextCPU(1));
    const BufferDataSimple srcData(DeviceHandleCPU(), src, sizeof(src), 4 * sizeof(DataTypes::PixelFloat), 3, 1, 0);
    const BufferDataSimple dstData(DeviceHandleCPU(), dst, sizeof(dst), 4 * sizeof(DataTypes::PixelFloat), 3, 1, 0);
    const Algorithm algorithm(image, cpu, srcData, dstData, rParams);
    algorithm.Render(image);
}

void Primary(Input& in)
{
    CCPrimary::InputParameters params;
    for (double& v : params.mContrast.mValue)
        v = in.Value();
    for (double& v : params.mContrast.mPivot)
        v = in.Value();
    params.mContrast.mMax = in.Value() * 4.0;
    params.mLumaAdjust = CCPrimary::LumaAdjust(in.Value(), in.Value());
    params.mHue = in.Value() * 100.0;
    params.mSaturation = in.Value();
    for (double* values : {params.mColorOffset, params.mColorLift, params.mColorGamma, params.mColorGain})
        for (unsigned c = 0; c < 3; ++c)
            values[c] = in.Value();
    const double strength[3] = {in.Value() / 2.0, in.Value() / 2.0, in.Value() / 2.0};
    const double angle[3] = {in.Value() * 200.0, in.Value() * 200.0, in.Value() * 200.0};
    params.mWheel = CCPrimary::ColorWheel(
        CCPrimary::ColorWheel::Point(strength[0], angle[0]), CCPrimary::ColorWheel::Point(strength[1], angle[1]),
        CCPrimary::ColorWheel::Point(strength[2], angle[2]), 0.2 + in.Value() / 16.0, 0.475 + in.Value() / 16.0);
    params.mNormalizeCurves = in.Byte() & 1u;
    const DataIDs::DataIDInteger spaces[] = {DataItemsCEC::IDColorSpaceRec709,  DataItemsCEC::IDColorSpaceEBU,
                                             DataItemsCEC::IDColorSpaceRec2020, DataItemsCEC::IDColorSpaceXYZ,
                                             DataIDs::DataIDInteger(),          DataIDs::DataIDInteger::Bypass()};
    const DataIDs::DataIDInteger& space = spaces[in.Below(6)];
    const DataTypes::Area image(0, 3, 0, 2);
    const DataTypes::Area active(in.Below(3), 3, 0, in.Below(3));
    const CCPrimary::Analyzer analyser(space, params, DeviceHandleCPU(), DataSetCEC::GetInstance(),
                                       DataTypes::PixelFloat(), active, image);
    if (analyser.IsValid())
        Render<CCPrimary::RenderAlgorithmCPUCCPrimary>(analyser.GetParametersQemSw());
}

// A LUT of the layout the input picks, in memory filled with its bytes; the
// kind's analysis and, when valid, its rendering.
void LutKind(Input& in, bool is3d)
{
    const std::size_t nodes = is3d ? in.Below(20) : in.Below(64) * 8 + in.Below(8);
    const auto type = static_cast<LutNodeType>(in.Below(5));
    const auto order = static_cast<LutComponentOrder>(in.Below(6));
    const auto packing = static_cast<LutComponentPacking>(in.Below(4));
    const auto alignment = static_cast<LutMemoryAlignment>(in.Below(4));
    const auto range = static_cast<LutSectionRange>(in.Below(5));
    const LutSectionParameters section({in.Coordinate(), in.Coordinate()}, {in.Coordinate(), in.Coordinate()});
    const LutParametersBase params(is3d ? 3 : 1, nodes, type, order, packing, alignment, range, section);

    // Memory of a geometry the input picks, around the layout's own needs.
    const std::size_t pitch = params.GetMinLinePitch() + in.Below(9) * 4 - 16;
    const std::size_t lines = params.GetMinLines() + in.Below(3) - 1;
    const std::size_t depth = params.GetMinDepth() + in.Below(3) - 1;
    const std::size_t bytes = pitch * lines * depth;
    if (pitch > (1u << 20) || lines > 64 || depth > 64 || bytes > (8u << 20))
        return;
    std::vector<float> storage(bytes / sizeof(float) + 1);
    std::size_t rest = 0;
    const std::uint8_t* fill = in.Rest(rest);
    if (rest)
        for (std::size_t i = 0; i < bytes; ++i)
            reinterpret_cast<std::uint8_t*>(storage.data())[i] = fill[i % rest];
    const LutMemory memory(LutDataPointer(storage.data(), DeviceHandleCPU(), pitch, lines, depth));

    const DataTypes::Area image(0, 3, 0, 2);
    const DataTypes::Area active(fill && rest ? fill[0] % 3 : 0, 3, 0, rest > 1 ? fill[1] % 3 : 2);
    if (is3d) {
        const Lut3d lut(params, memory);
        if (!lut.IsValid())
            return;
        const CCLut3d::Analyzer analyser(CCLut3d::InputParameters(lut), DeviceHandleCPU(), DataSetCEC::GetInstance(),
                                         DataTypes::PixelFloat(), active, image);
        if (analyser.IsValid())
            Render<CCLut3d::RenderAlgorithmCPUCCLut3d>(analyser.GetParametersQemSw());
        return;
    }
    const Lut1d lut(params, memory);
    if (!lut.IsValid())
        return;
    const Color::Matrix matrix(1.0, 0.1, 0.0, 0.0, 0.9, 0.0, 0.2, 0.0, 1.0, 0.05, 0.0, -0.05, 1.0, 0.0);
    const CCCustom::Analyzer analyser(CCCustom::InputParameters(matrix, lut), DeviceHandleCPU(),
                                      DataSetCEC::GetInstance(), DataTypes::PixelFloat(), active, image);
    if (analyser.IsValid())
        Render<CCCustom::RenderAlgorithmCPUCCCustom>(analyser.GetParametersQemSw());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qemtest::HostMemory host;
    Input in(data, size);
    switch (in.Below(3)) {
    case 0:
        LutKind(in, true);
        break;
    case 1:
        LutKind(in, false);
        break;
    default:
        Primary(in);
        break;
    }
    return 0;
}
