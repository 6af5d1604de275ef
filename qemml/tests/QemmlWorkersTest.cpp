// The worker threads of a transfer: start and stop with their failure and
// wait messages; buffers end to end through mlSendBuffers and
// mlReceiveMessage on the simulated board (output played at its sync, input
// captured with the board's header timecodes); transfers begun and ended
// with buffers in flight (run under ThreadSanitizer too), and uploads that
// no DMA thread serves any more at the end of a transfer.
#include "qemml/qemml_thread.h"
#include "qemml/tests/QemmlDriverSupport.h"

#include "platform/board/SimBoard.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace qemmltest;
using qemboard::SimBoard;

qemml_path* PathOfHandle(MLopenid handle)
{
    return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle));
}

struct ScopedHooks {
    explicit ScopedHooks(const qemml_thread_testhooks& hooks) { qemml_thread_testhooks_set(&hooks); }
    ~ScopedHooks() { qemml_thread_testhooks_set(nullptr); }
};

// The worker records of a path in start order.
std::vector<const qemml_thread*> Records(const qemml_path* p)
{
    return {&p->driverthread, &p->driverlogthread, &p->dmathread[0], &p->dmathread[1], &p->issuethread,
            &p->renderthread, &p->renderapithread, &p->tcpipthread, &p->softwarefinalizethread, &p->softwarethread,
            &p->pcfthread, &p->deinterlacethread, &p->pulldownthread};
}

std::vector<bool> Started(const qemml_path* p)
{
    std::vector<bool> started;
    for (const qemml_thread* r : Records(p))
        started.push_back(r->started);
    return started;
}

// The pulldown worker's wait lines the stop has logged so far.
int PulldownWaitLines()
{
    int waits = 0;
    for (const std::string& line : LogLines()) {
        if (line.find("qemml_thread_stop: WaitForSingleObject(pulldownthread) failed 00000102") != std::string::npos)
            ++waits;
    }
    return waits;
}

