#include "platform/os/BlockWriter.h"

#include "platform/os/AlignedMemory.h"
#include "platform/os/FileHandle.h"
#include "platform/os/WriteBackTimer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qemos {

namespace {

// The blocks' memory of a writer, on huge pages where the system gives
// them. A writer that ends gives its memory back to a small spare list and
// the next one takes it, so that a process that records clip after clip
// does not have the system fault in and clear 16 MiB for each.
class BlockMemory {
public:
    static constexpr std::size_t kBytes = std::size_t(BlockWriter::kBlocks) * std::size_t(BlockWriter::kBlock);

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
        return MapHugePages(kBytes);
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
        UnmapHugePages(memory, kBytes);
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

}  // namespace

BlockWriter::BlockWriter(const std::string& path, bool create, bool keep)
    : mPath(path), mFailures(FailureScope::Current())
{
    FileOpenRequest request;
    request.read = true;
    request.write = true;
    request.creation = create ? FileOpenRequest::CreateAlways : FileOpenRequest::OpenExisting;
    request.direct = true;
    bool direct = false;
    const int error = OpenFile(path, request, mFd, direct);
    if (error != 0) {
        mFd = -1;
        Fail("open()", error);
        return;
    }
    mMemory = BlockMemory::Take();
    if (!mMemory) {
        Fail("mmap()", errno != 0 ? errno : ENOMEM);
        return;
    }
    for (int k = 0; k < kBlocks; ++k)
        mSlots[k].buffer = mMemory + std::size_t(k) * std::size_t(kBlock);
    if (!create && FileLength(mFd, mDiskEnd) != 0)
        mDiskEnd = 0;
    if (keep)
        mEnd = mHandedEnd = mDiskEnd;
    WriteBackTimer::Add(this);
}

BlockWriter::~BlockWriter()
{
    WriteBackTimer::Remove(this);
    std::lock_guard<std::mutex> lock(mLock);
    if (mMemory) {
        // Unfinished: the file keeps what was written, to the byte.
        FlushHeld(true);
        WriteTail();
        while (Settle(true)) {
        }
        BlockMemory::Give(mMemory);
    }
    if (mFd >= 0) {
        // What was written is kept, on the disk.
        if (const int error = SyncFile(mFd))
            Fail("fdatasync()", error);
        CloseFile(mFd);
    }
}

bool BlockWriter::Finish(std::int64_t length)
{
    WriteBackTimer::Remove(this);
    std::lock_guard<std::mutex> lock(mLock);
    const bool started = mMemory != nullptr;
    bool ok = started && FlushHeld();
    if (mMemory) {
        while (Settle(true)) {
        }
        BlockMemory::Give(mMemory);
        mMemory = nullptr;
        for (Block& b : mSlots)
            b = Block();
        mQueue.clear();
        mPatches.clear();
        mPatchBytes = 0;
    }
    if (mFd >= 0) {
        // After a refused append the file keeps the bytes before it: what
        // lies behind it may have holes, and a reader would take them for
        // the recording's. A refused rewrite cuts nothing.
        const std::int64_t cut = mFailedAt >= 0 && (length < 0 || mFailedAt < length) ? mFailedAt
                                 : started                                        ? length
                                                                                  : -1;
        if (cut >= 0) {
            const int error = TruncateFile(mFd, cut);
            if (error != 0) {
                Fail("ftruncate()", error);
                ok = false;
            }
        }
        // The recording is good only once the disk has it.
        if (const int error = SyncFile(mFd)) {
            Fail("fdatasync()", error);
            ok = false;
        }
        const int error = CloseFile(mFd);
        mFd = -1;
        if (error != 0) {
            Fail("close()", error);
            ok = false;
        }
    }
    return ok && !Failed();
}

void BlockWriter::Fail(const char* call, int error, std::int64_t at, std::int64_t count, std::int64_t before)
{
    if (error == 0)
        error = EIO;
    // A refusal of bytes beyond those handed over before is an append's:
    // the file is cut there, never below what the disk took already.
    if (before >= 0 && at + count > before) {
        const std::int64_t cut = std::max(at, before);
        if (mFailedAt < 0 || cut < mFailedAt)
            mFailedAt = cut;
    }
    // A refused rewrite of bytes the disk took (a header written again)
    // stops nothing: the rest of the recording still goes to the disk,
    // which may take it. Any other failure stops the writer.
    if (before < 0 || at + count > before)
        mStopped = true;
    mFailures.Note(MakeFailure(mPath, call, error, true, at, count));
    if (mError != 0)
        return;
    mError = error;
    mFailedCall = call;
}

void BlockWriter::Written(std::int64_t from, std::int64_t to, std::int64_t done, int error, std::int64_t before)
{
    if (error != 0 || done < to - from)
        Fail("pwrite()", error, from + done, to - from - done, before);
}

BlockWriter::Block* BlockWriter::Find(std::int64_t index)
{
    for (Block& b : mSlots)
        if (b.index == index)
            return &b;
    return nullptr;
}

BlockWriter::Block* BlockWriter::Load(std::int64_t index)
{
    if (Block* b = Find(index))
        return b;
    Block* b = nullptr;
    for (;;) {
        // A free block, or the least recently used one that is on the disk.
        ApplyPatches();
        for (Block& s : mSlots)
            if (s.index < 0 || (!s.queued && !s.Writing() && s.dirty.empty() && !Patched(s, 0, kBlock)))
                if (!b || s.index < 0 || (b->index >= 0 && s.lastUse < b->lastUse))
                    b = &s;
        if (b || Stopped())
            break;
        // Every block waits for the disk: hand them all over and wait for one.
        QueueAll();
        Issue();
        if (!Settle(true) && mQueue.empty()) {
            Fail("pwrite()", EIO, mEnd);  // nothing to wait for: never loop forever
            break;
        }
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
    const std::int64_t got = TransferNow(mFd, b->buffer, std::size_t(kBlock), index * kBlock, false, &error);
    if (error != 0) {
        Fail("pread()", error, index * kBlock + got, kBlock - got);
        b->index = -1;
        return nullptr;
    }
    std::memset(b->buffer + got, 0, std::size_t(kBlock - got));
    b->defined = kBlock;
    return b;
}

void BlockWriter::Put(Block& block, std::int64_t at, std::int64_t zeros, const char* bytes, std::int64_t count)
{
    std::memset(block.buffer + at, 0, std::size_t(zeros));
    // A patch of zeros alone holds no bytes (and may have no buffer).
    if (count > 0)
        std::memcpy(block.buffer + at + zeros, bytes, std::size_t(count));
    const std::int64_t end = at + zeros + count;
    MarkChanged(block, UnitsDown(at), std::min<std::int64_t>(kBlock, UnitsUp(end)));
    block.defined = std::max(block.defined, end);
}

bool BlockWriter::Patched(const Block& block, std::int64_t from, std::int64_t to) const
{
    for (const Patch& p : mPatches)
        if (p.block == &block && UnitsDown(p.at) < to && from < UnitsUp(p.End()))
            return true;
    return false;
}

void BlockWriter::ApplyPatches()
{
    while (!mPatches.empty()) {
        Patch& p = mPatches.front();
        if (p.block->InFlight(UnitsDown(p.at), UnitsUp(p.End())))
            return;
        Put(*p.block, p.at, p.zeros, p.bytes.data(), static_cast<std::int64_t>(p.bytes.size()));
        mPatchBytes -= p.bytes.size();
        mPatches.pop_front();
    }
}

void BlockWriter::Define(Block& block, std::int64_t upTo)
{
    if (upTo > block.defined) {
        std::memset(block.buffer + block.defined, 0, std::size_t(upTo - block.defined));
        block.defined = upTo;
    }
}

void BlockWriter::MarkChanged(Block& block, std::int64_t from, std::int64_t to)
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

void BlockWriter::Queue(Block& block, std::int64_t upTo, std::int64_t from)
{
    if (block.dirty.empty())
        return;
    if (block.queued) {
        block.queuedFrom = std::min(block.queuedFrom, from);
        block.queuedTo = std::max(block.queuedTo, upTo);
        return;
    }
    block.queued = true;
    block.queuedFrom = from;
    block.queuedTo = upTo;
    mQueue.push_back(&block);
}

void BlockWriter::QueueAll(bool wholeUnits)
{
    // In file order, so that the file grows front to back.
    for (std::int64_t last = -1;;) {
        Block* next = nullptr;
        for (Block& b : mSlots)
            if (b.index > last && (!next || b.index < next->index))
                next = &b;
        if (!next)
            return;
        const std::int64_t base = next->index * kBlock;
        if (wholeUnits && base + kBlock > mEnd)
            Queue(*next, std::max<std::int64_t>(0, UnitsDown(mEnd - base)));
        else
            Queue(*next);
        last = next->index;
    }
}

bool BlockWriter::Write(const std::uint8_t* bytes, std::int64_t count, std::int64_t offset, std::int64_t padding)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (Stopped() || !mMemory || mFd < 0 || count < 0 || padding < 0 || offset < 0 || (count > 0 && !bytes))
        return false;
    Settle(false);
    const std::int64_t dataFrom = offset + padding;
    const std::int64_t end = dataFrom + count;
    // A write that starts beyond the end writes zeros from the end on: the
    // bytes between read as zeros, whatever the file held there before.
    for (std::int64_t at = std::min(offset, mEnd); at < end;) {
        const std::int64_t index = at / kBlock;
        Block* b = Load(index);
        if (!b)
            return false;
        const std::int64_t base = index * kBlock;
        const std::int64_t to = std::min(end, base + kBlock);
        const std::int64_t unitFrom = UnitsDown(at - base);
        const std::int64_t unitTo = std::min<std::int64_t>(kBlock, UnitsUp(to - base));
        // A gap before this write reads as zeros.
        Define(*b, at - base);
        const std::int64_t zeros = at < dataFrom ? std::min(to, dataFrom) - at : 0;
        const std::int64_t from = std::max(at, dataFrom);
        const char* source = reinterpret_cast<const char*>(bytes) + (from - dataFrom);
        const std::int64_t count = std::max<std::int64_t>(0, to - from);
        // The units being written now do not change under the transfer:
        // the change waits aside (after any kept aside before it there),
        // or, with too much aside already, for the disk.
        ApplyPatches();
        while (!Stopped() && mPatchBytes + std::size_t(count) > kPatchBytes && b->InFlight(unitFrom, unitTo))
            Settle(true);
        if (Stopped())
            return false;
        if (b->InFlight(unitFrom, unitTo) || Patched(*b, unitFrom, unitTo)) {
            Patch patch;
            patch.block = b;
            patch.at = at - base;
            patch.zeros = zeros;
            patch.bytes.assign(source, source + count);
            mPatchBytes += patch.bytes.size();
            mPatches.push_back(std::move(patch));
        } else {
            Put(*b, at - base, zeros, source, count);
        }
        b->lastUse = ++mClock;
        at = to;
    }
    const std::int64_t endBlockBefore = mEnd > 0 ? (mEnd - 1) / kBlock : 0;
    mEnd = std::max(mEnd, end);
    if (mEnd == 0)
        return true;
    // The blocks the end moved past go to the disk, and the end block's
    // whole units once enough of them changed. A later change behind the
    // end (a slot filled, a map written again) waits for the next Push,
    // Flush or a block wanted: writing it at once would make the writes
    // that follow it wait for the disk.
    const std::int64_t endBlock = (mEnd - 1) / kBlock;
    // In file order, so that the file grows front to back.
    for (std::int64_t index = endBlockBefore; index < endBlock; ++index)
        if (Block* b = Find(index))
            Queue(*b);
    // While a transfer is on its way the end block's units gather: each
    // request costs the disk about as much as a large one, so the next
    // one takes all that came meanwhile.
    Block* e = Find(endBlock);
    if (e && mFlights.empty() && !e->dirty.empty()) {
        const std::int64_t whole = UnitsDown(mEnd - endBlock * kBlock);
        if (whole - e->dirty.back().first >= kStream)
            Queue(*e, whole, e->dirty.back().first);
    }
    Issue();
    return !Stopped();
}

bool BlockWriter::Push()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mMemory)
        return false;
    Settle(false);
    ApplyPatches();
    QueueAll(true);
    Issue();
    return !Failed();
}

