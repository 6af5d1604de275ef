// The board device over the simulated board: render handles and the
// wrappers built on them, board device handles and contexts, the completion
// of render and DMA work by the board's event context, and board render
// resources.
#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/pcf_config.h"
#include "pcf/pcf/pcf_device_qemhw_utils.h"
#include "pcf/pcf/pcf_manager_resource.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using qemboard::SimBoard;

std::string RenderProfile()
{
    return qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 20
devicetype = 10
memory = 0x1000000
clock = manual
render = 1
)";
}

class Board : public pcftest::BoardRenderTest {
protected:
    Board() : BoardRenderTest(RenderProfile()) {}
    void TearDown() override
    {
        BoardRenderTest::TearDown();
        EXPECT_EQ(SimBoard::Counters().mappings, 0);
    }
    QEMHWRenderHandle Handle() const { return QEMHWRenderHandle(mSv, mRender); }
    static QEMHWRenderImageParameters Picture(std::uint32_t width, std::uint32_t height)
    {
        QEMHWRenderImageParameters p;
        p.width = width;
        p.height = height;
        p.lineOffset = width * 4;
        p.matrixType = 1;
        return p;
    }
    // A context with one picture copied from in to out, issued with the
    // context's own request record: the board finishes it later.
    std::shared_ptr<QEMHWRenderContext> Issued(const QEMHWRenderHandle& rHandle, QEMHWRenderImage& rIn,
                                               QEMHWRenderImage& rOut)
    {
        auto context = std::make_shared<QEMHWRenderContext>(rHandle);
        EXPECT_TRUE(context->IsValid());
        sv_render_context* c = context->GetSvContextHandle();
        EXPECT_EQ(sv_render_push_image(mSv, rHandle.GetSvRenderHandle(), c, rIn.GetSvImageHandle()), SV_OK);
        EXPECT_EQ(sv_render_push_render(mSv, rHandle.GetSvRenderHandle(), c, rOut.GetSvImageHandle()), SV_OK);
        const int issued = sv_render_issue(mSv, rHandle.GetSvRenderHandle(), c,
                                           context->GetRenderOverlaped().GetSvOverlapedHandle());
        EXPECT_TRUE(issued == SV_ACTIVE || issued == SV_OK) << issued;
        return context;
    }
};

TEST_F(Board, RenderHandlesAndWrappersOnThem)
{
    const QEMHWRenderHandle handle = Handle();
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetDevType(), 20);
    EXPECT_EQ(handle.GetCardNumber(), 2);
    EXPECT_EQ(handle, QEMHWRenderHandle(handle));

    QemLog::Capture capture;
    const QEMHWRenderHandle none(nullptr, mRender);
    EXPECT_FALSE(none.IsValid());
    EXPECT_TRUE(capture.Has("!mpSvHandle || ( mpSvHandle->magic <= 0 )"));
    // The device type was asked, but without a render handle nothing works.
    const QEMHWRenderHandle noRender(mSv, nullptr);
    EXPECT_EQ(noRender.GetDevType(), 20);
    EXPECT_FALSE(noRender.IsValid());
    EXPECT_NE(noRender, handle);

    capture.Clear();
    {
        QEMHWRenderContext context(noRender);
        QEMHWRenderDMA dma(noRender);
        QEMHWRenderImage image(noRender, Picture(64, 8), 1);
        EXPECT_FALSE(context.IsValid());
        EXPECT_FALSE(dma.IsValid());
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.GetErrorStatus(), StatusErrorBufferCreation);
    }
    const std::vector<std::string> texts = capture.CoreTexts();
    EXPECT_GE(std::count(texts.begin(), texts.end(), "!mRenderHandle.IsValid( )"), 3);
}

