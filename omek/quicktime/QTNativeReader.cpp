// The native QuickTime reader: opening, media properties and sample reading.
#include "omek/quicktime/QTNativeReader.h"

#include "omek/codec/McGopHandler.h"
#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTDecoder.h"
#include "qemcore/OmekOption.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <new>

#define NR_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE text)
#define NR_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, (value), text)

namespace QemQuickTime {
namespace Native {

namespace {

constexpr std::int64_t Unit = qemos::kTransferUnit;

bool ValidId(std::int32_t id) { return id >= 1 && id <= Reader::mConstMaxOutputCount; }

std::string FourCCText(std::uint32_t c)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char ch = char(c >> (24 - 8 * i));
        s[std::size_t(i)] = (ch >= 32 && ch < 127) ? ch : '?';
    }
    return s;
}

}  // namespace

Reader::Reader() = default;

Reader::~Reader()
{
    // The reads in flight end before the file closes.
    mReadAhead.Clear();
    Close();
}

// ---------------------------------------------------------------------------
// Opening

ReturnCode Reader::IsFormatSupported(const SampleDescription& d)
{
    const std::uint32_t c = d.mSubType;
    if (c == FourCC("lpcm")) {
        if ((d.mAudio.mFormatFlags & (0x1 | 0x10 | 0x20 | 0x40)) == 0)
            return ReturnCodeOk;
        NR_ERROR("QemQuickTime::Native::Reader::IsFormatSupported - is_float || is_planar || is_non_mixable || "
                 "is_aligned_high");
    }
    if (IsUncompressed(c)) {
        static const std::uint32_t readable[] = {
            FourCC("v210"), FourCC("2vuy"), FourCC("r210"), FourCC("raw "), FourCC("twos"),
            FourCC("sowt"), FourCC("in24"), FourCC("in32"), FourCC("ni24"), FourCC("ni32"),
            FourCC("tmcd"), FourCC("c608"), FourCC("c708"),
        };
        for (std::uint32_t r : readable)
            if (r == c)
                return ReturnCodeOk;
        return ReturnCodeUnsupported;
    }
    // DNxHR is read here only in its 4:4:4 profile (the DNx444 type); its
    // other profiles stay with the SDK reader.
    if (c == FourCC("AVdh") && SampleDescriptionToPixelType(d) != 185)
        return ReturnCodeUnsupported;
    return Decoder::IsFormatSupported(c);
}

bool Reader::IsSupportedMultiEssenceFormat(std::uint32_t mediaType, const SampleDescription& d,
                                           const SampleDescription& first)
{
    if (mediaType == MajorTypeTimeCode)
        return true;
    if (mediaType == MajorTypeVideo)
        return !(IsTemporalCodec(d.mSubType) && !SameSampleDescription(d, first));
    return false;
}

int Reader::GetPixelType(const SampleDescription& description)
{
    return UncompressedCodecPixelType(description.mSubType);
}

ReturnCode Reader::GetCodeStreamTimeCode(std::uint32_t*, std::int32_t, std::int64_t, std::int32_t)
{
    return ReturnCodeNotImplemented;
}

ReturnCode Reader::Init(const char* path, const char* options)
{
    if (mInitialized) {
        NR_TRACE(ReturnCodeWrongState, "Native::Reader::Init - mInitialized");
        return ReturnCodeWrongState;
    }
    if (!path) {
        NR_TRACE(ReturnCodeInvalidParameter, "Native::Reader::Init - !pFileTemplate");
        return ReturnCodeInvalidParameter;
    }
    if (mpParser || mpFileData) {
        NR_TRACE(ReturnCodeWrongState, "Native::Reader::Init - mpParser || mpFileData");
        return ReturnCodeWrongState;
    }
    if (options)
        OmekOption("qt_enable_reference_movies", mEnableReferenceMovies, options);
    mpParser.reset(new (std::nothrow) Parser);
    if (!mpParser) {
        NR_TRACE(ReturnCodeOutOfMemory, "Native::Reader::Init - !mpParser");
        return ReturnCodeOutOfMemory;
    }
    mpFileData.reset(new (std::nothrow) FileData);
    if (!mpFileData) {
        NR_TRACE(ReturnCodeOutOfMemory, "Native::Reader::Init - !mpFileData");
        return ReturnCodeOutOfMemory;
    }
    mpParser->SetFileData(mpFileData.get());
    ReturnCode rc = mpParser->Parse(path);
    if (rc != ReturnCodeOk)
        NR_TRACE(rc, "Native::Reader::Init - Native::Parser::Parse() failed");
    // Tables that contradict each other are refused: read as they stand they
    // would hand out other samples than the ones asked for.
    std::string reason;
    if (mpFileData->mIsFragmentedMovie) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QEM_QT_SOURCE "Native::Reader::Init - %s refused: the movie is fragmented ('mvex', "
                                              "'moof'), and movie fragments are not read by the native reader",
                           path);
        rc = ReturnCodeUnsupported;
    }
    if (rc == ReturnCodeOk && (!mpFileData->SampleTablesHold(&reason) || !mpFileData->TimeToSampleHolds(&reason))) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE "Native::Reader::Init - %s refused: %s", path,
                           reason.c_str());
        rc = ReturnCodeInvalidAtoms;
    }
    if (!Open(path)) {
        NR_TRACE(ReturnCodeFailure, "Native::Reader::Init - UnbufferedIo::Open() failed");
        rc = ReturnCodeFailure;
    }
    const std::int32_t tracks = std::min(mpFileData->mTrackCount, mConstMaxOutputCount);
    for (std::int32_t id = 1; rc == ReturnCodeOk && id <= tracks; ++id)
        rc = InitTrack(id, path);
    mInitialized = rc == ReturnCodeOk;
    return rc;
}

