/*
 * Loads a whole image file into a memory blob and answers each frame request with a copy of that
 * blob. OpenSequenceEx takes the blob from GlobalStillCache, or reads the file and inserts it
 * there. In both cases AnalyzeHeader then lets a temporary clip of the file's own format parse the
 * bytes and takes over its picture description. GetFrame depends on both results, the blob and the
 * analysed fields. The writing methods only log an error and fail.
 */
#include "omek/image/OmekStill.h"

#include "omek/image/OmekImageLog.h"
#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekUtilities.h"
#include "omek/pixel/OmekRoCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#define STILL_ERROR(text) OMEK_IMAGE_ERROR(OMEK_STILL_SOURCE, text)

namespace {

// The cache entry of a file: its size and path under its modification time,
// so that a file changed on disk is read again.
bool CacheKey(const char* path, std::string& name, std::int64_t& number, std::int64_t& size)
{
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds go into one integer, so 2 s and 5 ns become 2000000005 and two
    // writes within one second can still be told apart.
    number = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // With the size in the name, a file whose length changed misses the cache even if its time
    // stamp did not move: 300 bytes at a.tga give "300:a.tga".
    name = std::to_string(size) + ":" + path;
    return true;
}

void RemoveAll(std::string& text, const char* what)
{
    // The text to remove must not be empty: find would match it at the same position again and
    // again and the loop would not end.
    const std::size_t n = std::strlen(what);
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, n);
}

}  // namespace

OmekStill::OmekStill() = default;

OmekStill::~OmekStill()
{
    mSmartBlob.Reset();
    Close();
}

const char* OmekStill::Data() const
{
    // Null tells the callers that no file is loaded. The pointer is good only while mSmartBlob
    // keeps the blob.
    const QemCore::Blob* blob = mSmartBlob.Get();
    return blob && mSize > 0 ? blob->data : nullptr;
}

bool OmekStill::OpenSequenceEx(const char* name, double start, double count, const char* options, bool)
{
    // The results of an earlier open are dropped first, so that an early return below leaves a
    // clip that is invalid and has no data.
    mIsValid = false;
    mAnalysed = false;
    mSmartBlob.Reset();
    mSize = 0;
    std::string opts = options ? options : "";
    // The inner clip gets these options too; with the type left in, they would ask for another
    // still instead of the file's own format.
    RemoveAll(opts, "type=still");
    RemoveAll(opts, "type=STILL");
    if (!name || !Omek::StringDupe(mpFileTemplate, name) || !Omek::StringDupe(mOptions, opts.c_str())) {
        STILL_ERROR("OmekStill::OpenSequenceEx - Omek::StringDupe() failed");
        return false;
    }
    mClipStart = start;
    mClipCount = count;

    const char* dot = std::strrchr(name, '.');
    if (dot && (std::strcmp(dot, ".still") == 0 || std::strcmp(dot, ".STILL") == 0)) {
        STILL_ERROR("OmekStill::OpenSequenceEx - illegal extension");
        return false;
    }
    if (!EvaluateOptions(false)) {
        STILL_ERROR("OmekStill::OpenSequenceEx - EvaluateOptions() failed");
        return false;
    }

    std::string key;
    std::int64_t number = 0, length = 0;
    if (!CacheKey(name, key, number, length)) {
        STILL_ERROR("OmekStill::OpenSequenceEx - Open() failed");
        return false;
    }
    // mSize is an int and Data() takes a size of 0 for nothing loaded, so empty files and files
    // over INT_MAX bytes are refused here.
    if (length <= 0 || length > INT_MAX) {
        STILL_ERROR("OmekStill::OpenSequenceEx - Length() failed");
        return false;
    }
    mIsValid = true;  // Open refuses clips that are not valid
    // A hit saves the read but not the analysis, because the cache holds the file's bytes and not
    // the picture fields of this clip. The length from stat fits the cached blob, since the size
    // is part of the key.
    if (GlobalStillCache.Find(mSmartBlob, key.c_str(), number)) {
        mSize = static_cast<int>(length);
        if (!AnalyzeHeader(nullptr, 0, 0, nullptr)) {
            STILL_ERROR("OmekStill::OpenSequenceEx - AnalyzeHeader() failed");
            mSmartBlob.Reset();
            mIsValid = false;
            return false;
        }
        return true;
    }

    bool ok = false;
    if (!Open(name, 0)) {
        STILL_ERROR("OmekStill::OpenSequenceEx - Open() failed");
    } else if (!Seek(0)) {
        STILL_ERROR("OmekStill::OpenSequenceEx - Seek() failed");
    } else {
        QemCore::Blob blob(static_cast<int>(length));
        int read = 0;
        // Reads go in whole sectors: ask for the blob's page-rounded size.
        if (!blob.data || !Read(blob.data, blob.allocated, &read) || read < length) {
            STILL_ERROR("OmekStill::OpenSequenceEx - Read() failed");
        } else {
            // mSize takes the file's length, not the rounded size: with 4096-byte pages a file of
            // 10000 bytes may be read with a request for 12288, and only the first 10000 count.
            mSmartBlob = QemCore::MtRoBlobPtr(blob);
            mSize = static_cast<int>(length);
            // Analysing comes before inserting, so that a file whose header is refused does not
            // enter the shared cache.
            if (!AnalyzeHeader(nullptr, 0, 0, nullptr))
                STILL_ERROR("OmekStill::OpenSequenceEx - AnalyzeHeader() failed");
            else if (!GlobalStillCache.Insert(key.c_str(), number, &mSmartBlob))
                STILL_ERROR("OmekStill::OpenSequenceEx - GlobalStillCache.Insert() failed");
            else
                ok = true;
        }
    }
    // The file is needed for this one read only; frames come from the blob.
    Close();
    if (!ok) {
        // A still whose file cannot be read or understood does not open.
        mSmartBlob.Reset();
        mSize = 0;
        mIsValid = false;
    }
    return ok;
}

