/*
 * Turns Read and Write calls into positioned requests on one descriptor and records what the
 * system refuses. OpenFile prepares the descriptor, the failure record and the append mark; Read
 * and Write then both run through Transfer, which starts at mPosition and moves it by the bytes
 * transferred. The cached, blockwise and throttled writes are layers over Write. Close syncs where
 * durability is asked for, and its failures stay readable until the next file is opened.
 */
#include "qemcore/UnbufferedIo.h"

#include "platform/os/FileHandle.h"
#include "platform/os/FileSystem.h"
#include "platform/os/UnbufferedFile.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/Blob.h"
#include "qemcore/TransferRateLimiter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace QemCore {

namespace {

constexpr int kUnit = static_cast<int>(qemos::kTransferUnit);
constexpr int kMiB = 1024 * 1024;
constexpr int kMaxRequests = static_cast<int>(qemos::kRequestsOfOneCaller);

// The largest request size: with s = 4 bytes per page entry and P the page
// size, P x ((65535 - 7 x s) / s) pages at most, in whole MiB, and never
// more than 15 MiB.
int ComputeMaxRequestSize()
{
    const long long s = 4;
    const long long page = Blob::PageSize() > 0 ? Blob::PageSize() : 4096;
    const long long n = (65535 - 7 * s) / s;
    // With 4096-byte pages n is 65507 / 4 = 16376 and the product 67076096 bytes, 63 whole MiB, so
    // the 15 MiB cap decides. The INT_MAX / page term keeps the product within int for large
    // pages.
    long long size = page * std::min(n, static_cast<long long>(INT_MAX) / page);
    size = size / kMiB * kMiB;
    return static_cast<int>(std::min(size, 15LL * kMiB));
}

// Whole units keep the later requests of a split call aligned when the call itself starts aligned:
// 5000000 becomes 1220 * 4096 = 4997120. Transfer divides by the result, so the last step rules
// out zero.
int EffectiveRequestSize(int configured)
{
    int size = std::min(std::max(configured, kMiB), UnbufferedIo::MaxRequestSize);
    size = size / kUnit * kUnit;
    return std::max(size, kUnit);
}

// Issuing requests is serialised across all objects; waiting is not.
std::mutex& IssueMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers pass their own __LINE__, so that the log points at the failed step and not at this
// helper.
void LogFailure(const char* function, const std::string& text, int line)
{
    Log(LogError, 0, "UnbufferedIo", text.c_str(), __FILE__, line, function);
}

std::string WithError(const std::string& text, int error, const std::string& path)
{
    return text + ": " + qemos::ErrorText(error) + " (" + std::to_string(error) + ") [" + path + "]";
}

}  // namespace

// Must stay defined ahead of the two request sizes: statics of one source file are initialised in
// order of definition, and the sizes copy this value.
const int UnbufferedIo::MaxRequestSize = ComputeMaxRequestSize();
int UnbufferedIo::ReadRequestSize = UnbufferedIo::MaxRequestSize;
int UnbufferedIo::WriteRequestSize = UnbufferedIo::MaxRequestSize;

int UnbufferedIo::AlignedSize(int count)
{
    // The mask works because the unit is a power of two: 5000 gives 9095 and then 8192, while 8192
    // stays 8192.
    return static_cast<int>((static_cast<unsigned>(count) + (kUnit - 1)) & ~static_cast<unsigned>(kUnit - 1));
}

// The result of Close is lost here, so a writer that must know of a refused sync or close calls
// Close itself first.
UnbufferedIo::~UnbufferedIo()
{
    Close();
}

