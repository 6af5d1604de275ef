// The driver stage of the transfer engine on the simulated board:
//  - DriverOutput: one 4096x2160 RGBA 16-bit output buffer (70.8 MB) through
//    the driver stage's operations (allocation list, board buffers, upload
//    in chunks with two in flight, issue to the board queue, release)
//    against memcpy of the same bytes into the same board memory. peer/ours
//    near 1 means the stage adds little above the copy (the aim: less than
//    10% above it).
//  - Playout60Hz: 600 frames through mlSendBuffers on a board whose
//    vertical sync runs in real time at 60 Hz, 15 buffers kept queued;
//    reports the syncs that played no buffer between the first and the last
//    frame (missed_syncs, the aim: 0).
// Frames are moving pictures: every frame a different ramp with noise.
// Run with --benchmark_enable_random_interleaving.
#include "bench/common/RatioReporter.h"
#include "platform/board/SimBoard.h"
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_driverio.h"
#include "qemml/qemml_thread.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kFrameBytes = 4096u * 2160u * 8u;
constexpr MLint64 kOutput = 0x4030100000000000LL;

std::string Profile()
{
    return R"([raster 34]
size = 1920x1080
fps = 60
interlace = 1

[device QEMDriver0]
boardtype = 18
channels = 1
driverversion = 0x00060005
memory = 0x10000000
rasters = 34
videomode = 0x40000022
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

int CompletePlan(qemml_path* path, qemml_bufferinfo* record)
{
    for (std::int32_t i = 0; i < record->renderordercount; ++i) {
        qemml_render& entry = record->renders[record->renderorder[i]];
        entry.executor = QEMML_EXEC_DRIVER;
        for (int s = 0; s < entry.sourcecount && s < 4; ++s) {
            if (entry.psource[s] && path->output)
                entry.psource[s]->transfermarks |= 1;
        }
    }
    return 0;
}

void Frame(std::vector<std::uint16_t>& frame, int f)
{
    frame.resize(kFrameBytes / 2);
    std::uint32_t noise = 0x9e3779b9u + static_cast<std::uint32_t>(f);
    for (std::size_t p = 0; p < frame.size(); p += 4) {
        noise = noise * 1664525u + 1013904223u;
        const std::size_t x = (p / 4) % 4096;
        const std::size_t y = (p / 4) / 4096;
        frame[p] = static_cast<std::uint16_t>((x * 16 + static_cast<std::size_t>(f) * 512) ^ (noise >> 24));
        frame[p + 1] = static_cast<std::uint16_t>(y * 30 + (noise >> 28));
        frame[p + 2] = static_cast<std::uint16_t>((x + y) * 8 + static_cast<std::size_t>(f) * 97);
        frame[p + 3] = 0xffff;
    }
}

struct Session {
    qemtest::ScopedBoard board{Profile()};
    MLopenid handle = 0;
    qemml_path* path = nullptr;
    std::uint8_t* memory = nullptr;
    std::vector<std::uint16_t> frames[2];

    Session()
    {
        if (!board.Loaded())
            return;
        qemml_library_reset();
        qemml_library_attach();
        if (mlOpen(kOutput, nullptr, &handle) != ML_STATUS_NO_ERROR)
            return;
        path = reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle));
        memory = qemboard::SimBoard::Memory("QEMDriver0", nullptr);
        Frame(frames[0], 0);
        Frame(frames[1], 1);
    }
    ~Session()
    {
        if (handle)
            mlClose(handle);
        qemml_library_reset();
    }
};

Session& TheSession()
{
    static Session session;
    return session;
}

