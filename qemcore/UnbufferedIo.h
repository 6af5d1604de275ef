// QemCore::UnbufferedIo reads and writes media files of several gigabytes
// without the system's file cache: a call is split into requests of the
// request size that all run at once (at most 32 per call). Buffers must be
// page-aligned and sized in whole 4096-byte units (QemCore::Blob and
// AlignedSize serve for that); file positions of reads are multiples of
// 4096. Where the file system refuses direct I/O the file is used through a
// plain descriptor and everything works the same.
//
// One object is used by one thread at a time; several objects may have
// requests in flight at once.
#pragma once

#include "platform/os/TransferFailure.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace QemCore {

class TransferRateLimiter;

class UnbufferedIo {
public:
    // The largest request: 15 MiB with 4 KiB pages.
    static const int MaxRequestSize;
    // Request sizes used by Read and Write; both start at MaxRequestSize and
    // are only changed before the program starts working. The size used is
    // min(max(size, 1 MiB), MaxRequestSize) in whole 4096-byte pages.
    static int ReadRequestSize;
    static int WriteRequestSize;

    // count rounded up to a multiple of 4096.
    static int AlignedSize(int count);

    UnbufferedIo() = default;
    virtual ~UnbufferedIo();
    UnbufferedIo(const UnbufferedIo&) = delete;
    UnbufferedIo& operator=(const UnbufferedIo&) = delete;

    // Opens an existing file for reading (an open file is closed first).
    bool Open(const char* path);
    // Opens for reading and writing: keep = false creates or truncates the
    // file, keep = true keeps an existing file (created when missing). A
    // missing last folder level of the path is created.
    bool Create(const char* path, bool keep);
    // False when the system refused the close of a file opened for writing
    // (its last bytes may not be on the disk): a failure of the writer's.
    // The file is closed in any case.
    bool Close();
    bool IsOpen() const { return mIsOpen; }

    bool Seek(std::int64_t position);
    bool Length(std::int64_t* size);

    // Reads at the current position; count is cut down to whole 4096-byte
    // units (nothing left: false). At the end of the file the result is true
    // with fewer bytes. The position moves past the bytes read.
    bool Read(void* buffer, int count, unsigned int* bytesRead);
    // Writes count bytes at the current position and moves past them.
    bool Write(const void* buffer, int count, int* bytesWritten);
    // The same through the page cache, whatever the alignment: the last
    // bytes of a growing file, which a direct write would end with zeros
    // up to a whole unit (qemos::CachedTransfers).
    bool WriteCached(const void* buffer, int count, int* bytesWritten);
    // Writes in blocks of blockSize bytes (one write when blockSize <= 0) and
    // reports every written block to the limiter; stops at the first failed
    // block.
    bool WriteBlocks(const void* buffer, int count, int* bytesWritten, TransferRateLimiter& limiter, int blockSize);
    // WriteBlocks with a limiter of bytesPerSecond (<= 0: unlimited).
    bool WriteThrottled(const void* buffer, int count, int* bytesWritten, int bytesPerSecond, int blockSize);

    // True when path exists and, with writable, the caller may write it.
    virtual bool Exists(const char* path, bool writable);

    // The system error (errno) of the last failed Open or Create; 0 after a
    // successful one.
    int LastError() const { return mLastError; }
    // True while the file is open without the system's cache; false where the
    // file system refused direct I/O.
    bool IsDirect() const { return mDirect; }
    const std::string& FileName() const { return mFileName; }
    // The open file's descriptor (-1 while closed), for requests handed to
    // the I/O layer's overlapped batches (platform/os/UnbufferedFile.h) at
    // positions of the caller's own; the position of this object stays.
    int Descriptor() const { return mIsOpen ? mFd : -1; }

    // A file created while a ledger is known (set here, or the thread's
    // FailureScope: a clip's file) is made durable as it closes
    // (qemos::SyncFile): a refused sync fails Close with "fdatasync()".
    //
    // The refused transfers and the refused close of the file opened last
    // (TransferFailure.h): the first write-side failure, the first and the
    // latest refused read. They go to ledger too (set before the file is
    // opened; else the ledger of the thread's FailureScope at the opening).
    const qemos::FailureRecord& Failures() const { return mFailures; }
    // The latest refused read was a writer's read back of what it wrote:
    // noted again as a failure of the writing (here and in the ledger).
    void NoteReadBackFailure();
    void SetFailureLedger(std::shared_ptr<qemos::FailureRecord> ledger) { mLedger = std::move(ledger); }
    // Where the first refused append starts (-1: none): a write refused
    // beyond the bytes written through this object before it. A refused
    // rewrite of bytes written before does not count.
    std::int64_t RefusedAppendAt() const { return mRefusedAppendAt; }

protected:
    // A semaphore with an initial and maximum count of 1, for derived classes.
    class Semaphore {
    public:
        // Takes the count, waiting at most timeoutMs (negative: no limit);
        // false on time-out.
        bool Acquire(int timeoutMs = -1);
        // Gives the count back; false when it was not taken.
        bool Release();

    private:
        std::mutex mMutex;
        std::condition_variable mFree;
        bool mTaken = false;
    };

    bool OpenFile(const char* path, bool create, bool keep);
    // Splits count bytes at the position into requests, runs them at once and
    // moves the position past the bytes transferred.
    bool Transfer(char* bytes, int count, bool write, std::int64_t* transferred);
    // Notes a refused request of count bytes at offset that moved done.
    void Refused(bool write, int error, std::int64_t offset, std::int64_t count, std::int64_t done);

    bool mIsOpen = false;
    bool mWritable = false;
    bool mDurable = false;  // a clip's file written: synced as it closes
    bool mDirect = false;
    std::string mFileName;
    int mFd = -1;
    int mLastError = 0;
    std::int64_t mPosition = 0;
    qemos::FailureRecord mFailures;
    std::shared_ptr<qemos::FailureRecord> mLedger;
    std::int64_t mWrittenEnd = 0;
    std::int64_t mRefusedAppendAt = -1;
    // For derived classes.
    std::recursive_mutex mLock;
    Semaphore mSemaphore;
};

}  // namespace QemCore
