// Operations and render operation lists, driven by a small CPU operation of
// the tests ("copy float RGBA") and by GPU operations whose work waits
// behind a latch on their stream.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/pcf_container_operation.h"
#include "pcf/pcf/pcf_service.h"
#include "pcf/pcf/tests/RenderTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using rendertest::Latch;
using rendertest::WaitFor;

// The bit formats of these tests: 32-bit float for the working images, 10-bit integers for a YUV
// source, and 16-bit integers, the format in which float images are expected on the board.
const BitFormat kFloat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle);
const BitFormat kTenBit(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessLittle);
const BitFormat kSixteenBit(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessLittle);

// Four 32-bit float components make 16 bytes a pixel; CopyAlgorithm relies on this number for its
// line length.
ImageParameters FloatRgba(std::uint64_t width, std::uint64_t height)
{
    return ImageParameters(ImageFormat(width, height),
                           ColorEncoding(DataFormat(kFloat, ComponentFormat(OrderRGBA)),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

// Copies the lines of its area from the source image to the destination.
class CopyAlgorithm final : public RenderAlgorithmCPU {
public:
    // The base class gets the whole image area of the destination as the area to render. The line
    // length comes from the width alone, for example 64 pixels * 16 = 1024 bytes, so both images
    // must be float RGBA and the source at least as large as the destination.
    CopyAlgorithm(const RenderResourceCPU& rResource, const BufferImage& rSource, const BufferImage& rDest, bool fail)
        : RenderAlgorithmCPU(rDest.GetImageParameters().GetImageFormat().GetImageArea(), rResource),
          mSource(rSource.GetMemoryBuffer()), mDest(rDest.GetMemoryBuffer()),
          mBytes(rDest.GetImageParameters().GetImageFormat().GetXSize() * 16), mFail(fail)
    {
        // A status already set by the base constructor is kept; a missing buffer on either side
        // turns an otherwise good algorithm into an error before Render could dereference it.
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(mSource && mDest ? StatusSuccess : StatusError);
    }
    // The x range of the area is ignored and full lines are copied, so jobs that run in parallel
    // must divide the image by lines. Two jobs sharing a line would both write it.
    bool Render(const DataTypes::Area& rArea) const override
    {
        const auto* from = static_cast<const unsigned char*>(mSource->GetBufferPointer());
        auto* to = static_cast<unsigned char*>(mDest->GetBufferPointer());
        // yEnd is inclusive: an area from 0 to 7 has eight lines. The two buffers may have
        // different pitches, so each offset uses the pitch of its own buffer.
        for (std::uint64_t y = rArea.yStart; y <= rArea.yEnd; ++y)
            std::memcpy(to + y * mDest->GetBufferLinePitch(), from + y * mSource->GetBufferLinePitch(), mBytes);
        // A failing step has still copied its lines; only the result tells the caller of the
        // failure.
        return !mFail;
    }

private:
    // Borrowed from the buffer contexts, which the operation holds; the algorithm does not keep
    // the memory alive itself.
    const BufferData* mSource;
    const BufferData* mDest;
    std::uint64_t mBytes;
    bool mFail;
};

// Waits behind a latch on the resource's stream.
class LatchedGpuAlgorithm final : public RenderAlgorithmGPU {
public:
    // The latch is not owned. It has to outlive the host function queued on the stream, not just
    // this object. A null latch gives a step that queues nothing.
    LatchedGpuAlgorithm(const DataTypes::Area& rArea, const RenderResourceGPU& rResource, Latch* pLatch)
        : RenderAlgorithmGPU(rArea, rResource), mpLatch(pLatch)
    {
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(StatusSuccess);
    }
    bool Render(const DataTypes::Area&) const override
    {
        if (!mpLatch)
            return true;
        // The call returns once the function is queued, so the job counts as issued while the
        // stream stays blocked until the latch opens. This gives the tests a steady state of
        // "issued but not ready". The lambda captures nothing because CUDA takes a plain function
        // pointer.
        return cudaLaunchHostFunc(
                   GetRenderResourceGPU().GetDeviceContextGPU().GetStream(),
                   [](void* latch) { static_cast<Latch*>(latch)->Wait(); }, mpLatch) == cudaSuccess;
    }

private:
    Latch* mpLatch;
};

// "copy float RGBA": one copy step per entry of steps (true: the step
// fails); on the GPU one latched step.
class CopyOperation final : public RenderOperation {
public:
    // The steps and the latch must be in place before the set-up call in the body, since the
    // set-up overrides below read them. Calling it from here, not from the base constructor, is
    // what lets the virtual calls reach those overrides.
    CopyOperation(const RenderResource& rResource, const std::vector<std::shared_ptr<BufferContext>>& rSources,
                  const std::shared_ptr<BufferContext>& rDest, std::vector<bool> steps, Latch* pLatch)
        : RenderOperation(rResource, rSources, rDest), mSteps(std::move(steps)), mpLatch(pLatch)
    {
        SetupRenderOperationBase();
    }
    // Lets a test invalidate an operation after a successful set-up; IsValidInternal hands the
    // value to the base class.
    std::atomic<bool> mInternallyValid{true};

protected:
    bool IsValidInternal() const override { return mInternallyValid.load(); }
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rResource,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override
    {
        // The steps all copy the same source to the same destination and differ just in their
        // result. The contexts are dereferenced unchecked, so the base class has to refuse an
        // empty source list or a null context before it comes here.
        for (bool fail : mSteps)
            rAlgorithms.push_back(std::make_shared<CopyAlgorithm>(rResource, *mSourceContexts[0]->GetBufferImage(0),
                                                                  *mDestContext->GetBufferImage(0), fail));
        return StatusSuccess;
    }
    ErrorStatus SetupRenderAlgorithmsGPU(const RenderResourceGPU& rResource,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override
    {
        // An empty step list goes to the base implementation, which lets a test see what an
        // operation without a GPU version gets.
        if (mSteps.empty())
            return RenderOperation::SetupRenderAlgorithmsGPU(rResource, rAlgorithms);
        // One step is added however many entries the list has, and the entries' values are not
        // used. The area of 64 by 8 pixels matches the images of GpuOperations; nothing is copied,
        // so GPU tests must not compare image contents.
        rAlgorithms.push_back(std::make_shared<LatchedGpuAlgorithm>(DataTypes::Area(0, 63, 0, 7), rResource, mpLatch));
        return StatusSuccess;
    }

private:
    std::vector<bool> mSteps;
    Latch* mpLatch;
};

// Parameters whose list of supported devices is chosen by the test, so device selection can be
// tried without any real device.
class CopyParameters final : public OperationParameters {
public:
    // The counter is optional and not owned. Clone copies the pointer, so a clone counts its
    // queries in the same place.
    explicit CopyParameters(std::vector<int> devices, std::atomic<int>* pQueries = nullptr)
        : mDevices(std::move(devices)), mpQueries(pQueries)
    {
    }
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<CopyParameters>(*this); }
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sources,
                                                           std::shared_ptr<BufferContext> dest,
                                                           const boost::shared_ptr<DataSetCEC const>&,
                                                           const ImageParameters&) const override
    {
        // Operations made through the parameters have one succeeding step and no latch; the data
        // set and the image parameters are ignored.
        return std::make_unique<CopyOperation>(rResource, sources, dest, std::vector<bool>{false}, nullptr);
    }
    bool GetImageParameters(const std::vector<ImageParameters>& rSources, const std::optional<ImageParameters>& rSink,
                            const ImageParameters& rWorking, std::vector<ImageParameters>& rSourceResults,
                            ImageParameters& rSinkResult) const override
    {
        // The device type set before decides the derivation, so SetDeviceType has to come first.
        // Any type other than the board takes the host path.
        return mDeviceType == Resource::DeviceQEMHW
                   ? SetupImageParametersQemHw(rSources, rSink, rWorking, rSourceResults, rSinkResult)
                   : SetupImageParametersQemSw(rSources, rSink, rWorking, rSourceResults, rSinkResult);
    }
    bool GetSupportedDevices(std::vector<int>& rDevices) const override
    {
        if (mpQueries)
            mpQueries->fetch_add(1);
        // The query succeeds even with an empty list; "nothing supported" is thus told by the list
        // and not by the return value.
        rDevices = mDevices;
        return true;
    }
    bool IsEqual(const OperationParameters& rOther) const override
    {
        // Equality looks at the type alone: two objects with different device lists compare equal.
        return dynamic_cast<const CopyParameters*>(&rOther) != nullptr;
    }
    // Stores the output settings without checking them, which lets a test pass an area that
    // GetImageParameters must refuse.
    void SetOutput(const DataTypes::Area& rImage, const DataTypes::Area& rActive, double ratio)
    {
        mOutputSettingAvailable = true;
        mOutputImageArea = rImage;
        mOutputActiveArea = rActive;
        mOutputPixelAspectRatio = ratio;
    }

private:
    std::vector<int> mDevices;
    std::atomic<int>* mpQueries;
};

TEST(OperationParameters, DeviceSelectionFallsBackToTheCpu)
{
    struct Case {
        const char* name;
        std::vector<int> supported;
        int requested;
        bool result;
        std::int32_t device;
    };
    // A supported device is taken as it is. An unsupported one becomes the CPU if the list has it;
    // otherwise the call fails and leaves the type unknown. In the fourth row the CPU itself is
    // requested but missing, so there is nothing left to try.
    const Case cases[] = {
        {"supported", {Resource::DeviceCPU, Resource::DeviceGPU}, Resource::DeviceGPU, true, Resource::DeviceGPU},
        {"GPU falls back", {Resource::DeviceCPU}, Resource::DeviceGPU, true, Resource::DeviceCPU},
        {"board falls back", {Resource::DeviceCPU}, Resource::DeviceQEMHW, true, Resource::DeviceCPU},
        {"no CPU to fall back to", {Resource::DeviceGPU, Resource::DeviceQEMHW}, Resource::DeviceCPU, false,
         Resource::DeviceUnknown},
        {"nothing supported", {}, Resource::DeviceCPU, false, Resource::DeviceUnknown},
    };
    QemLog::Capture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyParameters parameters(c.supported);
        EXPECT_EQ(parameters.SetDeviceType(c.requested), c.result);
        EXPECT_EQ(parameters.GetDeviceType(), c.device);
    }
    // The capture spans the whole loop, so this message may come from either of the two rows
    // without a CPU.
    EXPECT_TRUE(capture.Has("Fallback DeviceCPU not present in supported device list"));
    std::atomic<int> queries{0};
    CopyParameters asked({Resource::DeviceCPU}, &queries);
    // An unknown device is refused before the supported list is asked for, which the counter of
    // zero proves; it does not fall back to the CPU although that is supported.
    EXPECT_FALSE(asked.SetDeviceType(Resource::DeviceUnknown));
    EXPECT_EQ(queries.load(), 0);
}

TEST(OperationParameters, HostAndBoardDerivations)
{
    const ColorFormat yuv709(DataItemsCEC::IDColorSpaceRec709, DataItemsCEC::IDTransferFunctionSMPTE,
                             DataItemsCEC::IDColorRepresentationYPbPr709, DataItemsCEC::IDEncodingRangeHeadAlphaHead,
                             DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass());
    // Differs from the expected host result in number format, component order, colour
    // representation and orientation, so a derivation that passed the source through unchanged
    // would be noticed.
    const ImageParameters yuv(ImageFormat(1920, 1080, ImageFormats::ImageFieldType(),
                                          ImageFormats::ImageOrientation(ImageFormats::OrientationMirrored, 1)),
                              ColorEncoding(DataFormat(kTenBit, ComponentFormat(OrderYUV422)), yuv709));
    const ImageParameters floats = FloatRgba(1920, 1080);
    const ImageParameters working(ImageFormat(1920, 1080, {ImageFormats::ModeFields, ImageFormats::FieldOrderFirst}),
                                  ColorEncoding(DataFormat(kFloat, ComponentFormat(OrderRGBA)),
                                                ColorFormat(DataItemsCEC::IDColorSpaceRec709,
                                                            DataItemsCEC::IDTransferFunctionLinear,
                                                            DataItemsCEC::IDColorRepresentationRGB,
                                                            DataItemsCEC::IDEncodingRangeFull,
                                                            DataIDs::DataIDInteger::Bypass(),
                                                            DataIDs::DataIDInteger::Bypass())));
    ASSERT_TRUE(yuv.IsValid() && floats.IsValid() && working.IsValid());
    std::vector<ImageParameters> sources;
    ImageParameters sink;

    // Host: the source becomes float RGBA of the working space, full-range
    // RGB, with the working field type and the default orientation.
    CopyParameters host({Resource::DeviceCPU});
    ASSERT_TRUE(host.SetDeviceType(Resource::DeviceCPU));
    // No sink is given, so the sink result has to be derived as well.
    ASSERT_TRUE(host.GetImageParameters({yuv}, std::nullopt, working, sources, sink));
    ASSERT_EQ(sources.size(), 1u);
    const ColorEncoding& hostEncoding = sources[0].GetColorEncoding();
    EXPECT_EQ(hostEncoding.GetDataFormat().GetBitFormat().GetNumeralSystem(), NumeralFLOAT);
    EXPECT_EQ(hostEncoding.GetDataFormat().GetComponentFormat(), ComponentFormat(OrderRGBA));
    EXPECT_EQ(hostEncoding.GetColorFormat().GetColorSpaceID(), DataItemsCEC::IDColorSpaceRec709);
    EXPECT_EQ(hostEncoding.GetColorFormat().GetTransferFunctionID(), DataItemsCEC::IDTransferFunctionLinear);
    EXPECT_EQ(hostEncoding.GetColorFormat().GetColorRepresentationID(), DataItemsCEC::IDColorRepresentationRGB);
    EXPECT_EQ(hostEncoding.GetColorFormat().GetEncodingRangeID(), DataItemsCEC::IDEncodingRangeFull);
    EXPECT_EQ(sources[0].GetImageFormat().GetOrientation(), ImageFormats::ImageOrientation());
    EXPECT_EQ(sources[0].GetImageFormat().GetFieldType().mFieldMode, ImageFormats::ModeFields);
    EXPECT_EQ(sink.GetColorEncoding().GetDataFormat().GetBitFormat().GetNumeralSystem(), NumeralFLOAT);

    // Board: an integer source keeps its format, a float one is stored as
    // 16-bit integers of its own order; at most three sources.
    CopyParameters board({Resource::DeviceCPU, Resource::DeviceQEMHW});
    ASSERT_TRUE(board.SetDeviceType(Resource::DeviceQEMHW));
    // Three sources are the most the board takes, and mixing integer and float ones shows that
    // each is treated by its own format.
    ASSERT_TRUE(board.GetImageParameters({yuv, floats, yuv}, std::nullopt, working, sources, sink));
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].GetColorEncoding().GetDataFormat(), yuv.GetColorEncoding().GetDataFormat());
    // Unlike on the host, the mirrored orientation stays with the source here.
    EXPECT_EQ(sources[0].GetImageFormat(), yuv.GetImageFormat());
    EXPECT_EQ(sources[1].GetColorEncoding().GetDataFormat(),
              DataFormat(kSixteenBit, ComponentFormat(OrderRGBA)));
    EXPECT_EQ(sink.GetColorEncoding().GetDataFormat(), DataFormat(kSixteenBit, ComponentFormat(OrderRGBA)));
    QemLog::Capture capture;
    // The result vector still holds three entries from the call before. A refusal must empty it,
    // so that a caller cannot go on with old results.
    EXPECT_FALSE(board.GetImageParameters({yuv, yuv, yuv, yuv}, std::nullopt, working, sources, sink));
    EXPECT_TRUE(sources.empty());
    // Each derivation refuses parameters set to the other device: host is set to the CPU, board to
    // the board.
    EXPECT_FALSE(host.SetupImageParametersQemHw({yuv}, std::nullopt, working, sources, sink));
    EXPECT_FALSE(board.SetupImageParametersQemSw({yuv}, std::nullopt, working, sources, sink));

    // Output settings: the image area starts at 0, 0.
    CopyParameters output({Resource::DeviceCPU});
    ASSERT_TRUE(output.SetDeviceType(Resource::DeviceCPU));
    // Areas are inclusive, so 10 to 1929 is also 1920 pixels wide; only its start makes it
    // unacceptable.
    output.SetOutput(DataTypes::Area(10, 1929, 0, 1079), DataTypes::Area(20, 1900, 0, 1079), 1.0);
    EXPECT_FALSE(output.GetImageParameters({yuv}, std::nullopt, working, sources, sink));
    // The active area from 0 to 1439 is 1440 pixels wide inside an image of 1920. The source below
    // is 720 by 576, so the sink's size can only come from these settings.
    output.SetOutput(DataTypes::Area(0, 1919, 0, 1079), DataTypes::Area(0, 1439, 0, 1079), 4.0 / 3.0);
    ASSERT_TRUE(output.GetImageParameters({FloatRgba(720, 576)}, std::nullopt, working, sources, sink));
    EXPECT_EQ(sink.GetImageFormat().GetXSize(), 1920u);
    EXPECT_EQ(sink.GetImageFormat().GetYSize(), 1080u);
    EXPECT_EQ(sink.GetImageFormat().GetActiveArea(), DataTypes::Area(0, 1439, 0, 1079));
    EXPECT_DOUBLE_EQ(sink.GetImageFormat().GetPixelAspectRatio(), 4.0 / 3.0);
    // A sink whose ratio differs from the requested one is refused.
    EXPECT_FALSE(output.GetImageParameters({FloatRgba(720, 576)}, FloatRgba(1920, 1080), working, sources, sink));
}

