#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekMxfAnc.h"

#include <algorithm>

#include "libqemmxf/MxfFileOp1aAs11.h"
#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/ULMap.h"
#include "omek/codec/AvDecoder.h"
#include "omek/mxfclip/SubtitleInfo.h"
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/VideoEncoder.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekFreeMxfSettings.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "qemcore/FrameSizes.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Utilities.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

using namespace mxflib;

#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE text)
#define IMP_TRACE(number, text) GlobalOmekLog.Log(OmekLogTrace, (number), text)

namespace {

// An H.264 access unit carries a sequence parameter set before its first
// slice.
bool CarriesSequenceParameterSet(const std::uint8_t* data, int size)
{
    for (int at = 0; at + 3 < size; ++at) {
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1)
            continue;
        const int type = data[at + 3] & 0x1F;
        if (type == 7)
            return true;
        if (type >= 1 && type <= 5)
            return false;
        at += 2;
    }
    return false;
}

bool IsNtscRate(double rate) { return rate > 29 && rate < 30; }

bool IsXavcPixelType(int type) { return type >= 191 && type <= 199; }

// Bytes of one decoded frame; 0 for a raster whose frames would not fit a
// buffer (damaged descriptors give such sizes).
std::int64_t FrameBytes(int pixel, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const std::int64_t bytes = static_cast<std::int64_t>(OmekIo::GetLinePitch(pixel, width)) * height;
    return bytes > 0 && bytes <= (1LL << 30) ? bytes : 0;
}

std::string UmidHex(const UInt8* umid)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        text += digits[umid[i] >> 4];
        text += digits[umid[i] & 15];
    }
    return text;
}

VideoDataHandler* AsVideoHandler(const GCReadHandlerPtr& handler)
{
    return dynamic_cast<VideoDataHandler*>(handler.get());
}

}  // namespace

FreeMxfImp::FreeMxfImp(OmekFreeMxf* clip, bool hasAudio) : mOpenedWithAudio(hasAudio), mpClip(clip)
{
    // The MXF layer's files go through the clip-backed handles.
    mxflib::InstallOmekFileFactory();
    if (!QemMxf::LoadFreeMxfDictionary())
        IMP_ERROR("FreeMxfImp::FreeMxfImp - LoadFreeMxfDictionary() failed");
}

FreeMxfImp::~FreeMxfImp()
{
    // The AAC thread uses the readers: it ends first.
    StopAacDecoderThread();
    // Decoder first, then the handlers and readers, the table and the file,
    // in reverse order of acquisition; the reader goes last.
    ReleaseVideoDecoders();
    mpH264JumpDecoder.reset();
    // The file is closed before the objects read from it go.
    if (mpMxfFile)
        mpMxfFile->Close();
    mpAs11File.reset();
    mMcaLabels.clear();
    mpSystemItemDataHandler.reset();
    mpAncDataHandler.reset();
    mpVideoDataHandler.reset();
    mpThisGCReader.reset();
    mpBodyParser.reset();
    mpTable.reset();
    mpMxfFile.reset();
    mpMxfReader.reset();
}

// ---------------------------------------------------------------------------
// Code tables

int FreeMxfImp::MxflibVideoType2OmekPixelType(int videoType)
{
    static const int kPixel[42] = {
        0,   107, 126, 138, 137, 136, 142, 143, 168, 127, 128, 129, 133, 122, 123, 124, 96,  97,  98,  99,  100,
        101, 102, 103, 104, 105, 106, 185, 166, 167, 204, 190, 44,  59,  45,  205, 164, 165, 43,  194, 195, 196,
    };
    if (videoType < 1 || videoType > 41) {
        GlobalOmekLog.Log(OmekLogError, videoType,
                          OMEK_FREEMXFIMP_SOURCE "MxflibVideoType2OmekPixelType - Unknown video type");
        return 0;
    }
    return kPixel[videoType];
}

int FreeMxfImp::MxflibFileType2OmekFreeMxfFileType(int fileType)
{
    if (fileType >= 1 && fileType <= 25)
        return fileType;
    GlobalOmekLog.Log(OmekLogError, fileType,
                      OMEK_FREEMXFIMP_SOURCE "MxflibFileType2OmekFreeMxfFileType - Unknown mxf file type");
    return 0;
}

int FreeMxfImp::MxfFileType2IndexFlavour(int fileType)
{
    switch (fileType) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 11: case 12: case 13: return fileType;
    case 3: case 9: case 19: case 20: return 3;
    case 10: case 15: return 10;
    default: return 0;
    }
}

int FreeMxfImp::GfCamPixelType(std::int64_t editUnitSize, double frameRate)
{
    const bool ntsc = IsNtscRate(frameRate);
    if (editUnitSize <= (ntsc ? 126976 : 151552))
        return 124;
    if (editUnitSize <= (ntsc ? 167936 : 200704))
        return 123;
    if (editUnitSize <= (ntsc ? 208896 : 253952))
        return 122;
    return 107;
}

int FreeMxfImp::Jpeg2000Range(std::int64_t minRef, std::int64_t maxRef, int bits)
{
    if (minRef < 0 || maxRef < 0 || bits < 8)
        return 0;
    return ((minRef >> (bits - 8)) == 16 && (maxRef >> (bits - 8)) == 235) ? 2 : 1;
}

