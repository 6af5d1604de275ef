// Stage 't' of a buffer's route, the processing-framework bridge:
// - FillReturn<Dumps>: buffers of a 1080p 8-bit RGBA frame into a frame of
//   the same size pass through stage 't' with a render service that renders
//   nothing: the push thread fills each render message (operation, source
//   and sink nodes, tree dump), the pop thread returns it (return line, tree
//   dump) and the queue set restores host order. "On": a log handler takes
//   every line; "Off": no handler, the lines are made and dropped. Time per
//   buffer, to be read against the 16.7 ms frame period.
// - Scale1080to720: 1080p 8-bit RGBA frames scaled to 720p with the cubic
//   filter through stage 't' and the render manager on the CPUs (eight in
//   flight) against libswscale's bicubic RGBA scaler on the same frames, one
//   frame after the other on one thread. Both wall time per frame.
// Ours and the peer run interleaved (RunWithRatios); the ratios print last.
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/ColorFormat.h"
#include "pcf/pcf/ImageFormat.h"
#include "platform/qemlog/QemLog.h"
#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_pcf.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "testing/pcf/HostMemoryPool.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace PCF = ProcessingCoreFramework;

constexpr int kBatch = 16;
constexpr std::uint32_t kRgba8 = 0x00010000;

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

// A render service that hands every message back at once, unrendered.
class NoRender final : public QemmlPCF::RenderService {
public:
    bool IsValid() const override { return true; }
    bool IssueRenderMessage(const PCF::RenderMessage& rMessage) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mShut)
            return false;
        mDone.push_back(rMessage);
        mCond.notify_one();
        return true;
    }
    bool QueryRenderMessage(PCF::RenderMessage& rMessage) override
    {
        std::unique_lock<std::mutex> guard(mLock);
        mCond.wait(guard, [this] { return !mDone.empty() || mShut; });
        if (mDone.empty())
            return false;
        rMessage = mDone.front();
        mDone.erase(mDone.begin());
        return true;
    }
    bool Flush() override { return true; }
    bool ShutDown() override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mShut = true;
        mCond.notify_all();
        return true;
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    std::vector<PCF::RenderMessage> mDone;
    bool mShut = false;
};

qemtest::HostMemory& Host()
{
    static qemtest::HostMemory host(1ull << 30);
    return host;
}

// A path with a queue set and the working format of the bridge.
struct Path {
    Path()
    {
        path.workingimageformat = PCF::ImageFormat(1920, 1080);
        path.workingcolorformat = PCF::ColorFormat::CreateColorFormatRec709RGB();
        mlDIQueueCreate(nullptr, 0, nullptr, &path.queues);
    }
    ~Path()
    {
        int type = 0, size = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (mlDIQueueReceive(path.queues, &type, &list, &record, &size) == 0)
            qemml_free_renderinternal(&path, record);
        mlDIQueueDestroy(path.queues);
    }
    qemml_path path;
};

qemml_image* Image(qemml_bufferinfo* record, const Frame& frame, std::uint32_t marks)
{
    qemml_image* image = qemml_image_new(record);
    image->vbufferaddr = frame.data;
    image->vbuffersize = static_cast<std::int32_t>(frame.bytes);
    image->width = frame.width;
    image->height = frame.height;
    image->pitch = frame.width * 4;
    image->videomode = kRgba8;
    image->pixelaspect = 1.0;
    image->colorformat = PCF::ColorFormat::CreateColorFormatRec709RGB();
    image->transfermarks = marks;
    return image;
}

// A buffer whose one step scales source into dest with the cubic filter.
qemml_bufferinfo* Record(int number, const Frame& source, const Frame& dest)
{
    auto* record = new qemml_bufferinfo();
    record->bufferid = number;
    qemml_image* in = Image(record, source, 0x4);  // read by stage 't'
    qemml_image* out = Image(record, dest, 0x40000);  // delivered by stage 't'
    in->flags = 0x200;
    in->geometry.value2c = 0x00090000;  // cubic
    in->geometry.scalex = static_cast<double>(dest.width) / source.width;
    in->geometry.scaley = static_cast<double>(dest.height) / source.height;
    qemml_render& step = record->renders[0];
    step.psource[0] = in;
    step.pimagedest = out;
    step.sourcecount = 1;
    step.executor = QEMML_EXEC_PCF;
    record->renderorder[0] = 0;
    record->renderordercount = 1;
    return record;
}