bool UnbufferedIo::Close()
{
    bool ok = true;
    if (mFd >= 0) {
        // The recording is good only once the disk has it.
        if (mWritable && mDurable)
            if (const int error = qemos::SyncFile(mFd)) {
                mFailures.Note(qemos::MakeFailure(mFileName, "fdatasync()", error, true));
                LogFailure("QemCore::UnbufferedIo::Close", WithError("fdatasync() failed", error, mFileName), __LINE__);
                ok = false;
            }
        // Runs even after a refused sync, so the descriptor is given up either way. A refused
        // close of a file opened for reading leaves the result true.
        const int error = qemos::CloseFile(mFd);
        if (error != 0 && mWritable) {
            mFailures.Note(qemos::MakeFailure(mFileName, "close()", error, true));
            LogFailure("QemCore::UnbufferedIo::Close", WithError("close() failed", error, mFileName), __LINE__);
            ok = false;
        }
    }
    mFd = -1;
    mIsOpen = false;
    mWritable = false;
    mDirect = false;
    return ok;
}

void UnbufferedIo::Refused(bool write, int error, std::int64_t offset, std::int64_t count, std::int64_t done)
{
    mFailures.Note(qemos::MakeFailure(mFileName, write ? "pwrite()" : "pread()", error, write, offset + done,
                                      count - done));
    // A refusal of bytes beyond those written before is an append's.
    if (write && offset + count > mWrittenEnd) {
        // With mWrittenEnd at 8192, a write of 12288 bytes at 4096 refused with nothing done gives
        // 8192, as the bytes below are a rewrite; refused after 8192 bytes it gives 12288.
        const std::int64_t at = std::max(offset + done, mWrittenEnd);
        // The lowest offset is kept because refusals can arrive out of file order: Transfer
        // reports requests that could not be issued before those that fail while it waits.
        if (mRefusedAppendAt < 0 || at < mRefusedAppendAt)
            mRefusedAppendAt = at;
    }
}

// Copies the latest refused read and notes it a second time as a write, leaving the read entry in
// place. Without a refused read nothing happens.
void UnbufferedIo::NoteReadBackFailure()
{
    qemos::TransferFailure failure = mFailures.LatestRead();
    if (!failure.Failed())
        return;
    failure.write = true;
    mFailures.Note(failure);
}

bool UnbufferedIo::OpenFile(const char* path, bool create, bool keep)
{
    // Comes before the record is cleared and given its new ledger below, so that a refused sync or
    // close is still noted under the previous file's name and ledger.
    Close();
    mPosition = 0;
    const char* function = create ? "QemCore::UnbufferedIo::Create" : "QemCore::UnbufferedIo::Open";
    if (!path || !*path) {
        mLastError = ENOENT;
        LogFailure(function, std::string(function) + " - no path", __LINE__);
        return false;
    }
    const std::string name(path);
    qemos::FileOpenRequest request;
    request.read = true;
    request.write = create;
    request.creation = !create ? qemos::FileOpenRequest::OpenExisting
                       : keep  ? qemos::FileOpenRequest::OpenAlways
                               : qemos::FileOpenRequest::CreateAlways;
    request.direct = true;
    request.hint = qemos::FileOpenRequest::Sequential;
    int fd = -1;
    bool direct = false;
    // A ledger set on the object wins over the thread's scope. With neither, the file is not
    // synced as it closes.
    std::shared_ptr<qemos::FailureRecord> ledger = mLedger ? mLedger : qemos::FailureScope::Current();
    mFailures.Clear();
    mFailures.SetLedger(ledger);
    // A file a clip writes is a recording's: its close makes it durable.
    mDurable = create && ledger != nullptr;
    int error = qemos::OpenFile(name, request, fd, direct);
    if (error == ENOENT && create) {
        // The last folder level may be missing: create it (one level only)
        // and try once more.
        const std::size_t slash = name.rfind('/');
        // For "/data/rec/a.bin" the folder is "/data/rec". A file directly under the root, a bare
        // name or a path ending in a slash has no folder to make, and the ENOENT stands.
        if (slash != std::string::npos && slash > 0 && slash + 1 < name.size()) {
            const std::string folder = name.substr(0, slash);
            // The folder made, or the refusal, is noted in the file's
            // ledger (the clip's end of writing syncs the folder).
            int made = 0;
            {
                const qemos::FailureScope scope(ledger);
                made = qemos::MakeDirectory(folder);
            }
            // EEXIST counts as success: the folder may have appeared since the first attempt, and
            // the second open decides.
            if (made != 0 && made != EEXIST) {
                mLastError = made;
                LogFailure(function, WithError("mkdir() failed", made, folder), __LINE__);
                return false;
            }
            error = qemos::OpenFile(name, request, fd, direct);
        }
    }
    mWrittenEnd = 0;
    mRefusedAppendAt = -1;
    if (error != 0) {
        mLastError = error;
        mFailures.Note(qemos::MakeFailure(name, "open()", error, create));
        LogFailure(function, WithError("open() failed", error, name), __LINE__);
        return false;
    }
    if (create && keep) {
        // Starting from the existing length makes a refused write inside the old bytes a rewrite;
        // from 0 it would be taken for an append.
        std::int64_t length = 0;
        if (qemos::UnbufferedLength(fd, &length))
            mWrittenEnd = length;  // bytes the file held already
    }
    // Files here are sparse by nature: keep needs no further step.
    mLastError = 0;
    // The open state is set only from here on, so after a failed open the object stays closed, as
    // Close left it.
    mFd = fd;
    mDirect = direct;
    mFileName = name;
    mWritable = create;
    mIsOpen = true;
    return true;
}

