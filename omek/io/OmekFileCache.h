// OmekFileCache: small pieces of a clip file at any offset, on top of the
// clip's unbuffered file access (whole 4096-byte units only).
//
// A cache is a chain of page-aligned blocks; the first block, the head, also
// holds the chain's settings and lock. Map hands out pointers into a block
// that covers the wanted range, reading a new block only on a miss; Unmap
// gives them back. The write-capable Map and Unmap let writers change
// mapped bytes and mark them dirty; Sync writes dirty blocks back. Every
// block remembers the file's last-write time of the moment it was read, so
// that a block of a file that is still growing is read again once the file
// has changed and the refresh interval has passed.
//
// The read-only Map and Unmap take no lock (one thread per clip); the
// write-capable Map, the write-back Unmap and Sync hold the head's lock.
#pragma once

#include <cstdint>
#include <mutex>

class OmekIo;

// What a cache knows of the file's state when it last looked.
struct OmekFileInfo {
    bool valid = false;
    std::int64_t lastWriteTime = 0;  // nanoseconds of the file clock
    std::int64_t size = 0;
};

class OmekFileCache {
public:
    // A block. With a buffer, a non-negative offset and a positive filled
    // count it wraps that borrowed buffer (never freed here); otherwise it
    // is empty.
    OmekFileCache(char* buffer, std::int64_t offset, int filled, int maxBlocks);
    // Destroys the rest of the chain; mapped pointers and unwritten changes
    // are logged and discarded.
    ~OmekFileCache();
    OmekFileCache(const OmekFileCache&) = delete;
    OmekFileCache& operator=(const OmekFileCache&) = delete;

    // Adds one empty block of size bytes behind this (last) block.
    bool Append(int size, int alignment);

    // Read-only map of wanted bytes at offset; a miss reads at least
    // readSize bytes. available receives the valid bytes from offset to the
    // end of the block's data.
    bool Map(char** out, OmekIo* io, std::int64_t offset, int wanted, int readSize, int* available);
    // Write-capable map (writers); update creates a missing file in reopen
    // mode, write marks the mapping for changes.
    bool Map(char** out, int* available, OmekIo* io, std::int64_t offset, int wanted, int readSize, int alignment,
             bool update, bool write);
    // Gives a read-only pointer back and clears it.
    bool Unmap(char** pointer, std::int64_t offset, int length);
    // Gives a pointer back; dirty bytes from offset on were changed and are
    // copied into every other block that holds them.
    bool Unmap(char** pointer, int length, OmekIo* io, std::int64_t offset, int dirty, bool write);
    // Writes dirty blocks back (this block and, unless onlyThisBlock, the
    // following ones); a non-negative length is the file's length.
    bool Sync(OmekIo* io, bool onlyThisBlock, std::int64_t length);

    static bool WriteHelper(OmekIo* io, OmekFileCache* block, int size, int wanted);
    // count bytes from at in the block, through the page cache (the
    // file's last bytes, not a whole sector).
    static bool WriteTail(OmekIo* io, OmekFileCache* block, int at, int count);
    // The file changed since the head last looked (looks at most once per
    // refresh interval).
    static bool IsModified(OmekFileCache& head, OmekIo* io);
    // This block was read from another state of the file than the head knows.
    bool IsModified(const OmekFileCache& head, double* seconds) const;
    // This block must be read again.
    bool IsStale(OmekFileCache& head, OmekIo* io);

    OmekFileCache* mpSucc = nullptr;  // next block; owned
    char* mpBuffer = nullptr;         // block memory, page-aligned when owned
    std::int64_t mFileOffset = 0;     // file offset of the first byte of the block
    int mAllocated = 0;               // bytes of mpBuffer; 0 when borrowed
    int mFilled = 0;                  // bytes of file data in the block
    int mMapCount = 0;                // pointers handed out and not yet unmapped
    int mAlignment = 0;               // alignment and rounding unit of reads (0: 4096)
    int mMaxBlocks = 0;               // head: blocks the write-capable Map may grow to
    int mUseClock = 0;                // head: advanced by every write-capable map
    int mLastUse = 0;                 // head's mUseClock at the last write-capable map
    OmekFileInfo mFileInfo;           // state of the file when it was last examined
    std::int64_t mLastCheck = 0;      // time of the last look at the file (microseconds)
    std::int64_t mReadTime = 0;       // time the block's data were read (microseconds)
    bool mAtEof = false;              // the read came up short: the block holds the end
    bool mDirty = false;              // changes not yet written
    std::recursive_mutex mLock;       // head: the lock of the write-capable operations

private:
    // The block whose memory holds pointer, or null.
    OmekFileCache* FindBlock(const char* pointer);
    int BlockCount() const;
};
