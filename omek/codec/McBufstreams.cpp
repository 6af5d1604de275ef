#include "omek/codec/McBufstreams.h"

#include "omek/codec/OmekCodecLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------
// Ring bufstream

namespace {

McRingBufstream* RingOf(bufstream_tt* bs)
{
    return bs ? static_cast<McRingBufstream*>(bs->state) : nullptr;
}

// An empty ring starts its next write at its start again: a writer whose
// reader keeps up (the multiplexer takes each unit as it is announced) then
// uses the same few pages, still in the cache, instead of walking through
// the whole ring and faulting in every page of it.
void RingRewindIfEmpty(McRing& r)
{
    if (r.read == r.write)
        r.read = r.write = r.start;
}

std::uint8_t* RingReserve(McRing& r, std::uint32_t n)
{
    RingRewindIfEmpty(r);
    std::uint32_t begin = r.write;
    if (r.write >= r.read) {
        const std::uint32_t room = r.end - r.write;
        const std::uint32_t guard = r.start;
        if (room < n) {
            if (r.read == r.start || room + (r.read - r.start) <= n || room >= guard) {
                r.pending = 0;
                return nullptr;
            }
            begin = r.start - room;
        }
    } else if (n >= r.read - r.write) {
        r.pending = 0;
        return nullptr;
    }
    r.pending = begin;
    return r.memory + begin;
}

std::uint32_t RingCommit(McRing& r, std::uint32_t n)
{
    if (r.pending != r.write) {
        if (r.pending + n >= r.start) {
            const std::uint32_t guardPart = r.start - r.pending;
            std::memmove(r.memory + r.write, r.memory + r.pending, guardPart);
            r.write = r.pending + n;
        } else {
            std::memmove(r.memory + r.write, r.memory + r.pending, n);
            r.write += n;
        }
    } else {
        r.write += n;
    }
    return n;
}

std::uint32_t RingCopyIn(McRing& r, const std::uint8_t* p, std::uint32_t n)
{
    RingRewindIfEmpty(r);
    n = std::min(n, McRingFreeSpace(r));
    std::uint32_t done = 0;
    while (done < n) {
        if (r.write >= r.end)
            r.write = r.start;
        const std::uint32_t part = std::min(n - done, r.end - r.write);
        std::memcpy(r.memory + r.write, p + done, part);
        r.write += part;
        done += part;
    }
    return n;
}

std::uint8_t* RingReadReserve(McRing& r, std::uint32_t n)
{
    if (r.write < r.read && r.end - r.read < n) {
        const std::uint32_t tail = r.end - r.read;
        if (tail > r.start)
            return nullptr;
        std::memmove(r.memory + (r.start - tail), r.memory + r.read, tail);
        r.read = r.start - tail;
    }
    // A block that lies before the wrap is readable even though write has
    // already wrapped.
    if (r.write < r.read)
        return r.end - r.read >= n ? r.memory + r.read : nullptr;
    if (r.write < r.read + n)
        return nullptr;
    return r.memory + r.read;
}

std::uint32_t RingReadCommit(McRing& r, std::uint32_t n)
{
    n = std::min(n, McRingUsedSpace(r));
    r.read += n;
    if (r.read > r.end)
        r.read = r.start + (r.read - r.end);
    return n;
}

std::uint32_t OutUsable(bufstream_tt* bs) { return McRingFreeSpace(RingOf(bs)->ring); }
std::uint8_t* OutRequest(bufstream_tt* bs, std::uint32_t n) { return RingReserve(RingOf(bs)->ring, n); }
std::uint32_t OutConfirm(bufstream_tt* bs, std::uint32_t n) { return RingCommit(RingOf(bs)->ring, n); }
std::uint32_t OutCopy(bufstream_tt* bs, std::uint8_t* p, std::uint32_t n)
{
    return p ? RingCopyIn(RingOf(bs)->ring, p, n) : 0;
}
std::uint32_t Chunk(bufstream_tt* bs) { return RingOf(bs)->ring.start; }
int OutAux(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* ptr, std::uint32_t size)
{
    bufstream_tt* in = &RingOf(bs)->input;
    return in->auxinfo ? in->auxinfo(in, offset, id, ptr, size) : 0;
}
void Nothing(bufstream_tt*, int) {}

std::uint32_t InUsable(bufstream_tt* bs) { return McRingUsedSpace(RingOf(bs)->ring); }
std::uint8_t* InRequest(bufstream_tt* bs, std::uint32_t n) { return RingReadReserve(RingOf(bs)->ring, n); }
std::uint32_t InConfirm(bufstream_tt* bs, std::uint32_t n) { return RingReadCommit(RingOf(bs)->ring, n); }
std::uint32_t InCopy(bufstream_tt* bs, std::uint8_t* p, std::uint32_t n)
{
    McRing& r = RingOf(bs)->ring;
    const std::uint8_t* block = RingReadReserve(r, n);
    if (!block || !p)
        return 0;
    std::memcpy(p, block, n);
    return RingReadCommit(r, n);
}
int InAux(bufstream_tt*, std::uint32_t, std::uint32_t, void*, std::uint32_t) { return 0; }

}  // namespace

