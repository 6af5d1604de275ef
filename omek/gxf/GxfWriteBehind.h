// GxfWriteBehind: the writes of a GXF recording, gathered into aligned
// blocks in memory and written by a thread of their own with unbuffered
// I/O, so that the recording does not wait on each write.
//
// The file is cut into blocks of kBlock bytes. A write puts its bytes into
// the blocks it touches (a block not in memory that holds bytes written
// before is read back from the file first; a block beyond them reads as
// zeros: a gap a write leaves, and the rest of the last unit that goes to
// the disk, are cleared when they are reached, so a block's memory is never
// cleared whole). A block is handed to the thread when the end of the
// written bytes moves past it, and the whole units of the end block go to
// it each kStream bytes, so the disk writes while the recording fills the
// next units; a write waits only for the units the thread writes now. A
// change behind the end (a slot filled late, a map written again) is
// written, those units only, at the next Push or Flush, or when its block
// must leave memory. At most kBlocks blocks stay in memory: a write that
// needs another waits until the thread has written one (the disk sets the
// pace, not each write). Flush writes everything, the end block too (its
// last unit filled up with zeros), and waits for it.
//
// A write the disk refuses is logged with the system error and fails the
// recording: every later Write and Flush returns false.
//
// Push hands every change to the thread without waiting (the writer does
// so at every map packet, so that a reader of the growing file sees the
// frames up to it). One thread at a time calls Write, Push and Flush (the
// writer holds the clip's lock); the destructor flushes and stops the
// thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class GxfWriteBehind {
public:
    static constexpr std::int64_t kBlock = 2 << 20;
    static constexpr int kBlocks = 8;
    // The end block's whole units go to the disk each kStream bytes.
    static constexpr std::int64_t kStream = 512 << 10;

    // Opens the recording's file (which must exist) for reading and writing,
    // direct where the file system allows it.
    explicit GxfWriteBehind(const std::string& path);
    ~GxfWriteBehind();
    GxfWriteBehind(const GxfWriteBehind&) = delete;
    GxfWriteBehind& operator=(const GxfWriteBehind&) = delete;

    bool IsReady() const { return mMemory != nullptr; }
    // padding zeros, then count bytes, from offset on.
    bool Write(const std::uint8_t* bytes, int count, std::int64_t offset, int padding);
    // Hands every change held to the thread; false when a write failed.
    bool Push();
    // Writes every change held and waits for the writes; false when one
    // failed, now or before.
    bool Flush();
    bool Failed();

private:
    struct Block {
        std::int64_t index = -1;  // file offset / kBlock; -1: free
        char* buffer = nullptr;
        // Changed units not yet handed to the thread, as ordered ranges
        // [from, to) apart from each other: a map written again at the
        // head does not make the whole block go to the disk once more.
        std::vector<std::pair<std::int64_t, std::int64_t>> dirty;
        bool queued = false;        // in mQueue
        std::int64_t queuedTo = 0;  // how far the thread is to write the changes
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

    Block* Find(std::int64_t index);
    Block* Load(std::unique_lock<std::mutex>& lock, std::int64_t index);
    static void Define(Block& block, std::int64_t upTo);
    static void MarkChanged(Block& block, std::int64_t from, std::int64_t to);
    void Queue(Block& block, std::int64_t upTo = kBlock);
    void QueueAll();
    // Writes the next queued range; false when there is none to take.
    bool WriteNext(std::unique_lock<std::mutex>& lock);
    void Run();

    int mFd = -1;
    std::string mName;
    char* mMemory = nullptr;  // the blocks' buffers (BlockMemory)
    Block mSlots[kBlocks];
    std::deque<Block*> mQueue;
    std::int64_t mEnd = 0;  // end of the bytes written so far
    std::uint64_t mClock = 0;
    bool mFailed = false;
    bool mQuit = false;
    std::mutex mLock;
    std::condition_variable mWork;  // the thread: a block is queued, or quit
    std::condition_variable mDone;  // writers: a block was written
    std::thread mThread;
};