bool BlockWriter::Flush()
{
    std::lock_guard<std::mutex> lock(mLock);
    FlushHeld(true);
    WriteTail();
    return !Failed();
}

bool BlockWriter::FlushWholeUnits()
{
    std::lock_guard<std::mutex> lock(mLock);
    FlushHeld(true);
    return !Failed();
}

std::int64_t BlockWriter::Read(char* out, std::int64_t count, std::int64_t offset, TransferFailure* failure)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mFd < 0 || offset < 0 || count < 0 || (count > 0 && !out))
        return -1;
    const std::int64_t end = std::min(mEnd, offset + count);
    std::int64_t at = offset;
    while (at < end) {
        const std::int64_t index = at / kBlock, base = index * kBlock;
        const std::int64_t to = std::min(end, base + kBlock);
        if (const Block* b = mMemory ? Find(index) : nullptr) {
            // Every byte before the end in a block in memory is defined
            // (written, read back or cleared); the changes kept aside are
            // newer, in the order they were written.
            std::memcpy(out + (at - offset), b->buffer + (at - base), std::size_t(to - at));
            for (const Patch& p : mPatches) {
                if (p.block != b)
                    continue;
                const std::int64_t from = std::max(base + p.at, at), zerosTo = std::min(base + p.at + p.zeros, to);
                if (from < zerosTo)
                    std::memset(out + (from - offset), 0, std::size_t(zerosTo - from));
                const std::int64_t bytesFrom = std::max(base + p.at + p.zeros, at), bytesTo = std::min(base + p.End(), to);
                if (bytesFrom < bytesTo)
                    std::memcpy(out + (bytesFrom - offset), p.bytes.data() + (bytesFrom - base - p.at - p.zeros),
                                std::size_t(bytesTo - bytesFrom));
            }
            at = to;
            continue;
        }
        // On the disk (a block leaves memory only once its changes are
        // there), read in whole units.
        const std::int64_t from = UnitsDown(at), span = UnitsUp(to) - from;
        std::unique_ptr<char, void (*)(void*)> bounce(
            static_cast<char*>(AllocateAligned(std::size_t(span), std::size_t(kTransferUnit), nullptr)), std::free);
        int error = bounce ? 0 : ENOMEM;
        const std::int64_t got = bounce ? TransferNow(mFd, bounce.get(), std::size_t(span), from, false, &error) : 0;
        if (error != 0) {
            if (failure)
                *failure = MakeFailure(mPath, "pread()", error, false, from + got, span - got);
            return -1;
        }
        const std::int64_t n = std::min(to, from + got) - at;
        if (n <= 0)
            break;
        std::memcpy(out + (at - offset), bounce.get() + (at - from), std::size_t(n));
        at += n;
        if (at < to)
            break;  // the file ends short of what was written
    }
    return std::max<std::int64_t>(0, at - offset);
}

