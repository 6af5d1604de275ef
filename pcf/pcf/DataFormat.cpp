#include "pcf/pcf/DataFormat.h"

#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {
namespace DataFormats {
namespace {

bool IsLittleOrBig(std::int32_t endianness)
{
    if (endianness == EndiannessLittle || endianness == EndiannessBig)
        return true;
    PCF_FAILED("switch(mEndianness)");
    return false;
}

bool IsOnly(std::int32_t value, std::int32_t wanted, const char* text)
{
    if (value == wanted)
        return true;
    PCF_FAILED(text);
    return false;
}

// Normal bit type, no alignment, either endianness: the 8-, 12-, 16- and
// 32-bit form.
bool IsPlain(const BitFormat& f)
{
    return IsOnly(f.mBitType, BitTypeNormal, "switch(mBitType)") &&
           IsOnly(f.mAlignment, AlignmentNone, "switch(mAlignment)") && IsLittleOrBig(f.mEndianness);
}

bool IsValid10Bit(const BitFormat& f)
{
    switch (f.mBitType) {
    case BitTypeNormal:
    case BitTypeReversed:
        if (f.mAlignment != AlignmentLeft && f.mAlignment != AlignmentRight) {
            PCF_FAILED("switch(mAlignment)");
            return false;
        }
        return IsLittleOrBig(f.mEndianness);
    case BitTypeQem:
        return IsOnly(f.mAlignment, AlignmentRight, "switch(mAlignment)") &&
               IsOnly(f.mEndianness, EndiannessLittle, "switch(mEndianness)");
    default:
        PCF_FAILED("switch(mBitType)");
        return false;
    }
}

bool IsValid12Bit(const BitFormat& f)
{
    switch (f.mBitType) {
    case BitTypeNormal:
        return IsOnly(f.mAlignment, AlignmentNone, "switch(mAlignment)") && IsLittleOrBig(f.mEndianness);
    case BitTypeReversed:
        return IsOnly(f.mAlignment, AlignmentNone, "switch(mAlignment)") &&
               IsOnly(f.mEndianness, EndiannessBig, "switch(mEndianness)");
    default:
        PCF_FAILED("switch(mBitType)");
        return false;
    }
}

}  // namespace

BitFormat BitFormat::CreateBitFormatWorkingFloat()
{
    return BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle);
}

bool BitFormat::SetSvMode(std::uint32_t svMode, BitFormat& rFormat)
{
    rFormat = BitFormat();
    switch (svMode & 0x3b000000u) {
    case 0x00000000u: rFormat = BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle); break;
    case 0x09000000u: rFormat = BitFormat(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessLittle); break;
    case 0x2b000000u: rFormat = BitFormat(NumeralINT, 12, BitTypeNormal, AlignmentNone, EndiannessLittle); break;
    case 0x32000000u:
    case 0x33000000u: rFormat = BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle); break;
    case 0x30000000u:
    case 0x31000000u: PCF_FAILED("Unsupported SV_MODE_NBIT."); break;
    default: PCF_FAILED("Unknown SV_MODE_NBIT."); break;
    }
    return rFormat.IsValid();
}

bool BitFormat::IsValid() const
{
    switch (mNumeralSystem) {
    case NumeralINT:
        switch (mBitDepth) {
        case 8:
        case 16:
            return IsPlain(*this);
        case 10:
            return IsValid10Bit(*this);
        case 12:
            return IsValid12Bit(*this);
        default:
            PCF_FAILED("switch(mBitDepth)");
            return false;
        }
    case NumeralFLOAT:
        if (mBitDepth != 32) {
            PCF_FAILED("switch(mBitDepth)");
            return false;
        }
        return IsPlain(*this);
    default:
        PCF_FAILED("switch(mNumeralSystem)");
        return false;
    }
}

std::uint32_t BitFormat::GetNumComponentsInBytePattern() const
{
    switch (mBitDepth) {
    case 8: return 1;
    case 10: return 3;
    case 12: return 2;
    case 16: return 1;
    case 32: return 1;
    default:
        PCF_FAILED("switch(mBitDepth)");
        return 0;
    }
}

