// Board buffer data built from board render images: a usable image, one
// whose allocation failed, and none at all.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cec_analyzer.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using qemboard::SimBoard;

class BoardBufferData : public pcftest::BoardRenderTest {
protected:
    BoardBufferData()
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

TEST_F(BoardBufferData, FromRenderImages)
{
    QEMHWRenderImageParameters parameters;
    parameters.width = 64;
    parameters.height = 8;
    parameters.lineOffset = 256;
    parameters.svMode = 0x40000000u;
    {
        // A usable image: the record's geometry, a board device handle.
        const auto image = std::make_shared<QEMHWRenderImage>(QEMHWRenderHandle(mSv, mRender), parameters, 1);
        ASSERT_TRUE(image->IsValid());
        const BufferDataQEMHW data(image);
        EXPECT_TRUE(data.IsValid());
        EXPECT_EQ(data.GetBufferLinePitch(), image->GetSvImageHandle()->words[2]);
        EXPECT_EQ(data.GetBufferLines(), 8u);
        EXPECT_EQ(data.GetBufferByteOffset(), image->GetSvImageHandle()->words[5]);
        ASSERT_NE(data.GetDeviceHandle(), nullptr);
        EXPECT_TRUE(data.GetDeviceHandle()->IsEqual(*mDevice));
        EXPECT_EQ(data.GetQEMHWRenderImage(), image);
        const std::unique_ptr<BufferData> copy = data.Clone();
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->IsValid());
    }
    QemLog::Capture capture;
    {
        // The allocation failed (state not 1): zero geometry, not valid.
        SimBoard::InjectResult(120, SV_ERROR_MALLOC, 1);
        const auto image = std::make_shared<QEMHWRenderImage>(QEMHWRenderHandle(mSv, mRender), parameters, 1);
        EXPECT_NE(image->GetErrorStatus(), StatusSuccess);
        const BufferDataQEMHW data(image);
        EXPECT_NE(data.GetDeviceHandle(), nullptr);
        EXPECT_FALSE(data.IsValid());
        EXPECT_EQ(data.GetBufferLinePitch(), 0u);
        EXPECT_EQ(data.GetBufferLines(), 0u);
    }
    {
        // No image: a device handle over an empty render handle, not valid.
        capture.Clear();
        const BufferDataQEMHW data{std::shared_ptr<QEMHWRenderImage>()};
        EXPECT_TRUE(capture.Has("!mpSvHandle || ( mpSvHandle->magic <= 0 )"));
        ASSERT_NE(data.GetDeviceHandle(), nullptr);
        EXPECT_FALSE(data.GetDeviceHandle()->IsValid());
        EXPECT_FALSE(data.IsValid());
        EXPECT_FALSE(data.GetQEMHWRenderImage());
    }
}

}  // namespace