bool UnbufferedIo::Open(const char* path)
{
    return OpenFile(path, false, false);
}

bool UnbufferedIo::Create(const char* path, bool keep)
{
    return OpenFile(path, true, keep);
}

bool UnbufferedIo::Seek(std::int64_t position)
{
    if (!mIsOpen) {
        LogFailure("QemCore::UnbufferedIo::Seek", "QemCore::UnbufferedIo::Seek - file not open", __LINE__);
        return false;
    }
    if (position < 0) {
        LogFailure("QemCore::UnbufferedIo::Seek",
                   "QemCore::UnbufferedIo::Seek - negative position " + std::to_string(position), __LINE__);
        return false;
    }
    // Only remembered: the system sees the offset with the next transfer, and neither alignment
    // nor the file's end is checked here.
    mPosition = position;
    return true;
}

bool UnbufferedIo::Length(std::int64_t* size)
{
    if (!size) {
        LogFailure("QemCore::UnbufferedIo::Length", "QemCore::UnbufferedIo::Length - no output", __LINE__);
        return false;
    }
    if (!mIsOpen) {
        LogFailure("QemCore::UnbufferedIo::Length", "QemCore::UnbufferedIo::Length - file not open", __LINE__);
        return false;
    }
    if (!qemos::UnbufferedLength(mFd, size)) {
        LogFailure("QemCore::UnbufferedIo::Length", WithError("fstat() failed", errno, mFileName), __LINE__);
        return false;
    }
    return true;
}

