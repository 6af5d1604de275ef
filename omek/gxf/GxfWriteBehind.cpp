#include "omek/gxf/GxfWriteBehind.h"

#include "omek/gxf/OmekGxfLog.h"
#include "omek/io/omek_io.h"
#include "platform/os/FileHandle.h"
#include "platform/os/FileSystem.h"
#include "platform/os/UnbufferedFile.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kUnit = 4096;
constexpr std::size_t kHugePage = 2 << 20;

std::int64_t UnitsUp(std::int64_t bytes)
{
    return (bytes + kUnit - 1) / kUnit * kUnit;
}

void LogFailure(const char* what, int error, const std::string& name)
{
    const std::string text = std::string(OMEK_GXF_SOURCE "OmekGxfImp::Write - ") + what + ": " +
                             qemos::ErrorText(error) + " (" + std::to_string(error) + ") [" + name + "]";
    GlobalOmekLog.Log(OmekLogError, __LINE__, text.c_str());
}

} // namespace

GxfWriteBehind::GxfWriteBehind(const std::string& path) : mName(path)
{
    qemos::FileOpenRequest request;
    request.read = true;
    request.write = true;
    request.creation = qemos::FileOpenRequest::OpenExisting;
    request.direct = true;
    bool direct = false;
    const int error = qemos::OpenFile(path, request, mFd, direct);
    if (error != 0) {
        mFd = -1;
        LogFailure("open() failed", error, mName);
        return;
    }
    // One mapping for all blocks, on huge-page boundaries and asking for
    // huge pages: a direct write from physically contiguous memory goes to
    // the disk as one large request (a hint: without them the requests are
    // only smaller).
    const std::size_t bytes = std::size_t(kBlocks) * std::size_t(kBlock);
    void* memory = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        LogFailure("mmap() failed", errno, mName);
        return;
    }
    mMemory = static_cast<char*>(memory);
    mMemorySize = bytes + kHugePage;
    char* first = mMemory + (kHugePage - reinterpret_cast<std::uintptr_t>(mMemory) % kHugePage) % kHugePage;
    ::madvise(first, bytes, MADV_HUGEPAGE);
    for (int k = 0; k < kBlocks; ++k)
        mSlots[k].buffer = first + std::size_t(k) * std::size_t(kBlock);
    mThread = std::thread([this] { Run(); });
}

GxfWriteBehind::~GxfWriteBehind()
{
    if (mThread.joinable()) {
        Flush();
        {
            std::lock_guard<std::mutex> lock(mLock);
            mQuit = true;
        }
        mWork.notify_all();
        mThread.join();
    }
    if (mMemory)
        ::munmap(mMemory, mMemorySize);
    if (mFd >= 0)
        qemos::CloseFile(mFd);
}

GxfWriteBehind::Block* GxfWriteBehind::Find(std::int64_t index)
{
    for (Block& b : mSlots)
        if (b.index == index)
            return &b;
    return nullptr;
}

GxfWriteBehind::Block* GxfWriteBehind::Load(std::unique_lock<std::mutex>& lock, std::int64_t index)
{
    if (Block* b = Find(index)) {
        // Its bytes do not change while the thread writes them.
        mDone.wait(lock, [&] { return !b->writing; });
        return b;
    }
    Block* b = nullptr;
    for (;;) {
        // A free block, or the least recently used one that is on the disk.
        for (Block& s : mSlots)
            if (s.index < 0 || (!s.queued && !s.writing && s.dirtyTo == s.dirtyFrom))
                if (!b || s.index < 0 || (b->index >= 0 && s.lastUse < b->lastUse))
                    b = &s;
        if (b || mFailed)
            break;
        // Every block waits for the disk.
        QueueAll();
        mDone.wait(lock);
    }
    if (!b)
        return nullptr;
    b->index = index;
    b->dirtyFrom = b->dirtyTo = 0;
    if (index * kBlock >= mEnd) {
        // Beyond everything written: what lies there on the disk is written
        // over or cut off when the recording completes.
        if (!b->fresh)
            std::memset(b->buffer, 0, std::size_t(kBlock));
        b->fresh = false;
        return b;
    }
    // Bytes written before and no longer in memory: read them back. No
    // write of this block is on its way (it left memory written).
    int error = 0;
    lock.unlock();
    const std::int64_t got = qemos::TransferNow(mFd, b->buffer, std::size_t(kBlock), index * kBlock, false, &error);
    lock.lock();
    if (error != 0) {
        LogFailure("pread() failed", error, mName);
        mFailed = true;
        b->index = -1;
        return nullptr;
    }
    std::memset(b->buffer + got, 0, std::size_t(kBlock - got));
    b->fresh = false;
    return b;
}