bool BlockWriter::Truncate(std::int64_t length)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (length < 0 || !mMemory || mFd < 0 || Stopped())
        return false;
    FlushHeld(true);
    WriteTail();
    if (Stopped())
        return false;
    if (const int error = TruncateFile(mFd, length)) {
        Fail("ftruncate()", error);
        return false;
    }
    // Nothing is on its way (the flush waited for it all): the blocks
    // forget what lay beyond the new end.
    for (Block& b : mSlots) {
        const std::int64_t base = b.index * kBlock;
        if (b.index >= 0 && base >= length) {
            b.index = -1;
            b.dirty.clear();
            b.defined = 0;
        } else if (b.index >= 0) {
            b.defined = std::min(b.defined, length - base);
            // A last unit the flush could not write as it is (left for its
            // whole write) goes no further than the new end.
            auto& d = b.dirty;
            d.erase(std::remove_if(d.begin(), d.end(), [&](const auto& r) { return r.first >= length - base; }),
                    d.end());
            for (auto& r : d)
                r.second = std::min(r.second, UnitsUp(length - base));
        }
    }
    mEnd = mDiskEnd = mHandedEnd = length;
    return !Failed();
}

void BlockWriter::WriteTail()
{
    const std::int64_t from = UnitsDown(mEnd);
    Block* b = from < mEnd ? Find(from / kBlock) : nullptr;
    if (!b || Stopped())
        return;
    // Through the page cache for this one request (no transfer is on its
    // way: the flush waited for them, and the lock keeps others out).
    const CachedTransfers cached(mFd);
    if (!cached.Ready())
        return;  // left for the unit's whole write
    int error = 0;
    const std::int64_t before = mHandedEnd;
    mHandedEnd = std::max(mHandedEnd, mEnd);
    const std::int64_t done =
        TransferNow(mFd, b->buffer + (from - b->index * kBlock), std::size_t(mEnd - from), from, true, &error);
    Written(from, mEnd, done, error, before);
    if (error != 0 || done != mEnd - from)
        return;
    mDiskEnd = std::max(mDiskEnd, mEnd);
    // On the disk as it is: the unit goes again once a write changes it.
    const std::int64_t base = b->index * kBlock;
    auto& d = b->dirty;
    for (auto r = d.begin(); r != d.end();) {
        if (r->second <= from - base) {
            ++r;
        } else if (r->first >= from - base) {
            r = d.erase(r);
        } else {
            r->second = from - base;
            ++r;
        }
    }
}

