// Buffers: line pitches per device, pool and board allocations of images,
// buffer image checks and simple buffer contexts.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using qemboard::SimBoard;

const BitFormat kEightBit(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);

ImageParameters Rgba(std::uint64_t width, std::uint64_t height,
                     const ImageFormats::ImageFieldType& fields = ImageFormats::ImageFieldType(),
                     const ImageFormats::ImageOrientation& orientation = ImageFormats::ImageOrientation(),
                     const ColorFormat& colour = ColorFormat::CreateColorFormatRGB())
{
    return ImageParameters(ImageFormat(width, height, fields, orientation),
                           ColorEncoding(DataFormat(kEightBit, ComponentFormat(OrderRGBA)), colour));
}

class Buffers : public pcftest::BoardRenderTest {
protected:
    Buffers()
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
        if (HasFatalFailure())
            return;
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        ASSERT_TRUE(mDevice->IsValid());
    }
    void TearDown() override
    {
        mDevice.reset();
        BoardRenderTest::TearDown();
        EXPECT_EQ(SimBoard::Counters().allocations, 0);
    }

    qemtest::HostMemory mHost;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
};

TEST_F(Buffers, LinePitchPerDevice)
{
    EXPECT_EQ(BufferMemory::GetLineMemoryAlignment(DeviceHandleCPU()), 64u);
    EXPECT_EQ(BufferMemory::GetLineMemoryAlignment(*mDevice), 16u);
    QemLog::Capture capture;
    EXPECT_EQ(BufferMemory::GetLineMemoryAlignment(DeviceHandleQEMHW()), 0u);

    BufferDataQemMemory data;
    ASSERT_EQ(BufferMemory::AllocateMemory(data, DeviceHandleCPU(), 1920, 2, 1), StatusSuccess);
    EXPECT_EQ(data.GetBufferLinePitch(), 1920u);
    ASSERT_EQ(BufferMemory::AllocateMemory(data, DeviceHandleCPU(), 1921, 2, 1), StatusSuccess);
    EXPECT_EQ(data.GetBufferLinePitch(), 1984u);
    // Board lines are aligned to 16 bytes; the pool takes the memory as
    // device memory of the CPU pool's kind only, so this asks the pitch.
    const std::uint64_t alignment = BufferMemory::GetLineMemoryAlignment(*mDevice);
    EXPECT_EQ((1921 + alignment - 1) / alignment * alignment, 1936u);

    EXPECT_EQ(BufferMemory::AllocateMemory(data, DeviceHandleCPU(), 1920, 0, 1), StatusErrorBufferCreation);
    EXPECT_EQ(mHost.Pool().BlocksInUse(), 0u);
}

TEST_F(Buffers, BoardImages)
{
    struct Case {
        const char* name;
        ImageParameters parameters;
        std::uint32_t modeBits;
        std::uint32_t matrixType;
        std::uint32_t flags;
        std::uint64_t pitch = 256;
    };
    const std::vector<Case> cases = {
        {"top down, full range", Rgba(64, 8), 0x40000000u, 1, 0},
        {"bottom up", Rgba(64, 8, {}, ImageFormats::ImageOrientation(ImageFormats::OrientationMirrored, 1)),
         0xC0000000u, 1, 0},
        {"head room",
         ImageParameters(ImageFormat(64, 8), ColorEncoding(DataFormat(kEightBit, ComponentFormat(OrderYUV422)),
                                                           ColorFormat(DataIDs::DataIDInteger::Bypass(),
                                                                       DataIDs::DataIDInteger::Bypass(),
                                                                       DataItemsCEC::IDColorRepresentationYPbPr709,
                                                                       DataItemsCEC::IDEncodingRangeHeadAlphaHead,
                                                                       DataIDs::DataIDInteger::Bypass(),
                                                                       DataIDs::DataIDInteger::Bypass()))),
         0x40000000u, 2, 0, 128},
        {"second field first", Rgba(64, 8, {ImageFormats::ModeFields, ImageFormats::FieldOrderSecond}),
         0x40000000u, 1, 2 | 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.parameters.IsValid());
        std::shared_ptr<BufferContext> context;
        ASSERT_EQ(BufferMemory::AllocateMemory(context, *mDevice, c.parameters), StatusSuccess);
        const std::shared_ptr<BufferImage> image = context->GetBufferImage(0);
        ASSERT_TRUE(image && image->IsValid());
        const auto* data = dynamic_cast<const BufferDataQEMHW*>(image->GetMemoryBuffer());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetBufferLinePitch(), c.pitch);
        EXPECT_EQ(data->GetBufferLines(), 8u);
        const sv_render_image* record = data->GetQEMHWRenderImage()->GetSvImageHandle();
        EXPECT_EQ(record->words[3] & 0xC0000000u, c.modeBits);
        EXPECT_EQ(record->words[4], c.matrixType);
        EXPECT_EQ(record->flags & 14u, c.flags);
        EXPECT_TRUE(data->GetDeviceHandle()->IsEqual(*mDevice));
    }

    QemLog::Capture capture;
    std::shared_ptr<BufferContext> context;
    SimBoard::InjectResult(120, SV_ERROR_MALLOC, 1);
    EXPECT_EQ(BufferMemory::AllocateMemory(context, *mDevice, Rgba(64, 8)), StatusErrorBufferAllocation);
    EXPECT_FALSE(context);
    EXPECT_EQ(BufferMemory::AllocateMemory(context, *mDevice, Rgba(0, 8)), StatusErrorBufferCreation);
}

