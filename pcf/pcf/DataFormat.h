// ProcessingCoreFramework::DataFormat: how the samples of an image are
// stored, as a bit format (DataFormats::BitFormat: numeral system, bit depth,
// bit type, alignment, endianness of one component) and a component format
// (DataFormats::ComponentFormat: the order and grouping of the components of
// a pixel). DataTypes::PixelFloat is one pixel of the working float format.
//
// Plain values; IsValid logs the first field that fails.
#pragma once

#include <cstdint>

namespace ProcessingCoreFramework {
namespace DataFormats {

enum NumeralSystem : std::int32_t {
    NumeralUnknown = 0,
    NumeralINT = 1,    // unsigned integer samples
    NumeralFLOAT = 2,  // IEEE floating point
};

enum BitDepth : std::int32_t {
    BitDepthUnknown = 0,
};

enum BitType : std::int32_t {
    BitTypeUnknown = 0,
    BitTypeNormal = 1,    // components follow each other in component order
    BitTypeReversed = 2,  // the component indexes of a byte pattern are reversed
    BitTypeQem = 3,       // the boards' 10-bit packing: high bytes first, the low bits in byte 3
};

enum Alignment : std::int32_t {
    AlignmentUnknown = 0,
    AlignmentNone = 1,   // no padding bits
    AlignmentLeft = 2,   // components at the most significant end, padding below
    AlignmentRight = 3,  // components at the least significant end, padding above
};

enum Endianness : std::int32_t {
    EndiannessUnknown = 0,
    EndiannessLittle = 1,
    EndiannessBig = 2,
};

enum ComponentOrder : std::int32_t {
    OrderUnknown = 0,
    OrderLuma = 1,
    OrderRGB = 2,
    OrderBGR = 3,
    OrderRGBA = 4,
    OrderBGRA = 5,
    OrderABGR = 6,
    OrderARGB = 7,
    OrderYUV444 = 8,
    OrderYUVA4444 = 9,
    OrderYUVA4444B = 10,
    OrderYUV422 = 11,   // per pair of pixels: chroma, luma, chroma, luma
    OrderYUV422B = 12,  // luma, chroma, luma, chroma
    OrderYUVA4224 = 13, // chroma, luma, alpha, chroma, luma, alpha
    OrderBayer1 = 14,
    OrderBayer2 = 15,
    OrderBayer3 = 16,
    OrderBayer4 = 17,
};

class BitFormat {
public:
    // Bits per byte.
    static constexpr std::int32_t mByteSize = 8;

    BitFormat() = default;
    BitFormat(std::int32_t numeralSystem, std::int32_t bitDepth, std::int32_t bitType, std::int32_t alignment,
              std::int32_t endianness)
        : mNumeralSystem(numeralSystem),
          mBitDepth(bitDepth),
          mBitType(bitType),
          mAlignment(alignment),
          mEndianness(endianness)
    {
    }

    // FLOAT, 32, Normal, None, Little.
    static BitFormat CreateBitFormatWorkingFloat();

    // Replaces the format by the one the storage field of an SV video mode
    // word (mask 0x3b000000) names: 8-, 10-, 12- and 16-bit integer and
    // 32-bit float forms of either byte order. 0x30000000 and 0x31000000
    // (16-bit float, "Unsupported SV_MODE_NBIT.") and any other field
    // ("Unknown SV_MODE_NBIT.") are logged and leave all five fields 0.
    // Returns IsValid() of the result.
    bool SetSvMode(std::uint32_t svMode);
    static bool SetSvMode(std::uint32_t svMode, BitFormat& rFormat);
    // The storage field of this format; -1 for an invalid format.
    std::int32_t GetSvMode() const;

    // One of the eight stored forms the framework reads and writes: integer
    // 8 (Normal, None), 10 (Normal or Reversed, Left or Right; Qem, Right,
    // Little), 12 (Normal, None; Reversed, None, Big), 16 (Normal, None) and
    // float 32 (Normal, None). The first field that fails is logged.
    bool IsValid() const;

    std::int32_t GetNumeralSystem() const { return mNumeralSystem; }
    std::int32_t GetBitDepth() const { return mBitDepth; }
    std::int32_t GetBitType() const { return mBitType; }
    std::int32_t GetAlignment() const { return mAlignment; }
    std::int32_t GetEndianness() const { return mEndianness; }

    // By bit depth 8/10/12/16/32: components 1/3/2/1/1 and bytes 1/4/3/2/4
    // in the smallest byte run that holds whole components, words of 4/4/4/2/4
    // bytes; another depth gives 0, 0 and 1 and is logged.
    std::uint32_t GetNumComponentsInBytePattern() const;
    std::uint32_t GetNumBytesInBytePattern() const;
    std::uint32_t GetWordSize() const;
    // Bits of a byte pattern that hold no component; 0 (logged) when the
    // depth has no pattern.
    std::uint32_t GetNumPaddingBits() const;

    bool operator==(const BitFormat& other) const
    {
        return mNumeralSystem == other.mNumeralSystem && mBitDepth == other.mBitDepth && mBitType == other.mBitType &&
               mAlignment == other.mAlignment && mEndianness == other.mEndianness;
    }
    bool operator!=(const BitFormat& other) const { return !(*this == other); }

