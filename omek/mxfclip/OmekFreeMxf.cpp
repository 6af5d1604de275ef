#include "omek/mxfclip/OmekFreeMxf.h"

#include "omek/codec/McDvCodecs.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "omek/mxfclip/OmekFreeMxfSettings.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#define FREEMXF_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXF_SOURCE text)

namespace {

// Object ids and the number of live objects (trace lines only); clips
// are made and destroyed on any thread.
std::atomic<int> sCreated{0};
std::atomic<int> sLive{0};

}  // namespace

OmekFreeMxfSettings& GlobalOmekFreeMxfSettings()
{
    static OmekFreeMxfSettings settings;
    return settings;
}

OmekFreeMxf::OmekFreeMxf() : mInt(++sCreated)
{
    // The files the reader opens go through the clip-backed handles.
    mxflib::InstallOmekFileFactory();
    ++sLive;
    mHasAudio = true;
    mHasVideo = true;
    mIsContainer = true;
    mAudioTrackCount = 0;
    // The reader reads the file itself: no header bytes are needed.
    mExpectedHeaderSize = 0;
}

OmekFreeMxf::~OmekFreeMxf()
{
    const int live = --sLive;
    mpImp.reset();
    if (live == 0)
        GlobalOmekLog.Log(OmekLogTrace, mInt,
                          "OmekFreeMxf::~OmekFreeMxf(): Deleting last object. See 'mInt' for object id.");
    GlobalOmekLog.Log(OmekLogTrace, mInt, "OmekFreeMxf::~OmekFreeMxf(): Leaving. See 'mInt' for object id.");
}

int OmekFreeMxf::GetMxfFileType() const { return mpImp ? mpImp->GetMxfFileType() : mMxfFileType; }

bool OmekFreeMxf::HoldsPictures() const
{
    return mpImp && mpImp->Reader() ? mpImp->Reader()->HoldsPictures() : mHoldsPictures;
}

bool OmekFreeMxf::EndsWithFooter()
{
    return mpImp && mpImp->Reader() && mpImp->Reader()->FooterPresent();
}

bool OmekFreeMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    // The closing bracket and the character before it are not compared.
    return OmekConfigClaimSection(context, head, "[FREEMXFLIB-FILEFORMA", &OmekFreeMxf::ConfigLine,
                                  OMEK_FREEMXF_SOURCE "OmekFreeMxf::ConfigSection - !pLine");
}

bool OmekFreeMxf::ConfigLine(const char* line)
{
    if (!line)
        return OmekConfigRefuseLine(line, OMEK_FREEMXF_SOURCE "OmekFreeMxf::ConfigLine");
    OmekFreeMxfSettings& s = GlobalOmekFreeMxfSettings();
    std::int64_t wide = 0;
    int number = 0;
    std::uint32_t size = 0;
    if (OmekOption("maxallowedmdobjlength", wide, line)) {
        s.maxAllowedMdObjLength = wide;
        return true;
    }
    if (OmekOption("imx_bottom_first_display", GlobalOmekIoSettings().imxBottomFirstDisplay, line) ||
        OmekOption("mxflib_load_indextable_fast", s.mxflibLoadIndexTableFast, line) ||
        OmekOption("get_tc_from_system_items", s.getTcFromSystemItems, line) ||
        OmekOption("ignore_tc_gaps_from_header", s.ignoreTcGapsFromHeader, line) ||
        OmekOption("transcoding_bypass_scaler", s.transcodingBypassScaler, line))
        return true;
    if (OmekOption("default_clip_duration", number, line)) {
        s.defaultClipDurationHours = std::min(8760, std::max(1, number));
        return true;
    }
    if (OmekOption("write_throttle", s.writeThrottle, line) || OmekOption("read_buffer_mode", s.readBufferMode, line) ||
        OmekOption("read_buffer_count", s.readBufferCount, line))
        return true;
    if (OmekOptionSize("read_buffer_size", size, line)) {
        s.readBufferSize = size;
        return true;
    }
    if (OmekOption("read_logging_threshold", s.readLoggingThreshold, line) ||
        OmekOption("write_buffer_mode", s.writeBufferMode, line) ||
        OmekOption("write_buffer_count", s.writeBufferCount, line))
        return true;
    if (OmekOptionSize("write_buffer_size", size, line)) {
        s.writeBufferSize = size;
        return true;
    }
    if (OmekOption("write_logging_threshold", s.writeLoggingThreshold, line))
        return true;
    return OmekConfigRefuseLine(line, OMEK_FREEMXF_SOURCE "OmekFreeMxf::ConfigLine");
}

