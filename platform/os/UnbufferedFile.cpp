#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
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
            } catch (const std::exception& e) {
                if (mThreads == 0) {
                    mQueue.pop_back();
                    // The reason the system gave for the thread it did not start.
                    const auto* refused = dynamic_cast<const std::system_error*>(&e);
                    errno = refused && refused->code().value() != 0 ? refused->code().value() : EAGAIN;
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
std::atomic<FolderFaultHook> gFolderFaultHook{nullptr};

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

void SetFolderFaultHook(FolderFaultHook hook)
{
    gFolderFaultHook.store(hook);
}

int RefusedFolder(const std::string& path)
{
    const FolderFaultHook hook = gFolderFaultHook.load();
    return hook ? hook(path) : 0;
}

bool TransferFaultHookSet()
{
    return gTransferFaultHook.load() != nullptr;
}

int RefusedTransfer(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t* through)
{
    // Unset: the hook said nothing of the bytes that move.
    constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::size_t allowed = kUnset;
    const TransferFaultHook hook = gTransferFaultHook.load();
    const int refused = hook ? hook(fd, offset, count, write, &allowed) : 0;
    if (through) {
        if (refused != 0)
            *through = allowed == kUnset ? 0 : std::min(allowed, count);
        else
            *through = allowed == kUnset || write ? count : std::min(allowed, count);
    }
    return refused;
}

namespace {

// A descriptor of fd's file through the page cache (-1 when none opens):
// for the rest of a read the system cut short inside a unit of a direct
// descriptor, which takes whole units only.
int CachedDescriptor(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    int cached;
    do {
        cached = ::open(link, O_RDONLY | O_CLOEXEC);
    } while (cached < 0 && errno == EINTR);
    return cached;
}

}  // namespace

std::int64_t TransferNow(int fd, void* buffer, std::size_t count, std::int64_t offset, bool write, int* error)
{
    char* const bytes = static_cast<char*>(buffer);
    const std::int64_t total = static_cast<std::int64_t>(count);
    std::int64_t done = 0;
    *error = 0;
    // A read goes on until it has what it asked for, meets the end of the
    // file (a read of 0 bytes) or an error: a file system may return fewer
    // bytes than asked without either (a network or FUSE file system
    // does), also inside a unit, and the rest is asked for again.
    int cached = -1;
    bool end = false;
    while (done < total && !end && *error == 0) {
        // The hook is asked for each part the system is asked for; a
        // refused request moves only the bytes it lets through.
        std::size_t through = std::size_t(total - done);
        const int refused = RefusedTransfer(fd, offset + done, std::size_t(total - done), write, &through);
        const std::int64_t part = done + static_cast<std::int64_t>(through);
        if (refused == 0 && part == done)
            end = true;  // the hook's short read of nothing: the end of the file
        // A read the hook cuts short asks the system for all of the rest, as
        // any read does, and takes the bytes up to the cut as what it
        // returned; a refused request asks for the bytes let through alone.
        const bool cut = refused == 0 && part < total;
        while (done < part) {
            const std::int64_t at = offset + done;
            const std::int64_t ask = (cut ? total : part) - done;
            ssize_t n = write ? pwrite(fd, bytes + done, ask, at)
                              : pread(cached >= 0 ? cached : fd, bytes + done, ask, at);
            if (n > part - done)
                n = part - done;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (!write && errno == EINVAL && cached < 0 && at % kTransferUnit != 0) {
                    // A direct descriptor refuses to go on inside a unit:
                    // the end of the file, or a read cut short before it,
                    // whose rest comes through the page cache.
                    struct stat st;
                    if (::fstat(fd, &st) == 0 && at >= static_cast<std::int64_t>(st.st_size)) {
                        end = true;
                        break;
                    }
                    cached = CachedDescriptor(fd);
                    if (cached >= 0)
                        continue;
                    errno = EINVAL;
                }
                *error = errno;
                break;
            }
            if (n == 0) {
                if (write)
                    *error = EIO;  // no progress: never loop forever
                end = true;        // a read of 0 bytes: end of file
                break;
            }
            done += n;
        }
        if (*error == 0 && refused != 0)
            *error = refused;
    }
    if (cached >= 0)
        ::close(cached);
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
