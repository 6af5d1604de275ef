// The clip factory: creation of clip objects through the format registry,
// and automatic opening, which tries the reader that the type names, then
// its alternatives in a fixed order, then readers found by the file's
// header bytes, and last the generic image reader.

#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"

#include "omek/codec/OmekFFMedia.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/codec/OmekMpegExt.h"
#include "omek/container/OmekMetaClip.h"
#include "omek/container/OmekWave.h"
#include "omek/image/OmekGfl.h"
#include "omek/image/OmekTga.h"
#include "omek/image/OmekTiff.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/quicktime/OmekQT.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#define FACTORY_SOURCE "vrel/omek/omek_iofactory: "
#define FACTORY_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, FACTORY_SOURCE text)

namespace {

constexpr int HeaderProbeSize = 0x10000;
constexpr int FileNameSize = 4096;
constexpr int SubformatSize = 128;
constexpr int EssenceTypeMetadata = 4;

bool HasKey(const char* key, const char* options)
{
    const char* value = nullptr;
    return options && OmekGetOptionValue(key, value, options);
}

// An audio file, for placeholders: as the "audio" option says, else when a
// clip object of the file's type carries audio and no video.
bool IsAudioFile(const char* fileName, const char* options)
{
    if (HasKey("audio", options)) {
        int audio = 0;
        OmekOption("audio", audio, options);
        return audio != 0;
    }
    OmekIo* probe = omek_clip_new(fileName, "");
    const bool audioOnly = probe && probe->HasAudio() && !probe->HasVideo();
    delete probe;
    return audioOnly;
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The reader that a header probe builds, by the type name of its registry
// row, with the type key the probe answers.
struct HeaderReader {
    const char* typeName;
    const char* typeKey;
};

// Order in which the header probes are tried; GXF has no reader object.
const HeaderReader gHeaderReaders[] = {
    {"bmp", "BMP"},         {"dpx", "DPX"},         {"cineon", "CINEON"},           {"aiff", "AIFF"},
    {"wave", "WAVE"},       {"jp2", "JP2"},         {"jpc", "JPC"},                 {"tga", "TGA"},
    {"tiff", "TIFF"},       {"sgi", "SGI"},         {"jpeg", "JPEG"},               {"exr", "exr"},
    {"phantomcine", "PHANTOMCINE"}, {"arriraw", "ARRIRAW"}, {nullptr, "GXF"},       {"MEDIASTREAM", "MEDIASTREAM"},
    {"lxf", "LXF"},
};

// A clip object used only to read the first bytes of a file with the clip
// file access of the base class.
class HeaderFile : public OmekIo {
public:
    HeaderFile() { mIsValid = true; }
    const char* GetTypeKey() override { return "RAW"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int* filled) override
    {
        if (filled)
            *filled = 0;
        return false;
    }
    bool CreateHeader() override { return false; }
};

// One automatic opening: the working state of OmekIo::AutoOpen.
class AutoOpener {
public:
    AutoOpener(const char* fileName, const char* options, int flags, OmekErrorList* errors)
        : mFileName(fileName), mCallerOptions(options), mFlags(flags), mErrors(errors)
    {
        if (mFlags & OpenMetadataOnly)
            mOptions = std::string("metadata_only=1,") + (options ? options : "");
        else
            mOptions = options ? options : "";
        OmekOption("start", mStart, mOptions.c_str());
        OmekOption("count", mCount, mOptions.c_str());
    }
    ~AutoOpener() { delete mpClip; }

    OmekIo* Run();

private:
    OmekIo* Success()
    {
        OmekIo* clip = mpClip;
        mpClip = nullptr;
        return clip;
    }
    // The clip gives way to a new one of type (with an empty creation
    // context); false, with the failure logged, when that cannot be made.
    bool Become(const char* type, const char* failure)
    {
        delete mpClip;
        mpClip = OmekIo::New(type);
        if (!mpClip)
            GlobalOmekLog.Log(OmekLogError, __LINE__, failure);
        return mpClip != nullptr;
    }
    bool Open(OmekIo* clip, const std::string& options) const
    {
        return clip && clip->OpenSequenceEx(mFileName, mStart, mCount, options.c_str(), false);
    }
    bool Open() const { return Open(mpClip, mOptions); }
    // The clip gives way to a new one of type, opened with options; true
    // when it opened. A refusal is recorded; mpClip is null when the new
    // clip cannot be made.
    bool OpenAs(const char* type, const char* failure, const std::string& options)
    {
        if (!Become(type, failure))
            return false;
        if (Open(mpClip, options))
            return true;
        RecordErrors(mpClip);
        return false;
    }
    // The same as an audio clip: "audio=1" in front of the options.
    bool ReopenAsAudio(const char* type, const char* failure)
    {
        LogAudioRetry();
        return OpenAs(type, failure, AudioOptions());
    }
    void RecordErrors(OmekIo* clip, int stage = 1) const
    {
        if (mErrors && clip)
            mErrors->AddError(clip, stage);
    }
    bool HasAudioTracks() const { return mpClip && mpClip->GetAudioTrackCount() > 0; }
    std::string AudioOptions() const { return mOptions.empty() ? "audio=1" : "audio=1," + mOptions; }
    void LogAudioRetry() const
    {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          FACTORY_SOURCE "OmekIo::AutoOpen(): No video essence found. Creating audio object instead.");
    }
    // The AS-02 bundle whose version file a FreeMxf reader found.
    bool OpenAs02IfVersionFile();

    bool PlaceholderWanted(OmekIo** result);
    bool TypedReader();
    bool MxfReaders();
    bool OtherReaders();
    bool DetectedReader();
    OmekIo* GenericImageReader();

    const char* mFileName;
    const char* mCallerOptions;
    const int mFlags;
    OmekErrorList* const mErrors;
    std::string mOptions;  // working options
    double mStart = 0;
    double mCount = 1;
    bool mAudioRetry = false;
    int mAudioChoice = -1;
    OmekIo* mpClip = nullptr;
};

bool AutoOpener::PlaceholderWanted(OmekIo** result)
{
    if (!(mFlags & (OpenDummyVideo | OpenDummyAudio)))
        return false;
    const bool audioFile = IsAudioFile(mFileName, mCallerOptions);
    if (!((audioFile && (mFlags & OpenDummyAudio)) || (!audioFile && (mFlags & OpenDummyVideo))))
        return false;
    *result = OmekIo::DummyFactory(mFileName, mCallerOptions, mFlags, mErrors);
    return true;
}

bool AutoOpener::OpenAs02IfVersionFile()
{
    auto* freeMxf = dynamic_cast<OmekFreeMxf*>(mpClip);
    if (!freeMxf || freeMxf->GetMxfFileType() != OmekFreeMxf::MxfFileTypeAs02Version)
        return false;
    return Become("OmekAS02Clip", FACTORY_SOURCE "OmekIo::AutoOpen - new class OmekAS02Clip failed") && Open();
}

// Phase 2: the reader that the type names, and its direct alternatives.
bool AutoOpener::TypedReader()
{
    mpClip = OmekIo::NewEx(mFileName, mOptions.c_str());
    if (!mpClip) {
        FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::New() failed");
        return false;
    }
    if ((OmekGfl::sOpenTga && dynamic_cast<OmekTga*>(mpClip)) ||
        (OmekGfl::sOpenTiff && dynamic_cast<OmekTiff*>(mpClip))) {
        if (!Become("GFL", FACTORY_SOURCE "OmekIo::AutoOpen - new (std::nothrow) OmekGfl failed"))
            return true;  // nothing left to try: the result is null
    }

    if (!(mFlags & OpenAsListMember) && mpClip->HasAudio() && mpClip->HasVideo()) {
        if (HasKey("audio", mOptions.c_str()))
            OmekOption("audio", mAudioChoice, mOptions.c_str());
        else
            mAudioRetry = true;
    }
    if ((mFlags & OpenWholeContainer) && mpClip->IsContainer()) {
        mCount = -1;
        if (mFlags & OpenFromStart)
            mStart = 0;
    }
    if (mFlags & OpenAssumeComplete)
        if (auto* meta = dynamic_cast<OmekMetaClip*>(mpClip))
            meta->mAssumeComplete = true;

    if (Open()) {
        if ((mFlags & OpenNoMetadataClips) && mpClip->GetEssenceType() == EssenceTypeMetadata) {
            FACTORY_ERROR("OmekIo::AutoOpen - metadata clip support disabled - ignoring metadata clip");
            delete mpClip;
            mpClip = nullptr;
        }
        return true;
    }

    if (dynamic_cast<OmekFreeMxf*>(mpClip)) {
        if (OpenAs02IfVersionFile())
            return true;
    } else if (dynamic_cast<OmekFFMedia*>(mpClip)) {
        OmekIo* mov = OmekIo::New("MOV");
        if (!mov) {
            FACTORY_ERROR("OmekIo::AutoOpen - OmekFileFormat::New( \"MOV\" ) failed");
        } else if (Open(mov, mOptions)) {
            delete mpClip;
            mpClip = mov;
            return true;
        } else {
            delete mov;
        }
    } else if (dynamic_cast<OmekQT*>(mpClip) && !OmekFFMedia::sDisableAutoopenFallback) {
        OmekIo* ffmedia = OmekIo::New("FFMEDIA");
        if (!ffmedia) {
            FACTORY_ERROR("OmekIo::AutoOpen - OmekFileFormat::New( \"FFMEDIA\" ) failed");
        } else if (Open(ffmedia, mOptions)) {
            char subformat[SubformatSize] = {};
            if (ffmedia->HasAudio() || (ffmedia->GetVideoSubformat(subformat, SubformatSize) &&
                                        std::strcmp(subformat, "MPEG4 AVC/H.264 (h264)") == 0)) {
                delete mpClip;
                mpClip = ffmedia;
                return true;
            }
            FACTORY_ERROR("OmekIo::AutoOpen - Not OmekFFMedia \"MPEG4 AVC/H.264 (h264)\"");
            delete ffmedia;
        } else {
            delete ffmedia;
        }
    } else if (dynamic_cast<OmekMpegExt*>(mpClip)) {
        if (!Become("mpeg", FACTORY_SOURCE "OmekIo::AutoOpen - OmekFileFormat::New( \"mpeg\" ) failed"))
            return false;
        if (Open())
            return true;
    }

    if (dynamic_cast<OmekMpeg*>(mpClip)) {
        if (!Become("ffmedia", FACTORY_SOURCE "OmekIo::AutoOpen - OmekFileFormat::New( \"ffmedia\" ) failed"))
            return false;
        if (Open())
            return true;
    }
    RecordErrors(mpClip);
    return false;
}

// Phase 3 for MXF files: the system's own MXF reader, the VIVEv readers and
// the Sony SDK reader, each also as an audio clip.
bool AutoOpener::MxfReaders()
{
    if (!dynamic_cast<OmekFreeMxf*>(mpClip)) {
        if (OpenAs("freemxf", FACTORY_SOURCE "OmekIo::AutoOpen - new class OmekFreeMxf failed", mOptions) ||
            OpenAs02IfVersionFile())
            return true;
        if (!mpClip)
            return false;
    }

    bool audioFileMissing = false;
    if (HasAudioTracks() && mAudioRetry) {
        if (ReopenAsAudio("freemxf", FACTORY_SOURCE "OmekIo::AutoOpen - new class OmekVIVEv failed"))
            return true;
        if (!mpClip)
            return false;
    } else {
        FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed (Freemxf)");
        auto* freeMxf = dynamic_cast<OmekFreeMxf*>(mpClip);
        if (freeMxf && freeMxf->IsAudioFileMissing()) {
            FACTORY_ERROR("OmekIo::AutoOpen - Audio file does not exist.");
            audioFileMissing = true;
        }
    }

    if (!audioFileMissing && ((mFlags & OpenAssumeComplete) || !OmekIo::IsModified(mFileName))) {
        if (OpenAs("opencubemxftk", FACTORY_SOURCE "OmekIo::AutoOpen - new class OmekVIVEvDNxHD failed", mOptions))
            return true;
        if (!mpClip)
            return false;
        if (auto* vivev = dynamic_cast<OmekVIVEv*>(mpClip)) {
            const int videoType = vivev->GetDetectedVideoFileType();
            const int audioType = vivev->GetDetectedAudioFileType();
            const int chosen = mAudioChoice == 1 ? audioType : videoType;
            static const char* const kitFailure =
                FACTORY_SOURCE "OmekIo::AutoOpen - new class OmekVIVEvXDCamIMX | OmekVIVEvXDCamHD | OmekVIVEvP2 | "
                               "OmekVIVEvXDCamDV failed";
            if (chosen) {
                if (OpenAs(OmekVIVEv::FileType2String(chosen).c_str(), kitFailure, mOptions))
                    return true;
                if (!mpClip)
                    return false;
            }
            if (HasAudioTracks() && mAudioRetry && audioType) {
                if (ReopenAsAudio(OmekVIVEv::FileType2String(audioType).c_str(), kitFailure))
                    return true;
                if (!mpClip)
                    return false;
            } else {
                FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
            }
        } else {
            FACTORY_ERROR("OmekIo::AutoOpen - dynamic_cast<OmekVIVEv*>(p_clip) failed");
        }
    }

    if (!OmekMxfSmdk::sDisableAutoopenFallback) {
        static const char* const smdkFailure = FACTORY_SOURCE "OmekIo::AutoOpen - new class OmekMxfSmdk failed";
        if (OpenAs("smdk", smdkFailure, mOptions))
            return true;
        if (!mpClip)
            return false;
        if (HasAudioTracks() && mAudioRetry)
            return ReopenAsAudio("smdk", smdkFailure);
        FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
    }
    return false;
}

// Phase 3 for all other files: WAVE files as RF64, clips with audio tracks
// as audio clips.
bool AutoOpener::OtherReaders()
{
    const char* type = nullptr;
    if (dynamic_cast<OmekWave*>(mpClip) && !(OmekGetOptionValue("type", type, mOptions.c_str()) && *type)) {
        if (!Become("rf64", FACTORY_SOURCE "OmekIo::AutoOpen - new class OmekRf64 failed"))
            return false;
        if (Open())
            return true;
        FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
        RecordErrors(mpClip);
        return false;
    }

    if (HasAudioTracks() && mAudioRetry) {
        LogAudioRetry();
        const std::string audioOptions = AudioOptions();
        OmekIo* audio = omek_clip_new(mFileName, audioOptions.c_str());
        if (!audio)
            FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::New() failed");
        if (Open(audio, audioOptions)) {
            delete mpClip;
            mpClip = audio;
            return true;
        }
        if (mpClip->IsDigitalCinemaMxf()) {
            delete audio;
            audio = OmekIo::New("freemxf");
            if (!audio) {
                FACTORY_ERROR("OmekIo::AutoOpen - OmekFileFormat::New( \"freemxf\" ) failed");
            } else if (Open(audio, audioOptions)) {
                delete mpClip;
                mpClip = audio;
                return true;
            }
        }
        RecordErrors(audio);
        delete audio;
    }
    FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
    return false;
}

// Phase 4: a reader found by the header bytes of the first frame file.
bool AutoOpener::DetectedReader()
{
    int framesPerDir = 0;
    OmekOption("framesperdir", framesPerDir, mOptions.c_str());
    char name[FileNameSize];
    if (!OmekIo::FileName(name, FileNameSize, mFileName, mOptions.c_str(), static_cast<int>(std::floor(mStart)),
                          framesPerDir)) {
        FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::FileName() failed");
        return false;
    }
    const char* type = OmekIo::Autodetect(name, mErrors);
    if (!type) {
        FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::Autodetect() failed");
        return false;
    }
    mpClip = OmekIo::New(type);
    if (!mpClip) {
        FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::New() failed");
        return false;
    }
    if ((mFlags & OpenWholeContainer) && mpClip->IsContainer())
        mCount = -1;
    if (Open())
        return true;
    FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
    RecordErrors(mpClip);
    delete mpClip;
    mpClip = nullptr;
    return false;
}

// Phase 5: the generic image reader.
OmekIo* AutoOpener::GenericImageReader()
{
    mpClip = OmekIo::New("GFL");
    if (!mpClip) {
        FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::New() failed");
        return nullptr;
    }
    if (!Open()) {
        FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
        RecordErrors(mpClip, 0);
        return nullptr;
    }
    // A container opened whole runs to the end the reader found; the video
    // length wins over the audio length.
    if ((mFlags & OpenWholeContainer) && mpClip->IsContainer()) {
        if (mpClip->HasAudio() && mpClip->mAudio.mTotalFrames > 0)
            mpClip->mClipCount = static_cast<double>(mpClip->mAudio.mTotalFrames) - mpClip->mClipStart;
        if (mpClip->HasVideo() && mpClip->mVideo.mTotalFrames > 0)
            mpClip->mClipCount = static_cast<double>(mpClip->mVideo.mTotalFrames) - mpClip->mClipStart;
    }
    return Success();
}

OmekIo* AutoOpener::Run()
{
    OmekIo* placeholder = nullptr;
    if (PlaceholderWanted(&placeholder))
        return placeholder;

    if (TypedReader())
        return Success();
    if (mpClip) {
        const bool mxf = (HasAudioTracks() == false && mpClip->IsDigitalCinemaMxf()) ||
                         dynamic_cast<OmekFreeMxf*>(mpClip) != nullptr;
        if (mxf ? MxfReaders() : OtherReaders())
            return Success();
        delete mpClip;
        mpClip = nullptr;
    }

    if (DetectedReader())
        return Success();
    return GenericImageReader();
}

}  // namespace

