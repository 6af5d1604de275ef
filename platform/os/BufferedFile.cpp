/*
 * Reads and writes a file at a moving position or at a given offset, with one memory buffer that
 * holds either bytes read ahead or written bytes not yet in the file, never both. Sequential reads
 * and writes go through that buffer, while the positioned calls go straight to the file and first
 * settle whatever in the buffer would clash with them. A failed transfer ends up in Fail, which
 * makes write errors permanent until the next Open, whereas a read error lasts until the next
 * read. Close writes what is still held, so its result is the last word on whether the writes
 * succeeded.
 */
#include "platform/os/BufferedFile.h"

#include "platform/os/FileHandle.h"
#include "platform/os/UnbufferedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qemos {

// An error met here has no one to go to; a caller who must know whether the held bytes reached the
// file calls Close first.
BufferedFile::~BufferedFile()
{
    Close();
}

// The offset and count describe the part that was not moved: a write of 50 bytes at 100 that stops
// after 20 is noted as 30 bytes at 120. mError follows the latest failure, while mWriteError keeps
// the first write error. Bad arguments and a closed file return their code without coming here, so
// Failure says nothing of them.
int BufferedFile::Fail(const char* call, int error, bool write, std::int64_t offset, std::int64_t count)
{
    mFailures.Note(MakeFailure(mPath, call, error, write, offset, count));
    mError = error;
    mFailedCall = call;
    if (write && mWriteError == 0)
        mWriteError = error;
    return error;
}

void BufferedFile::ForgetReadFailure()
{
    // Error tells of the latest read; a failed write stays the file's.
    if (mError != 0 && mWriteError == 0) {
        mError = 0;
        mFailedCall = "";
    }
}

std::string BufferedFile::Failure() const
{
    if (mError == 0)
        return std::string();
    return std::string(mFailedCall) + " failed on " + mPath + ": " + std::strerror(mError);
}

int BufferedFile::Open(const std::string& path, Mode mode)
{
    // The old file is closed while mPath still names it, so a failure there is noted under the
    // right path. Its result is dropped and the resets below clear it.
    if (mFd >= 0)
        Close();
    mPath = path;
    mPosition = 0;
    mBufferAt = 0;
    mBuffered = mPending = 0;
    mError = 0;
    mFailedCall = "";
    mWriteError = 0;
    mFailures.Clear();
    std::shared_ptr<FailureRecord> ledger = FailureScope::Current();
    // A file a clip writes is a recording's: its close makes it durable.
    mDurable = mode != ReadOnly && ledger != nullptr;
    // The move empties the local pointer, so mDurable has to be worked out before it.
    mFailures.SetLedger(std::move(ledger));
    FileOpenRequest request;
    // Writable files are opened for reading too, since Read and ReadAt work in every mode.
    request.read = true;
    request.write = mode != ReadOnly;
    request.creation = mode == Create         ? FileOpenRequest::CreateAlways
                       : mode == OpenOrCreate ? FileOpenRequest::OpenAlways
                                              : FileOpenRequest::OpenExisting;
    bool direct = false;
    const int error = OpenFile(path, request, mFd, direct);
    if (error != 0) {
        mFd = -1;
        return Fail("open()", error, mode != ReadOnly);
    }
    return 0;
}

// Neither uses nor moves mPosition, and leaves the read-ahead alone. With 50 bytes held at 100, a
// read of 20 at 140 overlaps them and flushes first; one at 150 does not.
int BufferedFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count, std::size_t* done)
{
    if (done)
        *done = 0;
    ForgetReadFailure();
    if (mFd < 0)
        return EBADF;
    if (offset < 0 || (!buffer && count))
        return EINVAL;
    // Bytes written but still held go to the file first, so a read sees them.
    if (mPending && offset < mBufferAt + static_cast<std::int64_t>(mPending) &&
        mBufferAt < offset + static_cast<std::int64_t>(count)) {
        if (const int error = FlushWrites())
            return error;
    }
    int error = 0;
    const std::int64_t got = TransferNow(mFd, buffer, count, offset, false, &error);
    if (done)
        *done = static_cast<std::size_t>(got);
    // done was set before this, so the caller learns how many bytes arrived even when the read
    // fails.
    return error ? Fail("pread()", error, false, offset + got, std::int64_t(count) - got) : 0;
}

int BufferedFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t count)
{
    if (mFd < 0)
        return EBADF;
    if (offset < 0 || (!buffer && count))
        return EINVAL;
    if (mWriteError)
        return mWriteError;
    // Held bytes are older than this write. Flushed later, they would land on top of it wherever
    // the two overlap.
    if (mPending)
        if (const int error = FlushWrites())
            return error;
    // Bytes read ahead that this write changes are read again.
    if (mBuffered && offset < mBufferAt + static_cast<std::int64_t>(mBuffered) &&
        mBufferAt < offset + static_cast<std::int64_t>(count))
        mBuffered = 0;
    int error = 0;
    const std::int64_t put = TransferNow(mFd, const_cast<void*>(buffer), count, offset, true, &error);
    return error ? Fail("pwrite()", error, true, offset + put, std::int64_t(count) - put) : 0;
}

int BufferedFile::FlushWrites()
{
    if (mPending == 0)
        return 0;
    int error = 0;
    const std::size_t pending = mPending;
    // Cleared before the transfer, so refused bytes are dropped and not tried again by the next
    // flush or by Close; mWriteError then keeps further writes out.
    mPending = 0;
    const std::int64_t put = TransferNow(mFd, mBuffer.data(), pending, mBufferAt, true, &error);
    return error ? Fail("pwrite()", error, true, mBufferAt + put, std::int64_t(pending) - put) : 0;
}

int BufferedFile::Read(void* buffer, std::size_t count, std::size_t* done)
{
    if (done)
        *done = 0;
    ForgetReadFailure();
    if (mFd < 0)
        return EBADF;
    if (!buffer && count)
        return EINVAL;
    if (mPending)
        if (const int error = FlushWrites())
            return error;
    char* out = static_cast<char*>(buffer);
    std::size_t moved = 0;
    // Each pass copies from the buffer or refills it. With 500 bytes buffered at 1000, a read of
    // 300 at 1400 copies 100, then goes on from 1500 with 200 left.
    while (moved < count) {
        const std::int64_t end = mBufferAt + static_cast<std::int64_t>(mBuffered);
        if (mBuffered && mPosition >= mBufferAt && mPosition < end) {
            const std::size_t n = std::min(count - moved, static_cast<std::size_t>(end - mPosition));
            std::memcpy(out + moved, mBuffer.data() + (mPosition - mBufferAt), n);
            moved += n;
            mPosition += static_cast<std::int64_t>(n);
            continue;
        }
        const std::size_t rest = count - moved;
        int error = 0;
        if (rest >= kBuffer) {
            // A large read goes straight into the caller's memory.
            const std::int64_t got = TransferNow(mFd, out + moved, rest, mPosition, false, &error);
            moved += static_cast<std::size_t>(got);
            mPosition += got;
            if (error)
                return Fail("pread()", error, false, mPosition, std::int64_t(rest) - got);
            break;
        }
        if (mBuffer.size() < kBuffer)
            mBuffer.resize(kBuffer);
        mBufferAt = mPosition;
        // Marked empty before the transfer overwrites the buffer, so a failed read-ahead leaves
        // nothing that a later Read could take for file contents.
        mBuffered = 0;
        const std::int64_t got = TransferNow(mFd, mBuffer.data(), kBuffer, mPosition, false, &error);
        if (error) {
            // Only the bytes asked for decide: the read-ahead behind them may
            // lie in a region the disk cannot read.
            const std::int64_t exact = TransferNow(mFd, out + moved, rest, mPosition, false, &error);
            moved += static_cast<std::size_t>(exact);
            mPosition += exact;
            if (error)
                return Fail("pread()", error, false, mPosition, std::int64_t(rest) - exact);
            break;
        }
        mBuffered = static_cast<std::size_t>(got);
        if (got == 0)
            break;  // the end of the file
    }
    if (done)
        *done = moved;
    return 0;
}

// A short file gives ENODATA, but the bytes that were there have been copied and the position has
// moved past them. Failure stays empty in that case, as no call failed.
int BufferedFile::ReadExactly(void* buffer, std::size_t count)
{
    std::size_t done = 0;
    if (const int error = Read(buffer, count, &done))
        return error;
    return done == count ? 0 : ENODATA;
}

int BufferedFile::Write(const void* buffer, std::size_t count)
{
    if (mFd < 0)
        return EBADF;
    if (!buffer && count)
        return EINVAL;
    if (mWriteError)
        return mWriteError;
    const char* in = static_cast<const char*>(buffer);
    // Written bytes continue the ones held, or start a new run.
    if (mPending && mPosition != mBufferAt + static_cast<std::int64_t>(mPending))
        if (const int error = FlushWrites())
            return error;
    // The buffer now holds writes: bytes read ahead in it are dropped.
    mBuffered = 0;
    if (mPending == 0)
        mBufferAt = mPosition;
    // A run that fills the buffer exactly stays held; only a write that would overflow it forces
    // the flush.
    if (mPending + count > kBuffer) {
        if (const int error = FlushWrites())
            return error;
        mBufferAt = mPosition;
    }
    // Nothing is held at this point: a count this large on top of held bytes has just forced the
    // flush above. Writing directly therefore keeps the order.
    if (count >= kBuffer) {
        int error = 0;
        const std::int64_t put = TransferNow(mFd, const_cast<char*>(in), count, mPosition, true, &error);
        if (error)
            return Fail("pwrite()", error, true, mPosition + put, std::int64_t(count) - put);
        mPosition += static_cast<std::int64_t>(count);
        return 0;
    }
    if (mBuffer.size() < kBuffer)
        mBuffer.resize(kBuffer);
    std::memcpy(mBuffer.data() + mPending, in, count);
    mPending += count;
    mPosition += static_cast<std::int64_t>(count);
    return 0;
}