// Images of a test in the host's pool.
class Operations : public ::testing::Test {
protected:
    std::shared_ptr<BufferContext> Image(std::uint64_t width, std::uint64_t height, float seed)
    {
        std::shared_ptr<BufferContext> context;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return.
        EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), FloatRgba(width, height)), StatusSuccess);
        const BufferData* data = context->GetBufferImage(0)->GetMemoryBuffer();
        auto* bytes = static_cast<unsigned char*>(data->GetBufferPointer());
        for (std::uint64_t y = 0; y < height; ++y) {
            // The pitch is in bytes, so the line offset is added to the byte pointer before the
            // cast to float.
            auto* line = reinterpret_cast<float*>(bytes + y * data->GetBufferLinePitch());
            for (std::uint64_t i = 0; i < width * 4; ++i)
                line[i] = seed + static_cast<float>(y * 1000 + i);
        }
        return context;
    }
    // Both images must have the same size, as the line count and the length are taken from the
    // first one alone.
    static bool Equal(const std::shared_ptr<BufferContext>& a, const std::shared_ptr<BufferContext>& b)
    {
        const BufferData* x = a->GetBufferImage(0)->GetMemoryBuffer();
        const BufferData* y = b->GetBufferImage(0)->GetMemoryBuffer();
        // Compares the pixel bytes of a line without the padding up to the pitch, which neither
        // Image nor the copy writes.
        const std::uint64_t bytes = a->GetBufferImage(0)->GetImageParameters().GetMinLinepitch();
        for (std::uint64_t line = 0; line < x->GetBufferLines(); ++line) {
            if (std::memcmp(static_cast<const char*>(x->GetBufferPointer()) + line * x->GetBufferLinePitch(),
                            static_cast<const char*>(y->GetBufferPointer()) + line * y->GetBufferLinePitch(),
                            bytes) != 0)
                return false;
        }
        return true;
    }
    // Every job of the operation, issued and returned on this thread.
    static void RunAll(RenderOperation& rOperation)
    {
        // A null job means that none can be given out now, not that the operation is done. As each
        // job is returned before the next is requested, a finished step opens the following one
        // and the loop runs through all steps.
        while (RenderJob* job = rOperation.GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
    }

    // Declared in the base fixture, so the pool exists before the image members of a derived
    // fixture and is destroyed after them.
    qemtest::HostMemory mHost;
    // The tests below expect four jobs for each step from this context.
    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(4)};
};

