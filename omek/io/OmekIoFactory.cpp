// The clip factory: creation of clip objects through the format registry,
// and automatic opening, which tries the reader that the type names, then
// the alternatives that the format modules' descriptors name, then readers
// found by the file's header bytes, and last the generic image reader. The
// factory knows no format module: every module-specific step of the ladder
// is a hook of the module's descriptor (omek/io/OmekFormatRegistry.h).

#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Joins the source tag and text at compile time, so text has to be a string literal; a line put
// together at run time goes through AutoOpener::Log instead.
#define FACTORY_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IOFACTORY_SOURCE text)

namespace {

constexpr int HeaderProbeSize = 0x10000;
constexpr int FileNameSize = 4096;

// Tells a key that is present from one that is missing, which reading a value over a default
// cannot show: "audio=0" counts as present. Null options hold no key.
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
    // Made only to be asked what its type carries; no sequence is opened on it. A type that cannot
    // be made counts as not audio.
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

// A new clip of type (OmekFileFormat::New, which logs its failures) and the
// registry row it was made through.
OmekIo* NewOfType(const char* type, const OmekCreateContext& context, OmekFileFormat** row)
{
    *row = nullptr;
    OmekIo* clip = OmekFileFormat::New(type, context);
    if (clip)
        OmekFileFormat::Find(type, row);
    return clip;
}

// omek_clip_new with the row.
OmekIo* ClipNew(const char* fileName, const char* options, OmekFileFormat** row)
{
    *row = nullptr;
    const char* type = OmekIo::GetType(fileName, options);
    if (!type) {
        FACTORY_ERROR("omek_clip_new - OmekIo::GetType() failed");
        return nullptr;
    }
    return NewOfType(type, OmekCreateContext(fileName, options), row);
}

// OmekIo::NewEx with the row.
OmekIo* NewEx(const char* fileName, const char* options, OmekFileFormat** row)
{
    *row = nullptr;
    const char* type = OmekIo::GetType(fileName, options);
    if (!type) {
        FACTORY_ERROR("OmekIo::NewEx - OmekIo::GetType() failed");
    } else {
        int forceType = 0;
        OmekOption("force_type", forceType, options);
        if (forceType == 0) {
            // Every MXF type opens through the system's own MXF reader first.
            const std::string base(type, std::strcspn(type, ","));
            // Just the part before the first comma is compared, so "freemxf,x" still matches. This
            // return is final: when the reader cannot be made, the result is null and ClipNew is
            // not tried.
            if ((base.size() > 4 && EndsWithIgnoringCase(base, "vivev")) ||
                (base.size() > 6 && EndsWithIgnoringCase(base, "freemxf")))
                return NewOfType("freemxf", OmekCreateContext(), row);
        }
    }
    return ClipNew(fileName, options, row);
}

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

// One automatic opening: the working state of OmekIo::AutoOpen, which the
// format modules' ladder hooks see as their OmekAutoOpenStep.
class AutoOpener : public OmekAutoOpenStep {
public:
    // The pointers are kept as given, so name, options and error list have to outlive the object;
    // AutoOpen meets this with a temporary that lives for one call.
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
    // Deletes a clip that Success has not handed out, such as one whose opening failed.
    ~AutoOpener() override { delete mpClip; }

    OmekIo* Run();

