// Device transitions between host memory and the emulated GPU, and between
// host memory and the simulated board's render buffers.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_device_transition.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using DeviceTransition::RenderAlgorithmGPUDeviceTransition;
using DeviceTransition::RenderAlgorithmQEMHWDeviceTransition;
using qemboard::SimBoard;

const BitFormat kEightBit(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);

// Four 8-bit components make 4 bytes a pixel, the factor behind the pitches in the tests: 1920
// pixels give 7680 bytes, 64 pixels give 256.
ImageParameters Rgba(std::uint64_t width, std::uint64_t height)
{
    return ImageParameters(ImageFormat(width, height), ColorEncoding(DataFormat(kEightBit, ComponentFormat(OrderRGBA)),
                                                                     ColorFormat::CreateColorFormatRGB()));
}

// Memory at the alignment of GPU memory (64 KiB) that a test hands to
// BufferDataSimple.
struct Memory {
    // aligned_alloc takes sizes that are multiples of the alignment, so the request is rounded up:
    // 1000 bytes become 65536. The member size keeps the 1000, which is what the buffers are told.
    explicit Memory(std::size_t bytes)
        : size(bytes), pointer(std::aligned_alloc(65536, (bytes + 65535) / 65536 * 65536))
    {
        // Zeroed memory has known contents, so a later match with a pattern comes from a transfer
        // and not from leftover bytes.
        std::memset(pointer, 0, size);
    }
    // This object owns the block. It has to outlive every buffer built on its pointer, so tests
    // declare it before the contexts that use it.
    ~Memory() { std::free(pointer); }
    std::size_t size;
    void* pointer;
};

std::shared_ptr<BufferContext> Context(const BufferData& rData, const ImageParameters& rParameters)
{
    return std::make_shared<BufferContextSimple>(std::make_shared<BufferImage>(rData, rParameters));
}

std::shared_ptr<BufferContext> HostImage(const ImageParameters& rParameters, unsigned char seed)
{
    std::shared_ptr<BufferContext> context;
    // EXPECT is used because the ASSERT macros return without a value, which a function with a
    // result does not allow.
    EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), rParameters), StatusSuccess);
    const BufferData* data = context->GetBufferImage(0)->GetMemoryBuffer();
    // Fills the whole buffer, line padding included, with a pattern modulo 256. Images of the same
    // size with seeds 3 and 0 differ by 3 in every byte, so source and target cannot match before
    // a transfer has run.
    auto* bytes = static_cast<unsigned char*>(data->GetBufferPointer());
    for (std::uint64_t i = 0; i < data->GetBufferSize(); ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return context;
}

// The image bytes of two contexts (the minimum pitch of every line) agree.
bool SameImage(const std::shared_ptr<BufferContext>& a, const std::shared_ptr<BufferContext>& b)
{
    const BufferImage& x = *a->GetBufferImage(0);
    const BufferImage& y = *b->GetBufferImage(0);
    // Only the bytes that hold pixels are compared. Each buffer steps by its own pitch, so the
    // padding and the pitches may differ. The line count is taken from the first image, so the
    // second needs at least as many lines.
    const std::uint64_t bytes = x.GetImageParameters().GetMinLinepitch();
    for (std::uint64_t line = 0; line < x.GetMemoryBuffer()->GetBufferLines(); ++line) {
        if (std::memcmp(static_cast<const char*>(x.GetMemoryBuffer()->GetBufferPointer()) +
                            line * x.GetMemoryBuffer()->GetBufferLinePitch(),
                        static_cast<const char*>(y.GetMemoryBuffer()->GetBufferPointer()) +
                            line * y.GetMemoryBuffer()->GetBufferLinePitch(),
                        bytes) != 0)
            return false;
    }
    return true;
}

// Runs the single job of a transition and waits for the device.
bool RunOnce(RenderOperation& rOperation)
{
    // No job means the operation has nothing to run, and the caller sees the same false as for a
    // failed run.
    RenderJob* job = rOperation.GetRenderJob();
    if (!job)
        return false;
    job->IssueRenderJob();
    // The job goes back once it is issued, and the pointer is not used after that; the outcome is
    // read from the operation.
    RenderJob::ReturnRenderJob(job);
    // The transfer may still be in progress after the job is issued, so the state is read only
    // after this wait. Success needs both ready and not failed, since an operation can end with an
    // error.
    rOperation.WaitForReady({});
    return rOperation.IsReady() && !rOperation.IsFailed();
}

