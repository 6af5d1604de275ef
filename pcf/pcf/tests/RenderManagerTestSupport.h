// Support of the render manager tests: float RGBA images in the working
// format, an emulated CUDA device, and "copy float RGBA", a test operation
// that copies its source to its sink on the CPU (on the GPU it launches
// nothing) and that a test can hold behind a latch, count, or make report a
// memory shortage.
#pragma once

#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_basic.h"
#include "pcf/pcf/pcf_tree.h"
#include "pcf/pcf/tests/RenderTestSupport.h"
#include "platform/sdk/cuda/QemCudaRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace managertest {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

// A function-local static: built once on first use, with thread-safe initialisation, and shared by
// all callers.
inline const BitFormat& FloatBits()
{
    static const BitFormat bits(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle);
    return bits;
}

// Float RGBA in the working colour format: what host operations work in.
inline ImageParameters Working(std::uint64_t width, std::uint64_t height)
{
    // Four 32-bit floats make 16 bytes a pixel, the size CopyAlgorithm counts on.
    return ImageParameters(ImageFormat(width, height), ColorEncoding(DataFormat(FloatBits(), ComponentFormat(OrderRGBA)),
                                                                     ColorFormat::CreateColorFormatWorkingRGBA()));
}

// 8-bit RGBA: an encoding that needs a conversion.
inline ImageParameters EightBit(std::uint64_t width, std::uint64_t height)
{
    const BitFormat bits(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    return ImageParameters(ImageFormat(width, height),
                           ColorEncoding(DataFormat(bits, ComponentFormat(OrderRGBA)), ColorFormat::CreateColorFormatRGB()));
}

// One emulated CUDA device while the object lives.
struct CudaProfile {
    // The process id keeps test processes running side by side from overwriting each other's
    // profile. Within one process the path is the same for each object, so only one may live at a
    // time.
    CudaProfile() : mPath(::testing::TempDir() + "render_manager_profile_" + std::to_string(::getpid()) + ".txt")
    {
        FILE* f = std::fopen(mPath.c_str(), "w");
        std::fputs("8 6\n", f);
        // Closing flushes the text to disk, which must happen before ReloadProfile reads the
        // profile again.
        std::fclose(f);
        ::setenv("QEM_CUDA_PROFILE", mPath.c_str(), 1);
        QemCuda::ReloadProfile();
    }
    ~CudaProfile()
    {
        ::unsetenv("QEM_CUDA_PROFILE");
        // The variable is unset and the file removed before the reload, so the runtime does not
        // pick this profile up again.
        std::remove(mPath.c_str());
        QemCuda::ReloadProfile();
    }
    std::string mPath;
};

// What a test controls of its operations; shared by every copy of the
// parameters.
struct OpControl {
    // Not owned, and a plain pointer: set it before any operation using this control can render,
    // and keep the latch alive as long as they do.
    rendertest::Latch* mpLatch = nullptr;  // the band at line 0 waits here
    std::atomic<int> mRendered{0};         // operations whose last band ran
    // Atomic because the test flips it while tasks are being set up. It is read at each CPU setup,
    // so a change takes effect at the next attempt.
    std::atomic<bool> mShortOfMemory{false};
    // Counts attempts, not tasks: a task that is retried for memory adds one each time.
    std::atomic<int> mCreations{0};
    std::mutex mTimesLock;
    // One entry for each creation, in the order they took mTimesLock, which must also be held for
    // reading.
    std::vector<std::chrono::steady_clock::time_point> mCreationTimes;
    std::mutex mProposedLock;
    std::optional<ImageParameters> mProposedSink;  // the last sink proposed
};

// Bands of one image write separate lines and share only the atomic count and the latch, so they
// can run on different threads.
class CopyAlgorithm final : public RenderAlgorithmCPU {
public:
    // Takes raw pointers to the buffers, so the operation's contexts must outlive it. Source and
    // sink must both be 16 bytes a pixel: a width of 64 copies 1024 bytes a line. The height must
    // be at least 1, as the last line is height - 1.
    CopyAlgorithm(const RenderResourceCPU& rResource, const BufferImage& rSource, const BufferImage& rDest,
                  OpControl* pControl)
        : RenderAlgorithmCPU(rDest.GetImageParameters().GetImageFormat().GetImageArea(), rResource),
          mSource(rSource.GetMemoryBuffer()), mDest(rDest.GetMemoryBuffer()),
          mBytes(rDest.GetImageParameters().GetImageFormat().GetXSize() * 16),
          mLastLine(rDest.GetImageParameters().GetImageFormat().GetYSize() - 1), mpControl(pControl)
    {
        // An error the base constructor has already set is kept; only an undecided status is
        // replaced.
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(mSource && mDest ? StatusSuccess : StatusError);
    }
    bool Render(const DataTypes::Area& rArea) const override
    {
        // Waits before anything is copied, so the sink's first line stays untouched until the
        // latch opens. Bands starting at other lines do not wait.
        if (mpControl && mpControl->mpLatch && rArea.yStart == 0)
            mpControl->mpLatch->Wait();
        const auto* from = static_cast<const unsigned char*>(mSource->GetBufferPointer());
        auto* to = static_cast<unsigned char*>(mDest->GetBufferPointer());
        // yEnd is inclusive: a band of 0 to 15 copies 16 lines. Each side steps by its own pitch,
        // so the two may be padded differently, and the padding is not copied.
        for (std::uint64_t y = rArea.yStart; y <= rArea.yEnd; ++y)
            std::memcpy(to + y * mDest->GetBufferLinePitch(), from + y * mSource->GetBufferLinePitch(), mBytes);
        // Counts once for each image, by the band that ends on its last line. Bands may finish in
        // any order, so with several bands the count does not prove that the earlier lines are
        // done.
        if (mpControl && rArea.yEnd == mLastLine)
            mpControl->mRendered.fetch_add(1);
        return true;
    }

private:
    const BufferData* mSource;
    const BufferData* mDest;
    std::uint64_t mBytes;
    std::uint64_t mLastLine;
    OpControl* mpControl;
};

// Copies the image on the resource's stream (nothing without buffers).
class CopyGpuAlgorithm final : public RenderAlgorithmGPU {
public:
    // Either image may be null; the algorithm still reports success and Render then does nothing.
    CopyGpuAlgorithm(const DataTypes::Area& rArea, const RenderResourceGPU& rResource, const BufferImage* pSource,
                     const BufferImage* pDest)
        : RenderAlgorithmGPU(rArea, rResource), mpSource(pSource), mpDest(pDest)
    {
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(StatusSuccess);
    }
    bool Render(const DataTypes::Area&) const override
    {
        if (!mpSource || !mpDest)
            return true;
        const BufferData* from = mpSource->GetMemoryBuffer();
        const BufferData* to = mpDest->GetMemoryBuffer();
        // Queues the copy of the whole image, whatever area is asked for, and returns without
        // waiting; the buffers must stay alive until the stream has run. The result tells whether
        // the copy could be queued.
        return cudaMemcpy2DAsync(to->GetBufferPointer(), to->GetBufferLinePitch(), from->GetBufferPointer(),
                                 from->GetBufferLinePitch(), mpDest->GetImageParameters().GetMinLinepitch(),
                                 to->GetBufferLines(), cudaMemcpyDeviceToDevice,
                                 GetRenderResourceGPU().GetDeviceContextGPU().GetStream()) == cudaSuccess;
    }

private:
    const BufferImage* mpSource;
    const BufferImage* mpDest;
};

class CopyOperation final : public RenderOperation {
public:
    CopyOperation(const RenderResource& rResource, const std::vector<std::shared_ptr<BufferContext>>& rSources,
                  const std::shared_ptr<BufferContext>& rDest, OpControl* pControl)
        : RenderOperation(rResource, rSources, rDest), mpControl(pControl)
    {
        // Called here and not left to the base constructor, because virtual calls made there do
        // not reach this class's overrides; mpControl is also set by now.
        SetupRenderOperationBase();
    }

protected:
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rResource,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override
    {
        // Checked before the buffers and before any algorithm is added, so a simulated shortage
        // looks like a failed allocation, which the manager answers by retrying.
        if (mpControl && mpControl->mShortOfMemory)
            return StatusErrorBufferAllocation;
        // On the CPU a missing source or sink is an error, unlike on the GPU below, since
        // CopyAlgorithm takes references to both images.
        if (mSourceContexts.empty() || !mSourceContexts[0] || !mDestContext)
            return StatusError;
        rAlgorithms.push_back(std::make_shared<CopyAlgorithm>(rResource, *mSourceContexts[0]->GetBufferImage(0),
                                                              *mDestContext->GetBufferImage(0), mpControl));
        return StatusSuccess;
    }
    ErrorStatus SetupRenderAlgorithmsGPU(const RenderResourceGPU& rResource,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override
    {
        // The GPU path does not use the control: latch, count and shortage have no effect there.
        // Missing buffers are passed on as nulls.
        const bool buffers = !mSourceContexts.empty() && mSourceContexts[0] && mDestContext;
        rAlgorithms.push_back(std::make_shared<CopyGpuAlgorithm>(
            DataTypes::Area(0, 7, 0, 7), rResource, buffers ? mSourceContexts[0]->GetBufferImage(0).get() : nullptr,
            buffers ? mDestContext->GetBufferImage(0).get() : nullptr));
        return StatusSuccess;
    }

private:
    OpControl* mpControl;
};

// Describes the copy in a render tree and creates its operation for the resource the render chose.
// Clones and operations carry the same OpControl pointer, so a test sees them all through one
// control.
class CopyParameters final : public OperationParameters {
public:
    explicit CopyParameters(std::vector<int> devices = {Resource::DeviceCPU}, OpControl* pControl = nullptr,
                            std::int32_t deviceType = Resource::DeviceUnknown)
        : mDevices(std::move(devices)), mpControl(pControl)
    {
        // The device type is set only when one is given; otherwise the base's own value stays.
        if (deviceType != Resource::DeviceUnknown)
            SetDeviceType(deviceType);
    }
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<CopyParameters>(*this); }
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sources,
                                                           std::shared_ptr<BufferContext> dest,
                                                           const boost::shared_ptr<DataSetCEC const>&,
                                                           const ImageParameters&) const override
    {
        if (mpControl) {
            // Recorded before the operation is built, so attempts that end in a memory shortage
            // count as well.
            mpControl->mCreations.fetch_add(1);
            std::lock_guard<std::mutex> hold(mpControl->mTimesLock);
            mpControl->mCreationTimes.push_back(std::chrono::steady_clock::now());
        }
        // An operation is returned even during a shortage, which shows up only when it sets up its
        // CPU algorithms.
        return std::make_unique<CopyOperation>(rResource, sources, dest, mpControl);
    }
    bool GetImageParameters(const std::vector<ImageParameters>& rSources, const std::optional<ImageParameters>& rSink,
                            const ImageParameters& rWorking, std::vector<ImageParameters>& rSourceResults,
                            ImageParameters& rSinkResult) const override
    {
        if (mpControl) {
            // Has its own lock, apart from mTimesLock, since this runs when image parameters are
            // worked out and not at a creation.
            std::lock_guard<std::mutex> hold(mpControl->mProposedLock);
            mpControl->mProposedSink = rSink;
        }
        return SetupImageParametersQemSw(rSources, rSink, rWorking, rSourceResults, rSinkResult);
    }
    bool GetSupportedDevices(std::vector<int>& rDevices) const override
    {
        rDevices = mDevices;
        return true;
    }
    bool IsEqual(const OperationParameters& rOther) const override
    {
        // Any two CopyParameters are equal, even with different devices or controls.
        return dynamic_cast<const CopyParameters*>(&rOther) != nullptr;
    }

private:
    std::vector<int> mDevices;
    OpControl* mpControl;
};

