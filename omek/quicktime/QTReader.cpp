// The reader base of the QuickTime library and the reader factory.
#include "omek/quicktime/QTReader.h"

#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTDecoder.h"
#include "omek/quicktime/QTNativeReader.h"
#include "omek/quicktime/QTSdkReader.h"

#include <cctype>
#include <cstring>
#include <map>
#include <new>
#include <sys/stat.h>

#define RD_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE text)
#define RD_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, (value), text)

namespace QemQuickTime {

namespace {

constexpr std::int64_t OneMiB = 1048576;

std::int64_t FileSize(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 ? std::int64_t(st.st_size) : -1;
}

}  // namespace

bool SameSampleDescription(const Native::SampleDescription& a, const Native::SampleDescription& b)
{
    return a.mSubType == b.mSubType && a.mValid == b.mValid && a.mAres.mValid == b.mAres.mValid &&
           std::memcmp(a.mAres.mValues, b.mAres.mValues, sizeof a.mAres.mValues) == 0 &&
           a.mAclr.mValid == b.mAclr.mValid && a.mAclr.mValue == b.mAclr.mValue &&
           a.mAudio.mVersion == b.mAudio.mVersion && a.mAudio.mBits == b.mAudio.mBits &&
           a.mAudio.mChannels == b.mAudio.mChannels && a.mAudio.mSampleRate == b.mAudio.mSampleRate &&
           a.mAudio.mFormatFlags == b.mAudio.mFormatFlags && a.mEnda.mValid == b.mEnda.mValid &&
           a.mEnda.mLittleEndian == b.mEnda.mLittleEndian && a.mTimeCode.mFlags == b.mTimeCode.mFlags &&
           a.mTimeCode.mTimeScale == b.mTimeCode.mTimeScale &&
           a.mTimeCode.mFrameDuration == b.mTimeCode.mFrameDuration &&
           a.mTimeCode.mNumberOfFrames == b.mTimeCode.mNumberOfFrames && a.mName.mValid == b.mName.mValid &&
           std::memcmp(a.mName.mText, b.mName.mText, sizeof a.mName.mText) == 0;
}

// ---------------------------------------------------------------------------
// Output

std::shared_ptr<Decoder> Reader::Output::GetDecoder(const Native::SampleDescription& description) const
{
    if (!description.mValid) {
        RD_ERROR("QemQuickTime::Reader::Output::GetDecoder - !rStsd.mIsValid");
        return {};
    }
    auto range = mDecoders.equal_range(description.mSubType);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second && SameSampleDescription(it->second->Description(), description))
            return it->second;
    return {};
}

bool Reader::Output::SetDecoder(std::uint32_t codec, const std::shared_ptr<Decoder>& decoder)
{
    mDecoders.emplace(codec, decoder);
    return true;
}

// ---------------------------------------------------------------------------
// Reader base

ReturnCode Reader::GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                              std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                              std::int32_t samples, const Control*)
{
    return GetSamples(buffer, filled, dataOffset, allocated, id, sampleOffset, samples);
}

ReturnCode Reader::IsBulkReadingAvailable(std::uint32_t, std::int64_t, std::int32_t)
{
    return ReturnCodeNotImplemented;
}

ReturnCode Reader::GetBulkSamples(std::uint8_t*, std::int32_t* filled, std::int32_t* dataOffset, std::int32_t,
                                  std::uint32_t, std::int64_t, std::int32_t)
{
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    return ReturnCodeNotImplemented;
}

ReturnCode Reader::GetOutputCount(std::int32_t* count) const
{
    if (count)
        *count = mOutputCount;
    return ReturnCodeOk;
}

ReturnCode Reader::GetOutput(Output* output, std::int32_t id) const
{
    if (!mInitialized) {
        RD_TRACE(ReturnCodeWrongState, "Reader::GetOutput - !mInitialized");
        return ReturnCodeWrongState;
    }
    if (id < 1 || id > mConstMaxOutputCount || !output) {
        RD_TRACE(ReturnCodeInvalidParameter, "Reader::GetOutput - id < 1 || id > mConstMaxOutputCount");
        return ReturnCodeInvalidParameter;
    }
    *output = mOutputs[id];
    return ReturnCodeOk;
}

ReturnCode Reader::SetEye(std::int32_t id, std::int32_t eye)
{
    if (id < 1 || id > mConstMaxOutputCount) {
        RD_ERROR("Reader::SetEye - id < 1 || id > mConstMaxOutputCount");
        return ReturnCodeInvalidParameter;
    }
    mOutputs[id].mEye = eye;
    return ReturnCodeOk;
}

