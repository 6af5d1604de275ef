// Opening clips for reading and writing, the options common to every
// format, the header of the first file, and the facts a header leaves open.

#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekHeap.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekIoSettings.h"
#include "qemcore/OmekOption.h"
#include "omek/io/omek_io.h"
#include "pcf/pcf/ColorFormat.h"
#include "omek/io/OmekFormatRegistry.h"
#include "qemcore/Timecode.h"
#include "qemcore/UnbufferedIo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

namespace {

// The status of the file a name leads to, in the form OmekIo keeps for the
// file OpenFrame opened (the handle is filled in by the caller).
bool StampOf(const char* name, OmekOpenFrameStamp& stamp)
{
    // stat follows symbolic links, so the stamp describes the file at the end of the link. A null
    // name, a failing query or anything but a regular file (a directory, a pipe, a device) returns
    // false and leaves stamp untouched.
    struct stat st;
    if (!name || ::stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The seconds are widened before the multiplication, so the product is formed in 64 bits: 5 s
    // and 20 ns become 5000000020.
    const auto ns = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    stamp.device = st.st_dev;
    stamp.node = st.st_ino;
    stamp.size = st.st_size;
    stamp.writtenNs = ns(st.st_mtim);
    // The change time is kept beside the write time because a program can set the write time back
    // at will, while the system moves the change time on with each such edit. A rewrite of equal
    // size with a restored write time therefore still shows.
    stamp.changedNs = ns(st.st_ctim);
    return true;
}

// Compares just the five facts StampOf fills in. The valid flag and the handle are left out, so a
// caller holding a stored stamp has to test those itself, as OpenFrame does.
bool SameFile(const OmekOpenFrameStamp& a, const OmekOpenFrameStamp& b)
{
    return a.device == b.device && a.node == b.node && a.size == b.size && a.writtenNs == b.writtenNs &&
           a.changedNs == b.changedNs;
}

// A new[] copy of text with room for extra more characters; null on failure.
char* NewText(const char* text, std::size_t extra)
{
    // text must not be null. For "a.dpx" (5 characters) and extra = 63 the buffer has 69
    // characters, which is the length + 64; the room behind the terminator is not initialised.
    const std::size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + extra + 1];
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Tells the caller which copy could not be made, so it can log the matching line. In both failure
// cases the clip still holds its former name and options.
enum class Replaced { Ok, NoTemplate, NoOptions };

// mpFileTemplate becomes name in a buffer of its length + 64 characters (the
// room the frame names need), mOptions a copy of options (none when empty).
Replaced ReplaceNameAndOptions(OmekIo& clip, const char* name, const char* options)
{
    // Both copies are made before the old texts go: name or options may be
    // the clip's own.
    char* fileTemplate = NewText(name, 63);
    if (!fileTemplate)
        return Replaced::NoTemplate;
    // Stays null for null or empty options, so afterwards mOptions is either null or a text with
    // at least one character.
    char* optionText = nullptr;
    if (options && *options) {
        optionText = NewText(options, 0);
        if (!optionText) {
            // The clip does not own this copy yet, so it has to be freed here or it would leak.
            delete[] fileTemplate;
            return Replaced::NoOptions;
        }
    }
    // Nothing from here on can fail, so name and options change together or not at all.
    delete[] clip.mpFileTemplate;
    clip.mpFileTemplate = fileTemplate;
    delete[] clip.mOptions;
    clip.mOptions = optionText;
    return Replaced::Ok;
}

// Keeps a lack of memory apart from a name that cannot be formed, because OpenFrame and GetName
// log the two differently.
enum class Named { Ok, NoMemory, Failed };

// The file name of frame frameId of the clip (counted from its first frame)
// in a new buffer of the template's length + 64 characters.
Named FrameName(const OmekIo& clip, int frameId, std::unique_ptr<char[]>& name)
{
    // The template must not be null here; both callers test it first.
    const std::size_t capacity = std::strlen(clip.mpFileTemplate) + 64;
    name.reset(new (std::nothrow) char[capacity]);
    if (!name)
        return Named::NoMemory;
    // A fractional start is rounded down: frame 5 of a clip starting at 100.5 is file number 105.
    // The sum is formed in 64 bits so that the check below can refuse a number above the int range
    // instead of meeting an overflow.
    const std::int64_t frame = static_cast<std::int64_t>(frameId) + static_cast<std::int64_t>(std::floor(clip.mClipStart));
    if (frame > INT32_MAX || !OmekIo::FileName(name.get(), static_cast<int>(capacity), clip.mpFileTemplate,
                                               clip.mOptions, static_cast<int>(frame), clip.mFramesPerDir))
        return Named::Failed;
    return Named::Ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

bool OmekIo::OpenSequence(const char* name, int start, int count, const char* options, bool quick)
{
    // The range comes from the arguments alone; unlike the next overload, this one does not look
    // for start and count in the options.
    return OpenSequenceEx(name, start, count, options, quick);
}

// Takes the range from the options. Without them the clip starts at 0 and has one frame.
bool OmekIo::OpenSequence(const char* name, const char* options, bool quick)
{
    double start = 0, count = 1;
    OmekOption("start", start, options);
    OmekOption("count", count, options);
    return OpenSequenceEx(name, start, count, options, quick);
}

// Stores range and texts, evaluates the options, checks that the first file exists, and then
// either accepts the clip unread (quick) or opens frame 0 and reads its header. The steps build on
// each other: the file name depends on the options, and OpenFrame needs the plain template back in
// place.
bool OmekIo::OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick)
{
    const qemos::FailureScope scope = LedgerScope();
    mClipStart = start;
    mClipCount = count;
    // Set first, so that each early return below leaves the clip marked invalid.
    mIsValid = false;
    if (!name) {
        OMEK_IO_ERROR("OmekIo::OpenSequenceEx - !pFileTemplate");
        return false;
    }
    const std::string fileTemplate(name);  // name may be the clip's own template
    switch (ReplaceNameAndOptions(*this, name, options)) {
    case Replaced::NoTemplate: OMEK_IO_ERROR("OmekIo::OpenSequence - new char[ n ] failed"); return false;
    case Replaced::NoOptions: OMEK_IO_ERROR("OmekIo::OpenSequence - new char[ m ] failed"); return false;
    case Replaced::Ok: break;
    }
    // Has to run before the file name is formed, since it sets mFramesPerDir. It also settles
    // mQuick, which an option can change, so the code below tests mQuick and not the argument.
    if (!EvaluateOptions(quick))
        OMEK_IO_ERROR("OmekIo::OpenSequence - EvaluateOptions() failed");

    // The template buffer itself is borrowed for the name of the first file, which is why
    // ReplaceNameAndOptions gives it 64 characters more than the template's length. The template
    // survives in the local copy meanwhile.
    if (!mQuick) {
        const int first = static_cast<int>(std::floor(mClipStart));
        const int capacity = static_cast<int>(fileTemplate.size() + 64);
        if (!FileName(mpFileTemplate, capacity, fileTemplate.c_str(), mOptions, first, mFramesPerDir)) {
            OMEK_IO_ERROR("OmekIo::OpenSequenceEx - FileName() failed");
            GlobalOmekLog.Logf(OmekLogTrace, 0, "%s", fileTemplate.c_str());
            return false;
        }
        if (!mIsVirtual && !Exists(mpFileTemplate, false)) {
            OMEK_IO_ERROR("OmekIo::OpenSequenceEx - !mIsVirtual && !Exists( mpFileTemplate, false )");
            GlobalOmekLog.Logf(OmekLogTrace, 0, "%s", mpFileTemplate);
            return false;
        }
    }
    // Puts the template back after the check above. Without this OpenFrame would expand the name
    // of the first file instead of the template, and later frames would lose their numbers.
    std::strcpy(mpFileTemplate, fileTemplate.c_str());
    ClearFieldFacts();

    // A quick open of plain picture files ends here without the existence check or a header read,
    // so it succeeds even when the file is absent.
    if (mQuick && !mIsVirtual && !mIsContainer && !mHasAudio) {
        mIsValid = true;
        return true;
    }
    // A quick clip with sound is accepted unread when its count is anything but -1. With -1 it
    // goes on to read the header like a normal open.
    if (mQuick && mHasAudio) {
        OMEK_IO_ERROR("OmekIo::OpenSequence - !ok && mHasAudio && mQuick");
        if (mClipCount != -1) {
            mIsValid = true;
            return true;
        }
        OMEK_IO_ERROR("OmekIo::OpenSequence - mClipCount == -1");
    }

    bool ok = false;
    // Provisional; the result of the header read replaces it below.
    mIsValid = true;
    if (OpenFrame(0)) {
        if (GetHeader(nullptr, nullptr, 0)) {
            PatchHeader();
            ok = true;
        }
    }
    CloseFrame();
    // CloseFrame leaves a container's file open on purpose, so after a failure it has to be closed
    // here. For other clips CloseFrame has already closed it.
    if (!ok && mIsContainer)
        Close();
    mIsValid = ok;
    return ok;
}

// Reads range and size from the options and passes them on. The checks here only log; the overload
// below does the refusing, for instance of a negative start or a count of 0.
bool OmekIo::CreateSequence(const char* name, const char* options)
{
    double start = 0, count = 1;
    OmekOption("start", start, options);
    OmekOption("count", count, options);
    if (start != std::floor(start))
        OMEK_IO_ERROR("OmekIo::CreateSequence - offset != floor( offset )");
    if (start < 0)
        OMEK_IO_ERROR("OmekIo::CreateSequence - offset < 0");
    if (count != std::floor(count))
        OMEK_IO_ERROR("OmekIo::CreateSequence - frames != floor( frames )");
    if (count < 0 && count != -1)
        OMEK_IO_ERROR("OmekIo::CreateSequence - frames < 0 && frames != -1");
    // The size used when the options name none is 2 by 2, which passes the overload's test for
    // positive sizes.
    int x = 2, y = 2;
    OmekOption("x", x, options);
    OmekOption("y", y, options);
    // Values outside int are cut to its range before they are refused.
    const double lo = -2147483648.0, hi = 2147483647.0;
    // Converting a double outside the int range is undefined in C++, hence the clamp first. 3e9
    // becomes 2147483647, and so does a NaN, because fmin returns its other operand. Fractions are
    // cut off: 1.5 becomes 1.
    const int first = static_cast<int>(std::fmax(lo, std::fmin(hi, start)));
    const int frames = static_cast<int>(std::fmax(lo, std::fmin(hi, count)));
    return CreateSequence(name, first, frames, x, y, options);
}

bool OmekIo::CreateSequence(const char* name, int start, int count, int x, int y, const char* options)
{
    // The files the writer opens as it is made are the clip's.
    const qemos::FailureScope scope = LedgerScope();
    mIsValid = false;
    mIsRecordable = true;
    // A count of -1 is let through, while 0 and anything below -1 is refused. This happens before
    // the texts are replaced, so a refused call leaves the clip's name and options as they were.
    if (!name || start < 0 || count == 0 || count < -1 || x <= 0 || y <= 0) {
        GlobalOmekLog.Logf(OmekLogError, count,
                           OMEK_IO_SOURCE "OmekIo::CreateSequence - offset = %d, frames = %d, x = %d, y = %d", start,
                           count, x, y);
        OMEK_IO_ERROR("OmekIo::CreateSequence - illegal parameters");
        return false;
    }
    switch (ReplaceNameAndOptions(*this, name, options)) {
    case Replaced::NoTemplate: OMEK_IO_ERROR("OmekIo::CreateSequence - new char[ n ] failed"); return false;
    case Replaced::NoOptions: OMEK_IO_ERROR("OmekIo::CreateSequence - new char[ m ] failed"); return false;
    case Replaced::Ok: break;
    }
    // Range and size are stored before the options are evaluated, because the options may replace
    // them: with render set, EvaluateOptions puts 720 by 576, or the x and y options, in place of
    // the size given here.
    mClipStart = start;
    mX = x;
    mY = y;
    mClipCount = count;
    // The default for a new clip; it must precede EvaluateOptions, where a loop option may clear
    // it again.
    mRt.stopAtEnds = 1;
    mIsValid = true;
    if (!EvaluateOptions(false)) {
        OMEK_IO_ERROR("OmekIo::CreateSequence - EvaluateOptions() failed");
        mIsValid = false;
        return false;
    }
    ClearFieldFacts();
    // PatchHeader runs only once the header has been created, and fills in what is still open
    // then.
    const bool created = CreateHeader();
    if (created)
        PatchHeader();
    // -1 stands for no open frame, as after a failed OpenFrame. RefinedStartOfMaterial subtracts
    // the frame number only when it is 0 or more.
    mOpenFrameId = -1;
    mIsValid = created;
    return created;
}

// ---------------------------------------------------------------------------
// Common options

bool OmekIo::EvaluateOptions(bool quick)
{
    // Most members get their default before their option is read, so a clip opened again does not
    // inherit values from its former options. The exceptions keep what they held when the option
    // is absent: the loop setting, and aspect, cooked, debayer, eye and track near the end.
    const char* options = mOptions;

    mFramesPerDir = 0;
    OmekOption("framesperdir", mFramesPerDir, options);
    mVerbose = false;
    OmekOption("verbose", mVerbose, options);
    mClipSpeed = 1.0;
    OmekOption("speed", mClipSpeed, options);
    mPhaseShift = 0;
    OmekOption("phaseshift", mPhaseShift, options);

    mPhase = 0;
    mNumPhases = 1;
    // Without a phase option there is one phase, number 0. With it the number of phases is 4
    // unless numphases says otherwise: phase=-3 alone gives phase 0 of 4.
    if (OmekOption("phase", mPhase, options)) {
        if (mPhase < 0)
            mPhase = 0;
        mNumPhases = 4;
        OmekOption("numphases", mNumPhases, options);
        if (mNumPhases <= 0) {
            OMEK_IO_ERROR("OmekIo::EvaluateOptions - mNumPhases <= 0");
            mNumPhases = 1;
        }
    }

    mNstTcOffset = 0;
    OmekOption("nsttcoffset", mNstTcOffset, options);
    mSourceTcRate = 0;
    OmekOption("sourcetcrate", mSourceTcRate, options);
    mSourceTcOffset = 0;
    OmekOption("sourcetcoffset", mSourceTcOffset, options);

    // Timecode sources 1 to 22; anything else is logged and taken as 2.
    static const struct {
        const char* key;
        int OmekIo::*member;
        // The complete log line with its prefix, since OMEK_IO_SOURCE is joined to a literal at
        // compile time and cannot be joined to a text chosen at run time.
        const char* line;
    } sources[] = {
        { "tcsource", &OmekIo::mTcSource, OMEK_IO_SOURCE "OmekIo::EvaluateOptions - unsupported mTcSource" },
        { "ltcsource", &OmekIo::mLtcSource, OMEK_IO_SOURCE "OmekIo::EvaluateOptions - unsupported mLtcSource" },
        { "vitcsource", &OmekIo::mVitcSource, OMEK_IO_SOURCE "OmekIo::EvaluateOptions - unsupported mVitcSource" },
    };
    // The member pointers let one loop serve all three sources. Each is set to 2 before its option
    // is read, so an absent option gives 2 as well.
    for (const auto& source : sources) {
        int& value = this->*source.member;
        value = 2;
        if (OmekOption(source.key, value, options) && (value < 1 || value > 22)) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, source.line);
            value = 2;
        }
    }

