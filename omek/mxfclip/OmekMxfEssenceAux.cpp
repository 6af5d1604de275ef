/*
 * Feeds ancillary data to the MXF writer as one data-track element per frame. The type object
 * creates a source and its matching descriptor from the clip's raster; the source then turns each
 * pending frame header into an element through OmekMxfAnc::BuildElement and hands it out as a
 * chunk. The constant edit unit choice made at construction runs through both: it fixes the
 * element size and with it the bytes per edit unit that the source reports.
 */
#include "omek/mxfclip/OmekMxfEssenceAux.h"

#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfAnc.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

#define AUX_TYPE_ERROR(function, text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_AUX_SOURCE function " - " text)

// Must equal the size BuildElement cuts or pads to, which is a separate constant in its own source
// file; otherwise the reported edit unit size would not match the data.
constexpr mxflib::UInt32 kFixedElementSize = 2048;
// A fixed element with its 16-byte key and 4-byte length.
constexpr mxflib::UInt32 kFixedKlvSize = kFixedElementSize + 16 + 4;

// The two labels differ only in byte 14: 0e for ANC, 0d for VBI.
const char* const kAncContainer = "06.0e.2b.34.04.01.01.09.0d.01.03.01.02.0e.00.00";
const char* const kVbiContainer = "06.0e.2b.34.04.01.01.09.0d.01.03.01.02.0d.00.00";

} // namespace

// ---------------------------------------------------------------------------
// Source

EssenceSourceAux::EssenceSourceAux(const mxflib::MDObjectPtr& descriptor, mxflib::Rational editRate, int width,
                                   int height, bool progressive)
    : QemMxf::MxfEssenceSource(descriptor, editRate), mWidth(width), mHeight(height), mProgressive(progressive)
{
    SetGCEssenceType(0x17);
    SetGCElementType(0x02);
    mCanIndex = true;
    // Matches the 4 length bytes counted in kFixedKlvSize, so the two have to change together.
    mBerSize = 4;
}

mxflib::DataChunkPtr EssenceSourceAux::GetEssenceData(std::size_t, std::size_t)
{
    if (mEndOfData || !mDataPending)
        return mxflib::DataChunkPtr();
    // Cleared before anything can fail, so a frame is tried once and the next call returns a null
    // chunk until new data is pending.
    mDataPending = false;
    if (!mpData) {
        AUX_TYPE_ERROR("EssenceSourceAux::GetEssenceData", "!mpData");
        return mxflib::DataChunkPtr();
    }
    // A frame without data still yields an element, with a line count of 0: 2 bytes, or 2048 zero
    // bytes in fixed size. This keeps the track in step with the other frames.
    const bool empty = !mpData->Data || mDataSize <= 0;
    const std::size_t size = empty ? 0 : std::min<std::size_t>(mpData->Size, static_cast<std::size_t>(mDataSize));
    // Failures are logged by the element builder.
    if (!OmekMxfAnc::BuildElement(empty ? nullptr : mpData->Data, static_cast<int>(size), mHeight, mProgressive,
                                  mAncAutoPreserveMode, mFixedSize, mElement))
        return mxflib::DataChunkPtr();
    mxflib::DataChunkPtr chunk(new (std::nothrow) mxflib::DataChunk(mElement.size(), mElement.data()));
    if (!chunk || chunk->Size != mElement.size()) {
        AUX_TYPE_ERROR("EssenceSourceAux::GetEssenceData", "!new (std::nothrow) DataChunk( data_size )");
        return mxflib::DataChunkPtr();
    }
    return chunk;
}

mxflib::UInt32 EssenceSourceAux::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
    // The fixed case starts from 2048 + 16 + 4 = 2068 bytes; 0 tells the caller that the size
    // varies.
    return mFixedSize ? CalcNextMultiple(kFixedKlvSize, kagSize) : 0;
}

// ---------------------------------------------------------------------------
// Type

EssenceTypeAux::EssenceTypeAux(OmekIo* clip, bool constantEditUnitSize)
    : OmekMxfEssenceType(clip), mConstantEditUnitSize(constantEditUnitSize)
{
    mTrackCount = 1;
    mIsCbr = constantEditUnitSize;
    mName = "SMPTE 436M MXF-GC Generic VBI/ANC Data Mapping Undefined Payload";
}

bool EssenceTypeAux::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                                         mxflib::Int32 filledSize)
{
    // Without a clip the raster is 0 x 0 and interlaced; height 0 gives a field-2 line offset of
    // 0.
    const int width = mpClip ? std::max(0, mpClip->GetX()) : 0;
    const int height = mpClip ? std::max(0, mpClip->GetY()) : 0;
    const bool progressive = mpClip && mpClip->GetFields() == OmekFieldsProgressive;
    std::shared_ptr<EssenceSourceAux> source(new (std::nothrow)
                                                 EssenceSourceAux(mxflib::MDObjectPtr(), editRate, width, height,
                                                                  progressive));
    if (!source) {
        AUX_TYPE_ERROR("EssenceTypeAux::CreateEssenceSource", "new EssenceSourceAux() failed!");
        return false;
    }
    if (mConstantEditUnitSize) {
        source->SetDataSize(filledSize);
        source->SetFixedSize(true);
    }
    // This flag becomes BuildElement's captionsOnly: when set, packets other than DID 0x61 with
    // SDID 1 or 2 are dropped.
    source->SetAncAutoPreserveMode(mAncAutoPreserveMode);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        AUX_TYPE_ERROR("EssenceTypeAux::CreateEssenceSource", "BuildEssenceDescriptor() failed!");
        return false;
    }
    // Both lists grow only after source and descriptor exist, so a failure leaves neither with an
    // entry lacking its partner.
    mEssenceSources.push_back(source);
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeAux::BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8*,
                                                           mxflib::Int32)
{
    mxflib::MDObjectPtr descriptor(new (std::nothrow)
                                       mxflib::MDObject(mIsAnc ? "ANCDataDescriptor" : "VBIDataDescriptor"));
    if (!descriptor || !descriptor->GetType()) {
        AUX_TYPE_ERROR("EssenceTypeAux::BuildEssenceDescriptor",
                       "new MDObjectr( ANCDataDescriptor_UL or VBIDataDescriptor_UL ) failed!");
        return mxflib::MDObjectPtr();
    }
    // Two 32-bit values need at most 11 characters each, so with slash and terminator 24 bytes
    // suffice; 25 fps gives "25/1".
    char rate[32];
    std::snprintf(rate, sizeof rate, "%d/%d", editRate.Numerator, editRate.Denominator);
    descriptor->SetString("SampleRate", rate);
    // Follows the same mIsAnc choice as the descriptor class above; the pair must agree.
    descriptor->SetString("EssenceContainer", mIsAnc ? kAncContainer : kVbiContainer);
    if (mUnknownDuration)
        descriptor->SetInt64("ContainerDuration", -1);
    return descriptor;
}