bool UnbufferedIo::Transfer(char* bytes, int count, bool write, std::int64_t* transferred)
{
    const char* const function = write ? "QemCore::UnbufferedIo::Write" : "QemCore::UnbufferedIo::Read";
    *transferred = 0;
    const int requestSize = EffectiveRequestSize(write ? WriteRequestSize : ReadRequestSize);
    // Rounds up: 40 MiB at 15 MiB a request makes three, of 15, 15 and 10 MiB. A smaller request
    // size also lowers the most one call can carry, at 1 MiB to 32 MiB.
    const int requests = (count + requestSize - 1) / requestSize;
    if (requests > kMaxRequests) {
        LogFailure(function,
                   std::string(function) + " - " + std::to_string(count) + " bytes need more than 32 requests",
                   __LINE__);
        return false;
    }
    const std::int64_t start = mPosition;
    if (requests == 1) {
        // Nothing to overlap: the call runs on this thread (an I/O thread
        // would cost two thread switches a call, which at the chunk sizes of
        // sequential recording is a tenth of the transfer).
        int error = 0;
        const std::int64_t total = qemos::TransferNow(mFd, bytes, static_cast<std::size_t>(count), start, write, &error);
        if (error != 0) {
            // Has to precede the update of mWrittenEnd below, or a refused append would already
            // lie inside the written range and pass for a rewrite.
            Refused(write, error, start, count, total);
            LogFailure(function, WithError(write ? "pwrite() failed" : "pread() failed", error, mFileName), __LINE__);
            errno = error;  // for callers that log the system error
        }
        if (write)
            mWrittenEnd = std::max(mWrittenEnd, start + count);
        *transferred = total;
        mPosition = start + total;
        return error == 0;
    }
    bool ok = true;
    qemos::OverlappedBatch batch;
    int indices[kMaxRequests];
    int issued = 0;
    {
        // Requests are issued in order under the process-wide lock. A read
        // stops issuing at a request that cannot go out; a write fails but
        // still issues the rest.
        std::lock_guard<std::mutex> lock(IssueMutex());
        for (int i = 0; i < requests; ++i) {
            const int offset = i * requestSize;
            const std::size_t size = static_cast<std::size_t>(std::min(requestSize, count - offset));
            indices[i] = write ? batch.SubmitWrite(mFd, bytes + offset, size, start + offset)
                               : batch.SubmitRead(mFd, bytes + offset, size, start + offset);
            // Counts the failed slot too, which its negative index marks for skipping. After a
            // read breaks off, the later slots are never set, and this count keeps the waiting
            // loop away from them.
            ++issued;
            if (indices[i] < 0) {
                Refused(write, errno, start + offset, std::int64_t(size), 0);
                LogFailure(function, WithError("request not issued", errno, mFileName), __LINE__);
                ok = false;
                if (!write)
                    break;
            }
        }
    }
    // Waiting happens outside the lock, so other objects can issue meanwhile.
    std::int64_t total = 0;
    int firstError = 0;
    // Goes on after a failure, because the remaining requests still use the caller's buffer and
    // their bytes belong in the total.
    for (int i = 0; i < issued; ++i) {
        if (indices[i] < 0)
            continue;
        int error = 0;
        const std::int64_t done = batch.Wait(indices[i], &error);
        total += done;
        if (error != 0) {
            const std::int64_t offset = std::int64_t(i) * requestSize;
            Refused(write, error, start + offset, std::min<std::int64_t>(requestSize, count - offset), done);
            LogFailure(function, WithError(write ? "pwrite() failed" : "pread() failed", error, mFileName), __LINE__);
            ok = false;
            // The first in request order, which need not be the first to fail in time.
            if (firstError == 0)
                firstError = error;
        }
    }
    if (write)
        mWrittenEnd = std::max(mWrittenEnd, start + count);
    *transferred = total;
    mPosition = start + total;
    if (firstError != 0)
        errno = firstError;  // for callers that log the system error
    return ok;
}

bool UnbufferedIo::Read(void* buffer, int count, unsigned int* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!mIsOpen || count <= 0 || !buffer) {
        LogFailure("QemCore::UnbufferedIo::Read", "QemCore::UnbufferedIo::Read - not open, no buffer or count <= 0",
                   __LINE__);
        return false;
    }
    // Rounded down, since rounding up could overrun the caller's buffer: 10000 reads 8192 bytes,
    // and 4095 leaves nothing and fails.
    count = count / kUnit * kUnit;
    if (count == 0) {
        LogFailure("QemCore::UnbufferedIo::Read", "QemCore::UnbufferedIo::Read - count below 4096", __LINE__);
        return false;
    }
    std::int64_t total = 0;
    const bool ok = Transfer(static_cast<char*>(buffer), count, false, &total);
    if (bytesRead)
        *bytesRead = static_cast<unsigned int>(total);
    return ok;
}

