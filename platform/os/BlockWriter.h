// qemos::BlockWriter: the writes of a recording gathered into aligned
// blocks in memory and written with unbuffered overlapped I/O
// (OverlappedBatch, so the transfer fault hook reaches every transfer), so
// that the recording does not wait on each write.
//
// The file is cut into blocks of kBlock bytes. A write puts its bytes into
// the blocks it touches (a block not in memory that holds bytes written
// before is read back from the file first; a block beyond them reads as
// zeros: a gap a write leaves, and the rest of the last unit that goes to
// the disk, are cleared when they are reached, so a block's memory is never
// cleared whole). A block is queued for the disk when the end of the
// written bytes moves past it, and the whole units of the end block once
// kStream bytes of them changed and no transfer is on its way (else they
// gather for the next one: a request costs this disk about as much as a
// large one), so the disk writes while the recording fills the next
// units; a write waits only for the units being written now. A change
// behind the end (a slot filled late, a map written again) is written,
// those units only, at the next Push or Flush, or when its block must
// leave memory; a change into units on their way to the disk is kept
// aside (up to kPatchBytes) and put in when they have gone, so that it
// does not wait for the disk. The changed ranges of the queued blocks go to the I/O
// threads in file order, at most kInFlight at once (a flush writes on the
// calling thread beside them); at most kBlocks blocks stay in memory: a
// write that needs another waits until one is on the disk (the disk sets
// the pace, not each write). Flush writes everything and waits for it:
// the last unit, not yet whole, goes through the page cache with the
// bytes written alone (direct I/O writes whole units, and its zeros at the
// end would be read as the recording's); it goes again, whole, once it is
// filled. At the end (Finish) it goes filled up with zeros and the file is
// cut to length.
//
// A transfer the disk refuses fails the writer: every later Flush and
// Finish returns false, and FailedCall, Error and WriteFailure say what
// failed. A refused append cuts the file there at its end, and every later
// Write returns false; a refused rewrite of bytes the disk took before (a
// header written again) leaves the file's length and the bytes behind as
// they are, and the writes go on to the disk, which may take them.
//
// A reader of the growing file sees it front to back: a transfer that
// would start beyond what the disk holds goes only once the transfers
// before it have ended, so that the file never has a hole a reader would
// take for zeros written. The process's write-back timer (WriteBackTimer)
// hands every whole unit that changed to the disk, whatever the recording's
// rate (the last unit, not yet whole, waits: written now it would read as
// zeros at its end), so that what was written is on the disk within a
// second.
//
// One thread at a time calls the writer (the timer's visits take its lock,
// and pass by while a call holds it; the transfers run on the process's
// I/O threads). The destructor flushes and waits for every transfer.
#pragma once

#include "platform/os/TransferFailure.h"
#include "platform/os/UnbufferedFile.h"
#include "platform/os/WriteBackTimer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qemos {

class BlockWriter final : public WriteBackClient {
public:
    static constexpr std::int64_t kBlock = 2 << 20;
    static constexpr int kBlocks = 8;
    // The end block's whole units go to the disk each kStream bytes.
    static constexpr std::int64_t kStream = 1 << 20;
    // Changed ranges at most this far apart go to the disk as one request.
    static constexpr std::int64_t kMergeGap = 512 << 10;
    // Transfers on their way at once: a direct write that extends the file
    // waits for the others of the file on most file systems, so more do
    // not go faster. A flush writes one more on the calling thread.
    static constexpr int kInFlight = 2;

