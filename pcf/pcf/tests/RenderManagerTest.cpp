// The render manager and the render engine driven as the processing bridge
// drives them: a producer thread keeps at most eight messages in flight, a
// consumer thread queries one message for each message issued, and a
// control thread flushes and shuts down while tasks render.
#include "pcf/pcf/pcf_manager.h"
#include "pcf/pcf/tests/RenderManagerTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>

namespace {

using namespace managertest;
using rendertest::Latch;
using rendertest::WaitFor;
using Clock = std::chrono::steady_clock;

// What came back for one message.
struct Returned {
    std::intptr_t tag;
    ErrorStatus status;
    bool flushed;
};

// The bridge's producer and consumer over one manager.
class Bridge {
public:
    using Maker = std::function<RenderMessage(int)>;
    // Keeps only a reference to the manager, which must outlive the bridge. The maker is called on
    // the producer's thread.
    Bridge(RenderManager& rManager, Maker maker) : mManager(rManager), mMaker(std::move(maker)) {}

    // Issues up to count messages (tags 0, 1, ...) with at most eight in
    // flight, until Stop.
    void Produce(int count)
    {
        for (int i = 0; i < count; ++i) {
            {
                std::unique_lock<std::mutex> hold(mMutex);
                // With 8 issued and 0 returned the producer sleeps; one return makes the
                // difference 7 and lets it go on. mStop is part of the condition because a
                // producer sleeping at the limit would otherwise not notice Stop.
                mCondition.wait(hold, [&] { return mIssued - mReturned < 8 || mStop; });
                if (mStop)
                    break;
            }
            // The lock is released by now: issuing can block on a full queue, and the consumer
            // needs mMutex to record the returns that make room. A refused message ends the loop
            // uncounted, so the consumer does not wait for it.
            if (!mManager.IssueRenderMessage(mMaker(i)))
                break;
            std::lock_guard<std::mutex> hold(mMutex);
            // Counted after the manager has accepted the message, so the consumer queries only for
            // messages the manager really holds.
            ++mIssued;
            mCondition.notify_all();
        }
        // Reached on each way out of the loop: count used up, Stop, or a refusal. Without the flag
        // the consumer would sleep for ever once it had caught up.
        std::lock_guard<std::mutex> hold(mMutex);
        mProducerDone = true;
        mCondition.notify_all();
    }
    // Queries one message for each message issued; onReturn sees each.
    void Consume(const std::function<void(const RenderMessage&)>& rOnReturn = {})
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(mMutex);
                mCondition.wait(hold, [&] { return mReturned < mIssued || mProducerDone; });
                // Both conditions are needed: a finished producer may leave messages in flight,
                // and these are still queried before the consumer ends.
                if (mReturned == mIssued && mProducerDone)
                    return;
            }
            RenderMessage out;
            // Queried without the lock, since the call can wait for a render and the producer must
            // be able to go on counting meanwhile.
            if (!mManager.QueryRenderMessage(out)) {
                std::lock_guard<std::mutex> hold(mMutex);
                mQueryFailed = true;
                return;
            }
            // Runs before mReturned rises, so the message still counts as in flight. While tag 0
            // is looked at, the producer gets no further than tag 7, and its sink slot is not
            // written again under the callback.
            if (rOnReturn)
                rOnReturn(out);
            std::lock_guard<std::mutex> hold(mMutex);
            // The result is stored under the same lock that raises mReturned, so the two agree
            // whenever another thread looks.
            mResults.push_back({reinterpret_cast<std::intptr_t>(out.GetUserData()), out.GetStatus(), out.IsFlushed()});
            ++mReturned;
            mCondition.notify_all();
        }
    }
    // Ends the production only. The consumer goes on until each message already issued has come
    // back.
    void Stop()
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mStop = true;
        mCondition.notify_all();
    }
    int Issued()
    {
        std::lock_guard<std::mutex> hold(mMutex);
        return mIssued;
    }
    std::vector<Returned> Results()
    {
        // Returns a copy made under the lock, so a test can look at the results while the consumer
        // is still appending.
        std::lock_guard<std::mutex> hold(mMutex);
        return mResults;
    }
    bool QueryFailed()
    {
        std::lock_guard<std::mutex> hold(mMutex);
        return mQueryFailed;
    }

