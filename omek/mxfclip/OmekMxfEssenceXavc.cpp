/*
 * Supplies XAVC Intra pictures to an MXF writer and describes them in the file's metadata.
 * CreateEssenceSource is where the two halves meet: it makes the source that hands out pending
 * frames, has the derived type build its descriptor, and stores both together. The descriptor
 * values derive from the clip's pixel type, width, frame rate and field mode, so the clip must
 * carry its final format before that call. Both descriptor forms share BaseBuildEssenceDescriptor;
 * they differ in the object they create and in whether an AVC sub-descriptor hangs below it.
 */
#include "omek/mxfclip/OmekMxfEssenceXavc.h"

#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <cstdio>
#include <new>

// The prefix and the text are joined by the preprocessor, so the argument has to be a string
// literal; a std::string or a char pointer does not compile here.
#define XAVC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_XAVC_SOURCE text)

namespace {

const char* const kAvcContainer = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01";
const char* const kBt709Transfer = "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00";

// Pixel types of the XAVC Intra classes.
constexpr int kHdClass50 = 191;
constexpr int kHdClass100 = 192;
constexpr int kHdClass200 = 193;
constexpr int k4kClass100 = 194;
constexpr int k4kClass300 = 195;
constexpr int k4kClass480 = 196;

// Both bounds are exclusive. With 29.9 and 30.0, a rate of 29.97 passes and exactly 30.0 does not,
// which lets fractional rates be recognised without comparing doubles for equality.
bool Between(double value, double low, double high)
{
    return value > low && value < high;
}

// The frame-layout byte of the HD coding labels.
int HdLayoutCode(double fps, bool progressive)
{
    // 25.0 and 50.0 are exact in a double, so equality is enough for them. A 25 fps interlaced
    // clip gives 0x02 and a 59.94 fps progressive one 0x03; a rate in neither group gives 0x00.
    if (fps == 25.0 || fps == 50.0)
        return progressive ? 0x04 : 0x02;
    if (Between(fps, 23.9, 24.0) || Between(fps, 29.9, 30.0) || Between(fps, 59.9, 60.0))
        return progressive ? 0x03 : 0x01;
    return 0x00;
}

} // namespace

// ---------------------------------------------------------------------------
// Source

EssenceSourceXAVC::EssenceSourceXAVC(mxflib::Rational editRate, bool constantSize)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate), mConstantSize(constantSize)
{
    SetGCEssenceType(0x15);
    SetGCElementType(0x05);
    // A fixed four-byte length field keeps the wrapping overhead the same for each frame, which
    // the constant in GetBytesPerEditUnit depends on.
    mBerSize = 4;
}

mxflib::DataChunkPtr EssenceSourceXAVC::GetEssenceData(std::size_t, std::size_t)
{
    // A frame is handed out once: the pending mark is cleared before anything else, so a second
    // call without new data returns null, and so does a call after the end of data.
    if (mEndOfData || !mDataPending)
        return mxflib::DataChunkPtr();
    mDataPending = false;
    // Constant-size frames have no trailing word, so they leave untouched; cutting four bytes here
    // would damage the picture data.
    if (mConstantSize)
        return mpData;
    // The cut below subtracts four from the size, so a shorter chunk has to be turned away first
    // or the subtraction would wrap around.
    if (!mpData || mpData->Size < 4) {
        XAVC_ERROR("EssenceSourceXAVC::GetEssenceData - edit unit without its flag word");
        return mxflib::DataChunkPtr();
    }
    if (mpIndexManager) {
        // The flag word is the last four bytes, lowest byte first. It is assembled byte by byte,
        // so neither the alignment of the data nor the byte order of the machine matters.
        const mxflib::UInt8* tail = mpData->Data + mpData->Size - 4;
        const mxflib::UInt32 flags = static_cast<mxflib::UInt32>(tail[0]) |
                                     (static_cast<mxflib::UInt32>(tail[1]) << 8) |
                                     (static_cast<mxflib::UInt32>(tail[2]) << 16) |
                                     (static_cast<mxflib::UInt32>(tail[3]) << 24);
        // A frame with bit 0x40 becomes the new reference before the offset is taken, so its own
        // offset is 0. If the last such frame was at position 10, the frame at 13 gets 10 - 13 =
        // -3.
        if (flags & 0x40)
            mLastKeyFrame = mCurrentPosition;
        mxflib::Int64 offset = mLastKeyFrame - mCurrentPosition;
        mxflib::UInt8 entryFlags = static_cast<mxflib::UInt8>(flags & 0xFF);
        // The index entry holds the offset in a signed byte, which reaches down to -128. A frame
        // 129 positions after its key frame would need -129, so it gets 127 together with flag
        // 0x04 instead of a wrapped value.
        if (offset < -128) {
            offset = 127;
            entryFlags |= 0x04;
        }
        mpIndexManager->OfferFlags(mCurrentPosition, static_cast<mxflib::Int8>(offset), entryFlags, 0);
    }
    // The word is cut off whether or not an index manager is present, so it never reaches the
    // file. mDataSize follows the new length.
    mpData->Resize(mpData->Size - 4);
    mDataSize = static_cast<mxflib::Int32>(mpData->Size);
    return mpData;
}

