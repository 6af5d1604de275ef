#include "omek/gxf/GxfWriteBehind.h"

#include "omek/gxf/OmekGxfLog.h"
#include "omek/io/omek_io.h"
#include "platform/os/AlignedMemory.h"
#include "platform/os/FileHandle.h"
#include "platform/os/FileSystem.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t kUnit = 4096;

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

// The blocks' memory of a recording, on huge pages where the system gives
// them (qemos::MapHugePages). A recording that ends gives its memory back to
// a small spare list and the next one takes it, so that a process that
// records clip after clip does not have the system fault in and clear
// 16 MiB for each (that was a fifth of a short recording's samples).
class BlockMemory {
public:
    static constexpr std::size_t kBytes = std::size_t(GxfWriteBehind::kBlocks) * std::size_t(GxfWriteBehind::kBlock);

    // nullptr (with errno set) when the system has none.
    static char* Take()
    {
        {
            std::lock_guard<std::mutex> lock(Spare().lock);
            auto& spare = Spare().blocks;
            if (!spare.empty()) {
                char* memory = spare.back();
                spare.pop_back();
                return memory;
            }
        }
        return qemos::MapHugePages(kBytes);
    }

    static void Give(char* memory)
    {
        {
            std::lock_guard<std::mutex> lock(Spare().lock);
            auto& spare = Spare().blocks;
            if (spare.size() < kSpare) {
                spare.push_back(memory);
                return;
            }
        }
        qemos::UnmapHugePages(memory, kBytes);
    }

private:
    // Two recordings' worth: what a channel that records back to back, or
    // two channels, take in turn.
    static constexpr std::size_t kSpare = 2;

    struct List {
        std::mutex lock;
        std::vector<char*> blocks;
    };
    // Never destroyed: a recording may end while the process exits.
    static List& Spare()
    {
        static auto* spare = new List();
        return *spare;
    }
};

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
    mMemory = BlockMemory::Take();
    if (!mMemory) {
        LogFailure("mmap() failed", errno, mName);
        return;
    }
    for (int k = 0; k < kBlocks; ++k)
        mSlots[k].buffer = mMemory + std::size_t(k) * std::size_t(kBlock);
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
        BlockMemory::Give(mMemory);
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
    if (Block* b = Find(index))
        return b;
    Block* b = nullptr;
    for (;;) {
        // A free block, or the least recently used one that is on the disk.
        for (Block& s : mSlots)
            if (s.index < 0 || (!s.queued && !s.Writing() && s.dirty.empty()))
                if (!b || s.index < 0 || (b->index >= 0 && s.lastUse < b->lastUse))
                    b = &s;
        if (b || mFailed)
            break;
        // Every block waits for the disk: the caller writes one too.
        QueueAll();
        if (!WriteNext(lock))
            mDone.wait(lock);
    }
    if (!b)
        return nullptr;
    b->index = index;
    b->dirty.clear();
    if (index * kBlock >= mEnd) {
        // Beyond everything written: what lies there on the disk is written
        // over or cut off when the recording completes.
        b->defined = 0;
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
    b->defined = kBlock;
    return b;
}

void GxfWriteBehind::Define(Block& block, std::int64_t upTo)
{
    if (upTo > block.defined) {
        std::memset(block.buffer + block.defined, 0, std::size_t(upTo - block.defined));
        block.defined = upTo;
    }
}

void GxfWriteBehind::MarkChanged(Block& block, std::int64_t from, std::int64_t to)
{
    // The ranges stay ordered, and ranges that meet or overlap become one.
    auto& d = block.dirty;
    auto at = d.begin();
    while (at != d.end() && at->second < from)
        ++at;
    auto last = at;
    while (last != d.end() && last->first <= to) {
        from = std::min(from, last->first);
        to = std::max(to, last->second);
        ++last;
    }
    at = d.erase(at, last);
    d.insert(at, {from, to});
    // Many small ranges cost a request each: the two closest become one.
    constexpr std::size_t kRanges = 16;
    if (d.size() > kRanges) {
        std::size_t closest = 0;
        for (std::size_t k = 1; k + 1 < d.size(); ++k)
            if (d[k + 1].first - d[k].second < d[closest + 1].first - d[closest].second)
                closest = k;
        d[closest].second = d[closest + 1].second;
        d.erase(d.begin() + std::ptrdiff_t(closest) + 1);
    }
}