private:
    RenderManager& mManager;
    Maker mMaker;
    std::mutex mMutex;
    // Serves both directions, the producer waiting for returns and the consumer for issues; hence
    // notify_all at each change.
    std::condition_variable mCondition;
    // With one producer and one consumer, 0 <= mIssued - mReturned <= 8 holds whenever mMutex is
    // free.
    int mIssued = 0;
    int mReturned = 0;
    bool mProducerDone = false;
    bool mStop = false;
    bool mQueryFailed = false;
    std::vector<Returned> mResults;
};

// Gives each test a host-only configuration and 32 source and sink pairs with recognisable
// contents. Tests add devices to mConfig before they build their manager.
class Managing : public ::testing::Test {
protected:
    Managing()
    {
        // Two render threads on the host.
        const double twoThreads = std::min(1.0, 2.0 / std::max(1u, mCpu.GetCpuCoreCount()));
        // The share is 2 / cores: 0.125 on 16 cores, capped at 1.0 on a single core. A core count
        // of 0 is taken as 1 to avoid dividing by zero.
        EXPECT_TRUE(mConfig.AppendDevice(mCpu, twoThreads));
        for (int i = 0; i < kImages; ++i) {
            // Seeds run from 100 to 3200, so on 16 lines the probed float is 150100 for slot 0 and
            // 153200 for slot 31. The sinks take seed 0 and probe as 150000, which matches no
            // source before a copy has run.
            mSources.push_back(Image(mCpu, Working(64, 16), 100.0f * (i + 1)));
            mSinks.push_back(Image(mCpu, Working(64, 16)));
        }
    }
    // source -> copy -> sink; with chained, source -> copy -> copy -> sink
    // (a temporary between the two).
    RenderMessage Message(int tag, OpControl* pControl, bool chained = false)
    {
        const CopyParameters copy({Resource::DeviceCPU}, pControl);
        RenderTree tree;
        // Tags wrap round the slots: tag 33 uses pair 1. Eight consecutive tags never share a
        // pair.
        const int slot = tag % kImages;
        if (chained) {
            // A has no sink and B no source, so the link between them needs memory from the
            // manager's pool. An unchained copy brings both its buffers along.
            const auto a = *tree.AddOperation("A", copy, mSources[slot], nullptr);
            const auto b = *tree.AddOperation("B", copy, nullptr, mSinks[slot]);
            EXPECT_TRUE(tree.ConnectSource(b, a, 0));
        } else {
            EXPECT_TRUE(tree.AddOperation("Copy", copy, mSources[slot], mSinks[slot]));
        }
        // The tag travels as the value of the user pointer, which is cast back and never
        // dereferenced; tag 0 becomes a null pointer.
        return RenderMessage(tree, Resource::DeviceCPU, Working(64, 16), reinterpret_cast<void*>(std::intptr_t(tag)));
    }
    // Compares one float of the last line, so it tells that the bottom of the image arrived, not
    // that each pixel did.
    bool Rendered(int tag) const { return Probe(mSinks[tag % kImages]) == Probe(mSources[tag % kImages]); }

    static constexpr int kImages = 32;
    // Declared ahead of the images, because members are destroyed in reverse order and the buffers
    // must go before the memory they come from.
    qemtest::HostMemory mHost;
    const DeviceHandleCPU mCpu;
    RenderConfig mConfig{8};
    std::vector<std::shared_ptr<BufferContext>> mSources;
    std::vector<std::shared_ptr<BufferContext>> mSinks;
};

TEST_F(Managing, MessagesReturnInIssueOrderWhenLaterTasksFinishFirst)
{
    // The latch and the controls are declared before the manager, so they are destroyed after it;
    // its operations hold plain pointers to them.
    Latch latch;
    OpControl first;
    first.mpLatch = &latch;
    OpControl others;
    RenderManager manager(mConfig, &mHost.Manager());
    ASSERT_TRUE(manager.IsValid());
    Bridge bridge(manager, [&](int tag) { return Message(tag, tag == 0 ? &first : &others); });
    // Written by the consumer thread alone and read after its join, so it needs no lock.
    std::vector<bool> rendered;
    std::thread producer([&] { bridge.Produce(100); });
    std::thread consumer([&] {
        bridge.Consume([&](const RenderMessage& rOut) {
            rendered.push_back(Rendered(static_cast<int>(reinterpret_cast<std::intptr_t>(rOut.GetUserData()))));
        });
    });
    // The first task holds one render thread; younger tasks finish on the
    // other one while it waits.
    EXPECT_TRUE(WaitFor([&] { return others.mRendered.load() >= 5; }));
    // While tag 0 is held the limit of eight lets only tags 1 to 7 through, so at most seven
    // others can have rendered here, and five is within reach.
    EXPECT_TRUE(bridge.Results().empty()) << "nothing comes back before the first task";
    // Must come before the joins: with tag 0 held nothing returns, and the producer would stay
    // asleep at its limit.
    latch.Open();
    producer.join();
    consumer.join();
    const std::vector<Returned> results = bridge.Results();
    ASSERT_EQ(results.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(results[i].tag, i);
        EXPECT_EQ(results[i].status, StatusSuccess);
        EXPECT_FALSE(results[i].flushed);
        EXPECT_TRUE(rendered[i]) << i;
    }
    EXPECT_TRUE(manager.Flush());
    EXPECT_TRUE(manager.ShutDown());
}