// A worker that leaves only once the stop has waited for it twice (about two
// seconds), however late the stop reaches it on a loaded machine.
std::int64_t SlowEntry(qemml_path*, std::atomic<std::int32_t>* running, int)
{
    while (running->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PulldownWaitLines() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

// A reply of the path within a minute; false when none came.
bool Reply(MLopenid handle, MLint32* type, MLpv** reply)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (mlReceiveMessage(handle, type, reply) == ML_STATUS_NO_ERROR)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

const MLpv* Find(const MLpv* list, MLint64 param)
{
    for (; list && list->param; ++list) {
        if (list->param == param)
            return list;
    }
    return nullptr;
}

// The board's capture timecode of an MSC (BCD hh:mm:ss:ff at 30 frames).
std::int32_t CaptureTimecode(std::uint64_t msc)
{
    auto bcd = [](std::uint64_t v) { return static_cast<std::int32_t>((v / 10) << 4 | (v % 10)); };
    const std::uint64_t s = msc / 30;
    return bcd(s / 3600 % 24) << 24 | bcd(s / 60 % 60) << 16 | bcd(s % 60) << 8 | bcd(msc % 30);
}

class QemmlWorkers : public ::testing::Test {
protected:
    explicit QemmlWorkers(std::string profile = DriverProfile()) : mLibrary(profile) {}
    void SetUp() override { ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error(); }
    MLopenid Open(MLint64 object)
    {
        MLopenid handle = 0;
        EXPECT_EQ(mlOpen(object, nullptr, &handle), ML_STATUS_NO_ERROR);
        InstallLog(handle);
        return handle;
    }

    ScopedLibrary mLibrary;
};

TEST_F(QemmlWorkers, StartAndStopCases)
{
    Ticker ticker;
    MLopenid handle = Open(kBoardOutput);
    qemml_path* path = PathOfHandle(handle);

    // A transfer runs all thirteen workers; its end joins them all.
    ClearLog();
    ASSERT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Started(path), std::vector<bool>(13, true));
    EXPECT_STREQ(path->dmathread[1].name, "qemml::DriverDmaThread");
    EXPECT_EQ(path->dmathread[1].index, 1);
    EXPECT_TRUE(path->dmaqueues[0].event.AutoReset());
    EXPECT_FALSE(path->renderevents[0].AutoReset());
    ASSERT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Started(path), std::vector<bool>(13, false));
    EXPECT_TRUE(LogHasPart("DriverThread: Enter Output (Moravent)"));
    EXPECT_TRUE(LogHas("QEMML:DriverThread: Exit"));
    EXPECT_TRUE(LogHas("QEMML:DriverLogThread(0) Exit"));
    EXPECT_FALSE(path->dmaqueues[0].event.Valid());
    // A second stop writes only its two lines.
    ClearLog();
    qemml_thread_stop(path);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"QEMML:qemml_thread_stop enter", "QEMML:qemml_thread_stop leave"}));

    // The fifth creation fails: four run on until the stop joins them.
    {
        qemml_thread_testhooks hooks;
        hooks.failcreate = 5;
        ScopedHooks scoped(hooks);
        ClearLog();
        EXPECT_NE(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
        EXPECT_TRUE(LogHasPart("qemml_thread_start: issuethread create failed, gle="));
        std::vector<bool> four(13, false);
        four[0] = four[1] = four[2] = four[3] = true;
        EXPECT_EQ(Started(path), four);
        EXPECT_EQ(path->issuethread.finished.load(), 1);
        mlEndTransfer(handle);
        EXPECT_EQ(Started(path), std::vector<bool>(13, false));
        EXPECT_FALSE(LogHasPart("WaitForSingleObject"));
    }

    // A worker that is slow to leave is waited for, with a wait line each
    // second.
    {
        qemml_thread_testhooks hooks;
        hooks.entries[12] = &SlowEntry;
        ScopedHooks scoped(hooks);
        ASSERT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
        ClearLog();
        ASSERT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
        for (const std::string& line : LogLines())
            EXPECT_EQ(line.find("WaitForSingleObject(driverthread)"), std::string::npos);
        EXPECT_EQ(PulldownWaitLines(), 2);
        EXPECT_FALSE(path->pulldownthread.started);
    }
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);

    // A virtual path has its issue thread only.
    MLopenid overlay = 0;
    ASSERT_EQ(mlOpenByName("qemvideo", "VirtualIn", nullptr, &overlay), ML_STATUS_NO_ERROR);
    std::vector<bool> issue(13, false);
    issue[4] = true;
    EXPECT_EQ(Started(PathOfHandle(overlay)), issue);
    EXPECT_STREQ(PathOfHandle(overlay)->issuethread.name, "qemml::IssueThreadVirtual");
    EXPECT_EQ(mlClose(overlay), ML_STATUS_NO_ERROR);
}

// The scheduling of each worker as it runs: its class and its nice value.
struct Scheduling {
    std::atomic<int> policy{-1};
    std::atomic<int> nice{100};
};
Scheduling gScheduling[QEMML_WORKERS];