// Unlike Read, passes count on uncut, because dropping the tail would lose data; WriteCached takes
// a tail that is no whole unit.
bool UnbufferedIo::Write(const void* buffer, int count, int* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (!mIsOpen || count <= 0 || !buffer) {
        LogFailure("QemCore::UnbufferedIo::Write",
                   "QemCore::UnbufferedIo::Write - not open, no buffer or count <= 0", __LINE__);
        return false;
    }
    // The requests only read the buffer.
    std::int64_t total = 0;
    const bool ok = Transfer(const_cast<char*>(static_cast<const char*>(buffer)), count, true, &total);
    if (bytesWritten)
        *bytesWritten = static_cast<int>(total);
    return ok;
}

bool UnbufferedIo::WriteCached(const void* buffer, int count, int* bytesWritten)
{
    // Lives until Write has returned, so that it covers the whole transfer. On a closed file the
    // check below is skipped and Write reports the refusal.
    const qemos::CachedTransfers cached(mFd);
    if (mIsOpen && !cached.Ready()) {
        if (bytesWritten)
            *bytesWritten = 0;
        LogFailure("QemCore::UnbufferedIo::WriteCached", WithError("fcntl() failed", errno, mFileName), __LINE__);
        return false;
    }
    return Write(buffer, count, bytesWritten);
}

bool UnbufferedIo::WriteBlocks(const void* buffer, int count, int* bytesWritten, TransferRateLimiter& limiter,
                               int blockSize)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (blockSize <= 0) {
        int written = 0;
        const bool ok = Write(buffer, count, &written);
        if (bytesWritten)
            *bytesWritten = written;
        limiter.Add(written);
        return ok;
    }
    const char* const bytes = static_cast<const char*>(buffer);
    int total = 0;
    while (total < count) {
        // With 10000 bytes and blocks of 4096 the writes are 4096, 4096 and 1808. For direct I/O
        // blockSize should be a multiple of 4096, or the second block already starts unaligned.
        const int block = std::min(blockSize, count - total);
        int written = 0;
        const bool ok = Write(bytes + total, block, &written);
        total += written;
        // Updated before the result is tested, so the caller also learns of the bytes a failed
        // block still moved.
        if (bytesWritten)
            *bytesWritten = total;
        limiter.Add(written);
        if (!ok)
            return false;
    }
    return true;
}

// The limiter lives for this one call, so its clock and total start afresh each time. To hold a
// rate across several calls, share one limiter through WriteBlocks.
bool UnbufferedIo::WriteThrottled(const void* buffer, int count, int* bytesWritten, int bytesPerSecond,
                                  int blockSize)
{
    TransferRateLimiter limiter(bytesPerSecond);
    return WriteBlocks(buffer, count, bytesWritten, limiter, blockSize);
}

// Works on the path alone and needs no open file. False also covers a null path and attributes
// that could not be read, so it does not prove the file is missing.
bool UnbufferedIo::Exists(const char* path, bool writable)
{
    qemos::PathAttributes attributes;
    if (!path || qemos::ReadPathAttributes(path, attributes) != 0)
        return false;
    return !(writable && attributes.readOnly);
}

// Both waits test mTaken again on waking, so a spurious wake-up does not hand out the count. A
// timeout of 0 takes it only if it is free.
bool UnbufferedIo::Semaphore::Acquire(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (timeoutMs < 0)
        mFree.wait(lock, [this] { return !mTaken; });
    else if (!mFree.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !mTaken; }))
        return false;
    mTaken = true;
    return true;
}

// Keeps no owner, so a thread other than the one that acquired may release. One waiter is woken,
// since only one can take the single count.
bool UnbufferedIo::Semaphore::Release()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mTaken)
        return false;
    mTaken = false;
    mFree.notify_one();
    return true;
}

}  // namespace QemCore
