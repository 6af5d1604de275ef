/*
 * Wraps MPEG-2 video for an MXF file, either as frames stuffed to a constant size or as frames of
 * varying size with an index entry each. The clip's pixel type selects the form when the type
 * object is built. CreateEssenceSource() fixes the constant size where there is one, and a
 * sub-parser derives the descriptor from the first frame. For varying sizes, GetEssenceData()
 * parses each picture's headers and feeds a counter that runs across calls, so frames have to pass
 * through it once and in stored order.
 */
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"

#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfLibExtension.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

// The log code here is the line number; messages that report a value, such as a frame size or
// picture type, call the log directly.
#define MPEG_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_MPEG2VES_SOURCE text)

namespace {

constexpr int kMpeg422Intra100 = 204;

} // namespace

// The bytes one frame takes at the pixel type's bit rate, rounded up. 50 Mbit/s gives 250000 bytes
// at 25 frames per second and 208542 at 30000/1001. The result is 0 for a null clip, a rate that
// is not positive or a pixel type outside the table.
mxflib::Int32 Mpeg2NominalFrameBytes(const OmekIo* clip)
{
    if (!clip || clip->GetFrameRate() <= 0)
        return 0;
    double bits = 0;
    switch (clip->GetPixel()) {
    case 122: case 189: bits = 50e6; break;
    case 123: bits = 40e6; break;
    case 124: bits = 30e6; break;
    case 125: bits = 25e6; break;
    case kMpeg422Intra100: bits = 100e6; break;
    default: return 0;
    }
    // Taking off a millionth before rounding up keeps floating-point noise from turning an exact
    // 250000 into 250001.
    return static_cast<mxflib::Int32>(std::ceil(bits / 8.0 / clip->GetFrameRate() - 1e-6));
}

// ---------------------------------------------------------------------------
// Source

EssenceSourceMpeg2ves::EssenceSourceMpeg2ves(mxflib::Rational editRate, bool isD10, bool constantSize)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate), mIsD10(isD10), mConstantSize(constantSize)
{
    SetGCEssenceType(isD10 ? 0x05 : 0x15);
    SetGCElementType(isD10 ? 0x01 : 0x05);
    mBerSize = 4;
}

mxflib::UInt32 EssenceSourceMpeg2ves::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
    if (!mConstantSize)
        return 0;
    // The frame size comes from mConstantBytes: 250000 bytes with the 20 of key and length make
    // 250020, or 250368 on a grid of 512.
    return CalcNextMultiple(static_cast<mxflib::UInt32>(mConstantBytes) + 20, kagSize);
}

void EssenceSourceMpeg2ves::SetDataSize(mxflib::Int32 size)
{
    QemMxf::MxfEssenceSource::SetDataSize(size);
    // Kept in a member of its own, so the size to stuff to does not depend on the base class's
    // view of the current frame.
    mConstantBytes = size;
}

// Reports the size the frame will have after stuffing, so that it matches what GetEssenceData()
// returns: with a constant size of 250000, a frame of 249000 bytes is reported as 250000. Larger
// frames are reported as they are.
std::size_t EssenceSourceMpeg2ves::GetEssenceDataSize()
{
    const std::size_t size = QemMxf::MxfEssenceSource::GetEssenceDataSize();
    if ((mIsD10 || mConstantSize) && mConstantBytes > 0 && size < static_cast<std::size_t>(mConstantBytes))
        return static_cast<std::size_t>(mConstantBytes);
    return size;
}