void GxfWriteBehind::Queue(Block& block)
{
    if (block.queued || block.writing || block.dirtyTo == block.dirtyFrom)
        return;
    block.queued = true;
    mQueue.push_back(&block);
    mWork.notify_one();
}

void GxfWriteBehind::QueueAll()
{
    // In file order, so that the file grows front to back.
    for (std::int64_t last = -1;;) {
        Block* next = nullptr;
        for (Block& b : mSlots)
            if (b.index > last && (!next || b.index < next->index))
                next = &b;
        if (!next)
            return;
        Queue(*next);
        last = next->index;
    }
}

bool GxfWriteBehind::Write(const std::uint8_t* bytes, int count, std::int64_t offset, int padding)
{
    std::unique_lock<std::mutex> lock(mLock);
    if (mFailed || !mMemory || count < 0 || padding < 0 || offset < 0)
        return false;
    const std::int64_t dataFrom = offset + padding;
    const std::int64_t end = dataFrom + count;
    for (std::int64_t at = offset; at < end;) {
        const std::int64_t index = at / kBlock;
        Block* b = Load(lock, index);
        if (!b)
            return false;
        const std::int64_t base = index * kBlock;
        const std::int64_t to = std::min(end, base + kBlock);
        if (at < dataFrom) {
            const std::int64_t zeros = std::min(to, dataFrom) - at;
            std::memset(b->buffer + (at - base), 0, std::size_t(zeros));
        }
        const std::int64_t from = std::max(at, dataFrom);
        if (from < to)
            std::memcpy(b->buffer + (from - base), bytes + (from - dataFrom), std::size_t(to - from));
        const std::int64_t unitFrom = (at - base) / kUnit * kUnit;
        const std::int64_t unitTo = std::min<std::int64_t>(kBlock, UnitsUp(to - base));
        if (b->dirtyTo == b->dirtyFrom) {
            b->dirtyFrom = unitFrom;
            b->dirtyTo = unitTo;
        } else {
            b->dirtyFrom = std::min(b->dirtyFrom, unitFrom);
            b->dirtyTo = std::max(b->dirtyTo, unitTo);
        }
        b->lastUse = ++mClock;
        at = to;
    }
    mEnd = std::max(mEnd, end);
    // The blocks before the one that holds the end go to the disk.
    const std::int64_t endBlock = (mEnd - 1) / kBlock;
    for (Block& b : mSlots)
        if (b.index >= 0 && b.index < endBlock)
            Queue(b);
    return !mFailed;
}

bool GxfWriteBehind::Push()
{
    std::lock_guard<std::mutex> lock(mLock);
    QueueAll();
    return !mFailed && mMemory;
}

bool GxfWriteBehind::Flush()
{
    std::unique_lock<std::mutex> lock(mLock);
    if (!mMemory)
        return false;
    QueueAll();
    mDone.wait(lock, [&] {
        if (!mQueue.empty())
            return false;
        for (const Block& b : mSlots)
            if (b.writing)
                return false;
        return true;
    });
    return !mFailed;
}

bool GxfWriteBehind::Failed()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mFailed;
}

void GxfWriteBehind::Run()
{
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mWork.wait(lock, [&] { return mQuit || !mQueue.empty(); });
        if (mQueue.empty())
            return;
        Block* b = mQueue.front();
        mQueue.pop_front();
        b->queued = false;
        b->writing = true;
        const std::int64_t from = b->dirtyFrom, to = b->dirtyTo;
        b->dirtyFrom = b->dirtyTo = 0;
        const std::int64_t offset = b->index * kBlock + from;
        char* bytes = b->buffer + from;
        lock.unlock();
        int error = 0;
        const std::int64_t done = qemos::TransferNow(mFd, bytes, std::size_t(to - from), offset, true, &error);
        lock.lock();
        b->writing = false;
        if (error != 0 || done < to - from) {
            if (!mFailed)
                LogFailure("pwrite() failed", error != 0 ? error : EIO, mName);
            mFailed = true;
        }
        mDone.notify_all();
    }
}
