// The deinterlace stage 'j' on a path with a render library context, a
// queue set and a counting host allocator: the state walk of one buffer,
// the motion-adaptive wait and its flush, two steps of one buffer, refusals
// and the worker thread stopping while buffers arrive.
#include "qemml/qemml_deinterlace.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "render/QemRenderContext.h"
#include "render/QemRenderWork.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The host's memory manager: thread-safe and counting.
struct Host {
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> releases{0};
    static int32_t Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char*, const char*,
                            int32_t, int32_t, double, int32_t)
    {
        *memory = std::malloc(static_cast<std::size_t>(bytes));
        if (!*memory)
            return 0;
        *cookie = *memory;
        *size = bytes;
        ++live;
        return 1;
    }
    static int32_t Release(void* cookie)
    {
        ++releases;
        if (cookie) {
            std::free(cookie);
            --live;
        }
        return 1;
    }
    static double Usage(int32_t, int32_t) { return 0.0; }
};

constexpr std::uint32_t kRgba8 = 0x00010000;  // 8-bit RGBA, 4 bytes a pixel
constexpr int kWidth = 16;
constexpr int kHeight = 12;

// A render context whose workers never start: the test runs its jobs.
class ManualRender {
public:
    ManualRender() : mContext(new QemRenderContext(2)) {}
    ~ManualRender() { qemrender_close(mContext); }
    operator QemRenderContext*() const { return mContext; }
    void RunAll()
    {
        bool found = false;
        while (QemRenderJob* job = mContext->FindJob(found, 1)) {
            auto* work = static_cast<QemRenderWorkCPU*>(job->Work());
            job->Run();
            bool signal = false;
            work->JobDone(job, &signal);
            if (signal)
                mContext->SignalFinished(work);
        }
    }

private:
    QemRenderContext* mContext;
};

struct Returned {
    int number;
    int type;
};