ReturnCode Reader::ParseClosedCaptionMediaSample(std::uint8_t* buffer, std::int32_t* dataOffset,
                                                 std::int32_t* filled, std::int32_t allocated,
                                                 const std::uint8_t* sample, std::int32_t sampleBytes,
                                                 std::int32_t id)
{
    if (dataOffset)
        *dataOffset = 0;
    if (filled)
        *filled = 0;
    if (!buffer || !dataOffset || !filled || !sample || allocated <= 0 || sampleBytes <= 0 || id < 1 ||
        id > mConstMaxOutputCount) {
        RD_ERROR("QemQuickTime::Reader::ParseClosedCaptionMediaSample - invalid parameter(s)");
        return ReturnCodeInvalidParameter;
    }
    const std::uint32_t codec = mOutputs[id].mStsd.mSubType;
    if (!IsClosedCaption(codec)) {
        RD_ERROR("QemQuickTime::Reader::ParseClosedCaptionMediaSample - !IsClosedCaption( mOutputs[ id "
                 "].mStsd.mSubType )");
        return ReturnCodeInvalidParameter;
    }
    const std::uint32_t payload = GetClosedCaptionDataType(codec);
    std::int32_t at = 0;
    while (sampleBytes - at >= 8) {
        const std::uint32_t size = ReadBe32(sample + at);
        const std::uint32_t type = ReadBe32(sample + at + 4);
        if (size == 0) {
            RD_ERROR("QemQuickTime::Reader::ParseClosedCaptionMediaSample - atom_size == 0");
            return ReturnCodeOk;
        }
        if (size < 8) {
            RD_ERROR("QemQuickTime::Reader::ParseClosedCaptionMediaSample - atom_size < 8");
            return ReturnCodeInvalidAtoms;
        }
        if (size > std::uint32_t(sampleBytes - at)) {
            RD_ERROR("QemQuickTime::Reader::ParseClosedCaptionMediaSample - atom_size > bytes_available");
            return ReturnCodeInvalidAtoms;
        }
        if (type == payload) {
            const std::int32_t bytes = std::int32_t(size) - 8;
            if (allocated < bytes) {
                RD_ERROR("QemQuickTime::Reader::ParseClosedCaptionMediaSample - allocated < atom_size - 8");
                return ReturnCodeBufferTooSmall;
            }
            std::memmove(buffer, sample + at + 8, std::size_t(bytes));
            *filled = bytes;
            return ReturnCodeOk;
        }
        at += std::int32_t(size);
    }
    return ReturnCodeOk;
}

// ---------------------------------------------------------------------------
// Factory

