#include "platform/os/WindowCache.h"

#include "platform/os/AlignedMemory.h"

#include <algorithm>
#include <cstring>

namespace qemos {

WindowCache::WindowCache(int count, std::int64_t size)
    : mWindows(static_cast<std::size_t>(std::max(1, count))), mSize(std::max(kTransferUnit, UnitsDown(size)))
{
}

WindowCache::~WindowCache()
{
    Clear();
    UnmapHugePages(mMemory, mMemorySize);
}

bool WindowCache::Reserve()
{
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
    Finish(s);
    return false;
}

int WindowCache::Covering(int fd, std::int64_t offset) const
{
    for (int k = 0; k < Count(); ++k) {
        const Window& w = At(k);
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
        p = At(k).offset + At(k).length;
    }
    return true;
}

bool WindowCache::Finish(Slot& slot)
{
    if (!slot.batch)
        return slot.window.offset >= 0;
    int error = 0;
    const std::int64_t got = slot.batch->Wait(slot.request, &error);
    slot.batch.reset();
    slot.request = -1;
    slot.got = error == 0 ? got : 0;
    if (error != 0)
        slot.window.offset = -1;  // dropped: the reader that needs these bytes reads them itself
    return error == 0;
}

bool WindowCache::Start(int k, int fd, std::int64_t offset, std::int64_t length, std::int64_t clock)
{
    if (k < 0 || k >= Count() || fd < 0 || offset < 0 || offset % kTransferUnit != 0 || length <= 0 ||
        length > mSize || length % kTransferUnit != 0 || !Reserve())
        return false;
    Slot& s = mWindows[static_cast<std::size_t>(k)];
    Finish(s);
    s.window.offset = -1;
    auto batch = std::make_unique<OverlappedBatch>();
    const int request = batch->SubmitRead(fd, s.buffer, static_cast<std::size_t>(length), offset);
    if (request < 0)
        return false;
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

std::int64_t WindowCache::Take(int fd, std::int64_t from, std::int64_t count, void* destination, std::int64_t clock,
                               bool* failed)
{
    if (failed)
        *failed = false;
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = from + done;
        const int k = Covering(fd, at);
        if (k < 0)
            break;
        Slot& s = mWindows[static_cast<std::size_t>(k)];
        if (!Finish(s)) {
            if (failed)
                *failed = true;
            break;
        }
        s.window.lastUse = clock;
        const std::int64_t available = s.window.offset + s.got - at;
        if (available <= 0)
            break;  // the file ends here
        const std::int64_t n = std::min(available, count - done);
        std::memcpy(static_cast<char*>(destination) + done, s.buffer + (at - s.window.offset), std::size_t(n));
        done += n;
        if (s.got < s.window.length && at + n >= s.window.offset + s.got)
            break;  // the file ends in this window
    }
    return done;
}

void WindowCache::Clear()
{
    for (Slot& s : mWindows) {
        Finish(s);
        s.window = Window();
    }
}

}  // namespace qemos