std::uint32_t McRingFreeSpace(const McRing& r)
{
    if (r.read > r.write)
        return r.read - r.write - 1;
    return (r.end - r.write) + (r.read > r.start ? r.read - r.start - 1 : 0);
}

std::uint32_t McRingUsedSpace(const McRing& r)
{
    if (r.write >= r.read)
        return r.write - r.read;
    return (r.end - r.read) + (r.write - r.start);
}

McRingBufstream* McRingBufstreamNew(std::uint32_t capacity, std::uint32_t chunk, void* owner)
{
    if (capacity < chunk || capacity == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_BUFSTRM_SOURCE "McRingBufstreamNew - capacity < chunk");
        return nullptr;
    }
    auto* object = new (std::nothrow) McRingBufstream{};
    const std::uint32_t guard = chunk ? chunk - 1 : 0;
    if (object)
        object->ring.memory = static_cast<std::uint8_t*>(std::malloc(std::size_t(capacity) + guard));
    if (!object || !object->ring.memory) {
        delete object;
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "McRingBufstreamNew - out of memory");
        return nullptr;
    }
    McRing& r = object->ring;
    r.byteSize = capacity + guard;
    r.start = r.read = r.write = guard;
    r.end = capacity + guard;
    r.pending = 0;
    object->owner = owner;
    bufstream_tt& out = object->output;
    out.usable_bytes = OutUsable;
    out.request = OutRequest;
    out.confirm = OutConfirm;
    out.copybytes = OutCopy;
    out.chunksize = Chunk;
    out.auxinfo = OutAux;
    out.done = Nothing;
    out.flags = 1;
    out.state = object;
    bufstream_tt& in = object->input;
    in.usable_bytes = InUsable;
    in.request = InRequest;
    in.confirm = InConfirm;
    in.copybytes = InCopy;
    in.chunksize = Chunk;
    in.auxinfo = InAux;
    in.done = Nothing;
    in.flags = 0;
    in.state = object;
    return object;
}

void McRingBufstreamRelease(McRingBufstream* object)
{
    if (!object)
        return;
    std::free(object->ring.memory);
    delete object;
}

// ---------------------------------------------------------------------------
// UTF-16 file names

