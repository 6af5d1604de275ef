// Stage 'f' of a buffer's route, the watermark path, on 1080p v210 frames
// (1920 x 1080, 5120 bytes a line) with the stand-in embedder library, which
// marks a frame in place from its own thread:
// - FinalizeStep: one frame at a time through the finalize factory
//   (memory, the watermark work, issue, poll to the end, teardown): the
//   latency of one frame.
// - FinalizeStage: 16 buffers through the stage object (intake, state walk,
//   hand-on) on a render context with four threads: the cost per frame
//   with frames in flight, as the stage thread runs them.
// Each prints the time per frame and its share of the 40 ms frame period
// (counter "share_40ms_pct").
#include "bench/common/RatioReporter.h"
#include "platform/qemlog/QemLog.h"
#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_hwebuffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_software.h"
#include "qemml/qemml_swfinalize.h"
#include "render/QemRenderContext.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPitch = kWidth / 6 * 16;
constexpr std::uint32_t kV210 = 0x02000000;
constexpr int kBatch = 16;

struct Host {
    static int32_t Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char*, const char*,
                            int32_t, int32_t, double, int32_t)
    {
        *memory = std::malloc(static_cast<std::size_t>(bytes));
        if (!*memory)
            return 0;
        *cookie = *memory;
        *size = bytes;
        return 1;
    }
    static int32_t Release(void* cookie)
    {
        std::free(cookie);
        return 1;
    }
    static double Usage(int32_t, int32_t) { return 0.0; }
};

int DebugLog(int, const char* text)
{
    if (std::getenv("FINALIZE_BENCH_LOG"))
        std::fprintf(stderr, "%s\n", text);
    return 0;
}

struct Bench {
    Bench()
    {
        path.logcallback = &DebugLog;
        std::snprintf(path.watermarkdir, sizeof path.watermarkdir, "%s", FAKE_WATERMARK_DIR);
        MLpv options[5] = {};
        options[0].param = ML_OPEN_QEM_MEMORY_VERSION_INT32;
        options[0].value.int32 = 2;
        options[1].param = ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER;
        options[1].value.pByte = reinterpret_cast<MLbyte*>(&Host::Allocate);
        options[2].param = ML_OPEN_QEM_MEMORY_RELEASE_POINTER;
        options[2].value.pByte = reinterpret_cast<MLbyte*>(&Host::Release);
        options[3].param = ML_OPEN_QEM_MEMORY_USAGE_POINTER;
        options[3].value.pByte = reinterpret_cast<MLbyte*>(&Host::Usage);
        qemml_memory_init(&path, options);
        QemRenderConfig config{4, 0.0f, 0, nullptr};
        path.render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        qemrender_set_callback(path.render, "error", reinterpret_cast<qemrender_function>(&qemml_log_error_text),
                               &path);
        qemrender_set_callback(path.render, "trace", reinterpret_cast<qemrender_function>(&qemml_log_text), &path);
        mlDIQueueCreate(nullptr, 0, nullptr, &path.queues);
        source.assign(static_cast<std::size_t>(kPitch) * kHeight, 0x40);
        for (int i = 0; i < kBatch; ++i)
            dests.emplace_back(static_cast<std::size_t>(kPitch) * kHeight, 0);
    }
    ~Bench()
    {
        mlDIQueueDestroy(path.queues);
        qemrender_close(path.render);
        qemml_memory_exit(&path);
    }
    void Image(qemml_image* image, std::uint8_t* data)
    {
        image->vbufferaddr = data;
        image->vbuffersize = kPitch * kHeight;
        image->width = kWidth;
        image->height = kHeight;
        image->pitch = kPitch;
        image->videomode = kV210;
        image->fps = 25;
    }
    // A buffer with one watermark step from the shared source into dest i.
    qemml_bufferinfo* Record(int number, int i)
    {
        qemml_bufferinfo* record = qemml_bufferinfo_new();
        record->bufferid = number;
        qemml_image* s = qemml_image_new(record);
        qemml_image* d = qemml_image_new(record);
        Image(s, source.data());
        Image(d, dests[static_cast<std::size_t>(i)].data());
        s->flags = QEMML_SW_WATERMARK;
        s->swfinalize[0] = 0x1234;
        s->swfinalize[1] = 2;
        qemml_render& step = record->renders[0];
        step.psource[0] = s;
        step.sourcecount = 1;
        step.pimagedest = d;
        step.executor = QEMML_EXEC_FINALIZE;
        record->renderorder[0] = 0;
        record->renderordercount = 1;
        return record;
    }