OmekCreateContext::OmekCreateContext(const char* fileName, const char* options_)
{
    OmekOption("use_avatar", proxyRequest, options_);
    if (fileName && std::strncmp(fileName, ":Avatar", 7) == 0 && fileName[7] && fileName[8] == ':')
        proxyIndex = fileName[7] - '0';
    options = options_ ? options_ : "";
    useProxy = proxyRequest > 0;
    OmekOption("avatar_type", proxyType, options_);
}

OmekIo* OmekCreateContext::NewAvatar() const
{
    // The clip proxy runs clips in a process of their own; it is not part of
    // this program.
    FACTORY_ERROR("OmekCreateContext::NewAvatar - clip proxy not available");
    return nullptr;
}

OmekIo* omek_clip_new(const char* fileName, const char* options)
{
    const char* type = OmekIo::GetType(fileName, options);
    if (!type) {
        FACTORY_ERROR("omek_clip_new - OmekIo::GetType() failed");
        return nullptr;
    }
    return OmekFileFormat::New(type, OmekCreateContext(fileName, options));
}

OmekIo* OmekIo::NewEx(const char* fileName, const char* options)
{
    const char* type = GetType(fileName, options);
    if (!type) {
        FACTORY_ERROR("OmekIo::NewEx - OmekIo::GetType() failed");
    } else {
        int forceType = 0;
        OmekOption("force_type", forceType, options);
        if (forceType == 0) {
            // Every MXF type opens through the system's own MXF reader first.
            const std::string base(type, std::strcspn(type, ","));
            if ((base.size() > 4 && EndsWithIgnoringCase(base, "vivev")) ||
                (base.size() > 6 && EndsWithIgnoringCase(base, "freemxf")))
                return OmekFileFormat::New("freemxf", OmekCreateContext());
        }
    }
    return omek_clip_new(fileName, options);
}