    mTcOffset = 0;
    OmekOption("tcoffset", mTcOffset, options);
    mId = 0;
    OmekOption("id", mId, options);
    // -1 is the default and also the lowest value an option may give; lower ones are logged and
    // put back to -1.
    mNstOffset = -1;
    if (OmekOption("nst", mNstOffset, options) && mNstOffset < -1) {
        OMEK_IO_ERROR("OmekIo::EvaluateOptions - mNstOffset < -1");
        mNstOffset = -1;
    }

    // loop=1 clears stopAtEnds and loop=0 sets it. Without the option the value stands, such as
    // the 1 CreateSequence stored.
    bool loop = false;
    if (OmekOption("loop", loop, options))
        mRt.stopAtEnds = loop ? 0 : 1;

    // The argument is only the default; a quick option in the text overrides it in both
    // directions.
    mQuick = quick;
    OmekOption("quick", mQuick, options);

    // -1 remains for each rate the options do not give. PatchHeader compares the frame rate with a
    // range around 24, which -1 does not meet.
    mFrameRate = -1;
    OmekOption("fps", mFrameRate, options);
    mHorizontalRate = -1;
    OmekOption("hrate", mHorizontalRate, options);
    mVerticalRate = -1;
    OmekOption("vrate", mVerticalRate, options);

    mLimit = -1;
    int limit = 0;
    // The limit is widened by the expected header and two pages. With a header of 2048 bytes,
    // pages of 4096 and limit=1000, mLimit becomes 2048 + 8192 + 1000 = 11240. A limit of 0 or
    // less counts as none and leaves -1.
    if (OmekOption("limit", limit, options) && limit > 0) {
        // A value near the top of int would overflow; the limit then stays at
        // the largest int.
        const std::int64_t value =
            static_cast<std::int64_t>(mExpectedHeaderSize) + 2 * static_cast<std::int64_t>(QemCore::Blob::PageSize()) + limit;
        mLimit = value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
    }

    mRender = false;
    OmekOption("render", mRender, options);
    // Only a render clip takes its size from the options here; otherwise mX and mY are left alone.
    if (mRender) {
        mX = 720;
        OmekOption("x", mX, options);
        mY = 576;
        OmekOption("y", mY, options);
    }

    // When rendering, a process-wide throttle of 0 or more wins over the option. With a process
    // value of 50 and throttle=10 a render clip gets 50 and any other clip 10. Without the option
    // these become 50 and 0.
    const double processThrottle = GlobalOmekIoSettings().throttle;
    if (OmekOption("throttle", mThrottle, options)) {
        if (mRender && processThrottle >= 0)
            mThrottle = processThrottle;
    } else {
        mThrottle = mRender && processThrottle >= 0 ? processThrottle : 0;
    }

    mReelName[0] = 0;
    // vreel is consulted only when reel is absent or empty, so a reel name always has priority.
    if (!OmekOption("reel", mReelName, sizeof mReelName, options) || !mReelName[0]) {
        mReelName[0] = 0;
        OmekOption("vreel", mReelName, sizeof mReelName, options);
    }

    int essence = 0;
    OmekOption("essence", essence, options);
    mEssenceType = static_cast<Omek::EssenceType>(essence);

    OmekOption("aspectx", mAspectX, options);
    OmekOption("aspecty", mAspectY, options);
    OmekOption("cooked", mCooked, options);
    OmekOption("debayer", mDebayer, options);
    OmekOption("eye", mEye, options);
    OmekOption("track", mTrack, options);

    EvaluateAudioOption(options);
    return true;
}

// Reduces a clip that has both sound and picture to one of them: the sound when the audio option
// is not 0, otherwise the picture. Afterwards just one flag is set, so a further call returns at
// once and changes nothing until both flags are set again. Null options mean the clip's own.
bool OmekIo::EvaluateAudioOption(const char* options)
{
    if (!(mHasAudio && mHasVideo))
        return true;
    int audio = 0;
    OmekOption("audio", audio, options ? options : mOptions);
    mHasAudio = audio != 0;
    mHasVideo = !mHasAudio;
    return true;
}

// ---------------------------------------------------------------------------
// Header of the first file

bool OmekIo::GetHeader(char* extension, int* extensionFilled, int extensionAllocated)
{
    // Cleared before the first early return, so a caller reads 0 here whenever no extension was
    // delivered.
    if (extensionFilled)
        *extensionFilled = 0;
    if (mVerbose)
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_IO_SOURCE "OmekIo::GetHeader(): %s", mpFileTemplate ? mpFileTemplate : "");
    if (mClipStart < 0) {
        OMEK_IO_ERROR("OmekIo::GetHeader - mClipStart < 0");
        return false;
    }
    if (mClipCount <= 0 && mClipCount != -1) {
        // The black and the mute clip describe a source without frames and
        // may have a count of exactly 0.
        const char* key = GetTypeKey();
        const bool generated = key && (strcasecmp(key, "black") == 0 || strcasecmp(key, "mute") == 0);
        if (!(generated && mClipCount == 0)) {
            OMEK_IO_ERROR("OmekIo::GetHeader - mClipCount <= 0 && mClipCount != -1");
            return false;
        }
    }

    // The module's extension header, or the system's own one.
    auto takeQemExtension = [&] {
        // Needs a buffer, a place for the filled size and some room. A failure is only logged and
        // does not change the result of GetHeader.
        if (extension && extensionFilled && extensionAllocated > 0 && IsSupportingQemExtensionHeader() &&
            !GetQemExtensionHeader(extension, extensionAllocated, extensionFilled))
            OMEK_IO_ERROR("OmekIo::GetHeader - GetQemExtensionHeader() failed");
    };

    // A format that expects no header bytes is analysed without a cache or a mapping, so
    // AnalyzeHeader has to cope with null pointers and zero sizes here.
    if (mExpectedHeaderSize <= 0) {
        ClearFieldFacts();
        const bool ok = AnalyzeHeader(nullptr, 0, 0, nullptr);
        if (!ok) {
            OMEK_IO_ERROR("OmekIo::GetHeader - AnalyzeHeader() failed");
            return false;
        }
        takeQemExtension();
        return true;
    }

    OmekFileCache cache(nullptr, 0, 0, 8);
    // Holds for the time the mapping and the analysis take, and is taken back at the end. A return
    // added in between would have to clear it too.
    mReloadPermitted = true;
    char* header = nullptr;
    int available = 0;
    // A failed mapping does not end the call. AnalyzeHeader is then given null and 0 bytes, and
    // its answer decides the result.
    if (!cache.Map(&header, this, 0, 0, mExpectedHeaderSize, &available)) {
        OMEK_IO_ERROR("OmekIo::GetHeader - cache.Map() failed");
        header = nullptr;
        available = 0;
    }
    // Has to come before the analysis; afterwards it would discard what the analysis found.
    // PatchHeader comes last because it fills only gaps and applies the options.
    ClearFieldFacts();
    const bool ok = AnalyzeHeader(header, 0, available, &cache);
    if (!ok)
        OMEK_IO_ERROR("OmekIo::GetHeader - AnalyzeHeader() failed");
    PatchHeader();

    if (extension) {
        // An extension lying wholly inside the mapped bytes is copied from there; in all other
        // cases the module is asked for one.
        if (header && mExtensionHeaderOffset >= 0 && mExtensionHeaderFilled > 0 &&
            available >= mExtensionHeaderOffset + mExtensionHeaderSize) {
            // An extension is delivered whole or not at all: with 300 bytes filled and a buffer of
            // 256, nothing is copied and the reported size stays 0.
            if (extensionAllocated >= mExtensionHeaderFilled) {
                std::memcpy(extension, header + mExtensionHeaderOffset,
                            static_cast<std::size_t>(mExtensionHeaderFilled));
                if (extensionFilled)
                    *extensionFilled = mExtensionHeaderFilled;
            }
        } else {
            takeQemExtension();
        }
    }
    // Must follow the copy above, because header points into the mapping.
    if (header)
        cache.Unmap(&header, 0, available);
    mReloadPermitted = false;
    return ok;
}

// Forms the frame's file name and makes mFile stand at the start of that file, either by a new
// open or on the handle already held. mOpenFrameId is set only on success; a failed open puts it
// to -1.
bool OmekIo::OpenFrame(int frameId)
{
    if (!mpFileTemplate) {
        OMEK_IO_ERROR("OmekIo::OpenFrame - !mpFileTemplate");
        return false;
    }
    std::unique_ptr<char[]> name;
    switch (FrameName(*this, frameId, name)) {
    case Named::NoMemory: OMEK_IO_ERROR("OmekIo::OpenFrame - new char[ n ] failed"); return false;
    case Named::Failed:
        OMEK_IO_ERROR("OmekIo::OpenFrame - FileName() failed");
        GlobalOmekLog.Logf(OmekLogError, frameId, OMEK_IO_SOURCE "OmekIo::OpenFrame - can't determine filename for %s [%d]!",
                           mpFileTemplate ? mpFileTemplate : "", frameId);
        return false;
    case Named::Ok: break;
    }
    // OpenFrame opens the frame's file anew for every frame. A container
    // clip names the same file for every frame: when that file is open
    // already, read only, and the name still leads to the file it was opened
    // as, with the same size and time stamps, a new open would give a handle
    // on the very same bytes, so the open handle is kept (one status query
    // instead of a close, an open and its access hints per frame).
    OmekOpenFrameStamp now;
    // The tests on the clip itself come first, so the status query is made only when they all
    // hold. Numbered picture files usually drop out at the name comparison. Comparing the handle
    // catches a file that was opened by some other way since the stamp was taken.
    const bool keep = mIsOpen && !mIsVirtual && !mIsRecordable && mFile && mWideFileName == name.get() &&
                      mOpenFrameStamp.valid && mOpenFrameStamp.handle == mFile.get() && StampOf(name.get(), now) &&
                      SameFile(mOpenFrameStamp, now);
    if (!keep) {
        // The file as it stands before and after the open: the stamp is kept
        // only when the two agree, so it describes the file the handle holds.
        mOpenFrameStamp = OmekOpenFrameStamp{};
        OmekOpenFrameStamp before;
        const bool stamped = !mIsVirtual && StampOf(name.get(), before);
        if (!Open(name.get(), 0)) {
            mOpenFrameId = -1;
            return false;
        }
        OmekOpenFrameStamp after;
        // If the file was replaced during the open, the two stamps differ and none is kept. The
        // frame is open all the same, but the next OpenFrame opens the file again instead of
        // relying on the handle.
        if (stamped && mFile && StampOf(name.get(), after) && SameFile(before, after)) {
            after.valid = true;
            after.handle = mFile.get();
            mOpenFrameStamp = after;
        }
    } else {
        // What Open would do, done on the handle that stands.
        mWriteProtectedPosition = 0;
        mFile->Seek(0);
        mIsRecordable = false;
    }
    mOpenFrameId = frameId;
    return true;
}

// Drops the extension header buffers and closes the file, except for a container. Its handle stays
// open so that the next OpenFrame can go on using it.
bool OmekIo::CloseFrame()
{
    SetExtensionHeaderBuffer(nullptr, 0, nullptr);
    SetExtensionHeader(nullptr, 0);
    if (mIsContainer)
        return true;
    return Close();
}

bool OmekIo::InitAudioMetadata()
{
    // An open clip is not read again; the caller gets the validity it already has.
    if (mIsOpen)
        return mIsValid;
    if (!OpenFrame(0)) {
        OMEK_IO_ERROR("OmekIo::InitAudioMetadata - OpenFrame() failed");
        return false;
    }
    const bool ok = GetHeader(nullptr, nullptr, 0);
    if (!ok)
        OMEK_IO_ERROR("OmekIo::InitAudioMetadata - GetHeader() failed");
    SetExtensionHeaderBuffer(nullptr, 0, nullptr);
    SetExtensionHeader(nullptr, 0);
    // Does the work of CloseFrame, but also closes a container whose header could not be read. A
    // container that was read well stays open.
    if (!mIsContainer || !ok)
        Close();
    return ok;
}

// Returns a new buffer that the caller owns and has to free with delete[], or null after logging
// the reason.
char* OmekIo::GetName(int frameId)
{
    if (!mpFileTemplate) {
        OMEK_IO_ERROR("OmekIo::GetName - !mpFileTemplate");
        return nullptr;
    }
    std::unique_ptr<char[]> name;
    switch (FrameName(*this, frameId, name)) {
    case Named::NoMemory: OMEK_IO_ERROR("OmekIo::GetName - new char[ n ] failed"); return nullptr;
    case Named::Failed: OMEK_IO_ERROR("OmekIo::GetName - FileName() failed"); return nullptr;
    case Named::Ok: break;
    }
    return name.release();
}

// ---------------------------------------------------------------------------
// Small static services

const char* OmekIo::GetType(const char* name, const char* options)
{
    const char* value = nullptr;
    // A type option directly followed by a comma has no value and counts as absent, so the file
    // name decides.
    if (OmekGetOptionValue("type", value, options) && value && *value && *value != ',')
        return value;
    if (!name || !*name)
        return nullptr;
    // The last dot counts: "shot.0001.dpx" gives "dpx". The result points into name and not to a
    // copy, so it is valid only as long as name is.
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        OMEK_IO_ERROR("OmekIo::GetType - unable to guess file type");
        return nullptr;
    }
    return dot + 1;
}

// Turns a whole frame number into packed timecode. The all-ones word marks a failed conversion and
// becomes -1, the value RefinedStartOfMaterial takes as no timecode.
int OmekIo::FrameToTc(int frame, double rate, bool dropFrame)
{
    const std::uint32_t bcd = QemCore::FramesToBcdTimecode(frame, rate, dropFrame);
    return bcd == 0xFFFFFFFFu ? -1 : static_cast<int>(bcd);
}

// Both outputs may be null when not wanted. They are written only on success, so a failed call
// leaves the caller's values as they were.
bool OmekIo::TcToFrame(int* frame, bool* dropFrame, int bcd, double rate)
{
    std::int64_t frames = 0;
    bool drop = false;
    if (!QemCore::BcdTimecodeToFrames(frames, drop, static_cast<std::uint32_t>(bcd), rate) || frames > INT32_MAX)
        return false;
    if (frame)
        *frame = static_cast<int>(frames);
    if (dropFrame)
        *dropFrame = drop;
    return true;
}

bool OmekIo::FromUtf8ToCurrentANSICodepage(const char* utf8, char* out, int allocated)
{
    if (!utf8 || !out) {
        OMEK_IO_ERROR("OmekIo::FromUtf8ToCurrentANSICodepage - Invalid input, !pUtf8Source || !pANSIDest");
        return false;
    }
    // The system's code page is UTF-8: the text is copied when it fits.
    const std::size_t length = std::strlen(utf8);
    // Texts over 1024 bytes are refused however large the buffer is.
    if (length > 1024) {
        OMEK_IO_ERROR("OmekIo::FromUtf8ToCurrentANSICodepage - MultiByteToWideChar() failed");
        return false;
    }
    // The terminator needs room too: a text of 10 bytes requires allocated to be at least 11.
    // Nothing is cut short; on failure out is left unwritten.
    if (allocated <= 0 || length >= static_cast<std::size_t>(allocated)) {
        OMEK_IO_ERROR("OmekIo::FromUtf8ToCurrentANSICodepage - WideCharToMultiByte() failed");
        return false;
    }
    std::memcpy(out, utf8, length + 1);
    return true;
}

// Attaches the side clip named by the auxname option. A missing name returns false without a log
// line, and once a side clip is attached further calls return true at once.
bool OmekIo::OpenAuxClip(int first, bool rendering)
{
    if (mpAuxMxf)
        return true;
    char auxName[1025];
    if (!mOptions || !OmekOption("auxname", auxName, sizeof auxName, mOptions))
        return false;
    int render = 0;
    if (rendering && OmekOption("render", render, mOptions) && render)
        return false;

    // A Scenarist caption file is read by the closed-caption clip, any
    // other side file by the ancillary-data MXF clip.
    const std::size_t length = std::strlen(auxName);
    // The length test keeps the pointer from going in front of the text for names shorter than the
    // suffix. Case does not matter, so "A.SCC" is a caption file too.
    const bool captions = length >= 4 && strcasecmp(auxName + length - 4, ".scc") == 0;
    const char* type = captions ? "scc" : "auxmxf";
    // The side clip is shared with every other clip that names it: first
    // only looks for one that is open already, rendering opens an existing
    // file by its contents (else the side file is created for writing).
    const std::string options = std::string("type=") + type + ",force_type=1," + mOptions;
    OmekIo* aux = nullptr;
    if (!OmekAuxHeap().Attach(aux, auxName, options.c_str(), first != 0, rendering, 0))
        return false;
    // The attached clip is checked to be of the wanted type before it is stored, so mpAuxMxf is
    // never set to one that fails the test.
    if (!OmekFormatRegistry::IsClipOf(aux, type)) {
        if (captions)
            OMEK_IO_ERROR("OmekIo::OpenAuxClip - !dynamic_cast<OmekScc*>( pAux )");
        else
            OMEK_IO_ERROR("OmekIo::OpenAuxClip - !dynamic_cast<OmekAuxMxf*>( pAux )");
        // The clip is given back to the heap; if Detach returns false, it is deleted here.
        if (!OmekAuxHeap().Detach(aux, nullptr))
            delete aux;
        return false;
    }
    mpAuxMxf = aux;
    return true;
}

