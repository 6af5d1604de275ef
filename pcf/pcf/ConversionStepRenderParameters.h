// The flat render forms of the colour-encoding conversion steps (data copy,
// data-format import and export, chroma sampling, colour-format
// conversion), which the per-line loops and the kernels receive by value,
// and the limits of the byte-pattern tables inside them.
//
// Every render form starts with DataTypes::ImageFormatConversionRenderParameters,
// which all loops and kernels read the same way: for destination line y the
// memory line is mYsize - 1 - y when mIsBottomUpDst, else y; the source line
// is s = y - mLineOffset, read from memory line mYsize - 1 - s when
// mIsBottomUpSrc, else s; a pixel outside either active area receives the
// default pixel.
//
// A render form refers to no other memory except the LUT node table that a
// transfer-function record borrows from its parameter record, so it is used
// only while the record it was made from is alive.
#pragma once

#include "pcf/pcf/MatrixFloat.h"
#include "pcf/pcf/TransferFunctionRenderParameters.h"

#include <cstdint>

namespace ProcessingCoreFramework {
namespace CEC {

constexpr std::uint8_t DataFormatConversionExportLimitMaxBytesInBytePattern = 4;
constexpr std::uint8_t DataFormatConversionExportLimitMaxComponentsInByte = 3;
constexpr std::uint8_t DataFormatConversionExportLimitMaxComponentsInByteNormal = 2;
constexpr std::uint8_t DataFormatConversionImportLimitMaxComponentsInBytePattern = 3;
constexpr std::uint8_t DataFormatConversionImportLimitMaxBytesInComponent = 4;
constexpr std::uint8_t DataFormatConversionLimitMaxShiftsInBytePattern = 6;

// How a data-format step treats stored values.
enum DataFormatCastType : std::int32_t {
    DataFormatCastTypeUnknown = 0,
    DataFormatCastTypeINT = 1,    // integer storage
    DataFormatCastTypeFLOAT = 2,  // 32-bit float storage
};

}  // namespace CEC

namespace DataTypes {

// An active area with 32-bit bounds, inclusive.
struct RenderArea {
    std::int32_t xStart = 0;
    std::int32_t xEnd = 0;
    std::int32_t yStart = 0;
    std::int32_t yEnd = 0;
};

struct ImageFormatConversionRenderParameters {
    std::int32_t mXsize = 0;  // of the destination
    std::int32_t mYsize = 0;  // of the destination; the line count of both flips
    RenderArea mActiveAreaSrc;
    RenderArea mActiveAreaDst;
    float mDefaultPixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t mIsBottomUpSrc = 0;
    std::uint8_t mIsBottomUpDst = 0;
    std::int8_t mLineOffset = 0;
};

struct DataCopyRenderParameters {
    ImageFormatConversionRenderParameters mImageFormatConversionParameters;
    // One stored destination pixel pattern, repeated when written.
    std::uint8_t mDefaultPixelPattern[36] = {};
    std::uint64_t mNumBytesInPixelPattern = 0;
};

// Byte b of an export pattern is the OR over its entries c of
// ((component mSortedComponentIndex[b][c] AND mMask[b][c]) shifted by
// mShiftValue[b][c], left when mIsShiftLeft[b][c]), cut to 8 bits.
struct BytePatternDataExport {
    std::uint8_t mNumComponentsInByte[CEC::DataFormatConversionExportLimitMaxBytesInBytePattern] = {};
    std::uint8_t mShiftValue[CEC::DataFormatConversionExportLimitMaxBytesInBytePattern]
                            [CEC::DataFormatConversionExportLimitMaxComponentsInByte] = {};
    std::uint32_t mMask[CEC::DataFormatConversionExportLimitMaxBytesInBytePattern]
                       [CEC::DataFormatConversionExportLimitMaxComponentsInByte] = {};
    bool mIsShiftLeft[CEC::DataFormatConversionExportLimitMaxBytesInBytePattern]
                     [CEC::DataFormatConversionExportLimitMaxComponentsInByte] = {};
    std::uint8_t mSortedComponentIndex[CEC::DataFormatConversionExportLimitMaxBytesInBytePattern]
                                      [CEC::DataFormatConversionExportLimitMaxComponentsInByte] = {};
};

// Component k of an import pattern is the OR over its entries j of
// ((byte mByteIndex[k][j] AND mMask[k][j]) shifted by mShiftValue[k][j],
// left when mIsShiftLeft[k][j]), as a 32-bit value.
struct BytePatternDataImport {
    std::uint8_t mNumBytesInComponent[CEC::DataFormatConversionImportLimitMaxComponentsInBytePattern] = {};
    std::uint8_t mShiftValue[CEC::DataFormatConversionImportLimitMaxComponentsInBytePattern]
                            [CEC::DataFormatConversionImportLimitMaxBytesInComponent] = {};
    std::uint8_t mMask[CEC::DataFormatConversionImportLimitMaxComponentsInBytePattern]
                      [CEC::DataFormatConversionImportLimitMaxBytesInComponent] = {};
    bool mIsShiftLeft[CEC::DataFormatConversionImportLimitMaxComponentsInBytePattern]
                     [CEC::DataFormatConversionImportLimitMaxBytesInComponent] = {};
    std::uint8_t mByteIndex[CEC::DataFormatConversionImportLimitMaxComponentsInBytePattern]
                           [CEC::DataFormatConversionImportLimitMaxBytesInComponent] = {};
};

struct DataFormatConversionGeneralParametersExport {
    std::int32_t mDataFormatType = CEC::DataFormatCastTypeUnknown;
    float mIntegerMax = 0.0f;  // (1 << bit depth) - 1
    std::uint64_t mNumComponentsInLineWrk = 0;
    std::uint64_t mNumBytesInLineDst = 0;
    std::uint8_t mNumComponentsInCellWrk = 0;  // 1..8
    std::uint8_t mNumComponentsInCellDst = 0;  // 1..6
    std::uint8_t mNumBytesInBytePattern = 0;   // 1..4
    std::uint8_t mNumComponentsInBytePattern = 0;  // 1..3
    bool mIsWordByteSwap = false;
    std::uint8_t mWordSize = 0;  // 2 or 4 when mIsWordByteSwap
    bool mIsPatternByteSwap = false;
    std::uint64_t mNumBytesInUnrollPattern = 0;
    std::uint64_t mNumUnrollPatternsInLine = 0;
    float mDefaultCell[8] = {};  // the destination default pixel twice
};

struct DataFormatConversionGeneralParametersImport {
    std::int32_t mDataFormatType = CEC::DataFormatCastTypeUnknown;
    std::uint64_t mNumBytesInLineSrc = 0;
    std::uint64_t mNumComponentsInLineWrk = 0;
    std::uint8_t mNumComponentsInCellSrc = 0;  // 1..6
    std::uint8_t mNumComponentsInCellWrk = 0;  // 1..8
    std::uint8_t mNumBytesInBytePattern = 0;
    std::uint8_t mNumComponentsInBytePattern = 0;
    bool mIsWordByteSwap = false;
    std::uint8_t mWordSize = 0;
    bool mIsPatternByteSwap = false;
    std::uint64_t mNumComponentsInUnrollPattern = 0;
    std::uint64_t mNumUnrollPatternsInLine = 0;
    float mDefaultCell[8] = {};  // the source default pixel twice
};

struct DataFormatConversionRenderParametersExport {
    ImageFormatConversionRenderParameters mImageFormatConversionParameters;
    BytePatternDataExport mBytePatternData;
    std::int32_t mComponentIndexes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    DataFormatConversionGeneralParametersExport mGeneralParameters;
};

struct DataFormatConversionRenderParametersImport {
    ImageFormatConversionRenderParameters mImageFormatConversionParameters;
    BytePatternDataImport mBytePatternData;
    std::uint8_t mNumComponentsInBytePattern = 0;
    std::int32_t mComponentIndexes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    DataFormatConversionGeneralParametersImport mGeneralParameters;
};

// The five stages of a colour-format kernel; a set bypass flag leaves its
// stage out.
struct ColorFormatConversionRenderParameters {
    ImageFormatConversionRenderParameters mImageFormatConversionParameters;
    std::uint8_t mIsBypassMatrixDecode = 1;
    MatrixFloat mMatrixDecode;
    std::uint8_t mIsBypassTransferFunctionsDecode = 1;
    TransferFunctionRenderParametersContainer mTransferFunctionsDecode;
    std::uint8_t mIsBypassMatrixColorSpace = 1;
    MatrixFloat mMatrixColorSpace;
    std::uint8_t mIsBypassTransferFunctionsEncode = 1;
    TransferFunctionRenderParametersContainer mTransferFunctionsEncode;
    std::uint8_t mIsBypassMatrixEncode = 1;
    MatrixFloat mMatrixEncode;

    // All eight transfer-function records are valid; flags, matrices and
    // head are not checked, and nothing is logged.
    bool IsValid() const { return mTransferFunctionsDecode.IsValid() && mTransferFunctionsEncode.IsValid(); }
};

struct ChromaSamplingConversionRenderParameters {
    ImageFormatConversionRenderParameters mImageFormatConversionParameters;
    std::int32_t mFilterMode = 0;
    std::uint8_t mNumTaps = 0;
    float mTaps[15] = {};
    float mOffset = 0.0f;  // the chroma zero level
};

}  // namespace DataTypes
}  // namespace ProcessingCoreFramework