TEST_F(Board, ImagesAndContexts)
{
    const QEMHWRenderHandle handle = Handle();
    {
        QEMHWRenderImage image(handle, Picture(64, 8), 1);
        ASSERT_TRUE(image.IsValid());
        EXPECT_EQ(image.GetErrorStatus(), StatusSuccess);
        EXPECT_FALSE(image.IsHostMemory());
        EXPECT_EQ(image.GetSvImageHandle()->words[2], 256u);  // line offset
        EXPECT_EQ(image.GetSvImageHandle()->words[1], 8u);    // lines
        QEMHWRenderContext context(handle);
        EXPECT_TRUE(context.IsValid());
        EXPECT_TRUE(QEMHWRenderDMA(handle).IsValid());
    }
    EXPECT_EQ(SimBoard::Counters().allocations, 0);

    QemLog::Capture capture;
    SimBoard::InjectResult(120, SV_ERROR_MALLOC, 1);
    const QEMHWRenderImage full(handle, Picture(64, 8), 1);
    EXPECT_EQ(full.GetErrorStatus(), StatusErrorBufferAllocation);
    EXPECT_FALSE(full.IsValid());
    EXPECT_FALSE(capture.HasPart("sv_render_malloc() call failed"));

    SimBoard::InjectResult(120, SV_ERROR_PARAMETER, 1);
    const QEMHWRenderImage refused(handle, Picture(64, 8), 1);
    EXPECT_EQ(refused.GetErrorStatus(), StatusErrorBufferCreation);
    EXPECT_TRUE(capture.Has(std::string("sv_render_malloc() call failed with fatal errror(") +
                            sv_errortext(SV_ERROR_PARAMETER) + ")"));

    // A context whose begin failed is not valid and is not ended.
    capture.Clear();
    SimBoard::InjectResult(120, SV_ERROR_PARAMETER, 1);
    {
        QEMHWRenderContext context(handle);
        EXPECT_FALSE(context.IsValid());
        EXPECT_TRUE(capture.HasPart("sv_render_begin() call failed ("));
    }
    EXPECT_TRUE(capture.Has("!mpContextHandle"));
}

TEST_F(Board, DeviceHandlesAndContexts)
{
    QemLog::Capture capture;
    const DeviceHandleQEMHW none;
    EXPECT_EQ(none.GetDeviceType(), Resource::DeviceUnknown);
    EXPECT_EQ(none.GetMemoryDeviceContext().GetDeviceId(), -1);
    EXPECT_FALSE(none.IsValid());
    EXPECT_TRUE(capture.Has("Invalid QEMHW Device"));
    EXPECT_FALSE(DeviceHandleQEMHW(QEMHWRenderHandle(mSv, nullptr)).IsValid());

    const DeviceHandleQEMHW board(Handle());
    ASSERT_TRUE(board.IsValid());
    EXPECT_EQ(board.GetDeviceType(), Resource::DeviceQEMHW);
    EXPECT_EQ(board.GetMemoryDeviceContext().GetDeviceId(), 2);
    EXPECT_EQ(board.GetMemoryDeviceContext().GetMemoryAlignment(), 4096u);
    EXPECT_TRUE(board.SetDeviceActive());
    EXPECT_EQ(board.GetRenderDeviceConcurrency(0.0), 1u);
    EXPECT_EQ(board.GetRenderDeviceConcurrency(1.0), 1u);
    EXPECT_EQ(board.GetRenderDeviceConcurrency(1.5), 0u);
    EXPECT_TRUE(board.IsEqual(*board.Clone()));
    EXPECT_FALSE(board.IsEqual(DeviceHandleCPU()));
    EXPECT_FALSE(DeviceHandleCPU().IsEqual(board));

    sv_render_handle* other = nullptr;
    ASSERT_EQ(sv_render_open(mSv, &other), SV_OK);
    EXPECT_FALSE(board.IsEqual(DeviceHandleQEMHW(QEMHWRenderHandle(mSv, other))));
    EXPECT_EQ(sv_render_close(mSv, other), SV_OK);

    QEMHWRenderEventContext events(Handle(), false);
    const DeviceContextQEMHW context(&events);
    EXPECT_TRUE(context.IsValid());
    EXPECT_TRUE(context.IsEqual(*context.Clone()));
    QEMHWRenderEventContext otherEvents(Handle(), false);
    EXPECT_FALSE(context.IsEqual(DeviceContextQEMHW(&otherEvents)));
    EXPECT_FALSE(DeviceContextQEMHW().IsValid());
    EXPECT_FALSE(context.IsEqual(DeviceContextCPU(1)));
}