bool BlockWriter::FlushHeld(bool wholeUnits)
{
    if (!mMemory)
        return false;
    for (;;) {
        Settle(false);
        ApplyPatches();
        QueueAll(wholeUnits);
        // The caller writes too: a range goes to an I/O thread only while
        // another follows it for this thread to write, so that a flush of
        // one range (the head) does not wait for an I/O thread to wake.
        Block* b = nullptr;
        std::int64_t from = 0, to = 0;
        if (TakeNext(&b, &from, &to)) {
            const std::int64_t start = b->index * kBlock + from;
            while (Outgrows(start) && Settle(true)) {
            }
            // A range that grows the file is written here, so that the
            // next one need not wait for an I/O thread to end it.
            if (static_cast<int>(mFlights.size()) < kInFlight && !mQueue.empty() && start + (to - from) <= mDiskEnd) {
                Submit(*b, from, to);
                continue;
            }
            int error = 0;
            const std::int64_t before = mHandedEnd;
            mHandedEnd = std::max(mHandedEnd, start + to - from);
            const std::int64_t done = TransferNow(mFd, b->buffer + from, std::size_t(to - from), start, true, &error);
            Written(start, start + to - from, done, error, before);
            if (error == 0 && done == to - from)
                mDiskEnd = std::max(mDiskEnd, start + done);
            continue;
        }
        if (mFlights.empty() && (mPatches.empty() || Stopped()))
            break;
        Settle(true);
    }
    return !Failed();
}

