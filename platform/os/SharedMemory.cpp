#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qemos {

namespace {

// Longest object name after the leading '/'.
constexpr std::size_t kMaxNameBytes = NAME_MAX;

std::uint64_t Fnv1a64(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Keeps errno across clean-up calls made after a failure.
class ErrnoKeeper {
public:
    ErrnoKeeper() : mErrno(errno) {}
    ~ErrnoKeeper() { errno = mErrno; }

private:
    int mErrno;
};

bool SetLock(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void CloseQuietly(int fd)
{
    ErrnoKeeper keep;
    close(fd);
}

// True when the name refers to the object open on fd.
bool NamesObject(const std::string& objectName, int fd)
{
    ErrnoKeeper keep;
    struct stat mine;
    if (fstat(fd, &mine) != 0)
        return false;
    const int current = shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (current < 0)
        return false;
    struct stat named;
    const bool same = fstat(current, &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
    close(current);
    return same;
}

}  // namespace

std::string SharedMemoryObjectName(const std::string& name)
{
    if (name.empty())
        return {};
    std::string escaped;
    escaped.reserve(name.size());
    for (char c : name) {
        if (c == '/')
            escaped += "%2F";
        else if (c == '%')
            escaped += "%25";
        else
            escaped += c;
    }
    if (escaped.size() > kMaxNameBytes) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
        escaped.resize(kMaxNameBytes - 17);
        escaped += hash;
    }
    return "/" + escaped;
}

ShmStatus CreateSharedMemory(const std::string& objectName, std::uint64_t size, bool holdLock,
                             SharedMemoryObject& out, const char*& failedCall)
{
    out = SharedMemoryObject();
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        failedCall = "ftruncate()";
        return ShmStatus::Failed;
    }
    const int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        failedCall = "shm_open()";
        return errno == EEXIST ? ShmStatus::Exists : ShmStatus::Failed;
    }
    auto fail = [&](const char* call) {
        ErrnoKeeper keep;
        failedCall = call;
        RemoveSharedMemoryName(objectName, fd);
        close(fd);
        return ShmStatus::Failed;
    };
    if (holdLock) {
        if (!SetLock(fd, F_RDLCK))
            return fail("fcntl()");
        // A creator that found the name stale in the moment before the lock
        // may have removed it; then the object is no longer reachable.
        if (!NamesObject(objectName, fd)) {
            CloseQuietly(fd);
            errno = EEXIST;
            failedCall = "shm_open()";
            return ShmStatus::Exists;
        }
    }
    // The umask may have taken bits away; the owner needs both.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return fail("fchmod()");
    if (ftruncate(fd, static_cast<off_t>(size)) != 0)
        return fail("ftruncate()");
    out.fd = fd;
    out.size = size;
    return ShmStatus::Ok;
}

ShmStatus OpenSharedMemory(const std::string& objectName, std::uint64_t minSize, bool holdLock,
                           SharedMemoryObject& out, const char*& failedCall)
{
    out = SharedMemoryObject();
    const int fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        failedCall = "shm_open()";
        return errno == ENOENT ? ShmStatus::Missing : ShmStatus::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        failedCall = "fstat()";
        CloseQuietly(fd);
        return ShmStatus::Failed;
    }
    if (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        CloseQuietly(fd);
        return ShmStatus::Foreign;
    }
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) < minSize) {
        CloseQuietly(fd);
        return ShmStatus::TooSmall;
    }
    if (holdLock && !SetLock(fd, F_RDLCK)) {
        failedCall = "fcntl()";
        CloseQuietly(fd);
        return ShmStatus::Failed;
    }
    out.fd = fd;
    out.size = static_cast<std::uint64_t>(st.st_size);
    return ShmStatus::Ok;
}

ShmStatus OpenSharedMemoryReadOnly(const std::string& objectName, SharedMemoryObject& out, const char*& failedCall)
{
    out = SharedMemoryObject();
    const int fd = shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        failedCall = "shm_open()";
        return errno == ENOENT ? ShmStatus::Missing : ShmStatus::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        failedCall = "fstat()";
        CloseQuietly(fd);
        return ShmStatus::Failed;
    }
    out.fd = fd;
    out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return ShmStatus::Ok;
}

ShmStatus RemoveStaleSharedMemory(const std::string& objectName, const char*& failedCall)
{
    const int fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT)
            return ShmStatus::Missing;
        failedCall = "shm_open()";
        return ShmStatus::Failed;
    }
    // The exclusive lock is granted only when no descriptor holds the shared
    // in-use lock; holding it while unlinking keeps late openers out.
    if (!SetLock(fd, F_WRLCK)) {
        const bool busy = errno == EAGAIN || errno == EACCES;
        failedCall = "fcntl()";
        CloseQuietly(fd);
        return busy ? ShmStatus::InUse : ShmStatus::Failed;
    }
    const bool removed = RemoveSharedMemoryName(objectName, fd);
    if (!removed)
        failedCall = "shm_unlink()";
    CloseQuietly(fd);
    return removed ? ShmStatus::Ok : ShmStatus::Failed;
}

bool RemoveSharedMemoryName(const std::string& objectName, int fd)
{
    if (!NamesObject(objectName, fd))
        return true;  // gone already, or the name belongs to another object now
    return shm_unlink(objectName.c_str()) == 0 || errno == ENOENT;
}

bool CloseSharedMemory(SharedMemoryObject& object)
{
    if (object.fd < 0)
        return true;
    const int result = close(object.fd);
    object = SharedMemoryObject();
    return result == 0;
}

void* MapSharedMemory(int fd, std::size_t size)
{
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : address;
}

const void* MapSharedMemoryReadOnly(int fd, std::size_t size)
{
    void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : address;
}

bool UnmapMemory(const void* address, std::size_t size)
{
    return munmap(const_cast<void*>(address), size) == 0;
}

void* AllocatePrivateMemory(std::size_t size)
{
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

}  // namespace qemos