std::u16string McUtf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t code = c;
        int extra = 0;
        if (c >= 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::string McUtf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// File bufstream

namespace {

struct VobRecord {
    std::uint32_t firstVobu = 0;
    std::uint32_t vobuCount = 0;
    std::uint32_t endTime = 0;  // 90 kHz
    std::u16string fileName;
};

// The C stream's own buffer: what the multiplexer copies in (packs of a
// few KiB) reaches the file in blocks of this size instead of the C
// library's default of one file-system block. The bytes and their order
// are the same; a flush of the C stream still writes everything copied.
constexpr std::size_t kStreamBlock = 256 << 10;

struct FileState {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> streamBlock;  // the buffer of file, kStreamBlock bytes
    // The reserve/commit buffer, left uninitialised: a writer that only
    // copies (the multiplexer) never touches its pages.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint32_t bufferSize = 0;
    std::uint32_t filled = 0;
    std::int64_t written = 0;
    std::int32_t splitCount = 0;
    std::u16string fileName;
    std::u16string splitBase, splitExtension;
    bool navigation = false, fixUpDisabled = false, highlightEndTimes = false;
    std::vector<std::uint32_t> sectors, durations, vobuFlags;
    std::vector<std::uint32_t> cellStarts;
    std::vector<std::vector<std::int32_t>> audioSync;
    std::int32_t audioAdjust = 0;
    std::vector<std::vector<std::uint32_t>> subpictureSync;
    std::vector<VobRecord> vobs;  // in chain order; the last one is current
};

FileState* FileOf(bufstream_tt* bs)
{
    return bs ? static_cast<FileState*>(bs->state) : nullptr;
}

std::FILE* OpenFile(const std::u16string& name, const char* mode)
{
    return std::fopen(McUtf16ToUtf8(name).c_str(), mode);
}

// Opens a file of the bufstream for writing, with the stream's block as
// its buffer (the C library's default when the block is missing).
std::FILE* OpenOutput(FileState* s, const std::u16string& name)
{
    std::FILE* file = OpenFile(name, "wb");
    if (file && s->streamBlock)
        std::setvbuf(file, s->streamBlock.get(), _IOFBF, kStreamBlock);
    return file;
}

bool WriteFilled(FileState* s)
{
    if (s->filled == 0)
        return true;
    const std::size_t n = s->file ? std::fwrite(s->buffer.get(), 1, s->filled, s->file) : 0;
    const bool whole = n == s->filled;
    s->filled = 0;
    return whole;
}

std::uint32_t FileUsable(bufstream_tt* bs)
{
    FileState* s = FileOf(bs);
    return s ? s->bufferSize - s->filled : 0;
}

std::uint8_t* FileRequest(bufstream_tt* bs, std::uint32_t n)
{
    FileState* s = FileOf(bs);
    if (!s || n > s->bufferSize)
        return nullptr;
    if (s->filled + n <= s->bufferSize)
        return s->buffer.get() + s->filled;
    if (!WriteFilled(s))
        return nullptr;
    return s->buffer.get();
}

std::uint32_t FileConfirm(bufstream_tt* bs, std::uint32_t n)
{
    FileState* s = FileOf(bs);
    if (!s)
        return 0;
    n = std::min<std::uint32_t>(n, s->bufferSize - s->filled);
    s->filled += n;
    s->written += n;
    return n;
}

std::uint32_t FileCopy(bufstream_tt* bs, std::uint8_t* p, std::uint32_t n)
{
    FileState* s = FileOf(bs);
    if (!s || !s->file || (n && !p))
        return 0;
    if (!WriteFilled(s))
        return 0;
    const std::size_t w = n ? std::fwrite(p, 1, n, s->file) : 0;
    s->written += static_cast<std::int64_t>(w);
    return w == n ? n : 0;
}

std::uint32_t FileChunk(bufstream_tt* bs)
{
    FileState* s = FileOf(bs);
    return s ? s->bufferSize : 0;
}

std::u16string SplitName(const std::u16string& base, int number, const std::u16string& extension)
{
    int digits = 3;
    for (long long limit = 1000; number >= limit && digits < 10; limit *= 10)
        ++digits;
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", digits, number);
    return base + McUtf8ToUtf16(text) + extension;
}

int FileSplit(bufstream_tt* bs)
{
    FileState* s = FileOf(bs);
    if (!s)
        return -1;
    WriteFilled(s);
    if (s->file)
        std::fclose(s->file);
    s->file = nullptr;
    if (s->splitCount < 0)
        return -1;
    if (s->splitCount == 0) {
        // Only a "." of the file's own name divides it, never one of a folder.
        const std::size_t slash = s->fileName.find_last_of(u"/\\");
        const std::size_t dot = s->fileName.find_last_of(u'.');
        if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
            s->splitBase = s->fileName.substr(0, dot);
            s->splitExtension = s->fileName.substr(dot);
        } else {
            s->splitBase = s->fileName;
            s->splitExtension.clear();
        }
    }
    const std::u16string next = SplitName(s->splitBase, s->splitCount + 1, s->splitExtension);
    s->file = OpenOutput(s, next);
    if (!s->file) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "split - cannot open \"%s\"",
                           McUtf16ToUtf8(next).c_str());
        return -1;
    }
    s->fileName = next;
    ++s->splitCount;
    s->written = 0;
    if (s->navigation) {
        VobRecord record;
        record.firstVobu = static_cast<std::uint32_t>(s->sectors.size());
        record.fileName = next;
        s->vobs.push_back(record);
    }
    return 0;
}

