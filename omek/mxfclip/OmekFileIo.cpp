#include "omek/mxfclip/OmekFileIo.h"

#include "omek/io/OmekFileCache.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfSettings.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekReadAhead.h"
#include "platform/os/BlockWriter.h"
#include "qemcore/BufferedIo.h"
#include "qemcore/OmekOption.h"
#include "qemcore/UnbufferedIo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#define FILEIO_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FILEIO_SOURCE text)

namespace mxflib {

namespace {

constexpr unsigned kReadPiece = 7864320;
// Read-ahead: from the first read of at least an edit unit's size that
// continues the handle's previous read; eight windows of 2 MiB, read on
// the process's I/O threads.
constexpr unsigned kReadAheadFrom = 32768;
constexpr int kReadAheadWindows = 8;
constexpr int kReadAheadWindowSize = 2 << 20;

// The clip that holds one file for its handles: no header, no frames; its
// unbuffered file access and its block cache are all that is used.
class FileHolder : public OmekIo {
public:
    // The clip is named by its file: the cache looks at the file when it
    // judges whether a clean block may be out of date.
    explicit FileHolder(const std::string& name)
    {
        mIsValid = true;
        mIsContainer = true;
        mExpectedHeaderSize = 4096;
        mpFileTemplate = new (std::nothrow) char[name.size() + 1];
        if (mpFileTemplate)
            std::memcpy(mpFileTemplate, name.c_str(), name.size() + 1);
    }
    const char* GetTypeKey() override { return "MXFFILE"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return true; }
    bool ExportHeader(char*, int, int* filled) override
    {
        if (filled)
            *filled = 0;
        return true;
    }
    bool CreateHeader() override { return true; }

