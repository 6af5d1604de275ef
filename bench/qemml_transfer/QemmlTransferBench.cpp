// Transfers of 2160p60 pictures through the whole library on the simulated
// board:
//  - Playout2160p60: 600 numbered 3840x2160 8-bit 4:2:2 frames through
//    mlSendBuffers and mlReceiveMessage on a board whose vertical sync runs
//    in real time at 60 Hz, 8 buffers kept queued. Reports the syncs that
//    played no buffer between the first and the last frame (missed_syncs,
//    the aim: 0) and the pictures out of order (the aim: 0).
//  - IssueOurs / IssuePeer: the library's own work for one such buffer -
//    the parameter walk, the planning passes and the route on the issue
//    thread (the issue step), without the board's DMA copy - against the
//    16.7 ms frame budget of 60 Hz (the peer: a loop that does nothing for
//    1% of the budget, so peer/ours above 0.2 means under 5% of the budget).
//  - PerBuffer/10 and PerBuffer/10000: posting one buffer and issuing the
//    oldest (mlSendBuffers and one issue step) with 10 or 10000 buffers
//    waiting in the issue queue: the time per buffer stays the same.
// Run with --benchmark_enable_random_interleaving.
#include "bench/common/RatioReporter.h"
#include "platform/board/SimBoard.h"
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_driverio.h"
#include "qemml/qemml_issue.h"
#include "qemml/qemml_queue.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight * 2;

std::string Profile()
{
    return R"([raster 200]
size = 3840x2160
fps = 60
interlace = 1

[device QEMDriver0]
boardtype = 18
channels = 2
driverversion = 0x00060005
memory = 0x20000000
rasters = 200
videomode = 0x400000c8
clock = realtime
queuedepth = 32
query.82 = 3
query.84 = 5
query.152 = 8
query.15 = 48000
query.0x1000c = 7
query.0x10014 = 0
option.0x10008 = 16
option.0x10007 = 0
option.148 = 0
option.220 = 0
option.207 = 0
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.0.query.0x10000 = 0
jack.0.query.0x10003 = 0
jack.0.query.0x1000b = 0
jack.0.query.0x1000e = 0x4b0b0000
jack.0.query.0x1000f = 5
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
jack.1.query.0x10000 = 0
jack.1.query.0x10003 = 0
jack.1.query.0x1000b = 0
jack.1.query.0x1000e = 0x4b0b0000
jack.1.query.0x1000f = 5
)";
}

MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv{};
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

// The buffer list of one frame: picture, image format, MSC reply.
struct FrameList {
    MLpv pv[9]{};
    FrameList(std::uint8_t* picture)
    {
        pv[0].param = ML_IMAGE_BUFFER_POINTER;
        pv[0].value.pByte = picture;
        pv[0].length = static_cast<MLint32>(kFrameBytes);
        pv[0].maxLength = pv[0].length;
        pv[1] = Entry(ML_IMAGE_WIDTH_INT32, kWidth);
        pv[2] = Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight);
        pv[3] = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
        pv[4] = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
        pv[5] = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
        pv[6] = Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0);
        pv[7].param = ML_VIDEO_MSC_INT64;
        pv[7].length = 1;
    }
};

struct Session {
    qemtest::ScopedBoard board{Profile()};
    MLopenid handle = 0;
    qemml_path* path = nullptr;

    Session()
    {
        if (!board.Loaded())
            return;
        qemml_library_reset();
        qemml_library_attach();
        if (mlOpen(0x4030100000000000LL, nullptr, &handle) != ML_STATUS_NO_ERROR)
            return;
        path = reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle));
        MLpv set[] = {Entry(ML_IMAGE_WIDTH_INT32, kWidth), Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight),
                      Entry(ML_IMAGE_HEIGHT_2_INT32, 0), MLpv{}};
        mlSetControls(handle, set);
    }
    ~Session()
    {
        if (handle)
            mlClose(handle);
        qemml_library_reset();
    }
    void Drain()
    {
        MLint32 type = 0;
        MLpv* reply = nullptr;
        while (mlReceiveMessage(handle, &type, &reply) == ML_STATUS_NO_ERROR) {
        }
    }
};

Session& TheSession()
{
    static Session session;
    return session;
}