int FreeMxfImp::GetCBREditUnitSize(const OmekIo& rClip)
{
    const int pixel = rClip.mPixel;
    const bool ntsc = IsNtscRate(rClip.mFrameRate);
    switch (pixel) {
    case 96: case 98: case 102: case 104: return 917504;
    case 97: case 103: return 606208;
    case 99: case 100: return 458752;
    case 101: return 303104;
    case 106: return 188416;
    case 122: return ntsc ? 208896 : 253952;
    case 123: return ntsc ? 167936 : 200704;
    case 124: return ntsc ? 126976 : 151552;
    case 127: return DvFrameSize(100, rClip.mX, rClip.mY, rClip.mFrameRate);
    case 128: return DvFrameSize(50, rClip.mX, rClip.mY, rClip.mFrameRate);
    case 129: case 133: return DvFrameSize(25, rClip.mX, rClip.mY, rClip.mFrameRate);
    case 142: case 143: case 168: return avcintra::GetCompressedFrameSize(pixel, rClip.mY, rClip.mFrameRate);
    default:
        GlobalOmekLog.Log(OmekLogTrace, pixel, "FreeMxfImp::GetCBREditUnitSize - Unsupported pixel type.");
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Facts

int FreeMxfImp::GetOperationalPattern() const { return mpMxfReader ? mpMxfReader->mOperationalPattern : 0; }

int FreeMxfImp::GetMxfFileType() const
{
    // 0 until the reader has classified the file.
    if (!mpMxfReader || mpMxfReader->mFileType == 0)
        return 0;
    return MxflibFileType2OmekFreeMxfFileType(mpMxfReader->mFileType);
}

const unsigned char* FreeMxfImp::GetFilePackageUmid() const
{
    return mpMxfReader ? mpMxfReader->mFileUmid : nullptr;
}

int FreeMxfImp::GetWrappingType() const { return mpMxfReader ? mpMxfReader->mWrappingType : 0; }

// ---------------------------------------------------------------------------
// Opening

bool FreeMxfImp::SetMxfReaderOptions(OmekIo& rClip)
{
    if (!mpMxfReader) {
        IMP_ERROR("FreeMxfImp::SetMxfReaderOptions - !mpMxfReader");
        return false;
    }
    // "get_current_duration": the reader counts the frames present now in
    // any case (its duration step), so the option only needs to be valid.
    int current = 0;
    OmekOption("get_current_duration", current, rClip.GetOptions());
    return true;
}

bool FreeMxfImp::Open(OmekIo& rClip)
{
    char* name = rClip.GetName(0);
    if (!name) {
        IMP_ERROR("FreeMxfImp::Open -  rClip.GetName() failed");
        return false;
    }
    mFileName = name;
    delete[] name;

    if (!mpMxfReader) {
        mpMxfReader.reset(new (std::nothrow) QemMxf::MxfReader(mFileName));
        if (!mpMxfReader) {
            IMP_ERROR("FreeMxfImp::Open - new QemMxf::MxfReader() failed");
            return false;
        }
        if (!SetMxfReaderOptions(rClip))
            IMP_ERROR("FreeMxfImp::Open - SetMxfReaderOptions( rClip ) failed");
    }
    const OmekFreeMxfSettings& settings = GlobalOmekFreeMxfSettings();
    mpMxfReader->mDefaultDurationHours = settings.defaultClipDurationHours;
    mpMxfReader->mKeep1440 = settings.transcodingBypassScaler;
    mpMxfReader->mSystemItemsEnabled = settings.getTcFromSystemItems;

    if (!mpMxfReader->Open(rClip.GetOptions() ? rClip.GetOptions() : "", true)) {
        IMP_ERROR("FreeMxfImp::Open - mpMxfReader->Open() failed");
        return false;
    }
    mpMxfFile = mpMxfReader->GetMxfFile();
    rClip.mFrameRate = mpMxfReader->mFrameRate;
    rClip.mAudioTrackCount = mpMxfReader->mAudioTrackCount;
    if (mpClip) {
        mpClip->mVideoTrackCount = mpMxfReader->mVideoTrackCount;
        mpClip->mSubtitleTrackCount = mpMxfReader->mSubtitleTrackCount;
    }
    if (mpMxfReader->mVideoTrackCount == 0 && mpMxfReader->mAudioTrackCount == 0 &&
        mpMxfReader->mSubtitleTrackCount == 1)
        rClip.mClipCount = mpMxfReader->mDuration;

    auto* properties = mpClip ? &mpClip->mProperties : nullptr;
    const QemMxf::EssenceDescriptorEntry picture = mpMxfReader->GetEssenceDescriptor(0);
    if (properties && picture.Descriptor) {
        MDObjectPtr afd = picture.Descriptor->Child(std::string("ActiveFormatDescriptor"));
        if (afd) {
            const Int64 value = afd->GetInt64();
            if (value != -1)
                properties->SetPropertyInt("AFD", static_cast<std::int32_t>((value >> 3) & 15));
        }
    }
    if (properties) {
        properties->SetProperty("MaterialPackageUMID", UmidHex(mpMxfReader->mMaterialUmid));
        properties->SetProperty("FilePackageUMID", UmidHex(mpMxfReader->mFileUmid));
    }
    if (!ParseDmMetadata(rClip))
        IMP_ERROR("FreeMxfImp::Open - ParseDmMetadata() failed");
    return true;
}

bool FreeMxfImp::OpenVideo(OmekIo& rClip, bool updateIndex)
{
    if (!mpMxfReader) {
        IMP_ERROR("FreeMxfImp::OpenVideo - !mpMxfReader");
        return false;
    }
    const int fileType = GetMxfFileType();
    if (fileType == 13) {
        mpMxfReader->DetermineWrappingType(false);
    } else {
        if (!mpMxfReader->OpenVideo()) {
            IMP_ERROR("FreeMxfImp::OpenVideo - mpMxfReader->OpenVideo() failed");
            return false;
        }
        rClip.mPixel = MxflibVideoType2OmekPixelType(mpMxfReader->mVideoType);
        if (rClip.mPixel == 0) {
            IMP_ERROR("FreeMxfImp::OpenVideo - MxflibVideoType2OmekPixelType() failed");
            return false;
        }
        const int layout = mpMxfReader->mFrameLayout;
        rClip.mFields = (layout == 1 || layout == 2 || layout == 3) ? OmekFieldsInterlaced : OmekFieldsProgressive;
        // The reader's picture size (1440-wide rasters reported as 1920
        // when the reader upscales them).
        rClip.mX = mpMxfReader->mX;
        rClip.mY = mpMxfReader->mY;
        if (mpClip) {
            mpClip->mDisplayX = mpMxfReader->mX;
            mpClip->mDisplayY = mpMxfReader->mY;
            mpClip->mUpscaled = mpMxfReader->mIsUpscaled1440;
        }
        const QemMxf::EssenceDescriptorEntry picture = mpMxfReader->GetEssenceDescriptor(0);
        if (fileType == 8 && OmekIo::IsJpeg2000PixelType(rClip.mPixel) && mpClip) {
            static const UInt8 kVivev[16] = { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00,
                                              0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x01, 0x7F };
            static const UInt8 kAs02[16] = { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00,
                                             0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x01, 0x00 };
            auto same = [&](const UInt8* label) {
                for (int i = 0; i < 16; ++i)
                    if (i != 7 && mpMxfReader->mPictureEssenceCodingUL[i] != label[i])
                        return false;
                return true;
            };
            mpClip->mProperties.SetProperty("AS02style", same(kVivev) ? "VIVEv" : same(kAs02) ? "AS02" : "IMF");
        }
        if (picture.Descriptor && mpClip) {
            MDObjectPtr coding = picture.Descriptor->Child(std::string("PictureEssenceCoding"));
            if (coding)
                mpClip->mProperties.SetProperty("PictureEssenceCoding", coding->GetString());
        }
        if (OmekIo::IsJpeg2000PixelType(rClip.mPixel) && picture.Descriptor) {
            Int64 maxRef = -1, minRef = -1;
            const bool rgba = picture.Kind == QemMxf::DescriptorRgba;
            MDObjectPtr hi = picture.Descriptor->Child(std::string(rgba ? "ComponentMaxRef" : "WhiteRefLevel"));
            MDObjectPtr lo = picture.Descriptor->Child(std::string(rgba ? "ComponentMinRef" : "BlackRefLevel"));
            if (hi)
                maxRef = hi->GetInt64();
            if (lo)
                minRef = lo->GetInt64();
            int bits = 0;
            OmekIo::GetBitDepths(&bits, nullptr, rClip.mPixel);
            const int range = Jpeg2000Range(minRef, maxRef, bits);
            if (range)
                rClip.mRange = range;
            static const UInt8 kFieldPerElement[16] = { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00,
                                                        0x0D, 0x01, 0x03, 0x01, 0x02, 0x0C, 0x03, 0x00 };
            MDObjectPtr container = picture.Descriptor->Child(std::string("EssenceContainer"));
            if (container) {
                const DataChunk& bytes = container->GetData();
                mFrameInTwoElements = bytes.Size >= 16 && std::memcmp(bytes.Data, kFieldPerElement, 16) == 0;
            }
        }
        if (mpClip)
            mpClip->mSpannedClip = mpMxfReader->mIsSpannedClip;
        rClip.mDataOffset = 0;
        rClip.mLinePitch = OmekIo::GetLinePitch(rClip.mPixel, rClip.mX);
        const std::int64_t frameBytes = FrameBytes(rClip.mPixel, rClip.mX, rClip.mY);
        if (frameBytes <= 0) {
            IMP_ERROR("FreeMxfImp::OpenVideo - unsupported raster");
            return false;
        }
        rClip.mDataSize = static_cast<int>(frameBytes);
        // A JPEG 2000 frame is its code stream, as long as it is; the
        // decoded picture's size only bounds it.
        rClip.mVariableFrameSize = OmekIo::IsJpeg2000PixelType(rClip.mPixel);
        DetermineFieldDominance(rClip);
        if (mpMxfReader->mAspectNumeratorTimesY > 0 && mpMxfReader->mAspectDenominatorTimesX > 0) {
            rClip.mAspectX = mpMxfReader->mAspectNumeratorTimesY;
            rClip.mAspectY = mpMxfReader->mAspectDenominatorTimesX;
        }
    }

    const bool metadataOnly = mpClip && mpClip->mMetadataOnly;
    if (updateIndex && (IsOp1a() || !metadataOnly)) {
        const std::int64_t wanted = static_cast<std::int64_t>(std::max(0, rClip.mOpenFrameId) +
                                                              std::max(0.0, rClip.mClipStart));
        if (!UpdateIndexTable(&rClip, wanted)) {
            IMP_TRACE(wanted, "FreeMxfImp::OpenVideo - UpdateIndexTable( wanted_eu ) failed!");
            if (wanted == 0)
                return false;
            if (!UpdateIndexTable(&rClip, 0)) {
                IMP_TRACE(0, "FreeMxfImp::OpenVideo - UpdateIndexTable( 0 ) failed!");
                return false;
            }
        }
    }
    const bool growing = mpClip && mpClip->mUpdateDurationGrowingFile && rClip.HasVideo();
    if (growing) {
        mCountFollowsFile = rClip.mClipCount == -1;
        FollowGrowingFile(rClip);
    } else if (rClip.mVideo.mTotalFrames <= 0) {
        rClip.mVideo.mTotalFrames = mpMxfReader->mDuration;
    }
    // A recording that did not end (no footer: its disk failed or filled
    // before it) and that nothing writes any more holds the edit units
    // whose bytes are in the file, not the duration its header named while
    // it was written.
    if (!growing && rClip.HasVideo() && EndedWithoutFooter()) {
        const std::int64_t held = HeldEditUnits(rClip, rClip.mVideo.mTotalFrames);
        if (held >= 0 && held < rClip.mVideo.mTotalFrames) {
            GlobalOmekLog.Logf(OmekLogError, static_cast<int>(held),
                               OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::OpenVideo - the file has no footer and is not "
                                                      "written any more: it holds %lld edit units",
                               static_cast<long long>(held));
            rClip.mVideo.mTotalFrames = held;
        }
    }
    if (rClip.HasVideo()) {
        if (rClip.mClipCount == -1)
            rClip.mClipCount = static_cast<double>(rClip.mVideo.mTotalFrames) - rClip.mClipStart;
        // A recording just begun may hold no whole edit unit yet.
        if (rClip.mClipCount < 0 || (rClip.mClipCount == 0 && !growing)) {
            IMP_ERROR("FreeMxfImp::OpenVideo - rClip.mClipCount <= 0 ");
            return false;
        }
    }
    if (fileType == 1) {
        const std::string reel = mpMxfReader->GetReelName();
        if (reel.empty())
            IMP_TRACE(0, "FreeMxfImp::OpenVideo - GetReelName() failed..");
        else
            QemCore::CopyUtf8Field(rClip.mReelName, sizeof rClip.mReelName, reel);
    }
    if (IsOpAtom() && mpMxfReader->mCompanyName.size() >= 4 && mpMxfReader->mCompanyName.compare(0, 4, "Avid") == 0)
        mTwoEditUnitsPerFrame = true;

    if (fileType == 17) {
        rClip.mPixel = 107;
        IndexPos first, second;
        if (rClip.mY <= 576 && mpTable && mpTable->Lookup(0, first) && mpTable->Lookup(1, second))
            rClip.mPixel = GfCamPixelType(second.Location - first.Location, rClip.mFrameRate);
        rClip.mLinePitch = OmekIo::GetLinePitch(rClip.mPixel, rClip.mX);
        rClip.mDataSize = rClip.mY * rClip.mLinePitch;
    }

    mHasSourceTc = FindSourceTcTrack(rClip);
    if (GetMxfFileType() == 15 && mHasSourceTc && GetSourceTimeCode(rClip, false))
        SetAs11TimecodeProperties(rClip);

    if (fileType == 25) {
        if (mpClip) {
            mpClip->mProperties.SetPropertyInt("IsXavc", static_cast<std::int32_t>(1));
            mpClip->mProperties.SetProperty("VideoSubformat", "XAVC Intra");
        }
        if (!OmekIo::IsAvcIntraPixelType(rClip.mPixel) && rClip.HasVideo()) {
            if (!mpTable) {
                IMP_ERROR("FreeMxfImp::OpenVideo - !mpTable");
                return false;
            }
            rClip.mRange = 2;
            if (!mpH264JumpDecoder) {
                if (!InitVideoDataHandlers()) {
                    IMP_ERROR("FreeMxfImp::OpenVideo - InitDataHandlers() failed");
                    return false;
                }
                if (!H264InitJumpDecoder() || !mpH264JumpDecoder) {
                    IMP_ERROR("FreeMxfImp::OpenVideo - H264InitJumpDecoder() failed");
                    return false;
                }
                int width = 0, height = 0, bytes = 0;
                if (!mpH264JumpDecoder->GetParameters(&width, &height, &bytes) || height <= 0) {
                    IMP_ERROR("FreeMxfImp::OpenVideo - avstreamcodec::VideoDecoder::GetParameters() failed!");
                    return false;
                }
                const int page = QemCore::Blob::PageSize();
                rClip.mDataOffset = (2097152 + page - 1) / page * page;
                rClip.mDataSize = bytes;
                rClip.mLinePitch = bytes / rClip.mY;
            }
        }
    }
    return true;
}

bool FreeMxfImp::OpenAudio(OmekIo& rClip)
{
    if (!mpMxfReader) {
        IMP_ERROR("FreeMxfImp::OpenAudio - !mpMxfReader");
        return false;
    }
    if (!mpMxfReader->OpenAudio()) {
        IMP_ERROR("FreeMxfImp::OpenAudio - mpMxfReader->OpenAudio() failed");
        return false;
    }
    mHasSourceTc = FindSourceTcTrack(rClip);
    mAes3Audio = mpMxfReader->mHasD10Sound;
    mAudioBigEndian = mpMxfReader->mIsBigEndianSound;
    mAudioEditRate = mpMxfReader->mAudioEditRate;
    mAudioFrameCount = mpMxfReader->mAudioFrameCount;
    mAudioSampleRate = mpMxfReader->mAudioSamplingRate;
    mAudioTrackCount = mpMxfReader->mAudioTrackCount;
    rClip.mFrameRate = mpMxfReader->mFrameRate;
    const QemMxf::SoundSummary& sound = mpMxfReader->mSoundSummary;
    rClip.mAudio.mBits = sound.Bits;
    rClip.mAudio.mChannels = sound.ChannelCount;
    rClip.mAudio.mFrequency = sound.SamplingRate;
    // A growing file's sound is what its index holds so far (counted below),
    // not the header's duration or its default.
    const bool growing = mpClip && mpClip->mUpdateDurationGrowingFile;
    if (growing)
        mCountFollowsFile = rClip.mClipCount == -1;
    rClip.mAudio.mTotalFrames = growing ? 0 : mAudioFrameCount;
    if (mpClip)
        mpClip->mSpannedClip = mpMxfReader->mIsSpannedClip;
    if (GetMxfFileType() == 8 && !GetMcaLabeling())
        IMP_ERROR("FreeMxfImp::OpenAudio - GetMcaLabeling() failed");

    const bool metadataOnly = mpClip && mpClip->mMetadataOnly;
    if (GetMxfFileType() != 1 && (IsOp1a() || !metadataOnly)) {
        std::int64_t wanted = 0;
        if (mAudioSampleRate > 0)
            wanted = std::max<std::int64_t>(
                0, static_cast<std::int64_t>(rClip.mClipStart * mAudioEditRate / mAudioSampleRate));
        if (!UpdateIndexTable(&rClip, wanted)) {
            IMP_TRACE(wanted, "FreeMxfImp::OpenAudio - UpdateIndexTable( wanted_eu ) failed!");
            if (wanted == 0) {
                IMP_ERROR("FreeMxfImp::OpenAudio - wanted_eu == 0");
                return false;
            }
            if (!UpdateIndexTable(&rClip, 0)) {
                IMP_ERROR("FreeMxfImp::OpenAudio - UpdateIndexTable( 0 ) failed!");
                return false;
            }
        }
    }
    if (!growing && rClip.HasAudio())
        CountFrameWrappedSoundEnd(rClip);
    // As for the pictures (OpenVideo): a recording without footer that
    // nothing writes any more holds the sound of the edit units whose bytes
    // are in the file, not the duration (or the one-hour default) its header
    // named while it was written. Frame-wrapped files only: their edit
    // units carry pictures and sound together, as the index says.
    if (!growing && rClip.HasAudio() && mAudioFrameCount > 0 && GetWrappingType() == WrappingTypeFrame &&
        mAudioSampleRate > 0 && mAudioEditRate > 0 && EndedWithoutFooter()) {
        // In doubles first: the rates are the file's word, and a count
        // beyond 2^62 is none a file holds.
        const double units = std::ceil(static_cast<double>(mAudioFrameCount) * mAudioEditRate / mAudioSampleRate);
        const auto claimed = units < 4.6e18 ? static_cast<std::int64_t>(units) : std::int64_t(0);
        const std::int64_t held = claimed > 0 ? HeldEditUnits(rClip, claimed) : -1;
        if (held >= 0 && held < claimed) {
            const double heldSamples = static_cast<double>(held) * mAudioSampleRate / mAudioEditRate;
            const std::int64_t samples = heldSamples < static_cast<double>(mAudioFrameCount)
                                             ? static_cast<std::int64_t>(heldSamples)
                                             : mAudioFrameCount;
            GlobalOmekLog.Logf(OmekLogError, static_cast<int>(held),
                               OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::OpenAudio - the file has no footer and is not "
                                                      "written any more: it holds %lld edit units (%lld sample frames)",
                               static_cast<long long>(held), static_cast<long long>(samples));
            mAudioFrameCount = std::min(mAudioFrameCount, samples);
            rClip.mAudio.mTotalFrames = mAudioFrameCount;
        }
    }
    const std::string reel = mpMxfReader->GetReelName();
    if (reel.empty())
        IMP_TRACE(0, "FreeMxfImp::OpenAudio - mpMxfReader->GetReelName() failed..");
    if (rClip.HasAudio()) {
        if (rClip.mClipCount == -1)
            rClip.mClipCount =
                static_cast<double>(growing ? rClip.mAudio.mTotalFrames : mAudioFrameCount) - rClip.mClipStart;
        if (rClip.mClipCount < 0 || (rClip.mClipCount == 0 && !growing)) {
            IMP_ERROR("FreeMxfImp::OpenAudio - rClip.mClipCount <= 0 ");
            return false;
        }
    }
    rClip.mX = 0;
    rClip.mY = 0;
    rClip.mDataOffset = 0;
    rClip.mLinePitch = 0;
    rClip.mDataSize = 0;
    return true;
}

int FreeMxfImp::DetermineFieldDominance(OmekIo& rClip)
{
    const int pixel = rClip.mPixel;
    const bool imx = pixel == 122 || pixel == 123 || pixel == 124 || pixel == 125 || pixel == 189;
    if (!imx || !mpMxfReader)
        return 0;
    Int64 dominance = 1;
    const QemMxf::EssenceDescriptorEntry picture = mpMxfReader->GetEssenceDescriptor(0);
    if (picture.Descriptor) {
        MDObjectPtr item = picture.Descriptor->Child(std::string("FieldDominance"));
        if (item)
            dominance = item->GetInt64();
    }
    if (dominance == 1 || dominance == 2)
        rClip.mFieldDominance = static_cast<int>(dominance);
    if (rClip.mX == 720 && rClip.mY == 486 && GlobalOmekIoSettings().imxBottomFirstDisplay)
        rClip.mFieldDominance = 2;
    return dominance == 1 || dominance == 2 ? 0 : static_cast<int>(dominance) - 2;
}

// ---------------------------------------------------------------------------
// Edit-unit access

bool FreeMxfImp::UpdateIndexTable(OmekIo* pClip, std::int64_t frame)
{
    const auto start = std::chrono::steady_clock::now();
    if (!pClip || !mpMxfReader) {
        IMP_ERROR("FreeMxfImp::UpdateIndexTable - !pClip || !mpMxfReader");
        return false;
    }
    const int step = mCurrentFrame - mPreviousFrame;
    const bool nearSequential = step >= 0 && step <= 10;
    // The edit units of a frame-wrapped file without an index lie where its
    // keys are (each element carries its key and length): the size of a
    // coded frame alone places only clip-wrapped edit units.
    const int cbrFrameSize = GetWrappingType() == WrappingTypeFrame ? 0 : GetCBREditUnitSize(*pClip);
    if (!mpMxfReader->UpdateIndexTable(frame, nearSequential, cbrFrameSize)) {
        IMP_ERROR("FreeMxfImp::UpdateIndexTable - !mpMxfReader->UpdateIndexTable()");
        return false;
    }
    if (!mpTable && mpMxfReader->GetIndexTable())
        mpTable = mpMxfReader->GetIndexTable();
    ++mIndexUpdates;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > mMaxTimeUpdateIndexTable) {
        mMaxTimeUpdateIndexTable = seconds;
        GlobalOmekLog.Logf(OmekLogTrace, 0, "FreeMxfImp::UpdateIndexTable() - mMaxTimeUpdateIndexTable: %.04f seconds.\n",
                           seconds);
    }
    IMP_TRACE(frame, "FreeMxfImp::UpdateIndexTable()");
    if (mpClip && mpClip->mUpdateDurationGrowingFile && mpTable)
        TakeGrowingCount(*pClip, IndexedEditUnits());
    return true;
}

std::int64_t FreeMxfImp::IndexedEditUnits() const
{
    if (!mpTable || mpTable->SegmentMap.empty())
        return 0;
    const IndexSegmentPtr& last = mpTable->SegmentMap.rbegin()->second;
    return last ? last->IndexStartPosition + last->EntryCount() : 0;
}

void FreeMxfImp::TakeGrowingCount(OmekIo& rClip, std::int64_t units)
{
    // What a follower was shown stays: a count of fewer units (an index
    // that covers less than the essence walk found) is not taken.
    mGrowingUnits = std::max(mGrowingUnits, units);
    if (rClip.HasVideo()) {
        rClip.mVideo.mTotalFrames = mGrowingUnits;
        rClip.mVideo.mCurrentLength = mGrowingUnits;
        if (mCountFollowsFile)
            rClip.mClipCount = std::max(rClip.mClipCount, static_cast<double>(mGrowingUnits) - rClip.mClipStart);
    }
    if (rClip.HasAudio() && rClip.mFrameRate > 0 && rClip.mAudio.mFrequency > 0) {
        const std::int64_t samples =
            static_cast<std::int64_t>(rClip.mAudio.mFrequency * mGrowingUnits / rClip.mFrameRate + 0.5);
        rClip.mAudio.mTotalFrames = std::max(rClip.mAudio.mTotalFrames, samples);
        rClip.mAudio.mCurrentLength = rClip.mAudio.mTotalFrames;
        if (mCountFollowsFile && !rClip.HasVideo())
            rClip.mClipCount =
                std::max(rClip.mClipCount, static_cast<double>(rClip.mAudio.mTotalFrames) - rClip.mClipStart);
    }
}

void FreeMxfImp::FollowGrowingFile(OmekIo& rClip)
{
    // The sound of a file with pictures goes with its edit units; sound
    // alone is counted by its index.
    const bool pictures = rClip.HasVideo() || (IsOp1a() && mpMxfReader && mpMxfReader->mVideoTrackCount > 0);
    if (!mpTable || !pictures)
        return TakeGrowingCount(rClip, IndexedEditUnits());
    const std::int64_t size = vastrelon::FileOperations::GetFileSize64(mpMxfReader->mFileName);
    // Constant-size edit units lie where their number puts them; others
    // are as far as the index goes, which a look for the unit after it
    // extends (the writer's newer segments, or the walk of the body's keys
    // going on), once the file has grown since the last look.
    std::int64_t bound = 0;
    if (mpTable->EditUnitByteCount > 0) {
        bound = size / std::int64_t(mpTable->EditUnitByteCount) + 1;
    } else {
        if (size != mGrowingFileSize) {
            IndexPos next;
            const std::int64_t indexed = IndexedEditUnits();
            if (!mpTable->Lookup(indexed, next) && !UpdateIndexTable(&rClip, indexed))
                IMP_TRACE(static_cast<int>(indexed), "FreeMxfImp::FollowGrowingFile - no edit unit beyond the index yet");
        }
        bound = IndexedEditUnits();
        if (GetWrappingType() == WrappingTypeClip && mpTable->EditUnitByteCount == 0) {
            const int unit = GetCBREditUnitSize(rClip);
            bound = std::max<std::int64_t>(bound, unit > 0 ? size / unit + 1 : 0);
        }
    }
    mGrowingFileSize = size;
    const std::int64_t held = bound > 0 ? HeldEditUnits(rClip, bound) : 0;
    TakeGrowingCount(rClip, held >= 0 ? held : IndexedEditUnits());
}

std::int64_t FreeMxfImp::GetOpAtomEssenceStartPosition()
{
    if (!mpBodyParser || !mpMxfFile) {
        IMP_ERROR("FreeMxfImp::GetOpAtomEssenceStartPosition - !mpBodyParser || !mpMxfFile");
        return 0;
    }
    if (GetWrappingType() != WrappingTypeClip) {
        IMP_ERROR("FreeMxfImp::GetOpAtomEssenceStartPosition - GetWrappingType() != WrappingTypeClip");
        return 0;
    }
    const Position at = mpBodyParser->StreamToFile(mBodySID, 0);
    if (at < 0 || !mpMxfFile->Seek(at)) {
        IMP_ERROR("FreeMxfImp::GetOpAtomEssenceStartPosition - mpBodyParser->Seek( mBodySID, 0 ) == -1");
        return 0;
    }
    if (!mpMxfFile->ReadKey()) {
        IMP_ERROR("FreeMxfImp::GetOpAtomEssenceStartPosition - mpMxfFile->ReadKLV() failed");
        return 0;
    }
    mClipElementLength = mpMxfFile->ReadBER();
    if (mClipElementLength <= 0) {
        IMP_ERROR("FreeMxfImp::GetOpAtomEssenceStartPosition - mpMxfFile->ReadKLV() failed");
        return 0;
    }
    return mpMxfFile->Tell();
}

bool FreeMxfImp::InitVideoDataHandlers()
{
    if (!mpMxfReader) {
        IMP_ERROR("FreeMxfImp::InitVideoDataHandlers - !mpMxfReader");
        return false;
    }
    if (!mpMxfReader->InitVideoDataHandlers()) {
        IMP_ERROR("FreeMxfImp::InitVideoDataHandlers - mpMxfReader->InitDataHandlers() failed");
        return false;
    }
    mpBodyParser = mpMxfReader->GetBodyParser();
    mpThisGCReader = mpMxfReader->GetGCReader();
    mpVideoDataHandler = mpMxfReader->GetVideoDataHandler();
    mpAncDataHandler = mpMxfReader->GetAncDataHandler();
    mpSystemItemDataHandler = mpMxfReader->GetSystemItemDataHandler();
    mHasAncTrack = mpMxfReader->mTrackNumberAnc;
    mBodySID = mpMxfReader->mBodySID;
    mIndexSubItem = mpMxfReader->mVideoDeltaIndex;
    if (!mpTable && mpMxfReader->GetIndexTable())
        mpTable = mpMxfReader->GetIndexTable();
    if (!mWrappingChecked && mpTable && mpBodyParser && mpMxfFile) {
        mWrappingChecked = true;
        // An OP-Atom file whose essence container label says frame wrapping
        // but whose essence is one element holding every edit unit is read
        // as clip-wrapped (ffmpeg writes such files).
        IndexPos first, second;
        Int64 unit = mpTable->EditUnitByteCount;
        if (unit == 0 && mpTable->Lookup(0, first) && mpTable->Lookup(1, second))
            unit = second.Location - first.Location;
        const Position at = mpBodyParser->StreamToFile(mBodySID, 0);
        if (IsOpAtom() && GetWrappingType() == WrappingTypeFrame && unit > 0 && at > 0 && mpMxfFile->Seek(at) &&
            mpMxfFile->ReadKey()) {
            const Length length = mpMxfFile->ReadBER();
            if (length > unit && mpMxfReader->mDuration > 1) {
                mpMxfReader->mWrappingType = WrappingTypeClip;
                if (VideoDataHandler* video = AsVideoHandler(mpVideoDataHandler))
                    video->mWrappingType = WrappingTypeClip;
            }
        }
    }
    return true;
}

bool FreeMxfImp::EndedWithoutFooter() const
{
    return mpMxfReader && mpMxfReader->mFooterMissing && !OmekIo::IsModified(mpMxfReader->mFileName.c_str());
}

std::int64_t FreeMxfImp::HeldEditUnits(OmekIo& rClip, std::int64_t claimed)
{
    const int wrapping = GetWrappingType();
    if (claimed <= 0 || (wrapping != WrappingTypeFrame && wrapping != WrappingTypeClip) ||
        (!mpBodyParser && !InitVideoDataHandlers()) || !mpBodyParser || !mpMxfFile)
        return -1;
    const std::int64_t size = vastrelon::FileOperations::GetFileSize64(mpMxfReader->mFileName);
    if (size <= 0)
        return 0;
    if (wrapping == WrappingTypeClip) {
        // Edit units of one size: as many as the element's bytes in the
        // file hold (its length says how far the writer had gone).
        const std::int64_t unit = mpTable && mpTable->EditUnitByteCount > 0 ? std::int64_t(mpTable->EditUnitByteCount)
                                                                             : GetCBREditUnitSize(rClip);
        if (unit <= 0)
            return -1;
        // No element in the file yet (a recording cut behind its header):
        // it holds none.
        const std::int64_t start = GetOpAtomEssenceStartPosition();
        if (start <= 0)
            return 0;
        const std::int64_t bytes = std::min<std::int64_t>(mClipElementLength, size - start);
        return std::min(claimed, std::max<std::int64_t>(0, bytes) / unit);
    }
    // The keys of the elements from start up to before `to` (-1: the end
    // of the file), each whole in the file: false when one is not (or more
    // than kElements lie there).
    constexpr int kElements = 64;
    auto elements = [&](Position start, Position to, std::vector<UL>* keys) {
        const Length end = mpMxfFile->Size();
        for (Position at = start; to < 0 ? at < end : at < to;) {
            if (keys->size() >= std::size_t(kElements) || !mpMxfFile->Seek(at))
                return false;
            const ULPtr key = mpMxfFile->ReadKey();
            const Length length = key ? mpMxfFile->ReadBER() : -1;
            const Position value = mpMxfFile->Tell();
            if (length < 0 || value < 0 || length > end - value)
                return false;
            keys->push_back(*key);
            at = value + length;
        }
        return true;
    };
    // The last unit the walk of the body found (no unit known after it) is
    // whole when it holds, whole, the elements of the unit before it (its
    // first alone when it is the first).
    auto lastWhole = [&](std::int64_t n, Position start) {
        std::vector<UL> before, these;
        IndexPos previous;
        if (n > 0 && LookupEditUnit(&rClip, n - 1, previous, "FreeMxfImp::HeldEditUnits")) {
            const Position from = mpBodyParser->StreamToFile(mBodySID, previous.Location);
            if (from < 0 || !elements(from, start, &before))
                return false;
        }
        if (before.empty()) {
            these.reserve(1);
            if (!elements(start, -1, &these) && these.empty())
                return false;
            return !these.empty();
        }
        elements(start, -1, &these);
        return these.size() >= before.size() && std::equal(before.begin(), before.end(), these.begin());
    };
    // Whether the bytes of edit unit n are all in the file.
    auto held = [&](std::int64_t n) {
        IndexPos at, next;
        if (!LookupEditUnit(&rClip, n, at, "FreeMxfImp::HeldEditUnits"))
            return false;
        const bool cbr = mpTable && mpTable->EditUnitByteCount > 0;
        const bool nextKnown = !cbr && mpTable && mpTable->Lookup(n + 1, next) && next.Location > at.Location;
        const std::int64_t bytes = cbr ? std::int64_t(mpTable->EditUnitByteCount)
                                   : nextKnown ? std::int64_t(next.Location - at.Location)
                                               : -1;
        const Position start = mpBodyParser->StreamToFile(mBodySID, at.Location);
        if (start >= 0 && !cbr && !nextKnown)
            return lastWhole(n, start);
        return bytes > 0 && start >= 0 && start + bytes <= size;
    };
    // The units are in the file front to back: the first one missing ends
    // what it holds.
    std::int64_t lo = 0, hi = claimed;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (held(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool FreeMxfImp::LookupEditUnit(OmekIo* pClip, std::int64_t unit, IndexPos& out, const char* function)
{
    if (mpTable && mpTable->Lookup(unit, out))
        return true;
    if (!UpdateIndexTable(pClip, unit)) {
        GlobalOmekLog.Logf(OmekLogError, 0, "%s - UpdateIndexTable() failed.", function);
        return false;
    }
    if (!mpTable || !mpTable->Lookup(unit, out)) {
        GlobalOmekLog.Logf(OmekLogError, 0, "%s - mpTable->Lookup failed.", function);
        return false;
    }
    return true;
}

int FreeMxfImp::ReadFrameWrapped(Position streamOffset, char* buffer, int size, const char* function)
{
    VideoDataHandler* video = AsVideoHandler(mpVideoDataHandler);
    if (!video || !mpBodyParser) {
        GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE "%s - !p_video_handler", function);
        return 0;
    }
    if (!mpBodyParser->Seek(mBodySID, streamOffset)) {
        GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE "%s - mpBodyParser->Seek( mBodySID, 0 ) == -1",
                           function);
        return 0;
    }
    video->mpBuffer = reinterpret_cast<UInt8*>(buffer);
    video->mBufferSize = static_cast<UInt32>(size);
    video->mReadSize = 0;
    video->mReadFailed = false;
    // Elements in front of the picture (system item, sound) go to their own
    // handlers or are skipped; the picture handler stops the read. A
    // picture element that could not be read fails the frame: the next
    // frame's element is not taken in its place.
    for (int guard = 0; guard < 64 && video->mReadSize == 0; ++guard) {
        if ((!mpBodyParser->ReadFromFile() && video->mReadSize == 0) || video->mReadFailed) {
            GlobalOmekLog.Logf(OmekLogError, 0,
                               OMEK_FREEMXFIMP_SOURCE "%s - mpThisGCReader->ReadFromFile() failed!", function);
            return 0;
        }
    }
    return static_cast<int>(video->mReadSize);
}

int FreeMxfImp::ReadClipWrapped(int e, char* buffer, int size, const char* function)
{
    VideoDataHandler* video = AsVideoHandler(mpVideoDataHandler);
    if (!video) {
        GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE "%s - !p_video_handler", function);
        return 0;
    }
    if (video->mOpAtomEssenceStartPos <= 0)
        video->mOpAtomEssenceStartPos = GetOpAtomEssenceStartPosition();
    if (video->mOpAtomEssenceStartPos <= 0) {
        GlobalOmekLog.Logf(OmekLogError, 0,
                           OMEK_FREEMXFIMP_SOURCE "%s - p_video_handler->GetOpAtomEssenceStartPos() <= 0", function);
        return 0;
    }
    video->mpFile = mpMxfFile;
    video->mFirstFrameHeaderSize = 0;
    if (video->mEditUnitByteCount < 0) {
        if (mpTable && mpTable->EditUnitByteCount != 0) {
            video->mEditUnitByteCount = static_cast<int>(mpTable->EditUnitByteCount);
            mCbrFrameSize = video->mEditUnitByteCount;
        } else {
            video->mEditUnitByteCount = 0;
        }
    }
    video->mpBuffer = reinterpret_cast<UInt8*>(buffer);
    video->mBufferSize = static_cast<UInt32>(size);
    video->mReadSize = 0;
    if (video->mEditUnitByteCount == 0) {
        Int64 offset = 0, bytes = 0;
        if (!ClipWrappedEditUnitSpan(e, &offset, &bytes)) {
            GlobalOmekLog.Log(OmekLogError, 0, "MXFLibFrameReader::ReadFrame - mpTable->Lookup failed.");
            return 0;
        }
        video->mComputeFramePosition = false;
        video->mElementPos = video->mOpAtomEssenceStartPos + offset;
        video->mSizeToHandle = static_cast<UInt32>(bytes);
    }
    video->mWantedFrame = e;
    return video->HandleClipWrappedFile();
}

bool FreeMxfImp::ClipWrappedEditUnitSpan(std::int64_t unit, std::int64_t* offset, std::int64_t* size,
                                         std::int64_t units)
{
    IndexPos first, next;
    if (!mpTable || !mpTable->Lookup(unit, first))
        return false;
    *offset = first.Location;
    if (mpTable->Lookup(unit + units, next) && next.Location > first.Location) {
        *size = next.Location - first.Location;
    } else if (mClipElementLength > first.Location) {
        // The last edit unit ends with the essence element.
        *size = mClipElementLength - first.Location;
    } else {
        return false;
    }
    return *size > 0 && *size <= 0xFFFFFFFFLL;
}

bool FreeMxfImp::ReadCompressedVideoOnly(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                                         int* dataOffset, int* dataSize)
{
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (size <= 0) {
        IMP_ERROR("FreeMxfImp::ReadCompressedVideoOnly - size <= 0");
        return false;
    }
    if (!mpTable || !mpBodyParser || !mpVideoDataHandler) {
        IMP_ERROR("FreeMxfImp::ReadCompressedVideoOnly - !mpTable || !mpBodyParser || !mpVideoDataHandler");
        return false;
    }
    if (!AsVideoHandler(mpVideoDataHandler)) {
        IMP_ERROR("FreeMxfImp::ReadCompressedVideoOnly - !v_data_handler");
        return false;
    }
    const int e = mTwoEditUnitsPerFrame ? 2 * mCurrentFrame : mCurrentFrame;
    int bytes = 0;
    if (GetWrappingType() != WrappingTypeClip) {
        IndexPos pos;
        if (!LookupEditUnit(pClip, e, pos, "FreeMxfImp::ReadCompressedVideoOnly"))
            return false;
        bytes = ReadFrameWrapped(pos.Location, buffer, size, "FreeMxfImp::ReadCompressedVideoOnly");
    } else {
        bytes = ReadClipWrapped(e, buffer, size, "FreeMxfImp::ReadCompressedVideoOnly");
    }
    if (bytes <= 0) {
        IMP_ERROR("FreeMxfImp::ReadCompressedVideoOnly - rDataFilled <= 0!");
        return false;
    }
    // A frame that fills the buffer exactly may have been cut off.
    if (size <= bytes) {
        IMP_ERROR("FreeMxfImp::ReadCompressedVideoOnly - size <= rDataFilled!");
        return false;
    }
    *dataSize = bytes;
    if (mpClip)
        mpClip->mFrameCompressed = true;
    return true;
}

bool FreeMxfImp::ReadFrameWithoutDecoding(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                                          int* dataOffset, int* dataSize)
{
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (!mpTable) {
        IMP_ERROR("FreeMxfImp::ReadFrameWithoutDecoding - !mpTable");
        return false;
    }
    if (GetWrappingType() == WrappingTypeClip)
        return ReadCompressedVideoOnly(pClip, buffer, size, headerOffset, headerSize, dataOffset, dataSize);
    IndexPos pos;
    if (!LookupEditUnit(pClip, mCurrentFrame, pos, "FreeMxfImp::ReadFrameWithoutDecoding"))
        return false;
    const int first = ReadFrameWrapped(pos.Location, buffer, size, "FreeMxfImp::ReadFrameWithoutDecoding");
    if (first <= 0) {
        IMP_ERROR("FreeMxfImp::ReadFrameWithoutDecoding - ERROR - read_size <= 0!");
        return false;
    }
    int total = first;
    if (mFrameInTwoElements) {
        VideoDataHandler* video = AsVideoHandler(mpVideoDataHandler);
        video->mpBuffer = reinterpret_cast<UInt8*>(buffer + first);
        video->mBufferSize = static_cast<UInt32>(size - first);
        video->mReadSize = 0;
        video->mReadFailed = false;
        for (int guard = 0; guard < 64 && video->mReadSize == 0 && !video->mReadFailed; ++guard)
            if (!mpBodyParser->ReadFromFile() && video->mReadSize == 0)
                break;
        if (video->mReadSize == 0 || video->mReadFailed) {
            IMP_ERROR("FreeMxfImp::ReadFrameWithoutDecoding - ERROR - read_size <= 0!");
            return false;
        }
        total += static_cast<int>(video->mReadSize);
    }
    *dataSize = total;
    if (mpClip)
        mpClip->mFrameCompressed = true;
    return true;
}

// ---------------------------------------------------------------------------
// Frame reading

bool FreeMxfImp::GetFrame(OmekIo* pClip, char* buffer, int allocated, int* headerOffset, int* headerSize,
                          int* dataOffset, int* dataSize)
{
    std::lock_guard<std::recursive_mutex> guard(mReadLock);
    if (!pClip || !buffer || allocated <= 0 || !mpMxfFile || !mpMxfReader || !headerOffset || !headerSize ||
        !dataOffset || !dataSize) {
        IMP_ERROR("FreeMxfImp::GetFrame - invalid parameter(s)");
        return false;
    }
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    mCurrentFrame = static_cast<int>(pClip->mOpenFrameId + pClip->mClipStart + mpMxfReader->mVideoOrigin);
    if (mpClip) {
        mpClip->mFrameCompressed = false;
        mpClip->mExactFrame = true;
    }
    if (!InitVideoDataHandlers()) {
        IMP_ERROR("FreeMxfImp::GetFrame - InitDataHandlers() failed");
        return false;
    }
    if (mHasSourceTc && !GetSourceTimeCode(*pClip, false))
        IMP_TRACE(mCurrentFrame, "FreeMxfImp::GetFrame(): GetSourceTimeCode() failed.");
    if (!SetSystemItemBuffer())
        IMP_ERROR("FreeMxfImp::GetFrame - ERROR - SetSystemItemBuffer() failed!");
    if (!mpTable) {
        IMP_ERROR("FreeMxfImp::GetFrame - !mpTable");
        mPreviousFrame = mCurrentFrame;
        return false;
    }
    const int pixel = pClip->mPixel;
    const int fileType = GetMxfFileType();
    const bool bypass = pClip->mVideo.mBypassCodec;
    const char* failure = nullptr;
    bool ok = false;
    auto storedOrRefuse = [&](const char* what) {
        // Ancillary-data-only files: their data track reader is not part of
        // this reader yet; delivered as stored when asked, else refused.
        if (bypass)
            return ReadCompressedVideoOnly(pClip, buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        GlobalOmekLog.Logf(OmekLogError, pixel, OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::GetFrame - %s not available",
                           what);
        return false;
    };
    if (pixel == 126 || pixel == 136 || pixel == 137 || pixel == 138 || pixel == 166 || pixel == 167 ||
        pixel == 107 || pixel == 204) {
        int delivered = 0;
        ok = DecodeImageMPEG2(&delivered, pClip, buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        failure = "DecodeImageMPEG2() failed.";
    } else if (pixel == 122 || pixel == 123 || pixel == 124 || pixel == 125 || pixel == 189) {
        ok = DecodeImageD10(pClip, buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        failure = "DecodeImageD10() failed.";
    } else if ((pixel >= 96 && pixel <= 106) || pixel == 185) {
        ok = DecodeImageDNxHD(pClip, buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        failure = "DecodeImageDNxHD() failed.";
    } else if (pixel == 127 || pixel == 128 || pixel == 129 || pixel == 133 || pixel == 187 || pixel == 188) {
        ok = DecodeImageDV(pClip, buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        failure = "DecodeImageDV() failed.";
    } else if (OmekIo::IsJpeg2000PixelType(pixel) || pixel == 44 || pixel == 45 || pixel == 47 || pixel == 59 ||
               pixel == 164 || pixel == 165 || pixel == 205 || (pixel == 43 && fileType != 25)) {
        ok = ReadFrameWithoutDecoding(pClip, buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        failure = "ReadFrameWithoutDecoding() failed.";
    } else if (fileType == 13) {
        ok = storedOrRefuse("DecodeAux()");
        failure = "DecodeAux() failed.";
    } else if (pixel == 142 || pixel == 143 || pixel == 168 || IsXavcPixelType(pixel) || pixel == 190 ||
               fileType == 25) {
        ok = DecodeImageH264(pClip, buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        failure = "DecodeImageH264() failed.";
    } else {
        IMP_ERROR("FreeMxfImp::GetFrame - Unsupported MXF file type.");
    }
    if (!ok) {
        if (failure)
            GlobalOmekLog.Logf(OmekLogError, mCurrentFrame, OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::GetFrame - %s",
                               failure);
        mPreviousFrame = mCurrentFrame;
        return false;
    }
    if (!SetTcFromSystemItem(*pClip))
        IMP_ERROR("FreeMxfImp::GetFrame - !SetTcFromSystemItem() failed.");
    mPreviousFrame = mCurrentFrame;
    return true;
}

int FreeMxfImp::H264ReadFrame(int frame, char* buffer, int size)
{
    if (!buffer || size <= 0 || frame < 0) {
        IMP_ERROR("FreeMxfImp::H264ReadFrame - !pBuffer || size <= 0 || frame < 0");
        return 0;
    }
    VideoDataHandler* video = AsVideoHandler(mpVideoDataHandler);
    if (!video) {
        IMP_ERROR("FreeMxfImp::H264ReadFrame - SmartPtr_Cast(mpVideoDataHandler, VideoDataHandler) failed");
        return 0;
    }
    video->mpBuffer = reinterpret_cast<UInt8*>(buffer);
    video->mBufferSize = static_cast<UInt32>(size);
    video->mReadSize = 0;
    const bool avcIntra = mpClip && OmekIo::IsAvcIntraPixelType(mpClip->mPixel);
    int bytes = 0;
    if (GetWrappingType() == WrappingTypeClip) {
        if (video->mOpAtomEssenceStartPos <= 0)
            video->mOpAtomEssenceStartPos = GetOpAtomEssenceStartPosition();
        if (video->mOpAtomEssenceStartPos <= 0) {
            IMP_ERROR("FreeMxfImp::H264ReadFrame - p_video_handler->GetOpAtomEssenceStartPos() <= 0");
            return 0;
        }
        video->mpFile = mpMxfFile;
        if (video->mEditUnitByteCount < 0) {
            // The index's constant edit-unit size when it has one, else the
            // size the pixel type implies.
            mCbrFrameSize = mpTable && mpTable->EditUnitByteCount != 0 ? static_cast<int>(mpTable->EditUnitByteCount)
                            : mpClip                                   ? GetCBREditUnitSize(*mpClip)
                                                                       : 0;
            if (mCbrFrameSize <= 0) {
                video->mComputeFramePosition = false;
                video->mEditUnitByteCount = 0;
            } else {
                video->mEditUnitByteCount = mCbrFrameSize;
                video->mFirstFrameHeaderSize = 0;
                if (avcIntra) {
                    // The first frame settles the size of the header in front
                    // of it; a header needs room in the essence element
                    // beyond the edit units themselves: the whole units of
                    // the clip, or (a growing file, whose clip counts frames
                    // to come) of the element as far as it is written.
                    video->mDetectFrameHeader = true;
                    UInt8 head[16] = {};
                    std::size_t got = 0;
                    if (mpMxfFile->Seek(video->mOpAtomEssenceStartPos))
                        got = mpMxfFile->Read(head, sizeof head);
                    const int header = FirstFrameHeaderSize(head, got);
                    const Int64 frames = mpMxfReader ? mpMxfReader->mDuration : 0;
                    if (header > 0 && (mClipElementLength >= frames * mCbrFrameSize + header ||
                                       mClipElementLength % mCbrFrameSize == header))
                        video->mFirstFrameHeaderSize = header;
                }
            }
        }
        if (video->mFirstFrameHeaderSize < 0)
            video->mFirstFrameHeaderSize = 0;
        if (!video->mComputeFramePosition) {
            IndexPos first;
            if (!mpTable || !mpTable->Lookup(frame, first)) {
                GlobalOmekLog.Log(OmekLogError, frame, "FreeMxfImp::H264ReadFrame - mpTable->Lookup(frame) failed.");
                return 0;
            }
            Int64 offset = 0, span = 0;
            if (!ClipWrappedEditUnitSpan(frame, &offset, &span)) {
                GlobalOmekLog.Log(OmekLogError, frame + 1,
                                  "FreeMxfImp::H264ReadFrame - mpTable->Lookup(frame+1) failed.");
                return 0;
            }
            video->mSizeToHandle = static_cast<UInt32>(span);
            video->mElementPos = video->mOpAtomEssenceStartPos + offset;
        }
        video->mWantedFrame = frame;
        bytes = video->HandleClipWrappedFile();
    } else if (GetWrappingType() == WrappingTypeFrame) {
        if (avcIntra)
            video->mDetectFrameHeader = true;
        IndexPos pos;
        if (!mpTable || !mpTable->Lookup(frame, pos)) {
            if (!mpClip || !UpdateIndexTable(mpClip, frame)) {
                IMP_TRACE(frame, "FreeMxfImp::H264Decoding(): UpdateIndexTable() failed on frame.");
                return 0;
            }
            if (!mpTable || !mpTable->Lookup(frame, pos)) {
                IMP_TRACE(frame, "FreeMxfImp::H264Decoding(): mpTable->Lookup() failed on frame.");
                return 0;
            }
        }
        bytes = ReadFrameWrapped(pos.Location, buffer, size, "FreeMxfImp::H264ReadFrame");
    }
    if (bytes <= 0) {
        IMP_ERROR("FreeMxfImp::H264ReadFrame - bytes_read <= 0!");
        return 0;
    }
    return bytes;
}

int FreeMxfImp::GetH264KeyFrame(OmekIo* pClip, int frame)
{
    IndexPos pos;
    if (!mpTable || !mpTable->Lookup(frame, pos)) {
        if (!UpdateIndexTable(pClip, frame)) {
            IMP_TRACE(frame, "FreeMxfImp::DecodeImageH264(): UpdateIndexTable() failed on frame.");
            return -1;
        }
        if (!mpTable || !mpTable->Lookup(frame, pos)) {
            IMP_TRACE(frame, "FreeMxfImp::DecodeImageH264(): mpTable->Lookup() failed on frame.");
            return -1;
        }
    }
    return frame + pos.KeyFrameOffset;
}

int FreeMxfImp::H264DecoderThreads()
{
    const int processors = vastrelon::Utilities::GetProcessorCount();
    return processors <= 10 ? std::max(1, processors - 1) : 10;
}

bool FreeMxfImp::H264InitJumpDecoder()
{
    if (!mpClip) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - !mpClip");
        return false;
    }
    if (mpH264JumpDecoder)
        return true;
    const int threads = H264DecoderThreads();
    mpH264JumpDecoder.reset(new (std::nothrow) avstreamcodec::VideoDecoder(threads, 16, 0));
    if (!mpH264JumpDecoder) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - new avstreamcodec::VideoDecoder() failed");
        return false;
    }
    int bits = 0;
    OmekIo::GetBitDepths(&bits, nullptr, mpClip->mPixel);
    int kind = bits == 10 ? avstreamcodec::VIDEO_PIXEL_V210
               : bits == 8 ? avstreamcodec::VIDEO_PIXEL_UYVY
                           : avstreamcodec::VIDEO_PIXEL_UNDEFINED;
    if (GetMxfFileType() == 25) {
        if (mpClip->mPixel == 0)
            mpClip->mPixel = 43;
        kind = avstreamcodec::VIDEO_PIXEL_V210;
    } else if (kind == avstreamcodec::VIDEO_PIXEL_UNDEFINED) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - pixel_format == avstreamcodec::VIDEO_PIXEL_UNDEFINED");
        mpH264JumpDecoder.reset();
        return false;
    }
    if (mpClip->mPixel == 0) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - pixel == OmekTypeUnknown");
        mpH264JumpDecoder.reset();
        return false;
    }
    if (!mpH264JumpDecoder->Start(avstreamcodec::VIDEO_CODEC_H264, kind, true, mpClip->mX, mpClip->mY)) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - mpH264JumpDecoder->Start() failed");
        mpH264JumpDecoder.reset();
        return false;
    }
    const int request = static_cast<int>(FrameBytes(mpClip->mPixel, mpClip->mX, mpClip->mY));
    if (request <= 512 || (mScratch.size < request && (!mScratch.Request(request) || mScratch.allocated < request))) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - mScratch.GetRequestedSize() < request && "
                  "(!mScratch.Request(request) || mScratch.GetSize() < request)");
        mpH264JumpDecoder.reset();
        return false;
    }
    // Frame 0 primes the decoder (parameter sets, output size).
    const int bytes = H264ReadFrame(0, mScratch.data + 512, mScratch.allocated - 512);
    if (bytes <= 0) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - H264ReadFrame() failed");
        mpH264JumpDecoder.reset();
        return false;
    }
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(request) * 2);
    const int result = mpH264JumpDecoder->DecodeFrame(bytes, reinterpret_cast<const std::uint8_t*>(mScratch.data + 512),
                                                      static_cast<int>(picture.size()), picture.data());
    auto decoded = [](int code) {
        return code == avstreamcodec::VideoDecoder::RESULT_OK || code == avstreamcodec::VideoDecoder::RESULT_NO_PICTURE;
    };
    int code = result;
    if (!decoded(code)) {
        const auto* frame = reinterpret_cast<const std::uint8_t*>(mScratch.data + 512);
        static const std::uint8_t kSeiAfterDelimiter[4] = { 0x00, 0x00, 0x01, 0x06 };
        if (OmekIo::IsAvcIntraPixelType(mpClip->mPixel) && bytes >= 11 &&
            std::memcmp(frame + 7, kSeiAfterDelimiter, 4) == 0) {
            // The frames carry no parameter sets: those of the AVC-Intra
            // format go in front of the first frame.
            const int format = avstreamcodec::GetXavcPresetIndex(mpClip->mPixel, mpClip->mFrameRate, mpClip->mY,
                                                                 mpClip->mFields == OmekFieldsProgressive);
            if (format == 36) {
                IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - GetXavcPresetIndex() gives no AVC-Intra format");
            } else if (!avcintra::GetParameterSet(format, reinterpret_cast<std::uint8_t*>(mScratch.data), 512)) {
                IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - AVCIntraEncoderIf::GetStreamHeader() failed");
            } else {
                mpH264JumpDecoder.reset(new (std::nothrow) avstreamcodec::VideoDecoder(threads, 16, 0));
                if (!mpH264JumpDecoder) {
                    IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - new avstreamcodec::VideoDecoder() failed");
                    return false;
                }
                if (!mpH264JumpDecoder->Start(avstreamcodec::VIDEO_CODEC_H264, avstreamcodec::VIDEO_PIXEL_V210, true,
                                              mpClip->mX, mpClip->mY)) {
                    IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - mpH264JumpDecoder->Start() failed");
                    mpH264JumpDecoder.reset();
                    return false;
                }
                code = mpH264JumpDecoder->DecodeFrame(bytes + 512, reinterpret_cast<const std::uint8_t*>(mScratch.data),
                                                      static_cast<int>(picture.size()), picture.data());
            }
        }
    }
    if (!decoded(code)) {
        IMP_ERROR("FreeMxfImp::H264InitJumpDecoder - avstreamcodec::VideoDecoder::DecodeFrame() failed");
        if (mpH264JumpDecoder)
            GlobalOmekLog.Logf(OmekLogTrace, code, "FreeMxfImp::H264InitJumpDecoder(): %s",
                               mpH264JumpDecoder->GetErrorString());
        mpH264JumpDecoder.reset();
        return false;
    }
    mpH264JumpDecoder->Flush();
    mKeyFrameNumber = -1;
    mH264Reordering = false;
    mH264NextShown = -1;
    return true;
}

