// ProcessingCoreFramework::ImageFormat: the geometry of an image (size,
// field type, orientation, pixel aspect ratio and active area) with the
// inclusive pixel rectangle DataTypes::Area. Plain copyable values. The
// default format is size 0 x 0 with the invalid area, so it is not valid
// until its members are set.
#pragma once

#include <cstdint>

namespace ProcessingCoreFramework {

namespace DataTypes {

// An inclusive pixel rectangle. All four fields 65536 is the invalid area,
// the value of an area that is not set.
struct Area {
    static constexpr std::uint64_t kUnset = 65536;

    std::uint64_t xStart = kUnset;
    std::uint64_t xEnd = kUnset;
    std::uint64_t yStart = kUnset;
    std::uint64_t yEnd = kUnset;

    bool IsValid() const { return xEnd < kUnset && xEnd >= xStart && yEnd < kUnset && yEnd >= yStart; }
    bool operator==(const Area& other) const
    {
        return xStart == other.xStart && xEnd == other.xEnd && yStart == other.yStart && yEnd == other.yEnd;
    }
    bool operator!=(const Area& other) const { return !(*this == other); }
};

}  // namespace DataTypes

namespace ImageFormats {

constexpr std::uint64_t ImageLimitMaxDimension = 65536;

enum FieldMode : std::int32_t { ModeUnknown = 0, ModeFields = 1, ModeFrame = 2 };
enum FieldOrder : std::int32_t { FieldOrderNone = 1, FieldOrderFirst = 2, FieldOrderSecond = 3 };

struct ImageFieldType {
    std::int32_t mFieldMode = ModeFrame;
    std::int32_t mFieldOrder = FieldOrderNone;
};

// 1 the normal direction, 2 mirrored (vertical 2: lines bottom to top).
struct ImageOrientation {
    std::int32_t mVerticalOrientation = 1;
    std::int32_t mHorizontalOrientation = 1;
};

}  // namespace ImageFormats

struct ImageFormat {
    std::uint64_t mXsize = 0;
    std::uint64_t mYsize = 0;
    ImageFormats::ImageFieldType mFieldType;
    ImageFormats::ImageOrientation mOrientation;
    double mPixelAspectRatio = 0.0;
    DataTypes::Area mActiveArea;
};

}  // namespace ProcessingCoreFramework