TEST_F(Managing, ConvertedSourceRendersEndToEnd)
{
    // An 8-bit source: the manager inserts a colour-encoding conversion in
    // front of the copy, and both render on the host.
    const auto source = Image(mCpu, EightBit(64, 16));
    const BufferData* bytes = source->GetBufferImage(0)->GetMemoryBuffer();
    // Image() fills float images only, so the 8-bit source gets its contents here. With each byte
    // at 255 every channel is at full scale.
    std::memset(bytes->GetBufferPointer(), 255, bytes->GetBufferSize());
    RenderTree tree;
    ASSERT_TRUE(tree.AddOperation("Copy", CopyParameters(), source, mSinks[0]));
    RenderManager manager(mConfig, &mHost.Manager());
    ASSERT_TRUE(manager.IssueRenderMessage(RenderMessage(tree, Resource::DeviceCPU, Working(64, 16))));
    RenderMessage out;
    ASSERT_TRUE(manager.QueryRenderMessage(out));
    EXPECT_EQ(out.GetStatus(), StatusSuccess);
    // The manager's additions do not show in the local tree, which still has the one node added
    // above; that makes it the measure for the returned one.
    EXPECT_GT(out.GetRenderTree().GetNodeCount(), tree.GetNodeCount()) << "the message carries the set-up tree";
    // The sink's probe started at 150000, so a value near 1 can only come from this render.
    EXPECT_NEAR(Probe(mSinks[0]), 1.0f, 1e-3f) << "full white in linear light";
}

TEST_F(Managing, GpuOperationRendersBetweenHostBuffers)
{
    // Host source -> (to the GPU) -> copy on the GPU -> (to the host) -> host
    // sink, on the emulated GPU's streams.
    CudaProfile profile;
    mHost.AddGpuPool(0);
    // Appended before the manager is built from the configuration.
    ASSERT_TRUE(mConfig.AppendDevice(DeviceHandleGPU(0), 1.0));
    RenderManager manager(mConfig, &mHost.Manager());
    ASSERT_TRUE(manager.IsValid());
    for (int tag = 0; tag < 4; ++tag) {
        RenderTree tree;
        // The operation offers both devices and the message asks for the GPU, while source and
        // sink stay in host memory.
        ASSERT_TRUE(tree.AddOperation("Copy", CopyParameters({Resource::DeviceCPU, Resource::DeviceGPU}),
                                      mSources[tag], mSinks[tag]));
        // All four are issued before the first query, which cannot block because the queue takes
        // eight.
        ASSERT_TRUE(manager.IssueRenderMessage(RenderMessage(tree, Resource::DeviceGPU, Working(64, 16))));
    }
    RenderMessage out;
    for (int tag = 0; tag < 4; ++tag) {
        ASSERT_TRUE(manager.QueryRenderMessage(out));
        EXPECT_EQ(out.GetStatus(), StatusSuccess);
        EXPECT_TRUE(FindNode(out.GetRenderTree(), "Copy") && out.GetRenderTree().GetNodeCount() == 3u)
            << "the task's tree is the set-up tree before the transitions";
        EXPECT_TRUE(Rendered(tag)) << tag;
    }
}