OmekIo* OmekIo::New(const char* type)
{
    return OmekFileFormat::New(type, OmekCreateContext());
}

OmekIo* OmekIo::AutoOpen(const char* fileName, const char* options, int autoopenflags, OmekErrorList* errors)
{
    return AutoOpener(fileName, options, autoopenflags, errors).Run();
}

OmekIo* OmekIo::DummyFactory(const char* fileName, const char* options, int, OmekErrorList*)
{
    // Silence when the options ask for audio, else when the file's type
    // carries audio and no video ("audio=0" does not decide).
    int audio = 0;
    const bool audioWanted = HasKey("audio", options) && OmekOption("audio", audio, options) && audio != 0;
    OmekIo* clip = nullptr;
    if (audioWanted || IsAudioFile(fileName, nullptr)) {
        clip = New("mute");
        if (!clip) {
            FACTORY_ERROR("OmekIo::DummyFactory - new (std::nothrow) OmekMute() failed");
            return nullptr;
        }
    } else {
        clip = New("black");
    }
    if (clip && clip->OpenSequence(fileName, options, false))
        return clip;
    FACTORY_ERROR("OmekIo::DummyFactory - p_clip && p_clip->OpenSequence() failed");
    delete clip;
    return nullptr;
}

const char* OmekIo::Autodetect(const char* fileName, QemCore::Blob& header, OmekErrorList* errors)
{
    if (!fileName || !*fileName) {
        FACTORY_ERROR("OmekIo::Autodetect - invalid parameter");
        header.Allocate(0);
        return nullptr;
    }
    if (!header.Request(HeaderProbeSize)) {
        FACTORY_ERROR("OmekIo::Autodetect - rHeader.Request() failed");
        header.Allocate(0);
        return nullptr;
    }
    if (header.size < HeaderProbeSize) {
        FACTORY_ERROR("OmekIo::Autodetect - rHeader.GetSize() < wanted");
        header.Allocate(0);
        return nullptr;
    }

    HeaderFile file;
    if (!file.Open(fileName, 0)) {
        FACTORY_ERROR("OmekIo::Autodetect - raw.Open() failed");
        header.Allocate(0);
        return nullptr;
    }
    int read = 0;
    const bool ok = file.Read(header.data, HeaderProbeSize, &read);
    if (!ok)
        FACTORY_ERROR("OmekIo::Autodetect - raw.Read() failed");
    else if (read < HeaderProbeSize)
        header.size = read;
    if (!file.Close())
        FACTORY_ERROR("OmekIo::Autodetect - raw.Close() failed");
    if (!ok) {
        header.Allocate(0);
        return nullptr;
    }
    return ProbeHeader(header, errors);
}