std::int64_t BlockWriter::NextStart()
{
    // As TakeNext looks for its range; blocks with none leave the queue.
    while (!mQueue.empty()) {
        Block* b = mQueue.front();
        for (const auto& r : b->dirty)
            if (r.first >= b->queuedFrom && r.first < b->queuedTo && !Stopped())
                return b->index * kBlock + r.first;
        b->queued = false;
        mQueue.pop_front();
    }
    return -1;
}

bool BlockWriter::Outgrows(std::int64_t start) const
{
    if (start <= mDiskEnd)
        return false;
    for (const Flight& f : mFlights)
        if (f.fileEnd > mDiskEnd)
            return true;
    return false;
}

bool BlockWriter::TakeNext(Block** block, std::int64_t* from, std::int64_t* to)
{
    // The first queued block's first changed range up to where it was
    // queued (what lies behind stays changed for a later write). A block
    // with more to go keeps its place, so the next transfer takes the range
    // that follows.
    while (!mQueue.empty()) {
        Block* b = mQueue.front();
        auto& d = b->dirty;
        // The first changed range from where the block was queued on
        // (changes before it wait for the next Push or Flush).
        auto r = d.begin();
        while (r != d.end() && r->first < b->queuedFrom)
            ++r;
        if (Stopped() || r == d.end() || r->first >= b->queuedTo) {
            b->queued = false;
            mQueue.pop_front();
            continue;
        }
        *from = r->first;
        *to = std::min(r->second, b->queuedTo);
        if (*to == r->second)
            r = d.erase(r);
        else
            r->first = *to;  // the rest lies at or beyond queuedTo
        // Changed ranges a little apart go as one request: a request costs
        // the disk about as much as the bytes between them (which hold what
        // the file holds, so they are written as they are), unless bytes
        // between are on their way now.
        while (*to < b->queuedTo && r != d.end() && r->first < b->queuedTo && r->first - *to <= kMergeGap &&
               !b->InFlight(*to, r->first)) {
            *to = std::min(r->second, b->queuedTo);
            if (*to == r->second)
                r = d.erase(r);
            else
                r->first = *to;
        }
        // A change made behind this range from now on (a map written
        // again at the head while the block's bytes go) waits for the next
        // Push or Flush, as a change behind the end does.
        b->queuedFrom = *to;
        if (r == d.end() || r->first >= b->queuedTo) {
            b->queued = false;
            mQueue.pop_front();
        }
        // The rest of the last unit goes to the disk as zeros.
        Define(*b, *to);
        *block = b;
        return true;
    }
    return false;
}

