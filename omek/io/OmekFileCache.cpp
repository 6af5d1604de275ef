/*
 * Keeps stretches of a file in a chain of memory blocks and hands out pointers straight into them.
 * Map looks for a block that covers the wanted bytes, else reads an aligned stretch through the
 * OmekIo. Unmap finds the block again by its pointer and lowers its map count; a block with a
 * count above zero is neither refilled nor written out. Changes are marked dirty at Unmap and go
 * to the file in Sync or when the block is reused. The block on which Map is called, the head,
 * holds the lock, alignment, use clock and last seen file time.
 */
#include "omek/io/OmekFileCache.h"

#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "omek/io/OmekIoLog.h"
#include "qemcore/AlignedMemory.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#define CACHE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IO_SOURCE text)
// Puts a value of interest where CACHE_ERROR passes the line number.
#define CACHE_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_IO_SOURCE text)

namespace {

constexpr int kUnit = static_cast<int>(qemos::kTransferUnit);

// For a value of zero or more and a positive unit: with unit 4096, 5000 becomes 8192, while 0 and
// 8192 stay as they are.
std::int64_t RoundUp(std::int64_t value, std::int64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// size bytes aligned to alignment (a power of two); free with std::free.
char* AllocateAligned(int size, int alignment)
{
    if (size <= 0 || alignment <= 0)
        return nullptr;
    return static_cast<char*>(qemos::AllocateAligned(static_cast<std::size_t>(size),
                                                       static_cast<std::size_t>(alignment), nullptr));
}

// Keeps the two ways to fail apart, so that Append and Map can log which allocation was refused.
enum class Made { Ok, NoBlock, NoMemory };

// A new empty block with size bytes of memory aligned to alignment.
Made NewBlock(OmekFileCache*& block, int size, int alignment, int maxBlocks)
{
    // Created without a buffer, so that deleting it after a failed allocation frees nothing. On
    // either failure the caller's pointer is null.
    block = new (std::nothrow) OmekFileCache(nullptr, 0, 0, maxBlocks);
    if (!block)
        return Made::NoBlock;
    block->mpBuffer = AllocateAligned(size, alignment);
    if (!block->mpBuffer) {
        delete block;
        block = nullptr;
        return Made::NoMemory;
    }
    // Set only once the memory exists: a size above zero is what tells the destructor that the
    // block owns its buffer.
    block->mAllocated = size;
    return Made::Ok;
}

std::int64_t Now()
{
    return OmekLog::Counter();
}

double SecondsSince(std::int64_t counter)
{
    // Takes the counter as microseconds: a difference of 2500000 gives 2.5 seconds.
    return static_cast<double>(Now() - counter) / 1e6;
}

// The state of the file named path; false when it cannot be looked up.
bool LookUp(const std::string& path, OmekFileInfo* info)
{
    namespace fs = std::filesystem;
    // With an error code the file system calls report a missing file through it instead of
    // throwing.
    std::error_code error;
    const fs::path p = fs::u8path(path);
    const auto written = fs::last_write_time(p, error);
    if (error)
        return false;
    const auto size = fs::file_size(p, error);
    info->valid = true;
    // Counted from the epoch of the file clock, so the number is good for comparing with other
    // times from here, not as a calendar date.
    info->lastWriteTime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    // A failed size query still leaves the result valid with size 0, since the checks for changes
    // compare the write time alone.
    info->size = error ? 0 : static_cast<std::int64_t>(size);
    return true;
}

}  // namespace

// A buffer given here is borrowed: its length goes into mFilled and not into mAllocated, which
// marks owned memory. An unusable combination of arguments leaves the block without a buffer. Both
// times start at now, so a new head does not look overdue for a check.
OmekFileCache::OmekFileCache(char* buffer, std::int64_t offset, int filled, int maxBlocks) : mMaxBlocks(maxBlocks)
{
    if (buffer && offset >= 0 && filled > 0) {
        mpBuffer = buffer;
        mFileOffset = offset;
        mFilled = filled;
    }
    mLastCheck = Now();
    mReadTime = mLastCheck;
}

OmekFileCache::~OmekFileCache()
{
    // Deletes the rest of the chain by recursion, one call level per block.
    delete mpSucc;
    mpSucc = nullptr;
    // Only reported: the memory goes all the same, and pointers still held by callers dangle from
    // here on.
    if (mMapCount > 0)
        CACHE_ERROR("OmekFileCache::~OmekFileCache - cache pointers become invalid!");
    // Nothing is written here, so Sync has to run before the chain is deleted if the changes are
    // to reach the file.
    if (mDirty)
        CACHE_ERROR("OmekFileCache::~OmekFileCache - unflushed cache discarded!");
    if (mAllocated > 0)
        std::free(mpBuffer);
    mpBuffer = nullptr;
}

// Counts from this block to the tail, including blocks without a buffer. An empty head therefore
// uses up one of mMaxBlocks: a limit of 4 leaves three blocks behind it.
int OmekFileCache::BlockCount() const
{
    int count = 0;
    for (const OmekFileCache* p = this; p; p = p->mpSucc)
        ++count;
    return count;
}

OmekFileCache* OmekFileCache::FindBlock(const char* pointer)
{
    for (OmekFileCache* p = this; p; p = p->mpSucc) {
        // A borrowed buffer has a filled length but no allocated one, and an owned block may be
        // filled less than it is allocated; the larger of the two covers both cases.
        const int extent = std::max(p->mAllocated, p->mFilled);
        if (p->mpBuffer && pointer >= p->mpBuffer && pointer < p->mpBuffer + extent)
            return p;
    }
    return nullptr;
}

// Works on the tail only, since setting mpSucc elsewhere would lose the blocks behind it. The
// alignment given is that of the memory address; the grid of file offsets, mAlignment, is copied
// from this block.
bool OmekFileCache::Append(int size, int alignment)
{
    if (mpSucc) {
        CACHE_ERROR("OmekFileCache::Append - mpSucc");
        return false;
    }
    if (size <= 0) {
        CACHE_ERROR("OmekFileCache::Append - wanted <= 0");
        return false;
    }
    if (alignment <= 0) {
        CACHE_ERROR("OmekFileCache::Append - alignment <= 0");
        return false;
    }
    OmekFileCache* block = nullptr;
    switch (NewBlock(block, size, alignment, mMaxBlocks)) {
    case Made::NoBlock: CACHE_ERROR("OmekFileCache::Append - new class OmekFileCache() failed"); return false;
    case Made::NoMemory: CACHE_ERROR("OmekFileCache::Append - _aligned_malloc()/memalign() failed"); return false;
    case Made::Ok: break;
    }
    block->mAlignment = mAlignment;
    mpSucc = block;
    return true;
}

// The plain reading form: a covering block is used without asking whether the file has changed,
// and data that ends before the wanted range is an error. On success the block's map count has
// gone up by one, and the matching Unmap has to lower it.
bool OmekFileCache::Map(char** out, OmekIo* io, std::int64_t offset, int wanted, int readSize, int* available)
{
    if (out)
        *out = nullptr;
    if (available)
        *available = 0;
    if (!out || offset < 0 || wanted < 0) {
        CACHE_ERROR("OmekFileCache::Map - invalid parameter(s)");
        return false;
    }
    // Zero wanted bytes make sense only for the first fill of an empty chain, where readSize says
    // how much to try and available returns how much came.
    if (wanted == 0 && !(readSize > 0 && available && !mpBuffer && !mpSucc)) {
        CACHE_ERROR("OmekFileCache::Map - unsupported parameter(s)");
        return false;
    }

    const std::int64_t end = offset + wanted;
    // A single block has to cover the whole range. A block at 4096 with 8192 bytes serves 100
    // bytes at 5000: the pointer lies 904 bytes into it, and 7288 bytes are available.
    for (OmekFileCache* p = this; p; p = p->mpSucc) {
        if (p->mpBuffer && p->mFileOffset <= offset && p->mFileOffset + p->mFilled >= end &&
            (wanted > 0 || p->mFilled > 0)) {
            *out = p->mpBuffer + (offset - p->mFileOffset);
            if (available)
                *available = static_cast<int>(p->mFileOffset + p->mFilled - offset);
            ++p->mMapCount;
            return true;
        }
    }

    // Checked only after the search, because bytes already in memory can be served without a clip
    // or an open file.
    if (!io) {
        CACHE_ERROR("OmekFileCache::Map - !pIo");
        return false;
    }
    if (!io->mReloadPermitted) {
        CACHE_ERROR("OmekFileCache::Map - !pIo->mReloadPermitted");
        return false;
    }
    if (!io->mIsOpen) {
        CACHE_ERROR("OmekFileCache::Map - !pIo->mIsOpen");
        return false;
    }
    if (io->mExpectedHeaderSize <= 0) {
        CACHE_ERROR("OmekFileCache::Map - pIo->mExpectedHeaderSize <= 0");
        return false;
    }
    if (io->mIsVirtual) {
        CACHE_ERROR("OmekFileCache::Map - pIo->mIsVirtual");
        return false;
    }

    // Reading begins on the alignment grid at or before offset, and the bytes skipped that way are
    // added to the size. If alignment and unit were both 4096, 100 bytes at 5000 with readSize 0
    // would read 4096 bytes from 4096.
    const int alignment = mAlignment < 1 ? kUnit : mAlignment;
    const std::int64_t start = offset / alignment * alignment;
    const std::int64_t size = RoundUp(std::max(wanted, readSize) + (offset - start), kUnit);
    // Block sizes and the count passed to Read are int, so a larger stretch cannot be described.
    if (size > INT32_MAX) {
        CACHE_ERROR("OmekFileCache::Map - invalid parameter(s)");
        return false;
    }

    OmekFileCache* block = nullptr;
    OmekFileCache* tail = this;
    for (OmekFileCache* p = this; p; p = p->mpSucc) {
        // Takes the first block that is large enough and not mapped; the loop still runs to the
        // end because tail is needed when none fits.
        if (!block && p->mAllocated >= size && p->mMapCount == 0)
            block = p;
        tail = p;
    }
    if (!block) {
        switch (NewBlock(block, static_cast<int>(size), alignment, mMaxBlocks)) {
        case Made::NoBlock: CACHE_ERROR("OmekFileCache::Map - new class OmekFileCache() failed"); return false;
        case Made::NoMemory: CACHE_ERROR("OmekFileCache::Map - _aligned_malloc()/memalign() failed"); return false;
        case Made::Ok: break;
        }
        block->mAlignment = mAlignment;
        tail->mpSucc = block;
    }

    block->mFileOffset = start;
    // Emptied before the seek, so that after a failure the old bytes cannot be found under the new
    // offset.
    block->mFilled = 0;
    if (!io->Seek(static_cast<std::uint64_t>(start))) {
        CACHE_ERROR("OmekFileCache::Map - pIo->Seek() failed");
        return false;
    }
    int read = 0;
    if (!io->Read(block->mpBuffer, static_cast<int>(size), &read)) {
        CACHE_ERROR("OmekFileCache::Map - pIo->Read() failed");
        return false;
    }
    block->mFilled = read;
    block->mReadTime = Now();
    // What was read stays in the block, unmapped, so a later request that ends before the end of
    // the data can still be served from it.
    if (start + read < end) {
        CACHE_ERROR("OmekFileCache::Map - insufficient data");
        return false;
    }
    *out = block->mpBuffer + (offset - start);
    if (available)
        *available = static_cast<int>(start + read - offset);
    block->mMapCount = 1;
    return true;
}

// The form for shared and growing files. It works under the lock, reuses the least recently used
// block, rereads stale ones and pads a short read with zeros. Writing to a clip that is not open
// creates the file first.
bool OmekFileCache::Map(char** out, int* available, OmekIo* io, std::int64_t offset, int wanted, int readSize,
                        int alignment, bool update, bool write)
{
    if (out)
        *out = nullptr;
    if (available)
        *available = 0;
    if (!io) {
        CACHE_ERROR("OmekFileCache::Map - !pIo");
        return false;
    }
    if (!io->mIsOpen && write && !io->Create(io->mpFileTemplate, true)) {
        CACHE_ERROR("OmekFileCache::Map - pIo->Create() failed");
        return false;
    }
    if (!out || offset < 0 || wanted <= 0) {
        CACHE_ERROR("OmekFileCache::Map - invalid parameter(s)");
        return false;
    }

    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Settled by the first call and kept, so later alignment arguments have no effect and the
    // blocks filled here start on one grid. With a unit of 4096, a request for 5000 would give
    // 8192.
    if (mAlignment < 1)
        mAlignment = static_cast<int>(std::max<std::int64_t>(kUnit, RoundUp(std::max(alignment, 1), kUnit)));

    auto use = [&](OmekFileCache* p) {
        *out = p->mpBuffer + (offset - p->mFileOffset);
        if (available)
            *available = static_cast<int>(p->mFileOffset + p->mFilled - offset);
        // The clock of the head only grows, so the smallest mLastUse marks the block unused for
        // longest.
        p->mLastUse = ++mUseClock;
        ++p->mMapCount;
        return true;
    };

    const std::int64_t end = offset + wanted;
    for (OmekFileCache* p = this; p; p = p->mpSucc) {
        if (!p->mpBuffer || p->mFileOffset > offset || p->mFileOffset + p->mFilled < end)
            continue;
        // Staleness matters only for a clean, unmapped block that is wanted for reading. Rereading
        // a mapped block would change bytes under its holder, and rereading a dirty one would lose
        // changes not yet written.
        if (write || p->mMapCount > 0 || p->mDirty || !p->IsStale(*this, io))
            return use(p);
        // An empty block no longer covers any wanted range, but it stays in the chain and can be
        // chosen for the refill.
        p->mFilled = 0;  // read again below
    }

    if (!io->mReloadPermitted) {
        CACHE_ERROR("OmekFileCache::Map - !pIo->mReloadPermitted");
        return false;
    }
    if (io->mIsVirtual) {
        CACHE_ERROR("OmekFileCache::Map - pIo->mIsVirtual");
        return false;
    }
    // A map for reading needs an open file; with update set, the file may be created at this point
    // instead.
    if (!io->mIsOpen) {
        if (!update) {
            CACHE_ERROR("OmekFileCache::Map - !pIo->mIsOpen && !update");
            return false;
        }
        if (!io->Create(io->mpFileTemplate, true)) {
            CACHE_ERROR("OmekFileCache::Map - pIo->Create() failed");
            return false;
        }
    }

    const std::int64_t start = offset / mAlignment * mAlignment;
    // Rounded to the chain's alignment and not just to the transfer unit, so a block spans whole
    // steps of the grid.
    const std::int64_t size = RoundUp(std::max(wanted, readSize) + (offset - start), mAlignment);
    if (size > INT32_MAX) {
        CACHE_ERROR("OmekFileCache::Map - invalid parameter(s)");
        return false;
    }

    // The least recently used free block of the size, or a new one while the
    // chain is shorter than mMaxBlocks.
    OmekFileCache* block = nullptr;
    OmekFileCache* tail = this;
    for (OmekFileCache* p = this; p; p = p->mpSucc) {
        // Mapped blocks are passed over, because refilling one would replace the bytes its holder
        // is using.
        if (p->mAllocated >= size && p->mMapCount == 0 && (!block || p->mLastUse < block->mLastUse))
            block = p;
        tail = p;
    }
    // The chain grows to mMaxBlocks before anything is reused, which keeps older stretches in
    // memory. The limit is not strict: when no block is both free and large enough, one is
    // appended even beyond it.
    if (!block || BlockCount() < mMaxBlocks) {
        if (!tail->Append(static_cast<int>(size), kUnit)) {
            CACHE_ERROR("OmekFileCache::Map - p_tail->Append() failed");
            return false;
        }
        if (!tail->mpSucc) {
            CACHE_ERROR("OmekFileCache::Map - !p_tail->mpSucc");
            return false;
        }
        block = tail->mpSucc;
    } else if (block->mDirty && !block->Sync(io, true, -1)) {
        CACHE_ERROR("OmekFileCache::Map - p->Sync() failed");
    }

    block->mFileOffset = start;
    block->mFilled = 0;
    // Goes to a %s in the log calls below, which must not be given null.
    const char* name = io->GetFileTemplatePointer() ? io->GetFileTemplatePointer() : "";
    if (!io->Seek(static_cast<std::uint64_t>(start))) {
        CACHE_ERROR("OmekFileCache::Map - pIo->Seek() failed");
        GlobalOmekLog.Logf(OmekLogTrace, start, "%s: offset 0x%08llX (%lld)", name,
                           static_cast<unsigned long long>(start), static_cast<long long>(start));
        return false;
    }
    const std::int64_t began = Now();
    int read = 0;
    if (!io->Read(block->mpBuffer, static_cast<int>(size), &read)) {
        CACHE_ERROR("OmekFileCache::Map - pIo->Read() failed");
        // A map for writing reads back what the writer wrote: the refusal
        // is the writer's.
        if (write)
            io->NoteReadBackFailure();
        return false;
    }
    GlobalOmekLog.Logf(OmekLogReadTiming, Now() - began, "%s: read %d of %d bytes from offset 0x%08llX (%lld)", name,
                       read, static_cast<int>(size), static_cast<unsigned long long>(start),
                       static_cast<long long>(start));
    // A map for update makes the bytes beyond the end of the file (a writer
    // appending): a short read is what it expects and only traced.
    if (start + read < end)
        GlobalOmekLog.Log(update ? OmekLogTrace : OmekLogError, __LINE__,
                          OMEK_IO_SOURCE "OmekFileCache::Map - insufficient data");
    // The part behind the data is zeroed, since a reused block still holds bytes of its former
    // stretch there. The mark for the end of the file decides which refresh interval IsStale
    // applies.
    if (read < size) {
        std::memset(block->mpBuffer + read, 0, static_cast<std::size_t>(size - read));
        block->mAtEof = true;
    } else {
        block->mAtEof = false;
    }
    // The padding counts as filled, so available may reach beyond the file's data. That gives a
    // writer room to append; the length passed to Sync then cuts the padding off.
    block->mFilled = static_cast<int>(size);
    // Notes which state of the file the bytes belong to; IsStale later compares this with the
    // head's record.
    block->mFileInfo = mFileInfo;
    block->mLastCheck = mLastCheck;
    block->mReadTime = Now();

    // Changes that other blocks hold and have not written yet must be seen
    // in the new block too. Clean blocks are not copied: their bytes may be
    // older than what was just read from a growing file.
    for (OmekFileCache* p = this; p; p = p->mpSucc) {
        if (p == block || !p->mDirty || !p->mpBuffer || p->mFilled <= 0)
            continue;
        // Blocks may overlap, since their sizes differ. A dirty block covering 0 to 8192 and a new
        // one covering 4096 to 12288 share 4096 to 8192, and those bytes are copied.
        const std::int64_t from = std::max(p->mFileOffset, block->mFileOffset);
        const std::int64_t to = std::min(p->mFileOffset + p->mFilled, block->mFileOffset + block->mFilled);
        if (from < to)
            std::memcpy(block->mpBuffer + (from - block->mFileOffset), p->mpBuffer + (from - p->mFileOffset),
                        static_cast<std::size_t>(to - from));
    }

    block->mMapCount = 0;
    return use(block);
}

// The counterpart of the plain Map. The caller's pointer is set to null even when no block
// matches, and a range outside the block is logged without stopping the release.
bool OmekFileCache::Unmap(char** pointer, std::int64_t offset, int length)
{
    if (!pointer || !*pointer) {
        CACHE_ERROR("OmekFileCache::Unmap - null buffer pointer!");
        return false;
    }
    OmekFileCache* block = FindBlock(*pointer);
    *pointer = nullptr;
    if (!block) {
        CACHE_ERROR("OmekFileCache::Unmap - invalid cache pointer!");
        return false;
    }
    if (offset < block->mFileOffset || offset + length > block->mFileOffset + block->mFilled)
        CACHE_ERROR("OmekFileCache::Unmap - invalid parameter(s)");
    if (block->mMapCount > 0)
        --block->mMapCount;
    else
        CACHE_ERROR("OmekFileCache::Unmap - stale cache pointer!");
    return true;
}

// The counterpart of the locking Map. Here dirty is the number of changed bytes counted from
// offset, and a positive value needs write as well.
bool OmekFileCache::Unmap(char** pointer, int length, OmekIo*, std::int64_t offset, int dirty, bool write)
{
    if (!pointer || !*pointer) {
        CACHE_ERROR("OmekFileCache::Unmap - null buffer pointer!");
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(mLock);
    OmekFileCache* block = FindBlock(*pointer);
    *pointer = nullptr;
    if (!block) {
        CACHE_ERROR("OmekFileCache::Unmap - invalid cache pointer!");
        return false;
    }
    bool ok = true;
    // The range is reported as wrong, yet the release goes on, so that the block does not stay
    // mapped for good.
    if (offset < block->mFileOffset || offset + length > block->mFileOffset + block->mFilled) {
        CACHE_ERROR("OmekFileCache::Unmap - invalid parameter(s)");
        ok = false;
    }
    if (block->mMapCount <= 0) {
        CACHE_ERROR("OmekFileCache::Unmap - stale cache pointer!");
        return false;
    }
    // Lowered before the checks of dirty, so a refused change still releases the block.
    --block->mMapCount;
    if (dirty > 0) {
        if (dirty > length) {
            CACHE_ERROR("OmekFileCache::Unmap - dirty > length");
            return false;
        }
        if (!write) {
            CACHE_ERROR("OmekFileCache::Unmap - !write");
            return false;
        }
        // Only marked here; writing waits for Sync, so several changes to one block can go out
        // together.
        block->mDirty = true;
        // Every other block that holds these bytes sees the change.
        const std::int64_t dirtyEnd = offset + dirty;
        for (OmekFileCache* p = this; p; p = p->mpSucc) {
            if (p == block || !p->mpBuffer || p->mFilled <= 0)
                continue;
            // The copy is limited to what the changed range, this block and the other block have
            // in common. A change of 200 bytes at 5000 reaches a block starting at 5100 with its
            // last 100 bytes.
            const std::int64_t from = std::max({ p->mFileOffset, offset, block->mFileOffset });
            const std::int64_t to =
                std::min({ p->mFileOffset + p->mFilled, dirtyEnd, block->mFileOffset + block->mFilled });
            if (from < to)
                std::memcpy(p->mpBuffer + (from - p->mFileOffset), block->mpBuffer + (from - block->mFileOffset),
                            static_cast<std::size_t>(to - from));
        }
    }
    return ok;
}

// Writes the dirty blocks out, either the whole chain from here or this block alone. A length of
// zero or more is the end the file is to have; a negative one means that blocks are written to
// their full size.
bool OmekFileCache::Sync(OmekIo* io, bool onlyThisBlock, std::int64_t length)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    bool ok = true;
    for (OmekFileCache* p = this; p; p = onlyThisBlock ? nullptr : p->mpSucc) {
        // A mapped block may still be changing under its holder, so it is passed over and stays
        // dirty for a later call.
        if (!p->mDirty || !p->mpBuffer || p->mMapCount > 0)
            continue;
        // Such a block lies wholly behind the intended end of the file, so its changes are dropped
        // and reported instead of making the file longer.
        if (length >= 0 && p->mFileOffset >= length) {
            CACHE_ERROR("OmekFileCache::Sync - length >= 0 && p->mFileOffset >= length");
            ok = false;
            p->mDirty = false;
            continue;
        }
        GlobalOmekLog.Logf(OmekLogTrace, p->mFileOffset, OMEK_IO_SOURCE "OmekFileCache::Sync - %s",
                           io && io->GetFileTemplatePointer() ? io->GetFileTemplatePointer() : "");
        const std::int64_t full = RoundUp(p->mFilled, kUnit);
        bool written = false;
        if (length >= 0 && length < p->mFileOffset + full) {
            // The whole sectors up to the length, then the rest through the
            // page cache as it is: a sector written whole would put zeros
            // behind the file's end, which a reader of the growing file
            // would take for the file's.
            const std::int64_t exact = length - p->mFileOffset;
            // For a block at 4096 and a length of 5000, exact is 904: 512 bytes go out as a whole
            // sector and the remaining 392 through WriteTail. Below 512 bytes there is only the
            // tail, and on a sector boundary there is none.
            const std::int64_t whole = exact / 512 * 512;
            written = (whole == 0 || WriteHelper(io, p, static_cast<int>(whole), static_cast<int>(whole))) &&
                      (whole == exact || WriteTail(io, p, static_cast<int>(whole), static_cast<int>(exact - whole)));
            if (!written)
                CACHE_ERROR("OmekFileCache::Sync - WriteHelper(#1) failed");
        }
        if (!written && !WriteHelper(io, p, static_cast<int>(full), p->mFilled)) {
            CACHE_ERROR("OmekFileCache::Sync - WriteHelper(#3) failed");
            ok = false;
        }
        p->mDirty = false;
    }
    return ok;
}

// Writes size bytes from the start of the block; wanted is the part that has to arrive for the
// write to count as done.
bool OmekFileCache::WriteHelper(OmekIo* io, OmekFileCache* block, int size, int wanted)
{
    if (!io || !block || !io->Seek(static_cast<std::uint64_t>(block->mFileOffset))) {
        CACHE_ERROR("OmekFileCache::WriteHelper - pIo->Seek() failed");
        return false;
    }
    // Sizes are rounded up, so they could pass the end of the memory. A borrowed buffer, which has
    // no allocated size, is refused here too.
    if (size > block->mAllocated) {
        CACHE_ERROR("OmekFileCache::WriteHelper - filled > pCache->mAllocated");
        return false;
    }
    const std::int64_t began = Now();
    int flushed = 0;
    if (!io->Write(block->mpBuffer, size, &flushed)) {
        CACHE_ERROR("OmekFileCache::WriteHelper - pIo->Write() failed");
        return false;
    }
    GlobalOmekLog.Logf(OmekLogWriteTiming, Now() - began, "%s: wrote %d bytes",
                       io->GetFileTemplatePointer() ? io->GetFileTemplatePointer() : "", flushed);
    // A write that loses only the rounding behind the filled bytes is accepted.
    if (flushed < wanted) {
        CACHE_ERROR("OmekFileCache::WriteHelper - wanted > flushed");
        return false;
    }
    return true;
}

// Writes the odd bytes behind the last whole sector, taking them from position at in the block and
// putting them at the same distance from the block's file offset.
bool OmekFileCache::WriteTail(OmekIo* io, OmekFileCache* block, int at, int count)
{
    int flushed = 0;
    if (!io || !io->Seek(static_cast<std::uint64_t>(block->mFileOffset + at)) ||
        !io->WriteCached(block->mpBuffer + at, count, &flushed) || flushed < count) {
        CACHE_ERROR("OmekFileCache::WriteTail - pIo->WriteCached() failed");
        return false;
    }
    return true;
}

// Asks the file system whether the file was written since the head last looked, and records the
// new state in the head. Between two looks it answers false without touching the disk.
bool OmekFileCache::IsModified(OmekFileCache& head, OmekIo* io)
{
    if (!io || !io->GetFileTemplatePointer()) {
        CACHE_ERROR("OmekFileCache::IsModified - !pIo || !pIo->GetFileTemplatePointer()");
        return false;
    }
    const OmekIoSettings& settings = GlobalOmekIoSettings();
    // The shorter positive interval sets the pace: 2 and 5 give 2, while 0 and 5 give 5. When
    // neither is positive, the file is not looked at.
    const double lower = std::min(settings.cacheRefreshBeforeEof, settings.cacheRefreshAtEof);
    const double interval =
        lower > 0 ? lower : std::max(settings.cacheRefreshBeforeEof, settings.cacheRefreshAtEof);
    if (interval <= 0 || SecondsSince(head.mLastCheck) < interval)
        return false;
    // Set before the look-up, so that a file that cannot be found is not asked for again on every
    // call.
    head.mLastCheck = Now();
    OmekFileInfo info;
    if (!LookUp(io->mWideFileName, &info)) {
        CACHE_ERROR("OmekFileCache::IsModified - FindFirstFileW() failed");
        return false;
    }
    // Without a valid earlier record the first successful look-up counts as a change, whatever the
    // times are.
    if (info.lastWriteTime == head.mFileInfo.lastWriteTime && head.mFileInfo.valid)
        return false;
    head.mFileInfo = info;
    return true;
}

// Compares two records in memory without asking the file system: the one this block took when it
// was filled and the head's present one. The difference in seconds is positive when the head's is
// the newer.
bool OmekFileCache::IsModified(const OmekFileCache& head, double* seconds) const
{
    const std::int64_t difference = head.mFileInfo.lastWriteTime - mFileInfo.lastWriteTime;
    if (seconds)
        *seconds = static_cast<double>(difference) / 1e9;
    // A block filled before the first look-up holds no valid record, so it differs as soon as the
    // head has one.
    return difference != 0 || head.mFileInfo.valid != mFileInfo.valid;
}

// Decides whether a clean block has to be read again: it must be older than its limit, and the
// file must have changed since it was filled.
bool OmekFileCache::IsStale(OmekFileCache& head, OmekIo* io)
{
    if (!io || !io->GetFileTemplatePointer()) {
        CACHE_ERROR("OmekFileCache::IsStale - !pIo || !pIo->GetFileTemplatePointer()");
        return false;
    }
    const OmekIoSettings& settings = GlobalOmekIoSettings();
    // A block that ran into the end of the file has its own limit, since that is where a growing
    // file gains data.
    const double limit = mAtEof ? settings.cacheRefreshAtEof : settings.cacheRefreshBeforeEof;
    if (limit <= 0) {
        CACHE_TRACE("OmekFileCache::IsStale - limit <= 0.0", 0);
        return false;
    }
    // The age is tested first, so recently read blocks cost no look at the file.
    if (SecondsSince(mReadTime) <= limit)
        return false;
    // Has to run before the comparison below, because it brings the head's record up to date. Both
    // are called in full, not joined by a short-circuit.
    const bool fileChanged = IsModified(head, io);
    double seconds = 0;
    // Catches a change that was already noted while another block was checked: the call above then
    // answers false, but this block's record is still the old one.
    const bool blockOlder = IsModified(head, &seconds);
    if (!fileChanged && !blockOlder) {
        CACHE_TRACE("OmekFileCache::IsStale - File is possibly finished.", static_cast<std::int64_t>(seconds));
        return false;
    }
    CACHE_TRACE("OmekFileCache::IsStale - OmekFileCache::IsModified( rHead, pIo )", fileChanged);
    CACHE_TRACE("OmekFileCache::IsStale - IsModified( rHead, diff )", blockOlder);
    CACHE_TRACE("OmekFileCache::IsStale - File is possibly being written.", static_cast<std::int64_t>(seconds));
    return true;
}
