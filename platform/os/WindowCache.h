// qemos::WindowCache: bytes of files read ahead by overlapped unbuffered
// reads (OverlappedBatch, so the transfer fault hook reaches every one of
// them) into a fixed number of windows, for the read-aheads of the media
// readers. The owner decides what to read and which window to use again
// (Start with a window's index); the cache keeps the windows' memory, the
// reads in flight and the file state each window belongs to, and copies
// what a reader asks for out of the windows that hold it (Take), or lends
// it where it lies (Lend), for a reader that converts the bytes as it
// takes them.
//
// The windows' memory is one mapping on huge pages where the system gives
// them (a direct read into physically contiguous memory goes to the disk as
// one large request instead of one per few hundred small pages), taken at
// Reserve or the first Start. A window holds the bytes of one state of its
// file (FileState, as See last saw it when the read started): once the
// file changes, windows of the old state no longer count as holding
// anything. A read that fails drops its window, so that only a reader that
// needs its bytes sees the failure, when it reads them itself.
//
// One thread at a time uses a cache (and its loans); the destructor (and
// Clear) waits for the reads in flight, so the descriptors must stay open
// until then. A window lent is neither read into again nor emptied of its
// bytes until its loans are given back, and the cache outlives them.
#pragma once

#include "platform/os/UnbufferedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qemos {

class WindowCache {
public:
    // count windows of size bytes each (size a multiple of kTransferUnit).
    WindowCache(int count, std::int64_t size);
    ~WindowCache();
    WindowCache(const WindowCache&) = delete;
    WindowCache& operator=(const WindowCache&) = delete;

    struct Window {
        int fd = -1;
        std::int64_t offset = -1;  // -1: holds nothing
        std::int64_t length = 0;   // asked for
        FileState state;
        std::int64_t lastUse = 0;  // the owner's clock, set by Start and Take
    };

    // Takes the windows' memory now; false when the system has none.
    bool Reserve();
    int Count() const { return static_cast<int>(mWindows.size()); }
    std::int64_t Size() const { return mSize; }
    const Window& At(int k) const { return mWindows[static_cast<std::size_t>(k)].window; }

    // Looks at the present state of fd: windows of fd in another state no
    // longer hold anything.
    const FileState& See(int fd);
    const FileState& State() const { return mState; }

    // Whether window k holds bytes of fd in its present state (its read may
    // still be on its way).
    bool Holds(int k, int fd) const;
    // Whether window k's read may still be on its way (a read that has
    // ended is settled here, and dropped when it failed).
    bool Reading(int k);
    // The window that holds offset of fd, or -1.
    int Covering(int fd, std::int64_t offset) const;
    // Whether windows hold all of [from, from + count) of fd.
    bool Covers(int fd, std::int64_t from, std::int64_t count) const;

    // Starts reading length bytes (at most Size(), a multiple of
    // kTransferUnit) at offset of fd into window k, waiting for a read in
    // flight there first; false (the window empty) when it could not start.
    bool Start(int k, int fd, std::int64_t offset, std::int64_t length, std::int64_t clock = 0);

    // Copies bytes of fd from `from` on into destination, window after
    // window (waiting for reads on their way), until count bytes, a byte
    // no window holds, a failed read or the end of the file: the bytes
    // copied. *failed (when given) tells whether a read stopped it.
    std::int64_t Take(int fd, std::int64_t from, std::int64_t count, void* destination, std::int64_t clock = 0,
                      bool* failed = nullptr);

    // Bytes of one window, lent where they lie: they stay as they are
    // while the loan lives (its window is not read into again: Start
    // refuses it; Clear leaves its bytes), and go back with Return or the
    // loan's end.
    class Loan {
    public:
        Loan() = default;
        Loan(Loan&& other) noexcept { *this = std::move(other); }
        Loan& operator=(Loan&& other) noexcept;
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        ~Loan() { Return(); }

        const char* Bytes() const { return mBytes; }
        std::int64_t Size() const { return mSize; }
        void Return();

    private:
        friend class WindowCache;
        WindowCache* mCache = nullptr;
        int mWindow = -1;
        const char* mBytes = nullptr;
        std::int64_t mSize = 0;
    };
    // The bytes of fd from `from` on that the window holding `from` has
    // (waiting for its read), at most count: empty when no window holds
    // `from`, at the end of the file, or when its read failed (*failed,
    // when given, tells which).
    Loan Lend(int fd, std::int64_t from, std::int64_t count, std::int64_t clock = 0, bool* failed = nullptr);
    // Whether window k is lent.
    bool Lent(int k) const { return mWindows[static_cast<std::size_t>(k)].lent > 0; }

    // Waits for every read in flight and empties every window.
    void Clear();

private:
    struct Slot {
        Window window;
        char* buffer = nullptr;
        std::unique_ptr<OverlappedBatch> batch;  // set while the read may be in flight
        int request = -1;
        std::int64_t got = 0;
        int lent = 0;  // loans of the window's bytes not yet given back
    };
    // Waits for the slot's read; false (the slot emptied) when it failed.
    bool Finish(Slot& slot);
    // The window that holds `from` of fd, its read waited for, and how many
    // of its bytes from there are the file's (0: none, the end of the
    // file, or a failed read: *failed); -1 for the window when none holds
    // it.
    int Holding(int fd, std::int64_t from, std::int64_t clock, bool* failed, std::int64_t* available);

    std::vector<Slot> mWindows;
    std::int64_t mSize = 0;
    char* mMemory = nullptr;
    std::size_t mMemorySize = 0;
    int mStateFd = -1;
    FileState mState;
};

}  // namespace qemos