TEST_F(Operations, StepsRunOneAfterTheOther)
{
    const auto source = Image(64, 16, 1.0f);
    const auto dest = Image(64, 16, 0.0f);
    // The first step succeeds and the second fails.
    CopyOperation operation(mCpu, {source}, dest, {false, true}, nullptr);
    ASSERT_TRUE(operation.IsValid());

    // The first step's jobs go out first; none of the second step while
    // one of them is still out.
    std::vector<RenderJob*> first;
    while (RenderJob* job = operation.GetRenderJob())
        first.push_back(job);
    ASSERT_EQ(first.size(), 4u);
    // Holds back the last job: with four jobs, 0 to 2 are returned and job 3 stays out. One
    // missing job has to be enough to block the second step.
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        first[i]->IssueRenderJob();
        RenderJob::ReturnRenderJob(first[i]);
    }
    EXPECT_EQ(operation.GetRenderJob(), nullptr);
    EXPECT_FALSE(operation.IsFailed());
    first.back()->IssueRenderJob();
    // Returning the last job completes the first step and makes the second one available.
    RenderJob::ReturnRenderJob(first.back());
    EXPECT_TRUE(Equal(source, dest));

    // The second step fails: the operation is failed only once every step
    // is ready.
    RenderJob* second = operation.GetRenderJob();
    ASSERT_NE(second, nullptr);
    QemLog::Capture capture;
    EXPECT_FALSE(operation.IsReady());
    EXPECT_FALSE(operation.IsFailed());
    second->IssueRenderJob();
    RenderJob::ReturnRenderJob(second);
    // Runs the other jobs of the second step.
    RunAll(operation);
    EXPECT_TRUE(operation.IsReady());
    EXPECT_TRUE(operation.IsFailed());
    EXPECT_TRUE(capture.Has("RenderOperation failed"));

    int calls = 0;
    // Ready does not mean successful: the wait returns true although the operation failed. The
    // callback is called even when there is nothing to wait for, 2 steps + 1 = 3 times.
    EXPECT_TRUE(operation.WaitForReady([&] { ++calls; }));
    EXPECT_EQ(calls, 3) << "once per step and once at the end";

    // An operation that turns invalid after its set-up goes back to an unknown status, gives out
    // no jobs and ends the wait at once with false. The callback still runs once, so a waiting
    // caller is told.
    operation.mInternallyValid = false;
    EXPECT_EQ(operation.GetErrorStatus(), StatusUnknown);
    calls = 0;
    EXPECT_FALSE(operation.WaitForReady([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(operation.IsFailed());
    EXPECT_EQ(operation.GetRenderJob(), nullptr);
}

TEST_F(Operations, SetUpFailures)
{
    const auto source = Image(64, 16, 1.0f);
    const auto dest = Image(64, 16, 0.0f);
    QemLog::Capture capture;
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<BufferContext>> sources;
        std::shared_ptr<BufferContext> dest;
        std::vector<bool> steps;
    };
    // Each row spoils one thing and leaves the others good. The last one has valid images but an
    // empty step list, so set-up reports success without adding an algorithm.
    const Case cases[] = {
        {"no source", {}, dest, {false}},
        {"null source", {nullptr}, dest, {false}},
        {"no destination", {source}, nullptr, {false}},
        {"no algorithm", {source}, dest, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyOperation operation(mCpu, c.sources, c.dest, c.steps, nullptr);
        EXPECT_FALSE(operation.IsValid());
        EXPECT_EQ(operation.GetErrorStatus(), StatusError);
        EXPECT_EQ(operation.GetRenderJob(), nullptr);
        EXPECT_FALSE(operation.IsIssued());
    }
    // A CPU-only operation made for another device.
    const RenderResourceQEMHW none{DeviceHandleQEMHW(), DeviceContextQEMHW()};
    // CopyOperation overrides the set-up for the CPU and the GPU alone, so the board gets no
    // algorithm from it.
    CopyOperation board(none, {source}, dest, {false}, nullptr);
    EXPECT_EQ(board.GetErrorStatus(), StatusError);
}

// ---------------------------------------------------------------------------
// One emulated CUDA device, for as long as the object lives.
struct CudaProfile {
    // The process id in the file name keeps test processes that run side by side from overwriting
    // each other's profile. The file is closed first, so its contents are written out before
    // ReloadProfile is called.
    CudaProfile() : mPath(::testing::TempDir() + "gpu_operation_profile_" + std::to_string(::getpid()) + ".txt")
    {
        FILE* f = std::fopen(mPath.c_str(), "w");
        std::fputs("8 6\n", f);
        std::fclose(f);
        ::setenv("QEM_CUDA_PROFILE", mPath.c_str(), 1);
        QemCuda::ReloadProfile();
    }
    // The variable is removed before the reload, so that later tests in the process do not keep
    // the emulated device.
    ~CudaProfile()
    {
        ::unsetenv("QEM_CUDA_PROFILE");
        std::remove(mPath.c_str());
        QemCuda::ReloadProfile();
    }
    std::string mPath;
};

// The device with two streams.
class GpuOperations : public Operations {
protected:
    GpuOperations()
    {
        // The members are already built when the body runs, so the profile is loaded before the
        // first stream is created.
        for (DeviceContextGPU& context : mContexts)
            EXPECT_TRUE(DeviceContextGPU::CreateContextWithStream(mGpu, context));
    }
    // The streams go in the destructor body, before the members are destroyed and mProfile takes
    // the device away.
    ~GpuOperations() override
    {
        for (DeviceContextGPU& context : mContexts)
            DeviceContextGPU::DestroyContextWithStream(mGpu, context);
    }
    // The single step entry selects the latched algorithm; its value has no effect on the GPU. The
    // stream index picks the resource, which is what the list compares between operations.
    std::shared_ptr<RenderOperation> Gpu(int stream, Latch* pLatch)
    {
        return std::make_shared<CopyOperation>(RenderResourceGPU(mGpu, mContexts[stream]),
                                               std::vector<std::shared_ptr<BufferContext>>{mSource}, mDest,
                                               std::vector<bool>{false}, pLatch);
    }

    // Must stay the first member: members are built in this order and destroyed in reverse.
    CudaProfile mProfile;
    DeviceHandleGPU mGpu{0};
    DeviceContextGPU mContexts[2];
    std::shared_ptr<BufferContext> mSource = Image(64, 8, 1.0f);
    std::shared_ptr<BufferContext> mDest = Image(64, 8, 0.0f);
};

TEST_F(GpuOperations, OnlyCpuAlgorithmsMeansNotImplemented)
{
    QemLog::Capture capture;
    // The empty step list leads to the base class's GPU set-up, whose error must carry through to
    // the operation's status.
    CopyOperation operation(RenderResourceGPU(mGpu, mContexts[0]), {mSource}, mDest, {}, nullptr);
    EXPECT_EQ(operation.GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has("Not implemented"));
    EXPECT_TRUE(capture.Has("SetupRenderAlgorithms() failed"));
}

TEST_F(GpuOperations, ListFollowsIssuedWorkOnTheSameResourceOnly)
{
    // On one stream the later work cannot overtake the earlier, so the list may give out b as soon
    // as a is issued. Another stream gives no such order, and b has to wait until a is ready.
    for (const bool sameStream : {true, false}) {
        SCOPED_TRACE(sameStream ? "same resource" : "other stream");
        // Declared before the operations and the list, so it is destroyed after them.
        Latch latch;
        const auto a = Gpu(0, &latch);
        const auto b = Gpu(sameStream ? 0 : 1, nullptr);
        RenderOperationList list;
        ASSERT_TRUE(list.AppendRenderOperation(0, a, 0));
        ASSERT_TRUE(list.AppendRenderOperation(1, b, 0));
        RenderJob* first = list.GetRenderJob(mGpu);
        ASSERT_NE(first, nullptr);
        first->IssueRenderJob();
        RenderJob::ReturnRenderJob(first);
        ASSERT_TRUE(a->IsIssued());
        // The host function waiting on the latch keeps a in this state, independent of timing.
        ASSERT_FALSE(a->IsReady());
        RenderJob* second = list.GetRenderJob(mGpu);
        EXPECT_EQ(second != nullptr, sameStream);
        // Must come before the wait, which could not end while the stream is blocked.
        latch.Open();
        EXPECT_TRUE(a->WaitForReady({}));
        // In the round with the other stream the earlier request gave nothing; now that a is
        // ready, b's job has to be available.
        if (!second)
            second = list.GetRenderJob(mGpu);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->mPriority, 1u);
        second->IssueRenderJob();
        RenderJob::ReturnRenderJob(second);
        EXPECT_TRUE(list.WaitForReady({}));
        EXPECT_TRUE(list.IsReady());
        EXPECT_FALSE(list.IsFailed());
    }
}

// ---------------------------------------------------------------------------
TEST_F(Operations, ListsByPathAndPriority)
{
    const auto source = Image(64, 16, 1.0f);
    const auto dest = Image(64, 16, 0.0f);
    auto make = [&](std::vector<bool> steps) {
        return std::make_shared<CopyOperation>(mCpu, std::vector<std::shared_ptr<BufferContext>>{source}, dest,
                                               std::move(steps), nullptr);
    };
    QemLog::Capture capture;
    // A list without operations counts as failed and not as ready, so nobody can mistake it for
    // finished work. The refused calls below must leave it empty.
    RenderOperationList empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.IsReady());
    EXPECT_TRUE(empty.IsFailed());
    EXPECT_FALSE(empty.WaitForReady({}));
    EXPECT_EQ(empty.GetRenderJob(DeviceHandleCPU()), nullptr);
    // The arguments are priority, operation and path; negative priorities and paths are refused.
    EXPECT_FALSE(empty.AppendRenderOperation(-1, make({false}), 0));
    EXPECT_FALSE(empty.AppendRenderOperation(0, make({false}), -1));
    EXPECT_FALSE(empty.AppendRenderOperation(0, make({}), 0)) << "an invalid operation";
    EXPECT_FALSE(empty.AppendRenderOperation(0, nullptr, 0));

    // Path 0: A then B; A2 beside A at the same priority. Path 3: C.
    const auto a = make({false});
    const auto a2 = make({false});
    // The failing operation comes last in its path, so the failure can be seen only after the
    // others are done.
    const auto b = make({true});
    const auto c = make({false});
    RenderOperationList list;
    // Appended first but with priority 1, so that the order of jobs must come from the priority
    // and not from the order of appending.
    ASSERT_TRUE(list.AppendRenderOperation(1, b, 0));
    ASSERT_TRUE(list.AppendRenderOperation(0, a, 0));
    ASSERT_TRUE(list.AppendRenderOperation(0, a2, 0));
    ASSERT_TRUE(list.AppendRenderOperation(0, c, 3));
    ASSERT_TRUE(list.IsValid());
    // A device that none of the operations was made for gets no job.
    EXPECT_EQ(list.GetRenderJob(DeviceHandleQEMHW()), nullptr);

    std::vector<RenderJob*> out;
    // The jobs are collected without being issued, which keeps A and A2 unfinished and B blocked.
    // C comes out all the same, because paths do not wait for each other.
    while (RenderJob* job = list.GetRenderJob(DeviceHandleCPU()))
        out.push_back(job);
    // A's four jobs, then A2's four (equal priority: in the order of
    // appending), then C's four on path 3; none of B while A and A2 work.
    ASSERT_EQ(out.size(), 12u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i]->mPathId, i < 8 ? 0u : 3u) << i;
        EXPECT_EQ(out[i]->mPriority, 0u) << i;
    }
    for (RenderJob* job : out) {
        job->IssueRenderJob();
        RenderJob::ReturnRenderJob(job);
    }
    EXPECT_TRUE(a->IsReady() && a2->IsReady() && c->IsReady());
    EXPECT_FALSE(list.IsFailed()) << "B is not ready";
    out.clear();
    // With A and A2 ready, priority 1 of path 0 opens and B gives its four jobs.
    while (RenderJob* job = list.GetRenderJob(DeviceHandleCPU()))
        out.push_back(job);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0]->mPriority, 1u);
    for (RenderJob* job : out) {
        job->IssueRenderJob();
        RenderJob::ReturnRenderJob(job);
    }
    EXPECT_TRUE(list.IsReady());
    // One failed operation makes the whole list failed, though three of the four succeeded.
    EXPECT_TRUE(list.IsFailed());
    EXPECT_TRUE(capture.Has("RenderOperationList failed"));
    EXPECT_TRUE(list.Clear());
    EXPECT_FALSE(list.IsValid());
}

