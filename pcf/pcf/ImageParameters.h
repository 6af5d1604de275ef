// ProcessingCoreFramework::ImageParameters: the geometry and the colour
// encoding of an image, the pair that every buffer, operation and render
// step carries.
#pragma once

#include "pcf/pcf/ImageFormat.h"
#include "pcf/pcf/pcf_parameters_colorencoding.h"

#include <cstdint>

namespace ProcessingCoreFramework {

class ImageParameters {
public:
    ImageParameters() = default;
    ImageParameters(const ImageFormat& rImageFormat, const ColorEncoding& rColorEncoding)
        : mImageFormat(rImageFormat), mColorEncoding(rColorEncoding)
    {
    }

    // A valid image format and colour encoding; a chroma-subsampled order
    // needs an even width. The failed check is logged.
    bool IsValid() const;

    const ImageFormat& GetImageFormat() const { return mImageFormat; }
    const ColorEncoding& GetColorEncoding() const { return mColorEncoding; }

    // The minimum line pitch of the encoding's data format for the image
    // width; 0 for invalid parameters.
    std::uint64_t GetMinLinepitch() const;

    // Equal image formats and equal colour encodings.
    bool operator==(const ImageParameters& rOther) const
    {
        return mImageFormat == rOther.mImageFormat && mColorEncoding == rOther.mColorEncoding;
    }
    bool operator!=(const ImageParameters& rOther) const { return !(*this == rOther); }

    ImageFormat mImageFormat;
    ColorEncoding mColorEncoding;
};

}  // namespace ProcessingCoreFramework