TEST_F(Managing, FlushMarksEveryTaskIssuedAndTheNextOne)
{
    OpControl shortOfMemory;
    shortOfMemory.mShortOfMemory = true;
    OpControl others;
    RenderManager manager(mConfig, &mHost.Manager());
    QemLog::Capture capture;

    // Before any message the mark is 1: the first message (task 1) is
    // flushed, the second is not.
    EXPECT_TRUE(manager.Flush());
    RenderMessage out;
    // Tasks count from 1 and tags from 0, so tag t is task t + 1 throughout this test.
    ASSERT_TRUE(manager.IssueRenderMessage(Message(0, &others)));
    ASSERT_TRUE(manager.IssueRenderMessage(Message(1, &others)));
    ASSERT_TRUE(manager.QueryRenderMessage(out));
    EXPECT_TRUE(out.IsFlushed());
    EXPECT_EQ(out.GetStatus(), StatusUnknown) << "a flushed message keeps its status";
    ASSERT_TRUE(manager.QueryRenderMessage(out));
    EXPECT_FALSE(out.IsFlushed());
    EXPECT_EQ(out.GetStatus(), StatusSuccess);

    // Tasks 3..5 wait (task 3 for memory); the mark becomes 6.
    ASSERT_TRUE(manager.IssueRenderMessage(Message(2, &shortOfMemory)));
    // An attempt is counted before it reports the shortage, so a second one proves that the first
    // was turned down and the task kept.
    EXPECT_TRUE(WaitFor([&] { return shortOfMemory.mCreations.load() >= 2; })) << "task 3 is retried";
    ASSERT_TRUE(manager.IssueRenderMessage(Message(3, &others)));
    ASSERT_TRUE(manager.IssueRenderMessage(Message(4, &others)));
    // Tasks 1 to 5 have been issued, so the mark covers tag 5 (task 6), issued next, but not tag 6
    // (task 7).
    EXPECT_TRUE(manager.Flush());
    ASSERT_TRUE(manager.IssueRenderMessage(Message(5, &others)));
    ASSERT_TRUE(manager.IssueRenderMessage(Message(6, &others)));
    for (int tag = 2; tag <= 6; ++tag) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(manager.QueryRenderMessage(out));
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(out.GetUserData()), tag);
        EXPECT_EQ(out.IsFlushed(), tag != 6);
        // The task that waited for memory ends failed, not retried for ever.
        EXPECT_EQ(out.GetStatus(), tag == 2 ? StatusErrorBufferAllocation : tag == 6 ? StatusSuccess : StatusUnknown);
    }
    EXPECT_TRUE(Rendered(6));
    // Each flushed task's empty operation list is logged once at most, not
    // at every walk of the schedulers.
    const std::vector<std::string> texts = capture.CoreTexts();
    // The five are tag 0 from the first flush and tags 2 to 5 from the second.
    EXPECT_LE(std::count(texts.begin(), texts.end(), "!p_render_task->GetRenderOperationList( ).IsValid( )"), 5)
        << "five flushed tasks";
}