int OmekFreeMxf::GetSampling()
{
    if (mPixel == 127 || mPixel == 128 || mPixel == 129 || mPixel == 133)
        return dvChromaSubsampling(mPixel, mFrameRate);
    return OmekIo::GetSampling();
}

const unsigned char* OmekFreeMxf::GetMxfInfoIdA() { return mpImp ? mpImp->GetFilePackageUmid() : nullptr; }

bool OmekFreeMxf::GetVideoSubformat(char* out, int allocated)
{
    if (!out || allocated <= 0) {
        FREEMXF_ERROR("OmekFreeMxf::GetVideoSubformat - !(pOut && len > 0)");
        return false;
    }
    const std::string text = OmekIo::GetDnxhdName(mPixel, static_cast<int>(mFrameRate * 1000));
    if (static_cast<int>(text.size()) >= allocated) {
        FREEMXF_ERROR("OmekFreeMxf::GetVideoSubformat - text.size() >= len");
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool OmekFreeMxf::ExportHeader(char* out, int allocated, int* filled)
{
    (void)out;
    (void)allocated;
    if (filled)
        *filled = 0;
    FREEMXF_ERROR("OmekFreeMxf::ExportHeader - clip object not opened for writing");
    return false;
}

bool OmekFreeMxf::CreateHeader()
{
    FREEMXF_ERROR("OmekFreeMxf::CreateHeader - clip object not opened for writing");
    return false;
}

bool OmekFreeMxf::Refuse(const char* text, const char* message, int errorBits)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, text);
    if (message)
        SetErrorMessage(message, errorBits);
    return false;
}

void OmekFreeMxf::SaveProperties()
{
    mSaved.saved = true;
    mSaved.pixel = mPixel;
    mSaved.matrix = mMatrix;
    mSaved.range = mRange;
    mSaved.fieldDominance = mFieldDominance;
    mSaved.fields = mFields;
    mSaved.colorFormat = mColorformatIn;
}

void OmekFreeMxf::RestoreProperties()
{
    if (!mSaved.saved)
        return;
    mPixel = mSaved.pixel;
    mMatrix = mSaved.matrix;
    mRange = mSaved.range;
    mFieldDominance = mSaved.fieldDominance;
    mFields = mSaved.fields;
    mColorformatIn = mSaved.colorFormat;
}

