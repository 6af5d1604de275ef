/*
 * Two kinds of bufstream_tt are implemented here as tables of callbacks over a state pointer: a
 * memory ring with a write side and a read side, and a file writer that can split its output and
 * patch navigation packs afterwards. A writer either asks for a block with request, fills it and
 * confirms it, or hands bytes over with copybytes. In the ring both sides share one McRing, and a
 * guard area in front of the data lets a block that crosses the wrap still be contiguous. In the
 * file stream, confirmed bytes gather in a buffer, go to a BlockWriter, and auxinfo calls collect
 * tables of VOBUs, cells and sync values. Finishing writes the rest, closes the file and only then
 * reopens each file to rewrite its packs from those tables.
 */
#include "omek/codec/McBufstreams.h"

#include "omek/codec/OmekCodecLog.h"
#include "platform/os/AlignedMemory.h"
#include "platform/os/BlockWriter.h"
#include "platform/os/FileHandle.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------
// Ring bufstream

namespace {

// Valid for both the output and the input side, since McRingBufstreamNew gives them the same state
// pointer.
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

// Hands out a contiguous block of n bytes without moving write; RingCommit does that. The offset
// given out is kept in pending, so a commit can tell a block in place from one that was laid over
// the guard area.
std::uint8_t* RingReserve(McRing& r, std::uint32_t n)
{
    // The rewind also decides whether a block fits. With data space 4 to 20 and both positions at
    // 15, a request for 8 finds room 5, which is not below the guard of 4, and would be refused;
    // from the start it has 16 bytes.
    RingRewindIfEmpty(r);
    std::uint32_t begin = r.write;
    if (r.write >= r.read) {
        const std::uint32_t room = r.end - r.write;
        const std::uint32_t guard = r.start;
        if (room < n) {
            // Crossing the wrap is refused when nothing has been read from the front yet, when the
            // tail and the freed front together don't exceed n (one byte must stay free, as equal
            // positions mean empty), or when the tail is too long for the guard.
            if (r.read == r.start || room + (r.read - r.start) <= n || room >= guard) {
                r.pending = 0;
                return nullptr;
            }
            // The block starts in the guard so that its first room bytes lie just before start and
            // the rest falls on its final place. With start 4, end 20, write 18, read 10 and n 5,
            // room is 2 and the block covers 2 to 6.
            begin = r.start - room;
        }
    } else if (n >= r.read - r.write) {
        r.pending = 0;
        return nullptr;
    }
    r.pending = begin;
    return r.memory + begin;
}

// Makes n bytes of the last reserved block readable. n may be smaller than what was reserved, but
// it is not checked against it, so a caller must not confirm more than it asked for.
std::uint32_t RingCommit(McRing& r, std::uint32_t n)
{
    // A differing offset means that the block was laid over the guard, and the part in front of
    // start has to go to the end of the ring, where a reader expects it.
    if (r.pending != r.write) {
        // Continuing the example of write 18 and pending 2: a commit of 5 moves bytes 2 and 3 to
        // 18 and 19, leaves 4 to 6 where they are and sets write to 7. A commit of 1 doesn't reach
        // start, so one byte moves to 18 and write becomes 19.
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

// Copies as much as fits and returns that count, which may be less than n or 0. Unlike RingReserve
// it needs no contiguous space, so it splits the data at the wrap and leaves the guard alone.
std::uint32_t RingCopyIn(McRing& r, const std::uint8_t* p, std::uint32_t n)
{
    RingRewindIfEmpty(r);
    n = std::min(n, McRingFreeSpace(r));
    std::uint32_t done = 0;
    while (done < n) {
        // write may rest exactly at end after a commit or copy that filled the tail. Wrapping is
        // put off until more bytes come, because with read at start an early wrap would make a
        // full ring look empty.
        if (r.write >= r.end)
            r.write = r.start;
        const std::uint32_t part = std::min(n - done, r.end - r.write);
        std::memcpy(r.memory + r.write, p + done, part);
        r.write += part;
        done += part;
    }
    return n;
}

// Gives a contiguous view of the next n bytes without consuming them, or null when fewer are
// there. RingReadCommit consumes them.
std::uint8_t* RingReadReserve(McRing& r, std::uint32_t n)
{
    // The unread bytes are split by the wrap and the part before end is too short, so that part is
    // moved in front of start, where it joins the rest. With start 4, end 20, read 18, write 7 and
    // n 4, bytes 18 and 19 go to 2 and 3, read becomes 2 and the block is 2 to 5.
    if (r.write < r.read && r.end - r.read < n) {
        const std::uint32_t tail = r.end - r.read;
        if (tail > r.start)
            return nullptr;
        std::memmove(r.memory + (r.start - tail), r.memory + r.read, tail);
        // read now lies inside the guard, below start, and stays valid there even when the request
        // is then refused for too few bytes. The space functions count from it as from any other
        // position.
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
    // Limiting n to the used bytes keeps read from overtaking write.
    n = std::min(n, McRingUsedSpace(r));
    r.read += n;
    // A position exactly at end is left there; McRingUsedSpace then counts no tail and only the
    // bytes from start to write. A position past end carries its excess over to start.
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
// Reports the guard length, one less than the chunk given to McRingBufstreamNew, or 0 for a chunk
// of 0 or 1. A block up to this length is not refused on either side for want of guard, only for
// want of space or data.
std::uint32_t Chunk(bufstream_tt* bs) { return RingOf(bs)->ring.start; }
// Passes the writer's side information to the handler on the reading side. InAux, which is set at
// creation and ignores it, answers 0 until another handler is put into input.auxinfo.
int OutAux(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* ptr, std::uint32_t size)
{
    bufstream_tt* in = &RingOf(bs)->input;
    return in->auxinfo ? in->auxinfo(in, offset, id, ptr, size) : 0;
}
void Nothing(bufstream_tt*, int) {}

std::uint32_t InUsable(bufstream_tt* bs) { return McRingUsedSpace(RingOf(bs)->ring); }
std::uint8_t* InRequest(bufstream_tt* bs, std::uint32_t n) { return RingReadReserve(RingOf(bs)->ring, n); }
std::uint32_t InConfirm(bufstream_tt* bs, std::uint32_t n) { return RingReadCommit(RingOf(bs)->ring, n); }
// All or nothing: when fewer than n bytes are there, nothing is consumed and 0 comes back, in
// contrast to the partial copy on the writing side.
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

// Counts the bytes that can still be written, in up to two pieces. One byte is given up when the
// free space ends at read, because equal positions mean an empty ring. A fresh ring with data
// space 4 to 20 has all 16 bytes free, as write may then stop at end; with read at 10 and write at
// 18 it is 2 + 5 = 7.
std::uint32_t McRingFreeSpace(const McRing& r)
{
    if (r.read > r.write)
        return r.read - r.write - 1;
    return (r.end - r.write) + (r.read > r.start ? r.read - r.start - 1 : 0);
}

// With write behind read the unread bytes are the tail up to end plus the front from start.
// Neither term counts the guard, as read lies in it only while write is not behind read.
std::uint32_t McRingUsedSpace(const McRing& r)
{
    if (r.write >= r.read)
        return r.write - r.read;
    return (r.end - r.read) + (r.write - r.start);
}

// Creates a ring with its two bufstreams in one object; null on a capacity of 0 or below chunk, or
// when memory runs out. The caller owns the result and gives it back with McRingBufstreamRelease,
// as done does nothing on either side.
McRingBufstream* McRingBufstreamNew(std::uint32_t capacity, std::uint32_t chunk, void* owner)
{
    if (capacity < chunk || capacity == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_BUFSTRM_SOURCE "McRingBufstreamNew - capacity < chunk");
        return nullptr;
    }
    auto* object = new (std::nothrow) McRingBufstream{};
    // One byte less than a chunk is enough: a read of chunk bytes is moved only if at least its
    // last byte lies behind the wrap.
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
    // Offsets count from the beginning of the allocation, so the guard is 0 to start and the data
    // start to end. For capacity 16 and chunk 5 that gives start 4, end 20 and 20 bytes in all.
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
    // Set to 1 on the bufstreams that are written to, here and in open_file_buf_write, and to 0 on
    // the reading side.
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

// Both bufstreams are part of the object, so pointers to either end with it, as do blocks handed
// out by request. Null is allowed.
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
        // Each further byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Codes above 16 bits become a surrogate pair. 0x1F600 leaves 0xF600, whose upper bits
        // give 0xD83D and whose lower ten give 0xDE00.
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
        // A high surrogate takes the next unit with it, which is why i moves on once more. As the
        // last unit of the text it has no partner and is encoded alone in three bytes.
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

// One output file and its share of the VOBU tables, which run on across splits. firstVobu is an
// index into those tables, while the sector numbers stored there count from the beginning of this
// file.
struct VobRecord {
    std::uint32_t firstVobu = 0;
    std::uint32_t vobuCount = 0;
    std::uint32_t endTime = 0;  // 90 kHz
    std::u16string fileName;
};

// The bytes of each file go to the disk through the I/O layer's write
// path (qemos::BlockWriter: aligned blocks written behind the stream with
// unbuffered overlapped I/O); a write the disk refuses fails the file, and
// the stream with it.
struct FileState {
    std::unique_ptr<qemos::BlockWriter> file;
    std::int64_t put = 0;   // bytes of the current file handed to its writer
    // A file of the stream could not be written: set by the thread that
    // writes (the multiplexer's), asked by the writer's (McFileBufstreamFailed).
    std::atomic<bool> failed{false};
    bool finished = false;  // FileFinish ran
    // The reserve/commit buffer, left uninitialised: a writer that only
    // copies (the multiplexer) never touches its pages.
    std::unique_ptr<std::uint8_t[]> buffer;
    // 0 without a buffer, so that FileUsable and FileRequest then offer nothing.
    std::uint32_t bufferSize = 0;
    // Bytes confirmed but not yet given to the file's writer; they lie at the beginning of the
    // buffer and belong behind the put bytes.
    std::uint32_t filled = 0;
    // When the first of the filled bytes came: they go to the file's
    // writer within a quarter of a second, so that a reader of the growing
    // file finds them, however slowly the buffer fills.
    std::chrono::steady_clock::time_point filledSince;
    // Bytes the stream has taken for the current file, including those still in the buffer: put
    // plus filled as long as no write fails. It is what MPEG_AUX_BYTE_COUNT reports and starts at
    // 0 again with each split.
    std::int64_t written = 0;
    // 0 while the stream is in the file it was opened with; afterwards the number in the current
    // file's name.
    std::int32_t splitCount = 0;
    std::u16string fileName;
    // The parts of the first file's name, set at the first split and used for the names after it.
    std::u16string splitBase, splitExtension;
    bool navigation = false, fixUpDisabled = false, highlightEndTimes = false;
    // One entry per VOBU in each, always added together, so that one index serves all three. Bit 0
    // of a flag word says that the VOBU has video.
    std::vector<std::uint32_t> sectors, durations, vobuFlags;
    // Index of the first VOBU of each cell. The values don't decrease, as each is the table size
    // at the time of the call, and FixUpVob relies on that order.
    std::vector<std::uint32_t> cellStarts;
    // One table per audio stream, read with the VOBU index, so a stream's values must come in the
    // order of the VOBUs with none left out.
    std::vector<std::vector<std::int32_t>> audioSync;
    std::int32_t audioAdjust = 0;
    std::vector<std::vector<std::uint32_t>> subpictureSync;
    std::vector<VobRecord> vobs;  // in chain order; the last one is current
};

FileState* FileOf(bufstream_tt* bs)
{
    return bs ? static_cast<FileState*>(bs->state) : nullptr;
}

// A failure of the stream's file, logged once: the call the disk refused
// and its reason.
void FileFailed(FileState* s, const char* what)
{
    if (s->failed)
        return;
    s->failed = true;
    const int error = s->file ? s->file->Error() : 0;
    GlobalOmekLog.Logf(OmekLogError, error, OMEK_BUFSTRM_SOURCE "%s - %s of \"%s\" failed: %s", what,
                       s->file && *s->file->FailedCall() ? s->file->FailedCall() : "a write",
                       McUtf16ToUtf8(s->fileName).c_str(), error ? std::strerror(error) : "no reason given");
}

// Creates (or truncates) a file of the bufstream; null when it cannot be.
std::unique_ptr<qemos::BlockWriter> OpenOutput(const std::u16string& name)
{
    std::unique_ptr<qemos::BlockWriter> file(new (std::nothrow) qemos::BlockWriter(McUtf16ToUtf8(name), true));
    if (file && !file->IsReady())
        file.reset();
    // A reader of the growing file knows from the mark that its end is not
    // the stream's (a picture there may be cut off); the mark goes with the
    // writer's descriptor at the close.
    if (file)
        if (const int error = qemos::MarkBeingWritten(file->Descriptor()))
            GlobalOmekLog.Logf(OmekLogTrace, error, OMEK_BUFSTRM_SOURCE "OpenOutput - \"%s\" not marked as being written",
                               McUtf16ToUtf8(name).c_str());
    return file;
}

// Appends to the current file at offset put. Nothing is written once the stream has failed, so no
// later bytes follow a gap.
bool Put(FileState* s, const std::uint8_t* bytes, std::uint32_t n)
{
    if (n == 0)
        return true;
    if (!s->file || s->failed)
        return false;
    if (!s->file->Write(bytes, n, s->put)) {
        FileFailed(s, "write");
        return false;
    }
    s->put += n;
    return true;
}

bool WriteFilled(FileState* s)
{
    if (s->filled == 0)
        return true;
    const bool whole = Put(s, s->buffer.get(), s->filled);
    // The buffer is emptied even when the write failed. The bytes are lost then, and the failed
    // flag is what tells of it.
    s->filled = 0;
    return whole;
}

// Ends the current file: everything on the disk, the file cut to the
// bytes written and closed; false when a write of it failed.
bool CloseOutput(FileState* s)
{
    // With no file open there is nothing to end, and the answer is the state of the stream so far.
    if (!s->file)
        return !s->failed;
    const bool ok = s->file->Finish(s->put);
    if (!ok)
        FileFailed(s, "done");
    s->file.reset();
    s->put = 0;
    return ok && !s->failed;
}

std::uint32_t FileUsable(bufstream_tt* bs)
{
    FileState* s = FileOf(bs);
    return s ? s->bufferSize - s->filled : 0;
}

// Offers space behind the filled bytes, or, when n doesn't fit there, writes those out and offers
// the whole buffer. With a buffer of 4096 and 4000 filled, a request for 200 empties the buffer
// and returns its beginning, although FileUsable reported 96.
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
    // Limits the count to what the buffer can hold behind the filled bytes.
    n = std::min<std::uint32_t>(n, s->bufferSize - s->filled);
    const auto now = std::chrono::steady_clock::now();
    // The age counts from the first byte after the buffer was emptied and is looked at when a
    // confirm comes in, not by a timer of its own.
    if (s->filled == 0)
        s->filledSince = now;
    s->filled += n;
    s->written += n;
    // A write that fails fails the stream (FileFailed), as at a full buffer.
    if (s->filled > 0 && now - s->filledSince >= std::chrono::milliseconds(250))
        WriteFilled(s);
    return n;
}

std::uint32_t FileCopy(bufstream_tt* bs, std::uint8_t* p, std::uint32_t n)
{
    FileState* s = FileOf(bs);
    if (!s || !s->file || (n && !p))
        return 0;
    // Buffered bytes came earlier in the stream, so they must go out before p, which bypasses the
    // buffer. A failure of either counts as nothing taken.
    if (!WriteFilled(s) || !Put(s, p, n))
        return 0;
    s->written += static_cast<std::int64_t>(n);
    return n;
}

std::uint32_t FileChunk(bufstream_tt* bs)
{
    FileState* s = FileOf(bs);
    return s ? s->bufferSize : 0;
}

// Pads the number to three digits and lets it grow beyond that: base "film", number 7 and
// extension ".mpg" give "film007.mpg", and number 1000 gives "film1000.mpg".
std::u16string SplitName(const std::u16string& base, int number, const std::u16string& extension)
{
    int digits = 3;
    for (long long limit = 1000; number >= limit && digits < 10; limit *= 10)
        ++digits;
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", digits, number);
    return base + McUtf8ToUtf16(text) + extension;
}

// Ends the current file and goes on in a new, numbered one; 0 on success, -1 otherwise. "film.mpg"
// keeps its name and is followed by "film001.mpg" and "film002.mpg".
int FileSplit(bufstream_tt* bs)
{
    FileState* s = FileOf(bs);
    if (!s)
        return -1;
    // The result can be ignored: a failed write sets the failed flag, and CloseOutput then returns
    // false.
    WriteFilled(s);
    if (!CloseOutput(s) || s->splitCount < 0)
        return -1;
    // The name is taken apart only once, since fileName is replaced below. Dividing it again at
    // the second split would put a number behind a number.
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
    s->file = OpenOutput(next);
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
        // The new file's VOBUs begin at the next table entry, and the ones announced from now on
        // are counted in this record, the last in vobs.
        record.firstVobu = static_cast<std::uint32_t>(s->sectors.size());
        record.fileName = next;
        s->vobs.push_back(record);
    }
    return 0;
}

// Reserves the tables to their full limits at once, so the later additions, which FileAux bounds
// by the same limits, need no new memory. The flag is set last; after a failed allocation the
// stream goes on without navigation and ignores most of its calls.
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

// Answers 0 for most requests, also for unknown ids and for data that is missing or too small. A
// failed split, a name that doesn't fit and a stream beyond the limit give -1, and the two
// requests that add a stream return its index.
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
        // What was handed to the file (not what waits in the stream's own
        // buffer) is on the disk, the file cut to those bytes (a reader of
        // the growing file sees no zeros of a last unit).
        if (s->file && !s->file->Flush())
            FileFailed(s, "flush");
        else if (s->file) {
            const int error = qemos::TruncateFile(s->file->Descriptor(), s->put);
            if (error != 0) {
                qemos::NoteInScope(qemos::MakeFailure(qemos::DescriptorPath(s->file->Descriptor()), "ftruncate()", error, true));
                FileFailed(s, "flush");
            }
        }
        return 0;
    case MPEG_AUX_SPLIT:
        return FileSplit(bs);
    case MPEG_AUX_SPLIT_COUNT:
        if (ptr && size >= 4)
            std::memcpy(ptr, &s->splitCount, 4);
        return 0;
    case MPEG_AUX_FILE_NAME: {
        // Size in bytes with the terminating zero: a name of five units needs 12.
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
            // Sector, duration and flags, in this order. The sector counts from the beginning of
            // the current file, as FixUpVob multiplies it by 2048 to find the pack.
            std::memcpy(v, ptr, 12);
            s->sectors.push_back(v[0]);
            s->durations.push_back(v[1]);
            s->vobuFlags.push_back(v[2]);
            ++s->vobs.back().vobuCount;
        }
        return 0;
    case MPEG_AUX_NAV_END_TIME:
        // Each call replaces the end time of the current file, so the last one before a split or
        // the finish counts.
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
        // The cell begins with the next VOBU to be announced, so this call has to come before that
        // VOBU's.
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
        // The index of the new stream, which the sync calls pass back as their first value.
        return static_cast<int>(count);
    }
    case MPEG_AUX_NAV_AUDIO_SYNC:
    case MPEG_AUX_NAV_SUBPIC_SYNC: {
        if (!ptr || size != 8)
            return 0;
        std::int32_t v[2];
        std::memcpy(v, ptr, 8);
        // The first value picks the stream and the second is appended to its table. Without
        // navigation there are no streams, so the range check drops the pair.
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

// Read access to the VOBU tables for one fix-up, with the range that searches may not leave.
// Positions are table indexes, not sectors.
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

// The low 30 bits of an entry hold the distance in sectors, and all of them set means no target.
// The two bits above are flags.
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

// Starts at the VOBU before i, whose own duration doesn't count here. With 30000 for each, t =
// 45000 gives i - 2.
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

// Fills the fields of VOBU i's pack that depend on other VOBUs or on the end time, which are known
// only once the file is complete. Distances are in sectors, bit 31 of an entry marks a target with
// video, and the rest of the sector stays as it was read.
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
    // Steps of 45000 ticks, half a second at 90 kHz. The entries lie with the farthest first: step
    // 15 at 1285 and step 1 at 1341.
    for (int k = 1; k <= 15; ++k) {
        const std::int64_t t = ForwardTarget(c, i, static_cast<std::uint32_t>(k) * 45000u);
        std::uint32_t entry = kMask30;
        if (t >= 0)
            entry = (c.Video(t) ? 0x80000000u : 0u) | ((c.Sector(t) - c.Sector(i)) & kMask30);
        Put32(sector, 1285 + (15 - k) * 4, entry);
        previous = t >= 0 ? t : 0;
    }
    // 20, 60, 120 and 240 of the half-second steps. Their forward entries continue below step 15,
    // from 1281 down to 1269.
    static const std::uint32_t longTimes[4] = {900000, 2700000, 5400000, 10800000};
    static const int forwardOffsets[4] = {1281, 1277, 1273, 1269};
    for (int k = 0; k < 4; ++k) {
        const std::int64_t t = ForwardTarget(c, i, longTimes[k]);
        std::uint32_t entry;
        if (t >= 0) {
            // The long steps also set bit 30 when a VOBU with video lies between i and the target.
            entry = (c.Video(t) ? 0x80000000u : 0u) | (c.VideoIn(i, t) ? 0x40000000u : 0u) |
                    ((c.Sector(t) - c.Sector(i)) & kMask30);
        } else {
            entry = kMask30;
            // The step runs past the range, but the step before it still had a target and video
            // follows that one, so bit 30 is set along with the empty distance. previous drops to
            // 0 after a miss, so the longer steps behind it get the plain empty entry.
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
        // Backward entries lie with the nearest first, step 1 at 1353 and step 15 at 1409, and the
        // long steps follow from 1413.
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
            // The mirror of the forward case, looking for video from the beginning of the range up
            // to the last target found. Here -1 stands for none.
            if (previousBack >= 0 && c.VideoIn(c.lo - 1, previousBack))
                entry = 0x7FFFFFFF;
        }
        Put32(sector, backwardOffsets[k], entry);
        previousBack = t;
    }
    std::uint32_t previousVideo = 0xBFFFFFFFu;
    // Looks past neighbours without video until one with video turns up or the range ends, which
    // leaves the empty entry.
    for (std::int64_t j = i - 1; j >= c.lo; --j)
        if (c.Video(j)) {
            previousVideo = 0x80000000u + ((c.Sector(i) - c.Sector(j)) & kMask30);
            break;
        }
    Put32(sector, 1429, previousVideo);
    for (std::size_t k = 0; k < s.audioSync.size(); ++k) {
        const auto& table = s.audioSync[k];
        // A table shorter than the VOBU list gives 0 here, which becomes the empty value 0x7FFF
        // below.
        std::int64_t v = static_cast<std::size_t>(i) < table.size() ? table[i] : 0;
        const bool negative = v < 0;
        if (negative)
            v = -v;
        else if (s.audioAdjust != 0 && s.audioAdjust < v + c.Sector(i))
            v -= 1;
        if (v > 0x7FFF || v < 1)
            v = 0x7FFF;
        // Sign and magnitude, not two's complement: -5 is stored as 0x8005. Two bytes per stream
        // from 1433 leave room for eight before the subpicture entries at 1449.
        const std::uint32_t word = (negative ? 0x8000u : 0u) | static_cast<std::uint32_t>(v);
        sector[1433 + 2 * k] = static_cast<std::uint8_t>(word >> 8);
        sector[1434 + 2 * k] = static_cast<std::uint8_t>(word);
    }
    for (std::size_t k = 0; k < s.subpictureSync.size(); ++k) {
        const auto& table = s.subpictureSync[k];
        // The table holds sectors, not distances. A missing entry counts as the VOBU's own sector
        // and so yields the empty entry.
        const std::uint32_t value = static_cast<std::size_t>(i) < table.size() ? table[i] : c.Sector(i);
        std::uint32_t entry = 0x7FFFFFFF;
        if (value < c.Sector(i)) {
            // Goes back to the last VOBU that begins at or before the value, and the entry points
            // to the one after it. With sectors 0, 100, 200 and 300, i = 3 and a value of 150, l
            // stops at 1 and the distance is 300 - 200 = 100.
            std::int64_t l = i;
            while (l > vob.firstVobu && c.Sector(l) > value)
                --l;
            const std::int64_t next = std::min<std::int64_t>(l + 1, static_cast<std::int64_t>(s.sectors.size()) - 1);
            entry = 0x80000000u + (c.Sector(i) - c.Sector(next));
        }
        Put32(sector, 1449 + 4 * static_cast<int>(k), entry);
    }
}

// One navigation pack of a finished file, read and written back through
// the I/O layer in the whole unit that holds it.
class PackAccess {
public:
    // Opens the existing file for direct access, which is why reads and writes go through one
    // aligned buffer of a whole unit. Errors are kept in mError and asked for with IsOpen, since
    // the constructor doesn't report them otherwise.
    explicit PackAccess(const std::u16string& name) : mName(McUtf16ToUtf8(name))
    {
        qemos::FileOpenRequest request;
        request.read = true;
        request.write = true;
        request.creation = qemos::FileOpenRequest::OpenExisting;
        request.direct = true;
        bool direct = false;
        mError = qemos::OpenFile(mName, request, mFd, direct);
        if (mError != 0) {
            mFd = -1;
            mFailures.Note(qemos::MakeFailure(mName, "open()", mError, true));
            return;
        }
        mError = qemos::FileLength(mFd, mLength);
        if (mError != 0)
            mFailures.Note(qemos::MakeFailure(mName, "fstat()", mError, true));
        std::size_t made = 0;
        mUnit = static_cast<std::uint8_t*>(qemos::AllocateAligned(std::size_t(qemos::kTransferUnit),
                                                                  std::size_t(qemos::kTransferUnit), &made));
        if (!mUnit && mError == 0)
            mError = ENOMEM;
    }
    ~PackAccess()
    {
        Close();
        std::free(mUnit);
    }
    // The first error stays in mError, so after it each further Read and Write is refused.
    bool IsOpen() const { return mFd >= 0 && mUnit && mError == 0; }
    const std::string& Name() const { return mName; }
    int Error() const { return mError; }

    // The 2048 bytes at position into sector.
    bool Read(std::int64_t position, std::uint8_t* sector)
    {
        // A pack must lie completely within the file as it was at opening. The copy below also
        // counts on a transfer unit being a multiple of 2048, so that no pack lies across two
        // units.
        if (!IsOpen() || position < 0 || position + 2048 > mLength || !Load(qemos::UnitsDown(position)))
            return false;
        std::memcpy(sector, mUnit + (position - mAt), 2048);
        return true;
    }
    bool Write(std::int64_t position, const std::uint8_t* sector)
    {
        // Usually the unit is still there from the Read before it. Loading it is needed otherwise,
        // because the whole unit is written and its other bytes have to be the file's.
        if (!IsOpen() || !Load(qemos::UnitsDown(position)))
            return false;
        std::memcpy(mUnit + (position - mAt), sector, 2048);
        int error = 0;
        const std::int64_t done = qemos::TransferNow(mFd, mUnit, std::size_t(qemos::kTransferUnit), mAt, true, &error);
        if (error != 0 || done != qemos::kTransferUnit) {
            mError = error != 0 ? error : EIO;
            mFailures.Note(qemos::MakeFailure(mName, "pwrite()", mError, true, mAt + done, qemos::kTransferUnit - done));
            return false;
        }
        // A whole unit goes to the disk: the last one of a file that ends
        // inside a unit is cut back when the file closes.
        mExtended = mExtended || mAt + qemos::kTransferUnit > mLength;
        return true;
    }
    // Cuts the file back to its length where a unit went past it, and
    // closes it; false when either failed, or anything before.
    bool Close()
    {
        // Lets the destructor call this again after an explicit Close without a second close of
        // the descriptor.
        if (mFd < 0)
            return mError == 0;
        // The cut needs the open descriptor, so it comes before the close. After an error it is
        // skipped, and the result is false in any case.
        if (mExtended && mError == 0) {
            const int error = qemos::TruncateFile(mFd, mLength);
            if (error != 0) {
                mFailures.Note(qemos::MakeFailure(mName, "ftruncate()", error, true));
                mError = error;
            }
        }
        const int error = qemos::CloseFile(mFd);
        mFd = -1;
        if (error != 0 && mError == 0) {
            mFailures.Note(qemos::MakeFailure(mName, "close()", error, true));
            mError = error;
        }
        return mError == 0;
    }

private:
    bool Load(std::int64_t at)
    {
        // Neighbouring packs in one unit are served from the buffer, which holds the changes
        // already made by Write.
        if (at == mAt)
            return true;
        int error = 0;
        const std::int64_t got = qemos::TransferNow(mFd, mUnit, std::size_t(qemos::kTransferUnit), at, false, &error);
        if (error != 0) {
            // A failed read may have left anything in the buffer, so it no longer counts as a
            // loaded unit.
            mAt = -1;
            mError = error;
            // The writer's read back of what it wrote: its failure.
            mFailures.Note(qemos::MakeFailure(mName, "pread()", error, true, at + got, qemos::kTransferUnit - got));
            return false;
        }
        // The last unit of a file may be read short; the zeros replace what an earlier unit left
        // there.
        std::memset(mUnit + got, 0, std::size_t(qemos::kTransferUnit - got));
        mAt = at;
        return true;
    }

    std::string mName;
    int mFd = -1;
    int mError = 0;
    std::int64_t mLength = 0;
    std::uint8_t* mUnit = nullptr;
    std::int64_t mAt = -1;  // the file offset of the unit in mUnit
    bool mExtended = false;
    qemos::FailureRecord mFailures{qemos::FailureScope::Current()};
};

// Rewrites the navigation pack of each VOBU of one file. It stops at the first pack that can't be
// read or written, and still closes the file.
bool FixUpVob(const FileState& s, const VobRecord& vob)
{
    if (vob.vobuCount == 0)
        return true;
    PackAccess file(vob.fileName);
    if (!file.IsOpen()) {
        GlobalOmekLog.Logf(OmekLogError, file.Error(), OMEK_BUFSTRM_SOURCE "done - cannot open \"%s\" for the fix-up: %s",
                           file.Name().c_str(), std::strerror(file.Error() ? file.Error() : EIO));
        return false;
    }
    const std::int64_t first = vob.firstVobu;
    // Inclusive, and limited to the entries that exist in the tables.
    const std::int64_t last = std::min<std::int64_t>(first + vob.vobuCount, static_cast<std::int64_t>(s.sectors.size())) - 1;
    std::uint8_t sector[2048];
    bool ok = true;
    for (std::int64_t i = first; i <= last; ++i) {
        NavContext c{s, first, last};
        // With two or more cells a search stays inside the VOBU's own cell; otherwise the whole
        // file is the range. Cell starts 0, 10 and 25 give VOBU 12 the range 10 to 24, and if the
        // file begins at VOBU 11 the range is 11 to 24.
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
        const std::int64_t position = static_cast<std::int64_t>(s.sectors[i]) * 2048;
        if (!file.Read(position, sector)) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "done - navigation pack not readable");
            ok = false;
            break;
        }
        FixUpSector(sector, s, vob, i, c);
        if (!file.Write(position, sector)) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "done - navigation pack not writable");
            ok = false;
            break;
        }
    }
    if (!file.Close()) {
        GlobalOmekLog.Logf(OmekLogError, file.Error(), OMEK_BUFSTRM_SOURCE "done - \"%s\" not finished: %s",
                           file.Name().c_str(), std::strerror(file.Error()));
        ok = false;
    }
    return ok;
}