// Takes origin 0 (from the start) and 2 (from the end); 1 is refused with EINVAL. In a file of 100
// bytes, offset -10 with origin 2 gives 90. A position beyond the end is accepted, and a refused
// seek leaves the position as it was.
int BufferedFile::Seek(std::int64_t offset, int origin)
{
    if (mFd < 0)
        return EBADF;
    std::int64_t at = offset;
    if (origin == 2) {
        std::int64_t size = 0;
        if (const int error = Size(&size))
            return error;
        at = size + offset;
    } else if (origin != 0) {
        return EINVAL;
    }
    if (at < 0)
        return EINVAL;
    mPosition = at;
    return 0;
}

// Held bytes count as part of the file: with 100 bytes on disk and 30 held at 90 the size is 120,
// with the 30 held at 10 it stays 100.
int BufferedFile::Size(std::int64_t* size)
{
    if (mFd < 0)
        return EBADF;
    std::int64_t length = 0;
    if (const int error = FileLength(mFd, length))
        return Fail("fstat()", error, false);
    *size = mPending ? std::max(length, mBufferAt + static_cast<std::int64_t>(mPending)) : length;
    return 0;
}

int BufferedFile::Truncate(std::int64_t size)
{
    if (mFd < 0)
        return EBADF;
    // Bytes still held would otherwise be written after the cut and could lengthen the file again.
    if (const int error = FlushWrites())
        return error;
    // The read-ahead may contain bytes that the cut removes.
    mBuffered = 0;
    if (const int error = TruncateFile(mFd, size))
        return Fail("ftruncate()", error, true);
    return 0;
}

int BufferedFile::Flush()
{
    if (mFd < 0)
        return EBADF;
    if (const int error = FlushWrites())
        return error;
    // Reports an earlier write failure even when nothing was held now.
    return mWriteError;
}

int BufferedFile::Sync()
{
    if (const int error = Flush())
        return error;
    if (const int error = FlushFile(mFd))
        return Fail("fsync()", error, true);
    return 0;
}

int BufferedFile::Close()
{
    if (mFd < 0)
        return mWriteError;
    // The result can be ignored because Fail has kept it in mWriteError, which is returned at the
    // end; the descriptor must be closed in either case.
    FlushWrites();
    if (mDurable)
        if (const int error = SyncFile(mFd))
            Fail("fdatasync()", error, true);
    const int closed = CloseFile(mFd);
    // Cleared whether or not the close succeeded, so the descriptor is never closed twice; a
    // second Close just returns mWriteError again.
    mFd = -1;
    mBuffered = mPending = 0;
    if (closed != 0)
        Fail("close()", closed, true);
    return mWriteError;
}

// A size equal to limit is accepted, a larger one gives EFBIG with bytes left empty. After a
// failed read bytes keeps its full size though only part may be filled, so use it only when 0 is
// returned.
int ReadWholeFile(const std::string& path, std::vector<char>& bytes, std::int64_t limit)
{
    bytes.clear();
    BufferedFile file;
    if (const int error = file.Open(path, BufferedFile::ReadOnly))
        return error;
    std::int64_t size = 0;
    if (const int error = file.Size(&size))
        return error;
    if (size > limit)
        return EFBIG;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    if (const int error = file.ReadAt(0, bytes.data(), bytes.size(), &done))
        return error;
    bytes.resize(done);  // a file cut while it was read
    return file.Close();
}

int WriteWholeFile(const std::string& path, const void* bytes, std::size_t count, std::string* failure)
{
    BufferedFile file;
    int error = file.Open(path, BufferedFile::Create);
    if (!error)
        error = file.WriteAt(0, bytes, count);
    // Runs even after a failed open or write, and before Failure is asked, so that an error from
    // closing is in the text too. The earliest error is the one returned.
    const int closed = file.Close();
    if (!error)
        error = closed;
    if (failure)
        *failure = file.Failure();
    return error;
}

}  // namespace qemos