bool OmekFreeMxf::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    (void)header;
    (void)cache;
    if (mIsRecordable) {
        FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - emIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (fileOffset != 0) {
        FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - fileOffset != 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (filled < 0) {
        FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - OmekFreeMxf::AnalyzeHeader - filled < 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    const char* options = GetOptions();
    mMetadataOnly = false;
    mUpdateDurationGrowingFile = false;
    OmekOption("metadata_only", mMetadataOnly, options);
    OmekOption("update_duration_growing_file", mUpdateDurationGrowingFile, options);

    if (!mpImp) {
        EvaluateAudioOption(options);
        mpImp.reset(new (std::nothrow) FreeMxfImp(this, mHasAudio));
        if (!mpImp) {
            FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - new class FreeMxfImp() failed");
            SetErrorMessage("internal program error", 2);
            return false;
        }
        if (!mpImp->Open(*this)) {
            FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - mpImp->Open() failed");
            SetErrorMessage("unrecognized or unsupported MXF video subformat", 6);
            mVideoTrackCount = mAudioTrackCount = mSubtitleTrackCount = 0;
            return false;
        }
        if (mSubtitleTrackCount > 0 && mpImp->FillSubtitleInfo())
            mHasSubtitles = true;
        int associated = 0;
        OmekOption("associated_audioclip_kludge", associated, options);
        bool withAudioFiles = false;
        if (mpImp->GetOperationalPattern() == 1 && mVideoTrackCount > 0 && associated > 0) {
            if (!ScanAudioFiles()) {
                FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - ScanAudioFiles() failed");
                mAudioScanFailed = true;
            } else if (mpImp->OpenVideo(*this, true)) {
                // The picture of this file, the sound of the files beside
                // it; the clip's facts are kept like any video clip's.
                withAudioFiles = true;
                mHasAudio = true;
                mpImp->FillColorMatrix(*this);
                if (mMatrix == 0 && mY > 0)
                    mMatrix = mY > 576 ? 709 : 601;
                SaveProperties();
            }
        }
        if (withAudioFiles) {
            // Opened with the scan above.
        } else if (mHasVideo && mVideoTrackCount > 0) {
            if (!mpImp->OpenVideo(*this, true)) {
                FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - mpImp->OpenVideo() failed");
                SetErrorMessage("unrecognized or unsupported MXF video subformat", 6);
                mVideoTrackCount = 0;
                return false;
            }
            mpImp->FillColorMatrix(*this);
            mpImp->FillColorFormat(*this, mColorformatIn);
            if (mMatrix == 0 && mY > 0)
                mMatrix = mY > 576 ? 709 : 601;
            SaveProperties();
        } else if (mHasAudio && mAudioTrackCount > 0) {
            mLittleEndian = true;
            if (mpImp->IsOp1a() && mVideoTrackCount > 0 && !mpImp->OpenVideo(*this, false)) {
                FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - OP1a and mpImp->OpenVideo() failed");
                SetErrorMessage("unrecognized or unsupported MXF video subformat", 6);
                return false;
            }
            if (!mpImp->OpenAudio(*this)) {
                FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - mpImp->OpenAudio() failed");
                SetErrorMessage("unrecognized or unsupported MXF audio subformat", 6);
                mAudioTrackCount = 0;
                return false;
            }
            mHasVideo = false;
        } else if (!mHasSubtitles) {
            FREEMXF_ERROR("OmekFreeMxf::AnalyzeHeader - essence type unknown or mismatched");
            SetErrorMessage("unrecognized or unsupported MXF audio subformat", 6);
            return false;
        }
    }
    if (mpImp)
        mMxfFileType = mpImp->GetMxfFileType();
    RestoreProperties();
    if (mpImp && !mpImp->GetSourceTimeCode(*this, false))
        GlobalOmekLog.Log(OmekLogTrace, mInt, "OmekFreeMxf::AnalyzeHeader(): GetSourceTimeCode() failed.");
    int descriptive = 0;
    if (OmekOption("descriptive_metadata", descriptive, GetOptions() ? GetOptions() : "") && descriptive && !GetDescriptiveMetadata())
        GlobalOmekLog.Log(OmekLogTrace, mInt, "OmekFreeMxf::AnalyzeHeader(): GetDescriptiveMetadata() failed.");
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekFreeMxf::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                           int* dataSize)
{
    if (mIsRecordable)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::GetFrame - mIsRecordable", "clip object not opened for reading");
    if (!mHasVideo)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::GetFrame - !mHasVideo", "clip object not opened for video");
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::GetFrame - invalid parameter(s)", "internal program error");
    const int fileType = GetMxfFileType();
    *headerOffset = fileType == 13 ? 0 : static_cast<int>(SectorPadding(static_cast<unsigned>(
                                             reinterpret_cast<std::uintptr_t>(buffer) & 0xFFFFFFFFu)));
    *headerSize = *dataOffset = *dataSize = 0;
    // An XAVC frame that does not fit is refused; nothing is read.
    if (fileType == 25 && allocated < mDataOffset + mDataSize) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "OmekFreeMxf::GetFrame - allocated < mDataOffset + mDataSize");
        GlobalOmekLog.Log(OmekLogTrace, allocated, "allocated size");
        GlobalOmekLog.Log(OmekLogTrace, mDataOffset, "mDataOffset");
        GlobalOmekLog.Log(OmekLogTrace, mDataSize, "mDataSize");
        int limit = -1;
        OmekOption("limit", limit, GetOptions());
        GlobalOmekLog.Log(OmekLogTrace, limit, "limit");
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::GetFrame - allocated < mDataOffset + mDataSize",
                      "buffer too small");
    }
    RestoreProperties();
    PatchHeader();
    if (!OmekIo::IsJpeg2000PixelType(mPixel) && allocated < *headerOffset + mDataSize) {
        GlobalOmekLog.Logf(OmekLogTrace, 0, "%d < %d + %d = %d", allocated, *headerOffset, mDataSize,
                           *headerOffset + mDataSize);
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::GetFrame - size < rHeaderOffset + mDataSize",
                      "buffer too small");
    }
    const double absolute = mOpenFrameId + mClipStart;
    const bool inClip = mOpenFrameId >= 0 && absolute >= 0 &&
                        (mVideo.mTotalFrames < 0 || absolute < static_cast<double>(mVideo.mTotalFrames));
    if (!mUpdateDurationGrowingFile && !inClip)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::GetFrame - !IsAbsoluteVideoFrameNumberValid()",
                      "internal program error");
    if (!mpImp)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::GetFrame - !mpImp", "internal program error");
    int data = 0, dummyOffset = 0, dummySize = 0, dummyData = 0;
    const int head = *headerOffset;
    if (!mpImp->GetFrame(this, buffer + head, allocated - head, &dummyOffset, &dummySize, &dummyData, &data)) {
        FREEMXF_ERROR("OmekFreeMxf::GetFrame - mpImp->GetFrame() failed");
        return false;
    }
    *dataOffset = head + dummyData;
    *dataSize = data;
    if (mpExtensionHeader && mExtensionHeaderAllocated > 0 && mpImp->HasAncillaryData(*this)) {
        // The frame's ancillary data travels beside the picture; a frame
        // whose data element cannot be read keeps its picture.
        int ancFilled = 0;
        if (!mpImp->GetQemExtensionHeader(this, static_cast<char*>(mpExtensionHeader), mExtensionHeaderAllocated,
                                          &ancFilled))
            FREEMXF_ERROR("OmekFreeMxf::GetFrame - DecodeAux() failed.");
        if (mpExtensionHeaderFilled)
            *mpExtensionHeaderFilled = ancFilled;
    }
    return true;
}

