#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qemos {

namespace {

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

    // Starts threads until the pool has count of them (at most its limit).
    void Reserve(std::size_t count)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        while (mThreads < std::min(count, kMaxThreads)) {
            try {
                std::thread(&IoPool::Run, this).detach();
            } catch (const std::exception&) {
                return;  // requests start threads as they come
            }
            ++mThreads;
        }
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
        int error = 0;
        const std::int64_t done = TransferNow(r->fd, r->buffer, r->count, r->offset, r->write, &error);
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

}  // namespace

namespace {

std::atomic<TransferFaultHook> gTransferFaultHook{nullptr};
std::atomic<EndFaultHook> gEndFaultHook{nullptr};

}  // namespace

namespace {

std::string PathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    std::string path(target, static_cast<std::size_t>(n));
    static const char kDeleted[] = " (deleted)";
    if (path.size() > sizeof kDeleted - 1 &&
        path.compare(path.size() - (sizeof kDeleted - 1), sizeof kDeleted - 1, kDeleted) == 0)
        path.resize(path.size() - (sizeof kDeleted - 1));
    return path;
}

}  // namespace

std::string DescriptorPath(int fd)
{
    return PathOf(fd);
}

void ReserveTransferThreads(std::size_t count)
{
    IoPool::Instance().Reserve(count);
}

void SetTransferFaultHook(TransferFaultHook hook)
{
    gTransferFaultHook.store(hook);
}

void SetEndFaultHook(EndFaultHook hook)
{
    gEndFaultHook.store(hook);
}

int RefusedEnd(int fd, const char* call)
{
    const EndFaultHook hook = gEndFaultHook.load();
    return hook ? hook(fd, call) : 0;
}

bool TransferFaultHookSet()
{
    return gTransferFaultHook.load() != nullptr;
}

int RefusedTransfer(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t* through)
{
    std::size_t allowed = 0;
    const TransferFaultHook hook = gTransferFaultHook.load();
    const int refused = hook ? hook(fd, offset, count, write, &allowed) : 0;
    if (through)
        *through = refused != 0 ? std::min(allowed, count) : count;
    return refused;
}

std::int64_t TransferNow(int fd, void* buffer, std::size_t count, std::int64_t offset, bool write, int* error)
{
    char* const bytes = static_cast<char*>(buffer);
    std::size_t through = count;
    const int refused = RefusedTransfer(fd, offset, count, write, &through);
    // A refused request moves only the bytes the hook lets through.
    const std::int64_t total = static_cast<std::int64_t>(through);
    std::int64_t done = 0;
    *error = 0;
    while (done < total) {
        const ssize_t n = write ? pwrite(fd, bytes + done, total - done, offset + done)
                                : pread(fd, bytes + done, total - done, offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            break;
        }
        if (n == 0) {
            if (write)
                *error = EIO;  // no progress: never loop forever
            break;             // a read of 0 bytes: end of file
        }
        done += n;
        // A read that stops inside a unit has reached the end of the file;
        // asking again there would be refused for a direct descriptor.
        if (!write && done < total && (offset + done) % kTransferUnit != 0)
            break;
    }
    if (*error == 0 && refused != 0)
        *error = refused;
    return done;
}

FileState FileState::Of(int fd)
{
    FileState state;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        state.size = static_cast<std::int64_t>(st.st_size);
        state.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return state;
}

bool UnbufferedLength(int fd, std::int64_t* length)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    *length = static_cast<std::int64_t>(st.st_size);
    return true;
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

bool OverlappedBatch::Ended(int index)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return index < 0 || index >= static_cast<int>(mRequests.size()) || mRequests[index]->done;
}

}  // namespace qemos