    // OmekAutoOpenStep
    OmekIo* Clip() const override { return mpClip; }
    // Compares registry rows and not type names, so different names that lead to the same row
    // count as equal. False without a clip or a known row.
    bool Is(const char* type) const override
    {
        OmekFileFormat* record = nullptr;
        return mpClip && mRecord && type && OmekFileFormat::Find(type, &record) && record == mRecord;
    }
    const char* FileName() const override { return mFileName; }
    const std::string& Options() const override { return mOptions; }
    int Flags() const override { return mFlags; }
    bool AudioRetry() const override { return mAudioRetry; }
    int AudioChoice() const override { return mAudioChoice; }
    bool Become(const char* type, const char* failure) override
    {
        // The old clip goes first, so after a failure no clip is at hand and the steps that follow
        // have to cope with a null Clip().
        Drop();
        mpClip = NewOfType(type, OmekCreateContext(), &mRecord);
        if (!mpClip)
            Log(failure);
        return mpClip != nullptr;
    }
    bool Open() override { return Open(mpClip, mOptions); }
    bool OpenAs(const char* type, const char* failure, bool audio) override
    {
        if (!Become(type, failure))
            return false;
        if (Open(mpClip, audio ? AudioOptions() : mOptions))
            return true;
        // The refused clip stays at hand, so the steps that follow can still ask it for its module
        // and audio tracks.
        RecordErrors(mpClip);
        return false;
    }
    bool TryBeside(const char* type, const char* failure,
                   bool (*accept)(OmekAutoOpenStep& step, OmekIo* candidate)) override
    {
        OmekFileFormat* row = nullptr;
        OmekIo* candidate = NewOfType(type, OmekCreateContext(), &row);
        if (!candidate) {
            Log(failure);
            return false;
        }
        // The clip at hand stays untouched until the candidate has opened and been accepted, so
        // accept can compare the two through step. A null accept takes any candidate that opens.
        if (Open(candidate, mOptions) && (!accept || accept(*this, candidate))) {
            Drop();
            mpClip = candidate;
            mRecord = row;
            return true;
        }
        delete candidate;
        return false;
    }
    bool FallbackAllowed(const char* type) const override
    {
        const OmekFormatModule* module = OmekFormatRegistry::ModuleOf(type);
        return !module || !module->fallbackAllowed || module->fallbackAllowed();
    }
    const char* DetectedType(bool audio) override
    {
        const OmekFormatModule* module = Module();
        if (!mpClip || !module || !module->detectedType)
            return nullptr;
        const char* type = module->detectedType(mpClip, audio);
        // Null from this method means there was no clip or no hook to ask; an empty string means
        // the hook ran and named no type.
        return type ? type : "";
    }
    bool OtherReadersOf(const char* type) override
    {
        // The hook comes from the given type's module but works on this step, whose clip may have
        // been made through another module.
        const OmekFormatModule* module = OmekFormatRegistry::ModuleOf(type);
        if (module && module->otherReaders)
            return module->otherReaders(*this);
        return DefaultOtherReaders();
    }
    bool DefaultOtherReaders() override;
    void RecordErrors() override { RecordErrors(mpClip); }
    void LogAudioRetry() override
    {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          OMEK_IOFACTORY_SOURCE "OmekIo::AutoOpen(): No video essence found. Creating audio object instead.");
    }
    void Log(const char* text) override
    {
        const std::string line = std::string(OMEK_IOFACTORY_SOURCE) + (text ? text : "");
        GlobalOmekLog.Log(OmekLogError, __LINE__, line.c_str());
    }

private:
    // Hands the clip to the caller. Clearing mpClip keeps the destructor from deleting it; the
    // result is null when a phase ended the search without a clip.
    OmekIo* Success()
    {
        OmekIo* clip = mpClip;
        mpClip = nullptr;
        return clip;
    }
    void Drop()
    {
        delete mpClip;
        mpClip = nullptr;
        mRecord = nullptr;
    }
    // The descriptor of the row the clip at hand was made through.
    const OmekFormatModule* Module() const { return mpClip ? OmekFormatRegistry::ModuleOf(mRecord) : nullptr; }
    bool Open(OmekIo* clip, const std::string& options) const
    {
        return clip && clip->OpenSequenceEx(mFileName, mStart, mCount, options.c_str(), false);
    }
    void RecordErrors(OmekIo* clip, int stage = 1) const
    {
        if (mErrors && clip)
            mErrors->AddError(clip, stage);
    }
    bool HasAudioTracks() const { return mpClip && mpClip->GetAudioTrackCount() > 0; }
    // Empty options get no trailing comma; "start=5" becomes "audio=1,start=5".
    std::string AudioOptions() const { return mOptions.empty() ? "audio=1" : "audio=1," + mOptions; }