TEST_F(Board, MessagesCompleteWithAndWithoutWorker)
{
    const QEMHWRenderHandle handle = Handle();
    QEMHWRenderImage in(handle, Picture(64, 8), 1);
    QEMHWRenderImage out(handle, Picture(64, 8), 1);
    ASSERT_TRUE(in.IsValid() && out.IsValid());

    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "worker" : "in the caller");
        QEMHWRenderEventContext events(handle, worker);
        ASSERT_TRUE(events.IsValid());

        auto dummy = std::make_shared<QEMHWRenderEventMessage>();
        EXPECT_TRUE(dummy->IsReady());
        EXPECT_TRUE(events.ProcessRenderEventMessage(dummy));
        EXPECT_TRUE(dummy->WaitForReady());

        // More messages than the worker waits on at once.
        std::vector<std::shared_ptr<QEMHWRenderEventMessage>> messages;
        for (int i = 0; i < 20; ++i) {
            messages.push_back(std::make_shared<QEMHWRenderEventMessage>(
                std::shared_ptr<const QEMHWRenderContext>(Issued(handle, in, out))));
            EXPECT_TRUE(events.ProcessRenderEventMessage(messages.back()));
        }
        for (const auto& message : messages) {
            EXPECT_TRUE(message->WaitForReady());
            EXPECT_TRUE(message->IsReady());
            EXPECT_FALSE(message->IsFailed());
        }

        // A DMA into the board image.
        auto dma = std::make_shared<QEMHWRenderDMA>(handle);
        std::vector<std::uint8_t> picture(256 * 8, 0x5a);
        const int started = sv_render_dma(mSv, nullptr, SV_DMA_TOCARD, in.GetSvImageHandle(), picture.data(), 0,
                                          static_cast<std::uint32_t>(picture.size()),
                                          dma->GetRenderOverlaped().GetSvOverlapedDma());
        EXPECT_TRUE(started == SV_ACTIVE || started == SV_OK) << started;
        auto transfer = std::make_shared<QEMHWRenderEventMessage>(std::shared_ptr<const QEMHWRenderDMA>(dma));
        EXPECT_TRUE(events.ProcessRenderEventMessage(transfer));
        EXPECT_TRUE(transfer->WaitForReady());
        EXPECT_FALSE(transfer->IsFailed());
    }
}

TEST_F(Board, RefusedAndFailedMessages)
{
    const QEMHWRenderHandle handle = Handle();
    QEMHWRenderImage in(handle, Picture(64, 8), 1);
    QEMHWRenderImage out(handle, Picture(64, 8), 1);
    QEMHWRenderEventContext events(handle, true);

    // A render on another render handle of the same board is refused and
    // completed in the caller.
    sv_render_handle* other = nullptr;
    ASSERT_EQ(sv_render_open(mSv, &other), SV_OK);
    {
        const QEMHWRenderHandle otherHandle(mSv, other);
        QEMHWRenderImage otherIn(otherHandle, Picture(64, 8), 1);
        QEMHWRenderImage otherOut(otherHandle, Picture(64, 8), 1);
        QemLog::Capture capture;
        auto message = std::make_shared<QEMHWRenderEventMessage>(
            std::shared_ptr<const QEMHWRenderContext>(Issued(otherHandle, otherIn, otherOut)));
        EXPECT_FALSE(events.ProcessRenderEventMessage(message));
        EXPECT_TRUE(capture.Has("*mpQemHwHandle != *rpEventMessage->GetRenderHandle( )"));
        EXPECT_TRUE(message->IsReady());
        EXPECT_FALSE(message->IsFailed());
    }
    EXPECT_EQ(sv_render_close(mSv, other), SV_OK);

    // A render that the board fails marks its message ready and failed.
    {
        QemLog::Capture capture;
        SimBoard::InjectResult(118, SV_ERROR_PARAMETER, 1, true);
        auto message = std::make_shared<QEMHWRenderEventMessage>(
            std::shared_ptr<const QEMHWRenderContext>(Issued(handle, in, out)));
        EXPECT_TRUE(events.ProcessRenderEventMessage(message));
        EXPECT_TRUE(message->WaitForReady());
        EXPECT_TRUE(message->IsReady());
        EXPECT_TRUE(message->IsFailed());
        EXPECT_TRUE(capture.Has(std::string("sv_render_ready() call failed(") + sv_errortext(SV_ERROR_PARAMETER) + ")"));
    }

    // Messages that are not valid keep their flags and are not waited for.
    QemLog::Capture capture;
    auto invalid = std::make_shared<QEMHWRenderEventMessage>(std::shared_ptr<const QEMHWRenderContext>());
    EXPECT_FALSE(invalid->IsValid());
    EXPECT_FALSE(invalid->IsReady());
    EXPECT_TRUE(invalid->IsFailed());
    EXPECT_FALSE(invalid->WaitForReady());
    EXPECT_FALSE(events.ProcessRenderEventMessage(invalid));
    EXPECT_FALSE(events.ProcessRenderEventMessage(nullptr));
    EXPECT_TRUE(capture.Has("Invalid mpQemHwRenderContext"));

    QEMHWRenderEventContext none(QEMHWRenderHandle(), true);
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.ProcessRenderEventMessage(std::make_shared<QEMHWRenderEventMessage>()));
    EXPECT_TRUE(capture.Has(
        "QEMHWRenderEventContext is NOT valid - queuing of the given QEMHWRenderEventMessage is not possible"));
}