void Playout2160p60(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.path) {
        state.SkipWithError("no simulated board");
        return;
    }
    constexpr int kQueued = 8;
    constexpr int kFrames = 600;
    std::vector<std::vector<std::uint8_t>> pictures(kQueued, std::vector<std::uint8_t>(kFrameBytes, 0x80));
    std::vector<FrameList> lists;
    for (auto& p : pictures)
        lists.emplace_back(p.data());
    std::vector<MLint64> mscs;
    int disorder = 0;
    for (auto _ : state) {
        mscs.clear();
        mlBeginTransfer(s.handle);
        int sent = 0;
        auto send = [&] {
            const int slot = sent % kQueued;
            const std::uint32_t number = static_cast<std::uint32_t>(sent) + 1;
            std::memcpy(pictures[static_cast<std::size_t>(slot)].data(), &number, sizeof number);
            mlSendBuffers(s.handle, lists[static_cast<std::size_t>(slot)].pv);
            ++sent;
        };
        for (int k = 0; k < kQueued; ++k)
            send();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (mscs.size() < kFrames && std::chrono::steady_clock::now() < deadline) {
            MLint32 type = 0;
            MLpv* reply = nullptr;
            if (mlReceiveMessage(s.handle, &type, &reply) != ML_STATUS_NO_ERROR) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            if (type != ML_BUFFERS_COMPLETE)
                continue;
            std::uint32_t number = 0;
            std::memcpy(&number, reply[0].value.pByte, sizeof number);
            disorder += number != mscs.size() + 1;
            mscs.push_back(reply[7].value.int64);
            if (sent < kFrames)
                send();
        }
        mlEndTransfer(s.handle);
        s.Drain();
    }
    std::int64_t missed = 0;
    for (std::size_t k = 1; k < mscs.size(); ++k)
        missed += std::max<std::int64_t>(0, mscs[k] - mscs[k - 1] - 1);
    state.counters["frames"] = static_cast<double>(mscs.size());
    state.counters["missed_syncs"] = static_cast<double>(missed);
    state.counters["out_of_order"] = static_cast<double>(disorder);
}

// One issue step of a posted 2160p buffer, then the record is released.
void IssueOurs(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.path) {
        state.SkipWithError("no simulated board");
        return;
    }
    std::vector<std::uint8_t> picture(kFrameBytes, 0x80);
    FrameList list(picture.data());
    for (auto _ : state) {
        state.PauseTiming();
        mlSendBuffers(s.handle, list.pv);
        state.ResumeTiming();
        IssueThreadRequest(s.path);
        state.PauseTiming();
        qemml_bufferinfo* record = qemml_processframe(s.path);
        if (record)
            qemml_buffer_advance(s.path->queues, 'd', record->message, ML_BUFFERS_COMPLETE);
        IssueThreadReady(s.path);
        s.Drain();
        state.ResumeTiming();
    }
}

// The peer: 1% of the 16.7 ms budget spent waiting.
void IssuePeer(benchmark::State& state)
{
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(167);
        while (std::chrono::steady_clock::now() < end) {
        }
    }
}

// Posting one buffer and issuing the oldest with n buffers waiting.
void PerBuffer(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.path) {
        state.SkipWithError("no simulated board");
        return;
    }
    // A small picture with its image format.
    std::vector<std::uint8_t> picture(64);
    MLpv list[] = {MLpv{},
                   Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8),
                   Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422),
                   Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD),
                   MLpv{}};
    list[0].param = ML_IMAGE_BUFFER_POINTER;
    list[0].value.pByte = picture.data();
    list[0].length = 64;
    list[0].maxLength = 64;
    const auto waiting = static_cast<int>(state.range(0));
    for (int k = 0; k < waiting; ++k)
        mlSendBuffers(s.handle, list);
    for (auto _ : state) {
        mlSendBuffers(s.handle, list);
        IssueThreadRequest(s.path);
        state.PauseTiming();
        if (qemml_bufferinfo* record = qemml_processframe(s.path))
            qemml_buffer_advance(s.path->queues, 'd', record->message, ML_BUFFERS_COMPLETE);
        IssueThreadReady(s.path);
        s.Drain();
        state.ResumeTiming();
    }
    state.counters["waiting"] = static_cast<double>(mlDIQueueGetCount(s.path->queues, 'i'));
    mlDIQueueFlush(s.path->queues);
    s.Drain();
}

}  // namespace

BENCHMARK(Playout2160p60)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(IssueOurs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(IssuePeer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PerBuffer)->Arg(10)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