mxflib::DataChunkPtr EssenceSourceMpeg2ves::GetEssenceData(std::size_t size, std::size_t maxSize)
{
    if (mIsD10 || mConstantSize) {
        // Every element has the constant size the index counts with: a
        // shorter frame is stuffed with zero bytes after its picture data.
        mxflib::DataChunkPtr data = QemMxf::MxfEssenceSource::GetEssenceData(size, maxSize);
        // Without a known constant size the frame passes through unchanged.
        if (data && mConstantBytes > 0) {
            const std::size_t constant = static_cast<std::size_t>(mConstantBytes);
            if (data->Size < constant && !data->Resize(constant)) {
                MPEG_ERROR("EssenceSourceMpeg2ves::GetEssenceData - frame could not be stuffed to the constant size");
                return mxflib::DataChunkPtr();
            }
            // A frame that is too long is logged with its byte count and returned uncut.
            if (data->Size > constant)
                GlobalOmekLog.Log(OmekLogError, static_cast<int>(data->Size),
                                  OMEK_MXF_ESSENCE_MPEG2VES_SOURCE
                                  "EssenceSourceMpeg2ves::GetEssenceData - frame larger than the constant size");
        }
        return data;
    }
    if (mEndOfData || !mDataPending || !mpIndexManager || !mpData) {
        MPEG_ERROR("EssenceSourceMpeg2ves::GetEssenceData - mAtEndOfData || !mNewData || !mpManager || !mpData");
        return mxflib::DataChunkPtr();
    }
    // Cleared before the headers are parsed, so a frame that fails below is given up and not
    // offered again.
    mDataPending = false;
    int pictureType = 0, temporalReference = 0;
    bool sequenceHeader = false, gopHeader = false;
    GopTimeCode gop{};
    if (!Mpeg2ParseFrameInfo(static_cast<int>(mpData->Size), mpData->Data, &pictureType, &temporalReference,
                             &sequenceHeader, &gopHeader, &gop)) {
        MPEG_ERROR("EssenceSourceMpeg2ves::GetEssenceData - mediacodecs::VideoStreamParserIf::MpegFrameInfo() failed");
        return mxflib::DataChunkPtr();
    }
    mxflib::Mpeg2IndexEntry entry;
    // The counter turns picture type and temporal reference into index values and remembers the
    // stream's course between calls. A skipped or repeated frame would shift the entries after it.
    if (!mIndexCounter.Next(mCurrentPosition, pictureType, temporalReference, sequenceHeader, gopHeader,
                            gop.closedGop != 0, &entry)) {
        GlobalOmekLog.Log(OmekLogError, pictureType,
                          OMEK_MXF_ESSENCE_MPEG2VES_SOURCE "EssenceSourceMpeg2ves::GetEssenceData - Unknown picture type");
        return mxflib::DataChunkPtr();
    }
    mpIndexManager->OfferKeyFrame(mCurrentPosition, entry.KeyFrameOffset, entry.Flags);
    // If the offset does not fit its byte, only that item is left out; the key-frame entry stands
    // and the frame is still returned.
    if (entry.HasTemporalOffset)
        mpIndexManager->OfferTemporalOffset(entry.DisplayPosition, entry.TemporalOffset);
    else
        GlobalOmekLog.Log(OmekLogError, temporalReference,
                          OMEK_MXF_ESSENCE_MPEG2VES_SOURCE
                          "EssenceSourceMpeg2ves::GetEssenceData - temporal offset beyond one byte, not indexed");
    return mpData;
}

// ---------------------------------------------------------------------------
// Types

EssenceTypeMpeg2ves::EssenceTypeMpeg2ves(OmekIo* clip)
    : OmekMxfEssenceTypeVideo(clip),
      mIsD10(clip && OmekIo::IsImxPixelType(clip->GetPixel())),
      mConstantEditUnitSize(mIsD10 || (clip && clip->GetPixel() == kMpeg422Intra100))
{
    mTrackCount = 1;
    // Constant for IMX pixel types and for pixel type 204; with a null clip both flags are false
    // and the varying-size form is chosen.
    mIsCbr = mConstantEditUnitSize;
    mName = mIsD10 ? "D10 video essence" : "MPEG2 VES essence";
}

