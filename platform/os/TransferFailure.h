// The failure of a file's transfers, kept by the handle that made them:
// every handle of the media I/O layer (BufferedFile, BlockWriter, the
// core's UnbufferedIo, the MXF clip-backed handle, the FFmpeg I/O context)
// keeps the first read and the first write, flush, truncate or close the
// system refused, with the call, the offset, the system's reason and the
// file's path, as an AVIOContext keeps its error.
//
// A clip gathers the failures of the handles it works through in a ledger
// (a FailureRecord of its own): a handle opened while a FailureScope is set
// on the thread notes its failures there too, so that the clip's end of
// writing asks the ledger and no writer has to pass a failure on by hand.
// A read failure is the reader's: only write-side failures fail a
// recording.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qemos {

struct TransferFailure {
    std::string call;          // "pwrite()", "pread()", "fsync()", "ftruncate()", "close()", ...
    int error = 0;             // the errno; 0: no failure
    std::int64_t offset = -1;  // where the refused bytes start (-1: not a transfer)
    std::int64_t count = 0;    // the bytes refused
    std::string path;          // the file's path
    bool write = false;        // a write, flush, truncate or close (else a read)

    bool Failed() const { return error != 0; }
    // "pwrite() of 1048576 bytes at 3145728 of /x/y.mxf: Input/output error"
    std::string Describe() const;
};

// A failure of a write-side call (write: true) or a read.
TransferFailure MakeFailure(const std::string& path, const char* call, int error, bool write,
                            std::int64_t offset = -1, std::int64_t count = 0);

// The first refused read and the first refused write-side call of a handle
// or of a clip's handles, and the latest refused read. Safe to note into
// from any thread. A record may pass what it is told on to a ledger (the
// clip's, set at the handle's opening).
class FailureRecord {
public:
    FailureRecord() = default;
    explicit FailureRecord(std::shared_ptr<FailureRecord> ledger) : mLedger(std::move(ledger)) {}
    FailureRecord(const FailureRecord&) = delete;
    FailureRecord& operator=(const FailureRecord&) = delete;

    void Note(const TransferFailure& failure);
    TransferFailure FirstWrite() const;
    TransferFailure FirstRead() const;
    TransferFailure LatestRead() const;
    bool WriteFailed() const;
    // Forgets the failures (a handle opened on another file); the ledger
    // keeps what it was told.
    void Clear();
    // The ledger failures go on to from now on (null: none).
    void SetLedger(std::shared_ptr<FailureRecord> ledger);
    // Called once, on the thread that notes it, with the first write-side
    // failure (a clip words its error message there, so that no caller has
    // to pass the failure on). Replacing or clearing it waits for a call
    // under way: after SetFirstWriteHook(nullptr) returns, the old hook is
    // never called again. The hook must not note into this record.
    void SetFirstWriteHook(std::function<void(const TransferFailure&)> hook);
    // A folder made for the files noting here (a recording's folder): the
    // end of the writing makes its entries durable. Passed on to the
    // ledger; TakeMadeFolders hands them over once, in the order made.
    void NoteMadeFolder(const std::string& path);
    std::vector<std::string> TakeMadeFolders();
    // The handles noting here serve a writer's read back of what it wrote
    // (a multiplexer reading its own output again): their refused reads are
    // failures of the writing, noted and passed on as write-side.
    void SetReadsAreWrites(bool readsAreWrites);

private:
    mutable std::mutex mMutex;
    TransferFailure mWrite, mRead, mLatestRead;
    std::vector<std::string> mMadeFolders;
    std::shared_ptr<FailureRecord> mLedger;
    bool mReadsAreWrites = false;
    std::mutex mHookMutex;  // taken after mMutex is released, never with it
    std::function<void(const TransferFailure&)> mFirstWriteHook;
};

// While it lives, handles opened on this thread note their failures in
// ledger too (the innermost scope counts).
class FailureScope {
public:
    explicit FailureScope(std::shared_ptr<FailureRecord> ledger);
    ~FailureScope();
    FailureScope(const FailureScope&) = delete;
    FailureScope& operator=(const FailureScope&) = delete;

    // The ledger of the innermost scope of this thread (null: none).
    static std::shared_ptr<FailureRecord> Current();

private:
    std::shared_ptr<FailureRecord> mLedger;
    FailureScope* mOuter = nullptr;
};

// A failure met on a bare descriptor or path (no handle to keep it; a
// folder that could not be made): noted in the ledger of the thread's
// FailureScope, if any.
void NoteInScope(const TransferFailure& failure);
// A folder made while a FailureScope is set on the thread: noted in its
// ledger (NoteMadeFolder).
void NoteMadeFolderInScope(const std::string& path);

}  // namespace qemos
