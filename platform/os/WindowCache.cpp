/*
 * Keeps a fixed set of equally large windows of file data, read ahead by the I/O threads and then
 * copied out or lent. Start begins a read into one window; Take and Lend find the window covering
 * an offset and wait for its read through Finish. A window counts only while its state equals the
 * one See last recorded for the same descriptor, so See comes before any lookup. A window with
 * loans out is not read into again until they are returned.
 */
#include "platform/os/WindowCache.h"

#include "platform/os/AlignedMemory.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qemos {

// At least one window of at least one unit: a size of 10000 becomes 8192, a size of 100 becomes
// 4096.
WindowCache::WindowCache(int count, std::int64_t size)
    : mWindows(static_cast<std::size_t>(std::max(1, count))), mSize(std::max(kTransferUnit, UnitsDown(size)))
{
}

WindowCache::~WindowCache()
{
    // Waits for the reads in flight, which would otherwise write into memory already unmapped.
    Clear();
    assert(std::none_of(mWindows.begin(), mWindows.end(), [](const Slot& s) { return s.lent > 0; }) &&
           "the cache outlives its loans");
    UnmapHugePages(mMemory, mMemorySize);
}

bool WindowCache::Reserve()
{
    // The memory is mapped by the first Start that needs it and kept until destruction.
    if (mMemory)
        return true;
    const std::size_t bytes = mWindows.size() * static_cast<std::size_t>(mSize);
    mMemory = MapHugePages(bytes);
    if (!mMemory)
        return false;
    mMemorySize = bytes;
    for (std::size_t k = 0; k < mWindows.size(); ++k)
        mWindows[k].buffer = mMemory + k * static_cast<std::size_t>(mSize);
    // A thread for each window's read beside a batch of the caller's own.
    ReserveTransferThreads(mWindows.size() + kRequestsOfOneCaller);
    return true;
}

const FileState& WindowCache::See(int fd)
{
    // Only one descriptor's state is remembered, so windows of another one are not found until See
    // is called for it.
    mStateFd = fd;
    mState = FileState::Of(fd);
    return mState;
}

bool WindowCache::Holds(int k, int fd) const
{
    const Window& w = At(k);
    return w.offset >= 0 && w.fd == fd && fd == mStateFd && w.state == mState;
}

bool WindowCache::Reading(int k)
{
    Slot& s = mWindows[static_cast<std::size_t>(k)];
    if (!s.batch)
        return false;
    if (!s.batch->Ended(s.request))
        return true;
    // The read has ended, so this collects its result without blocking.
    Finish(s);
    return false;
}

int WindowCache::Covering(int fd, std::int64_t offset) const
{
    for (int k = 0; k < Count(); ++k) {
        const Window& w = At(k);
        // Judged by the length asked for, so a window still being read already counts.
        if (Holds(k, fd) && w.offset <= offset && offset < w.offset + w.length)
            return k;
    }
    return -1;
}

bool WindowCache::Covers(int fd, std::int64_t from, std::int64_t count) const
{
    for (std::int64_t p = from; p < from + count;) {
        const int k = Covering(fd, p);
        if (k < 0)
            return false;
        // Jumps to the window's end. With windows at 0 and 8192 of 8192 bytes each, a range of
        // 8192 bytes from 4096 is checked at 4096 and 8192 only.
        p = At(k).offset + At(k).length;
    }
    return true;
}

bool WindowCache::Finish(Slot& slot)
{
    // Nothing is pending: the window is either settled or empty, which offset -1 marks.
    if (!slot.batch)
        return slot.window.offset >= 0;
    int error = 0;
    const std::int64_t got = slot.batch->Wait(slot.request, &error);
    slot.batch.reset();
    slot.request = -1;
    // Bytes that arrived before an error are not used.
    slot.got = error == 0 ? got : 0;
    if (error != 0)
        slot.window.offset = -1;  // dropped: the reader that needs these bytes reads them itself
    return error == 0;
}

