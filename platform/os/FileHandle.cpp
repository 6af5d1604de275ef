#include "platform/os/FileHandle.h"

#include "platform/os/TransferFailure.h"
#include "platform/os/UnbufferedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qemos {

int OpenFlags(const FileOpenRequest& request)
{
    int flags = O_CLOEXEC;
    if (request.read && request.write)
        flags |= O_RDWR;
    else if (request.write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (request.creation == FileOpenRequest::CreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (request.creation == FileOpenRequest::CreateAlways)
        flags |= O_CREAT | O_TRUNC;
    else if (request.creation == FileOpenRequest::OpenAlways)
        flags |= O_CREAT;
    if (request.direct)
        flags |= O_DIRECT;
    return flags;
}

int FadviseAdvice(FileOpenRequest::Hint hint)
{
    switch (hint) {
    case FileOpenRequest::Sequential:
        return POSIX_FADV_SEQUENTIAL;
    case FileOpenRequest::Random:
        return POSIX_FADV_RANDOM;
    default:
        return POSIX_FADV_NORMAL;
    }
}

int OpenFile(const std::string& path, const FileOpenRequest& request, int& fd, bool& directUsed)
{
    fd = -1;
    directUsed = false;
    if (path.empty())
        return ENOENT;
    if (path.find('\0') != std::string::npos)
        return EINVAL;
    const int flags = OpenFlags(request);
    fd = open(path.c_str(), flags, 0666);
    if (fd < 0 && errno == EINVAL && request.direct)
        fd = open(path.c_str(), flags & ~O_DIRECT, 0666); // the file system refuses direct I/O
    else if (fd >= 0)
        directUsed = request.direct;
    if (fd < 0)
        return errno;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd); // a folder opens as a file nowhere in the system
        fd = -1;
        return EISDIR;
    }
    if (request.hint != FileOpenRequest::NoHint)
        posix_fadvise(fd, 0, 0, FadviseAdvice(request.hint)); // only a hint: its failure changes nothing
    return 0;
}

int OpenWithFlags(const std::string& path, int flags, int mode, int& fd)
{
    if (path.find('\0') != std::string::npos) {
        fd = -1;
        return EINVAL;
    }
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}

namespace {

// The transfer fault hook is asked with the descriptor's position (0 where
// it has none, as a pipe); *through: the bytes that may move (count while
// it does not refuse them).
int Refused(int fd, std::uint32_t count, bool write, std::uint32_t* through)
{
    *through = count;
    if (!TransferFaultHookSet())
        return 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    std::size_t allowed = count;
    const int refused = RefusedTransfer(fd, at < 0 ? 0 : static_cast<std::int64_t>(at), count, write, &allowed);
    *through = static_cast<std::uint32_t>(allowed);
    return refused;
}

// A descriptor is no handle that could keep a failure: it goes to the
// ledger of the clip the thread works for, if any.
void NoteRefused(int fd, const char* call, int error, bool write, std::uint32_t count)
{
    NoteInScope(MakeFailure(DescriptorPath(fd), call, error, write, -1, count));
}

} // namespace

int ReadFile(int fd, void* buffer, std::uint32_t count, std::uint32_t& done)
{
    done = 0;
    auto* bytes = static_cast<char*>(buffer);
    // The hook is asked for each part the system is asked for: it may cut
    // a read short without an error, as a network file system does, and
    // the rest is asked for again.
    while (done < count) {
        std::uint32_t through = count - done;
        const int refused = Refused(fd, count - done, false, &through);
        if (refused == 0 && through == 0)
            break;  // the end of the file
        const std::uint32_t part = done + through;
        bool end = false;
        while (done < part && !end) {
            const ssize_t n = read(fd, bytes + done, part - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                NoteRefused(fd, "read()", error, false, count - done);
                return error;
            }
            end = n == 0;  // the end of the file
            done += static_cast<std::uint32_t>(n);
        }
        if (end && !refused)
            return 0;
        if (refused) {
            NoteRefused(fd, "read()", refused, false, count - done);
            return refused;
        }
    }
    return 0;
}