// The resource decides where the transition runs: GPU, board or, as a refused case, CPU. A refused
// set-up still returns an operation, so callers look at IsValid or GetErrorStatus instead of
// testing for null.
std::unique_ptr<RenderOperation> Transition(const RenderResource& rResource,
                                            std::vector<std::shared_ptr<BufferContext>> sources,
                                            std::shared_ptr<BufferContext> dest)
{
    return OperationParametersDeviceTransition().CreateRenderOperation(rResource, std::move(sources), std::move(dest),
                                                                       DataSetCEC::GetInstance(), ImageParameters());
}

TEST(TransitionParameters, GpuAndBoardOnly)
{
    OperationParametersDeviceTransition parameters;
    // The vector starts with an unrelated entry to show that GetSupportedDevices replaces the
    // contents and does not append to them.
    std::vector<int> devices{7};
    ASSERT_TRUE(parameters.GetSupportedDevices(devices));
    EXPECT_EQ(devices, (std::vector<int>{Resource::DeviceGPU, Resource::DeviceQEMHW}));
    QemLog::Capture capture;
    EXPECT_FALSE(parameters.SetDeviceType(Resource::DeviceCPU));
    EXPECT_TRUE(parameters.SetDeviceType(Resource::DeviceQEMHW));
    std::vector<ImageParameters> sources{Rgba(8, 8)};
    ImageParameters sink;
    // The call returns false and also empties the source list that went in with one entry, so the
    // list must not be used after a failure.
    EXPECT_FALSE(parameters.GetImageParameters({Rgba(8, 8)}, std::nullopt, Rgba(8, 8), sources, sink));
    EXPECT_TRUE(sources.empty());
    EXPECT_TRUE(parameters.IsEqual(*parameters.Clone()));
}

// Two emulated CUDA devices of capability 8.6, the first with two streams.
class GpuTransitions : public ::testing::Test {
protected:
    // A member object of its own instead of code in the fixture's constructor: members are
    // initialised before the constructor body, and the GPU handles among them need the profile to
    // be loaded by then.
    struct Profile {
        Profile() : path(::testing::TempDir() + "gpu_transition_profile_" + std::to_string(::getpid()) + ".txt")
        {
            FILE* f = std::fopen(path.c_str(), "w");
            std::fputs("8 6\n8 6\n", f);
            std::fclose(f);
            ::setenv("QEM_CUDA_PROFILE", path.c_str(), 1);
            // Read only after the file is closed and the variable is set, so that the reload finds
            // both devices.
            QemCuda::ReloadProfile();
        }
        ~Profile()
        {
            ::unsetenv("QEM_CUDA_PROFILE");
            std::remove(path.c_str());
            QemCuda::ReloadProfile();
        }
        std::string path;
    };
    // The stream is created in the body, when the profile and the handle exist, and released in
    // the destructor body, before either of them is destroyed.
    GpuTransitions() { EXPECT_TRUE(DeviceContextGPU::CreateContextWithStream(mGpu, mContext)); }
    ~GpuTransitions() override { DeviceContextGPU::DestroyContextWithStream(mGpu, mContext); }

    // Must stay ahead of mGpu and mOtherGpu. Members are built in declaration order and destroyed
    // in reverse, so the profile is in force for the whole life of the handles.
    Profile mProfile;
    qemtest::HostMemory mHost;
    DeviceHandleGPU mGpu{0};
    DeviceHandleGPU mOtherGpu{1};
    DeviceContextGPU mContext;
};

