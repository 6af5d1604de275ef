// The parameter records of the steps of a colour-encoding conversion chain:
// data copy, data-format import, chroma decode, colour-format conversion,
// chroma encode and data-format export. The analyser fills one record per
// step; each record checks itself and converts, once per call, into the flat
// single-precision render form (ConversionStepRenderParameters.h) that the
// step's loop or kernel receives by value.
//
// Every record starts with ImageFormatConversionParameters, the source and
// destination image formats of the step and the default pixel. Every
// IsValid takes excludeImageFormatConversion: true leaves that part out (for
// records still being built). Failed checks are logged; nothing throws.
#pragma once

#include "pcf/pcf/ChromaSamplingConversionFilterTaps.h"
#include "pcf/pcf/ConversionStepRenderParameters.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"
#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/TransferFunction.h"

#include <array>
#include <cstdint>

namespace ProcessingCoreFramework {
namespace CEC {

class ImageFormatConversionParameters {
public:
    // Both image formats valid and of one size; the default pixel is not
    // checked.
    bool IsValid() const;
    // +1 when both formats hold fields and the source's second field value is
    // 2 where the destination's is 3, -1 the other way round, else 0.
    std::int8_t GetLineOffset() const;
    // The step covers whole lines: the source active area is unset, or both
    // areas span x 0 to their image's width - 1.
    bool IsFullWidth() const;

    operator DataTypes::ImageFormatConversionRenderParameters() const;

    ImageFormat mImageFormatSrc;
    ImageFormat mImageFormatDst;
    DataTypes::PixelFloat mDefaultPixel;
};

class DataCopyParameters {
public:
    // The pattern holds 4 to 36 bytes, a multiple of 4.
    bool IsValid(bool excludeImageFormatConversion = false) const;

    operator DataTypes::DataCopyRenderParameters() const;

    ImageFormatConversionParameters mImageFormatConversionParameters;
    std::array<std::uint8_t, 36> mDefaultPixelPattern{};
    std::uint64_t mNumBytesInPixelPattern = 0;
};

// How the components of one byte pattern are packed into its bytes (byte b,
// entry c within the byte).
class BytePatternParametersExport {
public:
    // Counts 0, shifts 0, masks 0xFFFFFFFF, directions left, component
    // indexes 0; more than 4 bytes leave the pattern without bytes (logged).
    explicit BytePatternParametersExport(std::uint32_t numBytesInBytePattern = 0);

    // Accessors refuse (logged) a byte beyond the pattern and an entry beyond
    // the byte's count; a setter then changes nothing and returns false, a
    // getter returns its neutral value (count 0, shift 0, mask 0xFFFFFFFF,
    // left, index 0).
    std::uint8_t GetNumComponentsInByte(std::uint8_t currentByte) const;
    bool SetNumComponentsInByte(std::uint8_t currentByte, std::uint8_t numComponentsInByte);
    // Adds an entry to the byte; at most 3.
    bool IncrementNumComponentsInByte(std::uint8_t currentByte);
    std::uint8_t GetShiftValue(std::uint8_t currentByte, std::uint8_t componentInByte) const;
    bool SetShiftValue(std::uint8_t currentByte, std::uint8_t componentInByte, std::uint8_t shiftValue);
    std::uint32_t GetMask(std::uint8_t currentByte, std::uint8_t componentInByte) const;
    bool SetMask(std::uint8_t currentByte, std::uint8_t componentInByte, std::uint32_t mask);
    bool GetIsShiftLeft(std::uint8_t currentByte, std::uint8_t componentInByte) const;
    bool SetIsShiftLeft(std::uint8_t currentByte, std::uint8_t componentInByte, bool isShiftLeft);
    std::uint8_t GetSortedComponentIndex(std::uint8_t currentByte, std::uint8_t componentInByte) const;
    bool SetSortedComponentIndex(std::uint8_t currentByte, std::uint8_t componentInByte,
                                 std::uint8_t sortedComponentIndex);

    // 1 to 4 bytes; per byte at most 2 entries (isNormalBitType) or 3; per
    // entry a shift of at most 24 and a component index of 0 to 2.
    bool IsValid(bool isNormalBitType) const;
    // Every component index i becomes numComponentsInBytePattern - 1 - i.
    // False (logged) for a pattern without bytes and at the first byte
    // without entries; the bytes before it stay swapped.
    bool SwapSortedComponentIndexes(std::uint8_t numComponentsInBytePattern);

    DataTypes::BytePatternDataExport mData;
    std::uint8_t mNumBytesInBytePattern = 0;

private:
    bool CheckByte(std::uint8_t currentByte) const;
    bool CheckEntry(std::uint8_t currentByte, std::uint8_t componentInByte) const;
};

// Which stored bytes each component of a pattern is assembled from
// (component k, entry j within the component).
class BytePatternParametersImport {
public:
    // Counts 0, shifts 0, masks 0xFF, directions left, byte indexes 0; more
    // than 3 components leave the pattern without components (logged).
    explicit BytePatternParametersImport(std::uint32_t numComponentsInBytePattern = 0);