    bool PlaceholderWanted(OmekIo** result);
    bool TypedReader();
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
    // Set in TypedReader for a clip with both audio and video when no audio option is given;
    // DefaultOtherReaders tests it.
    bool mAudioRetry = false;
    // The audio option's value for a clip with both audio and video, else -1.
    int mAudioChoice = -1;
    OmekIo* mpClip = nullptr;
    OmekFileFormat* mRecord = nullptr;  // the row mpClip was made through
};

// True ends the run, even when DummyFactory failed and the placeholder is null. The flag has to
// match the kind of file: OpenDummyVideo alone does nothing for an audio file. The kind is worked
// out only when one of the flags is set, since that may mean making a clip.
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

// Phase 2: the reader that the type names, and the alternatives its module
// names when it refuses the file.
bool AutoOpener::TypedReader()
{
    mpClip = NewEx(mFileName, mOptions.c_str(), &mRecord);
    if (!mpClip) {
        FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::New() failed");
        return false;
    }
    // The module may let another reader take its files, or mark its clip.
    if (const OmekFormatModule* module = Module(); module && module->beforeOpen) {
        // The hook may replace or drop the clip, so the audio and container tests below come after
        // it and look at the clip that is left.
        module->beforeOpen(*this);
        if (!mpClip)
            return true;  // nothing left to try: the result is null
    }

    // An audio option means the choice is already made, so no retry as audio is allowed; a list
    // member gets none either.
    if (!(mFlags & OpenAsListMember) && mpClip->HasAudio() && mpClip->HasVideo()) {
        if (HasKey("audio", mOptions.c_str()))
            OmekOption("audio", mAudioChoice, mOptions.c_str());
        else
            mAudioRetry = true;
    }
    // With "start=10,count=5" and both flags, the sequence is opened with start 0 and count -1.
    // Without OpenFromStart the start stays 10. The fields keep these values for the later phases.
    if ((mFlags & OpenWholeContainer) && mpClip->IsContainer()) {
        mCount = -1;
        if (mFlags & OpenFromStart)
            mStart = 0;
    }

    if (Open()) {
        // Dropping the clip and still returning true makes the result null and ends the search, so
        // no other reader picks up the metadata clip.
        if ((mFlags & OpenNoMetadataClips) && mpClip->GetEssenceType() == Omek::EssenceTypeMetadata) {
            FACTORY_ERROR("OmekIo::AutoOpen - metadata clip support disabled - ignoring metadata clip");
            Drop();
        }
        return true;
    }

    if (const OmekFormatModule* module = Module(); module && module->openFailed && module->openFailed(*this))
        return true;
    // The hook left no clip: Run then skips OtherReaders, and detection by header bytes comes
    // next.
    if (!mpClip)
        return false;
    // Module() is asked anew because openFailed may have put another clip in place; stillFailed
    // then belongs to the module of that new clip.
    if (const OmekFormatModule* module = Module(); module && module->stillFailed && module->stillFailed(*this))
        return true;
    RecordErrors(mpClip);
    return false;
}

// Phase 3: the further readers the clip's module names, else the default.
bool AutoOpener::OtherReaders()
{
    if (const OmekFormatModule* module = Module(); module && module->otherReaders)
        return module->otherReaders(*this);
    return DefaultOtherReaders();
}