bool FreeMxfImp::ReleaseDecoders()
{
    const bool had = static_cast<bool>(mpH264JumpDecoder);
    mpH264JumpDecoder.reset();
    mKeyFrameNumber = -1;
    return had;
}

bool FreeMxfImp::DecodeImageH264(OmekIo* pClip, char* buffer, int allocated, int* headerOffset, int* headerSize,
                                 int* dataOffset, int* dataSize)
{
    if (!mpTable) {
        IMP_ERROR("FreeMxfImp::DecodeImageH264 - !mpTable");
        return false;
    }
    if (!buffer) {
        IMP_ERROR("FreeMxfImp::DecodeImageH264 - !pBuffer");
        return false;
    }
    if (allocated <= 0) {
        IMP_ERROR("FreeMxfImp::DecodeImageH264 - size <= 0!");
        return false;
    }
    const int fileType = GetMxfFileType();
    const bool stored = (!pClip->mCooked && fileType == 25 && IsUhdRaster(pClip->mX, pClip->mY)) ||
                        pClip->mVideo.mBypassCodec;
    if (stored) {
        *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
        VideoDataHandler* video = AsVideoHandler(mpVideoDataHandler);
        if (!video) {
            IMP_ERROR("FreeMxfImp::DecodeImageH264 - SmartPtr_Cast(mpVideoDataHandler, VideoDataHandler) failed");
            return false;
        }
        int kept = 0;
        if (OmekIo::IsAvcIntraPixelType(pClip->mPixel) && mFirstH264Frame) {
            if (mCurrentFrame != 0) {
                const int cbr = GetCBREditUnitSize(*pClip);
                std::int64_t fileSize = 0;
                if (GetWrappingType() == WrappingTypeClip)
                    fileSize = video->mEditUnitByteCount;
                else
                    fileSize = mpTable->EditUnitByteCount;
                if (fileSize != static_cast<std::int64_t>(cbr) + 512) {
                    // Frames without their own parameter sets: frame 0's
                    // header goes in front of the first frame delivered.
                    if (H264ReadFrame(0, buffer, allocated) <= 0) {
                        IMP_ERROR("FreeMxfImp::DecodeImageH264 - H264ReadFrame() failed");
                        return false;
                    }
                    kept = std::max(0, video->mFirstFrameHeaderSize);
                }
            }
            mFirstH264Frame = false;
        }
        const int bytes = H264ReadFrame(mCurrentFrame, buffer + kept, allocated - kept);
        if (bytes <= 0) {
            IMP_ERROR("FreeMxfImp::DecodeImageH264 - H264ReadFrame() failed");
            return false;
        }
        if (kept > 0 && CarriesSequenceParameterSet(reinterpret_cast<const std::uint8_t*>(buffer + kept), bytes)) {
            // The frame has parameter sets of its own (ffmpeg's files carry
            // them in every frame): it is delivered as stored.
            std::memmove(buffer, buffer + kept, static_cast<std::size_t>(bytes));
            kept = 0;
        }
        *dataSize = kept + bytes;
        if (mpClip)
            mpClip->mFrameCompressed = true;
        return true;
    }

    const int request = static_cast<int>(FrameBytes(pClip->mPixel, pClip->mX, pClip->mY));
    if (request <= 0 || (mScratch.size < request && (!mScratch.Request(request) || mScratch.allocated < request))) {
        IMP_ERROR("FreeMxfImp::DecodeImageH264 - mScratch.GetRequestedSize() < request && (!mScratch.Request(request) "
                  "|| mScratch.GetSize() < request)");
        return false;
    }
    const int key = GetH264KeyFrame(pClip, mCurrentFrame);
    if (key < 0) {
        IMP_ERROR("FreeMxfImp::DecodeImageH264 - H264GetKeyFrameNumber() failed");
        return false;
    }
    if (!mpH264JumpDecoder && !H264InitJumpDecoder()) {
        IMP_ERROR("FreeMxfImp::DecodeImageH264 - H264InitJumpDecoder() failed");
        return false;
    }
    auto decoderFailed = [&](const char* text, int code) {
        GlobalOmekLog.Log(OmekLogError, code, text);
        GlobalOmekLog.Logf(OmekLogTrace, mpH264JumpDecoder->GetLastError(), "FreeMxfImp::DecodeImageH264(): %s",
                           mpH264JumpDecoder->GetErrorString());
        // The decoder's references are no longer trustworthy: the next read
        // starts again at a key frame with a new decoder.
        mKeyFrameNumber = -1;
        mPreviousFrame = -1;
        mH264NextShown = -1;
        mH264Reordering = false;
        mpH264JumpDecoder.reset();
        return false;
    };
    // Long GOP: the stored frames from the key frame on go to a codec that
    // gives its pictures in display order (a stream with B-pictures stores
    // them after the pictures they refer to); the first picture is the key
    // frame's. Pictures come out until the one of display frame `wanted`,
    // which stays in the caller's buffer. While stored frames remain, the
    // codec is fed the next one instead of being drained, so that the next
    // frame continues the same run; at the end of the stored frames it is
    // drained.
    auto decodeUntil = [&](int wanted) {
        const int total = pClip->mVideo.mTotalFrames;
        for (;;) {
            for (;;) {
                const int got = mpH264JumpDecoder->GetQueuedFrame(allocated, reinterpret_cast<std::uint8_t*>(buffer));
                if (got == avstreamcodec::VideoDecoder::RESULT_NO_PICTURE)
                    break;
                if (got != avstreamcodec::VideoDecoder::RESULT_OK)
                    return decoderFailed(
                        OMEK_FREEMXFIMP_SOURCE
                        "FreeMxfImp::DecodeImageH264 - avstreamcodec::VideoDecoder::GetNextFrame() failed",
                        got);
                if (mH264NextShown++ == wanted)
                    return true;
            }
            if (mH264Drained || mH264NextStored > wanted + 64)
                return decoderFailed(OMEK_FREEMXFIMP_SOURCE
                                     "FreeMxfImp::DecodeImageH264 - avstreamcodec::VideoDecoder::GetNextFrame() failed",
                                     wanted);
            int bytes = 0;
            if (mH264NextStored < total) {
                bytes = H264ReadFrame(mH264NextStored, mScratch.data, mScratch.allocated);
                if (bytes <= 0 && mH264NextStored <= wanted) {
                    IMP_ERROR("FreeMxfImp::DecodeImageH264 - H264ReadFrame() failed");
                    mKeyFrameNumber = -1;
                    mH264NextShown = -1;
                    return false;
                }
                // A frame after the wanted one that cannot be read (the cut
                // end of a file) ends the stored frames.
                bytes = std::max(bytes, 0);
                if (bytes > 0)
                    ++mH264NextStored;
                else
                    mH264Drained = true;
            } else {
                mH264Drained = true;
            }
            // A null access unit drains the pictures the codec still holds.
            const int result = mpH264JumpDecoder->DecodeAndQueue(
                bytes, bytes > 0 ? reinterpret_cast<const std::uint8_t*>(mScratch.data) : nullptr);
            if (result != avstreamcodec::VideoDecoder::RESULT_OK &&
                result != avstreamcodec::VideoDecoder::RESULT_NO_PICTURE)
                return decoderFailed(OMEK_FREEMXFIMP_SOURCE
                                     "FreeMxfImp::DecodeImageH264 - avstreamcodec::VideoDecoder::DecodeFrame() failed",
                                     result);
            if (bytes > 0)
                ++mH264FramesDecoded;
        }
    };

    bool ok = false;
    const bool intra = fileType == 25 || OmekIo::IsAvcIntraPixelType(pClip->mPixel);
    if (!intra && !mH264Reordering) {
        // The decoder that read the parameter sets gives pictures in stored
        // order; long GOP needs one that reorders them.
        std::unique_ptr<avstreamcodec::VideoDecoder> reordering(
            new (std::nothrow) avstreamcodec::VideoDecoder(H264DecoderThreads(), 16, 0));
        int bits = 0;
        OmekIo::GetBitDepths(&bits, nullptr, pClip->mPixel);
        const int kind = bits == 10 ? avstreamcodec::VIDEO_PIXEL_V210 : avstreamcodec::VIDEO_PIXEL_UYVY;
        if (!reordering ||
            !reordering->Start(avstreamcodec::VIDEO_CODEC_H264, kind, false, pClip->mX, pClip->mY, true)) {
            IMP_ERROR("FreeMxfImp::DecodeImageH264 - the reordering H.264 decoder could not be started");
            return false;
        }
        mpH264JumpDecoder = std::move(reordering);
        mH264Reordering = true;
        mH264NextShown = -1;
    }
    // The run goes on for a later frame of the same group, also after the
    // drain at the end while the codec still holds pictures.
    if (!intra && key == mKeyFrameNumber && mH264NextShown >= 0 && mCurrentFrame >= mH264NextShown &&
        (!mH264Drained || mpH264JumpDecoder->HasFrameDecoed())) {
        ok = decodeUntil(mCurrentFrame);
    } else if (intra) {
        const int bytes = H264ReadFrame(mCurrentFrame, mScratch.data, mScratch.allocated);
        if (bytes <= 0) {
            IMP_ERROR("FreeMxfImp::DecodeImageH264 - H264ReadFrame() failed");
            return false;
        }
        ++mH264FramesDecoded;
        const int result = mpH264JumpDecoder->DecodeFrame(bytes, reinterpret_cast<const std::uint8_t*>(mScratch.data),
                                                          allocated, reinterpret_cast<std::uint8_t*>(buffer));
        if (result != avstreamcodec::VideoDecoder::RESULT_OK)
            return decoderFailed(OMEK_FREEMXFIMP_SOURCE
                                 "FreeMxfImp::DecodeImageH264 - avstreamcodec::VideoDecoder::DecodeFrame() failed",
                                 result);
        ok = true;
    } else {
        mpH264JumpDecoder->Flush();
        mH264NextStored = key;
        mH264NextShown = key;
        mH264Drained = false;
        ok = decodeUntil(mCurrentFrame);
    }
    if (!ok)
        return false;
    mKeyFrameNumber = key;
    *headerOffset = *headerSize = *dataOffset = 0;
    *dataSize = pClip->mLinePitch * pClip->mY;
    if (mpClip)
        mpClip->mFrameCompressed = false;
    return true;
}

