/*
 * Runs CUDA-style work on ordinary host threads. Each stream owns a worker that takes closures
 * from a queue in order; copies, host functions, event records and kernel launches on a stream all
 * become such closures. A launch is first assembled in thread-local state by cudaConfigureCall and
 * cudaSetupArgument, then cudaLaunch takes it and queues it or runs it inline. The device table
 * and the injected errors are shared by all threads, each under its own mutex, while the current
 * device and last error belong to the calling thread.
 */
#include "platform/sdk/cuda/QemCudaRuntime.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <map>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// One mutex guards work, busy and stop. A single worker runs the items, so two items of one stream
// do not overlap.
struct QemCudaStream {
    int device = 0;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> work;
    // Covers the time when an item has left the queue but is still running; without it Drain would
    // return before the last item had finished.
    bool busy = false;
    bool stop = false;
    std::thread worker;

    // Worker loop. The stop flag ends it only once the queue is empty, so work queued before
    // cudaStreamDestroy still runs.
    void Run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stop || !work.empty(); });
            if (work.empty()) {
                if (stop)
                    return;
                continue;
            }
            std::function<void()> next = std::move(work.front());
            work.pop_front();
            busy = true;
            // The item runs unlocked so that other threads, and the item itself, can push more
            // work meanwhile.
            hold.unlock();
            next();
            hold.lock();
            busy = false;
            if (work.empty())
                idle.notify_all();
        }
    }
    void Push(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            work.push_back(std::move(f));
        }
        wake.notify_one();
    }
    // Waits for an empty queue and an idle worker, including work pushed during the wait. An item
    // must not drain its own stream: busy stays true until that item returns, so the wait would
    // not end.
    void Drain()
    {
        std::unique_lock<std::mutex> hold(lock);
        idle.wait(hold, [this] { return work.empty() && !busy; });
    }
};

// Counts records instead of keeping a flag, so an event recorded twice completes after both have
// been reached. A new event has none pending and therefore queries as complete.
struct QemCudaEvent {
    std::mutex lock;
    std::condition_variable done;
    // Records outstanding; the event is complete when none is.
    int pending = 0;
};

namespace {

struct Device {
    int major = 0;
    int minor = 0;
    int textureAlignment = 512;
};

std::mutex gProfileLock;
std::vector<Device> gDevices;
// Tells a profile that was read and gave no devices from one not read yet, so the empty case is
// not read again on each call.
bool gLoaded = false;
thread_local int tCurrent = 0;
thread_local cudaError_t tLastError = cudaSuccess;

std::mutex gInjectLock;
std::map<std::string, cudaError_t> gInjected;

// The error injected for the function, consumed; cudaSuccess when none.
cudaError_t TakeInjected(const char* function)
{
    std::lock_guard<std::mutex> hold(gInjectLock);
    if (gInjected.empty())
        return cudaSuccess;
    const auto it = gInjected.find(function);
    if (it == gInjected.end())
        return cudaSuccess;
    const cudaError_t error = it->second;
    gInjected.erase(it);
    return error;
}

// Lets a failing path record and return its error in one statement. cudaMemcpy2DAsync and the
// three launch calls use it; the other calls return their errors without changing tLastError.
cudaError_t Fail(cudaError_t error)
{
    tLastError = error;
    return error;
}

// What cudaConfigureCall recorded for the next cudaLaunch of this thread.
struct PendingLaunch {
    bool configured = false;
    dim3 grid;
    dim3 block;
    cudaStream_t stream = nullptr;
    std::vector<unsigned char> arguments;
};
thread_local PendingLaunch tPending;

// Limits of the devices this runtime stands for.
constexpr unsigned int kMaxThreadsPerBlock = 1024;
constexpr std::size_t kMaxArgumentBytes = 4096;

// Calls the kernel once per thread, x varying fastest: a grid of 2 with blocks of 4 makes 8 calls,
// threads 0 to 3 of block 0, then those of block 1. Each call returns before the next starts, so a
// kernel body cannot wait for another thread of its block.
void RunGrid(QemCudaKernel kernel, const std::vector<unsigned char>& arguments, dim3 grid, dim3 block)
{
    QemCudaThreadIndex index;
    index.gridDim = grid;
    index.blockDim = block;
    for (unsigned int bz = 0; bz < grid.z; ++bz)
        for (unsigned int by = 0; by < grid.y; ++by)
            for (unsigned int bx = 0; bx < grid.x; ++bx) {
                index.blockIdx = dim3(bx, by, bz);
                for (unsigned int tz = 0; tz < block.z; ++tz)
                    for (unsigned int ty = 0; ty < block.y; ++ty)
                        for (unsigned int tx = 0; tx < block.x; ++tx) {
                            index.threadIdx = dim3(tx, ty, tz);
                            kernel(arguments.data(), index);
                        }
            }
}

// The caller must hold gProfileLock; the mutex is not recursive, so locking it again here would be
// an error.
void LoadLocked()
{
    gDevices.clear();
    gLoaded = true;
    const char* path = std::getenv("QEM_CUDA_PROFILE");
    if (!path || !*path)
        return;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        Device device;
        // A malformed line is skipped and takes no ordinal. The lines "3 5", "abc" and "7 0 256"
        // give device 0 as 3.5 with alignment 512 and device 1 as 7.0 with alignment 256.
        if (!(in >> device.major >> device.minor) || device.major < 0 || device.minor < 0)
            continue;
        int alignment = 0;
        if (in >> alignment && alignment > 0)
            device.textureAlignment = alignment;
        gDevices.push_back(device);
    }
}

