// QemQuickTime::Native::ReadAhead: the bytes of a movie's files read with
// unbuffered I/O before they are asked for, so that the reads of the next
// samples are in flight while the caller works on the current ones.
//
// The native reader starts reads where the reads of a track go on (the
// samples after the latest request, chunk by chunk): where the track's
// samples fill the file (pictures, or the sound of a movie without
// pictures) whole windows of the file, kWindow bytes at multiples of
// kWindow, which the samples of the other tracks that lie between them
// share; elsewhere (the sound of a movie read without its pictures) only
// the samples' own regions. Before reading bytes itself the reader asks
// Take for them: bytes that started reads cover are copied from there
// (waiting for a read still on its way), any others are read by the caller
// as before. A started read that fails is dropped, so only a read that needs
// its bytes sees the failure, when it reads them itself.
//
// The reads run on the process's I/O threads (qemos::WindowCache over
// qemos::OverlappedBatch), one request per window into memory on huge pages
// where the system gives them (a direct read into physically contiguous
// memory goes to the disk as one large request instead of one per few
// hundred small pages). kSlots windows or regions are held at most; memory
// is taken at the first started read.
// A slot is used again once every track that reads on has passed it, or
// when it has not been taken from for a while (its reads went elsewhere).
// A slot holds the bytes of one state of the file (its length and last
// write time when the read started): once the file changes, slots of the
// old state are no longer taken from.
//
// One thread at a time uses an object; the destructor (and Clear) waits for
// the reads in flight, so the descriptors must stay open until then.
#pragma once

#include "platform/os/WindowCache.h"

#include <cstdint>

namespace QemQuickTime {
namespace Native {

class ReadAhead {
public:
    static constexpr std::int32_t kWindow = 2 << 20;
    static constexpr int kSlots = 16;
    // Streams are the tracks 1-64 and 0 for the bulk sound of all tracks.
    static constexpr int kStreams = 65;

    ReadAhead();
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading the windows that hold [from, to) of fd, as far as slots
    // are free; false when one of them could not be started.
    bool StartWindows(int fd, std::int64_t from, std::int64_t to);
    // Starts reading [offset, offset + length) of fd (multiples of 4096), in
    // pieces of at most kWindow, unless started reads cover it.
    bool StartRegion(int fd, std::int64_t offset, std::int64_t length);
    // Wanted bytes [from, to) of a stream that reads on.
    struct Piece {
        std::int64_t from = 0, to = 0;
    };
    // Starts reading the next pieces of a stream of fd (in file order):
    // whole windows over them when they fill at least a quarter of the bytes
    // they span; else their own aligned regions, unless another stream of
    // fd that reads on reads windows (which pass over the bytes of the
    // streams whose samples lie between its own).
    void StartPieces(int stream, int fd, const Piece* pieces, int count);
    // Copies [from, from + count) of fd to destination when started reads
    // cover all of it (waiting for them): the bytes copied, fewer when the
    // file ends first; -1 when they do not cover it or a read of it failed.
    std::int64_t Take(int fd, std::int64_t from, std::int64_t count, void* destination);
    // Where a stream that reads on has got to in fd (the start of its latest
    // read): slots wholly before every such stream's place are free again.
    // position -1: the stream does not read on.
    void SetPosition(int stream, int fd, std::int64_t position);
    // Waits for every read in flight and forgets all slots.
    void Clear();

    // Takes served, and reads started (tests, benchmarks).
    std::int64_t Hits() const { return mHits; }
    std::int64_t Started() const { return mStarted; }

private:
    struct Stream {
        int fd = -1;
        std::int64_t position = -1;
        std::int64_t clock = 0;
        bool windows = false;  // its reads ahead are windows
    };

    // A slot free for a read of fd, or -1.
    int FreeSlot(int fd);
    bool StartRead(int slot, int fd, std::int64_t offset, std::int64_t length);

    qemos::WindowCache mSlots;
    Stream mStreams[kStreams];
    std::int64_t mClock = 0;
    std::int64_t mHits = 0;
    std::int64_t mStarted = 0;
};

}  // namespace Native
}  // namespace QemQuickTime