ReturnCode Reader::InitTrack(std::int32_t id, const char* path)
{
    FileData& fd = *mpFileData;
    if (fd.mTrackInvalid[id]) {
        NR_TRACE(id, "Native::Reader::Init - track skipped");
        return ReturnCodeOk;
    }
    const auto& stsd = fd.mStbl[id].mStsd;
    if (!stsd.mpData || stsd.mEntries < 1) {
        NR_TRACE(id, "Native::Reader::Init - !mpFileData->mStbl[ id ].mStsd.mpData");
        return ReturnCodeOk;
    }
    if (fd.mMdia[id].mMdhd.mDuration == 0) {
        NR_TRACE(id, "Native::Reader::Init - !mpFileData->mMdia[ id ].Mdhd.mDuration");
        return ReturnCodeOk;
    }
    const std::uint32_t media = fd.mMediaType[id];
    GlobalOmekLog.Logf(OmekLogTrace, id, "New track found - timescale: %d, duration: %d", fd.mMoov.mMvhd.mTimeScale,
                       fd.mTrak[id].mTkhd.mDuration);
    GlobalOmekLog.Logf(OmekLogTrace, id,
                       "New media found - timescale: %d, duration: %d, type: '%s', sample duration: %d, sample "
                       "count: %lld, multi-essence: %s",
                       fd.mMdia[id].mMdhd.mTimeScale, fd.mMdia[id].mMdhd.mDuration, FourCCText(media).c_str(),
                       fd.mStbl[id].mStts.mSampleDuration, static_cast<long long>(fd.mStbl[id].mStts.mTotalSamples),
                       stsd.mEntries > 1 ? "yes" : "no");
    Output& out = mOutputs[id];
    const SampleDescription& first = stsd.mpData[0];
    if (media == MajorTypeSound) {
        mAudioOutputIds[mAudioOutputCount++] = id;
        const std::uint32_t c = first.mSubType;
        if (first.mAudio.mVersion >= 2 && (first.mAudio.mFormatFlags & 0x2)) {
            out.mIsNativeSex = false;
            NR_TRACE(id, "Reader::Init - !mIsNativeSex (flags)");
        } else if (first.mEnda.mValid) {
            out.mIsNativeSex = first.mEnda.mLittleEndian;
            if (!out.mIsNativeSex)
                NR_TRACE(id, "Reader::Init - !mIsNativeSex (enda)");
        } else if (c == FourCC("twos") || c == FourCC("in24") || c == FourCC("in32")) {
            out.mIsNativeSex = false;
            NR_TRACE(id, "Reader::Init - !mIsNativeSex (default)");
        }
    } else if (media == MajorTypeVideo) {
        if (mVideoOutputId == 0)
            mVideoOutputId = id;
    } else if (media != MajorTypeTimeCode && media != MajorTypeClosedCaption) {
        return ReturnCodeOk;
    }
    out.mId = id;
    if (fd.mTrak[id].mTkhd.mDuration > fd.mMoov.mMvhd.mDuration) {
        NR_TRACE(id, "track exceeding movie duration detected - movie duration adjusted");
        NR_TRACE(fd.mMoov.mMvhd.mDuration, "mpFileData->mMoov.mMvhd.mDuration");
        NR_TRACE(fd.mTrak[id].mTkhd.mDuration, "mpFileData->mTrak[ id ].mTkhd.mDuration");
        fd.mMoov.mMvhd.mDuration = fd.mTrak[id].mTkhd.mDuration;
    }
    if (fd.DetermineSampleCount(&out.mSampleCount, id) != ReturnCodeOk)
        NR_TRACE(id, "Native::Reader::Init - FileData::DetermineSampleCount() failed");
    GlobalOmekLog.Logf(OmekLogTrace, id,
                       "Detected sample counts - physical sample count from 'stts' %lld, sample count calculated "
                       "from track duration: %lld",
                       static_cast<long long>(fd.mStbl[id].mStts.mTotalSamples),
                       static_cast<long long>(out.mSampleCount));
    if (fd.DetermineMediaRate(&out.mRate, id) != ReturnCodeOk)
        NR_TRACE(id, "Native::Reader::Init - FileData::DetermineMediaRate() failed");
    out.mStartTime = fd.mMoov.mMvhd.mTimeScale > 0
                         ? double(fd.LeadingEmptyEdits(id)) / double(std::uint32_t(fd.mMoov.mMvhd.mTimeScale))
                         : 0.0;
    out.mType = media;
    out.mStsd = first;

    const bool selfContained = fd.mMdia[id].mDinf.mIsSelfContained;
    for (std::int32_t i = 0; i < stsd.mEntries; ++i) {
        const SampleDescription& d = stsd.mpData[i];
        if (i > 0) {
            if (!IsSupportedMultiEssenceFormat(media, d, first)) {
                NR_ERROR("QemQuickTime::Native::Reader::Init - i > 0 && !IsSupportedMultiEssenceFormat( p_stsd[ i "
                         "], p_stsd[ 0 ] )");
                return ReturnCodeMultiEssenceUnsupported;
            }
            if (!selfContained) {
                NR_ERROR("QemQuickTime::Native::Reader::Init - i > 0 && !mpFileData->mMdia[ id "
                         "].mDinf.mIsSelfContained )");
                return ReturnCodeMultiEssenceUnsupported;
            }
        }
        if (media == MajorTypeVideo)
            GlobalOmekLog.Logf(OmekLogTrace, id, "Sample description found - type: '%s', calculated rate: %0.3f, x: %d, "
                                                 "y: %d",
                               FourCCText(d.mSubType).c_str(), out.mRate, d.mWidth, d.mHeight);
        else if (media == MajorTypeClosedCaption)
            GlobalOmekLog.Logf(OmekLogTrace, id, "Sample description found - type: '%s', calculated rate: %0.3f",
                               FourCCText(d.mSubType).c_str(), out.mRate);
        else if (media == MajorTypeSound)
            GlobalOmekLog.Logf(OmekLogTrace, id,
                               "Sample description found - type: '%s', calculated rate: %0.3f, channels: %d, bits: "
                               "%d, sample rate: %d, native sex: %s",
                               FourCCText(d.mSubType).c_str(), out.mRate, d.mAudio.mChannels, d.mAudio.mBits,
                               d.mAudio.mSampleRate, out.mIsNativeSex ? "yes" : "no");
        if (!selfContained) {
            if (!mEnableReferenceMovies) {
                NR_ERROR("QemQuickTime::Native::Reader::Init - !Reader::mEnableReferenceMovies");
                return ReturnCodeUnsupported;
            }
            const ReturnCode rc = fd.GetRemoteEssencePathFromAlis(&out.mRemoteEssencePath, id, path);
            if (rc != ReturnCodeOk) {
                NR_TRACE(rc, "Reader::Init - FileData::GetRemoteEssencePathFromAlis() failed");
                return rc;
            }
            GlobalOmekLog.Logf(OmekLogTrace, id, "Detected remote essence path - %s", out.mRemoteEssencePath.c_str());
            mIo[id].reset(new (std::nothrow) QemCore::UnbufferedIo);
            if (!mIo[id]) {
                NR_ERROR("QemQuickTime::Native::Reader::Init - !mIo[ id ].get()");
                return ReturnCodeOutOfMemory;
            }
        }
        if (!IsUncompressed(d.mSubType) && IsFormatSupported(d) == ReturnCodeOk) {
            const ReturnCode rc = CreateDecoder(id, i);
            if (rc != ReturnCodeOk) {
                NR_TRACE(rc, "Reader::Init - CreateDecoder() failed");
                return rc;
            }
        }
    }
    if (stsd.mEntries > 1) {
        const ReturnCode rc = CreateAggregateMediaProperties(id);
        if (rc != ReturnCodeOk) {
            NR_TRACE(rc, "Reader::Init - CreateAggregateMediaProperties() failed");
            return rc;
        }
    }
    mOutputCount = id;
    return ReturnCodeOk;
}

