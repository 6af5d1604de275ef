#include "omek/mxfclip/OmekReadAhead.h"

#include "platform/os/FileHandle.h"

#include <algorithm>
#include <cstdint>

namespace mxflib {

namespace {

// Bytes that a run of at least two reads away from the windows' stream
// must reach before the windows follow it: a reader that looks up the next
// partition's index (a few small reads) and comes back keeps its windows,
// one that seeks and reads frames there moves them at its first frame (a
// key, then a value), and single reads in two places by turns (two streams
// through one handle) move nothing, as no read continues another.
constexpr std::int64_t kMoveAfter = 64 << 10;

} // namespace

OmekReadAhead::OmekReadAhead(const std::string& fileName, int windows, int windowSize)
    : mWindows(windows, windowSize)
{
    qemos::FileOpenRequest request;
    request.read = true;
    request.creation = qemos::FileOpenRequest::OpenExisting;
    request.direct = true;
    bool direct = false;
    if (qemos::OpenFile(fileName, request, mFd, direct) != 0) {
        mFd = -1;
        return;
    }
    // One mapping for all windows, on huge pages where the system gives
    // them.
    mReserved = mWindows.Reserve();
}

OmekReadAhead::~OmekReadAhead()
{
    mWindows.Clear();
    if (mFd >= 0)
        qemos::CloseFile(mFd);
}

void OmekReadAhead::Schedule(std::int64_t from)
{
    const std::int64_t size = mWindows.Size();
    const std::int64_t start = qemos::UnitsDown(from);
    const std::int64_t span = static_cast<std::int64_t>(mWindows.Count()) * size;
    std::int64_t cursor = start;
    for (int n = 0; n < mWindows.Count(); ++n) {
        if (cursor >= mWindows.State().size)
            return;
        const int held = Covering(cursor);
        if (held >= 0) {
            cursor = mWindows.At(held).offset + size;
            continue;
        }
        // A window that is not being read and holds nothing still wanted:
        // another state of the file, or bytes wholly before the read or
        // beyond the windows it wants (after a jump back).
        int free = -1;
        for (int k = 0; k < mWindows.Count() && free < 0; ++k) {
            if (mWindows.Reading(k))
                continue;
            const qemos::WindowCache::Window& w = mWindows.At(k);
            if (!mWindows.Holds(k, mFd) || w.offset + size <= start || w.offset >= start + span)
                free = k;
        }
        if (free < 0 || !mWindows.Start(free, mFd, cursor, size))
            return;
        cursor += size;
    }
}

unsigned OmekReadAhead::Read(std::int64_t offset, void* destination, unsigned count, bool* failed)
{
    if (failed)
        *failed = false;
    if (!IsOpen() || !destination || count == 0 || offset < 0)
        return 0;
    // Windows of another state of the file are no longer used.
    if (mWindows.See(mFd).size < 0)
        return 0;
    // A read continues another when it starts at most a unit before its end
    // (a value after its key and length, read as one piece) and at most a
    // window after it (fill skipped).
    auto follows = [&](std::int64_t end) {
        return end >= 0 && offset + qemos::kTransferUnit >= end && offset - end <= mWindows.Size();
    };
    if (!follows(mLastEnd) && Covering(offset) < 0) {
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
    bool refused = false;
    const unsigned served = static_cast<unsigned>(mWindows.Take(mFd, offset, count, destination, 0, &refused));
    if (failed)
        *failed = refused;
    // After a failed window the windows start again at the caller's next
    // read, not at the bytes that failed.
    if (served > 0 && !refused)
        Schedule(offset + served);
    return served;
}

} // namespace mxflib
