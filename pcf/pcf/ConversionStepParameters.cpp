#include "pcf/pcf/ConversionStepParameters.h"

#include "pcf/pcf/PcfLog.h"

#include <algorithm>
#include <cstring>

namespace ProcessingCoreFramework {
namespace CEC {
namespace {

using Indexes = std::int32_t[8];

// The component tables of the stored component orders, -1 where none.
struct IndexRow {
    std::int32_t order;
    std::int32_t exportIndexes[8];
    std::int32_t importIndexes[8];
};

const IndexRow kIndexRows[] = {
    {DataFormats::OrderLuma, {0, -1, -1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1, -1, -1}},
    {DataFormats::OrderRGB, {0, 1, 2, -1, -1, -1, -1, -1}, {0, 1, 2, -1, -1, -1, -1, -1}},
    {DataFormats::OrderBGR, {2, 1, 0, -1, -1, -1, -1, -1}, {2, 1, 0, -1, -1, -1, -1, -1}},
    {DataFormats::OrderRGBA, {0, 1, 2, 3, -1, -1, -1, -1}, {0, 1, 2, 3, -1, -1, -1, -1}},
    {DataFormats::OrderBGRA, {2, 1, 0, 3, -1, -1, -1, -1}, {2, 1, 0, 3, -1, -1, -1, -1}},
    {DataFormats::OrderABGR, {3, 2, 1, 0, -1, -1, -1, -1}, {3, 2, 1, 0, -1, -1, -1, -1}},
    {DataFormats::OrderARGB, {3, 0, 1, 2, -1, -1, -1, -1}, {1, 2, 3, 0, -1, -1, -1, -1}},
    {DataFormats::OrderYUV444, {1, 0, 2, -1, -1, -1, -1, -1}, {1, 0, 2, -1, -1, -1, -1, -1}},
    {DataFormats::OrderYUVA4444, {1, 0, 2, 3, -1, -1, -1, -1}, {1, 0, 2, 3, -1, -1, -1, -1}},
    {DataFormats::OrderYUVA4444B, {0, 1, 2, 3, -1, -1, -1, -1}, {0, 1, 2, 3, -1, -1, -1, -1}},
    {DataFormats::OrderYUV422, {1, 0, 2, 4, -1, -1, -1, -1}, {1, 0, 2, -1, 3, -1, -1, -1}},
    {DataFormats::OrderYUV422B, {0, 1, 4, 2, -1, -1, -1, -1}, {0, 1, 3, -1, 2, -1, -1, -1}},
    {DataFormats::OrderYUVA4224, {1, 0, 3, 2, 4, 7, -1, -1}, {1, 0, 3, 2, 4, -1, -1, 5}},
};

bool SameIndexes(const Indexes& a, const Indexes& b) { return std::equal(a, a + 8, b); }

// Fills rIndexes from the table column of the order; false (logged) when
// the order has none.
bool SetIndexesOf(std::int32_t componentOrder, bool isExport, Indexes& rIndexes)
{
    std::fill(rIndexes, rIndexes + 8, -1);
    if (componentOrder >= DataFormats::OrderBayer1 && componentOrder <= DataFormats::OrderBayer4) {
        PCF_FAILED("Unsupported Component Order.");
        return false;
    }
    for (const IndexRow& row : kIndexRows) {
        if (row.order == componentOrder) {
            std::copy(isExport ? row.exportIndexes : row.importIndexes,
                      (isExport ? row.exportIndexes : row.importIndexes) + 8, rIndexes);
            return true;
        }
    }
    PCF_FAILED("Unknown Component Order.");
    return false;
}

bool IsRowOf(const Indexes& indexes, bool isExport)
{
    for (const IndexRow& row : kIndexRows) {
        if (SameIndexes(indexes, isExport ? row.exportIndexes : row.importIndexes))
            return true;
    }
    return false;
}

// Bytes above four floats per working component: ceil(bytes / 4) > components,
// without the product's overflow.
bool HasMoreBytesThanFloats(std::uint64_t bytes, std::uint64_t components)
{
    return bytes / sizeof(float) + (bytes % sizeof(float) != 0 ? 1 : 0) > components;
}

DataTypes::RenderArea ToRenderArea(const DataTypes::Area& rArea)
{
    DataTypes::RenderArea result;
    result.xStart = static_cast<std::int32_t>(rArea.xStart);
    result.xEnd = static_cast<std::int32_t>(rArea.xEnd);
    result.yStart = static_cast<std::int32_t>(rArea.yStart);
    result.yEnd = static_cast<std::int32_t>(rArea.yEnd);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
bool ImageFormatConversionParameters::IsValid() const
{
    if (!mImageFormatSrc.IsValid()) {
        PCF_FAILED("!mImageFormatSrc.IsValid()");
        return false;
    }
    if (!mImageFormatDst.IsValid()) {
        PCF_FAILED("!mImageFormatDst.IsValid()");
        return false;
    }
    if (mImageFormatSrc.GetXSize() != mImageFormatDst.GetXSize()) {
        PCF_FAILED("mImageFormatSrc.GetXSize() != mImageFormatDst.GetXSize()");
        return false;
    }
    if (mImageFormatSrc.GetYSize() != mImageFormatDst.GetYSize()) {
        PCF_FAILED("mImageFormatSrc.GetYSize() != mImageFormatDst.GetYSize()");
        return false;
    }
    return true;
}

std::int8_t ImageFormatConversionParameters::GetLineOffset() const
{
    const ImageFormats::ImageFieldType& src = mImageFormatSrc.GetFieldType();
    const ImageFormats::ImageFieldType& dst = mImageFormatDst.GetFieldType();
    if (src.mFieldMode != ImageFormats::ModeFields || dst.mFieldMode != ImageFormats::ModeFields)
        return 0;
    if (src.mFieldOrder == ImageFormats::FieldOrderFirst && dst.mFieldOrder == ImageFormats::FieldOrderSecond)
        return 1;
    if (src.mFieldOrder == ImageFormats::FieldOrderSecond && dst.mFieldOrder == ImageFormats::FieldOrderFirst)
        return -1;
    return 0;
}

bool ImageFormatConversionParameters::IsFullWidth() const
{
    const DataTypes::Area& src = mImageFormatSrc.GetActiveArea();
    const DataTypes::Area& dst = mImageFormatDst.GetActiveArea();
    if (!src.IsValid())
        return true;
    return src.xStart == 0 && src.xEnd + 1 == mImageFormatSrc.GetXSize() && dst.xStart == 0 &&
           dst.xEnd + 1 == mImageFormatDst.GetXSize();
}

ImageFormatConversionParameters::operator DataTypes::ImageFormatConversionRenderParameters() const
{
    DataTypes::ImageFormatConversionRenderParameters result;
    result.mXsize = static_cast<std::int32_t>(mImageFormatDst.GetXSize());
    result.mYsize = static_cast<std::int32_t>(mImageFormatDst.GetYSize());
    result.mActiveAreaSrc = ToRenderArea(mImageFormatSrc.GetActiveArea());
    result.mActiveAreaDst = ToRenderArea(mImageFormatDst.GetActiveArea());
    for (unsigned i = 0; i < 4; ++i)
        result.mDefaultPixel[i] = mDefaultPixel[i];
    result.mIsBottomUpSrc =
        mImageFormatSrc.GetOrientation().GetVerticalOrientation() == ImageFormats::OrientationMirrored ? 1 : 0;
    result.mIsBottomUpDst =
        mImageFormatDst.GetOrientation().GetVerticalOrientation() == ImageFormats::OrientationMirrored ? 1 : 0;
    result.mLineOffset = GetLineOffset();
    return result;
}

// ---------------------------------------------------------------------------
bool DataCopyParameters::IsValid(bool excludeImageFormatConversion) const
{
    if (!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()) {
        PCF_FAILED("!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()");
        return false;
    }
    if (mNumBytesInPixelPattern <= 0u) {
        PCF_FAILED("mNumBytesInPixelPattern <= 0u");
        return false;
    }
    if (mNumBytesInPixelPattern > mDefaultPixelPattern.size()) {
        PCF_FAILED("mNumBytesInPixelPattern > mDefaultPixelPattern.size()");
        return false;
    }
    if (mNumBytesInPixelPattern % 4u != 0u) {
        PCF_FAILED("mNumBytesInPixelPattern % 4u != 0u");
        return false;
    }
    return true;
}

DataCopyParameters::operator DataTypes::DataCopyRenderParameters() const
{
    DataTypes::DataCopyRenderParameters result;
    result.mImageFormatConversionParameters = mImageFormatConversionParameters;
    std::memcpy(result.mDefaultPixelPattern, mDefaultPixelPattern.data(), mDefaultPixelPattern.size());
    result.mNumBytesInPixelPattern = mNumBytesInPixelPattern;
    return result;
}

// ---------------------------------------------------------------------------
BytePatternParametersExport::BytePatternParametersExport(std::uint32_t numBytesInBytePattern)
{
    for (unsigned b = 0; b < DataFormatConversionExportLimitMaxBytesInBytePattern; ++b) {
        mData.mNumComponentsInByte[b] = 0;
        for (unsigned c = 0; c < DataFormatConversionExportLimitMaxComponentsInByte; ++c) {
            mData.mShiftValue[b][c] = 0;
            mData.mMask[b][c] = 0xFFFFFFFFu;
            mData.mIsShiftLeft[b][c] = true;
            mData.mSortedComponentIndex[b][c] = 0;
        }
    }
    if (numBytesInBytePattern > DataFormatConversionExportLimitMaxBytesInBytePattern) {
        PCF_FAILED("numBytesInBytePattern > DataFormatConversionExportLimitMaxBytesInBytePattern");
        return;
    }
    mNumBytesInBytePattern = static_cast<std::uint8_t>(numBytesInBytePattern);
}

bool BytePatternParametersExport::CheckByte(std::uint8_t currentByte) const
{
    if (currentByte >= mNumBytesInBytePattern) {
        PCF_FAILED("currentByte >= mNumBytesInBytePattern");
        return false;
    }
    return true;
}

bool BytePatternParametersExport::CheckEntry(std::uint8_t currentByte, std::uint8_t componentInByte) const
{
    if (!CheckByte(currentByte))
        return false;
    if (componentInByte >= mData.mNumComponentsInByte[currentByte]) {
        PCF_FAILED("componentInByte >= mData.mNumComponentsInByte[currentByte]");
        return false;
    }
    return true;
}

std::uint8_t BytePatternParametersExport::GetNumComponentsInByte(std::uint8_t currentByte) const
{
    return CheckByte(currentByte) ? mData.mNumComponentsInByte[currentByte] : 0;
}

bool BytePatternParametersExport::SetNumComponentsInByte(std::uint8_t currentByte, std::uint8_t numComponentsInByte)
{
    if (!CheckByte(currentByte))
        return false;
    // More entries than the byte has room for would reach past its tables.
    if (numComponentsInByte > DataFormatConversionExportLimitMaxComponentsInByte) {
        PCF_FAILED("numComponentsInByte > DataFormatConversionExportLimitMaxComponentsInByte");
        return false;
    }
    mData.mNumComponentsInByte[currentByte] = numComponentsInByte;
    return true;
}

bool BytePatternParametersExport::IncrementNumComponentsInByte(std::uint8_t currentByte)
{
    if (!CheckByte(currentByte))
        return false;
    if (mData.mNumComponentsInByte[currentByte] + 1 > DataFormatConversionExportLimitMaxComponentsInByte) {
        PCF_FAILED("mData.mNumComponentsInByte[currentByte] + 1 > DataFormatConversionExportLimitMaxComponentsInByte");
        return false;
    }
    ++mData.mNumComponentsInByte[currentByte];
    return true;
}

std::uint8_t BytePatternParametersExport::GetShiftValue(std::uint8_t currentByte, std::uint8_t componentInByte) const
{
    return CheckEntry(currentByte, componentInByte) ? mData.mShiftValue[currentByte][componentInByte] : 0;
}

bool BytePatternParametersExport::SetShiftValue(std::uint8_t currentByte, std::uint8_t componentInByte,
                                                std::uint8_t shiftValue)
{
    if (!CheckEntry(currentByte, componentInByte))
        return false;
    mData.mShiftValue[currentByte][componentInByte] = shiftValue;
    return true;
}

std::uint32_t BytePatternParametersExport::GetMask(std::uint8_t currentByte, std::uint8_t componentInByte) const
{
    return CheckEntry(currentByte, componentInByte) ? mData.mMask[currentByte][componentInByte] : 0xFFFFFFFFu;
}

bool BytePatternParametersExport::SetMask(std::uint8_t currentByte, std::uint8_t componentInByte, std::uint32_t mask)
{
    if (!CheckEntry(currentByte, componentInByte))
        return false;
    mData.mMask[currentByte][componentInByte] = mask;
    return true;
}

bool BytePatternParametersExport::GetIsShiftLeft(std::uint8_t currentByte, std::uint8_t componentInByte) const
{
    return CheckEntry(currentByte, componentInByte) ? mData.mIsShiftLeft[currentByte][componentInByte] : true;
}

bool BytePatternParametersExport::SetIsShiftLeft(std::uint8_t currentByte, std::uint8_t componentInByte,
                                                 bool isShiftLeft)
{
    if (!CheckEntry(currentByte, componentInByte))
        return false;
    mData.mIsShiftLeft[currentByte][componentInByte] = isShiftLeft;
    return true;
}

std::uint8_t BytePatternParametersExport::GetSortedComponentIndex(std::uint8_t currentByte,
                                                                  std::uint8_t componentInByte) const
{
    return CheckEntry(currentByte, componentInByte) ? mData.mSortedComponentIndex[currentByte][componentInByte] : 0;
}

bool BytePatternParametersExport::SetSortedComponentIndex(std::uint8_t currentByte, std::uint8_t componentInByte,
                                                          std::uint8_t sortedComponentIndex)
{
    if (!CheckEntry(currentByte, componentInByte))
        return false;
    mData.mSortedComponentIndex[currentByte][componentInByte] = sortedComponentIndex;
    return true;
}

bool BytePatternParametersExport::IsValid(bool isNormalBitType) const
{
    bool result = false;
    if (!(result = mNumBytesInBytePattern > 0 &&
                   mNumBytesInBytePattern <= DataFormatConversionExportLimitMaxBytesInBytePattern)) {
        PCF_FAILED("!(result = mNumBytesInBytePattern > 0 && mNumBytesInBytePattern <= "
                   "DataFormatConversionExportLimitMaxBytesInBytePattern)");
        return false;
    }
    for (std::uint8_t b = 0; b < mNumBytesInBytePattern; ++b) {
        const std::uint8_t num_components_in_byte = mData.mNumComponentsInByte[b];
        if (!(result = isNormalBitType
                           ? (num_components_in_byte <= DataFormatConversionExportLimitMaxComponentsInByteNormal)
                           : (num_components_in_byte <= DataFormatConversionExportLimitMaxComponentsInByte))) {
            PCF_FAILED("!(result = isNormalBitType ? (num_components_in_byte <= "
                       "DataFormatConversionExportLimitMaxComponentsInByteNormal) : (num_components_in_byte <= "
                       "DataFormatConversionExportLimitMaxComponentsInByte))");
            return false;
        }
        for (std::uint8_t c = 0; c < num_components_in_byte; ++c) {
            // A pattern has components 0 to 2.
            if (!(result = GetShiftValue(b, c) <= 24u &&
                           GetSortedComponentIndex(b, c) < DataFormatConversionImportLimitMaxComponentsInBytePattern)) {
                PCF_FAILED("!(result = GetShiftValue(b, c) <= 24u && GetSortedComponentIndex(b, c) < "
                           "DataFormatConversionImportLimitMaxComponentsInBytePattern)");
                return false;
            }
        }
    }
    return result;
}

bool BytePatternParametersExport::SwapSortedComponentIndexes(std::uint8_t numComponentsInBytePattern)
{
    if (mNumBytesInBytePattern <= 0u) {
        PCF_FAILED("mNumBytesInBytePattern <= 0u");
        return false;
    }
    bool result = false;
    for (std::uint8_t b = 0; b < mNumBytesInBytePattern; ++b) {
        const std::uint8_t num_components_in_byte = mData.mNumComponentsInByte[b];
        if (!(result = num_components_in_byte >= 1u)) {
            PCF_FAILED("!(result = num_components_in_byte >= 1u)");
            return false;
        }
        for (std::uint8_t c = 0; c < num_components_in_byte && c < DataFormatConversionExportLimitMaxComponentsInByte;
             ++c)
            mData.mSortedComponentIndex[b][c] =
                static_cast<std::uint8_t>(numComponentsInBytePattern - 1 - mData.mSortedComponentIndex[b][c]);
    }
    return result;
}

// ---------------------------------------------------------------------------
BytePatternParametersImport::BytePatternParametersImport(std::uint32_t numComponentsInBytePattern)
{
    for (unsigned k = 0; k < DataFormatConversionImportLimitMaxComponentsInBytePattern; ++k) {
        mData.mNumBytesInComponent[k] = 0;
        for (unsigned j = 0; j < DataFormatConversionImportLimitMaxBytesInComponent; ++j) {
            mData.mShiftValue[k][j] = 0;
            mData.mMask[k][j] = 0xFF;
            mData.mIsShiftLeft[k][j] = true;
            mData.mByteIndex[k][j] = 0;
        }
    }
    if (numComponentsInBytePattern > DataFormatConversionImportLimitMaxComponentsInBytePattern) {
        PCF_FAILED("numComponentsInBytePattern > DataFormatConversionImportLimitMaxComponentsInBytePattern");
        return;
    }
    mNumComponentsInBytePattern = static_cast<std::uint8_t>(numComponentsInBytePattern);
}

bool BytePatternParametersImport::CheckEntry(std::uint8_t currentComponent, std::uint8_t byteInComponent) const
{
    if (currentComponent >= mNumComponentsInBytePattern) {
        PCF_FAILED("currentComponent >= mNumComponentsInBytePattern");
        return false;
    }
    if (byteInComponent >= mData.mNumBytesInComponent[currentComponent]) {
        PCF_FAILED("byteInComponent >= mData.mNumBytesInComponent[currentComponent]");
        return false;
    }
    return true;
}

bool BytePatternParametersImport::IncrementNumBytesInComponent(std::uint8_t currentComponent)
{
    if (currentComponent >= mNumComponentsInBytePattern) {
        PCF_FAILED("currentComponent >= mNumComponentsInBytePattern");
        return false;
    }
    if (!(mData.mNumBytesInComponent[currentComponent] + 1u <= DataFormatConversionImportLimitMaxBytesInComponent)) {
        PCF_FAILED("!(mData.mNumBytesInComponent[currentComponent] + 1u <= "
                   "DataFormatConversionImportLimitMaxBytesInComponent)");
        return false;
    }
    ++mData.mNumBytesInComponent[currentComponent];
    return true;
}

bool BytePatternParametersImport::SetShiftValue(std::uint8_t currentComponent, std::uint8_t byteInComponent,
                                                std::uint8_t shiftValue)
{
    if (!CheckEntry(currentComponent, byteInComponent))
        return false;
    mData.mShiftValue[currentComponent][byteInComponent] = shiftValue;
    return true;
}

bool BytePatternParametersImport::SetMask(std::uint8_t currentComponent, std::uint8_t byteInComponent,
                                          std::uint8_t mask)
{
    if (!CheckEntry(currentComponent, byteInComponent))
        return false;
    mData.mMask[currentComponent][byteInComponent] = mask;
    return true;
}

bool BytePatternParametersImport::SetIsShiftLeft(std::uint8_t currentComponent, std::uint8_t byteInComponent,
                                                 bool isShiftLeft)
{
    if (!CheckEntry(currentComponent, byteInComponent))
        return false;
    mData.mIsShiftLeft[currentComponent][byteInComponent] = isShiftLeft;
    return true;
}

bool BytePatternParametersImport::SetByteIndex(std::uint8_t currentComponent, std::uint8_t byteInComponent,
                                               std::uint8_t byteIndex)
{
    if (!CheckEntry(currentComponent, byteInComponent))
        return false;
    mData.mByteIndex[currentComponent][byteInComponent] = byteIndex;
    return true;
}

std::uint8_t BytePatternParametersImport::GetShiftValue(std::uint8_t currentComponent,
                                                        std::uint8_t byteInComponent) const
{
    return CheckEntry(currentComponent, byteInComponent) ? mData.mShiftValue[currentComponent][byteInComponent] : 0;
}

std::uint8_t BytePatternParametersImport::GetByteIndex(std::uint8_t currentComponent,
                                                       std::uint8_t byteInComponent) const
{
    return CheckEntry(currentComponent, byteInComponent) ? mData.mByteIndex[currentComponent][byteInComponent] : 0;
}

bool BytePatternParametersImport::IsValid() const
{
    bool result = false;
    if (!(result = mNumComponentsInBytePattern > 0 &&
                   mNumComponentsInBytePattern <= DataFormatConversionImportLimitMaxComponentsInBytePattern)) {
        PCF_FAILED("!(result = mNumComponentsInBytePattern > 0 && mNumComponentsInBytePattern <= "
                   "DataFormatConversionImportLimitMaxComponentsInBytePattern)");
        return false;
    }
    for (std::uint8_t c = 0; c < mNumComponentsInBytePattern; ++c) {
        const std::uint8_t num_bytes_in_component = mData.mNumBytesInComponent[c];
        if (!(result = num_bytes_in_component <= DataFormatConversionImportLimitMaxBytesInComponent)) {
            PCF_FAILED("!(result = num_bytes_in_component <= DataFormatConversionImportLimitMaxBytesInComponent)");
            return false;
        }
        for (std::uint8_t b = 0; b < num_bytes_in_component; ++b) {
            // A pattern has bytes 0 to 3.
            if (!(result = GetShiftValue(c, b) <= 24u &&
                           GetByteIndex(c, b) < DataFormatConversionExportLimitMaxBytesInBytePattern)) {
                PCF_FAILED("!(result = GetShiftValue(c, b) <= 24u && GetByteIndex(c, b) < "
                           "DataFormatConversionExportLimitMaxBytesInBytePattern)");
                return false;
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
bool ComponentIndexingExport::SetIndexes(std::int32_t componentOrder)
{
    if (!SetIndexesOf(componentOrder, true, mIndexes))
        return false;
    return IsValid();
}

bool ComponentIndexingExport::IsValid() const { return IsRowOf(mIndexes, true); }

bool ComponentIndexingImport::SetIndexes(std::int32_t componentOrder)
{
    if (!SetIndexesOf(componentOrder, false, mIndexes))
        return false;
    return IsValid();
}

bool ComponentIndexingImport::IsValid() const { return IsRowOf(mIndexes, false); }

// ---------------------------------------------------------------------------
bool DataFormatConversionParametersExport::IsValid(bool excludeImageFormatConversion) const
{
    const DataTypes::DataFormatConversionGeneralParametersExport& g = mGeneralParameters;
    if (!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()) {
        PCF_FAILED("!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()");
        return false;
    }
    if (!mBytePatternParameters.IsValid(false)) {
        PCF_FAILED("!mBytePatternParameters.IsValid()");
        return false;
    }
    if (!mComponentIndexing.IsValid()) {
        PCF_FAILED("!mComponentIndexing.IsValid()");
        return false;
    }
    if (g.mDataFormatType == CEC::DataFormatCastTypeUnknown) {
        PCF_FAILED("mGeneralParameters.mDataFormatType == CEC::DataFormatCastTypeUnknown");
        return false;
    }
    if (g.mDataFormatType == CEC::DataFormatCastTypeINT && g.mIntegerMax < 255.f) {
        PCF_FAILED("mGeneralParameters.mDataFormatType == CEC::DataFormatCastTypeINT && "
                   "mGeneralParameters.mIntegerMax < 255.f");
        return false;
    }
    if (g.mNumComponentsInLineWrk <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInLineWrk <= 0u");
        return false;
    }
    if (g.mNumComponentsInLineWrk % 4u != 0) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInLineWrk % 4u != 0");
        return false;
    }
    if (g.mNumBytesInLineDst <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumBytesInLineDst <= 0u");
        return false;
    }
    if (HasMoreBytesThanFloats(g.mNumBytesInLineDst, g.mNumComponentsInLineWrk)) {
        PCF_FAILED("mGeneralParameters.mNumBytesInLineDst > mGeneralParameters.mNumComponentsInLineWrk * sizeof(float)");
        return false;
    }
    if (g.mNumComponentsInCellWrk <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellWrk <= 0u");
        return false;
    }
    if (g.mNumComponentsInCellWrk > 8u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellWrk > 8u");
        return false;
    }
    if (g.mNumComponentsInCellDst <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellDst <= 0u");
        return false;
    }
    if (g.mNumComponentsInCellDst > 6u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellDst > 6u");
        return false;
    }
    if (g.mNumBytesInBytePattern <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumBytesInBytePattern <= 0u");
        return false;
    }
    if (g.mNumBytesInBytePattern > 4u) {
        PCF_FAILED("mGeneralParameters.mNumBytesInBytePattern > 4u");
        return false;
    }
    if (g.mNumComponentsInBytePattern <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInBytePattern <= 0u");
        return false;
    }
    if (g.mNumComponentsInBytePattern > 3u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInBytePattern > 3u");
        return false;
    }
    if (g.mIsWordByteSwap && !(g.mWordSize == 2u || g.mWordSize == 4u)) {
        PCF_FAILED("mGeneralParameters.mIsWordByteSwap && !(mGeneralParameters.mWordSize == 2u || "
                   "mGeneralParameters.mWordSize == 4u)");
        return false;
    }
    if (g.mNumBytesInUnrollPattern <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumBytesInUnrollPattern <= 0u");
        return false;
    }
    if (g.mNumUnrollPatternsInLine <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumUnrollPatternsInLine <= 0u");
        return false;
    }
    return true;
}

DataFormatConversionParametersExport::operator DataTypes::DataFormatConversionRenderParametersExport() const
{
    DataTypes::DataFormatConversionRenderParametersExport result;
    result.mImageFormatConversionParameters = mImageFormatConversionParameters;
    result.mBytePatternData = mBytePatternParameters.mData;
    std::copy(mComponentIndexing.mIndexes, mComponentIndexing.mIndexes + 8, result.mComponentIndexes);
    result.mGeneralParameters = mGeneralParameters;
    return result;
}

bool DataFormatConversionParametersImport::IsValid(bool excludeImageFormatConversion) const
{
    const DataTypes::DataFormatConversionGeneralParametersImport& g = mGeneralParameters;
    if (!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()) {
        PCF_FAILED("!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()");
        return false;
    }
    if (!mBytePatternParameters.IsValid()) {
        PCF_FAILED("!mBytePatternParameters.IsValid()");
        return false;
    }
    if (!mComponentIndexing.IsValid()) {
        PCF_FAILED("!mComponentIndexing.IsValid()");
        return false;
    }
    if (g.mDataFormatType == CEC::DataFormatCastTypeUnknown) {
        PCF_FAILED("mGeneralParameters.mDataFormatType == CEC::DataFormatCastTypeUnknown");
        return false;
    }
    if (g.mNumBytesInLineSrc <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumBytesInLineSrc <= 0u");
        return false;
    }
    if (HasMoreBytesThanFloats(g.mNumBytesInLineSrc, g.mNumComponentsInLineWrk)) {
        PCF_FAILED("mGeneralParameters.mNumBytesInLineSrc > mGeneralParameters.mNumComponentsInLineWrk * sizeof(float)");
        return false;
    }
    if (g.mNumComponentsInLineWrk <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInLineWrk <= 0u");
        return false;
    }
    if (g.mNumComponentsInLineWrk % 4u != 0) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInLineWrk % 4u != 0");
        return false;
    }
    if (g.mNumComponentsInCellSrc <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellSrc <= 0u");
        return false;
    }
    if (g.mNumComponentsInCellSrc > 6u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellSrc > 6u");
        return false;
    }
    if (g.mNumComponentsInCellWrk <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellWrk <= 0u");
        return false;
    }
    if (g.mNumComponentsInCellWrk > 8u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInCellWrk > 8u");
        return false;
    }
    if (g.mNumBytesInBytePattern <= 0u) {
        PCF_FAILED("vmNumBytesInBytePattern <= 0u");
        return false;
    }
    if (g.mNumBytesInBytePattern > 4u) {
        PCF_FAILED("mGeneralParameters.mNumBytesInBytePattern > 4u");
        return false;
    }
    if (g.mNumComponentsInBytePattern <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInBytePattern <= 0u");
        return false;
    }
    if (g.mNumComponentsInBytePattern > 3u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInBytePattern > 3u");
        return false;
    }
    if (g.mIsWordByteSwap && !(g.mWordSize == 2u || g.mWordSize == 4u)) {
        PCF_FAILED("mGeneralParameters.mIsWordByteSwap && !(mGeneralParameters.mWordSize == 2u || "
                   "mGeneralParameters.mWordSize == 4u)");
        return false;
    }
    if (g.mNumComponentsInUnrollPattern <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumComponentsInUnrollPattern <= 0u");
        return false;
    }
    if (g.mNumUnrollPatternsInLine <= 0u) {
        PCF_FAILED("mGeneralParameters.mNumUnrollPatternsInLine <= 0u");
        return false;
    }
    return true;
}

DataFormatConversionParametersImport::operator DataTypes::DataFormatConversionRenderParametersImport() const
{
    DataTypes::DataFormatConversionRenderParametersImport result;
    result.mImageFormatConversionParameters = mImageFormatConversionParameters;
    result.mBytePatternData = mBytePatternParameters.mData;
    result.mNumComponentsInBytePattern = mBytePatternParameters.mNumComponentsInBytePattern;
    std::copy(mComponentIndexing.mIndexes, mComponentIndexing.mIndexes + 8, result.mComponentIndexes);
    result.mGeneralParameters = mGeneralParameters;
    return result;
}

// ---------------------------------------------------------------------------
bool ColorFormatConversionParameters::IsValid(bool excludeImageFormatConversion) const
{
    if (!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()) {
        PCF_FAILED("!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()");
        return false;
    }
    if (!mTransferFunctionsDecode.IsValid()) {
        PCF_FAILED("!mTransferFunctionsDecode.IsValid()");
        return false;
    }
    if (!mTransferFunctionsEncode.IsValid()) {
        PCF_FAILED("!mTransferFunctionsEncode.IsValid()");
        return false;
    }
    return true;
}

bool ColorFormatConversionParameters::IsBypassable() const
{
    return mImageFormatConversionParameters.IsFullWidth() && mMatrixEncodingRangeDecode.IsIdentity() &&
           mMatrixColorRepresentationDecode.IsIdentity() && mMatrixColorSpace.IsIdentity() &&
           mMatrixColorRepresentationEncode.IsIdentity() && mMatrixEncodingRangeEncode.IsIdentity() &&
           mTransferFunctionsDecode.IsLinear() && mTransferFunctionsEncode.IsLinear();
}

ColorFormatConversionParameters::operator DataTypes::ColorFormatConversionRenderParameters() const
{
    // Range first, then representation; on the way out the reverse.
    const Color::Matrix decode = mMatrixColorRepresentationDecode * mMatrixEncodingRangeDecode;
    const Color::Matrix encode = mMatrixEncodingRangeEncode * mMatrixColorRepresentationEncode;
    DataTypes::ColorFormatConversionRenderParameters result;
    result.mImageFormatConversionParameters = mImageFormatConversionParameters;
    result.mIsBypassMatrixDecode = decode.IsIdentity() ? 1 : 0;
    result.mMatrixDecode = decode.ConvertToMatrixFloat();
    result.mIsBypassTransferFunctionsDecode = mTransferFunctionsDecode.IsLinear() ? 1 : 0;
    result.mTransferFunctionsDecode = mTransferFunctionsDecode;
    result.mIsBypassMatrixColorSpace = mMatrixColorSpace.IsIdentity() ? 1 : 0;
    result.mMatrixColorSpace = mMatrixColorSpace.ConvertToMatrixFloat();
    result.mIsBypassTransferFunctionsEncode = mTransferFunctionsEncode.IsLinear() ? 1 : 0;
    result.mTransferFunctionsEncode = mTransferFunctionsEncode;
    result.mIsBypassMatrixEncode = encode.IsIdentity() ? 1 : 0;
    result.mMatrixEncode = encode.ConvertToMatrixFloat();
    return result;
}

// ---------------------------------------------------------------------------
bool ChromaSamplingConversionParameters::IsValid(bool excludeImageFormatConversion) const
{
    if (!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()) {
        PCF_FAILED("!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()");
        return false;
    }
    if (!mFiltertaps.IsValid()) {
        PCF_FAILED("!mFiltertaps.IsValid()");
        return false;
    }
    // A NaN level is refused with the negative ones.
    if (!(mOffset >= 0.0)) {
        PCF_FAILED("mOffset < 0.0");
        return false;
    }
    if (mOffset > 32768.0) {
        PCF_FAILED("mOffset > 32768.0");
        return false;
    }
    return true;
}

ChromaSamplingConversionParameters::operator DataTypes::ChromaSamplingConversionRenderParameters() const
{
    DataTypes::ChromaSamplingConversionRenderParameters result;
    result.mImageFormatConversionParameters = mImageFormatConversionParameters;
    result.mFilterMode = mFiltertaps.mFilterMode;
    result.mNumTaps = mFiltertaps.mNumTaps;
    for (unsigned i = 0; i < ChromaSamplingConversionLimitMaxTaps; ++i)
        result.mTaps[i] = static_cast<float>(mFiltertaps.mTaps[i]);
    result.mOffset = static_cast<float>(mOffset);
    return result;
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework
