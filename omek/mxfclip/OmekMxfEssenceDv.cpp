#include "omek/mxfclip/OmekMxfEssenceDv.h"

#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/mxflib/PictureLayout.h"

#include <cstdio>
#include <new>

#define DV_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_DV_SOURCE text)

namespace {

// Pixel types of the DV family.
constexpr int kDvcProHd100 = 127;
constexpr int kDvcPro50 = 128;
constexpr int kDvcPro25 = 129;
constexpr int kDv25 = 133;
constexpr int kDv25Avid = 187;

} // namespace

EssenceSourceDV::EssenceSourceDV(mxflib::Rational editRate) : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate)
{
    SetGCEssenceType(0x18);
    SetGCElementType(0x01);
    mBerSize = 4;
}

mxflib::UInt32 EssenceSourceDV::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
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
    source->SetDataSize(filledSize);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        DV_ERROR("EssenceTypeDV::CreateEssenceSource - BuildEssenceDescriptor() failed!");
        return false;
    }
    mEssenceSources.push_back(source);
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeDV::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32)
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
    const bool r25 = mpClip->GetFrameRate() == 25.0;
    const bool progressive = mpClip->GetFields() == OmekFieldsProgressive;
    if (!SetGenericDescriptorItems(d))
        DV_ERROR("EssenceTypeDV::BuildEssenceDescriptor - SetGenericDescriptorItems() failed");
    // DV codes 480 of the 486 lines; its line map follows ST 383.
    mxflib::PictureLayout layout;
    layout.width = static_cast<mxflib::UInt32>(mpClip->GetX());
    layout.lines = static_cast<mxflib::UInt32>(H == 486 ? 480 : H);
    layout.fields = !progressive;
    layout.fiftyHz = r25;
    layout.numbering = mxflib::LineNumbering::Dv;
    mxflib::SetPictureLayout(d, layout);

    int xx = 0, yy = 0, zz = 0;
    if (P == kDv25 || P == kDv25Avid) {
        xx = 0x01, yy = r25 ? 0x02 : 0x01, zz = r25 ? 0x02 : 0x01;
    } else if (P == kDvcPro25) {
        xx = 0x02, yy = r25 ? 0x02 : 0x01, zz = r25 ? 0x41 : 0x40;
    } else if (P == kDvcPro50) {
        xx = 0x02, yy = r25 ? 0x04 : 0x03, zz = r25 ? 0x51 : 0x50;
    } else if (P == kDvcProHd100) {
        xx = 0x02;
        if (H == 1080)
            yy = r25 ? 0x06 : 0x05, zz = r25 ? 0x61 : 0x60;
        else
            yy = r25 ? 0x08 : 0x07, zz = r25 ? 0x63 : 0x62;
    } else {
        // The writers make this type only for the DV family.
        GlobalOmekLog.Log(OmekLogError, P,
                          OMEK_MXF_ESSENCE_DV_SOURCE "EssenceTypeDV::BuildEssenceDescriptor - Unsupported pixel type");
        return mxflib::MDObjectPtr();
    }
    char label[64];
    std::snprintf(label, sizeof label, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.%02x.%02x.00", xx, yy);
    d->SetString("PictureEssenceCoding", label);
    std::snprintf(label, sizeof label, "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.%02x.01", zz);
    d->SetString("EssenceContainer", label);

    if (!SetCDCIDescriptorItems(d))
        DV_ERROR("EssenceTypeDV::BuildEssenceDescriptor - SetCDCIDescriptorItems() failed");
    if (P == kDvcPro25) {
        d->SetUInt("HorizontalSubsampling", 4);
        d->SetUInt("VerticalSubsampling", 1);
    } else if (P == kDv25 || P == kDv25Avid) {
        d->SetUInt("HorizontalSubsampling", r25 ? 2 : 4);
        d->SetUInt("VerticalSubsampling", r25 ? 2 : 1);
    }
    return d;
}