mxflib::UInt32 EssenceSourceXAVC::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
    // Zero stands for edit units of varying size.
    if (!mConstantSize)
        return 0;
    // The 20 bytes are a 16-byte KLV key and the four-byte length. A 223232-byte frame makes
    // 223252, which on a 512-byte grid becomes 437 * 512 = 223744.
    return CalcNextMultiple(static_cast<mxflib::UInt32>(mDataSize) + 20, kagSize);
}

// ---------------------------------------------------------------------------
// Base

EssenceTypeXavcBase::EssenceTypeXavcBase(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip)
{
    mTrackCount = 1;
    mIsCbr = true;
    mName = "XAVC essence";
}

bool EssenceTypeXavcBase::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                                              mxflib::Int32 filledSize)
{
    // The index manager and flag-word handling of the source depend on this constant-size setting,
    // which is fixed for the source's lifetime.
    std::shared_ptr<EssenceSourceXAVC> source(new (std::nothrow) EssenceSourceXAVC(editRate, mConstantEditUnitSize));
    if (!source) {
        XAVC_ERROR("EssenceTypeXavcBase::CreateEssenceSource - new EssenceSourceXAVC() failed");
        return false;
    }
    source->SetDataSize(filledSize);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        XAVC_ERROR("EssenceTypeXavcBase::CreateEssenceSource - BuildEssenceDescriptor() failed!");
        return false;
    }
    // Both lists grow only after source and descriptor exist, so a failure adds to neither, and
    // entries added here stay paired by position.
    mEssenceSources.push_back(source);
    mDescriptors.push_back(descriptor);
    return true;
}

int EssenceTypeXavcBase::GetCodedFrameSize() const
{
    if (!mpClip) {
        XAVC_ERROR("EssenceTypeXavcBase::GetCodedFrameSize - !mpClip");
        return 0;
    }
    const double fps = mpClip->GetFrameRate();
    // Exact 25 and 50 fps have larger frames than the other rates in the HD classes that use this:
    // Class 100 at 1920 takes 559104 bytes at 25 fps and 462848 at 29.97. The 4K sizes do not
    // depend on the rate.
    const bool whole = fps == 25.0 || fps == 50.0;
    switch (mpClip->GetPixel()) {
    case kHdClass50: return fps == 25.0 ? 271360 : 223232;
    case kHdClass100:
        if (mpClip->GetX() == 1280)
            return fps == 50.0 ? 279040 : 230912;
        return whole ? 559104 : 462848;
    case kHdClass200: return whole ? 1134592 : 943104;
    case k4kClass100: return 462848;
    case k4kClass300: return 1250304;
    case k4kClass480: return 1999872;
    default: return 0;
    }
}

int EssenceTypeXavcBase::GetLevel() const
{
    if (!mpClip) {
        XAVC_ERROR("EssenceTypeXavcBase::GetLevel - !mpClip");
        return 0;
    }
    const int P = mpClip->GetPixel();
    const int W = mpClip->GetX();
    const double fps = mpClip->GetFrameRate();
    if (P == kHdClass50)
        return 40;
    // At 1920 wide, 50 fps is the first rate to need 42; a 1280-wide clip stays at 41 whatever its
    // rate.
    if (P == kHdClass100)
        return W < 1920 || fps < 50 ? 41 : 42;
    if (P == kHdClass200)
        return fps < 50 ? 41 : 50;
    // The threshold differs by width: at exactly 50 fps a 2048-wide clip is still 42, while at
    // 29.97 fps a 3840-wide clip is 51 and a 4096-wide one already 52. Any other width falls
    // through to the error and -1.
    if (P >= 194 && P <= 199) {
        if (W == 2048)
            return fps > 50 ? 50 : 42;
        if (W == 3840)
            return fps < 50 ? 51 : 52;
        if (W == 4096)
            return fps < 29 ? 51 : 52;
    }
    XAVC_ERROR("EssenceTypeXavcBase::GetLevel - Unsupported pixel type");
    return -1;
}

