// A CUDA runtime emulated on the host: the device, attribute, stream, event
// and 2D-copy calls that the processing framework makes, with the runtime's
// names and results. Device memory is host memory; a stream is a worker
// thread that runs the work queued on it in order.
//
// The devices come from the profile file named by the environment variable
// QEM_CUDA_PROFILE, read on first use: one device per line, "major minor"
// (the compute capability) and optionally the texture alignment; lines
// starting with '#' are comments. Without the variable there is no device.
#pragma once

#include <cstddef>

enum cudaError_t {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorNotReady = 600,
    cudaErrorNoDevice = 100,
    cudaErrorInvalidDevice = 101,
    cudaErrorInvalidResourceHandle = 400,
    cudaErrorMissingConfiguration = 52,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidDeviceFunction = 98,
    cudaErrorLaunchFailure = 719,
    cudaErrorMemoryAllocation = 2,
};

enum cudaDeviceAttr {
    cudaDevAttrTextureAlignment = 14,
    cudaDevAttrComputeCapabilityMajor = 75,
    cudaDevAttrComputeCapabilityMinor = 76,
};

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4,
};

struct QemCudaStream;
struct QemCudaEvent;
typedef QemCudaStream* cudaStream_t;
typedef QemCudaEvent* cudaEvent_t;

cudaError_t cudaGetDeviceCount(int* count);
// Makes device current for the calling thread.
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);

// A stream of the calling thread's current device.
cudaError_t cudaStreamCreate(cudaStream_t* stream);
// Waits for the queued work, then ends the stream.
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);

cudaError_t cudaEventCreate(cudaEvent_t* event);
// Flags: cudaEventDefault or cudaEventDisableTiming (events here keep no
// time either way).
enum : unsigned int { cudaEventDefault = 0, cudaEventDisableTiming = 2 };
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
// Marks the event complete once the work queued on stream before it is done.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream);
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
cudaError_t cudaEventDestroy(cudaEvent_t event);

// height rows of width bytes, queued on stream.
cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind kind, cudaStream_t stream);

// Runs fn(userData) on the stream's worker after the work queued before it.
typedef void (*cudaHostFn_t)(void* userData);
cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData);

const char* cudaGetErrorString(cudaError_t error);

// Grid and block extents of a kernel launch.
struct dim3 {
    unsigned int x, y, z;
    dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
};

// A kernel as this runtime runs it: the body of one thread, called for every
// thread of every block with the launch's argument block (the bytes pushed
// by cudaSetupArgument at their offsets).
struct QemCudaThreadIndex {
    dim3 gridDim;
    dim3 blockDim;
    dim3 blockIdx;
    dim3 threadIdx;
};
typedef void (*QemCudaKernel)(const void* arguments, const QemCudaThreadIndex& index);

// The launch in three calls, per calling thread: cudaConfigureCall records
// grid, block, shared memory and stream; cudaSetupArgument copies size bytes
// to offset in the argument block; cudaLaunch queues the kernel on the
// stream, where the stream's worker runs the body over the whole grid, block
// by block (a null stream runs it at once on the calling thread). Each call
// that fails also becomes the thread's last error.
cudaError_t cudaConfigureCall(dim3 gridDim, dim3 blockDim, std::size_t sharedMem = 0, cudaStream_t stream = nullptr);
cudaError_t cudaSetupArgument(const void* arg, std::size_t size, std::size_t offset);
// func is a QemCudaKernel.
cudaError_t cudaLaunch(const void* func);
// The calling thread's last error, which the call resets to cudaSuccess.
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();

namespace QemCuda {
// Reads the profile again (tests change the variable between cases).
void ReloadProfile();
// Makes the next call of the named runtime function ("cudaConfigureCall",
// "cudaLaunch", "cudaMemcpy2DAsync") on any thread fail with error, as a
// device would; tests use it to reach the failure paths of their callers.
void InjectError(const char* function, cudaError_t error);
// Forgets injected errors that no call has consumed.
void ClearInjectedErrors();
}  // namespace QemCuda