const char* OmekIo::Autodetect(const char* fileName, OmekErrorList* errors)
{
    QemCore::Blob header;
    return Autodetect(fileName, header, errors);
}

const char* OmekIo::ProbeHeader(const QemCore::Blob& header, OmekErrorList* errors)
{
    if (!header.data || header.size <= 0)
        return nullptr;
    for (const HeaderReader& probe : gHeaderReaders) {
        if (!probe.typeName) {
            if (IsGxfHeader(header.data, header.size))
                return probe.typeKey;
            continue;
        }
        OmekFileFormat* record = nullptr;
        if (!OmekFileFormat::Find(probe.typeName, &record) || !record->create)
            continue;  // the format's module is not part of the program
        OmekIo* reader = record->create(OmekCreateContext());
        if (!reader)
            continue;
        const bool accepted = reader->AnalyzeHeader(header.data, 0, header.size, nullptr);
        if (!accepted && errors)
            errors->AddError(reader, 0);
        delete reader;
        if (accepted)
            return probe.typeKey;
    }
    return nullptr;
}

bool OmekIo::IsGxfHeader(const void* bytes, int length)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    return b && length >= 16 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0 && b[4] == 1 && b[5] == 0xBC &&
           b[14] == 0xE1 && b[15] == 0xE2;
}