std::uint32_t BitFormat::GetNumBytesInBytePattern() const
{
    switch (mBitDepth) {
    case 8: return 1;
    case 10: return 4;
    case 12: return 3;
    case 16: return 2;
    case 32: return 4;
    default:
        PCF_FAILED("switch(mBitDepth)");
        return 0;
    }
}

std::uint32_t BitFormat::GetWordSize() const
{
    switch (mBitDepth) {
    case 8:
    case 10:
    case 12:
    case 32:
        return 4;
    case 16:
        return 2;
    default:
        PCF_FAILED("switch(mBitDepth)");
        return 1;
    }
}

std::uint32_t BitFormat::GetNumPaddingBits() const
{
    const std::uint64_t patternBits = std::uint64_t{GetNumBytesInBytePattern()} * mByteSize;
    const std::uint64_t componentBits =
        mBitDepth > 0 ? std::uint64_t{GetNumComponentsInBytePattern()} * static_cast<std::uint64_t>(mBitDepth) : 0;
    if (patternBits == 0 || componentBits == 0) {
        PCF_FAILED("num_bits_in_byte_pattern == 0 || num_bits_in_components == 0");
        return 0;
    }
    if (patternBits < componentBits) {
        PCF_FAILED("num_bits_in_byte_pattern < num_bits_in_components");
        return 0;
    }
    if (patternBits - componentBits > 255u) {
        PCF_FAILED("num_padding_bits > 255u");
        return 0;
    }
    return static_cast<std::uint32_t>(patternBits - componentBits);
}

bool ComponentFormat::SetSvMode(std::uint32_t svMode, ComponentFormat& rFormat)
{
    std::int32_t order = OrderUnknown;
    switch (svMode & 0x1f0000u) {
    case 0x000000u: order = OrderYUV422; break;
    case 0x010000u: order = OrderRGBA; break;
    case 0x020000u: case 0x100000u: case 0x190000u: case 0x1a0000u: order = OrderLuma; break;
    case 0x040000u: order = OrderBGR; break;
    case 0x050000u: order = OrderYUVA4224; break;
    case 0x060000u: case 0x160000u: order = OrderYUV444; break;
    case 0x070000u: order = OrderYUVA4444; break;
    case 0x0b0000u: case 0x150000u: order = OrderRGB; break;
    case 0x0c0000u: order = OrderBGRA; break;
    case 0x0d0000u: order = OrderYUV422B; break;
    case 0x0e0000u: order = OrderARGB; break;
    case 0x0f0000u: order = OrderABGR; break;
    case 0x140000u: order = OrderBayer1; break;
    case 0x1b0000u: order = OrderBayer2; break;
    case 0x1c0000u: order = OrderBayer3; break;
    case 0x1d0000u: order = OrderBayer4; break;
    case 0x030000u: case 0x110000u: case 0x120000u: case 0x130000u: case 0x170000u: case 0x180000u:
        PCF_FAILED("Unsupported SV_MODE_COLOR.");
        break;
    default: PCF_FAILED("Unknown SV_MODE_COLOR."); break;
    }
    rFormat.mComponentOrder = order;
    return rFormat.IsValid();
}

bool ComponentFormat::IsValid() const
{
    if (mComponentOrder >= OrderLuma && mComponentOrder <= OrderBayer4)
        return true;
    PCF_FAILED("switch(mComponentOrder)");
    return false;
}

std::uint32_t ComponentFormat::GetNumComponentsInPixel() const
{
    switch (mComponentOrder) {
    case OrderLuma:
    case OrderBayer1:
    case OrderBayer2:
    case OrderBayer3:
    case OrderBayer4:
        return 1;
    case OrderRGB:
    case OrderBGR:
    case OrderYUV444:
        return 3;
    case OrderRGBA:
    case OrderBGRA:
    case OrderABGR:
    case OrderARGB:
    case OrderYUVA4444:
    case OrderYUVA4444B:
        return 4;
    case OrderYUV422:
    case OrderYUV422B:
        return 2;
    case OrderYUVA4224:
        return 3;
    default:
        return 0;
    }
}