TEST_F(GpuTransitions, HostToGpuAndBack)
{
    const ImageParameters image = Rgba(1920, 4);
    const auto source = HostImage(image, 3);
    const auto back = HostImage(image, 0);
    ASSERT_EQ(source->GetBufferImage(0)->GetMemoryBuffer()->GetBufferLinePitch(), 7680u);
    // The GPU lines are 7936 bytes long against 7680 on the host, 256 bytes of padding each, so a
    // copy that ignored the difference in pitch would shift every line after the first.
    Memory deviceMemory(7936 * 4);
    const auto onGpu = Context(BufferDataSimple(mGpu, deviceMemory.pointer, deviceMemory.size, 7936, 4, 1, 0), image);
    const RenderResourceGPU resource(mGpu, mContext);

    struct Case {
        const char* name;
        const BufferData& source;
        const BufferData& dest;
        cudaMemcpyKind kind;
        std::uint64_t xEnd;
    };
    const Case kinds[] = {
        {"host to GPU", *source->GetBufferImage(0)->GetMemoryBuffer(), *onGpu->GetBufferImage(0)->GetMemoryBuffer(),
         cudaMemcpyHostToDevice, 7935},
        {"GPU to host", *onGpu->GetBufferImage(0)->GetMemoryBuffer(), *back->GetBufferImage(0)->GetMemoryBuffer(),
         cudaMemcpyDeviceToHost, 7679},
        {"host to host", *source->GetBufferImage(0)->GetMemoryBuffer(), *back->GetBufferImage(0)->GetMemoryBuffer(),
         cudaMemcpyHostToHost, 7679},
        {"GPU to GPU", *onGpu->GetBufferImage(0)->GetMemoryBuffer(), *onGpu->GetBufferImage(0)->GetMemoryBuffer(),
         cudaMemcpyDeviceToDevice, 7935},
    };
    for (const Case& c : kinds) {
        SCOPED_TRACE(c.name);
        const RenderAlgorithmGPUDeviceTransition algorithm(resource, c.source, c.dest);
        ASSERT_EQ(algorithm.GetErrorStatus(), StatusSuccess);
        EXPECT_EQ(algorithm.GetMemcpyKind(), c.kind);
        EXPECT_EQ(algorithm.GetTotalProcessingArea(), DataTypes::Area(0, c.xEnd, 0, 3));
    }

    const auto up = Transition(resource, {source}, onGpu);
    ASSERT_TRUE(up->IsValid());
    ASSERT_TRUE(RunOnce(*up));
    // The way back starts only after the upload has finished, as both use the same GPU buffer.
    const auto down = Transition(resource, {onGpu}, back);
    ASSERT_TRUE(down->IsValid());
    ASSERT_TRUE(RunOnce(*down));
    EXPECT_TRUE(SameImage(source, back)) << "host to GPU to host gives the same bytes";
}

TEST_F(GpuTransitions, RefusedSetUps)
{
    const ImageParameters image = Rgba(64, 4);
    const auto source = HostImage(image, 1);
    const auto dest = HostImage(image, 0);
    // 64 pixels of 4 bytes give 256 bytes a line, and there are 4 lines. The buffer is itself well
    // formed, so its refusal comes from lying on device 1 while the resource drives device 0.
    Memory otherMemory(256 * 4);
    const auto onOtherGpu =
        Context(BufferDataSimple(mOtherGpu, otherMemory.pointer, otherMemory.size, 256, 4, 1, 0), image);
    const RenderResourceGPU resource(mGpu, mContext);
    QemLog::Capture capture;
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<BufferContext>> sources;
        std::shared_ptr<BufferContext> dest;
    };
    // Each row breaks one condition: buffers on the GPU of the resource, exactly one source, and
    // equal image parameters, where 64 by 2 does not match 64 by 4.
    const Case cases[] = {
        {"buffer of another GPU", {source}, onOtherGpu},
        {"two sources", {source, source}, dest},
        {"other image parameters", {source}, HostImage(Rgba(64, 2), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto operation = Transition(resource, c.sources, c.dest);
        EXPECT_FALSE(operation->IsValid());
        EXPECT_EQ(operation->GetErrorStatus(), StatusError);
    }
    // Clears the messages of the refused rows, so that "Not implemented" can only come from the
    // CPU resource below.
    capture.Clear();
    const auto onCpu = Transition(RenderResourceCPU(DeviceHandleCPU(), DeviceContextCPU(2)), {source}, dest);
    EXPECT_EQ(onCpu->GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has("Not implemented"));
}

// ---------------------------------------------------------------------------
class BoardTransitions : public pcftest::BoardRenderTest {
protected:
    // The extra device section is joined to the standard profile text and passed to the base
    // class, so it is in place before SetUp runs.
    BoardTransitions()
        : BoardRenderTest(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 20
devicetype = 10
memory = 0x1000000
clock = manual
render = 1
)")
    {
    }
    void SetUp() override
    {
        BoardRenderTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function. Without this check the
        // set-up would go on with board and render handles that may not have been opened.
        if (HasFatalFailure())
            return;
        // The event context comes first because the resource's device context holds a plain
        // pointer to it.
        mEvents = std::make_unique<QEMHWRenderEventContext>(QEMHWRenderHandle(mSv, mRender), true);
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        mResource = std::make_unique<RenderResourceQEMHW>(*mDevice, DeviceContextQEMHW(mEvents.get()));
    }
    void TearDown() override
    {
        // Released in reverse order: the resource before the event context it points to, and all
        // three before the base class closes the board. After a set-up that stopped early the
        // pointers are null and reset does nothing.
        mResource.reset();
        mDevice.reset();
        mEvents.reset();
        BoardRenderTest::TearDown();
    }
    // Allocates on the given device after the model of an existing buffer instead of from image
    // parameters alone, so that pitch and lines agree as a board transfer requires. It also serves
    // for host memory. A failed allocation may leave the result null, so callers check it.
    std::shared_ptr<BufferContext> BoardImageAfter(const std::shared_ptr<BufferContext>& rSource,
                                                   const DeviceHandle& rDevice)
    {
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, rDevice, *rSource->GetBufferImage(0)), StatusSuccess);
        return context;
    }

    qemtest::HostMemory mHost;
    std::unique_ptr<QEMHWRenderEventContext> mEvents;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
    std::unique_ptr<RenderResourceQEMHW> mResource;
};