bool EssenceTypeXavcBase::SetAvcSubDescriptorItems(const mxflib::MDObjectPtr& pDescriptor)
{
    if (!pDescriptor || !mpClip) {
        XAVC_ERROR("EssenceTypeXAVC::SetAvcSubDescriptorItems - !pDescriptor || !mpClip");
        return false;
    }
    const bool progressive = mpClip->GetFields() == OmekFieldsProgressive;
    // The rate is rounded to a whole number first, so 29.97 counts as 30: Class 50 gives 30 *
    // 223232 * 8 = 53575680 bits per second. The product is formed in 64 bits and narrowed
    // afterwards.
    const mxflib::UInt32 bitRate = static_cast<mxflib::UInt32>(
        static_cast<mxflib::UInt64>(static_cast<int>(mpClip->GetFrameRate() + 0.5)) *
        static_cast<mxflib::UInt64>(GetCodedFrameSize()) * 8u);
    pDescriptor->SetUInt("AVCConstantBPictureFlag", 1);
    pDescriptor->SetUInt("AVCCodedContentKind", progressive ? 1 : 3);
    pDescriptor->SetUInt("AVCClosedGOPIndicator", 1);
    pDescriptor->SetUInt("AVCIdenticalGOPIndicator", 1);
    // A GOP of one picture without B pictures is what intra-only coding means; the closed and
    // identical GOP marks and the zero decoding delay agree with it.
    pDescriptor->SetUInt("AVCMaximumGOPSize", 1);
    pDescriptor->SetUInt("AVCMaximumBPictureCount", 0);
    // Frames of one fixed size make the peak and the average rate equal, so both items take the
    // same value.
    pDescriptor->SetUInt("AVCMaximumBitrate", bitRate);
    pDescriptor->SetUInt("AVCAverageBitrate", bitRate);
    // H.264 profile numbers: 110 is High 10 and 122 is High 4:2:2.
    pDescriptor->SetUInt("AVCProfile", mpClip->GetPixel() == kHdClass50 ? 110 : 122);
    pDescriptor->SetUInt("AVCProfileConstraint", 16);
    pDescriptor->SetUInt("AVCLevel", static_cast<mxflib::UInt32>(GetLevel()) & 0xFF);
    pDescriptor->SetUInt("AVCDecodingDelay", 0);
    pDescriptor->SetUInt("AVCMaximumRefFrames", 0);
    const mxflib::UInt32 parameterSets = mpClip->GetX() < 2048 ? 160 : 32;
    pDescriptor->SetUInt("AVCSequenceParameterSetFlag", parameterSets);
    pDescriptor->SetUInt("AVCPictureParameterSetFlag", parameterSets);
    return true;
}