void StartNavigation(FileState* s)
{
    if (s->navigation)
        return;
    try {
        s->sectors.reserve(McNavMaxVobus);
        s->durations.reserve(McNavMaxVobus);
        s->vobuFlags.reserve(McNavMaxVobus);
        s->cellStarts.reserve(McNavMaxCells);
        VobRecord record;
        record.fileName = s->fileName;
        s->vobs.assign(1, record);
    } catch (const std::bad_alloc&) {
        s->sectors = {};
        s->durations = {};
        s->vobuFlags = {};
        s->cellStarts = {};
        s->vobs.clear();
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "auxinfo - navigation tables not allocated");
        return;
    }
    s->navigation = true;
}

int FileAux(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* ptr, std::uint32_t size)
{
    FileState* s = FileOf(bs);
    if (!s)
        return 0;
    switch (id) {
    case MPEG_AUX_BYTE_COUNT:
        if (ptr && size >= 8)
            std::memcpy(ptr, &s->written, 8);
        return 0;
    case MPEG_AUX_FLUSH:
        if (s->file)
            std::fflush(s->file);
        return 0;
    case MPEG_AUX_SPLIT:
        return FileSplit(bs);
    case MPEG_AUX_SPLIT_COUNT:
        if (ptr && size >= 4)
            std::memcpy(ptr, &s->splitCount, 4);
        return 0;
    case MPEG_AUX_FILE_NAME: {
        const std::size_t need = 2 * s->fileName.size() + 2;
        if (!ptr || size < need)
            return -1;
        std::memcpy(ptr, s->fileName.c_str(), need);
        return 0;
    }
    case MPEG_AUX_NAV_START:
        StartNavigation(s);
        return 0;
    case MPEG_AUX_NAV_VOBU:
        if (s->navigation && ptr && size >= 12 && s->sectors.size() < McNavMaxVobus) {
            std::uint32_t v[3];
            std::memcpy(v, ptr, 12);
            s->sectors.push_back(v[0]);
            s->durations.push_back(v[1]);
            s->vobuFlags.push_back(v[2]);
            ++s->vobs.back().vobuCount;
        }
        return 0;
    case MPEG_AUX_NAV_END_TIME:
        if (s->navigation && ptr && size >= 4)
            std::memcpy(&s->vobs.back().endTime, ptr, 4);
        return 0;
    case MPEG_AUX_NAV_NO_FIXUP:
        s->fixUpDisabled = true;
        return 0;
    case MPEG_AUX_NAV_HIGHLIGHT:
        if (s->navigation)
            s->highlightEndTimes = true;
        return 0;
    case MPEG_AUX_NAV_CELL:
        if (s->navigation && s->cellStarts.size() < McNavMaxCells)
            s->cellStarts.push_back(static_cast<std::uint32_t>(s->sectors.size()));
        return 0;
    case MPEG_AUX_NAV_AUDIO_STREAM:
    case MPEG_AUX_NAV_SUBPIC_STREAM: {
        if (!s->navigation)
            return 0;
        const bool audio = id == MPEG_AUX_NAV_AUDIO_STREAM;
        const std::size_t count = audio ? s->audioSync.size() : s->subpictureSync.size();
        if (count >= static_cast<std::size_t>(audio ? McNavMaxAudioStreams : McNavMaxSubpictureStreams))
            return -1;
        if (audio)
            s->audioSync.emplace_back();
        else
            s->subpictureSync.emplace_back();
        return static_cast<int>(count);
    }
    case MPEG_AUX_NAV_AUDIO_SYNC:
    case MPEG_AUX_NAV_SUBPIC_SYNC: {
        if (!ptr || size != 8)
            return 0;
        std::int32_t v[2];
        std::memcpy(v, ptr, 8);
        if (id == MPEG_AUX_NAV_AUDIO_SYNC) {
            if (v[0] >= 0 && static_cast<std::size_t>(v[0]) < s->audioSync.size() &&
                s->audioSync[v[0]].size() < McNavMaxVobus)
                s->audioSync[v[0]].push_back(v[1]);
        } else if (v[0] >= 0 && static_cast<std::size_t>(v[0]) < s->subpictureSync.size() &&
                   s->subpictureSync[v[0]].size() < McNavMaxVobus) {
            s->subpictureSync[v[0]].push_back(static_cast<std::uint32_t>(v[1]));
        }
        return 0;
    }
    case MPEG_AUX_NAV_AUDIO_ADJUST:
        if (s->navigation)
            s->audioAdjust = static_cast<std::int32_t>(offset);
        return 0;
    default:
        return 0;
    }
}

