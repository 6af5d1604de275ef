#include "omek/mxfclip/OmekFileIo.h"

#include "omek/io/OmekFileCache.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfSettings.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekReadAhead.h"
#include "qemcore/BufferedIo.h"
#include "qemcore/OmekOption.h"
#include "qemcore/UnbufferedIo.h"

#include <fcntl.h>

#include <algorithm>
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
constexpr unsigned kWritePiece = 1048576;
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
    // to); -1 while no writing handle has said. Blocks of the cache that are
    // not yet on disk lie below it, and whole blocks already written may
    // reach beyond it until the last writer cuts the file.
    std::int64_t mWrittenEnd = -1;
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
        if (!mpIo->mpFileCache) {
            mpIo->mpFileCache = new (std::nothrow) OmekFileCache(nullptr, 0, 0, std::max(1, buffering.count));
            if (!mpIo->mpFileCache)
                FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->mpIoCache() failed");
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
            // (Not under another writer of this process: its blocks not yet
            // written would come back.)
            bool held = false;
            for (OmekFileCache* p = mpIo->mpFileCache; p; p = p->mpSucc)
                held = held || p->mDirty;
            std::uint64_t old = 0;
            if (ok && (openFlags & 0x0200) && mLength == 0 && !held && mpIo->IsRecordable() && mpIo->Length(&old) &&
                old > 0 && !mpIo->Truncate(0)) {
                FILEIO_ERROR("mxflib::OmekFileImp::OmekFileImp - mpIo->Truncate() failed");
                ok = false;
            }
            if (ok)
                Holder(mpIo)->mWrittenEnd =
                    openFlags & 0x0200 ? mLength : std::max<std::int64_t>(Holder(mpIo)->mWrittenEnd, mLength);
        }
        return ok;
    };
    if (!setUp()) {
        Detach(mpIo);
        mpIo = nullptr;
    } else if (mWriting) {
        qemos::WriteBackTimer::Add(this);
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

int OmekFileImp::Read(void* destination, unsigned count)
{
    const std::int64_t start = OmekLog::Counter();
    unsigned delivered = 0;
    if (mpIo && destination) {
        ClipLock lock(mpIo);
        std::uint64_t length = 0;
        // A writing handle's cache may hold bytes the file does not have yet.
        if (mpIo->Length(&length)) {
            const Int64 end = mWriting ? std::max<Int64>(static_cast<Int64>(length), mLength) : End(length);
            if (mPosition < end)
                count = static_cast<unsigned>(std::min<Int64>(count, end - mPosition));
            else
                count = 0;
        }
        // Only where no writer of this process shares the holder: its cache
        // may hold bytes the file does not have yet.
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
            // A file this process writes: its cache may hold bytes the file
            // does not have yet, in blocks that must not be taken over by a
            // read (the write-capable map writes a dirty block back before
            // it reuses it, and sees what other blocks changed).
            if (mpIo->IsRecordable()) {
                const int n = ReadBesideWriter(static_cast<char*>(destination) + delivered, want);
                if (n < 0)
                    return -1;
                mPosition += n;
                delivered += static_cast<unsigned>(n);
                if (n == 0)
                    break;
                continue;
            }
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

int OmekFileImp::Write(const void* source, unsigned count)
{
    const std::int64_t start = OmekLog::Counter();
    unsigned written = 0;
    if (mpIo && source && count > 0) {
        ClipLock lock(mpIo);
        if (!mpIo->IsRecordable() || !mWriting) {
            // A handle on a file that is open for reading only: refused.
            FILEIO_ERROR("mxflib::OmekFileImp::Write - !mpIo->IsRecordable()");
        } else {
            // A change behind what went to the disk of the block in use
            // (a header written again) goes with its next write back.
            mWrittenBack = std::min(mWrittenBack, mPosition / 4096 * 4096);
            while (mpIo->mpFileCache && written < count) {
                const int chunk = static_cast<int>(std::min(count - written, kWritePiece));
                char* p = nullptr;
                int available = 0;
                std::vector<char> tail;
                WriteBackBeforeReuse(static_cast<unsigned>(chunk), &tail);
                if (!mpIo->mpFileCache->Map(&p, &available, mpIo, mPosition, chunk, mBlockSize, 4096, true, true) ||
                    !p) {
                    FILEIO_ERROR("mxflib::OmekFileImp::Write - mpIoCache->Map() failed");
                    Fail("write");
                    break;
                }
                // The block starts at the end's unit: the bytes of it that
                // did not go to the disk come back in front of the chunk.
                if (!tail.empty())
                    std::memcpy(p - tail.size(), tail.data(), tail.size());
                const int n = std::min(available, chunk);
                std::memcpy(p, static_cast<const char*>(source) + written, static_cast<std::size_t>(n));
                if (!mpIo->mpFileCache->Unmap(&p, chunk, mpIo, mPosition, n, true))
                    FILEIO_ERROR("mxflib::OmekFileImp::Write - mpIoCache->Unmap() failed");
                mPosition += n;
                written += static_cast<unsigned>(n);
                mLength = std::max(mLength, mPosition);
                Holder(mpIo)->mWrittenEnd = std::max<std::int64_t>(Holder(mpIo)->mWrittenEnd, mLength);
                if (n <= 0)
                    break;
            }
            if (written > 0) {
                WriteBlocksLeftBehind();
                WriteBlockInUse();
            }
        }
    }
    if (mThreshold >= 0 && (OmekLog::Counter() - start) >= mThreshold * 1e6)
        GlobalOmekLog.Stamp(8192, count, "mxflib::OmekFileImp::Write()", start);
    return written > 0 ? static_cast<int>(written) : -1;
}

// The cache takes a new block where a write does not fit the blocks it
// has, so that a block written early (the header partition) could stay in
// memory until the file is closed. Every dirty block that does not hold the
// last byte written goes to disk once the writer has moved on from it: a
// reader of the growing file (another process, or a clip reading the file
// itself) finds what was written, short of the block in use. Called under
// the clip lock.
void OmekFileImp::WriteBlocksLeftBehind()
{
    const Int64 last = mPosition - 1;
    for (OmekFileCache* p = mpIo->mpFileCache; p; p = p->mpSucc) {
        if (!p->mDirty || !p->mpBuffer || p->mMapCount > 0 || p->mFileOffset >= mLength ||
            (p->mFileOffset <= last && last < p->mFileOffset + p->mFilled))
            continue;
        WriteUpToEnd(p);
    }
}

int OmekFileImp::ReadBesideWriter(char* out, int want)
{
    // The bytes a writer holds are read from its block; others from the
    // disk, where they are all (a read must not take the writer's block
    // over: the cache would write it back whole, zeros behind the end and
    // all, and a reader of the growing file would find them).
    bool held = false, writing = false;
    Int64 next = -1;
    for (OmekFileCache* p = mpIo->mpFileCache; p; p = p->mpSucc) {
        if (!p->mDirty || !p->mpBuffer)
            continue;
        writing = true;
        if (p->mFileOffset <= mPosition && mPosition < p->mFileOffset + p->mFilled) {
            held = true;
            want = static_cast<int>(std::min<Int64>(want, p->mFileOffset + p->mFilled - mPosition));
        } else if (p->mFileOffset > mPosition && (next < 0 || p->mFileOffset < next)) {
            next = p->mFileOffset;
        }
    }
    if (writing && !held) {
        constexpr Int64 kUnit = 4096;
        if (next >= 0)
            want = static_cast<int>(std::min<Int64>(want, next - mPosition));
        const Int64 start = mPosition / kUnit * kUnit;
        const Int64 size = (mPosition + want - start + kUnit - 1) / kUnit * kUnit;
        std::unique_ptr<char, void (*)(void*)> buffer(
            static_cast<char*>(OmekIo::AlignedMalloc(static_cast<int>(size))), std::free);
        int read = 0;
        if (!buffer || !mpIo->Seek(static_cast<std::uint64_t>(start)) ||
            !mpIo->Read(buffer.get(), static_cast<int>(size), &read)) {
            FILEIO_ERROR("mxflib::OmekFileImp::Read - mpIo->Read() failed");
            Fail("read");
            return -1;
        }
        const int n = static_cast<int>(std::max<Int64>(0, std::min<Int64>(want, start + read - mPosition)));
        std::memcpy(out, buffer.get() + (mPosition - start), static_cast<std::size_t>(n));
        return n;
    }
    char* p = nullptr;
    int available = 0;
    if (!mpIo->mpFileCache->Map(&p, &available, mpIo, mPosition, want, mBlockSize, 4096, true, false) || !p) {
        FILEIO_ERROR("mxflib::OmekFileImp::Read - mpIoCache->Map() failed");
        Fail("read");
        return -1;
    }
    const int n = std::min(available, want);
    std::memcpy(out, p, static_cast<std::size_t>(n));
    mpIo->mpFileCache->Unmap(&p, want, mpIo, mPosition, 0, false);
    return n;
}

void OmekFileImp::WriteBackBeforeReuse(unsigned count, std::vector<char>* tail)
{
    constexpr Int64 kUnit = 4096;
    const Int64 end = mPosition + count;
    for (OmekFileCache* p = mpIo->mpFileCache; p; p = p->mpSucc)
        if (p->mpBuffer && p->mFileOffset <= mPosition && p->mFileOffset + p->mFilled >= end)
            return;  // a block takes the chunk as it is
    const Int64 whole = mLength / kUnit * kUnit;
    for (OmekFileCache* p = mpIo->mpFileCache; p; p = p->mpSucc) {
        if (!p->mDirty || !p->mpBuffer || p->mMapCount > 0 || p->mFileOffset >= mLength)
            continue;
        // Appending: the end's last unit, not yet whole, does not go to the
        // disk (it would end in zeros there); the next block, which starts
        // at that unit, takes its bytes over.
        if (mPosition == mLength && mLength > whole && p->mFileOffset <= whole &&
            mLength <= p->mFileOffset + p->mFilled) {
            tail->assign(p->mpBuffer + (whole - p->mFileOffset), p->mpBuffer + (mLength - p->mFileOffset));
            if (WriteUnits(p, p->mFileOffset, whole, false))
                p->mDirty = false;
            continue;
        }
        WriteUpToEnd(p);
    }
}

bool OmekFileImp::WriteUnits(OmekFileCache* block, Int64 from, Int64 to, bool timer)
{
    int flushed = 0;
    if (to <= from)
        return true;
    if (mpIo->Seek(static_cast<std::uint64_t>(from)) &&
        mpIo->Write(block->mpBuffer + (from - block->mFileOffset), static_cast<int>(to - from), &flushed) &&
        flushed >= to - from)
        return true;
    FILEIO_ERROR("mxflib::OmekFileImp::Write - mpIo->Write() failed");
    if (!timer)
        Fail("write");
    return false;
}

void OmekFileImp::WriteUpToEnd(OmekFileCache* block, bool timer)
{
    std::uint64_t before = 0;
    const bool known = mpIo->Length(&before);
    // A failed write is the file's failure (OmekIo records it): the timer
    // leaves the handle's own record to its calls.
    if (!block->Sync(mpIo, true, mLength)) {
        FILEIO_ERROR("mxflib::OmekFileImp::Write - mpIoCache->Sync() failed");
        if (!timer)
            Fail("write");
    }
    // The last bytes go to the disk as they are (the cache writes them
    // through the page cache); a file that holds more than was written (a
    // block written whole before) is cut back, so that a reader of the
    // growing file never finds bytes that were not written.
    std::uint64_t after = 0;
    if (known && before <= static_cast<std::uint64_t>(mLength) && mpIo->Length(&after) &&
        after > static_cast<std::uint64_t>(mLength) && !mpIo->Truncate(static_cast<std::uint64_t>(mLength))) {
        FILEIO_ERROR("mxflib::OmekFileImp::Write - mpRaw->Truncate() failed");
        if (!timer)
            Fail("truncate");
    }
}

void OmekFileImp::WriteBack()
{
    ClipLock lock(mpIo);
    if (!mpIo->IsRecordable() || !mpIo->mpFileCache)
        return;
    // The blocks behind the end (a header written again), then the end's.
    const Int64 last = mLength - 1;
    for (OmekFileCache* p = mpIo->mpFileCache; p; p = p->mpSucc)
        if (p->mDirty && p->mpBuffer && p->mMapCount == 0 && p->mFileOffset < mLength &&
            !(p->mFileOffset <= last && last < p->mFileOffset + p->mFilled))
            WriteUpToEnd(p, true);
    WriteBlockInUse(true);
}

void OmekFileImp::WriteBlockInUse(bool timer)
{
    constexpr Int64 kUnit = 4096;
    const auto now = std::chrono::steady_clock::now();
    if (now - mWrittenBackAt < std::chrono::milliseconds(qemos::WriteBackTimer::kTickMilliseconds))
        return;
    mWrittenBackAt = now;
    const Int64 last = mLength - 1;
    for (OmekFileCache* p = mpIo->mpFileCache; p; p = p->mpSucc) {
        if (!p->mDirty || !p->mpBuffer || p->mMapCount > 0 || p->mFileOffset > last ||
            last >= p->mFileOffset + p->mFilled)
            continue;
        // The last unit, not yet whole, waits: written now it would end in
        // zeros that a reader takes for the recording's.
        const Int64 from = std::max(p->mFileOffset, std::min(mWrittenBack, mLength) / kUnit * kUnit);
        const Int64 to = std::min<Int64>(p->mFileOffset + p->mFilled, mLength / kUnit * kUnit);
        if (to > from && WriteUnits(p, from, to, timer))
            mWrittenBack = to;
        return;
    }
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
    if (mpIo->mpFileCache && !mpIo->mpFileCache->Sync(mpIo, false, length)) {
        FILEIO_ERROR("mxflib::OmekFileImp::Truncate - mpIoCache->Sync() failed");
        Fail("truncate");
    }
    if (!mpIo->Truncate(static_cast<std::uint64_t>(std::max<Int64>(0, length)))) {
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
    if (mpIo->IsRecordable() && mpIo->mpFileCache && !mpIo->mpFileCache->Sync(mpIo, false, mLength)) {
        FILEIO_ERROR("mxflib::OmekFileImp::Flush - mpIoCache->Sync() failed");
        Fail("flush");
    }
}

void OmekFileImp::Close()
{
    qemos::WriteBackTimer::Remove(this);
    mpReadAhead.reset();
    if (!mpIo)
        return;
    {
        ClipLock lock(mpIo);
        if (mWriting && mpIo->IsRecordable()) {
            if (mpIo->mpFileCache && !mpIo->mpFileCache->Sync(mpIo, false, mLength)) {
                FILEIO_ERROR("mxflib::OmekFileImp::Close - mpIo->mpIoCache->Sync() failed");
                Fail("close");
            }
            // A file whose appends the disk refused keeps only the bytes
            // before the first refusal: behind it lie holes that a reader
            // would take for edit units. A refused rewrite of bytes the
            // disk took before (the header written again) cuts nothing.
            mFailed = mFailed || mpIo->mLedger->WriteFailed();
            const Int64 refusedAt = mpIo->mFile ? mpIo->mFile->RefusedAppendAt() : -1;
            const Int64 length = refusedAt >= 0 ? std::min<Int64>(refusedAt, mLength) : mLength;
            if (length >= 0 && !mpIo->Truncate(static_cast<std::uint64_t>(length))) {
                FILEIO_ERROR("mxflib::OmekFileImp::Close - mpIo->Truncate() failed");
                Fail("close");
            } else if (length >= 0) {
                Holder(mpIo)->mWrittenEnd = length;
            }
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

void OmekFileImp::Fail(const char* call)
{
    if (mWriting)
        mFailed = true;
    // The holder's file has the reason: a write's, else the read's (a
    // writer's read back of a block fails the writer).
    qemos::TransferFailure failure;
    if (mpIo && mpIo->mFile) {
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