TEST_F(Board, QueuedMessagesCompleteAtShutdown)
{
    const QEMHWRenderHandle handle = Handle();
    QEMHWRenderImage in(handle, Picture(64, 8), 1);
    QEMHWRenderImage out(handle, Picture(64, 8), 1);
    SimBoard::SetLatency(118, std::chrono::milliseconds(50));
    std::vector<std::shared_ptr<QEMHWRenderEventMessage>> messages;
    {
        QEMHWRenderEventContext events(handle, true);
        for (int i = 0; i < 4; ++i) {
            messages.push_back(std::make_shared<QEMHWRenderEventMessage>(
                std::shared_ptr<const QEMHWRenderContext>(Issued(handle, in, out))));
            EXPECT_TRUE(events.ProcessRenderEventMessage(messages.back()));
        }
    }
    for (const auto& message : messages) {
        EXPECT_TRUE(message->IsReady());
        EXPECT_FALSE(message->IsFailed());
    }
}

TEST_F(Board, RenderResources)
{
    const DeviceHandleQEMHW board(Handle());
    RenderConfig config(8);
    ASSERT_TRUE(config.AppendDevice(board, 1.0));
    ASSERT_TRUE(config.AppendDevice(DeviceHandleCPU(), 0.5));
    EXPECT_EQ(config.GetRenderSetup().front().GetRenderThreadCount(), 1u);
    {
        RenderResourceManager manager(config);
        ASSERT_TRUE(manager.IsValid());
        EXPECT_TRUE(manager.IsDeviceTypeSupported(Resource::DeviceQEMHW));
        RenderResource* first = manager.RequestRenderResource(Resource::DeviceQEMHW, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(manager.RequestRenderResource(Resource::DeviceQEMHW, 5), first);
        EXPECT_TRUE(first->IsConsistent());
        EXPECT_TRUE(first->GetDeviceHandle().IsEqual(board));
        const auto& context = dynamic_cast<const DeviceContextQEMHW&>(first->GetDeviceContext());
        ASSERT_NE(context.GetRenderEventContext(), nullptr);
        EXPECT_EQ(*context.GetRenderEventContext()->GetRenderHandle(), *board.GetQemHwHandle());
        const std::unique_ptr<RenderResource> copy = first->Clone();
        EXPECT_TRUE(*copy == *first);
    }

    // A board set whose handle is not a board device handle.
    class NotABoard final : public DeviceHandle {
    public:
        NotABoard() : DeviceHandle(Resource::DeviceQEMHW) {}
        std::unique_ptr<DeviceHandle> Clone() const override { return std::make_unique<NotABoard>(); }
        bool IsValid() const override { return true; }
        bool SetDeviceActive() const override { return true; }
        std::uint32_t GetRenderDeviceConcurrency(double) const override { return 1; }
        const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const override { return mContext; }
        bool IsEqual(const DeviceHandle&) const override { return false; }

    private:
        QemMemoryManagement::QemMemoryDeviceContextQEMHW mContext{0};
    };
    QemLog::Capture capture;
    RenderConfig wrong(8);
    ASSERT_TRUE(wrong.AppendDevice(NotABoard(), 1.0));
    RenderResourceManager manager(wrong);
    EXPECT_FALSE(manager.IsValid());
    EXPECT_TRUE(capture.Has("Device type does not fit object pointed to - !p_device_handle_qemhw"));
}

}  // namespace