    qemml_path path;
    std::vector<std::uint8_t> source;
    std::vector<std::vector<std::uint8_t>> dests;
};

void Report(benchmark::State& state, double seconds, std::int64_t frames)
{
    const double perFrame = seconds / static_cast<double>(frames);
    state.counters["ms_per_frame"] = perFrame * 1000.0;
    state.counters["share_40ms_pct"] = perFrame / 0.040 * 100.0;
}

void FinalizeStep(benchmark::State& state)
{
    Bench b;
    QemmlFactoryFinalize factory(&b.path);
    double total = 0.0;
    std::int64_t frames = 0;
    int number = 0;
    for (auto _ : state) {
        qemml_bufferinfo* record = b.Record(++number, 0);
        const auto start = std::chrono::steady_clock::now();
        {
            HweBuffer hwe(&b.path, record, &record->renders[0], static_cast<std::uint32_t>(number));
            hwe.mState = 2;
            factory.setHweBuffer(&hwe);
            int result = factory.PrepareData();
            if (result == 0) {
                hwe.mState = 3;
                result = factory.IssueOperations();
                while (result == HweBuffer::kPending) {
                    std::this_thread::yield();
                    result = factory.PendingOperations();
                }
            }
            factory.clearHweBuffer();
            if (result != 0)
                state.SkipWithError("watermark step failed");
            hwe.destroy();
            hwe.freeFloatBuffers();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++frames;
        qemml_free_renderinternal(&b.path, record);
        qemml_bufferinfo_free(record);
    }
    Report(state, total, frames);
}

void FinalizeStage(benchmark::State& state)
{
    Bench b;
    QemmlSoftware stage(&b.path, 0, QEMML_EXEC_FINALIZE);
    double total = 0.0;
    std::int64_t frames = 0;
    int number = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            MLpv end[1] = {};
            mlDIQueueSend(b.path.queues, QEMML_MESSAGE_BUFFERS, end, b.Record(++number, i), sizeof(qemml_bufferinfo));
            qemml_message* message = nullptr;
            MLpv* list = nullptr;
            qemml_buffer_take(b.path.queues, 'i', &message, nullptr, &list, nullptr, nullptr);
            mlDIMessageSetRoute(message, "f");
            qemml_buffer_advance(b.path.queues, 'i', message, QEMML_MESSAGE_BUFFERS);
        }
        const auto start = std::chrono::steady_clock::now();
        int done = 0;
        while (done < kBatch) {
            stage.intake(true);
            stage.stateCheck();
            qemml_message* message = nullptr;
            int type = 0;
            MLpv* list = nullptr;
            qemml_bufferinfo* record = nullptr;
            while (qemml_buffer_take(b.path.queues, 'x', &message, &type, &list, &record, nullptr) == 0) {
                if (type != QEMML_MESSAGE_BUFFERS)
                    state.SkipWithError("a buffer failed");
                qemml_free_renderinternal(&b.path, record);
                qemml_buffer_advance(b.path.queues, 'x', message, type);
                ++done;
            }
            if (done < kBatch)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds / kBatch);
        total += seconds;
        frames += kBatch;
        // Frees the messages handed out.
        int type = 0, size = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (mlDIQueueReceive(b.path.queues, &type, &list, &record, &size) == 0) {
        }
    }
    Report(state, total, frames);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("FinalizeStep", FinalizeStep)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FinalizeStage", FinalizeStage)->UseManualTime()->Unit(benchmark::kMillisecond);
    std::printf("FinalizeStep, FinalizeStage: no peer (no public library runs the watermark stage); see "
                "share_40ms_pct\n");
    return qembench::RunWithRatios(argc, argv);
}