std::uint32_t ComponentFormat::GetNumPixelsInCell() const
{
    if (mComponentOrder < OrderLuma || mComponentOrder > OrderBayer4)
        return 0;
    return IsChromaSubsampled() ? 2 : 1;
}

}  // namespace DataFormats

DataFormat DataFormat::CreateDataFormatWorkingFloat()
{
    return DataFormat(DataFormats::BitFormat::CreateBitFormatWorkingFloat(),
                      DataFormats::ComponentFormat(DataFormats::OrderRGBA));
}

DataFormat DataFormat::CreateDataFormatWorkingQemHW()
{
    return DataFormat(DataFormats::BitFormat(DataFormats::NumeralINT, 16, DataFormats::BitTypeNormal,
                                             DataFormats::AlignmentNone, DataFormats::EndiannessLittle),
                      DataFormats::ComponentFormat(DataFormats::OrderRGBA));
}

bool DataFormat::IsValid() const
{
    if (!mBitFormat.IsValid()) {
        PCF_FAILED("!mBitFormat.IsValid()");
        return false;
    }
    if (!mComponentFormat.IsValid()) {
        PCF_FAILED("!mComponentFormat.IsValid()");
        return false;
    }
    return true;
}

bool DataFormat::GetPixelPatternSizes(std::uint64_t& rNumBytes, std::uint64_t& rNumPixels) const
{
    rNumBytes = 0;
    rNumPixels = 0;
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    const std::uint64_t componentsInPattern = mBitFormat.GetNumComponentsInBytePattern();
    const std::uint64_t bytesInPattern = mBitFormat.GetNumBytesInBytePattern();
    const std::uint64_t componentsInPixel = mComponentFormat.GetNumComponentsInPixel();
    const std::uint64_t componentsInCell = componentsInPixel * mComponentFormat.GetNumPixelsInCell();
    if (componentsInPattern == 0 || bytesInPattern == 0 || componentsInCell == 0) {
        PCF_FAILED("num_components_in_byte_pattern == 0 || num_bytes_in_byte_pattern == 0 || "
                   "num_components_in_cell == 0");
        return false;
    }
    std::uint64_t components = 0;
    std::uint64_t bytes = 0;
    do {
        components += componentsInPattern;
        bytes += bytesInPattern;
    } while (components % componentsInCell != 0 || bytes % 4 != 0);
    rNumBytes = bytes;
    rNumPixels = components / componentsInPixel;
    return true;
}

std::uint64_t DataFormat::GetPixelPatternSize() const
{
    std::uint64_t bytes = 0;
    std::uint64_t pixels = 0;
    if (!GetPixelPatternSizes(bytes, pixels)) {
        PCF_FAILED("!GetPixelPatternSizes(num_bytes, num_pixels)");
        return 0;
    }
    return bytes;
}

std::uint64_t DataFormat::GetMinLinepitch(std::uint64_t xSize) const
{
    if (xSize == 0) {
        PCF_FAILED("xSize == 0");
        return 0;
    }
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return 0;
    }
    const std::uint64_t componentsInPixel = mComponentFormat.GetNumComponentsInPixel();
    const std::uint64_t componentsInPattern = mBitFormat.GetNumComponentsInBytePattern();
    const std::uint64_t bytesInPattern = mBitFormat.GetNumBytesInBytePattern();
    const std::uint64_t wordSize = mBitFormat.GetWordSize();
    if (componentsInPixel == 0 || componentsInPattern == 0 || bytesInPattern == 0 || wordSize == 0) {
        PCF_FAILED("a component, byte-pattern or word count is 0");
        return 0;
    }
    std::uint64_t patterns = 0;
    if (!PCFUtilsMath::div_ceili(xSize * componentsInPixel, componentsInPattern, patterns))
        return 0;
    if (mBitFormat.GetEndianness() == DataFormats::EndiannessBig &&
        mBitFormat.GetBitType() == DataFormats::BitTypeNormal) {
        std::uint64_t words = 0;
        if (!PCFUtilsMath::div_ceili(patterns * bytesInPattern, wordSize, words))
            return 0;
        return words * wordSize;
    }
    return patterns * bytesInPattern;
}

}  // namespace ProcessingCoreFramework