void DriverOutputOurs(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.path) {
        state.SkipWithError("no simulated board");
        return;
    }
    qemml_path* path = s.path;
    qemml_thread_createevents(path);
    qemml_driver_open(path);
    sv_overlapped_dma completions[2];
    sv_overlapped_dma_init(&completions[0]);
    sv_overlapped_dma_init(&completions[1]);
    qemml_bufferinfo* record = qemml_bufferinfo_new();
    int f = 0;
    for (auto _ : state) {
        *record = qemml_bufferinfo();
        record->bufferid = f + 1;
        qemml_image* image = qemml_image_new(record);
        image->vbufferaddr = s.frames[f].data();
        image->vbuffersize = static_cast<std::int32_t>(kFrameBytes);
        image->vbuffercmd = QEMML_KIND_PICTURE;
        image->width = 4096;
        image->height = 2160;
        qemml_image* sink = qemml_image_new(record);
        sink->vbuffercmd = QEMML_KIND_VIDEOIO;
        qemml_render& entry = record->renders[0];
        entry.psource[0] = image;
        entry.pimagedest = sink;
        entry.sourcecount = 1;
        entry.inuse = 1;
        record->renderordercount = 1;
        CompletePlan(path, record);
        int result = qemml_buffer_prepare_malloc(path, record);
        result |= qemml_buffer_malloc(path, record);
        result |= qemml_buffer_dmatocard(path, record);
        qemml_bufferinfo* last = nullptr;
        qemml_dmaqueue_serve(path, 1, completions, &last);
        qemml_dmaqueue_clear(path, 1, last);
        result |= record->dmaresult[1];
        result |= qemml_buffer_issue(path, record, &entry, 0);
        // The buffer is taken back from the board queue before it plays.
        sv_queue_cancel(path->sv, path->videoqueue, entry.cookie);
        result |= qemml_buffer_free(path, record);
        if (result != 0)
            state.SkipWithError("the driver stage failed");
        f ^= 1;
    }
    qemml_bufferinfo_free(record);
    completions[0].overlapped.event.Destroy();
    completions[1].overlapped.event.Destroy();
    qemml_driver_close(path);
    qemml_thread_closeevents(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void DriverOutputPeer(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.path) {
        state.SkipWithError("no simulated board");
        return;
    }
    int f = 0;
    for (auto _ : state) {
        std::memcpy(s.memory + 0x100000, s.frames[f].data(), kFrameBytes);
        benchmark::ClobberMemory();
        f ^= 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void Playout60Hz(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.path) {
        state.SkipWithError("no simulated board");
        return;
    }
    std::vector<std::uint8_t> pictures[2] = {std::vector<std::uint8_t>(1920u * 1080u * 2u, 0x10),
                                             std::vector<std::uint8_t>(1920u * 1080u * 2u, 0xe0)};
    std::vector<MLint64> mscs;
    for (auto _ : state) {
        mscs.clear();
        mlBeginTransfer(s.handle);
        int sent = 0;
        auto send = [&] {
            std::vector<std::uint8_t>& picture = pictures[sent % 2];
            MLpv list[3] = {};
            list[0].param = ML_IMAGE_BUFFER_POINTER;
            list[0].value.pByte = picture.data();
            list[0].length = static_cast<MLint32>(picture.size());
            list[0].maxLength = list[0].length;
            list[1].param = ML_VIDEO_MSC_INT64;
            list[1].length = 1;
            mlSendBuffers(s.handle, list);
            ++sent;
        };
        for (int k = 0; k < 15; ++k)
            send();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mscs.size() < 600 && std::chrono::steady_clock::now() < deadline) {
            MLint32 type = 0;
            MLpv* reply = nullptr;
            if (mlReceiveMessage(s.handle, &type, &reply) != ML_STATUS_NO_ERROR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (type != ML_BUFFERS_COMPLETE)
                continue;
            mscs.push_back(reply[1].value.int64);
            if (sent < 600)
                send();
        }
        mlEndTransfer(s.handle);
        MLint32 type = 0;
        MLpv* reply = nullptr;
        while (mlReceiveMessage(s.handle, &type, &reply) == ML_STATUS_NO_ERROR) {
        }
    }
    std::int64_t missed = 0;
    for (std::size_t k = 1; k < mscs.size(); ++k)
        missed += std::max<std::int64_t>(0, mscs[k] - mscs[k - 1] - 1);
    state.counters["frames"] = static_cast<double>(mscs.size());
    state.counters["missed_syncs"] = static_cast<double>(missed);
}

}  // namespace

BENCHMARK(DriverOutputOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DriverOutputPeer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Playout60Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
