/*
 * Wraps DV frames of constant size for an MXF file and describes them with a CDCI descriptor.
 * CreateEssenceSource() sizes the source from the first frame, then has BuildEssenceDescriptor()
 * turn the clip's pixel type, raster, rate and scan into one set of picture facts. Layout, labels
 * and sampling are all derived from that set, so they agree with each other. The stream itself
 * contributes only its display aspect.
 */
#include "omek/mxfclip/OmekMxfEssenceDv.h"

#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/mxflib/EssenceFacts.h"
#include "platform/mxflib/PictureLayout.h"

#include <cstdio>
#include <new>

#define DV_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_DV_SOURCE text)

namespace {

// Pixel types of the DV family.
constexpr int kDvcProHd100 = 127;
// The pixel type alone decides family and bit rate in BuildEssenceDescriptor(); a further DV type
// needs a constant here and a branch there, or it is refused.
constexpr int kDvcPro50 = 128;
constexpr int kDvcPro25 = 129;
constexpr int kDv25 = 133;
constexpr int kDv25Avid = 187;

} // namespace

EssenceSourceDV::EssenceSourceDV(mxflib::Rational editRate) : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate)
{
    SetGCEssenceType(0x18);
    SetGCElementType(0x01);
    // Key and this 4-byte length field take 20 bytes in front of each frame, the figure
    // GetBytesPerEditUnit() adds.
    mBerSize = 4;
}

mxflib::UInt32 EssenceSourceDV::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
    // A 144000-byte frame gives 144020 bytes, rounded up to 144384 on a grid of 512.
    return CalcNextMultiple(static_cast<mxflib::UInt32>(mDataSize) + 20, kagSize);
}

EssenceTypeDV::EssenceTypeDV(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip)
{
    mTrackCount = 1;
    mIsCbr = true;
    mName = "DV essence";
}

bool EssenceTypeDV::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                                        mxflib::Int32 filledSize)
{
    std::shared_ptr<EssenceSourceDV> source(new (std::nothrow) EssenceSourceDV(editRate));
    if (!source) {
        DV_ERROR("EssenceTypeDV::CreateEssenceSource - new EssenceSourceDV() failed");
        return false;
    }
    // Set without a condition, as every DV frame is as long as the first; edit unit sizes are
    // computed from this value.
    source->SetDataSize(filledSize);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        DV_ERROR("EssenceTypeDV::CreateEssenceSource - BuildEssenceDescriptor() failed!");
        return false;
    }
    // Reached only with a valid descriptor, so the two lists stay the same length.
    mEssenceSources.push_back(source);
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeDV::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8* buffer,
                                                         mxflib::Int32 filledSize)
{
    if (!mpClip) {
        DV_ERROR("EssenceTypeDV::BuildEssenceDescriptor - !mpClip");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr d(new (std::nothrow) mxflib::MDObject(std::string("CDCIEssenceDescriptor")));
    if (!d || !d->GetType()) {
        DV_ERROR("EssenceTypeDV::BuildEssenceDescriptor - new MDObject( CDCIEssenceDescriptor_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    const int P = mpClip->GetPixel();
    const int H = mpClip->GetY();
    const double fps = mpClip->GetFrameRate();
    const bool progressive = mpClip->GetFields() == OmekFieldsProgressive;
    // The DV kind the pixel type states: family and bit rate; the line
    // standard of the clip's rate.
    mxflib::DvFamily family = mxflib::DvFamily::DvBased;
    // Zero doubles as the mark for a pixel type outside the family and is tested after the chain.
    // The two plain DV types switch the family to Iec; the others keep DvBased and differ in bit
    // rate.
    int mbps = 0;
    if (P == kDv25 || P == kDv25Avid)
        family = mxflib::DvFamily::Iec, mbps = 25;
    else if (P == kDvcPro25)
        mbps = 25;
    else if (P == kDvcPro50)
        mbps = 50;
    else if (P == kDvcProHd100)
        mbps = 100;
    if (mbps == 0) {
        // The writers make this type only for the DV family.
        GlobalOmekLog.Log(OmekLogError, P,
                          OMEK_MXF_ESSENCE_DV_SOURCE "EssenceTypeDV::BuildEssenceDescriptor - Unsupported pixel type");
        return mxflib::MDObjectPtr();
    }
    // The stream's header gives its display aspect; the raster, scan and
    // kind are the clip's.
    const mxflib::PictureFacts stream = mxflib::ReadPictureFacts(
        mxflib::PictureCoding::Dv, buffer, buffer && filledSize > 0 ? static_cast<std::size_t>(filledSize) : 0);
    // A separate set of facts is filled from the clip, so a header that disagrees with the clip
    // cannot change the raster or the labels.
    mxflib::PictureFacts facts;
    facts.width = mpClip->GetX();
    facts.height = H == 486 ? 480 : H;  // DV codes 480 of the 486 lines
    facts.progressive = progressive;
    facts.scanKnown = true;
    // Exactly 25 or 50 selects the 50 Hz line standard; every other rate, 24 included, counts as
    // the other one.
    facts.fiftyHz = fps == 25.0 || fps == 50.0;
    facts.standardKnown = true;
    mxflib::SetDvKind(&facts, family, mbps);
    // The aspect is taken over only if the reader recognised the header's line standard; otherwise
    // the members keep their values. It has to happen before the generic items are set.
    if (stream.standardKnown) {
        mStreamAspectN = stream.aspectN;
        mStreamAspectD = stream.aspectD;
    }
    if (!SetGenericDescriptorItems(d))
        DV_ERROR("EssenceTypeDV::BuildEssenceDescriptor - SetGenericDescriptorItems() failed");
    mxflib::SetPictureLayout(d, mxflib::PictureLayoutOf(mxflib::PictureCoding::Dv, facts, !progressive));

    mxflib::UInt8 coding[16], container[16];
    // The arrays are filled by DvLabels() and may be read only when it returns true; for a
    // combination without labels both items are left out.
    if (mxflib::DvLabels(facts, false, coding, container)) {
        d->SetString("PictureEssenceCoding", mxflib::LabelText(coding));
        d->SetString("EssenceContainer", mxflib::LabelText(container));
    }
    if (!SetCDCIDescriptorItems(d))
        DV_ERROR("EssenceTypeDV::BuildEssenceDescriptor - SetCDCIDescriptorItems() failed");
    // Runs after the general CDCI items so that the sampling of this DV kind has the last word.
    mxflib::SetSamplingItems(d, facts);
    return d;
}
