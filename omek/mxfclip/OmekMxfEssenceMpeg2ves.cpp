#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"

#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfLibExtension.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <memory>
#include <new>

#define MPEG_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_MPEG2VES_SOURCE text)

namespace {

constexpr int kMpeg422Intra100 = 204;

} // namespace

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
    return CalcNextMultiple(static_cast<mxflib::UInt32>(mDataSize) + 20, kagSize);
}

mxflib::DataChunkPtr EssenceSourceMpeg2ves::GetEssenceData(std::size_t size, std::size_t maxSize)
{
    if (mIsD10 || mConstantSize)
        return QemMxf::MxfEssenceSource::GetEssenceData(size, maxSize);
    if (mEndOfData || !mDataPending || !mpIndexManager || !mpData) {
        MPEG_ERROR("EssenceSourceMpeg2ves::GetEssenceData - mAtEndOfData || !mNewData || !mpManager || !mpData");
        return mxflib::DataChunkPtr();
    }
    mDataPending = false;
    int pictureType = 0, temporalReference = 0;
    bool sequenceHeader = false, gopHeader = false;
    GopTimeCode gop{};
    if (!Mpeg2ParseFrameInfo(static_cast<int>(mpData->Size), mpData->Data, &pictureType, &temporalReference,
                             &sequenceHeader, &gopHeader, &gop)) {
        MPEG_ERROR("EssenceSourceMpeg2ves::GetEssenceData - mediacodecs::VideoStreamParserIf::MpegFrameInfo() failed");
        return mxflib::DataChunkPtr();
    }
    if (gopHeader) {
        mFramesSinceGop = 0;
        mClosedGop = gop.closedGop != 0;
    }
    mxflib::UInt8 flags;
    switch (pictureType) {
    case 1:
        mPreviousIPosition = mLastIPosition;
        mLastIPosition = mCurrentPosition;
        mITemporalReference = temporalReference;
        flags = 0x00;
        break;
    case 2:
        flags = 0x22;
        break;
    case 3:
        flags = mClosedGop && temporalReference < mITemporalReference ? 0x13 : 0x33;
        break;
    default:
        GlobalOmekLog.Log(OmekLogError, pictureType,
                          OMEK_MXF_ESSENCE_MPEG2VES_SOURCE "EssenceSourceMpeg2ves::GetEssenceData - Unknown picture type");
        return mxflib::DataChunkPtr();
    }
    if (sequenceHeader) {
        flags |= 0x40;
        if (mClosedGop)
            flags |= 0x80;
    }
    // The key-frame offset of an index entry is one signed byte.
    mxflib::Int64 keyOffset =
        (temporalReference < mITemporalReference ? mPreviousIPosition : mLastIPosition) - mCurrentPosition;
    if (keyOffset < -128) {
        keyOffset = 127;
        flags |= 0x04;
    }
    mpIndexManager->OfferKeyFrame(mCurrentPosition, static_cast<mxflib::Int8>(keyOffset), flags);
    const mxflib::Int64 counter = mFramesSinceGop;
    const mxflib::Int64 displayPosition = mCurrentPosition + temporalReference - counter;
    const mxflib::Int64 temporalOffset = counter - temporalReference;
    if (temporalOffset >= -128 && temporalOffset <= 127)
        mpIndexManager->OfferTemporalOffset(displayPosition, static_cast<mxflib::Int8>(temporalOffset));
    else
        GlobalOmekLog.Log(OmekLogError, temporalReference,
                          OMEK_MXF_ESSENCE_MPEG2VES_SOURCE
                          "EssenceSourceMpeg2ves::GetEssenceData - temporal offset beyond one byte, not indexed");
    ++mFramesSinceGop;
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
    if (mConstantEditUnitSize)
        source->SetDataSize(filledSize);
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
    if (!data || (filledSize > 0 && (!buffer || !data->Set(static_cast<std::size_t>(filledSize), buffer)))) {
        MPEG_ERROR("EssenceTypeMpeg2ves::BuildEssenceDescriptor - new DataChunk() failed!");
        return mxflib::MDObjectPtr();
    }
    std::unique_ptr<mxflib::QEM_Base_MPEG2_VES_EssenceSubParser> parser;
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
    mxflib::MDObjectPtr d = parser->BuildVideoDescriptor(data);
    if (d) {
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
    if (d && d->GetUInt("ColorSiting", 0) == 6)
        d->SetUInt("ColorSiting", 255);
    return d;
}

mxflib::MDObjectPtr EssenceTypeMpeg2vesXDCamImxLegacy::BuildEssenceDescriptor(mxflib::Rational editRate,
                                                                             const mxflib::UInt8* buffer,
                                                                             mxflib::Int32 filledSize)
{
    mxflib::MDObjectPtr d = EssenceTypeMpeg2ves::BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (d)
        d->SetUInt("ColorSiting", 4);
    return d;
}