// Writes what the stream holds, ends its file and fixes up the navigation
// packs of its files; false when any of it failed. Runs once.
bool FileFinish(FileState* s)
{
    if (s->finished)
        return !s->failed;
    // Set before the work, so that done after an explicit finish doesn't write or fix up a second
    // time.
    s->finished = true;
    if (!WriteFilled(s))
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BUFSTRM_SOURCE "done - short write");
    bool ok = CloseOutput(s);
    // The fix-up opens the files anew, so it has to wait until the writer has put everything on
    // the disk and closed. A file that fails doesn't keep the others from being fixed up.
    if (ok && s->navigation && !s->fixUpDisabled)
        for (const VobRecord& vob : s->vobs)
            if (!FixUpVob(*s, vob))
                ok = false;
    if (!ok)
        s->failed = true;
    return ok;
}

// Finishes the stream and frees its state, but not bs. The null state makes the other callbacks
// answer with 0, null or -1 from then on.
void FileDone(bufstream_tt* bs, int)
{
    FileState* s = FileOf(bs);
    if (!s)
        return;
    FileFinish(s);
    delete s;
    bs->state = nullptr;
}

void FileFree(bufstream_tt* bs)
{
    if (!bs)
        return;
    // done may have run already and left a null state; then just the bufstream itself is deleted.
    if (bs->state)
        FileDone(bs, 0);
    delete bs;
}

}  // namespace