    // Accessors refuse (logged) a component beyond the pattern and an entry
    // beyond the component's count; setters then return false, getters 0.
    // Adds an entry to the component; at most 4.
    bool IncrementNumBytesInComponent(std::uint8_t currentComponent);
    bool SetShiftValue(std::uint8_t currentComponent, std::uint8_t byteInComponent, std::uint8_t shiftValue);
    bool SetMask(std::uint8_t currentComponent, std::uint8_t byteInComponent, std::uint8_t mask);
    bool SetIsShiftLeft(std::uint8_t currentComponent, std::uint8_t byteInComponent, bool isShiftLeft);
    bool SetByteIndex(std::uint8_t currentComponent, std::uint8_t byteInComponent, std::uint8_t byteIndex);
    std::uint8_t GetShiftValue(std::uint8_t currentComponent, std::uint8_t byteInComponent) const;
    std::uint8_t GetByteIndex(std::uint8_t currentComponent, std::uint8_t byteInComponent) const;

    // 1 to 3 components; per component at most 4 entries; per entry a shift
    // of at most 24 and a byte index of 0 to 3.
    bool IsValid() const;

    DataTypes::BytePatternDataImport mData;
    std::uint8_t mNumComponentsInBytePattern = 0;

private:
    bool CheckEntry(std::uint8_t currentComponent, std::uint8_t byteInComponent) const;
};

// mIndexes[k] is the working component (4p + c for pixel p of the cell) that
// feeds stored component k of the cell.
class ComponentIndexingExport {
public:
    // The table of the component order; false (logged) for orders without
    // one, with every entry -1.
    bool SetIndexes(std::int32_t componentOrder);
    // The entries are one of the table's rows.
    bool IsValid() const;

    std::int32_t mIndexes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// mIndexes[k] is the stored component of the cell that feeds working
// component k, or -1 (the working component takes the default cell value).
class ComponentIndexingImport {
public:
    bool SetIndexes(std::int32_t componentOrder);
    bool IsValid() const;

    std::int32_t mIndexes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Working floats to stored bytes.
class DataFormatConversionParametersExport {
public:
    bool IsValid(bool excludeImageFormatConversion = false) const;

    operator DataTypes::DataFormatConversionRenderParametersExport() const;

    ImageFormatConversionParameters mImageFormatConversionParameters;
    BytePatternParametersExport mBytePatternParameters;
    ComponentIndexingExport mComponentIndexing;
    DataTypes::DataFormatConversionGeneralParametersExport mGeneralParameters;
    // The destination already is a working float format.
    bool mIsBypassable = false;
};

// Stored bytes to working floats.
class DataFormatConversionParametersImport {
public:
    bool IsValid(bool excludeImageFormatConversion = false) const;

    operator DataTypes::DataFormatConversionRenderParametersImport() const;

    ImageFormatConversionParameters mImageFormatConversionParameters;
    BytePatternParametersImport mBytePatternParameters;
    ComponentIndexingImport mComponentIndexing;
    DataTypes::DataFormatConversionGeneralParametersImport mGeneralParameters;
    // The source already is a working float format.
    bool mIsBypassable = false;
};

// Seven stages in the order they apply. The default record changes nothing.
class ColorFormatConversionParameters {
public:
    // Both transfer-function containers are valid; the matrices are not
    // checked.
    bool IsValid(bool excludeImageFormatConversion = false) const;
    // Full width, every matrix an identity and both containers linear.
    bool IsBypassable() const;

    // Five stages: decode matrix (range, then representation), decode
    // transfer functions, colour-space matrix, encode transfer functions,
    // encode matrix (representation, then range), each with its bypass flag.
    operator DataTypes::ColorFormatConversionRenderParameters() const;

    ImageFormatConversionParameters mImageFormatConversionParameters;
    Color::Matrix mMatrixEncodingRangeDecode;
    Color::Matrix mMatrixColorRepresentationDecode;
    TransferFunctionParametersContainer mTransferFunctionsDecode;
    Color::Matrix mMatrixColorSpace;
    TransferFunctionParametersContainer mTransferFunctionsEncode;
    Color::Matrix mMatrixColorRepresentationEncode;
    Color::Matrix mMatrixEncodingRangeEncode;
};

class ChromaSamplingConversionParameters {
public:
    // Valid taps and a chroma zero level of 0 to 32768.
    bool IsValid(bool excludeImageFormatConversion = false) const;

    operator DataTypes::ChromaSamplingConversionRenderParameters() const;

    ImageFormatConversionParameters mImageFormatConversionParameters;
    ChromaSamplingConversionFilterTaps mFiltertaps;
    // The chroma zero level, subtracted before filtering and added after.
    double mOffset = 0.0;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework
