/*
 * Writes clips as the text lines of a clip list, to a file or into a string. Each Insert adds
 * lines to mContent, and one Commit turns them into the result and seals the object. An insertion
 * error or a failed write sets mBorked, after which nothing more is accepted. For whole clips, the
 * head's chain is walked segment by segment, and MemberOptions completes each clip's options with
 * facts that they do not state yet. A list still uncommitted at destruction is committed then.
 */
#include "omek/container/OmekMetaClipFile.h"

#include "omek/container/OmekContainerLog.h"
#include "omek/io/omek_io.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define ZOLT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_METACLIPFILE_SOURCE text)

namespace {

const char kHeaderTail[] = " Omek Meta Clip ##";
// The fixed buffer sizes in Insert limit the length of a name in both forms; a conversion that
// fails makes the list unusable.
constexpr std::size_t EscapedNameSize = 4096;
constexpr std::size_t DecodedNameSize = 2048;

// The cast to unsigned char is needed because tolower is undefined for negative values, which char
// may hold for non-ASCII bytes.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The comma-separated entries of an option text.
std::vector<std::string> Entries(const std::string& options)
{
    // Empty entries are kept: "a,,b" gives three entries, "a," gives "a" and an empty one, and an
    // empty text gives one empty entry.
    std::vector<std::string> entries;
    std::size_t pos = 0;
    while (pos <= options.size()) {
        const std::size_t comma = options.find(',', pos);
        const std::size_t end = comma == std::string::npos ? options.size() : comma;
        entries.push_back(options.substr(pos, end - pos));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return entries;
}

// "Pixel=5" gives "pixel"; an entry without "=" is a key as a whole. Blanks are not trimmed.
std::string EntryKey(const std::string& entry)
{
    const std::size_t eq = entry.find('=');
    return Lower(eq == std::string::npos ? entry : entry.substr(0, eq));
}

bool HasKey(const std::string& options, const char* key)
{
    const char* value = nullptr;
    return OmekGetOptionValue(key, value, options.c_str());
}

// Adds key=value unless the key is present already.
void PatchKludge(std::string& options, const char* key, const std::string& value)
{
    // What the clip's options already say wins over the fact, and a second call with the same key
    // changes nothing.
    if (HasKey(options, key))
        return;
    if (!options.empty())
        options += ',';
    options += key;
    options += '=';
    options += value;
}

void PatchKludge(std::string& options, const char* key, std::int64_t value)
{
    PatchKludge(options, key, std::to_string(value));
}

// %g keeps six significant digits: 30000/1001 is written as 29.97 and 25 as 25.
void PatchRate(std::string& options, const char* key, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    PatchKludge(options, key, text);
}

// Length after the speed change, rounded to the nearest whole number: 1001 at speed 2 or -2 gives
// 501. A count that is zero or negative, or a speed of 0, gives 0, which also avoids the division
// by zero.
std::int64_t AudioTotal(const OmekIo* clip)
{
    if (clip->mClipCount <= 0 || clip->mClipSpeed == 0)
        return 0;
    return static_cast<std::int64_t>(std::floor(clip->mClipCount / std::fabs(clip->mClipSpeed) + 0.5));
}

}  // namespace

// Drops entries whose key ends in "key", in upper or lower case: "x=720,testkey=5,y=576" becomes
// "x=720,y=576". The test looks at the key alone, not at the value.
std::string OmekMetaClipStripKeys(const std::string& options)
{
    std::string out;
    for (const std::string& entry : Entries(options)) {
        const std::string key = EntryKey(entry);
        if (key.size() >= 3 && key.compare(key.size() - 3, 3, "key") == 0)
            continue;
        if (!out.empty())
            out += ',';
        out += entry;
    }
    return out;
}

// Prepares the folder that Insert shortens to "./". Without a folder in the name, or with relative
// names switched off, the prefix stays empty and names are written in full.
OmekMetaClipFile::OmekMetaClipFile(const std::string& fileName, bool overwriteAllowed, bool withoutRelativeNames)
    : mFileName(fileName), mOverwriteAllowed(overwriteAllowed)
{
    if (withoutRelativeNames || mFileName.empty())
        return;
    std::string folder = mFileName;
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return;
    folder.resize(slash + 1);
    // The prefix is kept in escaped form because Insert compares it with names already escaped. If
    // it cannot be escaped, full names are the fallback.
    if (!QemCore::ToTrigraph(mFolderPrefix, folder))
        mFolderPrefix.clear();
}

// Commits a list that was filled but neither sealed nor broken. A file object still present after
// that means that writing failed part of the way, so it is released and the unfinished file
// deleted.
OmekMetaClipFile::~OmekMetaClipFile()
{
    if (!mBorked && !mSealed && !mContent.empty() && !Commit())
        ZOLT_ERROR("~OmekMetaClipFile - Commit() failed");
    if (mFile) {
        ZOLT_ERROR("~OmekMetaClipFile - mFile.is_open()");
        mFile.reset();
        if (::unlink(mFileName.c_str()) != 0) {
            ZOLT_ERROR("~OmekMetaClipFile - vastrelon::FileOperations::DeleteFile() failed");
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%s", mFileName.c_str());
        }
    }
}

// A list without a file name is not checked. Called at the first insertion, to stop before any
// work is done, and again at Commit, since a file may have appeared in between.
bool OmekMetaClipFile::OverWriteCheck()
{
    if (mOverwriteAllowed || mFileName.empty())
        return true;
    struct stat st;
    if (::stat(mFileName.c_str(), &st) != 0)
        return true;
    ZOLT_ERROR("OmekMetaClipFile::OverWriteCheck - file already exists");
    GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%s", mFileName.c_str());
    return false;
}

// Adds one line. Broken input sets mBorked for good, as a list lacking one line must not be
// committed, while an insertion after the sealing is refused without harming the finished result.
// A null name is allowed if options are given, and is written as an empty name.
bool OmekMetaClipFile::Insert(const char* name, bool nameEscaped, const char* options, bool secondary, bool effect)
{
    if (mBorked)
        return false;
    if (mSealed) {
        ZOLT_ERROR("OmekMetaClipFile::Insert - mSealed");
        return false;
    }
    if (!name && !options) {
        ZOLT_ERROR("OmekMetaClipFile::Insert - !pTemplate && !pOption");
        mBorked = true;
        return false;
    }
    if (secondary && effect) {
        ZOLT_ERROR("OmekMetaClipFile::Insert - secondary && effect");
        mBorked = true;
        return false;
    }
    if (mContent.empty() && !OverWriteCheck()) {
        ZOLT_ERROR("OmekMetaClipFile::Insert - OverWriteCheck() failed");
        mBorked = true;
        return false;
    }
    std::string plain = name ? name : "";
    // An escaped name is decoded first, so that both kinds of input pass through the same
    // separator change and are escaped in the same way.
    if (nameEscaped && !plain.empty()) {
        char decoded[DecodedNameSize];
        if (!QemCore::FromTrigraph(decoded, sizeof decoded, plain.c_str(), plain.size())) {
            ZOLT_ERROR("OmekMetaClipFile::Insert - QemCore::FromTrigraph() failed");
            mBorked = true;
            return false;
        }
        plain = decoded;
    }
    // Two leading backslashes are kept: "\\server\share\a" becomes "\\server/share/a", while
    // "C:\a\b" becomes "C:/a/b".
    for (std::size_t i = plain.compare(0, 2, "\\\\") == 0 ? 2 : 0; i < plain.size(); ++i)
        if (plain[i] == '\\')
            plain[i] = '/';
    char escaped[EscapedNameSize];
    if (!QemCore::ToTrigraph(escaped, sizeof escaped, plain.c_str(), plain.size())) {
        ZOLT_ERROR("OmekMetaClipFile::Insert - QemCore::ToTrigraph() failed");
        mBorked = true;
        return false;
    }
    std::string written = escaped;
    // A name below the list's own folder is written relative to it. The comparison is exact, so a
    // different case keeps the full name.
    if (!mFolderPrefix.empty() && written.compare(0, mFolderPrefix.size(), mFolderPrefix) == 0)
        written = "./" + written.substr(mFolderPrefix.size());
    try {
        // "++" marks a further channel of the line before, "**" an effect; a plain segment has no
        // mark.
        mContent += secondary ? "++" : effect ? "**" : "";
        mContent += '"';
        mContent += written;
        mContent += '"';
        // Filtered here, at the point all lines pass through. The comma is written even if no
        // entry remains.
        const std::string kept = options ? OmekMetaClipStripKeys(options) : std::string();
        if (options) {
            mContent += ',';
            mContent += kept;
        }
        mContent += '\n';
    } catch (...) {
        ZOLT_ERROR("OmekMetaClipFile::Insert - unexpected exception creating mContent");
        // An exception may leave half a line in mContent, so the list must not be committed any
        // more.
        mBorked = true;
        return false;
    }
    return true;
}

// Builds the option text in three steps: filter the clip's own options, add missing facts, and put
// the counts in front. Facts depend on mAudioFacts and mVideoFacts as well as on what the clip
// has.
std::string OmekMetaClipFile::MemberOptions(OmekIo* clip, bool counts) const
{
    std::string options = clip->GetOptions() ? clip->GetOptions() : "";
    const bool own = !options.empty();
    std::string changed;
    bool first = true;
    for (const std::string& entry : Entries(options)) {
        const std::string key = EntryKey(entry);
        // These two entries are left out of the written line altogether, together with their
        // comma.
        if (key == "render" || key == "metadata_only")
            continue;
        // For a recordable clip "x=1,pixel=2,y=3" becomes "x=1,,y=3". With the old entry gone, the
        // pixel type can be added from the clip below.
        if (!first)
            changed += ',';
        first = false;
        // A written member's pixel type comes from its facts; the comma
        // that followed the entry stays.
        if (!(clip->IsRecordable() && key == "pixel"))
            changed += entry;
    }
    options = own ? changed : std::string();
    // A placeholder (black or silence without a file) knows no facts of
    // the file it stands for: its own would override the real ones.
    const bool facts = !clip->mIsVirtual;
    if (facts && mAudioFacts && clip->HasAudio()) {
        PatchKludge(options, "channels", clip->GetAudioChannels());
        PatchKludge(options, "bits", clip->GetAudioBits());
    }
    // Entries already in the options are kept, so these values fill gaps and correct nothing.
    if (facts && mVideoFacts && clip->HasVideo()) {
        PatchKludge(options, "pixel", clip->GetPixel());
        PatchKludge(options, "range", clip->GetColorRange());
        PatchKludge(options, "fullrange", clip->GetColorRange() == 1 ? 1 : 0);
        PatchKludge(options, "matrix", clip->GetColorMatrix());
        PatchKludge(options, "aspectx", clip->GetAspectX());
        PatchKludge(options, "aspecty", clip->GetAspectY());
        PatchKludge(options, "x", clip->mX);
        PatchKludge(options, "y", clip->mY);
        PatchKludge(options, "top", clip->GetFieldDominance());
        PatchKludge(options, "fields", clip->GetFields());
        PatchKludge(options, "bottomup", clip->IsBottomUp() ? 1 : 0);
        PatchKludge(options, "pitch", clip->mLinePitch);
        PatchKludge(options, "offset", clip->GetDataOffset());
        PatchKludge(options, "size", clip->mDataSize);
        PatchRate(options, "framerate", clip->GetFrameRate());
        PatchRate(options, "fps", clip->GetFrameRate());
        PatchKludge(options, "yuv", clip->IsYuv() ? 1 : 0);
        PatchKludge(options, "sampling", clip->GetSampling());
        // Written only when known, so that an unknown start is not recorded as a real one.
        if (clip->mStartOfMaterialKnown)
            PatchKludge(options, "som", clip->mStartOfMaterial);
    }
    if (counts) {
        // A clip with audio counts by its speed-corrected audio length, even if it has video too;
        // others use mClipCount cut to a whole number. A count of 250 and the options "x=720" give
        // "start=0,count=250,x=720".
        const std::int64_t total = clip->HasAudio() ? AudioTotal(clip) : static_cast<std::int64_t>(clip->mClipCount);
        std::string front = "start=0,count=" + std::to_string(total);
        return options.empty() ? front : front + "," + options;
    }
    return options;
}

bool OmekMetaClipFile::InsertClip(OmekIo* clip, int flags, bool secondary)
{
    // Must come before MemberOptions, which reads the start of material. The name is passed as
    // plain text, so Insert escapes it.
    clip->RefinedStartOfMaterial(0);
    const std::string options = MemberOptions(clip, (flags & WriteCounts) != 0);
    bool ok = Insert(clip->GetFileName() ? clip->GetFileName() : "", false, options.c_str(), secondary, false);
    // The clip's line is in the list already; the false result reports the lost effect but does
    // not break the list, so it can still be committed.
    if ((flags & WriteEffects) && clip->mpEffect) {
        // An effect keeps no parameter text to write back.
        ZOLT_ERROR("OmekMetaClipFile::Insert - effects cannot be written");
        ok = false;
    }
    return ok;
}

bool OmekMetaClipFile::InsertChain(OmekIo* head, int flags)
{
    bool ok = true;
    for (OmekIo* segment = head; segment; segment = segment->NextPrimaryClip(head)) {
        // The call stands before "&& ok" so that one failure does not keep the following clips
        // from being tried.
        ok = InsertClip(segment, flags, false) && ok;
        // Channels follow directly behind their segment, because a "++" line refers to the line
        // above it.
        if (flags & WriteChannels)
            for (OmekIo* c = segment->mSecondary; c; c = c->mSecondary)
                ok = InsertClip(c, flags, true) && ok;
    }
    return ok;
}

// The head's own chain is written first, then its separate audio chain. Only the audio chain of
// the head is looked at, not those of later segments.
bool OmekMetaClipFile::Insert(OmekIo* head, int flags)
{
    if (!head) {
        ZOLT_ERROR("OmekMetaClipFile::Insert - !pHead");
        return false;
    }
    bool ok = InsertChain(head, flags);
    if ((flags & WriteAudioChain) && head->mpAudioStub)
        ok = InsertChain(head->mpAudioStub, flags & ~WriteAudioChain) && ok;
    return ok;
}

// Moves the list into text without touching a file. text is cleared first and so is empty after a
// failure. Success seals the object, which allows one result per list and keeps the destructor
// from writing a file.
bool OmekMetaClipFile::Commit(std::string& text, bool withHeader)
{
    text.clear();
    if (mBorked) {
        ZOLT_ERROR("OmekMetaClipFile::Commit - mBorked");
        return false;
    }
    if (mSealed) {
        ZOLT_ERROR("OmekMetaClipFile::Commit - mSealed");
        return false;
    }
    if (mContent.empty()) {
        ZOLT_ERROR("OmekMetaClipFile::Commit - mContent.empty()");
        return false;
    }
    mSealed = true;
    text = (withHeader ? std::string("##") + kHeaderTail + "\n" : std::string()) + mContent;
    mContent.clear();
    return true;
}

// Writes the list to mFileName. An empty list is refused and does not create a file.
bool OmekMetaClipFile::Commit()
{
    if (mBorked) {
        ZOLT_ERROR("OmekMetaClipFile::Commit - mBorked");
        return false;
    }
    if (mSealed) {
        ZOLT_ERROR("OmekMetaClipFile::Commit - mSealed");
        return false;
    }
    if (mContent.empty()) {
        ZOLT_ERROR("OmekMetaClipFile::Commit - mContent.empty()");
        return false;
    }
    // Sealed before the first step that can fail, so a failed attempt cannot be repeated, not even
    // by the destructor.
    mSealed = true;
    // Happens before mFile exists; the destructor therefore does not delete the file that was
    // already there.
    if (!OverWriteCheck()) {
        mBorked = true;
        return false;
    }
    const char* failure = nullptr;
    mFile.reset(new qemos::BufferedFile);
    qemos::BufferedFile& file = *mFile;
    const std::string header = std::string("??") + kHeaderTail + "\n";
    // The first failing step names the failure and skips the rest. The content is flushed before
    // the mark is patched; the replacement has the same two-byte length and shifts nothing.
    if (file.Open(mFileName, qemos::BufferedFile::Create) != 0) {
        failure = "OmekMetaClipFile::Commit - mFile.open() failed";
    } else if (file.Write(header.data(), header.size()) != 0) {
        failure = "OmekMetaClipFile::Commit - writing header to mFile failed";
    } else if (file.Write(mContent.data(), mContent.size()) != 0 || file.Flush() != 0) {
        failure = "OmekMetaClipFile::Commit - writing content to mFile failed";
    } else if (file.WriteAt(0, "##", 2) != 0 || file.Flush() != 0) {
        failure = "OmekMetaClipFile::Commit - patching magic string in mFile failed";
    }
    if (failure) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_METACLIPFILE_SOURCE "%s (%s)", failure, file.Failure().c_str());
        mBorked = true;
        return false;  // the destructor removes the unfinished file
    }
    mContent.clear();
    const bool closed = file.Close() == 0;
    // The reason is fetched before the reset destroys the file object. The reset in turn tells the
    // destructor that there is nothing to delete.
    const std::string reason = file.Failure();
    mFile.reset();
    if (!closed) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_METACLIPFILE_SOURCE "%s (%s)",
                           "OmekMetaClipFile::Commit - mFile.close() failed", reason.c_str());
        // With mFile gone the destructor no longer removes the file, so it is deleted here when
        // closing fails.
        mBorked = true;
        ::unlink(mFileName.c_str());
        return false;
    }
    return true;
}