// Looks for the start in the order of stored value, som option and timecode. The first two finds
// are kept for later calls, but the fallback is not, so a later call tries again once a timecode
// is there.
int OmekIo::RefinedStartOfMaterial(int fallback)
{
    if (mStartOfMaterialKnown)
        return mStartOfMaterial;
    int som = 0;
    if (OmekOption("som", som, mOptions)) {
        mStartOfMaterial = som;
        mStartOfMaterialKnown = true;
        return som;
    }
    int frame = 0;
    bool dropFrame = false;
    if (mTimeCode == -1 || !TcToFrame(&frame, &dropFrame, mTimeCode, mFrameRate)) {
        OMEK_IO_ERROR("OmekIo::RefinedStartOfMaterial - could not determine start of material");
        return fallback;
    }
    // The timecode belongs to the open frame, so that frame's number is taken off to reach the
    // clip's start: timecode frame 90010 with frame 10 open gives 90000. If the number is larger
    // than the timecode frame, nothing is taken off, which keeps the result from turning negative.
    if (mOpenFrameId >= 0 && mOpenFrameId <= frame)
        frame -= mOpenFrameId;
    mStartOfMaterial = frame;
    mStartOfMaterialKnown = true;
    return frame;
}

// ---------------------------------------------------------------------------
// Facts a header leaves open

bool OmekIo::ParseColorformatOptions(ProcessingCoreFramework::ColorFormat& format, const char* options)
{
    using ProcessingCoreFramework::DataIDs::DataIDInteger;
    // Pairs an option name with the member it sets, so that one loop handles them all.
    struct Entry {
        const char* key;
        DataIDInteger ProcessingCoreFramework::ColorFormat::*id;
    };
    static const Entry entries[] = {
        { "pcf_colorspace", &ProcessingCoreFramework::ColorFormat::mColorSpaceID },
        { "pcf_transferfunction", &ProcessingCoreFramework::ColorFormat::mTransferFunctionID },
        { "pcf_colorrepresentation", &ProcessingCoreFramework::ColorFormat::mColorRepresentationID },
        { "pcf_encodingrange", &ProcessingCoreFramework::ColorFormat::mEncodingRangeID },
        { "pcf_lut3d", &ProcessingCoreFramework::ColorFormat::mLut3dID },
        { "pcf_gamutcontrol", &ProcessingCoreFramework::ColorFormat::mGamutControlID },
    };
    int present = 0;
    // Each id found is written at once, even if others are missing: with pcf_colorspace alone the
    // format is changed and the result is still false.
    for (const Entry& entry : entries) {
        std::int64_t id = 0;
        if (OmekOption(entry.key, id, options)) {
            format.*entry.id = DataIDInteger(static_cast<std::uint64_t>(id));
            ++present;
        }
    }
    // True only for a complete set. The number has to match the length of the table above when
    // entries are added or removed.
    return present == 6;
}