    std::int32_t mNumeralSystem = NumeralUnknown;
    std::int32_t mBitDepth = BitDepthUnknown;
    std::int32_t mBitType = BitTypeUnknown;
    std::int32_t mAlignment = AlignmentUnknown;
    std::int32_t mEndianness = EndiannessUnknown;
};

class ComponentFormat {
public:
    ComponentFormat() = default;
    explicit ComponentFormat(std::int32_t componentOrder) : mComponentOrder(componentOrder) {}

    // Orders 1 to 17; another is logged ("switch(mComponentOrder)").
    bool IsValid() const;

    // Sets the component order from the colour field (bits 16-20) of an SV
    // video mode word. A layout without an order here is logged
    // ("Unsupported SV_MODE_COLOR."), an unknown field too ("Unknown
    // SV_MODE_COLOR."); both leave the order 0. Returns IsValid().
    bool SetSvMode(std::uint32_t svMode);
    static bool SetSvMode(std::uint32_t svMode, ComponentFormat& rFormat);
    // The colour field, shifted into place; -1 for an invalid order or
    // OrderYUVA4444B, which the board has no code for.
    std::int32_t GetSvMode() const;

    std::int32_t GetComponentOrder() const { return mComponentOrder; }

    // Orders 2-7.
    bool IsRGB() const { return mComponentOrder >= OrderRGB && mComponentOrder <= OrderARGB; }
    // Orders 14-17.
    bool IsBayer() const { return mComponentOrder >= OrderBayer1 && mComponentOrder <= OrderBayer4; }
    // Every other valid order: 1 and 8-13.
    bool IsYUV() const
    {
        return mComponentOrder == OrderLuma || (mComponentOrder >= OrderYUV444 && mComponentOrder <= OrderYUVA4224);
    }
    // Orders 11-13: two pixels share one pair of chroma samples.
    bool IsChromaSubsampled() const
    {
        return mComponentOrder >= OrderYUV422 && mComponentOrder <= OrderYUVA4224;
    }

    // 0 for an invalid order.
    std::uint32_t GetNumComponentsInPixel() const;
    std::uint32_t GetNumPixelsInCell() const;

    bool operator==(const ComponentFormat& other) const { return mComponentOrder == other.mComponentOrder; }
    bool operator!=(const ComponentFormat& other) const { return !(*this == other); }

    std::int32_t mComponentOrder = OrderUnknown;
};

}  // namespace DataFormats

namespace DataTypes {

// One pixel of the working float format, components 0 to 3 (R, G, B, A or
// Y, Cb, Cr, A): the unit of every working buffer and of its pitch, read and
// written as one aligned 16-byte unit.
struct alignas(16) PixelFloat {
    float mComponents[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    float& operator[](unsigned i) { return mComponents[i]; }
    float operator[](unsigned i) const { return mComponents[i]; }
    // Exact, component by component.
    bool operator==(const PixelFloat& other) const
    {
        return mComponents[0] == other.mComponents[0] && mComponents[1] == other.mComponents[1] &&
               mComponents[2] == other.mComponents[2] && mComponents[3] == other.mComponents[3];
    }
    bool operator!=(const PixelFloat& other) const { return !(*this == other); }
};
static_assert(sizeof(PixelFloat) == 16, "a working pixel is 16 bytes");

}  // namespace DataTypes

class DataFormat {
public:
    DataFormat() = default;
    DataFormat(const DataFormats::BitFormat& bitFormat, const DataFormats::ComponentFormat& componentFormat)
        : mBitFormat(bitFormat), mComponentFormat(componentFormat)
    {
    }

    // 32-bit float, OrderRGBA: the format of DataTypes::PixelFloat.
    static DataFormat CreateDataFormatWorkingFloat();
    // 16-bit integer, OrderRGBA, little endian: the board's working format.
    static DataFormat CreateDataFormatWorkingQemHW();

    bool IsValid() const;

    // The SV video mode word of the storage and colour fields; -1 when
    // either part is invalid or has no code.
    std::int32_t GetSvMode() const;

    const DataFormats::BitFormat& GetBitFormat() const { return mBitFormat; }
    const DataFormats::ComponentFormat& GetComponentFormat() const { return mComponentFormat; }

    // The smallest run of whole byte patterns that holds whole cells and is a
    // multiple of four bytes: its bytes and its pixels. False (logged) for an
    // invalid format.
    bool GetPixelPatternSizes(std::uint64_t& rNumBytes, std::uint64_t& rNumPixels) const;
    // The bytes of that run; 0 (logged) on failure.
    std::uint64_t GetPixelPatternSize() const;
    // Bytes of one line of xSize pixels: whole byte patterns, and whole words
    // for big-endian Normal formats. 0 (logged) for xSize 0 or an invalid
    // format.
    std::uint64_t GetMinLinepitch(std::uint64_t xSize) const;

    bool operator==(const DataFormat& other) const
    {
        return mBitFormat == other.mBitFormat && mComponentFormat == other.mComponentFormat;
    }
    bool operator!=(const DataFormat& other) const { return !(*this == other); }

    DataFormats::BitFormat mBitFormat;
    DataFormats::ComponentFormat mComponentFormat;
};

}  // namespace ProcessingCoreFramework
