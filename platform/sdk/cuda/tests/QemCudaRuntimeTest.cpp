/*
 * Tests the emulated CUDA runtime through its public calls. Profile writes a small text file
 * describing the devices and has QemCuda read it, so a test picks its own devices and leaves none
 * behind for the next. The tests then cover device queries, ordered copies and events on a stream,
 * and kernel launches. Launches go through the Launch helper, which sets up the call, passes
 * GridArguments field by field and starts MarkThreads, whose writes show which threads ran.
 * Streams are synchronized before results are read, since copies and launches are queued.
 */
#include "platform/sdk/cuda/QemCudaRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Points QEM_CUDA_PROFILE at a file with the given lines for one test.
class Profile {
public:
    // The process id in the file name keeps test processes that run side by side from overwriting
    // each other's profile.
    explicit Profile(const std::string& text)
        : mPath(::testing::TempDir() + "cuda_profile_" + std::to_string(::getpid()) + ".txt")
    {
        FILE* f = std::fopen(mPath.c_str(), "w");
        std::fputs(text.c_str(), f);
        // Closing flushes the text to disk; the reload below would otherwise find an empty or
        // partial file.
        std::fclose(f);
        ::setenv("QEM_CUDA_PROFILE", mPath.c_str(), 1);
        QemCuda::ReloadProfile();
    }
    ~Profile()
    {
        ::unsetenv("QEM_CUDA_PROFILE");
        std::remove(mPath.c_str());
        // The reload comes after the variable is gone, so the devices disappear with the object.
        // The "no profile, no device" check depends on no earlier profile staying loaded.
        QemCuda::ReloadProfile();
    }

private:
    std::string mPath;
};

TEST(QemCuda, DevicesAndAttributesFromTheProfile)
{
    int count = -1;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorNoDevice);
    EXPECT_EQ(count, 0) << "no profile, no device";

    // Two of the four lines describe devices; the comment and the bad line add nothing to the
    // count. Device 1 is "2 1 256": major version 2, texture alignment 256. Device 0 gives no
    // third number and reports 512.
    Profile profile("# test devices\n8 6\n2 1 256\nbad line\n");
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 2);
    int value = 0;
    EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrComputeCapabilityMajor, 1), cudaSuccess);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrTextureAlignment, 1), cudaSuccess);
    EXPECT_EQ(value, 256);
    EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrTextureAlignment, 0), cudaSuccess);
    EXPECT_EQ(value, 512);
    // With two devices the valid numbers are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(cudaSetDevice(2), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaSetDevice(1), cudaSuccess);
    int current = -1;
    EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
    EXPECT_EQ(current, 1);
}

TEST(QemCuda, StreamRunsCopiesInOrderAndEventsComplete)
{
    Profile profile("7 5\n");
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    cudaEvent_t event = nullptr;
    ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(event), cudaSuccess) << "never recorded";

    std::vector<unsigned char> src(16 * 8), mid(32 * 8, 0), dst(16 * 8, 0);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i);
    // Rows of 16 bytes into a 32-byte pitch, then back: the second copy only
    // sees the first one's bytes when the stream keeps the order.
    ASSERT_EQ(cudaMemcpy2DAsync(mid.data(), 32, src.data(), 16, 16, 8, cudaMemcpyHostToDevice, stream), cudaSuccess);
    // Both copies may still be pending when these calls return, so the three vectors have to stay
    // alive and unresized until the event below is synchronized.
    ASSERT_EQ(cudaMemcpy2DAsync(dst.data(), 16, mid.data(), 32, 16, 8, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(event, stream), cudaSuccess);
    ASSERT_EQ(cudaEventSynchronize(event), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(event), cudaSuccess);
    EXPECT_EQ(dst, src);
    // Row 0 fills bytes 0 to 15 of a 32-byte pitch, so byte 16 is the first padding byte and keeps
    // its initial 0.
    EXPECT_EQ(mid[16], 0) << "the padding of each row is left alone";

    // Rows of 16 bytes cannot fit a destination pitch of 8, so the copy is refused and dst is not
    // at risk of overlapping rows.
    EXPECT_EQ(cudaMemcpy2DAsync(dst.data(), 8, src.data(), 16, 16, 8, cudaMemcpyDefault, stream), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(event), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(nullptr), cudaErrorInvalidResourceHandle);
}

// Writes, for every thread, its global x + 1000 y into out[y * width + x]
// while inside width x height.
struct GridArguments {
    int* out;
    unsigned int width;
    unsigned int height;
};

