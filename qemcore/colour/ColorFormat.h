// ProcessingCoreFramework::ColorFormat: the colour format of image data as
// six data IDs (colour space, transfer function, colour representation,
// encoding range, 3D LUT, gamut control). The default format has all six at
// 0 ("Unknown") and is therefore not valid.
#pragma once

#include "qemcore/colour/DataIDs.h"

namespace ProcessingCoreFramework {

class ColorFormat {
public:
    ColorFormat() = default;
    ColorFormat(const DataIDs::DataIDInteger& colorSpace, const DataIDs::DataIDInteger& transferFunction,
                const DataIDs::DataIDInteger& colorRepresentation, const DataIDs::DataIDInteger& encodingRange,
                const DataIDs::DataIDInteger& lut3d, const DataIDs::DataIDInteger& gamutControl);

    // No ID is 0 or 2, and neither the representation nor the range is
    // Bypass; every failed check is logged.
    bool IsValid() const;

    const DataIDs::DataIDInteger& GetColorSpaceID() const { return mColorSpaceID; }
    const DataIDs::DataIDInteger& GetTransferFunctionID() const { return mTransferFunctionID; }
    const DataIDs::DataIDInteger& GetColorRepresentationID() const { return mColorRepresentationID; }
    const DataIDs::DataIDInteger& GetEncodingRangeID() const { return mEncodingRangeID; }
    const DataIDs::DataIDInteger& GetLut3dID() const { return mLut3dID; }
    const DataIDs::DataIDInteger& GetGamutControlID() const { return mGamutControlID; }

    // For each of the six identifiers either side is 2 (any) or both are
    // equal.
    bool IsCompatible(const ColorFormat& rOther) const;
    // For each of the six identifiers either side is 1 (Bypass) or both are
    // equal.
    bool IsEqualOrBypass(const ColorFormat& rOther) const;
    // The same test as IsCompatible: ID 2 ("Any") matches anything.
    bool IsEqualOrAny(const ColorFormat& rOther) const { return IsCompatible(rOther); }

    // The working colour format of every conversion: CIE XYZ, linear, RGB,
    // full range, no 3D LUT and no gamut control (both Bypass).
    static ColorFormat CreateColorFormatWorkingRGBA();
    // Rec. 709 primaries, the SMPTE curve, RGB, full range.
    static ColorFormat CreateColorFormatRec709RGB();
    // Y'PbPr of Rec. 709, full range; space and curve left as they are (Bypass).
    static ColorFormat CreateColorFormatYPbPr709();
    // RGB, full range; space and curve left as they are (Bypass).
    static ColorFormat CreateColorFormatRGB();

    bool operator==(const ColorFormat& other) const;
    bool operator!=(const ColorFormat& other) const { return !(*this == other); }

    DataIDs::DataIDInteger mColorSpaceID;
    DataIDs::DataIDInteger mTransferFunctionID;
    DataIDs::DataIDInteger mColorRepresentationID;
    DataIDs::DataIDInteger mEncodingRangeID;
    DataIDs::DataIDInteger mLut3dID;
    DataIDs::DataIDInteger mGamutControlID;
};

}  // namespace ProcessingCoreFramework