    // The end of the file as the writing handles of this process have made
    // it (the highest position written, or the length a handle cut the file
    // to); -1 while no writing handle has said. Bytes the write-behind holds
    // that are not yet on the disk lie below it.
    std::int64_t mWrittenEnd = -1;
    // The file's write-behind while writing handles of this process are
    // open (mWriters of them): made by the first, finished by the last.
    std::unique_ptr<qemos::BlockWriter> mWriter;
    int mWriters = 0;
    // The file's size and last-write time when the cache last started
    // empty (before it read a block), or unknown. A handle that comes while
    // no writer of this process holds the file compares them with the
    // file's present ones: another process may have changed the file in
    // place since (a recording's header written again at its end).
    bool mCachedStateKnown = false;
    std::int64_t mCachedSize = 0;
    std::int64_t mCachedWriteTime = 0;
};

FileHolder* Holder(OmekIo* clip)
{
    return static_cast<FileHolder*>(clip);
}

// The holder clips by file name, with the number of handles on each (the
// clip's mLink): the first handle makes the clip, the last one's Detach
// deletes it.
std::mutex gHolderLock;
std::map<std::string, OmekIo*>& Holders()
{
    static std::map<std::string, OmekIo*> holders;
    return holders;
}

OmekIo* Attach(const std::string& name)
{
    std::lock_guard<std::mutex> guard(gHolderLock);
    OmekIo*& clip = Holders()[name];
    if (!clip) {
        clip = new (std::nothrow) FileHolder(name);
        if (!clip) {
            Holders().erase(name);
            return nullptr;
        }
    }
    ++clip->mLink;
    return clip;
}

// The handles on a holder clip now (its mLink is kept under the holders'
// lock).
int Handles(OmekIo* clip)
{
    std::lock_guard<std::mutex> guard(gHolderLock);
    return clip->mLink;
}

bool Detach(OmekIo* clip)
{
    std::lock_guard<std::mutex> guard(gHolderLock);
    for (auto it = Holders().begin(); it != Holders().end(); ++it) {
        if (it->second != clip)
            continue;
        if (--clip->mLink <= 0) {
            Holders().erase(it);
            clip->Close();
            delete clip->mpFileCache;
            clip->mpFileCache = nullptr;
            delete clip;
        }
        return true;
    }
    return false;
}

struct Buffering {
    int mode;
    int count;
    std::uint32_t size;
    double threshold;
};

Buffering BufferingFor(bool writing, const std::string& options)
{
    const OmekFreeMxfSettings& s = GlobalOmekFreeMxfSettings();
    Buffering b = writing ? Buffering{s.writeBufferMode, s.writeBufferCount, s.writeBufferSize, s.writeLoggingThreshold}
                          : Buffering{s.readBufferMode, s.readBufferCount, s.readBufferSize, s.readLoggingThreshold};
    const char* text = options.c_str();
    int mode = 0, count = 0;
    std::uint32_t size = 0;
    if (OmekOption(writing ? "write_buffer_mode" : "read_buffer_mode", mode, text))
        b.mode = mode;
    if (OmekOption(writing ? "write_buffer_count" : "read_buffer_count", count, text) && count > 0)
        b.count = count;
    if (OmekOptionSize(writing ? "write_buffer_size" : "read_buffer_size", size, text) && size > 0 &&
        size <= 0x7FFFF000u)
        b.size = size;
    return b;
}

bool IsWritingOpen(int openFlags, int permissionMode)
{
    return (openFlags & 0x0103) != 0 || permissionMode != 0;
}

// The size and last-write time of the clip's file; false when it cannot be
// looked up.
bool FileState(OmekIo* clip, std::int64_t* size, std::int64_t* writeTime)
{
    const char* name = clip->GetFileTemplatePointer();
    struct stat st;
    if (!name || ::stat(name, &st) != 0)
        return false;
    *size = static_cast<std::int64_t>(st.st_size);
    *writeTime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// The holder's cache is empty now: the file's state as it is now is the
// state its blocks are read from (or a later one).
void NoteCacheStarted(OmekIo* clip)
{
    FileHolder* holder = Holder(clip);
    holder->mCachedStateKnown = FileState(clip, &holder->mCachedSize, &holder->mCachedWriteTime);
}

// The holder's cache starts afresh with the same number of blocks: the
// blocks it read before a writer of this process came (or before it
// ended), or before another process changed the file, may not hold the
// file's present bytes. Under the clip lock; no block is mapped between
// the handles' calls.
void DropCachedBlocks(OmekIo* clip)
{
    if (!clip->mpFileCache)
        return;
    OmekFileCache* fresh = new (std::nothrow) OmekFileCache(nullptr, 0, 0, clip->mpFileCache->mMaxBlocks);
    if (!fresh) {
        FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->mpIoCache() failed");
        return;
    }
    delete clip->mpFileCache;
    clip->mpFileCache = fresh;
    NoteCacheStarted(clip);
}

// The holder's cache may serve a new handle on a file that no writer of
// this process holds only while the file is as it was when the cache
// started: else (its size or last-write time moved on, or either is not
// known) the blocks go and the new handle reads the file afresh (its
// header and index as the disk holds them), and so do the handles already
// there from now on. Under the clip lock.
void DropCachedBlocksOfAChangedFile(OmekIo* clip)
{
    FileHolder* holder = Holder(clip);
    if (!clip->mpFileCache || holder->mWriter)
        return;
    std::int64_t size = 0, writeTime = 0;
    if (holder->mCachedStateKnown && FileState(clip, &size, &writeTime) && size == holder->mCachedSize &&
        writeTime == holder->mCachedWriteTime)
        return;
    DropCachedBlocks(clip);
}

// Holds the clip's recursive lock for a scope.
class ClipLock {
public:
    explicit ClipLock(OmekIo* clip) : mClip(clip) { mLocked = mClip && mClip->Lock(); }
    ~ClipLock()
    {
        if (mLocked)
            mClip->Unlock();
    }

private:
    OmekIo* mClip;
    bool mLocked = false;
};

// Forwards to the core library's buffered file.
class OmekFileBasic : public OmekFileIf {
public:
    OmekFileBasic(const std::string& fileName, int openFlags, int permissionMode, double threshold)
        : OmekFileIf(fileName, openFlags, permissionMode), mThreshold(threshold)
    {
        int flags = 0;
        switch (openFlags & 0x0003) {
        case 0x0001:
            flags = O_WRONLY;
            break;
        case 0x0002:
            flags = O_RDWR;
            break;
        default:
            flags = O_RDONLY;
            break;
        }
        if (openFlags & 0x0100)
            flags |= O_CREAT;
        if (openFlags & 0x0200)
            flags |= O_TRUNC;
        if (openFlags & 0x0400)
            flags |= O_EXCL;
        int mode = 0;
        if (permissionMode & 0x0100)
            mode |= 0444;
        if (permissionMode & 0x0080)
            mode |= 0222;
        mFile.reset(new (std::nothrow) QemCore::BufferedIo(fileName.c_str(), flags, mode & 0666));
    }
    ~OmekFileBasic() override { Close(); }

    int Seek(Int64 offset, int origin) override
    {
        if (!mFile)
            return -1;
        Int64 at = -1;
        if (origin == 0)
            at = offset;
        else if (origin == 1)
            at = mPosition + offset;
        else if (origin == 2 && mFile->GetSize() >= 0)
            at = mFile->GetSize() + offset;
        if (at < 0)
            return -1;
        mPosition = at;
        return 0;
    }
    Int64 Tell() override { return mFile ? mPosition : -1; }
    Int64 Size() override { return mFile ? mFile->GetSize() : -1; }
    bool IsEof() override { return !mFile || mPosition >= mFile->GetSize(); }
    bool IsOpen() override { return mFile && mFile->IsOpen(); }
    int Read(void* destination, unsigned count) override
    {
        const std::int64_t start = OmekLog::Counter();
        const int got = mFile && destination && count ? ReadAt(static_cast<char*>(destination), count) : -1;
        Time(4096, got > 0 ? got : 0, "mxflib::OmekFileBasic::Read()", start);
        return got > 0 ? got : -1;
    }
    int Write(const void* source, unsigned count) override
    {
        const std::int64_t start = OmekLog::Counter();
        mAheadFilled = 0;
        int put = -1;
        if (mFile && count && SeekFile()) {
            put = mFile->Write(source, count);
            if (put > 0)
                mPosition += put;
            mFilePosition = put >= 0 ? mPosition : -1;
        }
        Time(8192, count, "mxflib::OmekFileBasic::Write()", start);
        return put > 0 ? put : -1;
    }
    void Truncate(Int64 length) override
    {
        mAheadFilled = 0;
        mFilePosition = -1;
        if (mFile)
            mFile->Truncate(length);
    }
    void Flush() override
    {
        if (mFile)
            mFile->Flush();
    }
    void Close() override
    {
        mFilePosition = -1;
        if (mFile)
            mFile->Close();
    }

private:
    // Small reads (the keys and lengths between the values) come from the
    // bytes read with the latest small read, while those are at most a few
    // milliseconds old (no older than the read itself would have been).
    // A read of at least the small-read size (a frame) goes to the file in
    // one read straight into the caller's memory, even where its first bytes
    // are in the small-read buffer: one copy out of the system's cache
    // instead of a copy of the buffered part and a second read of the rest.
    // When such a read begins within the first page of the latest small
    // read (a key and length, then the frame), most of those 64 KiB were
    // read for nothing: the next small reads fill one page, until small
    // reads run past the end of what was read, which brings back 64 KiB.
    static constexpr unsigned kAhead = 65536;
    static constexpr unsigned kAheadPage = 4096;
    static constexpr std::chrono::milliseconds kAheadLife{20};
    int ReadAt(char* destination, unsigned count)
    {
        if (count >= kAhead) {
            if (mAheadFilled > 0 && mPosition >= mAheadStart && mPosition - mAheadStart < kAheadPage)
                mFill = kAheadPage;
            if (!SeekFile())
                return -1;
            const int got = mFile->Read(destination, count);
            if (got <= 0) {
                mFilePosition = -1;
                return -1;
            }
            mPosition += got;
            mFilePosition = mPosition;
            return got;
        }
        unsigned done = 0;
        const auto now = std::chrono::steady_clock::now();
        if (mAheadFilled > 0 && now - mAheadTime <= kAheadLife && mPosition >= mAheadStart &&
            mPosition < mAheadStart + mAheadFilled) {
            done = static_cast<unsigned>(std::min<Int64>(count, mAheadStart + mAheadFilled - mPosition));
            std::memcpy(destination, mAhead.data() + (mPosition - mAheadStart), done);
            mPosition += done;
            if (done == count)
                return static_cast<int>(done);
        }
        if (!SeekFile())
            return done > 0 ? static_cast<int>(done) : -1;
        if (mAheadFilled > 0 && mPosition == mAheadStart + mAheadFilled)
            mFill = kAhead;
        const unsigned fill = count - done > mFill ? kAhead : mFill;
        mAhead.resize(kAhead);
        const int got = mFile->Read(mAhead.data(), fill);
        mAheadFilled = std::max(got, 0);
        mAheadStart = mPosition;
        mAheadTime = now;
        mFilePosition = got >= 0 ? mPosition + got : -1;
        const unsigned n = std::min<unsigned>(count - done, static_cast<unsigned>(mAheadFilled));
        std::memcpy(destination + done, mAhead.data(), n);
        mPosition += n;
        done += n;
        return done > 0 ? static_cast<int>(done) : -1;
    }

    // Moves the file's own position to mPosition; a read or write that
    // continues the previous one needs no call to the system.
    bool SeekFile()
    {
        if (mFilePosition == mPosition)
            return true;
        if (mFile->Seek(mPosition, 0) != 0) {
            mFilePosition = -1;
            return false;
        }
        mFilePosition = mPosition;
        return true;
    }

    void Time(unsigned type, std::int64_t bytes, const char* text, std::int64_t start)
    {
        if (mThreshold >= 0 && (OmekLog::Counter() - start) >= mThreshold * 1e6)
            GlobalOmekLog.Stamp(type, bytes, text, start);
    }

    std::unique_ptr<QemCore::BufferedIo> mFile;
    double mThreshold = 0;
    Int64 mPosition = 0;
    Int64 mFilePosition = -1;  // the file's own position when known, else -1
    unsigned mFill = kAhead;   // bytes of the next small read
    std::vector<char> mAhead;
    Int64 mAheadStart = 0;
    int mAheadFilled = 0;
    std::chrono::steady_clock::time_point mAheadTime;
};

} // namespace

OmekFileImp::OmekFileImp(const std::string& fileName, const std::string& options, int openFlags, int permissionMode)
    : OmekFileIf(fileName, openFlags, permissionMode), mWriting(IsWritingOpen(openFlags, permissionMode))
{
    const Buffering buffering = BufferingFor(mWriting, options);
    mThreshold = buffering.threshold;
    mpIo = Attach(fileName);
    if (!mpIo) {
        FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - GlobalOmekMxfCacheHeap.Attach() failed");
        return;
    }
    // Read before the clip's lock is taken: Detach takes the holders' lock
    // and then the clip's.
    const bool alone = Handles(mpIo) == 1;
    auto setUp = [&] {
        ClipLock lock(mpIo);
        if (alone && mpIo->mpFileCache) {
            delete mpIo->mpFileCache;
            mpIo->mpFileCache = nullptr;
        }
        if (!mWriting)
            DropCachedBlocksOfAChangedFile(mpIo);
        if (!mpIo->mpFileCache) {
            mpIo->mpFileCache = new (std::nothrow) OmekFileCache(nullptr, 0, 0, std::max(1, buffering.count));
            if (!mpIo->mpFileCache)
                FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->mpIoCache() failed");
            else
                NoteCacheStarted(mpIo);
            mBlockSize = static_cast<int>(buffering.size);
            mBlockCount = std::max(1, buffering.count);
        } else {
            mBlockSize = static_cast<int>(buffering.size);
            mBlockCount = mpIo->mpFileCache->mMaxBlocks;
        }
        mpIo->mReloadPermitted = true;
        bool ok = true;
        if (!mWriting) {
            if (!mpIo->mIsOpen && !mpIo->Open(fileName.c_str(), 0)) {
                FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->Open() failed");
                ok = false;
            }
        } else {
            if (!mpIo->mIsOpen && !mpIo->Create(fileName.c_str(), (openFlags & 0x0002) != 0)) {
                FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->Create() failed");
                ok = false;
            }
            if (ok && !(openFlags & 0x0600) && mpIo->IsRecordable()) {
                std::uint64_t length = 0;
                if (!mpIo->Length(&length)) {
                    // Without the length, Close would cut the file to nothing:
                    // the handle is refused instead.
                    FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->Length() failed");
                    ok = false;
                } else {
                    mLength = static_cast<Int64>(length);
                }
            }
            // A handle that truncates starts the file anew, on the disk
            // too: a reader of the growing file must not find the bytes of
            // the file it replaces behind what this one has written.
            // (Not under another writer of this process: what it wrote
            // would go.)
            FileHolder* holder = Holder(mpIo);
            std::uint64_t old = 0;
            if (ok && (openFlags & 0x0200) && mLength == 0 && !holder->mWriter && mpIo->IsRecordable() &&
                mpIo->Length(&old) && old > 0 && !mpIo->Truncate(0)) {
                FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->Truncate() failed");
                ok = false;
            }
            // The first writer of this process makes the write-behind, on
            // the file as it is now; its failures are the holder's, and
            // through it the writing clip's.
            if (ok && mpIo->IsRecordable() && !holder->mWriter) {
                const qemos::FailureScope scope = mpIo->LedgerScope();
                holder->mWriter.reset(new (std::nothrow) qemos::BlockWriter(fileName, false, true));
                if (!holder->mWriter || !holder->mWriter->IsReady()) {
                    FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->Create() failed");
                    holder->mWriter.reset();
                    ok = false;
                } else {
                    DropCachedBlocks(mpIo);
                }
            }
            if (ok && holder->mWriter) {
                ++holder->mWriters;
                mBlockSize = static_cast<int>(qemos::BlockWriter::kBlock);
                mBlockCount = qemos::BlockWriter::kBlocks;
            }
            if (ok)
                holder->mWrittenEnd =
                    openFlags & 0x0200 ? mLength : std::max<std::int64_t>(holder->mWrittenEnd, mLength);
        }
        return ok;
    };
    if (!setUp()) {
        Detach(mpIo);
        mpIo = nullptr;
    }
}

OmekFileImp::~OmekFileImp()
{
    Close();
}

int OmekFileImp::Seek(Int64 offset, int origin)
{
    if (origin == 0) {
        if (offset < 0)
            return -1;
        mPosition = offset;
        return 0;
    }
    if (origin != 2 || !mpIo)
        return -1;
    ClipLock lock(mpIo);
    std::uint64_t length = 0;
    if (!mpIo->Length(&length)) {
        FILEIO_ERROR("mxflib::OmekFileImp::Seek - mpIo->Length() failed");
        return -1;
    }
    mPosition = offset + End(length);
    return 0;
}

Int64 OmekFileImp::Tell()
{
    return mpIo ? mPosition : -1;
}

Int64 OmekFileImp::Size()
{
    if (!mpIo)
        return -1;
    ClipLock lock(mpIo);
    std::uint64_t length = 0;
    if (!mpIo->Length(&length)) {
        FILEIO_ERROR("mxflib::OmekFileImp::Size - mpRaw->Length() failed");
        return -1;
    }
    return End(length);
}

Int64 OmekFileImp::End(std::uint64_t fileLength) const
{
    // While this process writes the file, its end is the end of what was
    // written: the file may still hold whole cache blocks beyond it (cut off
    // when the writer closes), or not yet what the cache holds. A reading
    // handle on the same file shares the writers' cache and sees that end.
    if (mpIo && mpIo->IsRecordable()) {
        if (mWriting)
            return mLength;
        if (Holder(mpIo)->mWrittenEnd >= 0)
            return Holder(mpIo)->mWrittenEnd;
    }
    return static_cast<Int64>(fileLength);
}

bool OmekFileImp::IsEof()
{
    const Int64 at = mPosition;
    bool eof = false;
    if (Seek(0, 2) == 0)
        eof = at >= mPosition;
    mPosition = at;
    return eof;
}

bool OmekFileImp::IsOpen()
{
    return mpIo && mpIo->IsValid() && mpIo->mIsOpen;
}

qemos::BlockWriter* OmekFileImp::Writer() const
{
    return mpIo ? Holder(mpIo)->mWriter.get() : nullptr;
}

int OmekFileImp::Read(void* destination, unsigned count)
{
    const std::int64_t start = OmekLog::Counter();
    unsigned delivered = 0;
    if (mpIo && destination) {
        ClipLock lock(mpIo);
        if (qemos::BlockWriter* writer = Writer()) {
            const int n = ReadBesideWriter(*writer, static_cast<char*>(destination), count);
            if (n < 0)
                return -1;
            delivered = static_cast<unsigned>(n);
            count = 0;
        }
        std::uint64_t length = 0;
        if (count > 0 && mpIo->Length(&length)) {
            const Int64 end = mWriting ? std::max<Int64>(static_cast<Int64>(length), mLength) : End(length);
            if (mPosition < end)
                count = static_cast<unsigned>(std::min<Int64>(count, end - mPosition));
            else
                count = 0;
        }
        // Only on a file no writer of this process has held: the holder's
        // cache was emptied when its writers came and went.
        if (!mWriting && !mpIo->IsRecordable() && count > 0) {
            // A read continues the previous one when it starts at most a
            // little before its end (the value after a key and length read
            // as one piece) and not far after it (fill skipped).
            if (!mpReadAhead && count >= kReadAheadFrom && mReadEnd >= 0 && mPosition + 4096 >= mReadEnd &&
                mPosition - mReadEnd <= kReadAheadWindowSize) {
                mpReadAhead.reset(new (std::nothrow) OmekReadAhead(mFileName, kReadAheadWindows, kReadAheadWindowSize));
                if (mpReadAhead && !mpReadAhead->IsOpen())
                    mpReadAhead.reset();
            }
            mReadEnd = mPosition + count;
            if (mpReadAhead) {
                bool refused = false;
                const unsigned served = mpReadAhead->Read(mPosition, destination, count, &refused);
                mPosition += served;
                delivered += served;
                // A window's read failed: the handle reads the rest itself
                // below, and fails if the disk refuses those very bytes
                // (a window also holds bytes of the frames around them).
                if (refused)
                    GlobalOmekLog.Log(OmekLogTrace, static_cast<int>(served),
                                      OMEK_FILEIO_SOURCE "mxflib::OmekFileImp::Read - a read ahead failed; reading the "
                                                         "rest without it");
            }
        }
        while (mpIo->mpFileCache && delivered < count) {
            const int want = static_cast<int>(std::min(count - delivered, kReadPiece));
            char* p = nullptr;
            int available = 0;
            // The cache reads a whole block around the bytes; where that
            // fails, only the units of the bytes asked for are read, so
            // that a place the disk refuses fails the reads of its own
            // bytes and no others. A range that cannot be read fails the
            // read: the bytes before it are not handed out as a whole read.
            if ((!mpIo->mpFileCache->Map(&p, mpIo, mPosition, want, mBlockSize, &available) || !p) &&
                (want >= mBlockSize || !mpIo->mpFileCache->Map(&p, mpIo, mPosition, want, 0, &available) ||
                 !p)) {
                FILEIO_ERROR("mxflib::OmekFileImp::Read - mpIoCache->Map() failed");
                Fail("read");
                return -1;
            }
            const unsigned n = static_cast<unsigned>(std::min(available, want));
            std::memcpy(static_cast<char*>(destination) + delivered, p, n);
            mpIo->mpFileCache->Unmap(&p, mPosition, want);
            mPosition += n;
            delivered += n;
            if (n == 0)
                break;
        }
    }
    if (mThreshold >= 0 && (OmekLog::Counter() - start) >= mThreshold * 1e6)
        GlobalOmekLog.Stamp(4096, delivered, "mxflib::OmekFileImp::Read()", start);
    return delivered > 0 ? static_cast<int>(delivered) : -1;
}

int OmekFileImp::ReadBesideWriter(qemos::BlockWriter& writer, char* out, unsigned count)
{
    // Up to the end this handle knows: its own, or the writers'.
    const Int64 end = mWriting ? mLength : Holder(mpIo)->mWrittenEnd;
    const Int64 want = std::max<Int64>(0, std::min<Int64>(count, end - mPosition));
    qemos::TransferFailure failure;
    const std::int64_t n = want > 0 ? writer.Read(out, want, mPosition, &failure) : 0;
    if (n < 0) {
        FILEIO_ERROR("mxflib::OmekFileImp::Read - mpIo->Read() failed");
        Fail("read", failure);
        return -1;
    }
    mPosition += n;
    return static_cast<int>(n);
}

int OmekFileImp::Write(const void* source, unsigned count)
{
    const std::int64_t start = OmekLog::Counter();
    unsigned written = 0;
    if (mpIo && source && count > 0) {
        ClipLock lock(mpIo);
        qemos::BlockWriter* writer = Writer();
        if (!mpIo->IsRecordable() || !mWriting || !writer) {
            // A handle on a file that is open for reading only: refused.
            FILEIO_ERROR("mxflib::OmekFileImp::Write - !mpIo->IsRecordable()");
        } else if (!writer->Write(static_cast<const std::uint8_t*>(source), count, mPosition)) {
            // The disk refused a transfer of the file (now or before).
            FILEIO_ERROR("mxflib::OmekFileImp::Write - mpIo->Write() failed");
            Fail("write");
        } else {
            written = count;
            mPosition += count;
            mLength = std::max(mLength, mPosition);
            Holder(mpIo)->mWrittenEnd = std::max<std::int64_t>(Holder(mpIo)->mWrittenEnd, mLength);
        }
    }
    if (mThreshold >= 0 && (OmekLog::Counter() - start) >= mThreshold * 1e6)
        GlobalOmekLog.Stamp(8192, count, "mxflib::OmekFileImp::Write()", start);
    return written > 0 ? static_cast<int>(written) : -1;
}

void OmekFileImp::Truncate(Int64 length)
{
    if (!mpIo) {
        FILEIO_ERROR("mxflib::OmekFileImp::Truncate - !mpIo");
        return;
    }
    ClipLock lock(mpIo);
    if (!mpIo->IsRecordable())
        return;
    length = std::max<Int64>(0, length);
    // The write-behind writes what it holds and cuts the file; without one
    // (every writer closed) the file is cut as it is.
    qemos::BlockWriter* writer = Writer();
    if (writer ? !writer->Truncate(length) : !mpIo->Truncate(static_cast<std::uint64_t>(length))) {
        FILEIO_ERROR("mxflib::OmekFileImp::Truncate - mpRaw->Truncate() failed");
        Fail("truncate");
    }
    mLength = length;
    Holder(mpIo)->mWrittenEnd = length;
}

void OmekFileImp::Flush()
{
    if (!mpIo) {
        FILEIO_ERROR("mxflib::OmekFileImp::Flush - !mpIo");
        return;
    }
    ClipLock lock(mpIo);
    qemos::BlockWriter* writer = Writer();
    if (mWriting && mpIo->IsRecordable() && writer && !writer->Flush()) {
        FILEIO_ERROR("mxflib::OmekFileImp::Flush - mpIoCache->Sync() failed");
        Fail("flush");
    }
}

void OmekFileImp::Close()
{
    mpReadAhead.reset();
    if (!mpIo)
        return;
    {
        ClipLock lock(mpIo);
        FileHolder* holder = Holder(mpIo);
        qemos::BlockWriter* writer = Writer();
        if (mWriting && mpIo->IsRecordable() && writer) {
            // Everything written goes to the disk, the last bytes as they
            // are (never a unit filled up with zeros that a reader of the
            // growing file would take for the recording's).
            if (!writer->Flush()) {
                FILEIO_ERROR("mxflib::OmekFileImp::Close - mpIo->mpIoCache->Sync() failed");
                Fail("close");
            }
            // The last writer ends the file: cut to its length (after a
            // refused append, before it: behind it lie holes that a reader
            // would take for edit units; a refused rewrite of bytes the disk
            // took before cuts nothing), made durable and closed.
            if (--holder->mWriters <= 0) {
                const Int64 refusedAt = writer->FailedAt();
                if (!writer->Finish(mLength)) {
                    FILEIO_ERROR("mxflib::OmekFileImp::Close - mpIo->Truncate() failed");
                    Fail("close");
                }
                holder->mWrittenEnd = refusedAt >= 0 ? std::min<Int64>(refusedAt, mLength) : mLength;
                holder->mWriter.reset();
                DropCachedBlocks(mpIo);
            }
            mFailed = mFailed || mpIo->mLedger->WriteFailed();
        }
    }
    if (!Detach(mpIo))
        FILEIO_ERROR("mxflib::OmekFileImp::Close - GlobalOmekFreeMxfCacheHeap.Detach() failed");
    mpIo = nullptr;
}

bool OmekFileImp::Failed()
{
    if (mFailed || !mpIo || !mWriting)
        return mFailed;
    // Only the holder's write-side failures: a refused read of a reader of
    // the same file is that reader's.
    return mpIo->mLedger->WriteFailed();
}

void OmekFileImp::Fail(const char* call, const qemos::TransferFailure& met)
{
    if (mWriting)
        mFailed = true;
    // What was refused: the refusal the handle met, else the write-behind's
    // first, else the holder's file's (a write's, else the read's; a
    // writer's read back of what it wrote fails the writer).
    qemos::TransferFailure failure = met;
    if (!failure.Failed() && mWriting && Writer())
        failure = Writer()->WriteFailure();
    if (!failure.Failed() && mpIo && mpIo->mFile) {
        failure = mWriting ? mpIo->mFile->Failures().FirstWrite() : qemos::TransferFailure();
        if (!failure.Failed())
            failure = mpIo->mFile->Failures().LatestRead();
    }
    if (!failure.Failed())
        failure = qemos::MakeFailure(mFileName, call, EIO, mWriting);
    failure.write = mWriting;
    mFailures.Note(failure);
}

std::unique_ptr<OmekFileIf> CreateOmekClipFile(const std::string& fileName, const std::string& options, int openFlags,
                                               int permissionMode)
{
    const bool writing = IsWritingOpen(openFlags, permissionMode);
    const Buffering buffering = BufferingFor(writing, options);
    if (buffering.mode == 1)
        return std::unique_ptr<OmekFileIf>(new (std::nothrow)
                                               OmekFileImp(fileName, options, openFlags, permissionMode));
    const int mode = (openFlags & 0x0100) && permissionMode != 0 ? permissionMode : 0;
    return std::unique_ptr<OmekFileIf>(new (std::nothrow)
                                           OmekFileBasic(fileName, openFlags, mode, buffering.threshold));
}

void InstallOmekFileFactory()
{
    static std::once_flag once;
    std::call_once(once, [] { SetOmekFileFactory(&CreateOmekClipFile); });
}

namespace {
// Every program that holds the MXF reader or writers has the clip-backed
// handles from its start, for the MXF library's own files too: which handle
// a file gets does not depend on what the process opened before it.
const bool gOmekFileFactoryInstalled = (InstallOmekFileFactory(), true);
}  // namespace

} // namespace mxflib
