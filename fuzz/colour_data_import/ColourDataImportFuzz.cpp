// Drives the data-format import loop with stored bytes from the input on
// buffers of exactly the minimum size (a byte read or a float written past
// either shows under AddressSanitizer). The record comes from the analyser
// for a stored format, width and component order that the input picks; the
// input then may change its tables within the bounds the loop accepts
// (byte indexes, masks, shifts, directions, entry counts, component
// indexes), its head (flips, line offset, active lines, default pixel) and
// the area. The result must equal the plain model's
// (testing/pcf/DataFormatLoopReference.h) bit for bit.
#include "testing/pcf/DataFormatLoopReference.h"

#include "pcf/pcf/pcf_operation_cec_analyzer.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    std::uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    std::uint32_t Below(std::uint32_t count) { return count ? Byte() % count : 0; }
    std::size_t Left() const { return mSize - mAt; }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

const BitFormat kForms[] = {
    BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle),
    BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessBig),
    BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessLittle),
    BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentLeft, EndiannessBig),
    BitFormat(NumeralINT, 10, BitTypeReversed, AlignmentRight, EndiannessBig),
    BitFormat(NumeralINT, 10, BitTypeQem, AlignmentRight, EndiannessLittle),
    BitFormat(NumeralINT, 12, BitTypeNormal, AlignmentNone, EndiannessLittle),
    BitFormat(NumeralINT, 12, BitTypeNormal, AlignmentNone, EndiannessBig),
    BitFormat(NumeralINT, 12, BitTypeReversed, AlignmentNone, EndiannessBig),
    BitFormat(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessBig),
    BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle),
    BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessBig),
};

void Check(bool same)
{
    if (!same)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const BitFormat& bits = kForms[in.Below(sizeof kForms / sizeof kForms[0])];
    const std::int32_t order = static_cast<std::int32_t>(OrderLuma + in.Below(OrderYUVA4224));
    const std::uint64_t width = 1 + in.Below(48);
    const std::int32_t lines = static_cast<std::int32_t>(1 + in.Below(4));
    const DataFormat format(bits, ComponentFormat(order));
    CEC::DataFormatConversionParametersImport params;
    if (!CEC::Analyzer::AnalyzeDataFormatConversionImport(format, width, DataFormat::CreateDataFormatWorkingFloat(),
                                                          width, params))
        std::abort();  // every stored format and order analyses
    DataTypes::DataFormatConversionRenderParametersImport r = params;

    DataTypes::ImageFormatConversionRenderParameters& h = r.mImageFormatConversionParameters;
    h.mXsize = static_cast<std::int32_t>(width);
    h.mYsize = lines;
    h.mActiveAreaSrc = {0, static_cast<std::int32_t>(width) - 1, static_cast<std::int32_t>(in.Below(lines)), lines - 1};
    h.mActiveAreaDst = {0, static_cast<std::int32_t>(width) - 1, 0, static_cast<std::int32_t>(in.Below(lines))};
    const std::uint8_t flags = in.Byte();
    h.mIsBottomUpSrc = flags & 1;
    h.mIsBottomUpDst = (flags >> 1) & 1;
    h.mLineOffset = static_cast<std::int8_t>(static_cast<int>((flags >> 2) % 3) - 1);
    for (float& v : h.mDefaultPixel)
        v = static_cast<float>(in.Byte());
    for (float& v : r.mGeneralParameters.mDefaultCell)
        v = static_cast<float>(in.Byte()) + 0.5f;

    // Changes to the tables within the loop's bounds.
    const unsigned edits = in.Below(8);
    auto& d = r.mBytePatternData;
    for (unsigned e = 0; e < edits; ++e) {
        const unsigned k = in.Below(3);
        const unsigned j = in.Below(4);
        switch (in.Below(6)) {
        case 0: d.mByteIndex[k][j] = in.Byte(); break;
        case 1: d.mMask[k][j] = in.Byte(); break;
        case 2: d.mShiftValue[k][j] = in.Byte(); break;
        case 3: d.mIsShiftLeft[k][j] = in.Byte() & 1; break;
        case 4: d.mNumBytesInComponent[k] = in.Byte(); break;
        default: r.mComponentIndexes[in.Below(8)] = static_cast<std::int32_t>(in.Below(10)) - 1; break;
        }
    }

    const std::uint64_t patterns = r.mGeneralParameters.mNumUnrollPatternsInLine;
    const std::uint64_t x0 = in.Below(static_cast<std::uint32_t>(patterns));
    const std::uint64_t x1 = x0 + in.Below(static_cast<std::uint32_t>(patterns - x0));
    const std::uint64_t y0 = in.Below(lines);
    const std::uint64_t y1 = y0 + in.Below(lines - static_cast<std::int32_t>(y0));
    const DataTypes::Area area(x0, x1, y0, y1);

    // Exact-size buffers: the stored lines and the working lines.
    const std::size_t srcPitch = r.mGeneralParameters.mNumBytesInLineSrc;
    const std::size_t wrkPitch = r.mGeneralParameters.mNumComponentsInLineWrk;
    std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[srcPitch * lines]);
    for (std::size_t i = 0; i < srcPitch * lines; ++i)
        src[i] = in.Byte();
    std::unique_ptr<float[]> ours(new float[wrkPitch * lines]);
    std::vector<float> model(wrkPitch * lines, -9.0f);
    for (std::size_t i = 0; i < wrkPitch * lines; ++i)
        ours[i] = -9.0f;

    Check(pcfalgorithms_cpu_cec_data_format_conversion_import(src.get(), static_cast<std::int32_t>(srcPitch), ours.get(),
                                                              static_cast<std::int32_t>(wrkPitch), area, r));
    loopref::Import(src.get(), static_cast<std::int32_t>(srcPitch), model.data(), static_cast<std::int32_t>(wrkPitch),
                    area, r);
    Check(std::memcmp(ours.get(), model.data(), wrkPitch * lines * sizeof(float)) == 0);
    return 0;
}
