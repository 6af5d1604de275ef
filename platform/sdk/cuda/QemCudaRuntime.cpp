#include "platform/sdk/cuda/QemCudaRuntime.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct QemCudaStream {
    int device = 0;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> work;
    bool busy = false;
    bool stop = false;
    std::thread worker;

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
    void Drain()
    {
        std::unique_lock<std::mutex> hold(lock);
        idle.wait(hold, [this] { return work.empty() && !busy; });
    }
};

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
bool gLoaded = false;
thread_local int tCurrent = 0;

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
        if (!(in >> device.major >> device.minor) || device.major < 0 || device.minor < 0)
            continue;
        int alignment = 0;
        if (in >> alignment && alignment > 0)
            device.textureAlignment = alignment;
        gDevices.push_back(device);
    }
}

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
}  // namespace QemCuda

cudaError_t cudaGetDeviceCount(int* count)
{
    if (!count)
        return cudaErrorInvalidValue;
    std::lock_guard<std::mutex> hold(gProfileLock);
    if (!gLoaded)
        LoadLocked();
    *count = static_cast<int>(gDevices.size());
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
        ++event->pending;
    }
    stream->Push([event] {
        std::lock_guard<std::mutex> hold(event->lock);
        --event->pending;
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
        return cudaErrorInvalidResourceHandle;
    if ((height > 0 && (!dst || !src)) || width > dpitch || width > spitch)
        return cudaErrorInvalidValue;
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

const char* cudaGetErrorString(cudaError_t error)
{
    switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorNotReady: return "device not ready";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    }
    return "unknown error";
}
