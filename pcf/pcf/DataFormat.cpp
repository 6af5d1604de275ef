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

namespace {

struct SvStorage {
    std::uint32_t code;
    BitFormat format;
};

// The storage field (mask 0x3b000000) of an SV video mode word and the bit
// format it stores.
const SvStorage kSvStorage[] = {
    {0x00000000u, BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle)},
    {0x22000000u, BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessBig)},
    {0x01000000u, BitFormat(NumeralINT, 10, BitTypeQem, AlignmentRight, EndiannessLittle)},
    {0x02000000u, BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessLittle)},
    {0x20000000u, BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessBig)},
    {0x29000000u, BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentLeft, EndiannessLittle)},
    {0x28000000u, BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentLeft, EndiannessBig)},
    {0x0b000000u, BitFormat(NumeralINT, 10, BitTypeReversed, AlignmentLeft, EndiannessLittle)},
    {0x03000000u, BitFormat(NumeralINT, 10, BitTypeReversed, AlignmentLeft, EndiannessBig)},
    {0x23000000u, BitFormat(NumeralINT, 10, BitTypeReversed, AlignmentRight, EndiannessLittle)},
    {0x2a000000u, BitFormat(NumeralINT, 10, BitTypeReversed, AlignmentRight, EndiannessBig)},
    {0x2b000000u, BitFormat(NumeralINT, 12, BitTypeNormal, AlignmentNone, EndiannessLittle)},
    {0x21000000u, BitFormat(NumeralINT, 12, BitTypeNormal, AlignmentNone, EndiannessBig)},
    {0x08000000u, BitFormat(NumeralINT, 12, BitTypeReversed, AlignmentNone, EndiannessBig)},
    {0x09000000u, BitFormat(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessLittle)},
    {0x0a000000u, BitFormat(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessBig)},
    {0x33000000u, BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle)},
    {0x32000000u, BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessBig)},
};

// The colour field (bits 16-20) of an SV video mode word by component order;
// -1 where the board has no code.
const std::int32_t kSvColour[] = {
    -1,  // unknown
    2, 11, 4, 1, 12, 15, 14, 6, 7, -1, 0, 13, 5, 20, 27, 28, 29,
};

}  // namespace

bool BitFormat::SetSvMode(std::uint32_t svMode)
{
    *this = BitFormat();
    const std::uint32_t code = svMode & 0x3b000000u;
    for (const SvStorage& entry : kSvStorage) {
        if (entry.code == code) {
            *this = entry.format;
            return IsValid();
        }
    }
    if (code == 0x30000000u || code == 0x31000000u)
        PCF_FAILED("Unsupported SV_MODE_NBIT.");
    else
        PCF_FAILED("Unknown SV_MODE_NBIT.");
    return false;
}

bool BitFormat::SetSvMode(std::uint32_t svMode, BitFormat& rFormat)
{
    return rFormat.SetSvMode(svMode);
}

std::int32_t BitFormat::GetSvMode() const
{
    if (!IsValid())
        return -1;
    for (const SvStorage& entry : kSvStorage) {
        if (entry.format == *this)
            return static_cast<std::int32_t>(entry.code);
    }
    PCF_FAILED("no SV_MODE_NBIT for the bit format");
    return -1;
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

bool ComponentFormat::SetSvMode(std::uint32_t svMode)
{
    mComponentOrder = OrderUnknown;
    const std::int32_t code = static_cast<std::int32_t>((svMode >> 16) & 0x1fu);
    for (std::int32_t order = OrderLuma; order <= OrderBayer4; ++order) {
        if (kSvColour[order] == code) {
            mComponentOrder = order;
            return IsValid();
        }
    }
    if (code == 3 || code == 10 || (code >= 16 && code <= 19) || (code >= 21 && code <= 26))
        PCF_FAILED("Unsupported SV_MODE_COLOR.");
    else
        PCF_FAILED("Unknown SV_MODE_COLOR.");
    return false;
}

bool ComponentFormat::SetSvMode(std::uint32_t svMode, ComponentFormat& rFormat)
{
    return rFormat.SetSvMode(svMode);
}

std::int32_t ComponentFormat::GetSvMode() const
{
    if (!IsValid())
        return -1;
    const std::int32_t code = kSvColour[mComponentOrder];
    if (code < 0) {
        PCF_FAILED("no SV_MODE_COLOR for the component order");
        return -1;
    }
    return code << 16;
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

std::int32_t DataFormat::GetSvMode() const
{
    const std::int32_t bits = mBitFormat.GetSvMode();
    const std::int32_t colour = mComponentFormat.GetSvMode();
    if (bits == -1 || colour == -1)
        return -1;
    return bits | colour;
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