TEST_F(Managing, NinthQueuedMessageBlocks)
{
    OpControl held;
    // A shortage is used instead of a latch because it keeps the task with the issue thread; a
    // latch would hold it in a render thread and let the queue drain.
    held.mShortOfMemory = true;
    OpControl others;
    RenderManager manager(mConfig, &mHost.Manager());
    // The issue thread holds the first task; eight more fill the queue.
    ASSERT_TRUE(manager.IssueRenderMessage(Message(0, &held)));
    // Makes sure the first task has left the queue. If it still took a place there, the eighth
    // message below would block this thread.
    ASSERT_TRUE(WaitFor([&] { return held.mCreations.load() >= 1; }));
    for (int tag = 1; tag <= 8; ++tag)
        ASSERT_TRUE(manager.IssueRenderMessage(Message(tag, &others)));
    std::atomic<bool> issued{false};
    // Issued from its own thread because the call is expected to block; the flag is set only once
    // it has returned.
    std::thread ninth([&] {
        EXPECT_TRUE(manager.IssueRenderMessage(Message(9, &others)));
        issued = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(issued.load());
    // The next retry of tag 0 now succeeds, the issue thread moves on to the queue, and the place
    // it frees lets the ninth message in.
    held.mShortOfMemory = false;
    EXPECT_TRUE(WaitFor([&] { return issued.load(); }));
    ninth.join();
    RenderMessage out;
    for (int tag = 0; tag <= 9; ++tag) {
        ASSERT_TRUE(manager.QueryRenderMessage(out));
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(out.GetUserData()), tag);
        EXPECT_EQ(out.GetStatus(), StatusSuccess);
    }
}

TEST_F(Managing, MemoryRetryEveryHundredMillisecondsAndAfterEachQuery)
{
    OpControl waiting;
    waiting.mShortOfMemory = true;
    OpControl others;
    RenderManager manager(mConfig, &mHost.Manager());
    // Tag 0 renders but is deliberately not queried yet: its return is the event that triggers the
    // early retry below.
    ASSERT_TRUE(manager.IssueRenderMessage(Message(0, &others)));
    ASSERT_TRUE(manager.IssueRenderMessage(Message(1, &waiting)));
    ASSERT_TRUE(WaitFor([&] { return waiting.mCreations.load() >= 5; }));
    {
        std::lock_guard<std::mutex> hold(waiting.mTimesLock);
        const auto& times = waiting.mCreationTimes;
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(times[4] - times[0]).count();
        // Five creations span four gaps, so the limits are 360 ms and 1600 ms in total, or 90 and
        // 400 ms a gap.
        EXPECT_GE(span, 4 * 90) << "about every 100 ms";
        EXPECT_LE(span, 4 * 400);
    }
    // Right after a retry, a returned message makes the next one come at
    // once instead of 100 ms later.
    const int before = waiting.mCreations.load();
    // Waiting for a fresh retry puts the query at the start of an interval. Queried late in one,
    // the regular retry could arrive within 75 ms and be mistaken for the early one.
    ASSERT_TRUE(WaitFor([&] { return waiting.mCreations.load() > before; }));
    RenderMessage out;
    const Clock::time_point queried = Clock::now();
    ASSERT_TRUE(manager.QueryRenderMessage(out));
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(out.GetUserData()), 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> hold(waiting.mTimesLock);
        return waiting.mCreationTimes.back() > queried;
    }));
    {
        std::lock_guard<std::mutex> hold(waiting.mTimesLock);
        // Further retries may have been recorded by now, so the first one after the query is
        // searched for; the last would give too long a time.
        const auto next = *std::find_if(waiting.mCreationTimes.begin(), waiting.mCreationTimes.end(),
                                        [&](const Clock::time_point& rTime) { return rTime > queried; });
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(next - queried).count(), 75)
            << "the natural retry would come about 100 ms later";
    }
    // Cleared before the query, which waits until a retry has succeeded and the task has rendered.
    waiting.mShortOfMemory = false;
    ASSERT_TRUE(manager.QueryRenderMessage(out));
    EXPECT_EQ(out.GetStatus(), StatusSuccess);
    EXPECT_TRUE(Rendered(1));
}

TEST_F(Managing, RefusalsAfterShutDownAndWithoutMemoryManager)
{
    QemLog::Capture capture;
    {
        // The inner scope destroys the manager, so its issue thread has ended before the closing
        // log messages are looked for.
        RenderManager manager(mConfig, &mHost.Manager());
        EXPECT_TRUE(manager.ShutDown());
        EXPECT_FALSE(manager.IssueRenderMessage(Message(0, nullptr)));
        EXPECT_TRUE(capture.Has("mQueue.push( pRenderTask ) disabled"));
        RenderMessage out;
        EXPECT_FALSE(manager.QueryRenderMessage(out)) << "nothing was issued";
    }
    EXPECT_TRUE(capture.Has("Issue thread shutting down"));
    EXPECT_TRUE(capture.Has("Issue thread finished"));

    RenderManager without(mConfig, nullptr);
    EXPECT_FALSE(without.IsValid());
    EXPECT_TRUE(capture.Has("pGlobalMemoryManager is NULL but must be set for the RenderManager to work"));
    // No device is appended, which is what makes this manager invalid although it has a memory
    // manager.
    RenderConfig empty(8);
    RenderManager unconfigured(empty, &mHost.Manager());
    EXPECT_FALSE(unconfigured.IsValid());
    // Its engine never runs: a message issued still comes back, flushed.
    ASSERT_TRUE(unconfigured.IssueRenderMessage(Message(0, nullptr)));
    auto query = std::async(std::launch::async, [&] {
        RenderMessage out;
        return unconfigured.QueryRenderMessage(out) && out.IsFlushed();
    });
    EXPECT_TRUE(query.get());
}

