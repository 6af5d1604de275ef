/*
 * Wraps one file descriptor and turns the error numbers of the system layer into log lines and
 * simple return values. The constructor opens the descriptor, the other methods work on it, and
 * Close or the destructor gives it up. A negative mFd means closed; the reading, writing and
 * positioning methods do not test for it but pass it down and report the error that comes back.
 */
#include "qemcore/BufferedIo.h"

#include "platform/os/FileHandle.h"
#include "platform/qemlog/QemLog.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace QemCore {

namespace {

void LogErrno(const char* function, const char* call, int error, int line)
{
    const std::string text = std::string(call) + " failed: " + std::strerror(error) + " (" + std::to_string(error) + ")";
    Log(LogError, 0, "BufferedIo", text.c_str(), __FILE__, line, function);
}

}  // namespace

BufferedIo::BufferedIo(const char* path, int flags, int mode)
{
    if (!path) {
        Log(LogError, 0, "BufferedIo", "no path", __FILE__, __LINE__, "QemCore::BufferedIo::BufferedIo");
        return;
    }
    // Zero means success. On failure mFd is set to -1 again, so that IsOpen and the destructor see
    // a closed object whatever the call stored.
    if (const int error = qemos::OpenWithFlags(path, flags, mode, mFd)) {
        mFd = -1;
        const std::string text = "open() failed: " + std::string(std::strerror(error)) + " (" +
                                 std::to_string(error) + ") [" + path + "]";
        Log(LogError, 0, "BufferedIo", text.c_str(), __FILE__, __LINE__, "QemCore::BufferedIo::BufferedIo");
    }
}

BufferedIo::~BufferedIo()
{
    // A descriptor left open would leak: nobody else can reach it.
    if (mFd >= 0)
        qemos::CloseFile(mFd);
}

int BufferedIo::Seek(std::int64_t offset, int origin)
{
    // Origin 1, relative to the current position, is refused before the descriptor is touched.
    if (origin != 0 && origin != 2) {
        Log(LogError, 0, "BufferedIo", ("unsupported origin " + std::to_string(origin)).c_str(), __FILE__, __LINE__,
            "QemCore::BufferedIo::Seek");
        return -1;
    }
    if (const int error = qemos::SeekFile(mFd, offset, origin)) {
        LogErrno("QemCore::BufferedIo::Seek", "lseek()", error, __LINE__);
        return -1;
    }
    return 0;
}

std::int64_t BufferedIo::Tell()
{
    std::int64_t position = -1;
    if (const int error = qemos::TellFile(mFd, position)) {
        LogErrno("QemCore::BufferedIo::Tell", "lseek()", error, __LINE__);
        return -1;
    }
    return position;
}

std::int64_t BufferedIo::GetSize()
{
    std::int64_t size = -1;
    if (const int error = qemos::FileLength(mFd, size)) {
        LogErrno("QemCore::BufferedIo::GetSize", "fstat()", error, __LINE__);
        return -1;
    }
    return size;
}

bool BufferedIo::IsEof()
{
    std::int64_t position = 0;
    std::int64_t size = 0;
    // Answering true on failure lets a loop that reads until the end stop. An empty file is at its
    // end at once, since 0 >= 0.
    if (qemos::TellFile(mFd, position) != 0 || qemos::FileLength(mFd, size) != 0)
        return true;
    return position >= size;
}

bool BufferedIo::IsOpen()
{
    return mFd >= 0;
}

int BufferedIo::Read(void* buffer, unsigned int count)
{
    return Transfer(buffer, count, false);
}

int BufferedIo::Write(const void* buffer, unsigned int count)
{
    // The cast only lets both directions share Transfer; on the write path the buffer is handed to
    // WriteFile alone.
    return Transfer(const_cast<void*>(buffer), count, true);
}

int BufferedIo::Transfer(void* buffer, unsigned int count, bool write)
{
    // The result is an int: larger counts are cut to what it can report.
    // The transfer goes through the I/O layer's buffered form, which the
    // transfer fault hook reaches.
    const std::uint32_t wanted = count > INT_MAX ? INT_MAX : count;
    std::uint32_t done = 0;
    const int error = write ? qemos::WriteFile(mFd, buffer, wanted, done) : qemos::ReadFile(mFd, buffer, wanted, done);
    if (error) {
        LogErrno(write ? "QemCore::BufferedIo::Write" : "QemCore::BufferedIo::Read", write ? "write()" : "read()",
                 error, __LINE__);
        return -1;
    }
    // A short transfer is no error: with 100 bytes wanted and 40 done the result is 40, so callers
    // compare it with what they asked for.
    return static_cast<int>(done);
}

int BufferedIo::Truncate(std::int64_t size)
{
    // TellFile overwrites size with the current position, which then becomes the new length.
    if (size == -1) {
        if (const int error = qemos::TellFile(mFd, size)) {
            LogErrno("QemCore::BufferedIo::Truncate", "lseek()", error, __LINE__);
            return error;
        }
    }
    if (const int error = qemos::TruncateFile(mFd, size)) {
        LogErrno("QemCore::BufferedIo::Truncate", "ftruncate()", error, __LINE__);
        return error;
    }
    return 0;
}

int BufferedIo::Flush()
{
    if (const int error = qemos::FlushFile(mFd)) {
        LogErrno("QemCore::BufferedIo::Flush", "fsync()", error, __LINE__);
        return -1;
    }
    return 0;
}

int BufferedIo::Close()
{
    if (mFd < 0)
        return 0;
    const int error = qemos::CloseFile(mFd);
    if (error != 0)
        LogErrno("QemCore::BufferedIo::Close", "close()", error, __LINE__);
    // Cleared even after a failed close: a second attempt could hit a descriptor number that has
    // since been reused. A repeated Close then returns 0.
    mFd = -1;
    return error == 0 ? 0 : -1;
}

}  // namespace QemCore