class QemmlDeinterlaceStage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Host::live = 0;
        Host::releases = 0;
        ASSERT_EQ(mlDIQueueCreate(nullptr, 0, nullptr, &mPath->queues), 0);
    }
    void TearDown() override
    {
        mStage.reset();
        qemrender_close(mPath->render);
        mPath->render = nullptr;
        // The replies are received as a host would before the set goes.
        int type = 0, size = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (mlDIQueueReceive(mPath->queues, &type, &list, &record, &size) == 0) {
        }
        mlDIQueueDestroy(mPath->queues);
        qemml_memory_exit(mPath.get());
        EXPECT_EQ(Host::live, 0);
    }
    // The path's memory: the host manager, or the plain interface.
    void Open(QemRenderContext* render, bool host = true)
    {
        MLpv options[5] = {};
        options[0].param = ML_OPEN_QEM_MEMORY_VERSION_INT32;
        options[0].value.int32 = 2;
        options[1].param = ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER;
        options[1].value.pByte = reinterpret_cast<MLbyte*>(&Host::Allocate);
        options[2].param = ML_OPEN_QEM_MEMORY_RELEASE_POINTER;
        options[2].value.pByte = reinterpret_cast<MLbyte*>(&Host::Release);
        options[3].param = ML_OPEN_QEM_MEMORY_USAGE_POINTER;
        options[3].value.pByte = reinterpret_cast<MLbyte*>(&Host::Usage);
        ASSERT_TRUE(qemml_memory_init(mPath.get(), host ? options : nullptr));
        mPath->render = render;
        qemrender_set_callback(render, "malloc",
                               reinterpret_cast<qemrender_function>(&qemml_render_malloc_callback), mPath.get());
        qemrender_set_callback(render, "free", reinterpret_cast<qemrender_function>(&qemml_render_free_callback),
                               mPath.get());
        mStage = std::make_unique<QemmlDeinterlace>(mPath.get(), 0);
        mStage->setClock([this] { return mNow; });
    }
    QemRenderContext* Inline()
    {
        QemRenderConfig config{0, 0.0f, 0, nullptr};
        return qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    }

    // A stored 8-bit RGBA frame whose line y holds the value 10 + y.
    std::vector<std::uint8_t>& Frame(int seed)
    {
        mFrames.emplace_back(std::make_unique<std::vector<std::uint8_t>>(kWidth * kHeight * 4));
        std::vector<std::uint8_t>& f = *mFrames.back();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth * 4; ++x)
                f[y * kWidth * 4 + x] = static_cast<std::uint8_t>(10 * seed + y);
        return f;
    }

    // A buffer with steps deinterlace steps from one source to their own
    // destinations, routed to 'j'.
    void Send(int number, int method, bool flushEnable, int steps = 1, int option = 0)
    {
        qemml_bufferinfo* record = qemml_bufferinfo_new();
        ASSERT_NE(record, nullptr);
        record->bufferid = number;
        record->realvalueflag = flushEnable ? 1 : 0;
        record->flushgeneration = mPath->flushgeneration.load();
        qemml_image* source = qemml_image_new(record);
        std::vector<std::uint8_t>& frame = Frame(number);
        source->vbufferaddr = frame.data();
        source->vbuffersize = static_cast<std::int32_t>(frame.size());
        source->width = kWidth;
        source->height = kHeight;
        source->pitch = kWidth * 4;
        source->videomode = kRgba8;
        source->colourcode = 1;
        source->deinterlace[0] = method;
        source->deinterlace[1] = option;
        for (int s = 0; s < steps; ++s) {
            qemml_image* d = qemml_image_new(record);
            d->width = kWidth;
            d->height = kHeight;
            d->pitch = kWidth * 4;
            d->videomode = kRgba8;
            d->colourcode = 1;
            d->transfermarks = 0x2000000;
            qemml_render& step = record->renders[s];
            step.psource[0] = source;
            step.pimagedest = d;
            step.sourcecount = 1;
            step.executor = 16;
            record->renderorder[s] = s;
        }
        record->renderordercount = steps;
        MLpv end[1] = {};
        ASSERT_EQ(mlDIQueueSend(mPath->queues, QEMML_MESSAGE_BUFFERS, end, record, sizeof(qemml_bufferinfo)), 0);
        qemml_message* message = nullptr;
        MLpv* list = nullptr;
        ASSERT_EQ(qemml_buffer_take(mPath->queues, 'i', &message, nullptr, &list, nullptr, nullptr), 0);
        mlDIMessageSetRoute(message, "j");
        qemml_buffer_advance(mPath->queues, 'i', message, QEMML_MESSAGE_BUFFERS);
    }

    // Buffers that left the stage, in order; their stored outputs are
    // checked by check before their memory is released.
    template <class Check>
    std::vector<Returned> Collect(Check check)
    {
        std::vector<Returned> out;
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (qemml_buffer_take(mPath->queues, 'x', &message, &type, &list, &record, nullptr) == 0) {
            out.push_back({record->bufferid, type});
            check(record);
            qemml_free_renderinternal(mPath.get(), record);
            qemml_buffer_advance(mPath->queues, 'x', message, type);
        }
        return out;
    }
    std::vector<Returned> Collect()
    {
        return Collect([](qemml_bufferinfo*) {});
    }
    void Pass(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            mStage->intake(true);
            mStage->stateCheck();
        }
    }

    std::unique_ptr<qemml_path> mPath = std::make_unique<qemml_path>();
    std::unique_ptr<QemmlDeinterlace> mStage;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> mFrames;
    double mNow = 100.0;
};