ReturnCode Reader::CreateDecoder(std::int32_t id, std::int32_t index)
{
    if (!ValidId(id) || !mpFileData || index < 0 || index >= mpFileData->mStbl[id].mStsd.mEntries) {
        NR_ERROR("QemQuickTime::Native::Reader::CreateDecoder - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    FileData& fd = *mpFileData;
    Output& out = mOutputs[id];
    const SampleDescription& d = fd.mStbl[id].mStsd.mpData[index];
    if (out.GetDecoder(d)) {
        NR_TRACE(id, "Decoder creation omitted - fitting decoder present");
        return ReturnCodeOk;
    }
    const std::uint32_t media = fd.mMediaType[id];
    const bool metadataOnly = mPurpose == PurposeMetadataOnly;
    const bool wanted =
        (media == MajorTypeVideo && (mPurpose & PurposeVideo)) || (media == MajorTypeSound && (mPurpose & PurposeAudio));
    const bool needed = IsCodecAdapterFormat(d.mSubType) || fd.mStbl[id].mStsd.mEntries > 1;
    if (!(needed || (wanted && !metadataOnly))) {
        if (wanted && metadataOnly)
            NR_TRACE(id, "Decoder creation omitted - metadata_only");
        else
            NR_TRACE(id, "Decoder creation omitted - not required for the intended purpose");
        return ReturnCodeOk;
    }
    std::shared_ptr<Decoder> decoder(new (std::nothrow) Decoder);
    if (!decoder) {
        NR_ERROR("QemQuickTime::Native::Reader::CreateDecoder - !sp_decoder.get()");
        return ReturnCodeOutOfMemory;
    }
    QemCore::Blob first;
    const std::uint8_t* firstData = nullptr;
    std::int32_t firstBytes = 0;
    // AVC-Intra and the DV family need their first sample; the MPEG-2 family
    // takes its raster from it when it can be read.
    const bool firstNeeded = IsAvcIntra(d.mSubType) || IsDv(d.mSubType);
    const auto readFirst = [&]() -> ReturnCode {
        std::int64_t sample = 0;
        std::int32_t stscIndex = 0;
        ReturnCode rc = fd.GetFirstMediaSampleByDescriptionIndex(&sample, &stscIndex, id, index);
        if (rc != ReturnCodeOk) {
            NR_ERROR("QemQuickTime::Native::Reader::CreateDecoder - GetFirstMediaSampleByDescriptionIndex() failed");
            return rc;
        }
        GlobalOmekLog.Logf(OmekLogTrace, id,
                           "Reader::CreateDecoder - using sample offset %lld (stsc index: %d) to initialize decoder "
                           "for stsd entry %d/%d",
                           static_cast<long long>(sample), stscIndex, index + 1, fd.mStbl[id].mStsd.mEntries);
        const auto& stsz = fd.mStbl[id].mStsz;
        std::int64_t bytes = stsz.mSampleSize;
        if (bytes == 0 && sample >= 1 && sample <= stsz.mEntries && stsz.mpData)
            bytes = stsz.mpData[sample - 1];
        if (bytes <= 0 || bytes > INT_MAX / 2) {
            NR_ERROR("QemQuickTime::Native::Reader::CreateDecoder - first_sample_bytes <= 0");
            return ReturnCodeFailure;
        }
        if (!first.Request(std::int32_t(bytes))) {
            NR_ERROR("QemQuickTime::Native::Reader::CreateDecoder - QemCore::Blob::Request() failed");
            return ReturnCodeOutOfMemory;
        }
        std::int32_t filled = 0, offset = 0, samplesFilled = 0;
        rc = ReadSamples(reinterpret_cast<std::uint8_t*>(first.data), &filled, &offset, &samplesFilled,
                         std::int32_t(bytes), id, sample, 1);
        if (rc != ReturnCodeOk) {
            NR_ERROR("QemQuickTime::Native::Reader::CreateDecoder - ReadSamples() failed");
            return rc;
        }
        if (offset < 0 || filled <= 0 || samplesFilled != 1) {
            NR_ERROR("QemQuickTime::Native::Reader::CreateDecoder - offset < 0 || filled <= 0 || samples_filled != 1");
            return ReturnCodeFailure;
        }
        firstData = reinterpret_cast<const std::uint8_t*>(first.data) + offset;
        firstBytes = filled;
        return ReturnCodeOk;
    };
    if (firstNeeded || IsMpeg2Family(d.mSubType)) {
        const ReturnCode rc = readFirst();
        if (rc != ReturnCodeOk && firstNeeded)
            return rc;
        if (rc != ReturnCodeOk)
            NR_TRACE(rc, "Reader::CreateDecoder - the first sample could not be read: the declared raster is used");
    }
    const ReturnCode rc = decoder->Open(d, firstData, firstBytes);
    if (rc != ReturnCodeOk) {
        NR_TRACE(rc, "Reader::CreateDecoder - Decoder::Open() failed");
        return rc;
    }
    if (!out.SetDecoder(d.mSubType, decoder)) {
        NR_TRACE(ReturnCodeFailure, "Reader::CreateDecoder - Reader::Output::SetDecoder() failed");
        return ReturnCodeFailure;
    }
    if (index == 0)
        out.mDecoded = decoder->Properties();
    return ReturnCodeOk;
}

ReturnCode Reader::CreateAggregateMediaProperties(std::int32_t id)
{
    if (!ValidId(id) || !mpFileData || mpFileData->mMediaType[id] != MajorTypeVideo || (mPurpose & 3) == 0) {
        NR_ERROR("QemQuickTime::Native::Reader::CreateAggregateMediaProperties - nothing to do");
        return ReturnCodeOk;
    }
    Output& out = mOutputs[id];
    const auto& stsd = mpFileData->mStbl[id].mStsd;
    std::int32_t width = 0, height = 0;
    std::int64_t frame = 0;
    for (std::int32_t i = 0; i < stsd.mEntries; ++i) {
        const SampleDescription& d = stsd.mpData[i];
        if (!IsUncompressed(d.mSubType)) {
            const std::shared_ptr<Decoder> decoder = out.GetDecoder(d);
            if (!decoder) {
                NR_ERROR("QemQuickTime::Native::Reader::CreateAggregateMediaProperties - sp_decoder.get()");
                return ReturnCodeNoDecoder;
            }
            const VideoProperties& p = decoder->Properties();
            const std::int32_t pitch = p.mLinePitch ? p.mLinePitch
                                                    : (p.mPixelType && p.mWidth > 0
                                                           ? OmekIo::GetLinePitch(p.mPixelType, p.mWidth)
                                                           : 0);
            width = std::max(width, p.mWidth);
            height = std::max(height, p.mHeight);
            frame = std::max(frame, std::int64_t(p.mHeight) * pitch);
        } else {
            // A compressed entry's raster is its decoder's (the stream's).
            width = std::max<std::int32_t>(width, d.mWidth);
            height = std::max<std::int32_t>(height, d.mHeight);
        }
        const int pixel = GetPixelType(d);
        if (pixel != 0 && d.mWidth > 0)
            frame = std::max(frame, std::int64_t(OmekIo::GetLinePitch(pixel, d.mWidth)) * d.mHeight);
    }
    out.mAggregate.mWidth = std::int16_t(width);
    out.mAggregate.mHeight = std::int16_t(height);
    out.mAggregate.mFrameSize = std::int32_t(std::min<std::int64_t>(frame, INT_MAX));
    out.mAggregate.mValid = true;
    return ReturnCodeOk;
}

// ---------------------------------------------------------------------------
// Sample reading

ReturnCode Reader::GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                              std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                              std::int32_t samples)
{
    EditListHandler handler(mpFileData.get(), this);
    return handler.GetSamples(buffer, filled, dataOffset, allocated, id, sampleOffset, samples);
}

ReturnCode Reader::GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                              std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset, std::int32_t samples,
                              const Control* control)
{
    if (!ValidId(id) || !control) {
        NR_ERROR("QemQuickTime::Native::Reader::GetSamples - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    const bool previous = mOutputs[id].mControl.mDoIFrameOnlyDecoding;
    mOutputs[id].mControl.mDoIFrameOnlyDecoding = control->mDoIFrameOnlyDecoding;
    const ReturnCode rc = GetSamples(buffer, filled, dataOffset, allocated, id, sampleOffset, samples);
    mOutputs[id].mControl.mDoIFrameOnlyDecoding = previous;
    return rc;
}

ReturnCode Reader::GetSamplesInternal(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                      std::int32_t allocated, std::int32_t id, std::int64_t p, std::int32_t n)
{
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!mInitialized) {
        NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - !mInitialized");
        return ReturnCodeWrongState;
    }
    if (!buffer || !filled || !dataOffset || allocated <= 0 || !ValidId(id) || p < 1 || n <= 0) {
        NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    Output& out = mOutputs[id];
    if (IsFormatSupported(out.mStsd) != ReturnCodeOk) {
        NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - IsFormatSupported() failed");
        return ReturnCodeUnsupported;
    }
    FileData& fd = *mpFileData;
    const auto& stsd = fd.mStbl[id].mStsd;
    if (!stsd.mpData || stsd.mEntries < 1) {
        NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - !mpFileData->mStbl[ id ].mStsd.mpData");
        return ReturnCodeWrongState;
    }
    if (n > 1 && out.mType == MajorTypeClosedCaption) {
        NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - samples > 1 && mOutputs[ id ].mType == "
                 "MajorTypeClosedCaption");
        return ReturnCodeWrongState;
    }
    if (mPurpose == PurposeMetadataOnly && out.mType != MajorTypeTimeCode && out.mType != MajorTypeClosedCaption) {
        NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - mPurpose == PurposeMetadataOnly && mOutputs[ id "
                 "].mType != MajorTypeTimeCode && mOutputs[ id ].mType != MajorTypeClosedCaption");
        return ReturnCodeUnsupported;
    }

    // Past the end of the track.
    const std::int64_t total = fd.mStbl[id].mStts.mTotalSamples;
    std::int64_t silenceBytes = 0;
    if (p + n - 1 > total) {
        if (out.mType == MajorTypeTimeCode) {
            const ReturnCode rc = ExtrapolateTimeCode(buffer, filled, dataOffset, allocated, id, p);
            if (rc != ReturnCodeOk)
                NR_TRACE(rc, "ExtrapolateTimeCode() failed");
            return rc;
        }
        if (out.mType != MajorTypeSound) {
            NR_TRACE(id, "Reader::GetSamplesInternal - real_sample_offset > mpFileData->mStbl[ id ].mStts.mTotalSamples");
            return ReturnCodeBeyondTrackEnd;
        }
        const std::int64_t available = std::max<std::int64_t>(0, total - p + 1);
        const std::int64_t bytesPerSample = std::int64_t(out.mStsd.mAudio.mBits / 8) * out.mStsd.mAudio.mChannels;
        const std::int64_t silent = n - available;
        silenceBytes = silent * std::max<std::int64_t>(0, bytesPerSample);
        GlobalOmekLog.Logf(OmekLogTrace, id,
                           "Reader::GetSamplesInternal - returning %d mute samples, requested: %d, available: %d, "
                           "real_sample_offset: %lld, mStbl[ id ].mStts.mTotalSamples: %lld",
                           int(silent), n, int(available), static_cast<long long>(p), static_cast<long long>(total));
        if (available == 0) {
            // The silence is bounded by the caller's buffer.
            if (silenceBytes > allocated) {
                NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - allocated < silence bytes");
                return ReturnCodeBufferTooSmall;
            }
            std::memset(buffer, 0, std::size_t(silenceBytes));
            *filled = std::int32_t(silenceBytes);
            return ReturnCodeOk;
        }
        n = std::int32_t(available);
    }

    std::int32_t index = 0;
    ReturnCode rc = fd.GetMediaSampleDescriptionIndex(&index, id, p);
    if (rc != ReturnCodeOk) {
        NR_TRACE(rc, "Reader::GetSamples - FileData::GetMediaSampleDescriptionIndex() failed");
        return rc;
    }
    if (index < 0 || index >= stsd.mEntries)
        index = 0;
    const SampleDescription& d = stsd.mpData[index];
    const bool compressed = !IsUncompressed(d.mSubType);
    std::shared_ptr<Decoder> decoder;
    if (compressed) {
        decoder = out.GetDecoder(d);
        if (!decoder) {
            NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - !sp_decoder.get()");
            return ReturnCodeNoDecoder;
        }
        if (!mBypassCodec && decoder->NeedsDiskIoControl(out.mControl.mDoIFrameOnlyDecoding)) {
            rc = decoder->DecodeVideo(buffer, filled, dataOffset, allocated, static_cast<Omek::FrameReaderI*>(this),
                                      p - 1, mBypassScaling);
            if (rc != ReturnCodeOk)
                NR_TRACE(rc, "Reader::GetSamplesInternal - Decoder::DecodeVideo() failed");
            out.mDecoded = decoder->Properties();
            out.mStsd = d;
            return rc;
        }
    }
    const bool toScratch = IsClosedCaption(d.mSubType) || (compressed && !mBypassCodec);
    std::uint8_t* target = buffer;
    if (toScratch) {
        if (!mSampleScratch.Request(allocated)) {
            NR_TRACE(ReturnCodeOutOfMemory, "Native::Reader::GetSamplesInternal - QemCore::Blob::Request() failed");
            return ReturnCodeOutOfMemory;
        }
        target = reinterpret_cast<std::uint8_t*>(mSampleScratch.data);
    }
    std::int32_t got = 0, offset = 0, samplesRead = 0;
    rc = ReadSamples(target, &got, &offset, &samplesRead, allocated, id, p, n);
    if (rc != ReturnCodeOk) {
        NR_TRACE(rc, "Native::Reader::GetSamplesInternal - ReadSamples() failed");
        return rc;
    }
    out.mStsd = d;
    if (out.mType == MajorTypeClosedCaption) {
        rc = ParseClosedCaptionMediaSample(buffer, dataOffset, filled, allocated, target + offset, got, id);
        if (rc != ReturnCodeOk)
            NR_TRACE(rc, "Reader::GetSamplesInternal - ParseClosedCaptionMediaSample() failed");
        return rc;
    }
    if (out.mType == MajorTypeTimeCode) {
        for (std::int32_t i = 0; i < samplesRead && std::int64_t(i + 1) * 4 <= got; ++i) {
            std::uint8_t* at = target + offset + 4 * i;
            std::uint32_t word = 0;
            std::memcpy(&word, at, 4);
            rc = TimeCodeSampleToBcd(&word, 4, std::int32_t(ReadBe32(at)), id, d);
            if (rc != ReturnCodeOk) {
                NR_TRACE(rc, "Native::Reader::GetSamplesInternal - TimeCodeSampleToBcd() failed");
                return rc;
            }
            std::memcpy(at, &word, 4);
        }
    } else if (out.mType == MajorTypeVideo && compressed && !mBypassCodec) {
        const std::int64_t start = OmekLog::Counter();
        rc = decoder->DecodeVideo(buffer, filled, dataOffset, allocated, target + offset, got);
        GlobalOmekLog.Stamp(OmekLogTrace, id, "Decoder::DecodeVideo()", start);
        if (rc != ReturnCodeOk)
            NR_TRACE(rc, "Native::Reader::GetSamplesInternal - Decoder::DecodeVideo() failed");
        out.mDecoded = decoder->Properties();
        return rc;
    }
    *filled = got;
    *dataOffset = offset;
    if (silenceBytes > 0) {
        if (std::int64_t(offset) + got + silenceBytes > allocated) {
            NR_ERROR("QemQuickTime::Native::Reader::GetSamplesInternal - allocated < data offset + filled + silence "
                     "bytes");
            return ReturnCodeBufferTooSmall;
        }
        std::memset(buffer + offset + got, 0, std::size_t(silenceBytes));
        *filled += std::int32_t(silenceBytes);
    }
    return ReturnCodeOk;
}

ReturnCode Reader::ReadSamples(std::uint8_t* target, std::int32_t* filled, std::int32_t* dataOffset,
                               std::int32_t* samplesFilled, std::int32_t allocated, std::int32_t id,
                               std::int64_t p, std::int32_t n)
{
    *filled = 0;
    *dataOffset = 0;
    *samplesFilled = 0;
    if (!target || allocated <= 0 || !ValidId(id) || !mpFileData) {
        NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    FileData& fd = *mpFileData;
    Output& out = mOutputs[id];
    // The reads of a track follow one another when this one starts within or
    // right after the one before it; the first read from the track's start
    // is taken for the start of a run.
    const bool follows = (p >= mFirstRead[id] && p <= mNextRead[id]) || (mNextRead[id] == 0 && p == 1);
    mFirstRead[id] = p;
    mNextRead[id] = p + n;
    std::int32_t& k = *samplesFilled;
    while (k < n && *dataOffset == 0) {
        std::int64_t chunk = 0;
        std::int32_t left = 0, before = 0;
        ReturnCode rc = fd.GetMediaSampleFileOffset(&chunk, &left, &before, id, p + k, n - k);
        if (rc != ReturnCodeOk) {
            NR_TRACE(rc, "Native::Reader::ReadSamples - FileData::GetMediaSampleFileOffset() failed");
            return rc;
        }
        const std::int32_t m = std::min(n - k, left);
        if (m < 1 || before < 0 || chunk < 0) {
            NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - no samples in chunk");
            return ReturnCodeFailure;
        }
        const std::int64_t S = fd.mStbl[id].mStsz.mSampleSize;
        std::int64_t skip = 0, data = 0;
        std::int32_t* sizes = nullptr;
        if (S > 0) {
            skip = S * before;
            data = S * m;
        } else {
            if (m > INT_MAX / 4 || !mSampleSizeScratch.Request(m * std::int32_t(sizeof(std::int32_t)))) {
                NR_TRACE(ReturnCodeOutOfMemory, "Native::Reader::ReadSamples - mSampleSizeScratch.Request() failed");
                return ReturnCodeOutOfMemory;
            }
            sizes = reinterpret_cast<std::int32_t*>(mSampleSizeScratch.data);
            std::int32_t skipSum = 0, dataSum = 0;
            rc = before > 0 ? fd.GetMediaSampleSize(nullptr, &skipSum, id, p + k - before, before) : ReturnCodeOk;
            if (rc == ReturnCodeOk)
                rc = fd.GetMediaSampleSize(sizes, &dataSum, id, p + k, m);
            if (rc != ReturnCodeOk) {
                NR_TRACE(rc, "Native::Reader::ReadSamples - FileData::GetMediaSampleSize() failed");
                return rc;
            }
            skip = skipSum;
            data = dataSum;
        }
        if (skip < 0 || data < 0) {
            NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - negative sample sizes");
            return ReturnCodeFailure;
        }
        if (k == 0)
            mReadAhead.SetPosition(id, mFd, follows && out.mRemoteEssencePath.empty() ? chunk + skip : -1);
        // Bytes read ahead are copied from there.
        const std::int64_t want = std::min<std::int64_t>(data, std::int64_t(allocated) - *filled);
        const std::int64_t ahead = out.mRemoteEssencePath.empty() && want > 0
                                       ? mReadAhead.Take(mFd, chunk + skip, want, target + *filled)
                                       : -1;
        std::int64_t w = 0;
        if (ahead >= 0) {
            if (ahead < 1) {
                NR_ERROR("Native::Reader::ReadSamples - real_data_bytes <= 0");
                return ReturnCodeFailure;
            }
            w = ahead;
        } else {
            rc = ReadRegion(target, filled, dataOffset, allocated, id, chunk, skip, data, m < n, &w);
            if (rc != ReturnCodeOk)
                return rc;
        }
        if (w >= want) {
            *filled += std::int32_t(w);
            if (S > 0) {
                k += std::int32_t(std::min<std::int64_t>(w / S, m));
            } else {
                std::int64_t sum = 0;
                for (std::int32_t i = 0; i < m && sum < w; ++i) {
                    sum += sizes[i];
                    ++k;
                }
            }
        } else {
            // Fewer bytes than asked for (a read stops short only at the end
            // of the file): the file ends inside these samples. The whole
            // samples before its end are handed out, never one cut; none
            // whole fails the read.
            std::int32_t whole = 0;
            std::int64_t kept = 0;
            if (S > 0) {
                whole = std::int32_t(std::min<std::int64_t>(w / S, m));
                kept = S * whole;
            } else {
                while (whole < m && kept + sizes[whole] <= w)
                    kept += sizes[whole++];
            }
            GlobalOmekLog.Logf(OmekLogError, id,
                               OMEK_QEM_QT_SOURCE "Native::Reader::ReadSamples - %s ends at %lld, inside the samples "
                                                  "its table places at %lld (%lld bytes): %d of %d are whole",
                               out.mRemoteEssencePath.empty() ? FileName().c_str() : out.mRemoteEssencePath.c_str(),
                               static_cast<long long>(chunk + skip + w), static_cast<long long>(chunk + skip),
                               static_cast<long long>(data), whole, m);
            if (k == 0 && whole == 0)
                return ReturnCodeFailure;
            *filled += std::int32_t(kept);
            k += whole;
        }
        // Reading on would append the same samples again.
        if (w < want)
            break;
    }
    if (follows && out.mRemoteEssencePath.empty())
        ReadAheadFrom(id, p + k, *filled);
    return ReturnCodeOk;
}

ReturnCode Reader::ReadRegion(std::uint8_t* target, std::int32_t* filled, std::int32_t* dataOffset,
                              std::int32_t allocated, std::int32_t id, std::int64_t chunk, std::int64_t skip,
                              std::int64_t data, bool spansChunks, std::int64_t* bytes)
{
    *bytes = 0;
    // The aligned region of the wanted samples (the samples before them in
    // the chunk are not read).
    const std::int64_t start = (chunk + skip) / Unit * Unit;
    const std::int64_t length = (chunk + skip + data - start + Unit - 1) / Unit * Unit;
    if (length <= 0 || length > INT_MAX - Unit) {
        NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - aligned_bytes_to_read out of range");
        return ReturnCodeFailure;
    }
    Output& out = mOutputs[id];
    QemCore::UnbufferedIo* io = this;
    if (!out.mRemoteEssencePath.empty()) {
        if (!mIo[id]) {
            NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - !mIo[ id ].get()");
            return ReturnCodeWrongState;
        }
        if (!mIo[id]->IsOpen() && !mIo[id]->Open(out.mRemoteEssencePath.c_str())) {
            NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - UnbufferedIo::Open() failed");
            GlobalOmekLog.Logf(OmekLogTrace, id, "%s", out.mRemoteEssencePath.c_str());
            return ReturnCodeFailure;
        }
        io = mIo[id].get();
    }
    // Direct I/O needs a page-aligned destination: an unaligned caller
    // buffer is read through the scratch.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(target + *filled) % Unit) == 0 || !io->IsDirect();
    const bool direct = !(spansChunks || std::int64_t(allocated) - *filled < length) && aligned;
    std::uint8_t* destination = target + *filled;
    if (!direct) {
        if (!mReadScratch.Request(std::int32_t(length))) {
            NR_ERROR("Native::Reader::ReadSamples - QemCore::Blob::Request() failed");
            return ReturnCodeOutOfMemory;
        }
        if (mReadScratch.allocated < length) {
            NR_ERROR("Native::Reader::ReadSamples - buffer_size < aligned_bytes_to_read");
            return ReturnCodeFailure;
        }
        destination = reinterpret_cast<std::uint8_t*>(mReadScratch.data);
    }
    if (!io->Seek(start)) {
        NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - UnbufferedIo::Seek() failed");
        return ReturnCodeFailure;
    }
    const std::int64_t readStart = OmekLog::Counter();
    unsigned int bytesRead = 0;
    if (!io->Read(destination, std::int32_t(length), &bytesRead)) {
        NR_ERROR("QemQuickTime::Native::Reader::ReadSamples - UnbufferedIo::Read() failed");
        return ReturnCodeFailure;
    }
    {
        char text[128];
        std::snprintf(text, sizeof text, "Read(): %lld to %lld - %u bytes", static_cast<long long>(start),
                      static_cast<long long>(start + bytesRead), bytesRead);
        GlobalOmekLog.Stamp(OmekLogReadTiming, id, text, readStart);
    }
    std::int64_t w = std::min<std::int64_t>({std::int64_t(allocated) - *filled, data, std::int64_t(bytesRead)});
    if (w < 1) {
        NR_ERROR("Native::Reader::ReadSamples - real_data_bytes <= 0");
        return ReturnCodeFailure;
    }
    const std::int64_t q = chunk - start + skip;
    if (q < 0 || q >= std::int64_t(bytesRead)) {
        NR_ERROR("Native::Reader::ReadSamples - data_offset < 0 || data_offset >= bytes_read");
        return ReturnCodeFailure;
    }
    w = std::min<std::int64_t>(w, std::int64_t(bytesRead) - q);
    if (direct && *filled == 0)
        *dataOffset = std::int32_t(q);
    else
        std::memmove(target + *filled, destination + q, std::size_t(w));
    *bytes = w;
    return ReturnCodeOk;
}

void Reader::ReadAheadFrom(std::int32_t id, std::int64_t s, std::int64_t requestBytes)
{
    // The samples after the latest request, chunk by chunk (pieces of at
    // most a window), over 12 MiB of the file or three such requests when
    // they are larger, at most 24 MiB (the slots hold 32 MiB).
    constexpr int kPieces = 64;
    const std::int64_t span = std::min<std::int64_t>(24 << 20, std::max<std::int64_t>(12 << 20, 3 * requestBytes));
    FileData& fd = *mpFileData;
    const std::int64_t total = fd.mStbl[id].mStts.mTotalSamples;
    const std::int64_t S = fd.mStbl[id].mStsz.mSampleSize;
    ReadAhead::Piece pieces[kPieces];
    int count = 0;
    while (s <= total && count < kPieces) {
        std::int64_t chunk = 0;
        std::int32_t left = 0, before = 0;
        if (fd.GetMediaSampleFileOffset(&chunk, &left, &before, id, s, 1) != ReturnCodeOk || left < 1 || chunk < 0)
            break;
        std::int64_t from = 0, bytes = 0;
        std::int32_t samples = 0;
        if (S > 0) {
            from = chunk + S * before;
            samples = std::int32_t(std::min<std::int64_t>(left, std::max<std::int64_t>(1, ReadAhead::kWindow / S)));
            bytes = S * samples;
        } else {
            std::int32_t skip = 0;
            if (before > 0 && fd.GetMediaSampleSize(nullptr, &skip, id, s - before, before) != ReturnCodeOk)
                break;
            from = chunk + skip;
            while (samples < left && (samples == 0 || bytes < ReadAhead::kWindow)) {
                std::int32_t size = 0;
                if (fd.GetMediaSampleSize(&size, nullptr, id, s + samples, 1) != ReturnCodeOk || size < 0)
                    break;
                bytes += size;
                ++samples;
            }
            if (samples == 0)
                break;
        }
        if (count > 0 && from + bytes - pieces[0].from > span)
            break;
        pieces[count].from = from;
        pieces[count].to = from + bytes;
        ++count;
        s += samples;
    }
    mReadAhead.StartPieces(id, mFd, pieces, count);
}

ReturnCode Reader::TimeCodeSampleToBcd(std::uint32_t* out, std::int32_t allocated, std::int32_t frame,
                                       std::int32_t id, const SampleDescription& d)
{
    if (!ValidId(id)) {
        NR_ERROR("QemQuickTime::Native::Reader::TimeCodeSampleToBcd - id < 1 || id > mConstMaxOutputCount");
        return ReturnCodeInvalidParameter;
    }
    if (!mpFileData || mpFileData->mMediaType[id] != MajorTypeTimeCode) {
        NR_ERROR("QemQuickTime::Native::Reader::TimeCodeSampleToBcd - mpFileData->mMediaType[ id ] != "
                 "QemQuickTime::MajorTypeTimeCode");
        return ReturnCodeInvalidParameter;
    }
    if (!out || allocated < 4 || d.mTimeCode.mFrameDuration == 0) {
        NR_ERROR("QemQuickTime::Native::Reader::TimeCodeSampleToBcd - !pOut || allocated < 4 || "
                 "rStsd.mTimeCode.mFrameDuration == 0");
        return ReturnCodeInvalidParameter;
    }
    const double rate = double(d.mTimeCode.mTimeScale) / double(d.mTimeCode.mFrameDuration);
    const int tc = OmekIo::FrameToTc(frame, rate, (d.mTimeCode.mFlags & 1) != 0);
    if (tc != -1)
        *out = std::uint32_t(tc);
    return ReturnCodeOk;
}

ReturnCode Reader::ExtrapolateTimeCode(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                       std::int32_t allocated, std::int32_t id, std::int64_t p)
{
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!buffer || !filled || !dataOffset || allocated <= 0 || !ValidId(id) || p < 1) {
        NR_ERROR("QemQuickTime::Native::Reader::ExtrapolateTimeCode - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    const auto& stsd = mpFileData->mStbl[id].mStsd;
    if (!stsd.mpData || stsd.mEntries < 1) {
        NR_ERROR("QemQuickTime::Native::Reader::ExtrapolateTimeCode - !mpFileData->mStbl[ id ].mStsd.mpData");
        return ReturnCodeWrongState;
    }
    Output& out = mOutputs[id];
    if (out.mFirstTimeCodeFrame == -1) {
        std::uint8_t word[4] = {};
        std::int32_t got = 0, offset = 0, samples = 0;
        const ReturnCode rc = ReadSamples(word, &got, &offset, &samples, 4, id, 1, 1);
        if (rc != ReturnCodeOk) {
            NR_TRACE(rc, "Reader::ExtrapolateTimeCode - ReadSamples() failed");
            return rc;
        }
        out.mFirstTimeCodeFrame = std::int32_t(ReadBe32(word + offset));
    }
    if (allocated < 4) {
        NR_ERROR("QemQuickTime::Native::Reader::ExtrapolateTimeCode - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    const std::int64_t frame = std::int64_t(out.mFirstTimeCodeFrame) + p - 1;
    std::uint32_t word = 0;
    const ReturnCode rc =
        TimeCodeSampleToBcd(&word, 4, std::int32_t(std::min<std::int64_t>(frame, INT_MAX)), id, stsd.mpData[0]);
    if (rc != ReturnCodeOk) {
        NR_TRACE(rc, "Reader::ExtrapolateTimeCode - TimeCodeSampleToBcd() failed");
        return rc;
    }
    std::memcpy(buffer, &word, 4);
    *filled = 4;
    NR_TRACE(std::int64_t(word), "Reader::ExtrapolateTimeCode - interpolated time code");
    return ReturnCodeOk;
}

// ---------------------------------------------------------------------------
// Frame reader of the long-GOP decoder

int Reader::ReadFrame(std::int64_t frame, void* buffer, int bufferSize)
{
    if (mVideoOutputId == 0) {
        NR_ERROR("QemQuickTime::Native::Reader::ReadFrame - mVideoOutputId == 0");
        return 0;
    }
    const std::uint32_t c = mOutputs[mVideoOutputId].mStsd.mSubType;
    if (!IsMpeg2Family(c)) {
        NR_ERROR("QemQuickTime::Native::Reader::ReadFrame - unsupported media sub type");
        return 0;
    }
    if (!buffer || bufferSize <= 0 || frame < 0)
        return 0;
    std::uint8_t* base = static_cast<std::uint8_t*>(buffer);
    std::int32_t filled = 0, offset = 0, samples = 0;
    const ReturnCode rc = ReadSamples(base, &filled, &offset, &samples, bufferSize, mVideoOutputId, frame + 1, 1);
    if (rc != ReturnCodeOk) {
        NR_TRACE(rc, "Reader::ReadFrame - ReadSamples() failed");
        return 0;
    }
    if (filled <= 0 || samples != 1) {
        NR_ERROR("QemQuickTime::Native::Reader::ReadFrame - filled <= 0 || samples_filled != 1");
        return 0;
    }
    static const std::uint8_t klvKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                            0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00};
    if (IsImx(c) && filled >= 20 && std::memcmp(base + offset, klvKey, 16) == 0) {
        offset += 20;
        filled -= 20;
    }
    if (offset != 0) {
        if (c == FourCC("mpeg")) {
            // The sample may start a little after the picture's start code.
            std::int32_t found = -1;
            for (std::int32_t at = offset; at >= 0; --at) {
                if (at + 4 <= offset + filled && base[at] == 0 && base[at + 1] == 0 && base[at + 2] == 1 &&
                    (base[at + 3] == 0x00 || base[at + 3] == 0xB3)) {
                    found = at;
                    break;
                }
            }
            if (found < 0) {
                NR_ERROR("QemQuickTime::Native::Reader::ReadFrame - !got_picture_header && !got_gop_header");
                return 0;
            }
            if (found < offset) {
                NR_TRACE(offset - found, "Reader::ReadFrame - codestream jitter compensated (see int for byte count)");
                filled += offset - found;
                offset = found;
            }
        }
        std::memmove(base, base + offset, std::size_t(filled));
    }
    return GetPictureDataLength(base, filled);
}

std::int64_t Reader::GetFrameCount()
{
    if (mVideoOutputId == 0) {
        NR_ERROR("QemQuickTime::Native::Reader::FrameCount - mVideoOutputId == 0");
        return 0;
    }
    if (!IsMpeg2Family(mOutputs[mVideoOutputId].mStsd.mSubType)) {
        NR_ERROR("QemQuickTime::Native::Reader::FrameCount - unsupported media sub type");
        return 0;
    }
    return mpFileData->mStbl[mVideoOutputId].mStts.mTotalSamples;
}

}  // namespace Native
}  // namespace QemQuickTime
