#include "omek/quicktime/QTReadAhead.h"

#include "platform/os/AlignedMemory.h"
#include "platform/os/UnbufferedFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace QemQuickTime {
namespace Native {

namespace {

constexpr std::int64_t kUnit = 4096;
// A stream that has not read for this many takes no longer reads on.
constexpr std::int64_t kActiveFor = 64;
// A slot not taken from for this many takes belongs to reads that went
// elsewhere (a jump): it may be used again.
constexpr std::int64_t kStaleAfter = 8 * ReadAhead::kSlots;

}  // namespace

ReadAhead::ReadAhead() = default;

ReadAhead::~ReadAhead()
{
    Clear();
    qemos::UnmapHugePages(mMemory, mMemorySize);
}

ReadAhead::State ReadAhead::StateOf(int fd)
{
    State state;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        state.size = static_cast<std::int64_t>(st.st_size);
        state.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return state;
}

bool ReadAhead::Memory()
{
    if (mMemory)
        return true;
    // One mapping for all slots, on huge pages where the system gives them.
    const std::size_t bytes = std::size_t(kSlots) * std::size_t(kWindow);
    mMemory = qemos::MapHugePages(bytes);
    if (!mMemory)
        return false;
    mMemorySize = bytes;
    for (int k = 0; k < kSlots; ++k)
        mSlots[k].buffer = mMemory + std::size_t(k) * std::size_t(kWindow);
    return true;
}

void ReadAhead::Finish(Slot& slot)
{
    if (!slot.batch)
        return;
    int error = 0;
    const std::int64_t got = slot.batch->Wait(slot.request, &error);
    slot.batch.reset();
    slot.request = -1;
    slot.got = error == 0 ? got : 0;
    if (error != 0)
        slot.offset = -1;  // dropped: the read that needs these bytes reads them itself
}

ReadAhead::Slot* ReadAhead::Covering(int fd, std::int64_t offset)
{
    for (Slot& s : mSlots)
        if (s.fd == fd && s.offset >= 0 && s.offset <= offset && offset < s.offset + s.length && fd == mStateFd &&
            s.state == mState)
            return &s;
    return nullptr;
}

ReadAhead::Slot* ReadAhead::FreeSlot(int fd)
{
    // Bytes before every stream of fd that reads on are not wanted again.
    std::int64_t passed = std::numeric_limits<std::int64_t>::max();
    for (const Stream& st : mStreams)
        if (st.fd == fd && st.position >= 0 && mClock - st.clock <= kActiveFor)
            passed = std::min(passed, st.position);
    Slot* best = nullptr;
    for (Slot& s : mSlots) {
        const bool reusable =
            s.offset < 0 || (!s.batch && (s.fd != fd || !(s.state == mState) || s.offset + s.length <= passed ||
                                          mClock - s.lastUse > kStaleAfter));
        if (reusable && (!best || s.offset < 0 || (best->offset >= 0 && s.lastUse < best->lastUse)))
            best = &s;
    }
    return best;
}

bool ReadAhead::StartRead(Slot& slot, int fd, std::int64_t offset, std::int64_t length)
{
    Finish(slot);
    auto batch = std::make_unique<qemos::OverlappedBatch>();
    const int request = batch->SubmitRead(fd, slot.buffer, static_cast<std::size_t>(length), offset);
    if (request < 0) {
        slot.offset = -1;
        return false;
    }
    slot.state = mState;
    slot.fd = fd;
    slot.offset = offset;
    slot.length = length;
    slot.batch = std::move(batch);
    slot.request = request;
    slot.got = 0;
    slot.lastUse = mClock;
    ++mStarted;
    return true;
}

bool ReadAhead::StartWindows(int fd, std::int64_t from, std::int64_t to)
{
    if (fd < 0 || from < 0 || to <= from || !Memory())
        return false;
    See(fd);
    for (std::int64_t at = from / kWindow * kWindow; at < to; at += kWindow) {
        bool held = false;
        for (const Slot& s : mSlots)
            held = held || (s.fd == fd && s.offset == at && s.length == kWindow && s.state == mState);
        if (held)
            continue;
        Slot* slot = FreeSlot(fd);
        if (!slot || !StartRead(*slot, fd, at, kWindow))
            return false;
    }
    return true;
}

bool ReadAhead::StartRegion(int fd, std::int64_t offset, std::int64_t length)
{
    if (fd < 0 || offset < 0 || length <= 0 || offset % kUnit != 0 || length % kUnit != 0 || !Memory())
        return false;
    See(fd);
    for (std::int64_t at = offset; at < offset + length;) {
        const std::int64_t piece = std::min<std::int64_t>(kWindow, offset + length - at);
        bool covered = true;
        for (std::int64_t p = at; covered && p < at + piece;) {
            const Slot* s = Covering(fd, p);
            covered = s != nullptr;
            if (s)
                p = s->offset + s->length;
        }
        if (!covered) {
            Slot* slot = FreeSlot(fd);
            if (!slot || !StartRead(*slot, fd, at, piece))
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
        const std::int64_t start = pieces[i].from / kUnit * kUnit;
        const std::int64_t end = (pieces[i].to + kUnit - 1) / kUnit * kUnit;
        if (!StartRegion(fd, start, end - start))
            return;
    }
}

std::int64_t ReadAhead::Take(int fd, std::int64_t from, std::int64_t count, void* destination)
{
    ++mClock;
    if (fd < 0 || from < 0 || count <= 0 || !destination)
        return -1;
    See(fd);
    for (std::int64_t p = from; p < from + count;) {
        const Slot* s = Covering(fd, p);
        if (!s)
            return -1;
        p = s->offset + s->length;
    }
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = from + done;
        Slot* s = Covering(fd, at);
        if (!s)
            return -1;
        Finish(*s);
        if (s->offset < 0)
            return -1;  // its read failed
        s->lastUse = mClock;
        const std::int64_t available = s->offset + s->got - at;
        if (available <= 0)
            break;  // the file ends here
        const std::int64_t n = std::min(available, count - done);
        std::memcpy(static_cast<char*>(destination) + done, s->buffer + (at - s->offset), std::size_t(n));
        done += n;
        if (s->got < s->length && at + n >= s->offset + s->got)
            break;  // the file ends in this slot
    }
    ++mHits;
    return done;
}

void ReadAhead::See(int fd)
{
    mStateFd = fd;
    mState = StateOf(fd);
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
    for (Slot& s : mSlots) {
        Finish(s);
        s.fd = -1;
        s.offset = -1;
    }
    for (Stream& st : mStreams)
        st = Stream();
}

}  // namespace Native
}  // namespace QemQuickTime