// Ends the file while the state lives on, so that the outcome can be asked for; done or free must
// still follow. Null and other kinds of bufstream give true.
bool McFileBufstreamFinish(bufstream_tt* bs)
{
    FileState* s = bs && bs->done == FileDone ? FileOf(bs) : nullptr;
    return s ? FileFinish(s) : true;
}

bool McFileBufstreamFailed(bufstream_tt* bs)
{
    // The done callback serves as the mark of a file bufstream, because state points to another
    // type in a ring. After done the state is gone and the answer is false, so a caller has to ask
    // before.
    FileState* s = bs && bs->done == FileDone ? FileOf(bs) : nullptr;
    return s && s->failed;
}

// Creates the file, or truncates an existing one, and returns a bufstream that the caller ends
// with its free callback. Any failure gives null, after the text went to message, if there is one,
// and to the log.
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
        // The text lives on the stack, so a message handler must copy it if it wants to keep it.
        char text[96];
        std::snprintf(text, sizeof text, "BUFSTRM:Unable to allocate %d bytes for bufstream object",
                      static_cast<int>(sizeof(FileState)));
        return fail(text);
    }
    s->fileName = fileName;
    s->file = OpenOutput(s->fileName);
    if (!s->file) {
        delete bs;
        delete s;
        return fail("BUFSTRM:Unable to open file for writing");
    }
    s->buffer.reset(new (std::nothrow) std::uint8_t[bufferSize]);
    s->bufferSize = s->buffer ? bufferSize : 0;
    if (!s->buffer) {
        s->file.reset();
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
    // From here on bs owns the state, and FileDone deletes it.
    bs->state = s;
    return bs;
}