// ----- navigation pack fix-up

void Put32(std::uint8_t* sector, int offset, std::uint32_t value)
{
    sector[offset] = static_cast<std::uint8_t>(value >> 24);
    sector[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    sector[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    sector[offset + 3] = static_cast<std::uint8_t>(value);
}

struct NavContext {
    const FileState& s;
    std::int64_t lo, hi;  // search range of the VOBU (inclusive)
    bool Video(std::int64_t j) const { return (s.vobuFlags[j] & 1) != 0; }
    std::uint32_t Sector(std::int64_t j) const { return s.sectors[j]; }
    bool VideoIn(std::int64_t from, std::int64_t to) const  // strictly between
    {
        for (std::int64_t j = from + 1; j < to; ++j)
            if (Video(j))
                return true;
        return false;
    }
};

const std::uint32_t kMask30 = 0x3FFFFFFF;

// Forward search: the target whose duration completes t, or -1.
std::int64_t ForwardTarget(const NavContext& c, std::int64_t i, std::uint32_t t)
{
    std::uint64_t sum = 0;
    for (std::int64_t j = i; j <= c.hi; ++j) {
        sum += c.s.durations[j];
        if (sum >= t)
            return j;
    }
    return -1;
}

std::int64_t BackwardTarget(const NavContext& c, std::int64_t i, std::uint32_t t)
{
    std::uint64_t sum = 0;
    for (std::int64_t j = i - 1; j >= c.lo; --j) {
        sum += c.s.durations[j];
        if (sum >= t)
            return j;
    }
    return -1;
}

void FixUpSector(std::uint8_t* sector, const FileState& s, const VobRecord& vob, std::int64_t i,
                 const NavContext& c)
{
    if (s.highlightEndTimes) {
        Put32(sector, 147, vob.endTime);
        Put32(sector, 151, vob.endTime);
    }
    Put32(sector, 1079, vob.endTime);
    const bool hasNext = i + 1 <= c.hi;
    Put32(sector, 1265,
          hasNext && c.Video(i + 1) ? 0x80000000u + ((c.Sector(i + 1) - c.Sector(i)) & kMask30) : 0xBFFFFFFFu);
    // forward 1..15, then 20, 60, 120, 240
    std::int64_t previous = 0;
    for (int k = 1; k <= 15; ++k) {
        const std::int64_t t = ForwardTarget(c, i, static_cast<std::uint32_t>(k) * 45000u);
        std::uint32_t entry = kMask30;
        if (t >= 0)
            entry = (c.Video(t) ? 0x80000000u : 0u) | ((c.Sector(t) - c.Sector(i)) & kMask30);
        Put32(sector, 1285 + (15 - k) * 4, entry);
        previous = t >= 0 ? t : 0;
    }
    static const std::uint32_t longTimes[4] = {900000, 2700000, 5400000, 10800000};
    static const int forwardOffsets[4] = {1281, 1277, 1273, 1269};
    for (int k = 0; k < 4; ++k) {
        const std::int64_t t = ForwardTarget(c, i, longTimes[k]);
        std::uint32_t entry;
        if (t >= 0) {
            entry = (c.Video(t) ? 0x80000000u : 0u) | (c.VideoIn(i, t) ? 0x40000000u : 0u) |
                    ((c.Sector(t) - c.Sector(i)) & kMask30);
        } else {
            entry = kMask30;
            if (previous != 0 && c.VideoIn(previous, c.hi + 1))
                entry = 0x7FFFFFFF;
        }
        Put32(sector, forwardOffsets[k], entry);
        previous = t >= 0 ? t : 0;
    }
    Put32(sector, 1345, hasNext ? ((c.Video(i + 1) ? 0x80000000u : 0u) | ((c.Sector(i + 1) - c.Sector(i)) & kMask30))
                                : kMask30);
    const bool hasPrevious = i - 1 >= c.lo;
    Put32(sector, 1349,
          hasPrevious ? ((c.Video(i - 1) ? 0x80000000u : 0u) | ((c.Sector(i) - c.Sector(i - 1)) & kMask30))
                      : kMask30);
    // backward 1..15, then 20, 60, 120, 240
    std::int64_t previousBack = -1;
    for (int k = 1; k <= 15; ++k) {
        const std::int64_t t = BackwardTarget(c, i, static_cast<std::uint32_t>(k) * 45000u);
        std::uint32_t entry = kMask30;
        if (t >= 0)
            entry = (c.Video(t) ? 0x80000000u : 0u) | ((c.Sector(i) - c.Sector(t)) & kMask30);
        Put32(sector, 1353 + (k - 1) * 4, entry);
        previousBack = t;
    }
    static const int backwardOffsets[4] = {1413, 1417, 1421, 1425};
    for (int k = 0; k < 4; ++k) {
        const std::int64_t t = BackwardTarget(c, i, longTimes[k]);
        std::uint32_t entry;
        if (t >= 0) {
            entry = (c.Video(t) ? 0x80000000u : 0u) | (c.VideoIn(t, i) ? 0x40000000u : 0u) |
                    ((c.Sector(i) - c.Sector(t)) & kMask30);
        } else {
            entry = kMask30;
            if (previousBack >= 0 && c.VideoIn(c.lo - 1, previousBack))
                entry = 0x7FFFFFFF;
        }
        Put32(sector, backwardOffsets[k], entry);
        previousBack = t;
    }
    std::uint32_t previousVideo = 0xBFFFFFFFu;
    for (std::int64_t j = i - 1; j >= c.lo; --j)
        if (c.Video(j)) {
            previousVideo = 0x80000000u + ((c.Sector(i) - c.Sector(j)) & kMask30);
            break;
        }
    Put32(sector, 1429, previousVideo);
    for (std::size_t k = 0; k < s.audioSync.size(); ++k) {
        const auto& table = s.audioSync[k];
        std::int64_t v = static_cast<std::size_t>(i) < table.size() ? table[i] : 0;
        const bool negative = v < 0;
        if (negative)
            v = -v;
        else if (s.audioAdjust != 0 && s.audioAdjust < v + c.Sector(i))
            v -= 1;
        if (v > 0x7FFF || v < 1)
            v = 0x7FFF;
        const std::uint32_t word = (negative ? 0x8000u : 0u) | static_cast<std::uint32_t>(v);
        sector[1433 + 2 * k] = static_cast<std::uint8_t>(word >> 8);
        sector[1434 + 2 * k] = static_cast<std::uint8_t>(word);
    }
    for (std::size_t k = 0; k < s.subpictureSync.size(); ++k) {
        const auto& table = s.subpictureSync[k];
        const std::uint32_t value = static_cast<std::size_t>(i) < table.size() ? table[i] : c.Sector(i);
        std::uint32_t entry = 0x7FFFFFFF;
        if (value < c.Sector(i)) {
            std::int64_t l = i;
            while (l > vob.firstVobu && c.Sector(l) > value)
                --l;
            const std::int64_t next = std::min<std::int64_t>(l + 1, static_cast<std::int64_t>(s.sectors.size()) - 1);
            entry = 0x80000000u + (c.Sector(i) - c.Sector(next));
        }
        Put32(sector, 1449 + 4 * static_cast<int>(k), entry);
    }
}

void FixUpVob(const FileState& s, const VobRecord& vob)
{
    if (vob.vobuCount == 0)
        return;
    std::FILE* file = OpenFile(vob.fileName, "r+b");
    if (!file) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "done - cannot open \"%s\" for the fix-up",
                           McUtf16ToUtf8(vob.fileName).c_str());
        return;
    }
    const std::int64_t first = vob.firstVobu;
    const std::int64_t last = std::min<std::int64_t>(first + vob.vobuCount, static_cast<std::int64_t>(s.sectors.size())) - 1;
    std::uint8_t sector[2048];
    for (std::int64_t i = first; i <= last; ++i) {
        NavContext c{s, first, last};
        if (s.cellStarts.size() >= 2) {
            std::int64_t lo = first, hi = last;
            for (std::size_t k = 0; k < s.cellStarts.size(); ++k) {
                if (s.cellStarts[k] <= i)
                    lo = s.cellStarts[k];
                else {
                    hi = static_cast<std::int64_t>(s.cellStarts[k]) - 1;
                    break;
                }
            }
            // A cell never reaches past the file the VOBU lies in.
            c.lo = std::max(lo, first);
            c.hi = std::min(hi, last);
        }
        const long position = static_cast<long>(s.sectors[i]) * 2048L;
        if (std::fseek(file, position, SEEK_SET) != 0 || std::fread(sector, 1, 2048, file) != 2048) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "done - navigation pack not readable");
            break;
        }
        FixUpSector(sector, s, vob, i, c);
        if (std::fseek(file, position, SEEK_SET) != 0 || std::fwrite(sector, 1, 2048, file) != 2048) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "done - navigation pack not writable");
            break;
        }
    }
    std::fclose(file);
}

