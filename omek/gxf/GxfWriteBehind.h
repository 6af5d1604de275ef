// GxfWriteBehind: the writes of a GXF recording, gathered into aligned
// blocks in memory and written by a thread of their own with unbuffered
// I/O, so that the recording does not wait on each write.
//
// The file is cut into blocks of kBlock bytes. A write puts its bytes into
// the blocks it touches (a block not in memory that holds bytes written
// before is read back from the file first; a block beyond them starts as
// zeros). Every block that lies wholly before the block that holds the end
// of the written bytes is handed to the thread as soon as it changed, so the
// end moves to the disk a block at a time; a change to a block behind (a
// slot filled late, a map written again) writes the changed units of that
// block once more. At most kBlocks blocks stay in memory: a write that needs
// another waits until the thread has written one (the disk sets the pace,
// not each write). Flush writes everything, the end block too (its last unit
// filled up with what memory holds there), and waits for it.
//
// A write the disk refuses is logged with the system error and fails the
// recording: every later Write and Flush returns false.
//
// Push hands the end block to the thread without waiting (the writer does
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

class GxfWriteBehind {
public:
    static constexpr std::int64_t kBlock = 2 << 20;
    static constexpr int kBlocks = 8;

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
        // Changed units not yet handed to the thread: [dirtyFrom, dirtyTo).
        std::int64_t dirtyFrom = 0, dirtyTo = 0;
        bool queued = false;   // in mQueue
        bool writing = false;  // the thread writes it now
        bool fresh = true;     // never used: the system's zeros
        std::uint64_t lastUse = 0;
    };

    Block* Find(std::int64_t index);
    Block* Load(std::unique_lock<std::mutex>& lock, std::int64_t index);
    void Queue(Block& block);
    void QueueAll();
    void Run();

    int mFd = -1;
    std::string mName;
    char* mMemory = nullptr;  // the blocks' buffers, one mapping on huge pages where the system gives them
    std::size_t mMemorySize = 0;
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
