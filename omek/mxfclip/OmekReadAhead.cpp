#include "omek/mxfclip/OmekReadAhead.h"

#include "platform/os/AlignedMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mxflib {

namespace {

constexpr std::int64_t kUnit = 4096;
// Bytes that a run of at least two reads away from the windows' stream
// must reach before the windows follow it: a reader that looks up the next
// partition's index (a few small reads) and comes back keeps its windows,
// one that seeks and reads frames there moves them at its first frame (a
// key, then a value), and single reads in two places by turns (two streams
// through one handle) move nothing, as no read continues another.
constexpr std::int64_t kMoveAfter = 64 << 10;

} // namespace

OmekReadAhead::OmekReadAhead(const std::string& fileName, int windows, int windowSize, int threads)
    : mWindowSize(
          std::max<int>(static_cast<int>(kUnit), windowSize / static_cast<int>(kUnit) * static_cast<int>(kUnit)))
{
    mFd = ::open(fileName.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (mFd < 0)
        mFd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (mFd < 0)
        return;
    mWindows.resize(static_cast<std::size_t>(std::max(1, windows)));
    // One mapping for all windows, on huge pages where the system gives
    // them: a direct read into physically contiguous memory goes to the disk
    // as a few large requests, not as one request per few hundred 4 KiB
    // pages (the most segments a request of many disks can carry).
    const std::size_t bytes = mWindows.size() * static_cast<std::size_t>(mWindowSize);
    mMemory = qemos::MapHugePages(bytes);
    if (!mMemory)
        return;
    mMemorySize = bytes;
    for (std::size_t k = 0; k < mWindows.size(); ++k)
        mWindows[k].buffer = mMemory + k * static_cast<std::size_t>(mWindowSize);
    for (int k = 0; k < std::max(1, threads); ++k)
        mThreads.emplace_back([this] { Run(); });
}

OmekReadAhead::~OmekReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mQuit = true;
    }
    mWork.notify_all();
    for (std::thread& t : mThreads)
        t.join();
    qemos::UnmapHugePages(mMemory, mMemorySize);
    if (mFd >= 0)
        ::close(mFd);
}

OmekReadAhead::Window* OmekReadAhead::Covering(std::int64_t offset)
{
    for (Window& w : mWindows)
        if (Usable(w) && w.offset <= offset && offset < w.offset + mWindowSize)
            return &w;
    return nullptr;
}

void OmekReadAhead::Schedule(std::int64_t from)
{
    const std::int64_t start = from / kUnit * kUnit;
    std::int64_t cursor = start;
    for (std::size_t k = 0; k < mWindows.size(); ++k) {
        if (cursor >= mState.size)
            return;
        if (Window* w = Covering(cursor)) {
            cursor = w->offset + mWindowSize;
            continue;
        }
        // A window that is not being read and holds nothing still wanted:
        // another state of the file, or bytes wholly before the read or
        // beyond the windows it wants (after a jump back).
        const std::int64_t span = static_cast<std::int64_t>(mWindows.size()) * mWindowSize;
        Window* free = nullptr;
        for (Window& w : mWindows)
            if (!w.pending && (!Usable(w) || w.offset + mWindowSize <= start || w.offset >= start + span)) {
                free = &w;
                break;
            }
        if (!free)
            return;
        free->offset = cursor;
        free->filled = 0;
        free->pending = true;
        free->failed = false;
        free->state = mState;
        mQueue.push_back(free);
        mWork.notify_one();
        cursor += mWindowSize;
    }
}

unsigned OmekReadAhead::Read(std::int64_t offset, void* destination, unsigned count)
{
    if (!IsOpen() || !destination || count == 0 || offset < 0)
        return 0;
    struct stat st;
    if (::fstat(mFd, &st) != 0)
        return 0;
    std::unique_lock<std::mutex> lock(mLock);
    // Windows of another state of the file are no longer used.
    mState.size = static_cast<std::int64_t>(st.st_size);
    mState.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // A read continues another when it starts at most a unit before its end
    // (a value after its key and length, read as one piece) and at most a
    // window after it (fill skipped).
    auto follows = [&](std::int64_t end) { return end >= 0 && offset + kUnit >= end && offset - end <= mWindowSize; };
    if (!follows(mLastEnd) && !Covering(offset)) {
        // Away from the stream the windows follow: the caller reads for
        // itself and the windows stay, until a run of reads there amounts
        // to kMoveAfter.
        const bool run = follows(mAwayEnd);
        mAwayBytes = (run ? mAwayBytes : 0) + count;
        mAwayReads = (run ? mAwayReads : 0) + 1;
        mAwayEnd = offset + count;
        if (mAwayReads < 2 || mAwayBytes < kMoveAfter)
            return 0;
    }
    mAwayEnd = -1;
    mAwayBytes = 0;
    mAwayReads = 0;
    mLastEnd = offset + count;
    Schedule(offset);
    unsigned served = 0;
    while (served < count) {
        const std::int64_t at = offset + served;
        Window* w = Covering(at);
        if (!w)
            break;
        mDone.wait(lock, [&] { return !w->pending || mQuit; });
        if (mQuit || !Usable(*w) || at >= w->offset + w->filled)
            break;
        const unsigned n = static_cast<unsigned>(std::min<std::int64_t>(count - served, w->offset + w->filled - at));
        std::memcpy(static_cast<char*>(destination) + served, w->buffer + (at - w->offset), n);
        served += n;
    }
    if (served > 0)
        Schedule(offset + served);
    return served;
}

void OmekReadAhead::Run()
{
    for (;;) {
        Window* w = nullptr;
        std::int64_t offset = 0;
        {
            std::unique_lock<std::mutex> lock(mLock);
            mWork.wait(lock, [&] { return mQuit || !mQueue.empty(); });
            if (mQuit)
                return;
            w = mQueue.front();
            mQueue.pop_front();
            offset = w->offset;
        }
        std::int64_t done = 0;
        bool failed = false;
        while (done < mWindowSize) {
            const ssize_t n =
                ::pread(mFd, w->buffer + done, static_cast<std::size_t>(mWindowSize - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            done += n;
            // A short read ends at the end of the file.
            if (n == 0 || done % kUnit != 0)
                break;
        }
        {
            std::lock_guard<std::mutex> lock(mLock);
            w->filled = static_cast<int>(done);
            w->failed = failed;
            w->pending = false;
        }
        mDone.notify_all();
    }
}

} // namespace mxflib