// ---------------------------------------------------------------------------
// System items

bool FreeMxfImp::SetSystemItemBuffer()
{
    AvDataHandler* system = dynamic_cast<AvDataHandler*>(mpSystemItemDataHandler.get());
    if (!system)
        return true;
    mScratch3.Request(mSystemMetadataSize);
    if (!mScratch3.data || mScratch3.allocated < mSystemMetadataSize) {
        IMP_ERROR("FreeMxfImp::SetSystemItemBuffer - !mScratch3.GetBuffer() || mScratch3.GetSize() < "
                  "mSystemMetadataSize");
        return false;
    }
    system->mpBuffer = reinterpret_cast<UInt8*>(mScratch3.data);
    system->mBufferSize = static_cast<UInt32>(mScratch3.allocated);
    system->mReadSize = 0;
    return true;
}

bool FreeMxfImp::ReadSystemItem(OmekIo* pClip, std::int64_t frame)
{
    std::lock_guard<std::recursive_mutex> guard(mReadLock);
    if (!mpTable || !mpBodyParser || !mpThisGCReader || !mpMxfFile) {
        IMP_ERROR("FreeMxfImp::ReadSystemItem - !mpTable || !mpBodyParser || !mpThisGCReader || !mpMxfFile");
        return false;
    }
    IndexPos pos;
    if (!mpTable->Lookup(frame, pos)) {
        if (!UpdateIndexTable(pClip, frame)) {
            IMP_ERROR("FreeMxfImp::ReadSystemItem - UpdateIndexTable() failed");
            return false;
        }
        if (!mpTable->Lookup(frame, pos)) {
            IMP_ERROR("FreeMxfImp::ReadSystemItem - mpTable->Lookup() failed");
            return false;
        }
    }
    if (!mpBodyParser->Seek(mBodySID, pos.Location)) {
        IMP_ERROR("FreeMxfImp::ReadSystemItem - mpBodyParser->Seek( mBodySID, 0 ) == -1");
        return false;
    }
    if (!SetSystemItemBuffer()) {
        IMP_ERROR("FreeMxfImp::ReadSystemItem - ERROR - SetSystemItemBuffer() failed!");
        return false;
    }
    // The system item leads its edit unit: one KLV is enough. Should another
    // element come first, the picture handler must not write into a buffer
    // it was given for an earlier read.
    if (AvDataHandler* video = dynamic_cast<AvDataHandler*>(mpVideoDataHandler.get())) {
        video->mpBuffer = nullptr;
        video->mBufferSize = 0;
    }
    if (!mpBodyParser->ReadFromFile(true)) {
        IMP_ERROR("FreeMxfImp::ReadSystemItem - mpThisGCReader->ReadFromFile( mpMxfFile->Tell(), "
                  "new_stream_position ) failed!");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Services of other readers

bool FreeMxfImp::IsEssenceDataComplete(OmekFreeMxf& rClip)
{
    if (mEssenceComplete || !mpMxfFile)
        return true;
    if (FinishedFileTaken(rClip))
        return true;
    // Still being written: the clip's count follows what the file holds.
    if (rClip.mUpdateDurationGrowingFile)
        FollowGrowingFile(rClip);
    return false;
}

bool FreeMxfImp::FinishedFileTaken(OmekFreeMxf& rClip)
{
    // Until the footer partition (and its index) is written the file is
    // still growing: those answers are silent. The footer is looked for in
    // the file as the disk holds it, through a buffered handle of its own:
    // the blocks that this clip's handle shares with the other clips of the
    // file may hold the header partition as it was while the file grew
    // (its writer, in another process, writes it again at the end).
    const MXFFilePtr disk = std::make_shared<MXFFile>();
    disk->SetOptions("read_buffer_mode=0");
    if (!disk->Open(mFileName, true) || !disk->Seek(0))
        return false;
    const PartitionPtr header = disk->ReadPartition();
    if (!header)
        return false;
    Int64 footer = header->GetInt64(FooterPartition_UL, 0);
    if (footer <= 0) {
        if (!disk->ReadRIP() || disk->FileRIP.empty())
            return false;
        footer = disk->FileRIP.rbegin()->first;
    }
    if (footer <= 0 || !disk->Seek(footer))
        return false;
    const PartitionPtr last = disk->ReadPartition();
    if (!last)
        return false;
    if (last->GetInt64(IndexByteCount_UL, 0) > 0 && !last->ReadIndexChunk())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    // The clip that counts the finished file shares the holder of this
    // clip's file: its handle, new on a file that changed, starts the
    // holder's blocks afresh, and this clip reads the final header and
    // index from then on too.
    std::string options = rClip.GetOptions() ? rClip.GetOptions() : "";
    static const char kGrowing[] = "update_duration_growing_file=1";
    const std::size_t at = options.find(kGrowing);
    if (at != std::string::npos)
        options[at + sizeof kGrowing - 2] = '0';
    std::unique_ptr<OmekFreeMxf> finished(new (std::nothrow) OmekFreeMxf());
    if (!finished || !finished->OpenSequence(mFileName.c_str(), options.c_str(), false)) {
        IMP_ERROR("FreeMxfImp::IsEssenceDataComplete - open sequence of clip failed after footer partition is "
                  "present!");
        return false;
    }
    const bool indexed = mpTable && !mpTable->SegmentMap.empty();
    const std::int64_t videoTotal = finished->mVideo.mTotalFrames;
    const std::int64_t audioTotal = finished->mAudio.mTotalFrames;
    if (rClip.HasVideo() && rClip.mVideoTrackCount > 0) {
        if (videoTotal <= 0) {
            IMP_ERROR("FreeMxfImp::IsEssenceDataComplete - clip.GetVideoTotalFrames() <= 0");
            return false;
        }
        if (indexed && videoTotal < rClip.mVideo.mTotalFrames) {
            IMP_ERROR("FreeMxfImp::IsEssenceDataComplete - clip.GetVideoTotalFrames() < rClip.mVideo.mTotalFrames");
            return false;
        }
    }
    if (rClip.HasAudio() && rClip.GetAudioTrackCount() > 0) {
        if (audioTotal <= 0) {
            IMP_ERROR("FreeMxfImp::IsEssenceDataComplete - clip.GetAudioTotalFrames() <= 0");
            return false;
        }
        if (indexed && audioTotal < rClip.mAudio.mTotalFrames - 1) {
            IMP_ERROR("FreeMxfImp::IsEssenceDataComplete - clip.GetAudioTotalFrames() < rClip.mAudio.mTotalFrames - 1");
            return false;
        }
    }
    // A clip opened to the end of the file counts the finished file: its
    // frames, or a sound clip its sample frames.
    int count = 0;
    const bool toTheEnd = OmekOption("count", count, options.c_str()) && count == -1;
    if (videoTotal > 0) {
        rClip.mVideo.mTotalFrames = videoTotal;
        rClip.mVideo.mCurrentLength = videoTotal;
        if (toTheEnd && rClip.HasVideo())
            rClip.mClipCount = static_cast<double>(videoTotal);
    }
    if (audioTotal > 0) {
        rClip.mAudio.mTotalFrames = audioTotal;
        rClip.mAudio.mCurrentLength = audioTotal;
        if (toTheEnd && !rClip.HasVideo())
            rClip.mClipCount = static_cast<double>(audioTotal);
    }
    rClip.mUpdateDurationGrowingFile = false;
    mEssenceComplete = true;
    return true;
}

bool FreeMxfImp::DecodeAux(int frame, OmekIo* pClip, std::uint32_t* buffer, int allocated, int* headerOffset,
                           int* headerFilled, int* dataOffset, int* dataFilled)
{
    std::lock_guard<std::recursive_mutex> guard(mReadLock);
    if (headerOffset)
        *headerOffset = 0;
    if (headerFilled)
        *headerFilled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (dataFilled)
        *dataFilled = 0;
    if (!buffer || allocated <= 0 || !dataFilled) {
        IMP_ERROR("FreeMxfImp::DecodeAux - !pBuffer || allocated <= 0");
        return false;
    }
    VideoDataHandler* anc = AsVideoHandler(mpAncDataHandler);
    if (!anc) {
        IMP_ERROR("FreeMxfImp::DecodeAux - !mpAncDataHandler");
        return false;
    }
    if (!mpTable || !mpBodyParser) {
        IMP_ERROR("FreeMxfImp::DecodeAux - !mpTable");
        return false;
    }
    if (GetWrappingType() == WrappingTypeClip) {
        IMP_ERROR("GetWrappingType() == WrappingTypeClip not allowed");
        GlobalOmekLog.Log(OmekLogError, frame,
                          "FreeMxfImp::DecodeAux - GetWrappingType() == WrappingTypeClip not allowed.");
        return false;
    }
    if (GetWrappingType() != WrappingTypeFrame) {
        IMP_ERROR("FreeMxfImp::DecodeAux - Wrapping type not supported.");
        return false;
    }
    IndexPos pos;
    if (!LookupEditUnit(pClip, frame, pos, "FreeMxfImp::DecodeAux"))
        return false;
    // The element is read whole into a scratch block that grows once to the
    // largest element a content package can reasonably hold.
    constexpr int kAncScratch = 256 * 1024;
    if (mAncScratch.size < kAncScratch && !mAncScratch.Request(kAncScratch)) {
        IMP_ERROR("FreeMxfImp::DecodeAux - !scratch.GetBuffer() || scratch.GetSize() < input_size");
        return false;
    }
    if (!mpBodyParser->Seek(mBodySID, pos.Location)) {
        IMP_ERROR("FreeMxfImp::DecodeAux - mpBodyParser->Seek( mBodySID, 0 ) == -1");
        return false;
    }
    anc->mpBuffer = reinterpret_cast<UInt8*>(mAncScratch.data);
    anc->mBufferSize = static_cast<UInt32>(mAncScratch.size);
    anc->mReadSize = 0;
    // The picture on the way is passed over unread; the next edit unit's
    // picture ends the search.
    VideoDataHandler* video = AsVideoHandler(mpVideoDataHandler);
    std::shared_ptr<AncPictureSkipper> skipper;
    const UInt32 pictureTrack = mpMxfReader ? mpMxfReader->mTrackNumberV : 0;
    if (video && video != anc && mpThisGCReader && pictureTrack != 0) {
        skipper = std::make_shared<AncPictureSkipper>();
        mpThisGCReader->SetDataHandler(pictureTrack, skipper);
    }
    for (int guard = 0; guard < 16 && anc->mReadSize == 0 && (!skipper || skipper->mSeen < 2); ++guard) {
        if (!mpBodyParser->ReadFromFile() && anc->mReadSize == 0)
            break;
    }
    if (skipper)
        mpThisGCReader->SetDataHandler(pictureTrack, mpVideoDataHandler);
    const int bytes = static_cast<int>(anc->mReadSize);
    anc->mpBuffer = nullptr;
    anc->mBufferSize = 0;
    anc->mReadSize = 0;
    if (bytes <= 0) {
        IMP_ERROR("FreeMxfImp::DecodeAux - bytes_read <= 0.");
        return false;
    }
    return OmekMxfAnc::DecodeElement(reinterpret_cast<const std::uint8_t*>(mAncScratch.data), bytes, buffer,
                                     allocated, dataFilled, "FreeMxfImp::DecodeAux");
}

bool FreeMxfImp::GetQemExtensionHeader(OmekIo* pClip, char* out, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    if (!pClip || !out || allocated <= 0 || !filled || !mpMxfFile || !mpMxfReader) {
        IMP_ERROR("FreeMxfImp::GetQemExtensionHeader - invalid parameter(s)");
        return false;
    }
    if (!InitVideoDataHandlers()) {
        IMP_ERROR("FreeMxfImp::GetQemExtensionHeader - InitDataHandlers() failed");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(out) % 4 != 0) {
        IMP_ERROR("FreeMxfImp::GetQemExtensionHeader - invalid parameter(s)");
        return false;
    }
    if (!mHasAncTrack) {
        // Without a data track MPEG-2 pictures carry their ancillary data in
        // user data; other clips have none to hand out.
        if (!IsMpegAncPixelType(pClip->mPixel))
            return true;
        const int picture = static_cast<int>(pClip->mOpenFrameId + pClip->mClipStart + mpMxfReader->mVideoOrigin);
        if (!GetAncFromeMpegStream(picture, pClip, reinterpret_cast<std::uint32_t*>(out), allocated, filled)) {
            IMP_ERROR("FreeMxfImp::GetQemExtensionHeader - GetAncFromeMpegStream() failed");
            return false;
        }
        return true;
    }
    const int frame = static_cast<int>(pClip->mOpenFrameId + pClip->mClipStart + mpMxfReader->mDataOrigin);
    int ho = 0, hf = 0, dof = 0;
    if (!DecodeAux(frame, pClip, reinterpret_cast<std::uint32_t*>(out), allocated, &ho, &hf, &dof, filled)) {
        IMP_ERROR("FreeMxfImp::GetQemExtensionHeader - DecodeAux() failed.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Frame reader for pulling decoders

FreeMxfImp::MXFLibFrameReader::MXFLibFrameReader(OmekFreeMxf* clip, std::int64_t frameCount, std::int64_t first,
                                                 std::int64_t second)
    : mpClip(clip), mFrameCount(frameCount), mBodySID(0), mFirst(first), mSecond(second)
{
    if (FreeMxfImp* imp = clip ? clip->Imp() : nullptr) {
        mpFile = imp->mpMxfFile;
        mpTable = imp->mpTable;
        mpBodyParser = imp->mpBodyParser;
        mpGCReader = imp->mpThisGCReader;
        mpVideoHandler = imp->mpVideoDataHandler;
        mBodySID = imp->mBodySID;
    }
}

FreeMxfImp::MXFLibFrameReader::~MXFLibFrameReader()
{
    // Released in reverse order of taking.
    mpVideoHandler.reset();
    mpGCReader.reset();
    mpBodyParser.reset();
    mpTable.reset();
    mpFile.reset();
}

void FreeMxfImp::MXFLibFrameReader::SetConstantBitRate(bool on)
{
    if (VideoDataHandler* video = AsVideoHandler(mpVideoHandler))
        video->mComputeFramePosition = on;
}

int FreeMxfImp::MXFLibFrameReader::ReadFrame(std::int64_t frame, void* buffer, int bufferSize)
{
    if (!mpTable || !mpClip) {
        IMP_ERROR("FreeMxfImp::MXFLibFrameReader::ReadFrame - !mpTable || !mpClip");
        return 0;
    }
    VideoDataHandler* video = AsVideoHandler(mpVideoHandler);
    if (!video) {
        IMP_ERROR("FreeMxfImp::MXFLibFrameReader::ReadFrame - !p_video_handler");
        return 0;
    }
    if (!buffer || bufferSize <= 0 || frame < 0) {
        IMP_ERROR("FreeMxfImp::MXFLibFrameReader::ReadFrame - invalid parameter(s)");
        return 0;
    }
    video->mpBuffer = static_cast<UInt8*>(buffer);
    video->mBufferSize = static_cast<UInt32>(bufferSize);
    video->mReadSize = 0;
    if (mClipWrapped) {
        const std::int64_t k = mTwoEditUnitsPerFrame ? 2 : 1;
        if (!video->mComputeFramePosition) {
            FreeMxfImp* imp = mpClip->Imp();
            Int64 offset = 0, bytes = 0;
            if (!imp || !imp->ClipWrappedEditUnitSpan(frame * k, &offset, &bytes, k)) {
                GlobalOmekLog.Log(OmekLogError, 0, "MXFLibFrameReader::ReadFrame - mpTable->Lookup failed.");
                return 0;
            }
            video->mElementPos = video->mOpAtomEssenceStartPos + offset;
            video->mSizeToHandle = static_cast<UInt32>(bytes);
        }
        video->mWantedFrame = static_cast<int>(frame * k);
        video->HandleClipWrappedFile();
        if (video->mReadSize == 0) {
            IMP_ERROR("FreeMxfImp::MXFLibFrameReader::ReadFrame - ERROR - read_size <= 0!");
            return 0;
        }
        return static_cast<int>(video->mReadSize);
    }
    IndexPos pos;
    if (!mpTable->Lookup(frame, pos)) {
        FreeMxfImp* imp = mpClip->Imp();
        if (!imp || !imp->UpdateIndexTable(mpClip, frame)) {
            GlobalOmekLog.Log(OmekLogError, 0, "MXFLibFrameReader::ReadFrame - UpdateIndexTable() failed.");
            return 0;
        }
        if (!mpTable->Lookup(frame, pos)) {
            GlobalOmekLog.Log(OmekLogError, 0, "MXFLibFrameReader::ReadFrame - mpTable->Lookup failed.");
            return 0;
        }
    }
    if (!mpBodyParser || !mpBodyParser->Seek(mBodySID, pos.Location)) {
        IMP_ERROR("FreeMxfImp::MXFLibFrameReader::ReadFrame - mpBodyParser->Seek( mBodySID, 0 ) == -1");
        return 0;
    }
    // Elements in front of the picture go to their own handlers; the
    // picture handler stops the read, and a picture element that could not
    // be read fails the frame.
    video->mReadFailed = false;
    for (int guard = 0; guard < 64 && video->mReadSize == 0; ++guard) {
        if ((!mpBodyParser->ReadFromFile() && video->mReadSize == 0) || video->mReadFailed) {
            IMP_ERROR("FreeMxfImp::MXFLibFrameReader::ReadFrame - mpGCReader->ReadFromFile() failed!");
            return 0;
        }
    }
    if (video->mReadSize == 0) {
        IMP_ERROR("FreeMxfImp::MXFLibFrameReader::ReadFrame - ERROR - read_size <= 0!");
        return 0;
    }
    return static_cast<int>(video->mReadSize);
}

// ---------------------------------------------------------------------------
// Source timecode

bool FreeMxfImp::GetSourceTcTrackFromTopLevelFilePackage(TrackPtr& out)
{
    out.reset();
    if (!mpMxfReader) {
        IMP_ERROR("FreeMxfImp::GetSourceTcTrackFromTopLevelFilePackage - !mpMxfReader");
        return false;
    }
    const PackagePtr package = mpMxfReader->GetFilePackage();
    if (!package)
        return false;
    for (const TrackPtr& track : package->Tracks) {
        if (!track)
            continue;
        const int type = track->GetType();
        if (type == TrackTypeTimecode || (type == TrackTypeAvidTimecode && !mTcFromTopLevelPackage) ||
            (mTcFromTopLevelPackage && (type == TrackTypePictureEssence || type == TrackTypeSoundEssence ||
                                        type == TrackTypeAvidPicture || type == TrackTypeAvidSound))) {
            out = track;
            return true;
        }
    }
    return false;
}

bool FreeMxfImp::GetSourceTcTrackFromLowLevelSourcePackage(TrackPtr& out)
{
    out.reset();
    if (!mpMxfReader || !mpMxfReader->GetLowLevelSourcePackage()) {
        IMP_ERROR("FreeMxfImp::GetSourceTcTrackFromLowLevelSourcePackage - !mpMxfReader || "
                  "!mpMxfReader->GetLowLevelSourcePackage() ");
        return false;
    }
    for (const TrackPtr& track : mpMxfReader->GetLowLevelSourcePackage()->Tracks) {
        if (track && (track->GetType() == TrackTypeTimecode || track->GetType() == TrackTypeAvidTimecode)) {
            out = track;
            return true;
        }
    }
    return false;
}

namespace {

Int64 ComponentValue(const ComponentPtr& component, const char* name, Int64 fallback)
{
    return component && component->Object ? component->Object->GetInt64(std::string(name), fallback) : fallback;
}

}  // namespace

bool FreeMxfImp::GetSourceTimeCode(OmekIo& rClip, bool audio)
{
    if (!mpSourceTcTrack || !mpMxfReader) {
        IMP_TRACE(0, "FreeMxfImp::GetSourceTimeCode - !mpSourceTcTrack || !mpMxfReader");
        return false;
    }
    const double clipRate = rClip.GetFrameRate();
    double tcRate = clipRate;
    if (MDObjectPtr editRate = mpSourceTcTrack->Object ? mpSourceTcTrack->Object->Child(std::string("EditRate"))
                                                       : MDObjectPtr()) {
        const Int64 d = editRate->GetInt64(std::string("Denominator"));
        if (d != 0)
            tcRate = static_cast<double>(editRate->GetInt64(std::string("Numerator"))) / static_cast<double>(d);
    }
    const Int64 k = ((clipRate == 50.0 && tcRate == 25.0) ||
                     (clipRate > 59.9 && clipRate < 60.0 && tcRate > 29.9 && tcRate < 30.0))
                        ? 2
                        : 1;
    // Before the first frame is opened the clip start is meant.
    const Int64 f = rClip.mOpenFrameId > 0 ? rClip.mOpenFrameId : 0;
    const ComponentList& components = mpSourceTcTrack->Components;
    Int64 t = 0;
    bool dropFrame = false;
    const bool singleStart = mTcFromTopLevelPackage || GlobalOmekFreeMxfSettings().ignoreTcGapsFromHeader;
    if (singleStart) {
        if (!components.empty()) {
            const ComponentPtr& first = components.front();
            const Int64 start = mTcFromTopLevelPackage ? ComponentValue(first, "StartPosition", 0)
                                                       : ComponentValue(first, "StartTimecode", 0);
            t = static_cast<Int64>(static_cast<double>(start + mSourceTcOffset + f) + rClip.mClipStart);
            dropFrame = mTcFromTopLevelPackage ? mTopLevelTcDropFrame : ComponentValue(first, "DropFrame", 0) != 0;
        } else {
            dropFrame = mTcFromTopLevelPackage && mTopLevelTcDropFrame;
        }
    } else {
        Int64 s = 0;
        bool found = false;
        for (const ComponentPtr& component : components) {
            // The component's length (ComponentLength); missing counts as 0.
            const Int64 d = component ? std::max<Int64>(0, component->GetDuration()) : 0;
            const Int64 start = ComponentValue(component, "StartTimecode", 0);
            if (d <= 0) {
                IMP_TRACE(0, "FreeMxfImp::GetSourceTimeCode(): tc component.duration <= 0.");
                t = (start + mSourceTcOffset) * k + f;
                dropFrame = ComponentValue(component, "DropFrame", 0) != 0;
                found = true;
                break;
            }
            // Durations count timecode frames; the clip frame is compared
            // in those units so that k = 2 keeps the walk consistent. The
            // clip's first frame stands at mSourceTcOffset on the track.
            const Int64 ft = f / k + mSourceTcOffset;
            if (ft < s + d || components.size() == 1) {
                if (start == -1) {
                    IMP_TRACE(0, "FreeMxfImp::GetSourceTimeCode(): Invalid Tc Component - No time code for this "
                                 "frame.");
                    rClip.mTimeCode = -1;
                    return true;
                }
                const QemMxf::SpannedClipInfo spanned = mpMxfReader->GetSpannedClipInfo();
                const Int64 o = spanned.IsSpanned ? spanned.Offset : 0;
                t = (start + o + mSourceTcOffset - s) * k + f;
                dropFrame = ComponentValue(component, "DropFrame", 0) != 0;
                found = true;
                break;
            }
            s += d;
        }
        if (!found)
            return true;
    }
    if (audio) {
        if (singleStart && mTcFromTopLevelPackage) {
            mAudioStartSample = t;
            return true;
        }
        double r = std::floor(clipRate + 0.5);
        if (clipRate != std::floor(clipRate))
            r = r * 1000.0 / 1001.0;
        const double sampleRate = rClip.mAudio.mFrequency > 0 ? rClip.mAudio.mFrequency : 0;
        mAudioStartSample = r > 0 ? static_cast<std::int64_t>(static_cast<double>(t) / r * sampleRate + 0.5) : 0;
        return true;
    }
    rClip.mTimeCode = OmekIo::FrameToTc(static_cast<int>(t), clipRate, dropFrame);
    return true;
}

bool FreeMxfImp::SetTcFromSystemItem(OmekIo& rClip)
{
    AvDataHandler* system = dynamic_cast<AvDataHandler*>(mpSystemItemDataHandler.get());
    if (!system)
        return true;
    if (system->mReadSize == static_cast<UInt32>(mSystemMetadataSize) && system->mpBuffer) {
        const UInt8* pack = system->mpBuffer;
        if (pack[40] != 0x81) {
            IMP_TRACE(0, "FreeMxfImp::SetTcFromSystemItem - Could not find tc in system item.");
            return false;
        }
        rClip.mTimeCode = static_cast<int>(static_cast<std::uint32_t>(pack[41]) |
                                           (static_cast<std::uint32_t>(pack[42]) << 8) |
                                           (static_cast<std::uint32_t>(pack[43]) << 16) |
                                           (static_cast<std::uint32_t>(pack[44]) << 24));
    }
    system->mReadSize = 0;
    return true;
}

bool TimecodeWordToText(char* text, int length, int word, double rate)
{
    if (!text || length < 13)
        return false;
    const std::uint32_t w = static_cast<std::uint32_t>(word);
    const int hours = static_cast<int>(((w >> 28) & 3) * 10 + ((w >> 24) & 15));
    const int minutes = static_cast<int>(((w >> 20) & 7) * 10 + ((w >> 16) & 15));
    const int seconds = static_cast<int>(((w >> 12) & 7) * 10 + ((w >> 8) & 15));
    const int rounded = static_cast<int>(std::floor(rate + 0.5));
    int m = 1;
    if (rounded == 48 || rounded == 50 || rounded == 60)
        m = 2;
    else if (rounded == 72 || rounded == 90)
        m = 3;
    else if (rounded == 100 || rounded == 120)
        m = 4;
    int pair = 0;
    if (rounded == 50)
        pair = (w >> 31) & 1;
    else if (rounded == 60)
        pair = (w >> 15) & 1;
    const int frames = static_cast<int>((w & 15) + 10 * ((w >> 4) & 3)) * m + pair;
    std::snprintf(text, static_cast<std::size_t>(length), frames < 100 ? "%02d:%02d:%02d:%02d" : "%02d:%02d:%02d:%03d",
                  hours, minutes, seconds, frames);
    return true;
}