// The copy through a render service whose scheduler asks the list; the
// operation goes while jobs may still be out.
TEST_F(Operations, CopyThroughTheRenderService)
{
    const auto source = Image(1920, 64, 3.0f);
    const auto dest = Image(1920, 64, 0.0f);
    auto list = std::make_shared<RenderOperationList>();
    auto operation = std::make_shared<CopyOperation>(mCpu, std::vector<std::shared_ptr<BufferContext>>{source}, dest,
                                                     std::vector<bool>{false}, nullptr);
    ASSERT_TRUE(list->AppendRenderOperation(0, operation, 0));
    // The lambda holds its own shared pointer, so the list lives as long as the service may ask it
    // for jobs.
    RenderService service([list](const DeviceHandle& rHandle) { return list->GetRenderJob(rHandle); },
                          RenderConfigSet(DeviceHandleCPU(), 4, 8));
    ASSERT_TRUE(service.IsValid());
    // The list knows nothing of the service, so appending an operation does not wake the
    // scheduler; the test has to do it.
    service.WakeScheduler();
    // The jobs run on the service's threads, so the images may be compared only after this wait.
    EXPECT_TRUE(list->WaitForReady({}));
    EXPECT_TRUE(Equal(source, dest));
    EXPECT_FALSE(list->IsFailed());

    // A second copy whose owner lets go at once: jobs out keep their steps.
    auto again = std::make_shared<CopyOperation>(mCpu, std::vector<std::shared_ptr<BufferContext>>{dest}, source,
                                                 std::vector<bool>{false}, nullptr);
    // Drops the finished operation, so that the readiness checked below is that of the new one
    // alone.
    ASSERT_TRUE(list->Clear());
    ASSERT_TRUE(list->AppendRenderOperation(0, again, 0));
    // Watches the operation without owning it. After the reset the test holds no reference, and
    // the list has to keep the operation alive while its jobs run.
    std::weak_ptr<RenderOperation> gone = again;
    again.reset();
    service.WakeScheduler();
    EXPECT_TRUE(WaitFor([&] { return list->IsReady(); }));
    list->Clear();
    // Once the list is cleared, no returned job or service thread may still hold the operation.
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(service.Join());
}

}  // namespace