    // Opens the file (which must exist, unless create: then it is created
    // or truncated) for reading and writing, direct where the file system
    // allows it. keep: the bytes the file holds count as written (End
    // starts at its length; a write into them reads their block back
    // first, and a refused write there is a rewrite), for a file written
    // into in place.
    explicit BlockWriter(const std::string& path, bool create = false, bool keep = false);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    bool IsReady() const { return mMemory != nullptr; }
    // padding zeros, then count bytes, from offset on; false when the
    // writer has stopped (Stopped), and the bytes are not taken.
    bool Write(const std::uint8_t* bytes, std::int64_t count, std::int64_t offset, std::int64_t padding = 0);
    // Hands every change held to the I/O threads, as far as kInFlight
    // allows (the rest goes with the next call; the last unit, not yet
    // whole, waits for a flush); false when a transfer failed.
    bool Push();
    // Writes every change held and waits for the writes; false when one
    // failed, now or before.
    bool Flush();
    // Flush but for the last unit, not yet whole: it stays in its block
    // (never through the page cache) until it is whole or the file ends.
    bool FlushWholeUnits();
    // Up to count bytes of what was written, from offset on, into out: from
    // the blocks in memory (with the changes kept aside for units on their
    // way), the rest from the file, which holds every byte no longer in
    // memory. The bytes read (0 at End or beyond; fewer where the file ends
    // short after a failed write), or -1 when the file refused the read:
    // *failure (when given) says so, and the writer does not fail by it (a
    // reader's refused read is the reader's).
    std::int64_t Read(char* out, std::int64_t count, std::int64_t offset, TransferFailure* failure = nullptr);
    // Writes every change held, then cuts (or extends) the file to length:
    // End becomes length, and what lay beyond it is gone (a later write
    // past it leaves zeros between). False when a transfer or the cut
    // failed, now or before.
    bool Truncate(std::int64_t length);
    // Ends the file: every change written (Flush), the file cut to length
    // (length >= 0; after a refused append, to FailedAt instead, so that it
    // holds only what was written before the refusal), made durable
    // (SyncFile: a recording is good only once the disk has it) and
    // closed. False when any of it failed, now or before; the writer takes
    // nothing afterwards. (The destructor of a writer never finished
    // syncs and closes the file too.)
    bool Finish(std::int64_t length);
    // Finish without a length of its own: the file keeps the length its
    // writes gave it (cut at FailedAt after a refused append) and is closed.
    bool Close() { return Finish(-1); }
    bool Failed() const { return mError != 0; }
    // The errno of the first failure and the call that failed ("open()",
    // "mmap()", "pread()", "pwrite()", "ftruncate()", "fdatasync()",
    // "close()", or a transfer thread the write-back timer could not start,
    // "pthread_create()"); 0 and "" while none did.
    int Error() const { return mError; }
    const char* FailedCall() const { return mFailedCall; }
    // The first failure with its offset, the call, the reason and the path
    // (a refused read-back of a block among them: it fails the writer too).
    TransferFailure WriteFailure() const { return mFailures.FirstWrite(); }
    // Where the first of the appends the disk refused starts in the file
    // (the lowest offset, never below bytes the disk took before the
    // request; -1 while none was refused): the file holds what was written
    // before it, and what lies behind it may have holes. A refused rewrite
    // of bytes the file held already does not move it.
    std::int64_t FailedAt() const { return mFailedAt; }
    // The end of the bytes written so far.
    std::int64_t End() const { return mEnd; }
    // The file's descriptor (-1 when it did not open): its bytes are the
    // recording's once Flush has returned true.
    int Descriptor() const { return mFd; }

    // The write-back timer's visit (on the timer's thread): the whole units
    // that changed go to the disk, unless a call holds the writer.
    void WriteBack() override;

private:
    struct Block {
        std::int64_t index = -1;  // file offset / kBlock; -1: free
        char* buffer = nullptr;
        // Changed units not yet handed to the disk, as ordered ranges
        // [from, to) apart from each other: a map written again at the
        // head does not make the whole block go to the disk once more.
        std::vector<std::pair<std::int64_t, std::int64_t>> dirty;
        bool queued = false;          // in mQueue
        std::int64_t queuedFrom = 0;  // where the queued changes start
        std::int64_t queuedTo = 0;    // how far they go
        // The ranges being written to the disk now. A write to them waits;
        // the rest of the block stays open to writes.
        std::vector<std::pair<std::int64_t, std::int64_t>> flights;
        bool Writing() const { return !flights.empty(); }
        bool InFlight(std::int64_t from, std::int64_t to) const
        {
            for (const auto& f : flights)
                if (from < f.second && f.first < to)
                    return true;
            return false;
        }
        // Bytes from the block's start that hold what the file holds there
        // (written, read back or cleared); the rest is stale memory.
        std::int64_t defined = 0;
        std::uint64_t lastUse = 0;
    };
    struct Flight {
        Block* block = nullptr;
        std::int64_t from = 0, to = 0;
        std::unique_ptr<OverlappedBatch> batch;
        int request = -1;
        // Where it ends in the file, and whether that is beyond what the
        // disk held when it was handed over.
        std::int64_t fileEnd = 0;
        bool grows = false;
        std::int64_t before = 0;  // the end of the bytes handed to the disk before it
    };
    // A write into units on their way to the disk (a slot filled late),
    // kept aside until they have gone; at lies in the block, zeros bytes of
    // zeros come before the bytes.
    struct Patch {
        Block* block = nullptr;
        std::int64_t at = 0;
        std::int64_t zeros = 0;
        std::vector<char> bytes;
        std::int64_t End() const { return at + zeros + static_cast<std::int64_t>(bytes.size()); }
    };
    // Bytes kept aside at most: beyond them a write waits for the disk.
    static constexpr std::size_t kPatchBytes = 4 << 20;