bool OmekFreeMxf::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                                  int* filled)
{
    if (!offset || !filled)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::LoadAudioFrames - invalid parameter(s)", nullptr);
    *offset = 0;
    *filled = 0;
    if (mIsRecordable)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::LoadAudioFrames - mIsRecordable",
                      "clip object not opened for reading");
    if (!mHasAudio)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::LoadAudioFrames - !mHasAudio",
                      "clip object not opened for audio");
    if (!pBuffer)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::LoadAudioFrames - !pBuffer", nullptr);
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0",
                      nullptr);
    if (!mpImp)
        return Refuse(OMEK_FREEMXF_SOURCE "OmekFreeMxf::LoadAudioFrames - !mpImp", nullptr);
    if (samples <= 0 && (!mAudio.mBypassCodec || samples != -1)) {
        FREEMXF_ERROR("OmekFreeMxf::LoadAudioFrames - samples <= 0 && ( !mAudio.mBypassCodec || samples != -1 )");
        return samples == 0;
    }
    const int head = static_cast<int>(
        SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer) & 0xFFFFFFFFu)));
    const std::int64_t frameBytes = static_cast<std::int64_t>(mAudio.mChannels) * 4;
    if (mAudio.mBypassCodec) {
        *offset = head;
        if (samples == -1)
            samples = static_cast<int>((allocated - head) / frameBytes);
        const std::int64_t position = static_cast<std::int64_t>(firstSample + mClipStart);
        if (!mpImp->LoadAudioFrames(filled, this, position, samples, pBuffer + head, allocated - head)) {
            FREEMXF_ERROR("OmekFreeMxf::LoadAudioFrames - mpImp->LoadAudioFrames() failed");
            return false;
        }
        return true;
    }
    if (allocated < head + samples * frameBytes) {
        FREEMXF_ERROR("OmekFreeMxf::LoadAudioFrames - buffer too small!");
        return false;
    }
    *offset = head;
    char* data = pBuffer + head;
    *filled = static_cast<int>(samples * frameBytes);
    const std::int64_t t = static_cast<std::int64_t>(firstSample + mClipStart);
    const std::int64_t total = mAudio.mTotalFrames;
    if (!mUpdateDurationGrowingFile && (t + samples <= 0 || t >= total)) {
        std::memset(data, 0, static_cast<std::size_t>(*filled));
        return true;
    }
    std::int64_t lead = 0, count = samples;
    if (!mUpdateDurationGrowingFile) {
        if (t < 0) {
            lead = std::min<std::int64_t>(-t, samples);
            std::memset(data, 0, static_cast<std::size_t>(lead * frameBytes));
        }
        if (t + samples > total && lead < samples && total >= 0) {
            const std::int64_t tail = std::min<std::int64_t>(t + samples - total, samples - lead);
            std::memset(data + (samples - tail) * frameBytes, 0, static_cast<std::size_t>(tail * frameBytes));
            count = samples - tail;
        }
    }
    int loaded = 0;
    if (!mpImp->LoadAudioFrames(&loaded, this, t + lead, static_cast<int>(count - lead), data + lead * frameBytes,
                                static_cast<int>((samples - lead) * frameBytes))) {
        FREEMXF_ERROR("OmekFreeMxf::LoadAudioFrames - mpImp->LoadAudioFrames() failed");
        return false;
    }
    mpImp->mLastAudioSample = t + count - 1;
    return true;
}

