// ProcessingCoreFramework::ColorEncoding: how the pixels of an image are
// stored and what they mean: a data format (bit format and component order)
// and a colour format (colour space, transfer function, representation,
// encoding range, 3D LUT, gamut control).
//
// On construction, and on every Update, the encoding checks that the two
// halves fit together against a colour-encoding data set and derives its
// default pixel: the stored value of black with neutral chroma. An encoding
// that fails stays in being with its validity flag cleared; users test
// IsValid before use.
#pragma once

#include "pcf/pcf/ColorFormat.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/pcf_dataset_cec.h"

#include <boost/shared_ptr.hpp>

namespace ProcessingCoreFramework {

class ColorEncoding {
public:
    // Default formats, a zero default pixel, not valid; nothing is checked.
    ColorEncoding() = default;
    // Copies both formats and updates against the data set (by default the
    // process-wide one); a failed update is logged.
    ColorEncoding(const DataFormat& rDataFormat, const ColorFormat& rColorFormat,
                  const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC = DataSetCEC::GetInstance());

    ColorEncoding(const ColorEncoding&) = default;
    ColorEncoding& operator=(const ColorEncoding&) = default;
    ~ColorEncoding() = default;

    // Re-validates and recomputes the default pixel against the data set;
    // returns the new validity. The first failing check is logged; the
    // default pixel keeps its value when a check before its computation
    // fails.
    bool Update(const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC);

    // The default pixel of any range, representation and bit format: range
    // minimum for luma and RGB, the middle of the range for chroma, alpha at
    // its minimum (isAlphaMinimum) or maximum. False (logged) with
    // rDefaultPixel (0, 0, 0, 0) when an identifier, the bit format or the
    // data set is not usable or the range has no item for the format.
    static bool CreateDefaultPixel(const data_item_id_t& rEncodingRangeID, const data_item_id_t& rColorRepresentationID,
                                   const DataFormats::BitFormat& rBitFormat,
                                   const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                   DataTypes::PixelFloat& rDefaultPixel, bool isAlphaMinimum = true);

    // The working encoding of every conversion: the working float data
    // format (32-bit float RGBA) with the working colour format, validated
    // against the process-wide data set.
    static ColorEncoding CreateColorEncodingWorkingFloatRGBA();

    bool IsValid() const { return mIsValid; }
    const DataFormat& GetDataFormat() const { return mDataFormat; }
    const ColorFormat& GetColorFormat() const { return mColorFormat; }
    const DataTypes::PixelFloat& GetDefaultPixel() const { return mDefaultPixel; }

    // The bit format, the component order, the colour format (identifiers by
    // number), the default pixel (exactly) and the validity.
    bool operator==(const ColorEncoding& other) const;
    bool operator!=(const ColorEncoding& other) const { return !(*this == other); }

private:
    DataFormat mDataFormat;
    ColorFormat mColorFormat;
    DataTypes::PixelFloat mDefaultPixel;
    bool mIsValid = false;
};

}  // namespace ProcessingCoreFramework
