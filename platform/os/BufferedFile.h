// qemos::BufferedFile: the buffered form of the media I/O layer, for the
// readers and writers whose files go through the system's cache (small
// header reads, parsers that read a few bytes at a time, files written as
// a whole). Every transfer is a request of TransferNow (UnbufferedFile.h),
// so the transfer fault hook reaches it as it reaches the unbuffered ones.
//
// Positional transfers (ReadAt, WriteAt) go to the system at once.
// Sequential ones (Read, Write at the file position) go through one buffer
// of kBuffer bytes: a read refills it from the position on, a write
// gathers in it until it is full, the position moves elsewhere, or Flush,
// Truncate or Close. A refill the disk refuses is tried once more with
// exactly the bytes asked for, so that a read fails only when the bytes it
// asked for cannot be read, never for the read-ahead behind them.
//
// The first failed write (a write, flush, truncate, sync or close the
// system refused) is kept: it fails the call that wrote the bytes to the
// disk and every later write, flush and close, so that a writer that looks
// only at its last call still learns of it. A failed read fails that read
// only.
//
// One thread at a time uses a file. Functions that can fail return 0 on
// success and an errno value otherwise.
#pragma once

#include "platform/os/TransferFailure.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qemos {

class BufferedFile {
public:
    static constexpr std::size_t kBuffer = 64 << 10;

    enum Mode {
        ReadOnly,      // an existing file, for reading
        ReadWrite,     // an existing file, for reading and writing
        Create,        // created or cut to nothing, for reading and writing
        OpenOrCreate,  // kept when it exists, else created, for reading and writing
    };

    BufferedFile() = default;
    // Closes a file still open; a failure then is only logged by the
    // owner's Close, which the owner calls where the result matters.
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // An open file is closed first (its result lost: close it first where
    // it matters).
    int Open(const std::string& path, Mode mode);
    bool IsOpen() const { return mFd >= 0; }
    int Descriptor() const { return mFd; }
    const std::string& Path() const { return mPath; }

    // count bytes at offset; *done (when given) receives the bytes moved. A
    // read stops early only at the end of the file (done < count, result 0).
    int ReadAt(std::int64_t offset, void* buffer, std::size_t count, std::size_t* done = nullptr);
    int WriteAt(std::int64_t offset, const void* buffer, std::size_t count);

    // At the file position, which they move past the bytes moved.
    int Read(void* buffer, std::size_t count, std::size_t* done = nullptr);
    // Reads exactly count bytes: ENODATA when the file ends before them.
    int ReadExactly(void* buffer, std::size_t count);
    int Write(const void* buffer, std::size_t count);

    // origin 0: from the start, 2: from the end (buffered writes counted).
    int Seek(std::int64_t offset, int origin = 0);
    std::int64_t Tell() const { return mPosition; }
    // The file's size, buffered writes counted.
    int Size(std::int64_t* size);
    // Cuts or extends the file to size (buffered writes go first).
    int Truncate(std::int64_t size);
    // Writes the buffered bytes; Sync also commits the file to the disk.
    int Flush();
    int Sync();
    // Flushes and closes; the first failed write of the file (also of an
    // earlier call) or the close's failure. The file is closed in any case.
    // A file opened for writing while a FailureScope was set (a clip's, a
    // recording's file) is made durable first (SyncFile): a refusal fails
    // the close with "fdatasync()".
    int Close();

    // The errno of the latest failure (of the latest read, unless a write
    // failed before) and the call that failed ("open()", "pread()",
    // "pwrite()", "ftruncate()", "fsync()", "fdatasync()", "close()"); 0 and ""
    // while none did.
    int Error() const { return mError; }
    const char* FailedCall() const { return mFailedCall; }
    // The errno of the first failed write, 0 while none failed.
    int WriteError() const { return mWriteError; }
    // "<call> failed on <path>: <reason>" of the latest failure, "" while
    // none failed.
    std::string Failure() const;
    // The first refused write-side call (a write, flush, truncate, sync or
    // close) and the first and latest refused reads, with their offsets
    // (TransferFailure.h). Open forgets them and notes the failures of the
    // new file in the ledger of the thread's FailureScope too.
    const FailureRecord& Failures() const { return mFailures; }
    TransferFailure WriteFailure() const { return mFailures.FirstWrite(); }

private:
    int Fail(const char* call, int error, bool write, std::int64_t offset = -1, std::int64_t count = 0);
    void ForgetReadFailure();
    int FlushWrites();

    int mFd = -1;
    std::string mPath;
    std::int64_t mPosition = 0;
    // The buffer: bytes of the file from mBufferAt on, mBuffered of them
    // valid for reading, or mPending of them to be written there.
    std::vector<char> mBuffer;
    std::int64_t mBufferAt = 0;
    std::size_t mBuffered = 0;
    std::size_t mPending = 0;
    int mError = 0;
    const char* mFailedCall = "";
    int mWriteError = 0;
    bool mDurable = false;  // synced as it closes
    FailureRecord mFailures;
};

// A small file read whole through the layer: at most limit bytes (EFBIG
// beyond them). 0 or the errno of the failure.
int ReadWholeFile(const std::string& path, std::vector<char>& bytes, std::int64_t limit = 64 << 20);
// A file written whole through the layer (created or cut), its close
// checked: 0 or the errno of the first failure; *failure (when given)
// receives BufferedFile::Failure.
int WriteWholeFile(const std::string& path, const void* bytes, std::size_t count, std::string* failure = nullptr);

}  // namespace qemos
