#include "pcf/pcf/ImageFormat.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

ImageFormat::ImageFormat(std::uint64_t xSize, std::uint64_t ySize, const ImageFormats::ImageFieldType& fieldType,
                         const ImageFormats::ImageOrientation& orientation, double pixelAspectRatio,
                         const DataTypes::Area& activeArea)
    : mXsize(xSize),
      mYsize(ySize),
      mFieldType(fieldType),
      mOrientation(orientation),
      mPixelAspectRatio(pixelAspectRatio),
      mActiveArea(activeArea)
{
    if (!mActiveArea.IsValid())
        mActiveArea = DataTypes::Area(0, xSize - 1, 0, ySize - 1);
}

bool ImageFormat::IsValid() const
{
    if (mXsize < 1u || mXsize > ImageFormats::ImageLimitMaxDimension) {
        PCF_FAILED("mXsize < 1u || mXsize > ImageFormats::ImageLimitMaxDimension");
        return false;
    }
    if (mYsize < 1u || mYsize > ImageFormats::ImageLimitMaxDimension) {
        PCF_FAILED("mYsize < 1u || mYsize > ImageFormats::ImageLimitMaxDimension");
        return false;
    }
    if (!(mPixelAspectRatio > 0.0)) {
        PCF_FAILED("!(mPixelAspectRatio > 0.0)");
        return false;
    }
    if (!mFieldType.IsValid()) {
        PCF_FAILED("!mFieldType.IsValid()");
        return false;
    }
    if (!mOrientation.IsValid()) {
        PCF_FAILED("!mOrientation.IsValid()");
        return false;
    }
    if (!mActiveArea.IsValid()) {
        PCF_FAILED("!mActiveArea.IsValid()");
        return false;
    }
    return true;
}

DataTypes::Area ImageFormat::GetImageArea() const
{
    if (!IsValid())
        return DataTypes::Area();
    return DataTypes::Area(0, mXsize - 1, 0, mYsize - 1);
}

}  // namespace ProcessingCoreFramework