// Line y of an exported destination comes from source line from(y).
template <class From>
void ExpectLines(const qemml_bufferinfo* record, int number, From from)
{
    const qemml_image& d = record->images[1];
    ASSERT_NE(d.vbufferaddr, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(d.vbufferaddr);
    for (int y = 0; y < kHeight; ++y)
        EXPECT_EQ(bytes[y * kWidth * 4 + 5], 10 * number + from(y)) << "buffer " << number << " line " << y;
}

TEST_F(QemmlDeinterlaceStage, MethodZeroStateWalk)
{
    ManualRender render;
    Open(render);
    Send(1, 0, true);
    auto run = [&] { render.RunAll(); };
    Pass();
    ASSERT_NE(mStage->head(), nullptr);
    EXPECT_EQ(mStage->head()->mState, DeinterlaceBuffer::kImportRunning);
    run();
    Pass();
    EXPECT_EQ(mStage->head()->mState, DeinterlaceBuffer::kRunning);
    run();
    Pass();
    EXPECT_EQ(mStage->head()->mState, DeinterlaceBuffer::kExportRunning);
    EXPECT_TRUE(Collect().empty());
    run();
    Pass();
    EXPECT_TRUE(mStage->empty());
    const std::vector<Returned> out = Collect([](qemml_bufferinfo* r) {
        ExpectLines(r, 1, [](int y) { return y & ~1; });
        EXPECT_EQ(r->images[0].pcf.host[QEMML_HOST_FLOAT].address, nullptr);  // float frames released
    });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, QEMML_MESSAGE_BUFFERS);
    // The manual context closes itself.
    mStage.reset();
    mPath->render = nullptr;
}

TEST_F(QemmlDeinterlaceStage, MotionAdaptiveHoldsOneBufferBack)
{
    Open(Inline());
    // Flush-enable set: each buffer waits for its successor.
    Send(1, 1, true);
    Pass(3);
    EXPECT_EQ(mStage->head()->mState, DeinterlaceBuffer::kStart);
    EXPECT_TRUE(Collect().empty());
    Send(2, 1, true);
    Pass(3);
    std::vector<Returned> out = Collect();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 1);
    Send(3, 1, true);
    Pass(3);
    out = Collect();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 2);
    // No buffer 4: buffer 3 is flushed once 3 seconds have passed.
    mNow += 2.9;
    Pass(2);
    EXPECT_TRUE(Collect().empty());
    mNow += 0.2;
    Pass(2);
    out = Collect();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 3);
    EXPECT_EQ(out[0].type, QEMML_MESSAGE_BUFFERS);
    // Flush-enable clear: flushed on the pass after joining, no successor.
    Send(4, 1, false);
    Pass(3);
    out = Collect();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 4);
    EXPECT_EQ(out[0].type, QEMML_MESSAGE_BUFFERS);
}