// Copies the entry out under the lock, so a reload on another thread cannot pull it away from the
// caller. rOut is unchanged on failure.
bool GetDevice(int device, Device& rOut)
{
    std::lock_guard<std::mutex> hold(gProfileLock);
    if (!gLoaded)
        LoadLocked();
    if (device < 0 || device >= static_cast<int>(gDevices.size()))
        return false;
    rOut = gDevices[static_cast<std::size_t>(device)];
    return true;
}

}  // namespace

namespace QemCuda {
void ReloadProfile()
{
    std::lock_guard<std::mutex> hold(gProfileLock);
    LoadLocked();
}

void InjectError(const char* function, cudaError_t error)
{
    if (!function)
        return;
    std::lock_guard<std::mutex> hold(gInjectLock);
    // A second injection for the same function replaces the first; they do not queue up.
    gInjected[function] = error;
}

void ClearInjectedErrors()
{
    std::lock_guard<std::mutex> hold(gInjectLock);
    gInjected.clear();
}
}  // namespace QemCuda

cudaError_t cudaGetDeviceCount(int* count)
{
    if (!count)
        return cudaErrorInvalidValue;
    std::lock_guard<std::mutex> hold(gProfileLock);
    if (!gLoaded)
        LoadLocked();
    *count = static_cast<int>(gDevices.size());
    // The count has been written by now, so a caller that gets cudaErrorNoDevice still reads 0.
    return gDevices.empty() ? cudaErrorNoDevice : cudaSuccess;
}

cudaError_t cudaSetDevice(int device)
{
    Device d;
    if (!GetDevice(device, d))
        return cudaErrorInvalidDevice;
    tCurrent = device;
    return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device)
{
    if (!device)
        return cudaErrorInvalidValue;
    *device = tCurrent;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device)
{
    if (!value)
        return cudaErrorInvalidValue;
    Device d;
    if (!GetDevice(device, d))
        return cudaErrorInvalidDevice;
    switch (attr) {
    case cudaDevAttrTextureAlignment: *value = d.textureAlignment; return cudaSuccess;
    case cudaDevAttrComputeCapabilityMajor: *value = d.major; return cudaSuccess;
    case cudaDevAttrComputeCapabilityMinor: *value = d.minor; return cudaSuccess;
    }
    return cudaErrorInvalidValue;
}

cudaError_t cudaStreamCreate(cudaStream_t* stream)
{
    if (!stream)
        return cudaErrorInvalidValue;
    Device d;
    if (!GetDevice(tCurrent, d))
        return cudaErrorNoDevice;
    auto* s = new QemCudaStream;
    s->device = tCurrent;
    s->worker = std::thread([s] { s->Run(); });
    *stream = s;
    return cudaSuccess;
}

// Setting stop under the lock keeps the worker from missing the wake-up between its check and its
// wait. The join lets queued work finish before the delete. It must not be called from the
// stream's own worker, which cannot join itself.
cudaError_t cudaStreamDestroy(cudaStream_t stream)
{
    if (!stream)
        return cudaErrorInvalidResourceHandle;
    {
        std::lock_guard<std::mutex> hold(stream->lock);
        stream->stop = true;
    }
    stream->wake.notify_one();
    stream->worker.join();
    delete stream;
    return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream)
{
    if (!stream)
        return cudaErrorInvalidResourceHandle;
    stream->Drain();
    return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event)
{
    if (!event)
        return cudaErrorInvalidValue;
    *event = new QemCudaEvent;
    return cudaSuccess;
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags)
{
    if (flags != cudaEventDefault && flags != cudaEventDisableTiming)
        return cudaErrorInvalidValue;
    return cudaEventCreate(event);
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream)
{
    if (!event || !stream)
        return cudaErrorInvalidResourceHandle;
    {
        std::lock_guard<std::mutex> hold(event->lock);
        // Counted before the push: a query right after this call then sees the record, and the
        // worker cannot decrement first and take the count below zero.
        ++event->pending;
    }
    stream->Push([event] {
        std::lock_guard<std::mutex> hold(event->lock);
        --event->pending;
        // Notifying under the lock means a waiter, which may delete the event next, cannot proceed
        // until the notification is done.
        event->done.notify_all();
    });
    return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event)
{
    if (!event)
        return cudaErrorInvalidResourceHandle;
    std::lock_guard<std::mutex> hold(event->lock);
    return event->pending == 0 ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event)
{
    if (!event)
        return cudaErrorInvalidResourceHandle;
    std::unique_lock<std::mutex> hold(event->lock);
    event->done.wait(hold, [event] { return event->pending == 0; });
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event)
{
    if (!event)
        return cudaErrorInvalidResourceHandle;
    // Work still queued may complete the event later: wait for it first.
    cudaEventSynchronize(event);
    delete event;
    return cudaSuccess;
}

cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind, cudaStream_t stream)
{
    if (!stream)
        return Fail(cudaErrorInvalidResourceHandle);
    // Null pointers are accepted when there are no rows. A row must fit both pitches, or rows
    // would overlap.
    if ((height > 0 && (!dst || !src)) || width > dpitch || width > spitch)
        return Fail(cudaErrorInvalidValue);
    if (const cudaError_t injected = TakeInjected("cudaMemcpy2DAsync"))
        return Fail(injected);
    // Captures the pointers, not the data, so both buffers must stay valid until the stream has
    // run the copy. With a dpitch of 512, row 2 lands at byte 1024; bytes between width and pitch
    // are left alone.
    stream->Push([=] {
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(static_cast<char*>(dst) + y * dpitch, static_cast<const char*>(src) + y * spitch, width);
    });
    return cudaSuccess;
}

cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData)
{
    if (!stream)
        return cudaErrorInvalidResourceHandle;
    if (!fn)
        return cudaErrorInvalidValue;
    stream->Push([fn, userData] { fn(userData); });
    return cudaSuccess;
}

cudaError_t cudaConfigureCall(dim3 gridDim, dim3 blockDim, std::size_t sharedMem, cudaStream_t stream)
{
    // Clears first, so a refused configuration leaves nothing of an earlier one and the next
    // cudaSetupArgument reports cudaErrorMissingConfiguration.
    tPending = PendingLaunch();
    if (const cudaError_t injected = TakeInjected("cudaConfigureCall"))
        return Fail(injected);
    // Widened before multiplying: 2147483649 x 2 gives 4294967298 here, where 32-bit arithmetic
    // would wrap to 2 and pass the limit.
    const unsigned long long threads =
        static_cast<unsigned long long>(blockDim.x) * blockDim.y * blockDim.z;
    if (threads == 0 || threads > kMaxThreadsPerBlock || gridDim.x == 0 || gridDim.y == 0 || gridDim.z == 0 ||
        sharedMem > 48u * 1024u)
        return Fail(cudaErrorInvalidConfiguration);
    tPending.configured = true;
    tPending.grid = gridDim;
    tPending.block = blockDim;
    tPending.stream = stream;
    return cudaSuccess;
}

cudaError_t cudaSetupArgument(const void* arg, std::size_t size, std::size_t offset)
{
    if (!tPending.configured)
        return Fail(cudaErrorMissingConfiguration);
    // Subtracting avoids overflow in offset + size, and the size test before it keeps the
    // difference from wrapping. An 8-byte argument may start at 4088 at the latest.
    if (!arg || size > kMaxArgumentBytes || offset > kMaxArgumentBytes - size)
        return Fail(cudaErrorInvalidValue);
    // Arguments may arrive in any order and gaps are zero: 4 bytes at 0 and 8 at 8 make a 16-byte
    // block with bytes 4 to 7 zero.
    if (tPending.arguments.size() < offset + size)
        tPending.arguments.resize(offset + size);
    std::memcpy(tPending.arguments.data() + offset, arg, size);
    return cudaSuccess;
}

cudaError_t cudaLaunch(const void* func)
{
    PendingLaunch launch = std::move(tPending);
    // Moving leaves the configured flag set, so the reset is what makes each configuration serve
    // one launch, even a failed one.
    tPending = PendingLaunch();
    if (!launch.configured)
        return Fail(cudaErrorMissingConfiguration);
    if (!func)
        return Fail(cudaErrorInvalidDeviceFunction);
    if (const cudaError_t injected = TakeInjected("cudaLaunch"))
        return Fail(injected);
    const auto kernel = reinterpret_cast<QemCudaKernel>(const_cast<void*>(func));
    if (!launch.stream) {
        RunGrid(kernel, launch.arguments, launch.grid, launch.block);
        return cudaSuccess;
    }
    // Copies of the queued closure share this one block instead of duplicating the argument bytes.
    auto arguments = std::make_shared<std::vector<unsigned char>>(std::move(launch.arguments));
    const dim3 grid = launch.grid;
    const dim3 block = launch.block;
    launch.stream->Push([kernel, arguments, grid, block] { RunGrid(kernel, *arguments, grid, block); });
    return cudaSuccess;
}

cudaError_t cudaGetLastError()
{
    const cudaError_t error = tLastError;
    tLastError = cudaSuccess;
    return error;
}

cudaError_t cudaPeekAtLastError() { return tLastError; }

// Returns string literals, which callers must not free.
const char* cudaGetErrorString(cudaError_t error)
{
    switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorNotReady: return "device not ready";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorMissingConfiguration: return "__global__ function call is not configured";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorMemoryAllocation: return "out of memory";
    }
    return "unknown error";
}