// An image of the device in the pools of the current memory manager, every
// float set to seed plus its position.
inline std::shared_ptr<BufferContext> Image(const DeviceHandle& rDevice, const ImageParameters& rParameters,
                                            float seed = 0.0f)
{
    std::shared_ptr<BufferContext> context;
    // A failed allocation fails the test but does not stop it, so the caller can get a null
    // context back.
    EXPECT_EQ(BufferMemory::AllocateMemory(context, rDevice, rParameters), StatusSuccess);
    if (!context)
        return context;
    // GPU memory cannot be written through a host pointer, and other number formats would misread
    // the floats; such images keep whatever the allocation left in them.
    if (rDevice.GetDeviceType() == Resource::DeviceCPU &&
        rParameters.GetColorEncoding().GetDataFormat().GetBitFormat().GetNumeralSystem() == NumeralFLOAT) {
        const BufferData* data = context->GetBufferImage(0)->GetMemoryBuffer();
        auto* bytes = static_cast<unsigned char*>(data->GetBufferPointer());
        for (std::uint64_t y = 0; y < data->GetBufferLines(); ++y) {
            auto* line = reinterpret_cast<float*>(bytes + y * data->GetBufferLinePitch());
            for (std::uint64_t i = 0; i < rParameters.GetImageFormat().GetXSize() * 4; ++i)
                line[i] = seed + static_cast<float>(y * 10000 + i);
        }
    }
    return context;
}

// The first float of an image's last line.
inline float Probe(const std::shared_ptr<BufferContext>& rContext)
{
    const BufferData* data = rContext->GetBufferImage(0)->GetMemoryBuffer();
    const auto* bytes = static_cast<const unsigned char*>(data->GetBufferPointer());
    return *reinterpret_cast<const float*>(bytes + (data->GetBufferLines() - 1) * data->GetBufferLinePitch());
}

// The id of the node of that name, or none.
inline std::optional<RenderNodeId> FindNode(const RenderTree& rTree, const std::string& rName)
{
    // If several nodes share the name, the first one in the order of the node list is returned.
    for (RenderNodeId id : rTree.GetNodeList(true)) {
        const auto node = rTree.GetNodeById(id);
        if (node && node->GetName() == rName)
            return id;
    }
    return std::nullopt;
}

}  // namespace managertest