    // Fails the writer (the first failure stays). at: where the refused
    // bytes start (-1: not a transfer's), count of them; before: the end
    // of the bytes handed to the disk before the refused write (-1: not a
    // write), which tells an append from a rewrite.
    void Fail(const char* call, int error, std::int64_t at = -1, std::int64_t count = 0, std::int64_t before = -1);
    // A write of [from, to) of the file ended having moved done bytes.
    void Written(std::int64_t from, std::int64_t to, std::int64_t done, int error, std::int64_t before);
    Block* Find(std::int64_t index);
    Block* Load(std::int64_t index);
    static void Define(Block& block, std::int64_t upTo);
    static void MarkChanged(Block& block, std::int64_t from, std::int64_t to);
    void Queue(Block& block, std::int64_t upTo = kBlock, std::int64_t from = 0);
    // Every block's changes (wholeUnits: those of the end's unit wait).
    void QueueAll(bool wholeUnits = false);
    // Takes the next queued range off the queue (the rest of its last unit
    // cleared); false when none is left.
    bool TakeNext(Block** block, std::int64_t* from, std::int64_t* to);
    // Where in the file the range TakeNext would take starts (-1: none).
    std::int64_t NextStart();
    // Whether a transfer from start on must wait for the ones on their way:
    // it starts beyond what the disk holds while one of them grows the file.
    bool Outgrows(std::int64_t start) const;
    // Flush without the lock (the caller holds it).
    bool FlushHeld(bool wholeUnits = false);
    // No more writes are taken nor transfers handed to the disk: a failure
    // other than a refused rewrite.
    bool Stopped() const { return mStopped; }
    // The bytes of the last unit not yet whole, to the disk as they are
    // (every other change is there already).
    void WriteTail();
    // Hands a range to the I/O threads; false when none took it.
    bool Submit(Block& block, std::int64_t from, std::int64_t to);
    // Hands queued ranges to the I/O threads while fewer than kInFlight
    // are on their way.
    void Issue();
    // Settles the transfers that have ended (wait: waits for the oldest
    // first); false when none was on its way.
    bool Settle(bool wait);
    void Complete(Flight& flight);
    // Puts the bytes kept aside into their blocks, in the order they were
    // written, as far as their units are no longer on their way.
    void ApplyPatches();
    bool Patched(const Block& block, std::int64_t from, std::int64_t to) const;
    // Puts bytes into a block: zeros, then count bytes, from at on.
    void Put(Block& block, std::int64_t at, std::int64_t zeros, const char* bytes, std::int64_t count);

    std::string mPath;
    int mFd = -1;
    char* mMemory = nullptr;  // the blocks' buffers
    Block mSlots[kBlocks];
    std::deque<Block*> mQueue;
    std::deque<Flight> mFlights;  // in the order they were handed over
    std::deque<Patch> mPatches;   // in the order they were written
    std::size_t mPatchBytes = 0;
    std::int64_t mEnd = 0;        // end of the bytes written so far
    std::int64_t mDiskEnd = 0;    // how far the file on the disk goes
    std::mutex mLock;             // a call, or the timer's visit
    bool mStopped = false;        // see Stopped
    std::uint64_t mClock = 0;
    int mError = 0;
    const char* mFailedCall = "";
    std::int64_t mFailedAt = -1;
    std::int64_t mHandedEnd = 0;  // the end of the bytes handed to the disk so far
    FailureRecord mFailures;
};

}  // namespace qemos