// Buffers allocated after a source image: its geometry for pool and board
// memory, the board's pitch kept by CPU copies, and host memory that the
// board renders from directly.
TEST_F(Buffers, FromSourceImages)
{
    std::shared_ptr<BufferImage> cpu;
    ASSERT_EQ(BufferMemory::AllocateMemory(cpu, DeviceHandleCPU(), Rgba(481, 4)), StatusSuccess);
    std::shared_ptr<BufferImage> board;
    ASSERT_EQ(BufferMemory::AllocateMemory(board, *mDevice, Rgba(64, 8)), StatusSuccess);
    std::shared_ptr<BufferImage> oddBoard;  // 484 pixels: a pitch of 1936 bytes
    ASSERT_EQ(BufferMemory::AllocateMemory(oddBoard, *mDevice, Rgba(484, 2)), StatusSuccess);
    ASSERT_EQ(oddBoard->GetMemoryBuffer()->GetBufferLinePitch(), 1936u);

    DeviceHandleQEMHW hostRendering([this] {
        QEMHWRenderHandle handle(mSv, mRender);
        handle.SetHostMemoryRendering(true);
        return handle;
    }());
    const DeviceHandleCPU cpuDevice;
    struct Case {
        const char* name;
        const DeviceHandle& device;
        const BufferImage& source;
        ErrorStatus status;
        std::uint64_t pitch;
        bool hostMemory;
    };
    const std::vector<Case> cases = {
        {"CPU from CPU", cpuDevice, *cpu, StatusSuccess, 1984, false},
        {"board from CPU", *mDevice, *cpu, StatusSuccess, 1984, false},
        {"board renders from host memory", hostRendering, *cpu, StatusSuccess, 1984, true},
        {"board from board", hostRendering, *board, StatusSuccess, 256, false},
        {"CPU keeps the board pitch", cpuDevice, *board, StatusSuccess, 256, false},
        {"board pitch not a CPU line", cpuDevice, *oddBoard, StatusErrorBufferCreation, 0, false},
    };
    QemLog::Capture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t blocks = mHost.Pool().BlocksInUse();
        std::shared_ptr<BufferContext> context;
        ASSERT_EQ(BufferMemory::AllocateMemory(context, c.device, c.source), c.status);
        if (c.status != StatusSuccess) {
            EXPECT_FALSE(context);
            EXPECT_EQ(mHost.Pool().BlocksInUse(), blocks);
            continue;
        }
        const std::shared_ptr<BufferImage> image = context->GetBufferImage(0);
        ASSERT_TRUE(image && image->IsValid());
        EXPECT_EQ(image->GetImageParameters().GetImageFormat().GetXSize(),
                  c.source.GetImageParameters().GetImageFormat().GetXSize());
        const BufferData* data = image->GetMemoryBuffer();
        EXPECT_EQ(data->GetBufferLinePitch(), c.pitch);
        EXPECT_EQ(data->GetBufferLines(), c.source.GetMemoryBuffer()->GetBufferLines());
        EXPECT_EQ(data->GetDeviceHandle()->GetDeviceType(), c.device.GetDeviceType());
        const auto* boardData = dynamic_cast<const BufferDataQEMHW*>(data);
        if (c.device.GetDeviceType() != Resource::DeviceQEMHW)
            continue;
        ASSERT_NE(boardData, nullptr);
        EXPECT_EQ(boardData->GetQEMHWRenderImage()->IsHostMemory(), c.hostMemory);
        if (c.hostMemory) {
            // The render image is the source's own memory.
            EXPECT_EQ(data->GetInternalMemoryPointer(), c.source.GetMemoryBuffer()->GetInternalMemoryPointer());
        }
    }
    EXPECT_TRUE(capture.HasPart("GetBufferLinePitch( ) != "));

    // The owning holder gives up what it held before it allocates, and stays
    // empty when the allocation fails.
    std::unique_ptr<BufferData> held;
    ASSERT_EQ(BufferMemory::AllocateMemory(held, DeviceHandleCPU(), *cpu), StatusSuccess);
    const std::size_t blocks = mHost.Pool().BlocksInUse();
    EXPECT_EQ(BufferMemory::AllocateMemory(held, DeviceHandleCPU(), *oddBoard), StatusErrorBufferCreation);
    EXPECT_FALSE(held);
    EXPECT_EQ(mHost.Pool().BlocksInUse(), blocks - 1);

    // An invalid source gives nothing on either device.
    const BufferImage invalid(BufferDataSimple(DeviceHandleCPU(), nullptr, 0, 256, 4, 1, 0), Rgba(64, 4));
    EXPECT_EQ(BufferMemory::AllocateMemory(held, *mDevice, invalid), StatusErrorBufferCreation);
    EXPECT_EQ(BufferMemory::AllocateMemory(held, DeviceHandleCPU(), invalid), StatusErrorBufferCreation);
    EXPECT_FALSE(held);
}