// Sends the records through 't' and waits until all have left the route.
void PassThrough(Path& rPath, std::vector<qemml_bufferinfo*>& rRecords)
{
    mlDIQueue* queues = rPath.path.queues;
    for (qemml_bufferinfo* record : rRecords) {
        record->flushgeneration = rPath.path.flushgeneration.load();
        MLpv end[1] = {};
        mlDIQueueSend(queues, QEMML_MESSAGE_BUFFERS, end, record, sizeof(qemml_bufferinfo));
        qemml_message* message = nullptr;
        MLpv* list = nullptr;
        qemml_buffer_take(queues, 'i', &message, nullptr, &list, nullptr, nullptr);
        mlDIMessageSetRoute(message, "t");
        qemml_buffer_advance(queues, 'i', message, QEMML_MESSAGE_BUFFERS);
    }
    for (std::size_t left = rRecords.size(); left > 0;) {
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        if (qemml_buffer_take(queues, 'x', &message, &type, &list, nullptr, nullptr) != 0) {
            std::this_thread::yield();
            continue;
        }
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

void CountLine(int, int, const char*, const char*, const char*, int, const char*, QemCore::LogTime) {}

void FillReturn(benchmark::State& state, bool dumps)
{
    std::unique_ptr<QemCore::SetLogHandler> handler;
    if (dumps)
        handler = std::make_unique<QemCore::SetLogHandler>(&CountLine);
    Path path;
    Frame source(1920, 1080, 30), dest(1920, 1080, 0);
    QemmlPCF::QemmlPCFManager manager(&path.path, QemmlPCF::BuildRenderConfig(0.0), &Host().Manager(),
                                      std::make_unique<NoRender>());
    int number = 0;
    for (auto _ : state) {
        std::vector<qemml_bufferinfo*> records;
        for (int i = 0; i < kBatch; ++i)
            records.push_back(Record(++number, source, dest));
        const auto start = std::chrono::steady_clock::now();
        PassThrough(path, records);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               kBatch);
    }
    manager.Shutdown();
}

void ScaleOurs(benchmark::State& state)
{
    Path path;
    Frame source(1920, 1080, 30), dest(1280, 720, 0);
    QemmlPCF::QemmlPCFManager manager(&path.path, QemmlPCF::BuildRenderConfig(0.0), &Host().Manager());
    int number = 0;
    for (auto _ : state) {
        std::vector<qemml_bufferinfo*> records;
        for (int i = 0; i < kBatch; ++i)
            records.push_back(Record(++number, source, dest));
        const auto start = std::chrono::steady_clock::now();
        PassThrough(path, records);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               kBatch);
    }
    manager.Shutdown();
}

void ScalePeer(benchmark::State& state)
{
    Frame source(1920, 1080, 30), dest(1280, 720, 0);
    SwsContext* context = sws_getContext(1920, 1080, AV_PIX_FMT_RGBA, 1280, 720, AV_PIX_FMT_RGBA, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
    const std::uint8_t* in[4] = {source.data};
    const int inPitch[4] = {1920 * 4};
    std::uint8_t* out[4] = {dest.data};
    const int outPitch[4] = {1280 * 4};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            sws_scale(context, in, inPitch, 0, 1080, out, outPitch);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               kBatch);
    }
    sws_freeContext(context);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("FillReturnDumpsOn", FillReturn, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FillReturnDumpsOff", FillReturn, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Scale1080to720Ours", ScaleOurs)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Scale1080to720Peer", ScalePeer)->UseManualTime()->Unit(benchmark::kMillisecond);
    std::printf("FillReturnDumpsOn, FillReturnDumpsOff: no peer (stage 't' with a no-op render: our own cost per "
                "buffer)\n");
    return qembench::RunWithRatios(argc, argv);
}