TEST_F(QemmlDeinterlaceStage, TwoStepsTwoContextsFloatFramesFreedOnce)
{
    QemRenderConfig config{3, 0.0f, 0, nullptr};
    Open(qemrender_init(QEMRENDER_CONFIG_VERSION, &config));
    Send(1, 2, true, 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Returned> out;
    while (out.empty() && std::chrono::steady_clock::now() < deadline) {
        Pass();
        out = Collect([](qemml_bufferinfo* r) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(r->images[i].pcf.host[QEMML_HOST_FLOAT].address, nullptr);
            // The filter keeps a vertical ramp; the bottom line, missing in
            // the even field, repeats the kept line above it.
            ExpectLines(r, 1, [](int y) { return y < kHeight - 1 ? y : y - 1; });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, QEMML_MESSAGE_BUFFERS);
    EXPECT_EQ(mStage->contextCount(), 2u);
}

TEST_F(QemmlDeinterlaceStage, RefusedBuffers)
{
    struct Case {
        const char* what;
        bool host;
        int option;
        bool flush;
        int type;
        double wait;
    } cases[] = {
        {"plain memory interface", false, 0, false, ML_BUFFERS_FAILED, 0.0},
        {"option 1", true, 1, false, ML_BUFFERS_FAILED, 3.1},
        {"option 2", true, 2, false, ML_BUFFERS_FAILED, 3.1},
        {"flushed by the host", true, 0, true, ML_BUFFERS_ABORTED, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        mPath = std::make_unique<qemml_path>();
        SetUp();
        Open(Inline(), c.host);
        QemLog::Capture capture;
        Send(7, 0, true, 1, c.option);
        if (c.flush)
            ++mPath->flushgeneration;
        Pass(3);
        mNow += c.wait;
        Pass(4);
        const std::vector<Returned> out = Collect();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, c.type);
        if (!c.host) {
            EXPECT_TRUE(capture.HasPart("no host memory manager on the path, buffer failed"));
        }
        if (c.option != 0) {
            EXPECT_TRUE(capture.HasPart("QemmlDeinterlace::deinterlacestart(7): error deinterlacing buffer"));
        }
    }
}

TEST_F(QemmlDeinterlaceStage, FieldOrderOverrides)
{
    qemml_bufferinfo buffer;
    qemml_image source;
    qemml_render step;
    step.psource[0] = &source;
    step.sourcecount = 1;
    // Without an override the buffer's raster flags decide; an override
    // follows the source's frame type whatever the raster says.
    const struct {
        int override;
        int frametype;
        std::uint32_t raster;
        int flag;
    } cases[] = {{1, 21, 0, 1},
                 {1, 0, QEMML_RASTER_FIELD2FIRST, 0},
                 {2, 21, QEMML_RASTER_VIDEOFIELD2, 0},
                 {2, 0, 0, 1},
                 {0, 21, 0, 0},
                 {0, 0, QEMML_RASTER_VIDEOFIELD2, 1},
                 {0, 0, QEMML_RASTER_IMAGEFIELD2, 1},
                 {0, 21, 0x7fff7fff, 0}};
    for (const auto& c : cases) {
        source.deinterlace[2] = c.override;
        source.frametype = c.frametype;
        buffer.rasterflags = c.raster;
        EXPECT_EQ(QemmlDeinterlace::fieldorder(&buffer, &step), c.flag)
            << c.override << " " << c.frametype << " " << std::hex << c.raster;
    }
}

TEST_F(QemmlDeinterlaceStage, StopWhileBuffersArrive)
{
    QemRenderConfig config{2, 0.0f, 0, nullptr};
    Open(qemrender_init(QEMRENDER_CONFIG_VERSION, &config));
    mStage.reset();
    std::atomic<std::int32_t> running{1};
    std::int64_t result = -1;
    std::thread worker([&] { result = DeinterlaceThread(mPath.get(), &running, 0); });
    std::vector<Returned> out;
    for (int n = 1; n <= 4; ++n)
        Send(n, n % 3, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.empty() && std::chrono::steady_clock::now() < deadline) {
        out = Collect();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(out.empty());
    const std::size_t before = out.size();
    // Stop while more buffers arrive: queued records finish, later buffers
    // fail, and the thread ends once its queue is empty.
    running = 0;
    for (int n = 5; n <= 8; ++n)
        Send(n, n % 3, false);
    worker.join();
    EXPECT_EQ(result, 0);
    for (const Returned& r : Collect())
        out.push_back(r);
    // Buffers that the stopped thread never took fail as the stage's next
    // intake would fail them.
    mStage = std::make_unique<QemmlDeinterlace>(mPath.get(), 1);
    while (mStage->intake(false)) {
    }
    for (const Returned& r : Collect())
        out.push_back(r);
    ASSERT_EQ(out.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i].number, i + 1);
        // Buffers back before the stop were deinterlaced; later ones either
        // finished as queued records or were taken after the stop and failed.
        const bool done = out[i].type == QEMML_MESSAGE_BUFFERS;
        EXPECT_TRUE(done || (static_cast<std::size_t>(i) >= before && out[i].type == ML_BUFFERS_FAILED))
            << i + 1 << " " << out[i].type;
    }
}

}  // namespace