int WriteFile(int fd, const void* buffer, std::uint32_t count, std::uint32_t& done)
{
    done = 0;
    std::uint32_t through = count;
    const int refused = Refused(fd, count, true, &through);
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < through) {
        const ssize_t n = write(fd, bytes + done, through - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            NoteRefused(fd, "write()", error, true, count - done);
            return error;
        }
        if (n == 0) {
            NoteRefused(fd, "write()", EIO, true, count - done);
            return EIO;
        }
        done += static_cast<std::uint32_t>(n);
    }
    if (refused) {
        NoteRefused(fd, "write()", refused, true, count - done);
        return refused;
    }
    return 0;
}

int SeekFile(int fd, std::int64_t offset, int origin)
{
    int whence;
    switch (origin) {
    case 0:
        whence = SEEK_SET;
        break;
    case 1:
        whence = SEEK_CUR;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        return EINVAL;
    }
    return lseek(fd, static_cast<off_t>(offset), whence) < 0 ? errno : 0;
}

int TellFile(int fd, std::int64_t& position)
{
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0)
        return errno;
    position = static_cast<std::int64_t>(at);
    return 0;
}

int FileLength(int fd, std::int64_t& length)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return errno;
    length = static_cast<std::int64_t>(info.st_size);
    return 0;
}

int TruncateFile(int fd, std::int64_t length)
{
    if (length < 0)
        return EINVAL;
    return ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int FlushFile(int fd)
{
    if (const int refused = RefusedEnd(fd, "fsync()"))
        return refused;
    return fsync(fd) == 0 ? 0 : errno;
}

namespace {

// The errno of a sync call; 0 where the file system keeps nothing to sync.
int SyncResult(int result)
{
    if (result == 0)
        return 0;
    const int error = errno;
    return error == EINVAL || error == EROFS ? 0 : error;
}

}  // namespace

int SyncFile(int fd)
{
    if (const int refused = RefusedEnd(fd, "fdatasync()"))
        return refused;
    int result;
    do {
        result = fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return SyncResult(result);
}

int SyncFolder(const std::string& path)
{
    int fd = -1;
    if (const int error = OpenWithFlags(path, O_RDONLY | O_DIRECTORY, 0, fd))
        return error;
    int error = RefusedEnd(fd, "fsync()");
    if (error == 0) {
        int result;
        do {
            result = fsync(fd);
        } while (result != 0 && errno == EINTR);
        error = SyncResult(result);
    }
    close(fd);
    return error;
}

int DuplicateFile(int fd, int& copy)
{
    copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? errno : 0;
}

namespace {

struct flock FirstByte(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

}  // namespace

int MarkBeingWritten(int fd)
{
    struct flock lock = FirstByte(F_WRLCK);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool IsMarkedBeingWritten(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = FirstByte(F_RDLCK);
    const bool marked = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return marked;
}

CachedTransfers::CachedTransfers(int fd) : mFd(fd)
{
    mFlags = fcntl(fd, F_GETFL);
    if (mFlags < 0)
        return;
    mReady = (mFlags & O_DIRECT) == 0 || fcntl(fd, F_SETFL, mFlags & ~O_DIRECT) == 0;
    if ((mFlags & O_DIRECT) == 0)
        mFlags = -1;  // nothing to give back
}

CachedTransfers::~CachedTransfers()
{
    if (mReady && mFlags >= 0)
        fcntl(mFd, F_SETFL, mFlags);
}

int CloseFile(int fd)
{
    const int refused = RefusedEnd(fd, "close()");
    // After an interrupted close the descriptor is gone on Linux: no retry.
    const int closed = close(fd) == 0 ? 0 : errno;
    return refused != 0 ? refused : closed;
}

} // namespace qemos
