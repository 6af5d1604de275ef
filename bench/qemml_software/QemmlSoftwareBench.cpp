// Stage 'c' of a buffer's route, the software path on the CPU render library:
// - Scale1080to2160Ours: 1080p 8-bit RGBA frames pass through a running
//   stage 'c' (its own thread, polling as in a transfer), each one step that
//   imports the frame to float RGBA, scales it to 2160p with the bicubic
//   filter and exports it to 8-bit RGBA, on the render library's workers
//   (all processors but one, as a path opens them). A few buffers are in
//   flight at a time; wall time per frame.
// - Scale1080to2160Peer: libswscale's bicubic RGBA scaler making the same
//   conversion on the same frames, one frame after the other on one thread.
// Ours and the peer run interleaved (RunWithRatios); the ratio prints last.
#include "bench/common/RatioReporter.h"
#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_software.h"
#include "render/qemrender.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 3;  // buffers in flight: a 2160p float frame is 133 MB
constexpr std::uint32_t kRgba8 = 0x00010000;
constexpr int kInW = 1920, kInH = 1080, kOutW = 3840, kOutH = 2160;

struct Frame {
    Frame(int w, int h, std::uint8_t value)
        : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4),
          data(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096)))
    {
        for (std::size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<std::uint8_t>(value + i * 13 % 64);
    }
    ~Frame() { std::free(data); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    int width, height;
    std::size_t bytes;
    std::uint8_t* data;
};

// The host's memory callbacks: blocks from the heap.
std::int32_t Allocate(void** cookie, void** memory, std::int64_t* size, std::int64_t bytes, const char*, const char*,
                      std::int32_t, std::int32_t, double, std::int32_t)
{
    *memory = std::aligned_alloc(4096, static_cast<std::size_t>((bytes + 4095) / 4096 * 4096));
    if (!*memory)
        return 0;
    *cookie = *memory;
    *size = bytes;
    return 1;
}

std::int32_t Release(void* cookie)
{
    std::free(cookie);
    return 1;
}

double Usage(std::int32_t, std::int32_t)
{
    return 0.0;
}

// A path with a queue set, the host's memory and the render library's
// workers, and its stage 'c' running on a thread of its own.
struct Path {
    Path()
    {
        MLpv options[5] = {};
        options[0].param = ML_OPEN_QEM_MEMORY_VERSION_INT32;
        options[0].value.int32 = 2;
        options[1].param = ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER;
        options[1].value.pByte = reinterpret_cast<MLbyte*>(&Allocate);
        options[2].param = ML_OPEN_QEM_MEMORY_RELEASE_POINTER;
        options[2].value.pByte = reinterpret_cast<MLbyte*>(&Release);
        options[3].param = ML_OPEN_QEM_MEMORY_USAGE_POINTER;
        options[3].value.pByte = reinterpret_cast<MLbyte*>(&Usage);
        qemml_memory_init(&path, options);
        QemRenderConfig config{-2, 0.0f, 0, nullptr};
        path.render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        mlDIQueueCreate(nullptr, 0, nullptr, &path.queues);
        thread = std::thread([this] {
            QemmlSoftware stage(&path, 0, QEMML_EXEC_SOFTWARE);
            stage.execute(&running);
        });
    }
    ~Path()
    {
        running = 0;
        thread.join();
        int type = 0, size = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (mlDIQueueReceive(path.queues, &type, &list, &record, &size) == 0)
            qemml_free_renderinternal(&path, record);
        mlDIQueueDestroy(path.queues);
        qemrender_close(path.render);
        qemml_memory_exit(&path);
    }
    qemml_path path;
    std::atomic<std::int32_t> running{1};
    std::thread thread;
};

qemml_image* Image(qemml_bufferinfo* record, const Frame& frame)
{
    qemml_image* image = qemml_image_new(record);
    image->vbufferaddr = frame.data;
    image->vbuffersize = static_cast<std::int32_t>(frame.bytes);
    image->width = frame.width;
    image->height = frame.height;
    image->pitch = frame.width * 4;
    image->videomode = kRgba8;
    return image;
}

// A buffer whose one step scales source into dest with the bicubic filter.
qemml_bufferinfo* Record(int number, const Frame& source, const Frame& dest)
{
    qemml_bufferinfo* record = qemml_bufferinfo_new();
    record->bufferid = number;
    qemml_image* in = Image(record, source);
    qemml_image* out = Image(record, dest);
    out->transfermarks = 0x20000;  // left in stored form by stage 'c'
    in->flags = 0x200;
    in->geometry.value2c = 0x00090003;  // bicubic
    in->geometry.scalex = static_cast<double>(dest.width) / source.width;
    in->geometry.scaley = static_cast<double>(dest.height) / source.height;
    qemml_render& step = record->renders[0];
    step.psource[0] = in;
    step.pimagedest = out;
    step.sourcecount = 1;
    step.executor = QEMML_EXEC_SOFTWARE;
    record->renderorder[0] = 0;
    record->renderordercount = 1;
    return record;
}

// Sends the records through 'c' and waits until all have left the route.
void PassThrough(Path& rPath, std::vector<qemml_bufferinfo*>& rRecords, benchmark::State& state)
{
    mlDIQueue* queues = rPath.path.queues;
    for (qemml_bufferinfo* record : rRecords) {
        record->flushgeneration = rPath.path.flushgeneration.load();
        MLpv end[1] = {};
        mlDIQueueSend(queues, QEMML_MESSAGE_BUFFERS, end, record, sizeof(qemml_bufferinfo));
        qemml_message* message = nullptr;
        MLpv* list = nullptr;
        qemml_buffer_take(queues, 'i', &message, nullptr, &list, nullptr, nullptr);
        mlDIMessageSetRoute(message, "c");
        qemml_buffer_advance(queues, 'i', message, QEMML_MESSAGE_BUFFERS);
    }
    for (std::size_t left = rRecords.size(); left > 0;) {
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        if (qemml_buffer_take(queues, 'x', &message, &type, &list, nullptr, nullptr) != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (type != static_cast<int>(QEMML_MESSAGE_BUFFERS))
            state.SkipWithError("a buffer failed in stage 'c'");
        qemml_buffer_advance(queues, 'x', message, type);
        --left;
    }
    int type = 0, size = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    while (mlDIQueueReceive(queues, &type, &list, &record, &size) == 0)
        qemml_free_renderinternal(&rPath.path, record);
    rRecords.clear();
}

void ScaleOurs(benchmark::State& state)
{
    Path path;
    Frame source(kInW, kInH, 30), dest(kOutW, kOutH, 0);
    int number = 0;
    for (auto _ : state) {
        std::vector<qemml_bufferinfo*> records;
        for (int i = 0; i < kBatch; ++i)
            records.push_back(Record(++number, source, dest));
        const auto start = std::chrono::steady_clock::now();
        PassThrough(path, records, state);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               kBatch);
    }
}

void ScalePeer(benchmark::State& state)
{
    Frame source(kInW, kInH, 30), dest(kOutW, kOutH, 0);
    SwsContext* context = sws_getContext(kInW, kInH, AV_PIX_FMT_RGBA, kOutW, kOutH, AV_PIX_FMT_RGBA, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
    const std::uint8_t* in[4] = {source.data};
    const int inPitch[4] = {kInW * 4};
    std::uint8_t* out[4] = {dest.data};
    const int outPitch[4] = {kOutW * 4};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            sws_scale(context, in, inPitch, 0, kInH, out, outPitch);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               kBatch);
    }
    sws_freeContext(context);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Scale1080to2160Ours", ScaleOurs)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Scale1080to2160Peer", ScalePeer)->UseManualTime()->Unit(benchmark::kMillisecond);
    return qembench::RunWithRatios(argc, argv);
}