TEST_F(BoardTransitions, HostToBoardAndBackByDma)
{
    const ImageParameters image = Rgba(1920, 4);
    const auto source = HostImage(image, 5);
    const auto onBoard = BoardImageAfter(source, *mDevice);
    ASSERT_TRUE(onBoard);
    // Modelled on the board buffer, so host and board share one geometry and the way back is
    // accepted too.
    const auto back = BoardImageAfter(onBoard, DeviceHandleCPU());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetBufferImage(0)->GetMemoryBuffer()->GetBufferLinePitch(), 7680u);

    const auto up = Transition(*mResource, {source}, onBoard);
    ASSERT_TRUE(up->IsValid());
    ASSERT_TRUE(RunOnce(*up));
    const auto down = Transition(*mResource, {onBoard}, back);
    ASSERT_TRUE(RunOnce(*down));
    EXPECT_TRUE(SameImage(source, back)) << "host to board to host gives the same bytes";

    // A transfer that goes pending (SV_ACTIVE) is completed later by the
    // board's event thread.
    const auto pending = Transition(*mResource, {source}, onBoard);
    // Injected after the operation is set up and just before it runs, so that the transfer itself
    // meets the prepared result.
    SimBoard::InjectResult(77, SV_OK, 1, true);
    EXPECT_TRUE(RunOnce(*pending));

    // A transfer the driver refuses fails the job with the driver's text.
    QemLog::Capture capture;
    const auto refused = Transition(*mResource, {source}, onBoard);
    SimBoard::InjectResult(77, SV_ERROR_BUFFERSIZE, 1);
    EXPECT_FALSE(RunOnce(*refused));
    // RunOnce also returns false when there is no job; this check shows that the job ran and the
    // operation was marked as failed.
    EXPECT_TRUE(refused->IsFailed());
    EXPECT_TRUE(capture.Has(std::string("sv_render_dma() call failed (") + sv_errortext(SV_ERROR_BUFFERSIZE) + ")"));
}

TEST_F(BoardTransitions, GeometryMustMatch)
{
    const ImageParameters image = Rgba(64, 4);
    std::shared_ptr<BufferContext> onBoard;
    ASSERT_EQ(BufferMemory::AllocateMemory(onBoard, *mDevice, image), StatusSuccess);
    const BufferData& board = *onBoard->GetBufferImage(0)->GetMemoryBuffer();
    ASSERT_EQ(board.GetBufferLinePitch(), 256u);
    // 16384 bytes are more than any row needs: the largest take 320 * 4 = 1280 and 256 * 5 = 1280
    // bytes, the one with the offset 64 + 1024. A refusal therefore comes from the geometry, not
    // from a lack of memory.
    Memory host(4096 * 4);
    // Pitch, line count and offset each have to equal those of the board buffer; every refused row
    // changes one of them.
    struct Case {
        const char* name;
        std::uint64_t pitch, lines, offset;
        bool valid;
    };
    QemLog::Capture capture;
    for (const Case& c : {Case{"matching", 256, 4, 0, true}, Case{"pitch", 320, 4, 0, false},
                          Case{"lines", 256, 5, 0, false}, Case{"offset", 256, 4, 64, false}}) {
        SCOPED_TRACE(c.name);
        const BufferDataSimple data(DeviceHandleCPU(), host.pointer, host.size, c.pitch, c.lines, 1, c.offset);
        // The algorithm is built directly, without an operation around it, so the status shows its
        // own check of the two buffers.
        const RenderAlgorithmQEMHWDeviceTransition algorithm(*mResource, data, board);
        EXPECT_EQ(algorithm.GetErrorStatus() == StatusSuccess, c.valid);
    }
    // Host to host and board to board are no board transitions.
    const BufferDataSimple data(DeviceHandleCPU(), host.pointer, host.size, 256, 4, 1, 0);
    EXPECT_EQ(RenderAlgorithmQEMHWDeviceTransition::GetProcessingType(data, data), Resource::QEMHWProcessingUnknown);
    EXPECT_EQ(RenderAlgorithmQEMHWDeviceTransition::GetProcessingType(board, board), Resource::QEMHWProcessingUnknown);
    EXPECT_EQ(RenderAlgorithmQEMHWDeviceTransition::GetProcessingType(data, board), Resource::QEMHWProcessingDMA);
}