TEST_F(Buffers, PoolImagesAndTheirChecks)
{
    std::unique_ptr<BufferImage> image;
    ASSERT_EQ(BufferMemory::AllocateMemory(image, DeviceHandleCPU(), Rgba(481, 4)), StatusSuccess);
    EXPECT_EQ(image->GetMemoryBuffer()->GetBufferLinePitch(), 1984u);
    EXPECT_TRUE(image->IsValid());

    mHost.Pool().SetExhausted(true);
    std::shared_ptr<BufferImage> none;
    EXPECT_EQ(BufferMemory::AllocateMemory(none, DeviceHandleCPU(), Rgba(64, 4)), StatusErrorBufferAllocation);
    mHost.Pool().SetExhausted(false);

    QemLog::Capture capture;
    std::vector<std::uint8_t> memory(64 * 4 * 5 + 4096);
    void* aligned = memory.data() + (4096 - reinterpret_cast<std::uintptr_t>(memory.data()) % 4096) % 4096;
    struct Case {
        const char* name;
        std::uint64_t pitch, lines, depth;
        bool valid;
    };
    for (const Case& c : {Case{"fits", 256, 4, 1, true}, Case{"depth 2", 256, 4, 2, false},
                          Case{"a line short", 256, 3, 1, false}, Case{"pitch below minimum", 255, 4, 1, false}}) {
        SCOPED_TRACE(c.name);
        const BufferDataSimple data(DeviceHandleCPU(), aligned, 64 * 4 * 5, c.pitch, c.lines, c.depth, 0);
        EXPECT_EQ(BufferImage(data, Rgba(64, 4)).IsValid(), c.valid);
    }
    const BufferDataSimple data(DeviceHandleCPU(), aligned, 64 * 4 * 5, 256, 4, 1, 0);
    const BufferContextSimple context(std::make_shared<BufferImage>(data, Rgba(64, 4)));
    EXPECT_TRUE(context.IsValid());
    EXPECT_FALSE(context.GetBufferImage(1));
    EXPECT_TRUE(capture.Has("No relative position access for BufferContextSimple!"));
}

}  // namespace
