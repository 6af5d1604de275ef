// Buffers: line pitches per device, pool and board allocations of images,
// buffer image checks and simple buffer contexts.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/DataItemsCEC.h"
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

class Buffers : public ::testing::Test {
protected:
    Buffers()
        : mBoard(qemtest::StandardBoardProfile() + R"(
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
        ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error();
        ASSERT_EQ(sv_openex(&mSv, "PCI,card:2", 8, 0x40000, 0, 0), SV_OK);
        ASSERT_EQ(sv_render_open(mSv, &mRender), SV_OK);
        // The first block of render memory lies at board offset 0, which no
        // buffer can name: a context takes it.
        mFirst = std::make_unique<QEMHWRenderContext>(QEMHWRenderHandle(mSv, mRender));
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        ASSERT_TRUE(mDevice->IsValid());
    }
    void TearDown() override
    {
        mFirst.reset();
        mDevice.reset();
        if (mRender)
            EXPECT_EQ(sv_render_close(mSv, mRender), SV_OK);
        if (mSv)
            EXPECT_EQ(sv_close(mSv), SV_OK);
        EXPECT_EQ(SimBoard::Counters().allocations, 0);
    }

    qemtest::ScopedBoard mBoard;
    qemtest::HostMemory mHost;
    sv_handle* mSv = nullptr;
    sv_render_handle* mRender = nullptr;
    std::unique_ptr<QEMHWRenderContext> mFirst;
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