// A clip with audio tracks that may be retried as audio is opened as an
// audio clip of the file's own type, and then of its module's audio retry
// type.
bool AutoOpener::DefaultOtherReaders()
{
    if (HasAudioTracks() && mAudioRetry) {
        LogAudioRetry();
        const std::string audioOptions = AudioOptions();
        OmekFileFormat* row = nullptr;
        OmekIo* audio = ClipNew(mFileName, audioOptions.c_str(), &row);
        if (!audio)
            FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::New() failed");
        // mpClip is dropped only once the audio clip is open, because its module is still needed
        // below for audioRetryType. A null audio fails here and goes on to that second try.
        if (Open(audio, audioOptions)) {
            Drop();
            mpClip = audio;
            mRecord = row;
            return true;
        }
        const OmekFormatModule* module = Module();
        if (module && module->audioRetryType) {
            delete audio;
            audio = NewOfType(module->audioRetryType, OmekCreateContext(), &row);
            if (!audio) {
                GlobalOmekLog.Logf(OmekLogError, __LINE__,
                                   OMEK_IOFACTORY_SOURCE "OmekIo::AutoOpen - OmekFileFormat::New( \"%s\" ) failed",
                                   module->audioRetryType);
            } else if (Open(audio, audioOptions)) {
                Drop();
                mpClip = audio;
                mRecord = row;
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
    // Detection reads a single file, so the name of the first frame is built from the template and
    // the whole part of the start: 12.5 gives frame 12.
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
    mpClip = NewOfType(type, OmekCreateContext(), &mRecord);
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
    // Leaves no clip behind, since GenericImageReader assigns mpClip without deleting an old one.
    Drop();
    return false;
}

// Phase 5: the generic image reader.
OmekIo* AutoOpener::GenericImageReader()
{
    mpClip = NewOfType("GFL", OmekCreateContext(), &mRecord);
    if (!mpClip) {
        FACTORY_ERROR("OmekIo::AutoOpen - OmekIo::New() failed");
        return nullptr;
    }
    if (!Open()) {
        FACTORY_ERROR("OmekIo::AutoOpen - p_clip->OpenSequenceEx() failed");
        RecordErrors(mpClip, 0);
        // The failed clip is still in mpClip and goes with the destructor.
        return nullptr;
    }
    // A container opened whole runs to the end the reader found; the video
    // length wins over the audio length.
    if ((mFlags & OpenWholeContainer) && mpClip->IsContainer()) {
        // A total of 100 and a start of 10 give a count of 90. Video is handled second and so
        // overwrites the audio result; a total of 0 or less leaves the count as the opening set
        // it.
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
    // TypedReader may fail with or without a clip. The further readers are chosen by the clip's
    // module, so they run only when a clip is left.
    if (mpClip) {
        if (OtherReaders())
            return Success();
        Drop();
    }

    if (DetectedReader())
        return Success();
    return GenericImageReader();
}

// The position of a row in the registry: built-in rows first, then the rows
// that modules brought.
int RowIndex(const OmekFileFormat* record)
{
    for (int i = 0; i < OmekFileFormat::BuiltInCount(); ++i)
        if (OmekFileFormat::BuiltIn(i) == record)
            return i;
    for (int i = 0; i < OmekFormatRegistry::AddedCount(); ++i)
        if (OmekFormatRegistry::Added(i) == record)
            return OmekFileFormat::BuiltInCount() + i;
    // A row in neither list, null included, sorts behind the known ones. With 40 built-in and 3
    // added rows, the second added row gets 41 and an unknown one 43.
    return OmekFileFormat::BuiltInCount() + OmekFormatRegistry::AddedCount();
}

// The registered header probes in their order: by rank, equal ranks in row
// order.
std::vector<const OmekFormatModule*> HeaderProbes()
{
    struct Probe {
        const OmekFormatModule* module;
        int row;
    };
    std::vector<Probe> probes;
    for (int i = 0; i < OmekFormatRegistry::Count(); ++i) {
        const OmekFormatModule* module = OmekFormatRegistry::At(i);
        // A rank of 0 or less keeps a module out of header detection, and without a typeKey
        // ProbeHeader would have nothing to return.
        if (module->probeRank <= 0 || !module->typeKey)
            continue;
        OmekFileFormat* record = nullptr;
        if (module->typeName)
            OmekFileFormat::Find(module->typeName, &record);
        probes.push_back(Probe{module, RowIndex(record)});
    }
    // Ranks 20, 10, 10 with rows 1, 7, 3 come out as rows 3, 7, 1. The stable sort keeps registry
    // order for entries equal in both, such as several without a row.
    std::stable_sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) {
        return a.module->probeRank != b.module->probeRank ? a.module->probeRank < b.module->probeRank
                                                          : a.row < b.row;
    });
    std::vector<const OmekFormatModule*> order;
    for (const Probe& p : probes)
        order.push_back(p.module);
    return order;
}

}  // namespace

OmekCreateContext::OmekCreateContext(const char* fileName, const char* options_)
{
    OmekOption("use_avatar", proxyRequest, options_);
    // The tests run left to right and stop at the terminator, so a name of just ":Avatar" is not
    // read past its end. ":Avatar3:clip" gives index 3.
    if (fileName && std::strncmp(fileName, ":Avatar", 7) == 0 && fileName[7] && fileName[8] == ':')
        proxyIndex = fileName[7] - '0';
    options = options_ ? options_ : "";
    useProxy = proxyRequest > 0;
    OmekOption("avatar_type", proxyType, options_);
}

OmekIo* OmekCreateContext::NewAvatar() const
{
    // The clip proxy is the module registered for the row "avatar"; it is
    // made with this context's kind and number.
    OmekFileFormat* record = nullptr;
    if (!OmekFileFormat::Find("avatar", &record) || !record || !record->create) {
        FACTORY_ERROR("OmekCreateContext::NewAvatar - clip proxy not available");
        return nullptr;
    }
    // The copy keeps the proxy type and number but no longer asks for a proxy, so the creator is
    // not told to make one for the proxy itself.
    OmekCreateContext plain = *this;
    plain.useProxy = false;
    plain.proxyRequest = 0;
    return record->create(plain);
}

OmekIo* omek_clip_new(const char* fileName, const char* options)
{
    OmekFileFormat* row = nullptr;
    return ClipNew(fileName, options, &row);
}

OmekIo* OmekIo::NewEx(const char* fileName, const char* options)
{
    OmekFileFormat* row = nullptr;
    // The leading colons are needed: inside the member, plain NewEx would find the member itself,
    // which takes no row.
    return ::NewEx(fileName, options, &row);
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

// The bytes stay in header for the caller, even when no probe accepts them; a failure up to and
// including the read empties it through Allocate(0).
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
    // A short read that succeeds is no error: with 300 bytes read, header.size becomes 300, so the
    // probes are not given bytes that did not come from the file.
    const bool ok = file.Read(header.data, HeaderProbeSize, &read);
    if (!ok)
        FACTORY_ERROR("OmekIo::Autodetect - raw.Read() failed");
    else if (read < HeaderProbeSize)
        header.size = read;
    // Closing comes before the read result is judged, so the file is closed after a failed read
    // too. A failed close is logged but does not stop detection.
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
    for (const OmekFormatModule* probe : HeaderProbes()) {
        if (probe->probe) {
            // A probe function judges the bytes without a reader being made; its refusal adds
            // nothing to errors.
            if (probe->probe(header.data, header.size))
                return probe->typeKey;
            continue;
        }
        OmekFileFormat* record = nullptr;
        OmekIo* reader = nullptr;
        if (probe->typeName && OmekFileFormat::Find(probe->typeName, &record) && record->create)
            reader = record->create(OmekCreateContext());
        if (!reader) {
            GlobalOmekLog.Logf(OmekLogTrace, probe->probeRank,
                               OMEK_IOFACTORY_SOURCE "OmekIo::ProbeHeader - reader %s skipped: it cannot be made",
                               probe->typeKey);
            continue;
        }
        const bool accepted = reader->AnalyzeHeader(header.data, 0, header.size, nullptr);
        // AddError takes the refusing reader itself, so it has to come before the delete.
        if (!accepted && errors)
            errors->AddError(reader, 0);
        delete reader;
        // The first probe that accepts wins, so rank decides between formats that would both take
        // the same bytes.
        if (accepted)
            return probe->typeKey;
    }
    return nullptr;
}

bool OmekIo::IsGxfHeader(const void* bytes, int length)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    // The highest index tested is 15, so at least 16 bytes are needed; a null pointer gives false
    // before any byte is read. Bytes 6 to 13 are not looked at. The unsigned type matters: 0xBC
    // held in a signed char would be negative and never compare equal.
    return b && length >= 16 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0 && b[4] == 1 && b[5] == 0xBC &&
           b[14] == 0xE1 && b[15] == 0xE2;
}