ReturnCode Reader::CreateReader(std::unique_ptr<Reader>* reader, std::int32_t* type, const char* path,
                                const char* options, std::int32_t purpose)
{
    if (type)
        *type = 0;
    if (!reader) {
        RD_TRACE(ReturnCodeInvalidParameter, "Reader::CreateReader - !ppReader");
        return ReturnCodeInvalidParameter;
    }
    reader->reset();
    if (!path) {
        RD_TRACE(ReturnCodeInvalidParameter, "Reader::CreateReader - !pFileTemplate");
        return ReturnCodeInvalidParameter;
    }
    // The extension is looked for in the file name only, not in folder names.
    const char* name = std::strrchr(path, '/');
    const char* dot = std::strrchr(name ? name : path, '.');
    if (dot) {
        const char* ext = dot + 1;
        const bool isMov = std::strlen(ext) >= 3 && std::tolower((unsigned char)ext[0]) == 'm' &&
                           std::tolower((unsigned char)ext[1]) == 'o' && std::tolower((unsigned char)ext[2]) == 'v';
        if (!isMov)
            return CreateSdkReader(reader, type, path, options, purpose);
    }

    Native::FileData data;
    Native::Parser parser;
    parser.SetFileData(&data);
    parser.mSkipChunkOffsets = true;
    const ReturnCode parsed = parser.Parse(path);
    if (parsed == ReturnCodeFileNotFound) {
        RD_TRACE(parsed, "Reader::CreateReader - Native::Parser::Parse failed - file not found");
        return parsed;
    }
    if (data.mMetaDataAtomOffset < 0 || data.mMetaDataSize == 0) {
        RD_ERROR("QemQuickTime::Reader::CreateReader - No movie atom found");
        return ReturnCodeNoMovieAtom;
    }
    // The native reader reads no movie fragments: a fragmented movie is read
    // through FFmpeg, as fragmented MP4 is.
    if (data.mIsFragmentedMovie) {
        RD_TRACE(0, "Reader::CreateReader - fragmented movie - Sdk::Reader selected");
        return CreateSdkReader(reader, type, path, options, purpose);
    }
    if (parsed == ReturnCodeInvalidAtoms) {
        RD_TRACE(parsed, "Reader::CreateReader - Native::Parser::Parse failed - invalid atoms(s) found");
        return parsed;
    }
    if (parsed != ReturnCodeOk) {
        RD_TRACE(parsed, "Reader::CreateReader - Native::Parser::Parse failed - falling back to Sdk::Reader");
        return CreateSdkReader(reader, type, path, options, purpose);
    }
    const std::int64_t fileSize = FileSize(path);
    if (data.mIsCompressedMovie) {
        if (fileSize < OneMiB)
            return ReturnCodeFileTooShort;
        return CreateSdkReader(reader, type, path, options, purpose);
    }

    std::map<std::int32_t, Native::SampleDescription> audio;
    Native::SampleDescription video;
    bool hasVideo = false;
    for (std::int32_t id = 1; id <= mConstMaxOutputCount; ++id) {
        std::uint32_t media = 0;
        if (!data.GetTrackMediaType(id, &media) || (media != MajorTypeSound && media != MajorTypeVideo))
            continue;
        if (media == MajorTypeVideo && hasVideo)
            continue;
        Native::SampleDescription first;
        if (!data.GetTrackSampleDescription(id, &first))
            continue;
        if (media == MajorTypeSound) {
            audio[id] = first;
        } else {
            video = first;
            hasVideo = true;
        }
    }
    if (hasVideo && video.mSubType == FourCC("REDC") && fileSize < OneMiB)
        return ReturnCodeFileTooShort;
    if (hasVideo && video.mSubType == FourCC("CFHD"))
        return CreateSdkReader(reader, type, path, options, purpose);
    const bool hasAudio = !audio.empty();
    if (!hasVideo && !hasAudio) {
        RD_TRACE(ReturnCodeFailure, "Reader::CreateReader - no essence found");
        return ReturnCodeFailure;
    }
    const bool wantVideo = (purpose & PurposeVideo) || purpose == PurposeMetadataOnly;
    const bool wantAudio = (purpose & PurposeAudio) || purpose == PurposeMetadataOnly;
    const bool videoNative = hasVideo && Native::Reader::IsFormatSupported(video) == ReturnCodeOk;
    bool audioNative = false;
    for (const auto& a : audio)
        if (Native::Reader::IsFormatSupported(a.second) == ReturnCodeOk)
            audioNative = true;
    const bool video_ = hasVideo && wantVideo;
    const bool audio_ = hasAudio && wantAudio;
    if ((video_ && audio_ && videoNative && audioNative) || (video_ && !audio_ && videoNative) ||
        (!video_ && audio_ && audioNative)) {
        if (video_)
            RD_TRACE(0, "Reader::CreateReader - Native::Reader selected for reading video");
        if (audio_)
            RD_TRACE(0, "Reader::CreateReader - Native::Reader selected for reading audio");
        return CreateNativeReader(reader, type, path, options, purpose);
    }
    if (video_ || audio_) {
        if (video_)
            RD_TRACE(0, "Reader::CreateReader - Sdk::Reader selected for reading video");
        if (audio_)
            RD_TRACE(0, "Reader::CreateReader - Sdk::Reader selected for reading audio");
        if (purpose == PurposeMetadataOnly)
            return CreateNativeReader(reader, type, path, options, purpose);
        return CreateSdkReader(reader, type, path, options, purpose);
    }
    if ((wantVideo && !wantAudio && hasAudio) || (!wantVideo && wantAudio && hasVideo))
        return ReturnCodeEssenceNotPresent;
    RD_ERROR("QemQuickTime::Reader::CreateReader - no reader implementation capable of handling the encountered "
             "essences available");
    return ReturnCodeUnsupported;
}

namespace {

template <class R>
ReturnCode CreateAndInit(std::unique_ptr<Reader>* reader, std::int32_t* type, const char* path,
                         const char* options, std::int32_t purpose, std::int32_t readerType, const char* allocText)
{
    std::unique_ptr<R> p(new (std::nothrow) R);
    if (!p) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, allocText);
        return ReturnCodeOutOfMemory;
    }
    p->mPurpose = purpose;
    const ReturnCode rc = p->Init(path, options);
    if (rc != ReturnCodeOk) {
        RD_TRACE(rc, "Reader::Init() failed");
        return rc;
    }
    *reader = std::move(p);
    if (type)
        *type = readerType;
    return ReturnCodeOk;
}

}  // namespace

ReturnCode Reader::CreateNativeReader(std::unique_ptr<Reader>* reader, std::int32_t* type, const char* path,
                                      const char* options, std::int32_t purpose)
{
    if (!reader)
        return ReturnCodeInvalidParameter;
    return CreateAndInit<Native::Reader>(reader, type, path, options, purpose, TypeNative,
                                         OMEK_QEM_QT_SOURCE "QemQuickTime::Reader::CreateNativeReader - !p_reader");
}

ReturnCode Reader::CreateSdkReader(std::unique_ptr<Reader>* reader, std::int32_t* type, const char* path,
                                   const char* options, std::int32_t purpose)
{
    if (!reader)
        return ReturnCodeInvalidParameter;
    return CreateAndInit<Sdk::Reader>(reader, type, path, options, purpose, TypeSdk,
                                      OMEK_QEM_QT_SOURCE "QemQuickTime::Reader::CreateSdkReader - !p_reader");
}


}  // namespace QemQuickTime