bool EssenceTypeXavcBase::BaseBuildEssenceDescriptor(const mxflib::MDObjectPtr& pDescriptor)
{
    if (!pDescriptor || !mpClip) {
        XAVC_ERROR("EssenceTypeXavcBase::BaseBuildEssenceDescriptor - !pDescriptor || !mpClip");
        return false;
    }
    const int P = mpClip->GetPixel();
    const int W = mpClip->GetX();
    const double fps = mpClip->GetFrameRate();
    const bool progressive = mpClip->GetFields() == OmekFieldsProgressive;
    if (!SetGenericDescriptorItems(pDescriptor))
        XAVC_ERROR("EssenceTypeXavcBase::BaseBuildEssenceDescriptor - SetGenericDescriptorItems() failed");
    // H.264 stores whole 16-line macroblock rows, so 1080 lines occupy 68 * 16 = 1088, or 544 in
    // each field when interlaced. Set after the generic items so that this value stands.
    if (mpClip->GetY() == 1080)
        pDescriptor->SetUInt("StoredHeight", progressive ? 1088 : 544);
    // Class 50 is coded 1440 samples wide, whatever width the clip reports.
    if (P == kHdClass50)
        for (const char* name : {"StoredWidth", "SampledWidth", "DisplayWidth"})
            pDescriptor->SetUInt(name, 1440);
    pDescriptor->SetString("TransferCharacteristic", kBt709Transfer);

    int cc = 0, ff = 0;
    if (P == kHdClass50) {
        cc = 0x21;
        ff = HdLayoutCode(fps, progressive);
    } else if (P == kHdClass100) {
        cc = 0x31;
        ff = W == 1280 ? (fps == 50.0 ? 0x09 : 0x08) : HdLayoutCode(fps, progressive);
    } else if (P == k4kClass100 || P == k4kClass300 || P == k4kClass480) {
        cc = 0x30;
        ff = 0x01;
    } else {
        XAVC_ERROR("EssenceTypeXavcBase::BaseBuildEssenceDescriptor - ret->SetUInt( PictureEssenceCoding_UL ): "
                   "unsupported pixel type");
    }
    char coding[64];
    // The last two bytes of the label carry class and layout: Class 50 at 25 fps interlaced ends
    // in 21.02. The text is 47 characters long and fits the buffer with its terminator.
    std::snprintf(coding, sizeof coding, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.%02x.%02x", cc, ff);
    pDescriptor->SetString("PictureEssenceCoding", coding);
    pDescriptor->SetString("EssenceContainer", kAvcContainer);
    if (!SetCDCIDescriptorItems(pDescriptor))
        XAVC_ERROR("EssenceTypeXavcBase::BaseBuildEssenceDescriptor - SetCDCIDescriptorItems() failed");
    // Class 50 is 4:2:0, so its vertical subsampling is set after the general CDCI items, which
    // must not overwrite it.
    if (P == kHdClass50) {
        pDescriptor->SetUInt("VerticalSubsampling", 2);
        pDescriptor->SetUInt("ColorSiting", 6);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The two descriptor forms

mxflib::MDObjectPtr EssenceTypeXAVC::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32)
{
    if (!mpClip) {
        XAVC_ERROR("EssenceTypeXAVC::BuildEssenceDescriptor - !mpClip");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr avc(new (std::nothrow) mxflib::MDObject(std::string("AVCSubDescriptor")));
    // An object without a type counts as a failed creation, just like a null one.
    if (!avc || !avc->GetType()) {
        XAVC_ERROR("EssenceTypeXAVC::BuildEssenceDescriptor - new MDObject( AVCSubDescriptor_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    if (!SetAvcSubDescriptorItems(avc)) {
        XAVC_ERROR("EssenceTypeXAVC::BuildEssenceDescriptor - SetAvcSubDescriptorItems() failed");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr d(new (std::nothrow) mxflib::MDObject(std::string("CDCIEssenceDescriptor")));
    if (!d || !d->GetType()) {
        XAVC_ERROR("EssenceTypeXAVC::BuildEssenceDescriptor - new MDObject( CDCIEssenceDescriptor_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr link = d->AddChild(std::string("SubDescriptors"));
    if (!link) {
        XAVC_ERROR("EssenceTypeXAVC::BuildEssenceDescriptor - AddChild( SubDescriptors_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    // The picture descriptor refers to the sub-descriptor through this link, so the sub-descriptor
    // is filled beforehand and a failed link ends the build.
    if (!link->AddRef(avc)) {
        XAVC_ERROR("EssenceTypeXAVC::BuildEssenceDescriptor - p_link->MakeRef( p_avc_sub_descriptor ) failed");
        return mxflib::MDObjectPtr();
    }
    if (!BaseBuildEssenceDescriptor(d))
        XAVC_ERROR("EssenceTypeXAVC::BuildEssenceDescriptor - SetGenericDescriptorItems() failed");
    return d;
}

mxflib::MDObjectPtr EssenceTypeXavcLegacy::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*,
                                                                  mxflib::Int32)
{
    if (!mpClip) {
        XAVC_ERROR("EssenceTypeXavcLegacy::BuildEssenceDescriptor - !mpClip");
        return mxflib::MDObjectPtr();
    }
    // The older form has no sub-descriptor, so profile, level and bit rate are not written; the
    // picture items come from the same base routine.
    mxflib::MDObjectPtr d(new (std::nothrow) mxflib::MDObject(std::string("MPEG2VideoDescriptor")));
    if (!d || !d->GetType()) {
        XAVC_ERROR("EssenceTypeXavcLegacy::BuildEssenceDescriptor - new MDObject( MPEG2VideoDescriptor_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    if (!BaseBuildEssenceDescriptor(d))
        XAVC_ERROR("EssenceTypeXavcLegacy::BuildEssenceDescriptor - SetGenericDescriptorItems() failed");
    return d;
}