bool WindowCache::Start(int k, int fd, std::int64_t offset, std::int64_t length, std::int64_t clock)
{
    // Reserve is tested last, so that refused arguments map no memory.
    if (k < 0 || k >= Count() || fd < 0 || offset < 0 || offset % kTransferUnit != 0 || length <= 0 ||
        length > mSize || length % kTransferUnit != 0 || !Reserve())
        return false;
    Slot& s = mWindows[static_cast<std::size_t>(k)];
    if (s.lent > 0)
        return false;  // its bytes are lent: they stay as they are
    // The old read must end before its buffer is given to a new one. The window then stays empty
    // if the submission fails.
    Finish(s);
    s.window.offset = -1;
    auto batch = std::make_unique<OverlappedBatch>();
    const int request = batch->SubmitRead(fd, s.buffer, static_cast<std::size_t>(length), offset);
    if (request < 0)
        return false;
    // Taking the state See recorded lets Holds match it; if the file has changed since, the next
    // See makes this window stale.
    s.window.state = fd == mStateFd ? mState : FileState::Of(fd);
    s.window.fd = fd;
    s.window.offset = offset;
    s.window.length = length;
    s.window.lastUse = clock;
    s.batch = std::move(batch);
    s.request = request;
    s.got = 0;
    return true;
}

int WindowCache::Holding(int fd, std::int64_t from, std::int64_t clock, bool* failed, std::int64_t* available)
{
    *available = 0;
    const int k = Covering(fd, from);
    if (k < 0)
        return -1;
    // A window at 0 that got 5000 bytes has 904 available from 4096 and none from 6000. A failed
    // read still returns its index, with nothing available.
    Slot& s = mWindows[static_cast<std::size_t>(k)];
    if (!Finish(s)) {
        if (failed)
            *failed = true;
        return k;
    }
    s.window.lastUse = clock;
    *available = std::max<std::int64_t>(0, s.window.offset + s.got - from);  // 0: the file ends here
    return k;
}

std::int64_t WindowCache::Take(int fd, std::int64_t from, std::int64_t count, void* destination, std::int64_t clock,
                               bool* failed)
{
    if (failed)
        *failed = false;
    std::int64_t done = 0;
    // One pass for each window touched: with windows of 8192 bytes, 400 bytes from 8000 come as
    // 192 and then 208.
    while (done < count) {
        const std::int64_t at = from + done;
        std::int64_t available = 0;
        const int k = Holding(fd, at, clock, failed, &available);
        if (k < 0 || available <= 0)
            break;
        const Slot& s = mWindows[static_cast<std::size_t>(k)];
        const std::int64_t n = std::min(available, count - done);
        std::memcpy(static_cast<char*>(destination) + done, s.buffer + (at - s.window.offset), std::size_t(n));
        done += n;
        if (s.got < s.window.length && at + n >= s.window.offset + s.got)
            break;  // the file ends in this window
    }
    return done;
}

WindowCache::Loan WindowCache::Lend(int fd, std::int64_t from, std::int64_t count, std::int64_t clock, bool* failed)
{
    if (failed)
        *failed = false;
    Loan loan;
    std::int64_t available = 0;
    const int k = count > 0 ? Holding(fd, from, clock, failed, &available) : -1;
    if (k < 0 || available <= 0)
        return loan;
    Slot& s = mWindows[static_cast<std::size_t>(k)];
    ++s.lent;
    loan.mCache = this;
    loan.mWindow = k;
    loan.mBytes = s.buffer + (from - s.window.offset);
    // A loan never spans two windows, so it may be shorter than count.
    loan.mSize = std::min(available, count);
    return loan;
}

WindowCache::Loan& WindowCache::Loan::operator=(Loan&& other) noexcept
{
    if (this != &other) {
        // Gives back the loan held so far; the swaps then leave the other one empty, so the
        // window's count is lowered once.
        Return();
        std::swap(mCache, other.mCache);
        std::swap(mWindow, other.mWindow);
        std::swap(mBytes, other.mBytes);
        std::swap(mSize, other.mSize);
    }
    return *this;
}

void WindowCache::Loan::Return()
{
    // A null cache marks an empty loan, which makes a second Return harmless.
    if (mCache)
        --mCache->mWindows[static_cast<std::size_t>(mWindow)].lent;
    mCache = nullptr;
    mWindow = -1;
    mBytes = nullptr;
    mSize = 0;
}

void WindowCache::Clear()
{
    // A window lent holds nothing afterwards; its bytes stay until the
    // loan goes back (Start refuses it meanwhile).
    for (Slot& s : mWindows) {
        // Waits for the read first, as its thread still writes into the buffer.
        Finish(s);
        s.window = Window();
    }
}

}  // namespace qemos