bool EssenceTypeMpeg2ves::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                                              mxflib::Int32 filledSize)
{
    std::shared_ptr<EssenceSourceMpeg2ves> source(
        new (std::nothrow) EssenceSourceMpeg2ves(editRate, mIsD10, mConstantEditUnitSize));
    if (!source) {
        MPEG_ERROR("EssenceTypeMpeg2ves::CreateEssenceSource - new EssenceSourceMpeg2ves() failed!");
        return false;
    }
    // The constant size is the nominal frame size of the bit rate: the
    // encoder's first frame can fall short of it.
    if (mConstantEditUnitSize)
        source->SetDataSize(std::max(filledSize, Mpeg2NominalFrameBytes(mpClip)));
    // The source goes into the list before the descriptor is built, so the failure branch has to
    // take it out again; otherwise the two lists would no longer match by index.
    mEssenceSources.push_back(source);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        MPEG_ERROR("EssenceTypeMpeg2ves::CreateEssenceSource - mpEssenceSourceVideo->BuildEssenceDescriptor() failed!");
        mEssenceSources.pop_back();
        return false;
    }
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeMpeg2ves::BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                                                mxflib::Int32 filledSize)
{
    mxflib::DataChunkPtr data(new (std::nothrow) mxflib::DataChunk());
    // An empty first frame is let through as an empty chunk, while a positive size without a
    // buffer is an error.
    if (!data || (filledSize > 0 && (!buffer || !data->Set(static_cast<std::size_t>(filledSize), buffer)))) {
        MPEG_ERROR("EssenceTypeMpeg2ves::BuildEssenceDescriptor - new DataChunk() failed!");
        return mxflib::MDObjectPtr();
    }
    std::unique_ptr<mxflib::QEM_Base_MPEG2_VES_EssenceSubParser> parser;
    // Both parsers are driven through their common base, so the shared options below are set once.
    // The unknown duration is handed over only on the branch that is not D10.
    if (mIsD10) {
        parser.reset(new (std::nothrow) mxflib::QEM_D10_EssenceSubParser(mpClip));
        if (!parser) {
            MPEG_ERROR("EssenceTypeMpeg2ves::BuildEssenceDescriptor - new QEM_D10_EssenceSubParser() failed");
            return mxflib::MDObjectPtr();
        }
    } else {
        parser.reset(new (std::nothrow) mxflib::QEM_MPEG2_VES_EssenceSubParser(mpClip));
        if (!parser) {
            MPEG_ERROR("EssenceTypeMpeg2ves::BuildEssenceDescriptor - new QEM_MPEG2_VES_EssenceSubParser() failed");
            return mxflib::MDObjectPtr();
        }
        parser->SetUnknownDuration(mUnknownDuration);
    }
    parser->SetWriteSignalStandard(mWriteSignalStandard);
    parser->SetWriteStoredF2Offset(mWriteStoredF2Offset);
    parser->SetWriteTransferCharacteristic(mWriteTransferCharacteristic);
    parser->SetWriteImageAlignmentOffset(mWriteImageAlignmentOffset);
    parser->SetWriteImageStartEndOffset(mWriteImageStartEndOffset);
    parser->SetWriteFieldDominance(mWriteFieldDominance);
    parser->SetWriteReversedByteOrder(mWriteReversedByteOrder);
    parser->SetWritePaddingBits(mWritePaddingBits);
    parser->SetWriteReferenceLevels(mWriteReferenceLevels);
    parser->SetWriteColorRange(mWriteColorRange);
    // The options about GOP structure and the intra-only label go to the long-GOP parser alone;
    // for D10 they are ignored, whatever the type's settings.
    if (!mIsD10) {
        parser->SetWriteSingleSequence(mWriteSingleSequence);
        parser->SetWriteConstantBFrames(mWriteConstantBFrames, mConstantBFramesValue);
        parser->SetWriteClosedGOP(mWriteClosedGOP);
        parser->SetWriteIdenticalGOP(mWriteIdenticalGOP, mIdenticalGOPValue);
        parser->SetWriteMaxGOP(mWriteMaxGOP);
        parser->SetWriteBPictureCount(mWriteBPictureCount);
        parser->SetIntraOnlyCodingLabel(mIntraOnlyCodingLabel);
    }
    parser->SetEditRate(editRate);
    // All options have to be set by now, as this call builds the descriptor.
    mxflib::MDObjectPtr d = parser->BuildVideoDescriptor(data);
    if (d) {
        // The parsed aspect decides the active format descriptor: true for 16:9, false for 4:3.
        // Only these exact pairs match, so an unreduced 1920:1080 or a missing aspect leaves it
        // unset.
        mxflib::MDObjectPtr aspect = d->Child(std::string("AspectRatio"));
        if (aspect) {
            const mxflib::Int32 n = aspect->GetInt("Numerator");
            const mxflib::Int32 m = aspect->GetInt("Denominator");
            if (n == 16 && m == 9)
                SetActiveFormatDescriptor(d, true);
            else if (n == 4 && m == 3)
                SetActiveFormatDescriptor(d, false);
        }
    }
    return d;
}

mxflib::MDObjectPtr EssenceTypeMpeg2vesXDCamhdLegacy::BuildEssenceDescriptor(mxflib::Rational editRate,
                                                                             const mxflib::UInt8* buffer,
                                                                             mxflib::Int32 filledSize)
{
    mxflib::MDObjectPtr d = EssenceTypeMpeg2ves::BuildEssenceDescriptor(editRate, buffer, filledSize);
    // Only a siting of 6 is replaced. The default of 0 makes a missing item fail the test, so none
    // is added.
    if (d && d->GetUInt("ColorSiting", 0) == 6)
        d->SetUInt("ColorSiting", 255);
    return d;
}

mxflib::MDObjectPtr EssenceTypeMpeg2vesXDCamImxLegacy::BuildEssenceDescriptor(mxflib::Rational editRate,
                                                                             const mxflib::UInt8* buffer,
                                                                             mxflib::Int32 filledSize)
{
    mxflib::MDObjectPtr d = EssenceTypeMpeg2ves::BuildEssenceDescriptor(editRate, buffer, filledSize);
    // Set whatever the parser wrote, and added if it wrote none, unlike the conditional change in
    // the class above.
    if (d)
        d->SetUInt("ColorSiting", 4);
    return d;
}
