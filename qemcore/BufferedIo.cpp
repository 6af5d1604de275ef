#include "qemcore/BufferedIo.h"

#include "platform/qemlog/QemLog.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    do {
        mFd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (mFd < 0 && errno == EINTR);
    if (mFd < 0) {
        const int error = errno;
        const std::string text = "open() failed: " + std::string(std::strerror(error)) + " (" +
                                 std::to_string(error) + ") [" + path + "]";
        Log(LogError, 0, "BufferedIo", text.c_str(), __FILE__, __LINE__, "QemCore::BufferedIo::BufferedIo");
    }
}

BufferedIo::~BufferedIo()
{
    // A descriptor left open would leak: nobody else can reach it.
    if (mFd >= 0)
        ::close(mFd);
}

int BufferedIo::Seek(std::int64_t offset, int origin)
{
    if (origin != 0 && origin != 2) {
        Log(LogError, 0, "BufferedIo", ("unsupported origin " + std::to_string(origin)).c_str(), __FILE__, __LINE__,
            "QemCore::BufferedIo::Seek");
        return -1;
    }
    if (lseek(mFd, static_cast<off_t>(offset), origin == 0 ? SEEK_SET : SEEK_END) < 0) {
        LogErrno("QemCore::BufferedIo::Seek", "lseek()", errno, __LINE__);
        return -1;
    }
    return 0;
}

std::int64_t BufferedIo::Tell()
{
    const off_t position = lseek(mFd, 0, SEEK_CUR);
    if (position < 0)
        LogErrno("QemCore::BufferedIo::Tell", "lseek()", errno, __LINE__);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

std::int64_t BufferedIo::GetSize()
{
    struct stat st;
    if (fstat(mFd, &st) != 0) {
        LogErrno("QemCore::BufferedIo::GetSize", "fstat()", errno, __LINE__);
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

bool BufferedIo::IsEof()
{
    struct stat st;
    const off_t position = lseek(mFd, 0, SEEK_CUR);
    if (position < 0 || fstat(mFd, &st) != 0)
        return true;
    return position >= st.st_size;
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
    return Transfer(const_cast<void*>(buffer), count, true);
}

int BufferedIo::Transfer(void* buffer, unsigned int count, bool write)
{
    // The result is an int: larger counts are cut to what it can report.
    const std::size_t wanted = count > INT_MAX ? INT_MAX : count;
    ssize_t n;
    do {
        n = write ? ::write(mFd, buffer, wanted) : ::read(mFd, buffer, wanted);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        LogErrno(write ? "QemCore::BufferedIo::Write" : "QemCore::BufferedIo::Read", write ? "write()" : "read()",
                 errno, __LINE__);
        return -1;
    }
    return static_cast<int>(n);
}

int BufferedIo::Truncate(std::int64_t size)
{
    if (size == -1) {
        const off_t position = lseek(mFd, 0, SEEK_CUR);
        if (position < 0) {
            const int error = errno;
            LogErrno("QemCore::BufferedIo::Truncate", "lseek()", error, __LINE__);
            return error;
        }
        size = position;
    }
    if (ftruncate(mFd, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        LogErrno("QemCore::BufferedIo::Truncate", "ftruncate()", error, __LINE__);
        return error;
    }
    return 0;
}

int BufferedIo::Flush()
{
    if (fsync(mFd) != 0) {
        LogErrno("QemCore::BufferedIo::Flush", "fsync()", errno, __LINE__);
        return -1;
    }
    return 0;
}

int BufferedIo::Close()
{
    if (mFd < 0)
        return 0;
    const int result = ::close(mFd);
    if (result != 0)
        LogErrno("QemCore::BufferedIo::Close", "close()", errno, __LINE__);
    mFd = -1;
    return result;
}

}  // namespace QemCore