TEST_F(BoardTransitions, AllocationsOfDifferentSizesMoveTheWholeImageOrAreRefused)
{
    const ImageParameters image = Rgba(64, 4);
    std::shared_ptr<BufferContext> onBoard;
    ASSERT_EQ(BufferMemory::AllocateMemory(onBoard, *mDevice, image), StatusSuccess);
    const BufferData& board = *onBoard->GetBufferImage(0)->GetMemoryBuffer();
    const std::uint64_t boardsize = board.GetInternalMemorySize();
    // The image needs 256 * 4 = 1024 bytes, so the board buffer must hold at least that much for
    // the cases below to make sense.
    ASSERT_GE(boardsize, 1024u);
    // Host memory of the board buffer's geometry (256 bytes by 4 lines):
    // just the image, larger than the board buffer, and short of the image.
    struct Case {
        const char* name;
        std::uint64_t hostsize;
        bool moves;
    };
    // The sizes of the two allocations need not agree as long as both hold the image: 1024 bytes
    // are just enough, 1000 are 24 short and must be refused in both directions.
    for (const Case& c : {Case{"image only", 1024, true}, Case{"larger", boardsize + 4096, true},
                          Case{"short", 1000, false}}) {
        SCOPED_TRACE(c.name);
        Memory up(static_cast<std::size_t>(c.hostsize));
        Memory down(static_cast<std::size_t>(c.hostsize));
        for (std::size_t k = 0; k < up.size; ++k)
            static_cast<unsigned char*>(up.pointer)[k] = static_cast<unsigned char>(k * 13 + 1);
        const auto source = Context(BufferDataSimple(DeviceHandleCPU(), up.pointer, up.size, 256, 4, 1, 0), image);
        const auto back = Context(BufferDataSimple(DeviceHandleCPU(), down.pointer, down.size, 256, 4, 1, 0), image);
        const auto there = Transition(*mResource, {source}, onBoard);
        const auto home = Transition(*mResource, {onBoard}, back);
        // A refusal may show at set-up or when the job runs; either one makes the expression
        // false. The upload is run before the download so that the board buffer holds the pattern
        // when it is read back.
        EXPECT_EQ(there->IsValid() && RunOnce(*there), c.moves);
        EXPECT_EQ(home->IsValid() && RunOnce(*home), c.moves);
        if (c.moves)
            EXPECT_EQ(std::memcmp(up.pointer, down.pointer, 1024), 0) << "the whole image went and came back";
    }
}

TEST_F(BoardTransitions, HostMemoryBufferNeedsNoTransfer)
{
    QEMHWRenderHandle handle(mSv, mRender);
    // Set before the device handle is built from it, and on a local handle, so the fixture's own
    // device keeps rendering in board memory.
    handle.SetHostMemoryRendering(true);
    const DeviceHandleQEMHW hostRendering(handle);
    const RenderResourceQEMHW resource(hostRendering, DeviceContextQEMHW(mEvents.get()));
    const auto source = HostImage(Rgba(64, 4), 9);
    // Allocated for the host rendering device, which is what turns the processing type into a
    // dummy: the buffer of the board device already lies in host memory.
    const auto onBoard = BoardImageAfter(source, hostRendering);
    ASSERT_TRUE(onBoard);
    EXPECT_EQ(RenderAlgorithmQEMHWDeviceTransition::GetProcessingType(*source->GetBufferImage(0)->GetMemoryBuffer(),
                                                                      *onBoard->GetBufferImage(0)->GetMemoryBuffer()),
              Resource::QEMHWProcessingDummy);
    // Any driver DMA would fail now: a dummy transition calls none.
    SimBoard::InjectResult(77, SV_ERROR_BUFFERSIZE, -1);
    const auto transition = Transition(resource, {source}, onBoard);
    ASSERT_TRUE(transition->IsValid());
    // The operation still has to run through a job and become ready, even though no data is moved
    // by the driver.
    EXPECT_TRUE(RunOnce(*transition));
    // No transfer has used up the injected failure, so it is removed here before the teardown and
    // later tests can meet it.
    SimBoard::ResetControls();
}

}  // namespace