bool BlockWriter::Submit(Block& block, std::int64_t from, std::int64_t to)
{
    Flight flight;
    flight.block = &block;
    flight.from = from;
    flight.to = to;
    flight.fileEnd = block.index * kBlock + to;
    flight.batch = std::make_unique<OverlappedBatch>();
    const std::int64_t at = block.index * kBlock + from;
    flight.before = mHandedEnd;
    mHandedEnd = std::max(mHandedEnd, at + to - from);
    flight.request = flight.batch->SubmitWrite(mFd, block.buffer + from, std::size_t(to - from), at);
    if (flight.request < 0) {
        // No I/O thread could be started for it (an exhausted address
        // space): the write was never asked for. The failure is noted once,
        // also on the timer's visit (the clip's ledger words it), and every
        // later call of the writer fails with it.
        const int error = errno != 0 ? errno : EAGAIN;
        mHandedEnd = flight.before;
        MarkChanged(block, from, to);
        Fail("pthread_create()", error, at, to - from, flight.before);
        mStopped = true;
        return false;
    }
    block.flights.emplace_back(from, to);
    mFlights.push_back(std::move(flight));
    return true;
}

void BlockWriter::Issue()
{
    Block* b = nullptr;
    std::int64_t from = 0, to = 0;
    while (static_cast<int>(mFlights.size()) < kInFlight) {
        const std::int64_t next = NextStart();
        if (next < 0 || Outgrows(next) || !TakeNext(&b, &from, &to) || !Submit(*b, from, to))
            return;
    }
}

void BlockWriter::WriteBack()
{
    std::unique_lock<std::mutex> lock(mLock, std::try_to_lock);
    if (!lock.owns_lock() || !mMemory || mFd < 0 || Stopped() || mEnd == 0)
        return;
    // The transfers that have ended well are settled; one that failed is
    // left to the next call, which reports it.
    for (auto it = mFlights.begin(); it != mFlights.end();) {
        int error = 0;
        if (it->batch->Ended(it->request) && it->batch->Wait(it->request, &error) == it->to - it->from && error == 0) {
            Complete(*it);
            it = mFlights.erase(it);
        } else {
            ++it;
        }
    }
    // The changes kept aside for units that have gone since go in now: a
    // header rewritten while its unit was on its way (a growing element's
    // length) would otherwise wait for the recording's next call, forever
    // when the recording pauses.
    ApplyPatches();
    QueueAll(true);
    Issue();
}

void BlockWriter::Complete(Flight& flight)
{
    int error = 0;
    const std::int64_t done = flight.batch->Wait(flight.request, &error);
    auto& f = flight.block->flights;
    f.erase(std::find(f.begin(), f.end(), std::make_pair(flight.from, flight.to)));
    const std::int64_t at = flight.block->index * kBlock + flight.from;
    Written(at, at + flight.to - flight.from, done, error, flight.before);
    if (error == 0 && done == flight.to - flight.from)
        mDiskEnd = std::max(mDiskEnd, flight.fileEnd);
}

bool BlockWriter::Settle(bool wait)
{
    if (mFlights.empty())
        return false;
    if (wait) {
        Complete(mFlights.front());
        mFlights.pop_front();
    }
    for (auto it = mFlights.begin(); it != mFlights.end();) {
        if (it->batch->Ended(it->request)) {
            Complete(*it);
            it = mFlights.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

}  // namespace qemos