template <int K>
std::int64_t RecordScheduling(qemml_path*, std::atomic<std::int32_t>* running, int)
{
    gScheduling[K].policy = sched_getscheduler(0);
    errno = 0;
    gScheduling[K].nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    while (running->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}

template <int... K>
void RecordAll(qemml_thread_testhooks& hooks, std::integer_sequence<int, K...>)
{
    ((hooks.entries[K] = &RecordScheduling<K>), ...);
}

// The time-critical workers (driver, both DMA, sync) run in the normal
// scheduler's class with its strongest weight where the process may raise
// it, never in a real-time class: a busy one would starve the rest of the
// host, the board's own threads with it. The others keep the weight of the
// process.
TEST_F(QemmlWorkers, TimeCriticalWorkersStayInTheNormalClass)
{
    MLopenid handle = Open(kBoardOutput);
    qemml_thread_testhooks hooks;
    RecordAll(hooks, std::make_integer_sequence<int, QEMML_WORKERS>());
    ScopedHooks scoped(hooks);
    ASSERT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto all = [] {
        for (const Scheduling& s : gScheduling)
            if (s.nice.load() == 100)
                return false;
        return true;
    };
    while (!all() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
    ASSERT_TRUE(all());
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    // Whether this process may raise a thread's weight (a root CI may).
    const bool raised = gScheduling[0].nice.load() < base;
    for (int k = 0; k < QEMML_WORKERS; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(gScheduling[k].policy.load(), SCHED_OTHER);
        const bool critical = k == 0 || k == 2 || k == 3 || k == 7;
        EXPECT_EQ(gScheduling[k].nice.load(), critical && raised ? -20 : base);
    }
}

class QemmlWorkersLoopback : public QemmlWorkers {
protected:
    QemmlWorkersLoopback() : QemmlWorkers(DriverProfile(0x4000000, 18, true)) {}
};

TEST_F(QemmlWorkersLoopback, OutputPlaysAtTheSyncAndInputReturnsWithItsHeaderTimecodes)
{
    Ticker ticker;
    MLopenid output = Open(kBoardOutput);
    MLopenid input = Open(kBoardInput);
    ASSERT_EQ(mlBeginTransfer(output), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlBeginTransfer(input), ML_STATUS_NO_ERROR);

    const MLint32 frame = FrameBytes(output);
    ASSERT_GT(frame, 0);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(frame));
    for (std::size_t k = 0; k < picture.size(); ++k)
        picture[k] = static_cast<std::uint8_t>(k * 31 + 7);
    MLpv out[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), frame, frame), Pv(ML_LTC_TIMECODE_INT32, 0x01020304),
                  Pv64(ML_VIDEO_MSC_INT64, 0), PvEnd()};
    ASSERT_EQ(mlSendBuffers(output, out), ML_STATUS_NO_ERROR);
    MLint32 type = 0;
    MLpv* reply = nullptr;
    ASSERT_TRUE(Reply(output, &type, &reply));
    ASSERT_EQ(type, ML_BUFFERS_COMPLETE);
    const MLint64 playedmsc = Find(reply, ML_VIDEO_MSC_INT64)->value.int64;
    bool played = false;
    for (const qemboard::PlayedBuffer& p : SimBoard::Played(kBoardDevice)) {
        if (p.queue != 0)
            continue;
        played = true;
        EXPECT_EQ(static_cast<MLint64>(p.msc), playedmsc);
        // The header that the board read: the tag and the output's LTC.
        ASSERT_GE(p.header.size(), 32u);
        std::uint32_t w[8];
        std::memcpy(w, p.header.data(), sizeof w);
        EXPECT_EQ(w[0], 0xfeedf00du);
        EXPECT_EQ(w[3], 0x0443544cu);
        EXPECT_EQ(w[4], 0x01020304u);
    }
    EXPECT_TRUE(played);

    ASSERT_EQ(FrameBytes(input), frame);
    std::vector<std::uint8_t> captured(static_cast<std::size_t>(frame));
    MLpv in[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, captured.data(), frame, frame), Pv(ML_LTC_TIMECODE_INT32, 0),
                 Pv(ML_VITC_TIMECODE_INT32, 0), Pv(ML_LTC_USERDATA_INT32, 0), Pv64(ML_VIDEO_MSC_INT64, 0), PvEnd()};
    ASSERT_EQ(mlSendBuffers(input, in), ML_STATUS_NO_ERROR);
    ASSERT_TRUE(Reply(input, &type, &reply));
    ASSERT_EQ(type, ML_BUFFERS_COMPLETE);
    const MLint64 msc = Find(reply, ML_VIDEO_MSC_INT64)->value.int64;
    EXPECT_GT(msc, playedmsc);
    EXPECT_EQ(Find(reply, ML_LTC_TIMECODE_INT32)->value.int32, CaptureTimecode(static_cast<std::uint64_t>(msc)));
    EXPECT_EQ(Find(reply, ML_VITC_TIMECODE_INT32)->value.int32, CaptureTimecode(static_cast<std::uint64_t>(msc)));
    EXPECT_EQ(Find(reply, ML_LTC_USERDATA_INT32)->value.int32, static_cast<std::int32_t>(msc));
    // The loopback captured what the output played.
    EXPECT_EQ(captured, picture);

    EXPECT_EQ(mlEndTransfer(output), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlEndTransfer(input), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlClose(output), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlClose(input), ML_STATUS_NO_ERROR);
    EXPECT_EQ(SimBoard::Counters().allocations, 0);
}

