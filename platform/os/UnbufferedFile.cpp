#include "platform/os/UnbufferedFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qemos {

namespace {

// Offsets and lengths of unbuffered transfers are whole units of this size;
// a transfer that ends short of a unit boundary has reached the end of the file.
constexpr std::int64_t kUnit = 4096;

// The process-wide pool of I/O threads. Threads are started on demand, up to
// a limit, and then wait for work for the rest of the process; they are
// detached and the pool is never destroyed, so that requests still running
// during static destruction have a pool to finish in.
class IoPool {
public:
    static IoPool& Instance()
    {
        std::call_once(sAtForkOnce, [] { pthread_atfork(nullptr, nullptr, &IoPool::ForgetInChild); });
        IoPool* pool = sPool.load();
        if (!pool) {
            std::lock_guard<std::mutex> lock(sCreateMutex);
            pool = sPool.load();
            if (!pool) {
                pool = new IoPool;
                sPool.store(pool);
            }
        }
        return *pool;
    }

    // False (errno set) when no thread exists or can be started to run it.
    bool Post(OverlappedBatch::Request* request)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mQueue.push_back(request);
        if (mIdle < mQueue.size() && mThreads < kMaxThreads) {
            try {
                std::thread(&IoPool::Run, this).detach();
                ++mThreads;
            } catch (const std::exception&) {
                if (mThreads == 0) {
                    mQueue.pop_back();
                    errno = EAGAIN;
                    return false;
                }
                // The threads there are will take it.
            }
        }
        lock.unlock();
        mWork.notify_one();
        return true;
    }

private:
    // A caller has at most 32 requests in flight; this leaves room for a few
    // callers at once.
    static constexpr std::size_t kMaxThreads = 128;

    // The I/O threads do not exist in a forked child: it starts a pool of its
    // own (the parent's stays untouched, as the child cannot clean it up).
    static void ForgetInChild() { sPool.store(nullptr); }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            ++mIdle;
            mWork.wait(lock, [this] { return !mQueue.empty(); });
            --mIdle;
            OverlappedBatch::Request* request = mQueue.front();
            mQueue.pop_front();
            lock.unlock();
            Execute(request);
            lock.lock();
        }
    }

    static void Execute(OverlappedBatch::Request* r)
    {
        std::int64_t done = 0;
        int error = 0;
        const std::int64_t count = static_cast<std::int64_t>(r->count);
        while (done < count) {
            const ssize_t n = r->write ? pwrite(r->fd, r->buffer + done, count - done, r->offset + done)
                                       : pread(r->fd, r->buffer + done, count - done, r->offset + done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            if (n == 0) {
                if (r->write)
                    error = EIO;  // no progress: never loop forever
                break;            // a read of 0 bytes: end of file
            }
            done += n;
            // A read that stops inside a unit has reached the end of the file;
            // asking again there would be refused for a direct descriptor.
            if (!r->write && done < count && (r->offset + done) % kUnit != 0)
                break;
        }
        r->batch->Complete(r, done, error);
    }

    std::mutex mMutex;
    std::condition_variable mWork;
    std::deque<OverlappedBatch::Request*> mQueue;
    std::size_t mIdle = 0;
    std::size_t mThreads = 0;

    static std::atomic<IoPool*> sPool;
    static std::mutex sCreateMutex;
    static std::once_flag sAtForkOnce;
};

std::atomic<IoPool*> IoPool::sPool{nullptr};
std::mutex IoPool::sCreateMutex;
std::once_flag IoPool::sAtForkOnce;

int OpenFlags(UnbufferedOpen how)
{
    switch (how) {
    case UnbufferedOpen::ReadExisting:
        return O_RDONLY;
    case UnbufferedOpen::CreateTruncate:
        return O_RDWR | O_CREAT | O_TRUNC;
    case UnbufferedOpen::OpenOrCreate:
        return O_RDWR | O_CREAT;
    }
    return O_RDONLY;
}

}  // namespace

int OpenUnbuffered(const std::string& path, UnbufferedOpen how, bool* direct)
{
    const int flags = OpenFlags(how) | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_DIRECT, 0666);
    } while (fd < 0 && errno == EINTR);
    bool isDirect = fd >= 0;
    if (fd < 0 && errno == EINVAL) {
        // The file system does not do direct I/O (tmpfs on older kernels,
        // ramfs, procfs, some network and FUSE file systems).
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd >= 0)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (direct)
        *direct = isDirect;
    return fd;
}

void CloseUnbuffered(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool UnbufferedLength(int fd, std::int64_t* length)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    *length = static_cast<std::int64_t>(st.st_size);
    return true;
}

bool CreateOneFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    errno = EEXIST;
    return false;
}

bool PathExists(const std::string& path, bool* readOnly)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    if (readOnly)
        *readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return true;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

OverlappedBatch::~OverlappedBatch()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (const auto& request : mRequests)
        mDone.wait(lock, [&] { return request->done; });
}

int OverlappedBatch::SubmitRead(int fd, void* buffer, std::size_t count, std::int64_t offset)
{
    return Submit(fd, static_cast<char*>(buffer), count, offset, false);
}

int OverlappedBatch::SubmitWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset)
{
    // pwrite only reads the buffer.
    return Submit(fd, const_cast<char*>(static_cast<const char*>(buffer)), count, offset, true);
}

int OverlappedBatch::Submit(int fd, char* buffer, std::size_t count, std::int64_t offset, bool write)
{
    auto request = std::make_unique<Request>();
    request->fd = fd;
    request->buffer = buffer;
    request->count = count;
    request->offset = offset;
    request->write = write;
    request->batch = this;
    Request* raw = request.get();
    int index;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(std::move(request));
        index = static_cast<int>(mRequests.size()) - 1;
    }
    if (!IoPool::Instance().Post(raw)) {
        const int error = errno;
        Complete(raw, 0, error);
        errno = error;
        return -1;
    }
    return index;
}

void OverlappedBatch::Complete(Request* request, std::int64_t transferred, int error)
{
    // Notified under the lock: a waiter in the destructor may free the batch
    // as soon as it sees the request done.
    std::lock_guard<std::mutex> lock(mMutex);
    request->transferred = transferred;
    request->error = error;
    request->done = true;
    mDone.notify_all();
}

std::int64_t OverlappedBatch::Wait(int index, int* error)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (index < 0 || index >= static_cast<int>(mRequests.size())) {
        if (error)
            *error = EINVAL;
        return 0;
    }
    Request* request = mRequests[index].get();
    mDone.wait(lock, [&] { return request->done; });
    if (error)
        *error = request->error;
    return request->transferred;
}

}  // namespace qemos
