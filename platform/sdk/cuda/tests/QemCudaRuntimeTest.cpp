#include "platform/sdk/cuda/QemCudaRuntime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Points QEM_CUDA_PROFILE at a file with the given lines for one test.
class Profile {
public:
    explicit Profile(const std::string& text)
        : mPath(::testing::TempDir() + "cuda_profile_" + std::to_string(::getpid()) + ".txt")
    {
        FILE* f = std::fopen(mPath.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ::setenv("QEM_CUDA_PROFILE", mPath.c_str(), 1);
        QemCuda::ReloadProfile();
    }
    ~Profile()
    {
        ::unsetenv("QEM_CUDA_PROFILE");
        std::remove(mPath.c_str());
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
    ASSERT_EQ(cudaMemcpy2DAsync(dst.data(), 16, mid.data(), 32, 16, 8, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(event, stream), cudaSuccess);
    ASSERT_EQ(cudaEventSynchronize(event), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(event), cudaSuccess);
    EXPECT_EQ(dst, src);
    EXPECT_EQ(mid[16], 0) << "the padding of each row is left alone";

    EXPECT_EQ(cudaMemcpy2DAsync(dst.data(), 8, src.data(), 16, 16, 8, cudaMemcpyDefault, stream), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(event), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(nullptr), cudaErrorInvalidResourceHandle);
}

}  // namespace
