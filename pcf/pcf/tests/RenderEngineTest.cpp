// The render task queue and the render engine's task container, without
// render services: the test asks for jobs itself, as a device's scheduler
// would.
#include "pcf/pcf/pcf_container_engine.h"
#include "pcf/pcf/pcf_engine.h"
#include "pcf/pcf/tests/RenderManagerTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

namespace {

using namespace managertest;

TEST(RenderTaskQueue, BoundedPushFlushClearAndDisable)
{
    RenderTaskQueue queue(2);
    std::vector<std::shared_ptr<RenderTask>> tasks;
    for (std::uint64_t id = 1; id <= 3; ++id)
        tasks.push_back(std::make_shared<RenderTask>(id, RenderMessage()));
    ASSERT_TRUE(queue.PushWait(tasks[0]));
    ASSERT_TRUE(queue.PushWait(tasks[1]));
    std::atomic<bool> pushed{false};
    std::thread third([&] {
        EXPECT_TRUE(queue.PushWait(tasks[2]));
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed.load()) << "the queue is full";
    std::shared_ptr<RenderTask> out;
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out->GetTaskId(), 1u);
    third.join();
    EXPECT_TRUE(pushed.load());

    // Flush marks and keeps; Clear marks and removes.
    ASSERT_TRUE(queue.Flush());
    EXPECT_TRUE(tasks[1]->GetRenderMessage().IsFlushed());
    EXPECT_EQ(queue.GetSize(), 2u);
    std::deque<std::shared_ptr<RenderTask>> removed;
    ASSERT_TRUE(queue.Clear(removed));
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(queue.GetSize(), 0u);

    // A disabled queue refuses pushes but hands out what it holds.
    ASSERT_TRUE(queue.PushWait(tasks[0]));
    ASSERT_TRUE(queue.DisablePush());
    QemLog::Capture capture;
    EXPECT_FALSE(queue.PushWait(tasks[1]));
    EXPECT_TRUE(capture.Has("mQueue.push( pRenderTask ) disabled"));
    EXPECT_TRUE(queue.PopWait(out));
    EXPECT_EQ(out, tasks[0]);
    EXPECT_FALSE(queue.PopWait(out));
    EXPECT_FALSE(out);
    EXPECT_FALSE(queue.PushWait(nullptr));
}

class EngineTasks : public ::testing::Test {
protected:
    // A task of one copy operation on the host resource.
    std::shared_ptr<RenderTask> Task(std::uint64_t id)
    {
        auto task = std::make_shared<RenderTask>(id, RenderMessage());
        const std::shared_ptr<RenderOperation> operation = CopyParameters({Resource::DeviceCPU}, &mControl)
                                                               .CreateRenderOperation(mResource, {mSource}, mSink,
                                                                                      DataSetCEC::GetInstance(),
                                                                                      ImageParameters());
        EXPECT_TRUE(task->GetRenderOperationList().AppendRenderOperation(0, operation, 0));
        return task;
    }

    qemtest::HostMemory mHost;
    CudaProfile mProfile;
    OpControl mControl;
    const DeviceHandleCPU mCpu;
    const RenderResourceCPU mResource{DeviceHandleCPU(), DeviceContextCPU(1)};
    std::shared_ptr<BufferContext> mSource = Image(mCpu, Working(64, 16), 1.0f);
    std::shared_ptr<BufferContext> mSink = Image(mCpu, Working(64, 16));
};

TEST_F(EngineTasks, ActivationLimitOrderAndShutDown)
{
    RenderEngineTasks tasks(8);
    for (std::uint64_t id = 1; id <= 8; ++id)
        ASSERT_TRUE(tasks.PushPreparedRenderTask(Task(id)));
    // A device with no work in any task activates the tasks up to the limit
    // and gets nothing, also while another task is prepared.
    const DeviceHandleGPU gpu(0);
    ASSERT_TRUE(gpu.IsValid());
    EXPECT_EQ(tasks.GetRenderJob(gpu), nullptr);
    ASSERT_TRUE(tasks.PushPreparedRenderTask(Task(9)));
    EXPECT_EQ(tasks.GetRenderJob(gpu), nullptr);

    // Flushing touches the prepared task only; it still passes through, as
    // a failed one.
    ASSERT_TRUE(tasks.Flush());

    // The host's jobs come oldest task first, each with its task's ID.
    QemLog::Capture capture;
    std::vector<std::uint64_t> order;
    RenderJob* next = nullptr;
    while (order.size() < 8 && rendertest::WaitFor([&] { return (next = tasks.GetRenderJob(mCpu)) != nullptr; })) {
        order.push_back(next->mPriority);
        next->IssueRenderJob();
        RenderJob::ReturnRenderJob(next);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::shared_ptr<RenderTask> out;
    for (std::uint64_t id = 1; id <= 9; ++id) {
        if (id == 9)
            tasks.GetRenderJob(mCpu);  // activates the flushed task
        ASSERT_TRUE(tasks.PopFinishedRenderTask(out));
        EXPECT_EQ(out->GetTaskId(), id);
        EXPECT_EQ(out->GetRenderMessage().IsFlushed(), id == 9);
    }
    EXPECT_TRUE(capture.Has("Render Task finished with failure - p_render_task->GetRenderOperationList().IsFailed( )"));

    // At the shutdown the prepared tasks come back behind the active ones.
    ASSERT_TRUE(tasks.PushPreparedRenderTask(Task(11)));
    ASSERT_TRUE(tasks.PushPreparedRenderTask(Task(12)));
    RenderJob* job = tasks.GetRenderJob(mCpu);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->mPriority, 11u);
    std::thread stop([&] { EXPECT_TRUE(tasks.ShutDown()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    job->IssueRenderJob();
    RenderJob::ReturnRenderJob(job);
    stop.join();
    EXPECT_FALSE(tasks.PushPreparedRenderTask(Task(13)));
    ASSERT_TRUE(tasks.PopFinishedRenderTask(out));
    EXPECT_EQ(out->GetTaskId(), 11u);
    EXPECT_FALSE(out->GetRenderMessage().IsFlushed());
    ASSERT_TRUE(tasks.PopFinishedRenderTask(out));
    EXPECT_EQ(out->GetTaskId(), 12u);
    EXPECT_TRUE(out->GetRenderMessage().IsFlushed());
    EXPECT_FALSE(tasks.PopFinishedRenderTask(out));
}

TEST(RenderEngine, InvalidConfigurationRefusesEverything)
{
    RenderConfig empty(8);
    RenderEngine engine(empty);
    EXPECT_FALSE(engine.IsValid());
    QemLog::Capture capture;
    std::shared_ptr<RenderTask> task = std::make_shared<RenderTask>(1, RenderMessage());
    EXPECT_FALSE(engine.IssueRenderTask(task));
    EXPECT_FALSE(engine.QueryRenderTask(task));
    EXPECT_FALSE(engine.Flush());
    EXPECT_FALSE(engine.ShutDown());
    EXPECT_TRUE(capture.Has("!IsValid( )"));
}

}  // namespace
