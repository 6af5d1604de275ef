/*
 * Checks, compares and creates colour formats made of six identifiers. The comparisons go field by
 * field and differ in which number acts as a wildcard: 2 in IsCompatible, 1 in IsEqualOrBypass,
 * none in operator==. The factories take their IDs from DataItemsCEC, so those identifiers must be
 * constructed before a factory is called.
 */
#include "qemcore/colour/ColorFormat.h"

#include "qemcore/colour/DataItemsCEC.h"
#include "platform/qemlog/QemLog.h"

// A failed check, logged the way the processing framework logs its checks
// (level "Error", category "PCF::", the qualified function name).
#define COLOUR_FAILED(condition) \
    ::QemCore::Log(::QemCore::LogError, 0, "PCF::", (condition), __FILE__, __LINE__, "ProcessingCoreFramework::ColorFormat::IsValid", 0)

namespace ProcessingCoreFramework {

// Stores the IDs unchecked; IsValid is a separate call. All six parameters have the same type, so
// swapped arguments still compile.
ColorFormat::ColorFormat(const DataIDs::DataIDInteger& colorSpace, const DataIDs::DataIDInteger& transferFunction,
                         const DataIDs::DataIDInteger& colorRepresentation,
                         const DataIDs::DataIDInteger& encodingRange, const DataIDs::DataIDInteger& lut3d,
                         const DataIDs::DataIDInteger& gamutControl)
    : mColorSpaceID(colorSpace),
      mTransferFunctionID(transferFunction),
      mColorRepresentationID(colorRepresentation),
      mEncodingRangeID(encodingRange),
      mLut3dID(lut3d),
      mGamutControlID(gamutControl)
{
}

// Stops at the first failure, so one call logs at most one message, and later fields may be wrong
// as well.
bool ColorFormat::IsValid() const
{
    if (!mColorSpaceID.IsValid()) {
        COLOUR_FAILED("!mColorSpaceID.IsValid()");
        return false;
    }
    if (!mTransferFunctionID.IsValid()) {
        COLOUR_FAILED("!mTransferFunctionID.IsValid()");
        return false;
    }
    if (!mColorRepresentationID.IsValid()) {
        COLOUR_FAILED("!mColorRepresentationID.IsValid()");
        return false;
    }
    if (!mEncodingRangeID.IsValid()) {
        COLOUR_FAILED("!mEncodingRangeID.IsValid()");
        return false;
    }
    if (!mLut3dID.IsValid()) {
        COLOUR_FAILED("!mLut3dID.IsValid()");
        return false;
    }
    if (!mGamutControlID.IsValid()) {
        COLOUR_FAILED("!mGamutControlID.IsValid()");
        return false;
    }
    // Bypass (1) passes the checks above, which reject just 0 and 2. Representation and range
    // therefore need their own test, while the other four fields may stay Bypass.
    if (mColorRepresentationID.IsBypass()) {
        COLOUR_FAILED("Bypass is not allowed for the color representation: mColorRepresentationID.IsBypass()");
        return false;
    }
    if (mEncodingRangeID.IsBypass()) {
        COLOUR_FAILED("Bypass is not allowed for the encoding range: mEncodingRangeID.IsBypass()");
        return false;
    }
    return true;
}

namespace {

// 2 against 24 matches, 24 against 24 matches, 1 against 24 does not: Bypass is an ordinary number
// here.
bool IsAnyOrEqual(const DataIDs::DataIDInteger& a, const DataIDs::DataIDInteger& b)
{
    const DataIDs::DataIDInteger any(std::uint64_t{2});
    return a == any || b == any || a == b;
}

}  // namespace

// Symmetric but not transitive: a field of 2 matches both 24 and 29, which do not match each
// other.
bool ColorFormat::IsCompatible(const ColorFormat& rOther) const
{
    return IsAnyOrEqual(mColorSpaceID, rOther.mColorSpaceID) &&
           IsAnyOrEqual(mTransferFunctionID, rOther.mTransferFunctionID) &&
           IsAnyOrEqual(mColorRepresentationID, rOther.mColorRepresentationID) &&
           IsAnyOrEqual(mEncodingRangeID, rOther.mEncodingRangeID) && IsAnyOrEqual(mLut3dID, rOther.mLut3dID) &&
           IsAnyOrEqual(mGamutControlID, rOther.mGamutControlID);
}

// Here 2 is an ordinary number and matches itself or Bypass. The working format and
// CreateColorFormatRGB pass, since the latter has Bypass for space and curve and the remaining
// fields are equal.
bool ColorFormat::IsEqualOrBypass(const ColorFormat& rOther) const
{
    return mColorSpaceID.IsEqualOrBypass(rOther.mColorSpaceID) &&
           mTransferFunctionID.IsEqualOrBypass(rOther.mTransferFunctionID) &&
           mColorRepresentationID.IsEqualOrBypass(rOther.mColorRepresentationID) &&
           mEncodingRangeID.IsEqualOrBypass(rOther.mEncodingRangeID) && mLut3dID.IsEqualOrBypass(rOther.mLut3dID) &&
           mGamutControlID.IsEqualOrBypass(rOther.mGamutControlID);
}

ColorFormat ColorFormat::CreateColorFormatWorkingRGBA()
{
    return ColorFormat(DataItemsCEC::IDColorSpaceXYZ, DataItemsCEC::IDTransferFunctionLinear,
                       DataItemsCEC::IDColorRepresentationRGB, DataItemsCEC::IDEncodingRangeFull,
                       DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass());
}

// Differs from the working format in space and curve alone, yet IsEqualOrBypass between the two is
// false because neither side has Bypass there.
ColorFormat ColorFormat::CreateColorFormatRec709RGB()
{
    return ColorFormat(DataItemsCEC::IDColorSpaceRec709, DataItemsCEC::IDTransferFunctionSMPTE,
                       DataItemsCEC::IDColorRepresentationRGB, DataItemsCEC::IDEncodingRangeFull,
                       DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass());
}

// Passes IsValid despite four Bypass fields, because representation and range are real IDs. It
// never matches the RGB formats, as the representations differ.
ColorFormat ColorFormat::CreateColorFormatYPbPr709()
{
    return ColorFormat(DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass(),
                       DataItemsCEC::IDColorRepresentationYPbPr709, DataItemsCEC::IDEncodingRangeFull,
                       DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass());
}

ColorFormat ColorFormat::CreateColorFormatRGB()
{
    return ColorFormat(DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass(),
                       DataItemsCEC::IDColorRepresentationRGB, DataItemsCEC::IDEncodingRangeFull,
                       DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass());
}

// Strict comparison by number: Bypass equals only Bypass, and names play no part.
bool ColorFormat::operator==(const ColorFormat& other) const
{
    return mColorSpaceID == other.mColorSpaceID && mTransferFunctionID == other.mTransferFunctionID &&
           mColorRepresentationID == other.mColorRepresentationID && mEncodingRangeID == other.mEncodingRangeID &&
           mLut3dID == other.mLut3dID && mGamutControlID == other.mGamutControlID;
}

}  // namespace ProcessingCoreFramework
