#include "omek/quicktime/QTReadAhead.h"

#include <algorithm>
#include <limits>

namespace QemQuickTime {
namespace Native {

namespace {

// A stream that has not read for this many takes no longer reads on.
constexpr std::int64_t kActiveFor = 64;
// A slot not taken from for this many takes belongs to reads that went
// elsewhere (a jump): it may be used again.
constexpr std::int64_t kStaleAfter = 8 * ReadAhead::kSlots;

}  // namespace

ReadAhead::ReadAhead() : mSlots(kSlots, kWindow) {}

ReadAhead::~ReadAhead()
{
    Clear();
}

int ReadAhead::FreeSlot(int fd)
{
    // Bytes before every stream of fd that reads on are not wanted again.
    std::int64_t passed = std::numeric_limits<std::int64_t>::max();
    for (const Stream& st : mStreams)
        if (st.fd == fd && st.position >= 0 && mClock - st.clock <= kActiveFor)
            passed = std::min(passed, st.position);
    int best = -1;
    for (int k = 0; k < mSlots.Count(); ++k) {
        const qemos::WindowCache::Window& s = mSlots.At(k);
        const bool empty = s.offset < 0;
        const bool reusable = empty || (!mSlots.Reading(k) && (!mSlots.Holds(k, fd) || s.offset + s.length <= passed ||
                                                               mClock - s.lastUse > kStaleAfter));
        if (!reusable)
            continue;
        const qemos::WindowCache::Window* b = best < 0 ? nullptr : &mSlots.At(best);
        if (!b || mSlots.At(k).offset < 0 || (b->offset >= 0 && mSlots.At(k).lastUse < b->lastUse))
            best = k;
    }
    return best;
}

bool ReadAhead::StartRead(int slot, int fd, std::int64_t offset, std::int64_t length)
{
    if (!mSlots.Start(slot, fd, offset, length, mClock))
        return false;
    ++mStarted;
    return true;
}

bool ReadAhead::StartWindows(int fd, std::int64_t from, std::int64_t to)
{
    if (fd < 0 || from < 0 || to <= from || !mSlots.Reserve())
        return false;
    mSlots.See(fd);
    for (std::int64_t at = from / kWindow * kWindow; at < to; at += kWindow) {
        bool held = false;
        for (int k = 0; k < mSlots.Count() && !held; ++k)
            held = mSlots.Holds(k, fd) && mSlots.At(k).offset == at && mSlots.At(k).length == kWindow;
        if (held)
            continue;
        const int slot = FreeSlot(fd);
        if (slot < 0 || !StartRead(slot, fd, at, kWindow))
            return false;
    }
    return true;
}

bool ReadAhead::StartRegion(int fd, std::int64_t offset, std::int64_t length)
{
    if (fd < 0 || offset < 0 || length <= 0 || offset % qemos::kTransferUnit != 0 ||
        length % qemos::kTransferUnit != 0 || !mSlots.Reserve())
        return false;
    mSlots.See(fd);
    for (std::int64_t at = offset; at < offset + length;) {
        const std::int64_t piece = std::min<std::int64_t>(kWindow, offset + length - at);
        if (!mSlots.Covers(fd, at, piece)) {
            const int slot = FreeSlot(fd);
            if (slot < 0 || !StartRead(slot, fd, at, piece))
                return false;
        }
        at += piece;
    }
    return true;
}

void ReadAhead::StartPieces(int stream, int fd, const Piece* pieces, int count)
{
    if (count < 1 || stream < 0 || stream >= kStreams)
        return;
    std::int64_t from = pieces[0].from, to = pieces[0].to, wanted = 0;
    for (int i = 0; i < count; ++i) {
        from = std::min(from, pieces[i].from);
        to = std::max(to, pieces[i].to);
        wanted += pieces[i].to - pieces[i].from;
    }
    mStreams[stream].windows = wanted * 4 >= to - from;
    if (mStreams[stream].windows) {
        StartWindows(fd, from, to);
        return;
    }
    for (const Stream& st : mStreams)
        if (st.windows && st.fd == fd && st.position >= 0 && mClock - st.clock <= kActiveFor)
            return;
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = qemos::UnitsDown(pieces[i].from);
        const std::int64_t end = qemos::UnitsUp(pieces[i].to);
        if (!StartRegion(fd, start, end - start))
            return;
    }
}

std::int64_t ReadAhead::Take(int fd, std::int64_t from, std::int64_t count, void* destination)
{
    ++mClock;
    if (fd < 0 || from < 0 || count <= 0 || !destination)
        return -1;
    mSlots.See(fd);
    if (!mSlots.Covers(fd, from, count))
        return -1;
    bool failed = false;
    const std::int64_t done = mSlots.Take(fd, from, count, destination, mClock, &failed);
    if (failed)
        return -1;  // a read of it failed: the caller reads for itself
    ++mHits;
    return done;
}

void ReadAhead::SetPosition(int stream, int fd, std::int64_t position)
{
    if (stream < 0 || stream >= kStreams)
        return;
    mStreams[stream].fd = fd;
    mStreams[stream].position = position;
    mStreams[stream].clock = mClock;
}

void ReadAhead::Clear()
{
    mSlots.Clear();
    for (Stream& st : mStreams)
        st = Stream();
}

}  // namespace Native
}  // namespace QemQuickTime