// Settles each picture fact in the order of option, value already there, and guess from size,
// pixel type or rate. A 0 in a member means still open. The result is the padding option, or 0
// without one.
int OmekIo::PatchHeader()
{
    const char* options = mOptions;
    // Only a clip with sound and no picture skips this part; one with neither flag set is treated
    // as a picture.
    if (mHasVideo || !mHasAudio) {
        const bool sized = mX >= 1 && mY >= 1;
        int value = 0;
        if (OmekOption("topfield", value, options)) {
            mFieldDominance = value ? 2 : 1;
        } else if (mFieldDominance == 0) {
            // The guess goes by height: 486 and 1035 lines give 2, while 576 and 1080 give 1.
            if (!sized)
                OMEK_IO_ERROR("OmekIo::PatchHeader - invalid mX | mY");
            else
                mFieldDominance = (mY >= 480 && mY <= 490) || mY == 1035 || mY == 1036 ? 2 : 1;
        }

        OmekOption("matrix", mMatrix, options);
        // matrix=0 counts as open, so it leads to the guess as well: 576 lines give 601, 1035 give
        // 240, and 720 or 1080 give 709. These are the numbers of the matching video standards.
        if (mMatrix == 0) {
            if (!sized)
                OMEK_IO_ERROR("OmekIo::PatchHeader - invalid mX | mY");
            else
                mMatrix = mY <= 576 ? 601 : (mY == 1035 || mY == 1036 ? 240 : 709);
        }

        const bool knownPixel = mPixel >= 1 && mPixel <= OmekTypeLast;
        // 1 stands for full range and 2 for the other. Without an option or a header value, YUV
        // pixels get 2 and all other known types 1.
        if (OmekOption("fullrange", value, options)) {
            mRange = value ? 1 : 2;
        } else if (mRange == 0) {
            if (!knownPixel)
                OMEK_IO_ERROR("OmekIo::PatchHeader - invalid mPixel");
            else
                mRange = IsYuv(mPixel) ? 2 : 1;
        }

        // fields=0 or a negative value is ignored, and the header's value or the guess applies. 1
        // means progressive and anything higher interlaced.
        if (OmekOption("fields", value, options) && value > 0) {
            mFields = value == 1 ? OmekFieldsProgressive : OmekFieldsInterlaced;
        } else if (mFields == 0) {
            if (!knownPixel) {
                OMEK_IO_ERROR("OmekIo::PatchHeader - invalid mPixel");
            } else if (!IsYuv(mPixel)) {
                mFields = OmekFieldsProgressive;
            } else {
                // For YUV, 1280 by 720 is progressive at any rate, and pictures at least 1280 wide
                // are so at 23.97 to 24 frames per second. 1920 by 1080 at 23.976 is thus
                // progressive, at 25 or with the rate unknown (-1) interlaced.
                const bool hd720 = mX == 1280 && mY == 720;
                const bool film = mX >= 1280 && mFrameRate >= 23.97 && mFrameRate <= 24;
                mFields = hd720 || film ? OmekFieldsProgressive : OmekFieldsInterlaced;
            }
        }

        // Validity is tested only when all the ids were given; a partial set is taken over without
        // a message.
        if (ParseColorformatOptions(mColorformatIn, options) && !mColorformatIn.IsValid())
            OMEK_IO_ERROR("OmekIo::PatchHeader - invalid mColorformatIn");

        // EvaluateOptions has read these already, but a header analysed since may have changed
        // them. Reading them again lets the options win.
        OmekOption("aspectx", mAspectX, options);
        OmekOption("aspecty", mAspectY, options);
        OmekOption("bottomup", mBottomUp, options);
    }
    int padding = 0;
    if (OmekOption("padding", padding, options)) {
        mPadding = padding;
        return padding;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// One frame file

bool OmekIo::HoldsWholeStill(const char*, int)
{
    // Accepts every still. A false result would make GetFrame fail with ENODATA.
    return true;
}

// Reads the open file from its start into buffer and reports where header and picture lie. The
// header begins at the first position SectorPadding gives, not necessarily at buffer itself, and
// both reported offsets count from buffer. An output may already be written when the call fails.
bool OmekIo::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                      int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        OMEK_IO_ERROR("OmekIo::GetFrame - invalid parameter(s)");
        return false;
    }
    if (!Seek(0)) {
        OMEK_IO_ERROR("OmekIo::GetFrame - Seek() failed");
        return false;
    }
    *headerOffset = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    int filled = 0;
    // The padding comes off the room first, so a buffer no larger than it is refused without a
    // read. filled may be less than the room when the file is short.
    if (allocated - *headerOffset <= 0 || !Read(buffer + *headerOffset, allocated - *headerOffset, &filled)) {
        OMEK_IO_ERROR("OmekIo::GetFrame - Read() failed");
        return false;
    }

    // The header analysis finds the bytes in the cache without reading the
    // file again.
    OmekFileCache cache(buffer + *headerOffset, 0, filled, 8);
    mReloadPermitted = true;
    const bool analysed = AnalyzeHeader(buffer + *headerOffset, 0, filled, &cache);
    // Taken back before the result is looked at, so that both ways out leave it cleared.
    mReloadPermitted = false;
    if (!analysed) {
        OMEK_IO_ERROR("OmekIo::GetFrame - AnalyzeHeader() failed");
        return false;
    }
    PatchHeader();
    // The offset is held in 64 bits but handed out as int, so larger values have to be refused
    // before the casts below.
    if (mDataOffset < 0 || mDataOffset > INT32_MAX) {
        GlobalOmekLog.Logf(OmekLogError, 0, OMEK_IO_SOURCE "OmekIo::GetFrame - dataoffset %lld (0x%llX)",
                           static_cast<long long>(mDataOffset), static_cast<unsigned long long>(mDataOffset));
        OMEK_IO_ERROR("OmekIo::GetFrame - rHeaderFilled != mDataOffset");
        return false;
    }
    // A read stops short only at the file's end: a file longer than the
    // buffer whose picture, as its header gives it, is not all in what was
    // read hands out none of it.
    std::uint64_t length = 0;
    // With 1000000 bytes read, an offset of 2048 and a picture of 8000000 in a file of 8002048,
    // the picture is incomplete and the failure reports 7002048 bytes left. If the file has no
    // more than was read, this test passes and the next one decides.
    if (!mIsVirtual && mDataOffset + std::int64_t(mDataSize) > filled && Length(&length) &&
        length > static_cast<std::uint64_t>(filled)) {
        GlobalOmekLog.Logf(OmekLogError, filled,
                           OMEK_IO_SOURCE "OmekIo::GetFrame - %s: %llu bytes, %d of them read (a buffer of %d)",
                           mWideFileName.c_str(), static_cast<unsigned long long>(length), filled, allocated);
        return NoteFailure("GetFrame", qemos::MakeFailure(mWideFileName, "pread()", EFBIG, false, filled,
                                                          static_cast<std::int64_t>(length) - filled));
    }
    if (!HoldsWholeStill(buffer + *headerOffset, filled)) {
        GlobalOmekLog.Logf(OmekLogError, filled,
                           OMEK_IO_SOURCE "OmekIo::GetFrame - %s ends inside its picture (%d bytes)",
                           mWideFileName.c_str(), filled);
        return NoteFailure("GetFrame", qemos::MakeFailure(mWideFileName, "pread()", ENODATA, false, filled, 0));
    }
    *headerSize = static_cast<int>(mDataOffset);
    *dataOffset = static_cast<int>(mDataOffset) + *headerOffset;
    *dataSize = filled - static_cast<int>(mDataOffset);
    // With a padding of 100, a data offset of 2048 and 10000 bytes read, the picture starts at
    // 2148 and has 7952 bytes. A file ending at or before its data offset leaves 0 or less and
    // fails here.
    if (*dataSize <= 0) {
        OMEK_IO_ERROR("OmekIo::GetFrame - rDataFilled <= 0");
        return false;
    }
    return true;
}
