/*
 * Pairs a pixel storage format with a colour format and derives the stored pixel for black from
 * the two. Construction runs Update, which first tests that the formats fit each other, then hands
 * their range, representation and bit format to the static CreateDefaultPixel. That method looks
 * up the component limits in the data set and fills the four channels from them. Update clears
 * mIsValid first and sets it last, so every early return leaves the encoding invalid.
 */
#include "pcf/pcf/pcf_parameters_colorencoding.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

ColorEncoding::ColorEncoding(const DataFormat& rDataFormat, const ColorFormat& rColorFormat,
                             const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC)
    : mDataFormat(rDataFormat), mColorFormat(rColorFormat)
{
    if (!Update(rpDataSetCEC))
        PCF_FAILED("!Update(rpDataSetCEC)");
}

ColorEncoding ColorEncoding::CreateColorEncodingWorkingFloatRGBA()
{
    return ColorEncoding(DataFormat::CreateDataFormatWorkingFloat(), ColorFormat::CreateColorFormatWorkingRGBA());
}

bool ColorEncoding::Update(const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC)
{
    mIsValid = false;
    // Both formats must be valid before the pairing checks below read the component format and the
    // representation from them.
    if (!mDataFormat.IsValid()) {
        PCF_FAILED("!mDataFormat.IsValid()");
        return false;
    }
    if (!mColorFormat.IsValid()) {
        PCF_FAILED("!mColorFormat.IsValid()");
        return false;
    }
    // An RGB layout needs an RGB or bypass representation, while the YUV test below refuses only
    // RGB itself, so bypass fits either layout.
    if (mDataFormat.GetComponentFormat().IsRGB() &&
        !mColorFormat.GetColorRepresentationID().IsEqualOrBypass(DataItemsCEC::IDColorRepresentationRGB)) {
        PCF_FAILED("mDataFormat.GetComponentFormat().IsRGB() && "
                   "!mColorFormat.GetColorRepresentationID().IsEqualOrBypass(DataItemsCEC::IDColorRepresentationRGB)");
        return false;
    }
    if (mDataFormat.GetComponentFormat().IsYUV() &&
        mColorFormat.GetColorRepresentationID() == DataItemsCEC::IDColorRepresentationRGB) {
        PCF_FAILED("mDataFormat.GetComponentFormat().IsYUV() && "
                   "mColorFormat.GetColorRepresentationID() == DataItemsCEC::IDColorRepresentationRGB");
        return false;
    }
    if (mDataFormat.GetComponentFormat().IsBayer()) {
        PCF_FAILED("mDataFormat.GetComponentFormat().IsBayer()");
        return false;
    }
    // The result goes straight into mDefaultPixel, which is reset on entry, so a failure inside
    // this call loses the earlier pixel. The alpha argument keeps its default, so alpha takes the
    // range minimum.
    if (!CreateDefaultPixel(mColorFormat.GetEncodingRangeID(), mColorFormat.GetColorRepresentationID(),
                            mDataFormat.GetBitFormat(), rpDataSetCEC, mDefaultPixel)) {
        PCF_FAILED("!CreateDefaultPixel(mColorFormat.GetEncodingRangeID(), mColorFormat.GetColorRepresentationID(), "
                   "mDataFormat.GetBitFormat(), rpDataSetCEC, mDefaultPixel)");
        return false;
    }
    mIsValid = true;
    return true;
}

bool ColorEncoding::CreateDefaultPixel(const data_item_id_t& rEncodingRangeID,
                                       const data_item_id_t& rColorRepresentationID,
                                       const DataFormats::BitFormat& rBitFormat,
                                       const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                       DataTypes::PixelFloat& rDefaultPixel, bool isAlphaMinimum)
{
    rDefaultPixel = DataTypes::PixelFloat();
    if (!rEncodingRangeID.IsValid()) {
        PCF_FAILED("!rEncodingRangeID.IsValid()");
        return false;
    }
    // A bypass range is refused although a bypass representation is accepted below: the limits are
    // looked up by a concrete range.
    if (rEncodingRangeID == data_item_id_t::Bypass()) {
        PCF_FAILED("rEncodingRangeID == data_item_id_t::Bypass()");
        return false;
    }
    if (!rColorRepresentationID.IsValid()) {
        PCF_FAILED("!rColorRepresentationID.IsValid()");
        return false;
    }
    if (!rBitFormat.IsValid()) {
        PCF_FAILED("!rBitFormat.IsValid()");
        return false;
    }
    if (!(rpDataSetCEC && rpDataSetCEC->IsValid())) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return false;
    }
    // Bypass counts as RGB, so channels 1 and 2 then take their minimum and not the middle. The
    // same flag also selects the component limits that are looked up.
    const bool is_rgb = rColorRepresentationID.IsEqualOrBypass(DataItemsCEC::IDColorRepresentationRGB);
    const boost::shared_ptr<DataItemEncodingRange const> p_enc_range =
        rpDataSetCEC->GetItem<DataItemEncodingRange>(rEncodingRangeID);
    if (!(p_enc_range && p_enc_range->IsValid())) {
        PCF_FAILED("!(p_enc_range && p_enc_range->IsValid())");
        return false;
    }
    CEC::ComponentRangesItem ranges;
    if (!p_enc_range->GetComponentRanges(is_rgb, rBitFormat.GetNumeralSystem(), rBitFormat.GetBitDepth(), ranges)) {
        PCF_FAILED("!p_enc_range->GetComponentRanges(is_rgb, rBitFormat.GetNumeralSystem(), rBitFormat.GetBitDepth(), "
                   "ranges)");
        return false;
    }
    // Neutral chroma lies halfway between the limits: 16 and 240 give 16 + 224 * 0.5 = 128. The
    // factor is a double, so whole-number limits keep their half: 0 and 255 give 127.5.
    const auto middle = [&ranges](unsigned c) {
        return ranges.GetMin(c) + (ranges.GetMax(c) - ranges.GetMin(c)) * 0.5;
    };
    rDefaultPixel[0] = static_cast<float>(ranges.GetMin(0));
    rDefaultPixel[1] = static_cast<float>(is_rgb ? ranges.GetMin(1) : middle(1));
    rDefaultPixel[2] = static_cast<float>(is_rgb ? ranges.GetMin(2) : middle(2));
    rDefaultPixel[3] = static_cast<float>(isAlphaMinimum ? ranges.GetMin(3) : ranges.GetMax(3));
    return true;
}

// The same formats updated against data sets with different limits can compare unequal through the
// default pixel, and a failed encoding never equals a valid one.
bool ColorEncoding::operator==(const ColorEncoding& other) const
{
    return mDataFormat.GetBitFormat() == other.mDataFormat.GetBitFormat() &&
           mDataFormat.GetComponentFormat().GetComponentOrder() ==
               other.mDataFormat.GetComponentFormat().GetComponentOrder() &&
           mColorFormat == other.mColorFormat && mDefaultPixel == other.mDefaultPixel && mIsValid == other.mIsValid;
}

}  // namespace ProcessingCoreFramework