void MarkThreads(const void* pArguments, const QemCudaThreadIndex& rIndex)
{
    GridArguments a;
    // The argument block arrives as raw bytes, so it is copied into a typed struct instead of
    // being read through a cast pointer.
    std::memcpy(&a, pArguments, sizeof(a));
    const unsigned int x = rIndex.blockIdx.x * rIndex.blockDim.x + rIndex.threadIdx.x;
    const unsigned int y = rIndex.blockIdx.y * rIndex.blockDim.y + rIndex.threadIdx.y;
    // The grid is larger than the output, so threads outside it write nothing: block 1 of width 32
    // with thread 5 gives x = 37, one past the last column. Adding instead of assigning exposes a
    // thread that runs twice: cell (1, 2) would hold 4002 instead of 2001.
    if (x < a.width && y < a.height)
        a.out[y * a.width + x] += static_cast<int>(x + 1000 * y);
}

cudaError_t Launch(const GridArguments& rArguments, dim3 grid, dim3 block, cudaStream_t stream)
{
    cudaGetLastError();  // what earlier calls on this thread left
    if (cudaConfigureCall(grid, block, 0, stream) == cudaSuccess) {
        // The offsets are those of GridArguments itself, so the block that reaches MarkThreads has
        // the layout its memcpy expects. A new field needs its own call here.
        cudaSetupArgument(&rArguments.out, sizeof(rArguments.out), offsetof(GridArguments, out));
        cudaSetupArgument(&rArguments.width, sizeof(rArguments.width), offsetof(GridArguments, width));
        cudaSetupArgument(&rArguments.height, sizeof(rArguments.height), offsetof(GridArguments, height));
        cudaLaunch(reinterpret_cast<const void*>(&MarkThreads));
    }
    // The last error covers a failure in any of the calls above, and reading it clears it for the
    // next launch.
    return cudaGetLastError();
}

TEST(QemCuda, LaunchRunsEveryThreadOfTheGridOnTheStream)
{
    Profile profile("7 5\n");
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    std::vector<int> out(37 * 11, 0);
    const GridArguments arguments{out.data(), 37, 11};
    // 2 x 2 blocks of 32 x 8 threads cover 37 x 11 with threads to spare.
    ASSERT_EQ(Launch(arguments, dim3(2, 2), dim3(32, 8), stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    for (unsigned int y = 0; y < 11; ++y)
        for (unsigned int x = 0; x < 37; ++x)
            ASSERT_EQ(out[y * 37 + x], static_cast<int>(x + 1000 * y)) << "each thread ran once: " << x << "," << y;

    struct Case {
        const char* name;
        dim3 grid, block;
        const char* inject;
        cudaError_t expected;
    };
    // The first two cases fail because of their sizes (64 x 32 asks for 2048 threads in one
    // block); the last two have valid sizes and fail through the injected error.
    const Case cases[] = {
        {"block too large", dim3(1), dim3(64, 32), nullptr, cudaErrorInvalidConfiguration},
        {"empty grid", dim3(0), dim3(32), nullptr, cudaErrorInvalidConfiguration},
        {"injected configure failure", dim3(1), dim3(1), "cudaConfigureCall", cudaErrorInvalidDevice},
        {"injected launch failure", dim3(1), dim3(1), "cudaLaunch", cudaErrorLaunchFailure},
    };
    for (const Case& c : cases) {
        if (c.inject)
            QemCuda::InjectError(c.inject, c.expected);
        std::fill(out.begin(), out.end(), 0);
        EXPECT_EQ(Launch(arguments, c.grid, c.block, stream), c.expected) << c.name;
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << c.name << ": reading the error resets it";
        ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
        EXPECT_EQ(out[0], 0) << c.name << ": nothing ran";
    }
    cudaGetLastError();
    // No cudaConfigureCall precedes this launch. Peeking leaves the error in place, so the
    // cudaGetLastError after it still returns the same code.
    EXPECT_EQ(cudaLaunch(reinterpret_cast<const void*>(&MarkThreads)), cudaErrorMissingConfiguration);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorMissingConfiguration);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMissingConfiguration);

    // An injected error is spent by one call: the first copy fails and the same copy then
    // succeeds, taking b from 0 to 1.
    QemCuda::InjectError("cudaMemcpy2DAsync", cudaErrorInvalidValue);
    int a = 1, b = 0;
    EXPECT_EQ(cudaMemcpy2DAsync(&b, 4, &a, 4, 4, 1, cudaMemcpyHostToDevice, stream), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy2DAsync(&b, 4, &a, 4, 4, 1, cudaMemcpyHostToDevice, stream), cudaSuccess) << "used up";
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(b, 1);
    cudaGetLastError();
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

}  // namespace