bool OmekFreeMxf::Suspend(bool first, bool second)
{
    if (!first || second)
        return false;
    if (!mpImp)
        return true;
    if (mpImp->ReleaseDecoders())
        GlobalOmekLog.Log(OmekLogTrace, mInt, "OmekFreeMxf::Suspend(): Killed H264 video decoder");
    return true;
}

bool OmekFreeMxf::SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled)
{
    mpExtensionHeader = buffer;
    mExtensionHeaderAllocated = allocated;
    mpExtensionHeaderFilled = filled;
    return true;
}

namespace {

bool HasAudioTracks(const OmekAutoOpenStep& step)
{
    return step.Clip() && step.Clip()->GetAudioTrackCount() > 0;
}

// A FreeMxf reader that found an AS-02 version file gives way to the bundle
// reader, which is opened.
bool OpenAs02IfVersionFile(OmekAutoOpenStep& step)
{
    auto* freeMxf = dynamic_cast<OmekFreeMxf*>(step.Clip());
    if (!freeMxf || freeMxf->GetMxfFileType() != OmekFreeMxf::MxfFileTypeAs02Version)
        return false;
    if (!step.Become("OmekAS02Clip", "OmekIo::AutoOpen - new class OmekAS02Clip failed"))
        return false;
    if (step.Open())
        return true;
    // The bundle reader's reason is the file's.
    step.RecordErrors();
    return false;
}

// The MXF readers in turn: this module's reader (also as an audio clip),
// the VIVEv reader and the type it detected in the file (unless the file is
// still being written or its audio file is missing), the Sony SDK reader
// last. That one reads an AS-02 version file without the component files
// that hold its essence, and opens a file whose pictures it cannot read as
// sound alone: it is not asked for a version file, and a clip of it without
// the pictures the file holds (unless the sound was asked for) is refused,
// so that the reasons of the readers before it stand.
bool MxfReaders(OmekAutoOpenStep& step)
{
    bool versionFile = false, holdsPictures = false;
    const auto noteFacts = [&] {
        if (const auto* freeMxf = dynamic_cast<const OmekFreeMxf*>(step.Clip())) {
            versionFile = freeMxf->GetMxfFileType() == OmekFreeMxf::MxfFileTypeAs02Version;
            holdsPictures = freeMxf->HoldsPictures();
        }
    };
    if (!step.Is("freemxf")) {
        if (step.OpenAs("freemxf", "OmekIo::AutoOpen - new class OmekFreeMxf failed", false))
            return true;
        noteFacts();
        if (OpenAs02IfVersionFile(step))
            return true;
        if (!step.Clip())
            return false;
    } else {
        noteFacts();
    }

    bool audioFileMissing = false;
    if (HasAudioTracks(step) && step.AudioRetry()) {
        step.LogAudioRetry();
        if (step.OpenAs("freemxf", "OmekIo::AutoOpen - new class OmekVIVEv failed", true))
            return true;
        if (!step.Clip())
            return false;
    } else {
        step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed (Freemxf)");
        auto* freeMxf = dynamic_cast<OmekFreeMxf*>(step.Clip());
        if (freeMxf && freeMxf->IsAudioFileMissing()) {
            step.Log("OmekIo::AutoOpen - Audio file does not exist.");
            audioFileMissing = true;
        }
    }

    // The kit readers are not asked for a file still being written. One
    // whose footer is there has ended (a writer puts it last); only of one
    // without is the growth judged, which may take up to the look interval
    // for a file nothing writes (OmekIo::IsModified). A picture file opened
    // for its sound comes here as freemxf refuses it: it has its footer.
    auto* failed = dynamic_cast<OmekFreeMxf*>(step.Clip());
    if (!audioFileMissing && ((step.Flags() & OpenAssumeComplete) || (failed && failed->EndsWithFooter()) ||
                              !OmekIo::IsModified(step.FileName()))) {
        if (step.OpenAs("opencubemxftk", "OmekIo::AutoOpen - new class OmekVIVEvDNxHD failed", false))
            return true;
        if (!step.Clip())
            return false;
        const char* video = step.DetectedType(false);
        if (video) {
            const std::string videoType = video;
            const std::string audioType = step.DetectedType(true);
            const std::string& chosen = step.AudioChoice() == 1 ? audioType : videoType;
            static const char* const kitFailure =
                "OmekIo::AutoOpen - new class OmekVIVEvXDCamIMX | OmekVIVEvXDCamHD | OmekVIVEvP2 | "
                "OmekVIVEvXDCamDV failed";
            if (!chosen.empty()) {
                if (step.OpenAs(chosen.c_str(), kitFailure, false))
                    return true;
                if (!step.Clip())
                    return false;
            }
            if (HasAudioTracks(step) && step.AudioRetry() && !audioType.empty()) {
                step.LogAudioRetry();
                if (step.OpenAs(audioType.c_str(), kitFailure, true))
                    return true;
                if (!step.Clip())
                    return false;
            } else {
                step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
            }
        } else {
            step.Log("OmekIo::AutoOpen - dynamic_cast<OmekVIVEv*>(p_clip) failed");
        }
    }

    if (versionFile) {
        step.Log("OmekIo::AutoOpen - an AS-02 version file holds no essence: the smdk reader is not tried");
    } else if (step.FallbackAllowed("smdk")) {
        static const char* const smdkFailure = "OmekIo::AutoOpen - new class OmekMxfSmdk failed";
        if (step.OpenAs("smdk", smdkFailure, false)) {
            int soundAsked = 0;
            OmekOption("audio", soundAsked, step.Options().c_str());
            if (!holdsPictures || soundAsked != 0 || step.Clip()->HasVideo())
                return true;
            step.Log("OmekIo::AutoOpen - the smdk reader opened the file without its pictures: refused");
            return false;
        }
        if (!step.Clip())
            return false;
        if (HasAudioTracks(step) && step.AudioRetry()) {
            if (holdsPictures) {
                step.Log("OmekIo::AutoOpen - the smdk reader reads no pictures of the file: no clip of its sound "
                         "alone");
                return false;
            }
            step.LogAudioRetry();
            return step.OpenAs("smdk", smdkFailure, true);
        }
        step.Log("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
    }
    return false;
}

}  // namespace

const OmekFormatModule& OmekFreeMxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "freemxf";
        m.typeKey = "FREEMXF";
        m.create = OmekCreate<OmekFreeMxf>;
        m.configSection = &OmekFreeMxf::ConfigSection;
        m.resetSettings = [] {
            GlobalOmekIoSettings().imxBottomFirstDisplay = false;
            GlobalOmekFreeMxfSettings() = OmekFreeMxfSettings();
        };
        m.openFailed = &OpenAs02IfVersionFile;
        m.otherReaders = &MxfReaders;
        return m;
    }();
    return module;
}