void GxfWriteBehind::Queue(Block& block, std::int64_t upTo)
{
    if (block.dirty.empty())
        return;
    if (block.queued) {
        block.queuedTo = std::max(block.queuedTo, upTo);
        return;
    }
    block.queued = true;
    block.queuedTo = upTo;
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
    // A write that starts beyond the end writes zeros from the end on: the
    // bytes between read as zeros, whatever the file held there before.
    for (std::int64_t at = std::min(offset, mEnd); at < end;) {
        const std::int64_t index = at / kBlock;
        Block* b = Load(lock, index);
        if (!b)
            return false;
        const std::int64_t base = index * kBlock;
        const std::int64_t to = std::min(end, base + kBlock);
        const std::int64_t unitFrom = (at - base) / kUnit * kUnit;
        const std::int64_t unitTo = std::min<std::int64_t>(kBlock, UnitsUp(to - base));
        // The units the thread writes now do not change under it.
        mDone.wait(lock, [&] { return mFailed || !b->InFlight(unitFrom, unitTo); });
        if (mFailed)
            return false;
        // A gap before this write reads as zeros.
        Define(*b, at - base);
        if (at < dataFrom) {
            const std::int64_t zeros = std::min(to, dataFrom) - at;
            std::memset(b->buffer + (at - base), 0, std::size_t(zeros));
        }
        const std::int64_t from = std::max(at, dataFrom);
        if (from < to)
            std::memcpy(b->buffer + (from - base), bytes + (from - dataFrom), std::size_t(to - from));
        MarkChanged(*b, unitFrom, unitTo);
        b->defined = std::max(b->defined, to - base);
        b->lastUse = ++mClock;
        at = to;
    }
    const std::int64_t endBlockBefore = mEnd > 0 ? (mEnd - 1) / kBlock : 0;
    mEnd = std::max(mEnd, end);
    // The blocks the end moved past go to the disk, and the end block's
    // whole units once enough of them changed. A later change behind the
    // end (a slot filled, a map written again) waits for the next Push,
    // Flush or a block wanted: writing it at once would make the writes
    // that follow it wait for the disk.
    const std::int64_t endBlock = (mEnd - 1) / kBlock;
    for (Block& b : mSlots)
        if (b.index >= endBlockBefore && b.index < endBlock)
            Queue(b);
    if (Block* e = Find(endBlock)) {
        const std::int64_t whole = (mEnd - endBlock * kBlock) / kUnit * kUnit;
        if (!e->dirty.empty() && whole - e->dirty.back().first >= kStream)
            Queue(*e, whole);
    }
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
    // The caller writes too: what is left goes to the disk on two threads,
    // and a flush of the head does not wait for the thread to wake.
    auto settled = [&] {
        if (!mQueue.empty())
            return false;
        for (const Block& b : mSlots)
            if (b.Writing())
                return false;
        return true;
    };
    while (!settled())
        if (!WriteNext(lock))
            mDone.wait(lock, [&] { return !mQueue.empty() || settled(); });
    return !mFailed;
}

bool GxfWriteBehind::Failed()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mFailed;
}

bool GxfWriteBehind::WriteNext(std::unique_lock<std::mutex>& lock)
{
    // The first queued block's first changed range up to where it was
    // queued (what lies behind stays changed for a later write). A block
    // with more to go keeps its place, so the next request, on the thread
    // or the caller's, takes the range that follows.
    while (!mQueue.empty()) {
        Block* b = mQueue.front();
        auto& d = b->dirty;
        if (d.empty() || d.front().first >= b->queuedTo) {
            b->queued = false;
            mQueue.pop_front();
            mDone.notify_all();
            continue;
        }
        const std::int64_t from = d.front().first;
        const std::int64_t to = std::min(d.front().second, b->queuedTo);
        if (to == d.front().second)
            d.erase(d.begin());
        else
            d.front().first = to;
        if (d.empty() || d.front().first >= b->queuedTo) {
            b->queued = false;
            mQueue.pop_front();
        }
        // The rest of the last unit goes to the disk as zeros.
        Define(*b, to);
        b->flights.emplace_back(from, to);
        if (!mQueue.empty())
            mWork.notify_one();
        const std::int64_t offset = b->index * kBlock + from;
        char* bytes = b->buffer + from;
        lock.unlock();
        int error = 0;
        const std::int64_t done = qemos::TransferNow(mFd, bytes, std::size_t(to - from), offset, true, &error);
        lock.lock();
        b->flights.erase(std::find(b->flights.begin(), b->flights.end(), std::make_pair(from, to)));
        if (error != 0 || done < to - from) {
            if (!mFailed)
                LogFailure("pwrite() failed", error != 0 ? error : EIO, mName);
            mFailed = true;
        }
        mDone.notify_all();
        return true;
    }
    return false;
}

void GxfWriteBehind::Run()
{
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mWork.wait(lock, [&] { return mQuit || !mQueue.empty(); });
        if (!WriteNext(lock) && mQuit)
            return;
    }
}