TEST_F(Managing, ShutDownMidRenderReturnsEveryMessage)
{
    Latch latch;
    OpControl first;
    first.mpLatch = &latch;
    OpControl others;
    RenderManager manager(mConfig, &mHost.Manager());
    Bridge bridge(manager, [&](int tag) { return Message(tag, tag == 0 ? &first : &others); });
    // Eight messages are exactly the limit: the last is issued at 7 in flight, so the producer
    // finishes even though tag 0 is held.
    std::thread producer([&] { bridge.Produce(8); });
    std::thread consumer([&] { bridge.Consume(); });
    ASSERT_TRUE(WaitFor([&] { return bridge.Issued() == 8 && others.mRendered.load() >= 3; }));
    // On its own thread, since the shutdown may wait for the running task, and that task waits for
    // the latch this thread has yet to open.
    std::thread control([&] { EXPECT_TRUE(manager.ShutDown()); });
    // Gives the shutdown time to begin while tag 0 is still rendering.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    latch.Open();
    control.join();
    producer.join();
    consumer.join();
    EXPECT_FALSE(bridge.QueryFailed());
    const std::vector<Returned> results = bridge.Results();
    ASSERT_EQ(results.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(results[i].tag, i);
        // How far tags 1 to 7 had come at the shutdown depends on timing, so either outcome is
        // accepted for them.
        EXPECT_TRUE(results[i].status == StatusSuccess || results[i].flushed) << i;
    }
    EXPECT_EQ(results[0].status, StatusSuccess) << "the task rendering at the shutdown finishes";
    EXPECT_FALSE(manager.IssueRenderMessage(Message(9, &others)));
    RenderMessage out;
    EXPECT_FALSE(manager.QueryRenderMessage(out));
}

TEST_F(Managing, EachManagerAllocatesFromItsOwnMemory)
{
    // mHost's manager is the framework's global one; the second manager is
    // given another, exhausted, pool.
    qemtest::HostMemory other;
    // Set after the second memory exists, so the global manager is mHost's whatever the
    // construction of the other one did.
    BufferMemory::SetGlobalMemoryManager(&mHost.Manager());
    other.Pool().SetExhausted(true);
    OpControl control;
    RenderManager own(mConfig, &mHost.Manager());
    RenderManager starved(mConfig, &other.Manager());
    // Chained, so that the render needs a temporary from the pool; a single copy would succeed
    // even with the pool exhausted.
    ASSERT_TRUE(starved.IssueRenderMessage(Message(1, &control, true)));
    ASSERT_TRUE(own.IssueRenderMessage(Message(0, &control, true)));
    RenderMessage out;
    ASSERT_TRUE(own.QueryRenderMessage(out));
    EXPECT_EQ(out.GetStatus(), StatusSuccess);
    EXPECT_TRUE(Rendered(0));
    auto query = std::async(std::launch::async, [&] {
        RenderMessage result;
        return starved.QueryRenderMessage(result) ? result.GetStatus() : StatusError;
    });
    // 300 ms leave room for several of the retries that come about every 100 ms, all of which must
    // fail.
    EXPECT_EQ(query.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the starved manager waits for its own pool";
    other.Pool().SetExhausted(false);
    EXPECT_EQ(query.get(), StatusSuccess);
    EXPECT_TRUE(Rendered(1));
}

TEST_F(Managing, BridgeFlushesAndStopsWhileTasksRender)
{
    OpControl others;
    RenderManager manager(mConfig, &mHost.Manager());
    Bridge bridge(manager, [&](int tag) { return Message(tag, &others, tag % 3 == 0); });
    // Far more messages than the test waits for, so that Stop ends the production and not the
    // count.
    std::thread producer([&] { bridge.Produce(1000000); });
    std::thread consumer([&] { bridge.Consume(); });
    // 40 results are more than the 32 slots, so buffers are already being used a second time when
    // the stop begins.
    ASSERT_TRUE(WaitFor([&] { return bridge.Results().size() >= 40; }));
    // The bridge's stop: flush, end the producer, flush again, end the
    // consumer once every message is back, shut down.
    EXPECT_TRUE(manager.Flush());
    bridge.Stop();
    producer.join();
    // Messages can still slip in between the first flush and the producer's end. After the join no
    // more can come, so this flush reaches whatever is left.
    EXPECT_TRUE(manager.Flush());
    // Joined before the shutdown: the consumer returns once its count of returned messages equals
    // the count issued.
    consumer.join();
    EXPECT_TRUE(manager.ShutDown());
    EXPECT_FALSE(bridge.QueryFailed());
    const std::vector<Returned> results = bridge.Results();
    ASSERT_EQ(static_cast<int>(results.size()), bridge.Issued());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].tag, static_cast<std::intptr_t>(i));
        EXPECT_TRUE(results[i].status == StatusSuccess || results[i].flushed);
    }
}

}  // namespace