// Ignores its arguments and works on the loaded blob. mAnalysed turns true only after the last
// field is copied, so after a failure GetFrame tries the analysis again.
bool OmekStill::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    mAnalysed = false;
    const char* data = Data();
    if (!data) {
        STILL_ERROR("OmekStill::AnalyzeHeader - !mSmartBlob.GetData() || mSmartBlob.GetSize() <= 0");
        return false;
    }
    std::unique_ptr<OmekIo> inner(omek_clip_new(mpFileTemplate, mOptions));
    if (!inner) {
        STILL_ERROR("OmekStill::AnalyzeHeader - omek_clip_new() failed");
        return false;
    }
    if (!inner->OpenSequence(mpFileTemplate, mOptions, true)) {
        STILL_ERROR("OmekStill::AnalyzeHeader - p_clip->OpenSequence() failed");
        return false;
    }
    // The inner clip reads its header from the blob, never from the file.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[static_cast<std::size_t>(mSize)]);
    // The blob is shared and read-only while the cache below is given a writable pointer, hence a
    // private copy. It is declared before the cache and so outlives it.
    if (!copy) {
        STILL_ERROR("OmekStill::AnalyzeHeader - new char[] failed");
        return false;
    }
    std::memcpy(copy.get(), data, static_cast<std::size_t>(mSize));
    OmekFileCache cache(copy.get(), 0, mSize, 8);
    if (!inner->AnalyzeHeader(copy.get(), 0, mSize, &cache)) {
        STILL_ERROR("OmekStill::AnalyzeHeader - p_clip->AnalyzeHeader() failed");
        return false;
    }
    mPixel = inner->mPixel;
    mBottomUp = inner->mBottomUp;
    mX = inner->mX;
    mY = inner->mY;
    mFrameRate = inner->mFrameRate;
    mAspectX = inner->mAspectX;
    mAspectY = inner->mAspectY;
    mFieldDominance = inner->mFieldDominance;
    mMatrix = inner->mMatrix;
    mRange = inner->mRange;
    mFields = inner->mFields;
    mVideo = inner->mVideo;
    mLinePitch = inner->mLinePitch;
    // Counted from the start of the file, which is also where GetFrame starts copying, so the
    // offset holds in the caller's buffer unchanged.
    mDataOffset = inner->mDataOffset;
    mDataSize = inner->mDataSize;
    mAnalysed = true;
    return true;
}

bool OmekStill::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                         int* dataSize)
{
    if (!buffer || allocated <= 0 || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        STILL_ERROR("OmekStill::GetFrame - !pBuffer || allocated <= 0");
        return false;
    }
    const char* data = Data();
    if (!data) {
        STILL_ERROR("OmekStill::GetFrame - !mSmartBlob.GetData() || mSmartBlob.GetSize() <= 0");
        return false;
    }
    if (!mAnalysed && !AnalyzeHeader(nullptr, 0, 0, nullptr)) {
        STILL_ERROR("OmekStill::GetFrame - AnalyzeHeader() failed");
        return false;
    }
    // A buffer smaller than the file gets only its beginning. With a file of 6220818 bytes, a
    // buffer that holds it and a data offset of 18, the data size comes out as 6220800.
    const int copied = std::min(mSize, allocated);
    std::memcpy(buffer, data, static_cast<std::size_t>(copied));
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = static_cast<int>(mDataOffset);
    *dataSize = copied - static_cast<int>(mDataOffset);
    return true;
}

bool OmekStill::CreateHeader()
{
    STILL_ERROR("OmekStill::CreateHeader - not implemented!");
    return false;
}

bool OmekStill::ExportHeader(char*, int, int*)
{
    STILL_ERROR("OmekStill::ExportHeader - not implemented!");
    return false;
}

bool OmekStill::PutFrame(const char*, int, int, int)
{
    // The scope object lives until the return, so the error below is logged while it exists.
    const qemos::FailureScope scope = LedgerScope();
    STILL_ERROR("OmekStill::PutFrame - not implemented!");
    return false;
}

bool OmekStill::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    STILL_ERROR("OmekStill::EndWriting - !mpClip");
    return false;
}

const OmekFormatModule& OmekStillFormat()
{
    // Built on the first call and then kept, so the returned reference stays valid for later
    // callers.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "still";
        m.typeKey = "STILL";
        m.create = OmekCreate<OmekStill>;
        return m;
    }();
    return module;
}
