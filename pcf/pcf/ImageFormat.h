// ProcessingCoreFramework::ImageFormat: the geometry of an image: its size,
// field type (frame or two interlaced fields and their dominance),
// orientation (lines stored top-down or bottom-up, columns mirrored or not),
// pixel aspect ratio and active area (DataTypes::Area, an inclusive pixel
// rectangle).
//
// Plain values; ImageFormat::IsValid logs the first check that fails.
#pragma once

#include <cstdint>

namespace ProcessingCoreFramework {
namespace DataTypes {

// Inclusive bounds. All four at 65536 is the unset (invalid) area, which the
// default constructor gives.
struct Area {
    static constexpr std::uint64_t Unset = 65536;

    Area() = default;
    Area(std::uint64_t xStartIn, std::uint64_t xEndIn, std::uint64_t yStartIn, std::uint64_t yEndIn)
        : xStart(xStartIn), xEnd(xEndIn), yStart(yStartIn), yEnd(yEndIn)
    {
    }

    // xStart <= xEnd < 65536 and yStart <= yEnd < 65536; nothing is logged.
    bool IsValid() const { return xStart <= xEnd && xEnd < Unset && yStart <= yEnd && yEnd < Unset; }
    // 0 unless the whole area is valid.
    std::uint64_t GetSizeX() const { return IsValid() ? xEnd - xStart + 1 : 0; }
    std::uint64_t GetSizeY() const { return IsValid() ? yEnd - yStart + 1 : 0; }
    // Inside the outer area (bounds included).
    bool IsInside(const Area& rOuter) const
    {
        return xStart >= rOuter.xStart && xEnd <= rOuter.xEnd && yStart >= rOuter.yStart && yEnd <= rOuter.yEnd;
    }

    bool operator==(const Area& o) const
    {
        return xStart == o.xStart && xEnd == o.xEnd && yStart == o.yStart && yEnd == o.yEnd;
    }
    bool operator!=(const Area& o) const { return !(*this == o); }

    std::uint64_t xStart = Unset;
    std::uint64_t xEnd = Unset;
    std::uint64_t yStart = Unset;
    std::uint64_t yEnd = Unset;
};

}  // namespace DataTypes

namespace ImageFormats {

constexpr std::uint64_t ImageLimitMaxDimension = 65536;

enum FieldMode : std::int32_t {
    ModeUnknown = 0,
    ModeFields = 1,  // two interlaced fields
    ModeFrame = 2,   // progressive
};

enum FieldOrder : std::int32_t {
    FieldOrderNone = 1,
    FieldOrderFirst = 2,
    FieldOrderSecond = 3,
};

enum OrientationValue : std::int32_t {
    OrientationNormal = 1,
    OrientationMirrored = 2,  // vertical: lines stored bottom to top
};

// Valid pairs: (ModeFrame, FieldOrderNone), (ModeFields, FieldOrderFirst),
// (ModeFields, FieldOrderSecond). The default is a progressive frame.
struct ImageFieldType {
    ImageFieldType() = default;
    ImageFieldType(std::int32_t fieldMode, std::int32_t fieldOrder) : mFieldMode(fieldMode), mFieldOrder(fieldOrder) {}

    bool IsValid() const
    {
        return (mFieldMode == ModeFrame && mFieldOrder == FieldOrderNone) ||
               (mFieldMode == ModeFields && (mFieldOrder == FieldOrderFirst || mFieldOrder == FieldOrderSecond));
    }
    bool operator==(const ImageFieldType& o) const { return mFieldMode == o.mFieldMode && mFieldOrder == o.mFieldOrder; }
    bool operator!=(const ImageFieldType& o) const { return !(*this == o); }

    std::int32_t mFieldMode = ModeFrame;
    std::int32_t mFieldOrder = FieldOrderNone;
};

// Valid when both are non-zero. The default is (1, 1): top-down, unmirrored.
struct ImageOrientation {
    ImageOrientation() = default;
    ImageOrientation(std::int32_t vertical, std::int32_t horizontal)
        : mVerticalOrientation(vertical), mHorizontalOrientation(horizontal)
    {
    }

    bool IsValid() const { return mVerticalOrientation != 0 && mHorizontalOrientation != 0; }
    std::int32_t GetVerticalOrientation() const { return mVerticalOrientation; }
    std::int32_t GetHorizontalOrientation() const { return mHorizontalOrientation; }
    bool operator==(const ImageOrientation& o) const
    {
        return mVerticalOrientation == o.mVerticalOrientation && mHorizontalOrientation == o.mHorizontalOrientation;
    }
    bool operator!=(const ImageOrientation& o) const { return !(*this == o); }

    std::int32_t mVerticalOrientation = OrientationNormal;
    std::int32_t mHorizontalOrientation = OrientationNormal;
};

}  // namespace ImageFormats

class ImageFormat {
public:
    // 0 x 0, progressive, unmirrored, aspect ratio 0, unset area: invalid.
    ImageFormat() = default;
    // An unset (invalid) area becomes the full frame.
    ImageFormat(std::uint64_t xSize, std::uint64_t ySize,
                const ImageFormats::ImageFieldType& fieldType = ImageFormats::ImageFieldType(),
                const ImageFormats::ImageOrientation& orientation = ImageFormats::ImageOrientation(),
                double pixelAspectRatio = 1.0, const DataTypes::Area& activeArea = DataTypes::Area());

    // Sizes 1..65536, aspect ratio above 0, a valid field type, a valid
    // orientation and a valid active area, checked in this order.
    bool IsValid() const;

    std::uint64_t GetXSize() const { return mXsize; }
    std::uint64_t GetYSize() const { return mYsize; }
    const ImageFormats::ImageFieldType& GetFieldType() const { return mFieldType; }
    const ImageFormats::ImageOrientation& GetOrientation() const { return mOrientation; }
    double GetPixelAspectRatio() const { return mPixelAspectRatio; }
    const DataTypes::Area& GetActiveArea() const { return mActiveArea; }
    // The full frame of a valid format; the unset area otherwise.
    DataTypes::Area GetImageArea() const;

    bool operator==(const ImageFormat& o) const
    {
        return mXsize == o.mXsize && mYsize == o.mYsize && mFieldType == o.mFieldType &&
               mOrientation == o.mOrientation && mPixelAspectRatio == o.mPixelAspectRatio &&
               mActiveArea == o.mActiveArea;
    }
    bool operator!=(const ImageFormat& o) const { return !(*this == o); }

    std::uint64_t mXsize = 0;
    std::uint64_t mYsize = 0;
    ImageFormats::ImageFieldType mFieldType;
    ImageFormats::ImageOrientation mOrientation;
    double mPixelAspectRatio = 0.0;
    DataTypes::Area mActiveArea;
};

}  // namespace ProcessingCoreFramework