bool OmekFreeMxf::GetAudioEditUnit(OmekSound& sound, int, std::int64_t frame, int)
{
    const bool bypass = mAudio.mBypassCodec;
    mAudio.mBypassCodec = true;
    int offset = 0, filled = 0;
    // Through the virtual operation, so that derived clips take part.
    const bool ok = LoadAudioFrames(frame, -1, sound.mpBuffer, sound.mAllocated, &offset, &filled);
    sound.SetAndClampSizes(0, 0, offset, filled);
    sound.mProps[1] = mpImp ? mpImp->mAudioSoundProps : OmekSoundProps();
    mAudio.mBypassCodec = bypass;
    if (!ok)
        return false;
    const OmekSoundProps& p = sound.mProps[1];
    return p.mChannels > 0 && p.mBits > 0 && (!p.mAes3 || (!p.mPlanar && p.mChannels <= 8));
}

bool OmekFreeMxf::IsEssenceDataComplete()
{
    return mpImp ? mpImp->IsEssenceDataComplete(*this) : true;
}

bool OmekFreeMxf::GetQemExtensionHeader(char* out, int allocated, int* filled)
{
    if (!mpImp) {
        FREEMXF_ERROR("OmekFreeMxf::GetQemExtensionHeader - !mpImp");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (!mpImp->GetQemExtensionHeader(this, out, allocated, filled)) {
        FREEMXF_ERROR("OmekFreeMxf::GetQemExtensionHeader - mpImp->GetFrame() failed");
        return false;
    }
    return true;
}

bool OmekFreeMxf::AppendReopenOptions(const char* options, std::string& reopenOptions)
{
    int segmentationWanted = 0;
    if (!mpImp || !options || !OmekOption("segmentation", segmentationWanted, options) || segmentationWanted == 0)
        return true;
    std::string segmentation;
    if (mpImp->GetSegmentationData(segmentation)) {
        if (!reopenOptions.empty())
            reopenOptions += ",";
        reopenOptions += "segmentation=";
        reopenOptions += segmentation;
    }
    return true;
}

bool OmekFreeMxf::GetTimedTextResource(std::string& document)
{
    return mpImp && mpImp->GetTimedTextResource(document);
}

bool OmekFreeMxf::GetAncillaryResource(void* out, unsigned* filled, int allocated, const char* id)
{
    return mpImp && mpImp->GetAncillaryResource(out, filled, allocated, id);
}