TEST_F(QemmlWorkers, TransfersBeginAndEndWithBuffersInFlight)
{
    Ticker ticker;
    MLopenid handle = Open(kBoardOutput);
    const MLint32 frame = FrameBytes(handle);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(frame), 0x42);
    int complete = 0;
    int answered = 0;
    for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
        for (int k = 0; k < 4; ++k) {
            MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), frame, frame), PvEnd()};
            ASSERT_EQ(mlSendBuffers(handle, list), ML_STATUS_NO_ERROR);
        }
        MLint32 type = 0;
        MLpv* reply = nullptr;
        if (round % 2 == 0 && Reply(handle, &type, &reply)) {
            ++answered;
            complete += type == ML_BUFFERS_COMPLETE;
        }
        ASSERT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
        // Every buffer is answered: done, or aborted by the end.
        while (mlReceiveMessage(handle, &type, &reply) == ML_STATUS_NO_ERROR) {
            ++answered;
            EXPECT_TRUE(type == ML_BUFFERS_COMPLETE || type == ML_BUFFERS_ABORTED) << std::hex << type;
            complete += type == ML_BUFFERS_COMPLETE;
        }
    }
    EXPECT_EQ(answered, 32);
    EXPECT_GT(complete, 0);
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(SimBoard::Counters().allocations, 0);
    EXPECT_EQ(SimBoard::Counters().openQueues, 0);
}

// A DMA thread that has left already: the stop clears every run flag at
// once, so the DMA threads may be gone before the driver thread's last pass
// queues an upload.
std::int64_t LeftDmaThread(qemml_path*, std::atomic<std::int32_t>*, int)
{
    return 0;
}

// Uploads that no DMA thread serves any more: their buffers are answered
// aborted by the end of the transfer, no queue keeps a pointer to a record
// that went back to the application, and the next transfer plays.
TEST_F(QemmlWorkers, UploadsLeftInTheQueueAtTheEndAreAbortedAndForgotten)
{
    Ticker ticker;
    MLopenid handle = Open(kBoardOutput);
    qemml_path* path = PathOfHandle(handle);
    const MLint32 frame = FrameBytes(handle);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(frame), 0x42);
    MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, picture.data(), frame, frame), PvEnd()};
    constexpr int kBuffers = 3;
    {
        qemml_thread_testhooks hooks;
        hooks.entries[2] = hooks.entries[3] = &LeftDmaThread;
        ScopedHooks scoped(hooks);
        ASSERT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
        for (int k = 0; k < kBuffers; ++k)
            ASSERT_EQ(mlSendBuffers(handle, list), ML_STATUS_NO_ERROR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            {
                std::lock_guard lock(path->dmaqueues[1].lock);
                if (path->dmaqueues[1].count == kBuffers)
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the uploads were not queued";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
    }
    for (const qemml_dmaqueue& queue : path->dmaqueues) {
        ASSERT_EQ(queue.head, nullptr);
        ASSERT_EQ(queue.tail, nullptr);
        ASSERT_EQ(queue.count, 0);
    }
    MLint32 type = 0;
    MLpv* reply = nullptr;
    int aborted = 0;
    while (mlReceiveMessage(handle, &type, &reply) == ML_STATUS_NO_ERROR) {
        EXPECT_EQ(type, ML_BUFFERS_ABORTED) << std::hex << type;
        ++aborted;
    }
    EXPECT_EQ(aborted, kBuffers);

    ASSERT_EQ(mlBeginTransfer(handle), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlSendBuffers(handle, list), ML_STATUS_NO_ERROR);
    ASSERT_TRUE(Reply(handle, &type, &reply));
    EXPECT_EQ(type, ML_BUFFERS_COMPLETE) << std::hex << type;
    ASSERT_EQ(mlEndTransfer(handle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(SimBoard::Counters().allocations, 0);
}

}  // namespace