void FileDone(bufstream_tt* bs, int)
{
    FileState* s = FileOf(bs);
    if (!s)
        return;
    if (!WriteFilled(s))
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "done - short write");
    if (s->file)
        std::fclose(s->file);
    s->file = nullptr;
    if (s->navigation && !s->fixUpDisabled)
        for (const VobRecord& vob : s->vobs)
            FixUpVob(*s, vob);
    delete s;
    bs->state = nullptr;
}

void FileFree(bufstream_tt* bs)
{
    if (!bs)
        return;
    if (bs->state)
        FileDone(bs, 0);
    delete bs;
}

}  // namespace

bufstream_tt* open_file_buf_write(const char16_t* fileName, std::uint32_t bufferSize, McBufstreamMessage message)
{
    auto fail = [message](const char* text) {
        if (message)
            message(text);
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "open_file_buf_write - %s", text);
        return nullptr;
    };
    if (!fileName || bufferSize == 0)
        return fail("BUFSTRM:Unable to open file for writing");
    auto* bs = new (std::nothrow) bufstream_tt{};
    auto* s = new (std::nothrow) FileState;
    if (!bs || !s) {
        delete bs;
        delete s;
        char text[96];
        std::snprintf(text, sizeof text, "BUFSTRM:Unable to allocate %d bytes for bufstream object",
                      static_cast<int>(sizeof(FileState)));
        return fail(text);
    }
    s->fileName = fileName;
    s->streamBlock.reset(new (std::nothrow) char[kStreamBlock]);
    s->file = OpenOutput(s, s->fileName);
    if (!s->file) {
        delete bs;
        delete s;
        return fail("BUFSTRM:Unable to open file for writing");
    }
    s->buffer.reset(new (std::nothrow) std::uint8_t[bufferSize]);
    s->bufferSize = s->buffer ? bufferSize : 0;
    if (!s->buffer) {
        std::fclose(s->file);
        delete bs;
        delete s;
        return fail("BUFSTRM:Unable to allocate the write buffer");
    }
    bs->usable_bytes = FileUsable;
    bs->request = FileRequest;
    bs->confirm = FileConfirm;
    bs->copybytes = FileCopy;
    bs->chunksize = FileChunk;
    bs->auxinfo = FileAux;
    bs->split = FileSplit;
    bs->done = FileDone;
    bs->free = FileFree;
    bs->flags = 1;
    bs->state = s;
    return bs;
}
