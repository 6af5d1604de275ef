// The software finalize stage 'f': its factory's watermark steps through the
// render library's embedder and the stand-in embedder library (which writes
// its marking order into the first four bytes of each frame), its other
// steps, and the stage thread's object on route bit 64.
#include "qemml/qemml_swfinalize.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_hwebuffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_software.h"
#include "render/QemRenderContext.h"
#include "render/QemWatermark.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Host {
    static inline std::atomic<int> live{0};
    static int32_t Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char*, const char*,
                            int32_t, int32_t, double, int32_t)
    {
        *memory = std::calloc(1, static_cast<std::size_t>(bytes));
        if (!*memory)
            return 0;
        *cookie = *memory;
        *size = bytes;
        ++live;
        return 1;
    }
    static int32_t Release(void* cookie)
    {
        if (cookie) {
            std::free(cookie);
            --live;
        }
        return 1;
    }
    static double Usage(int32_t, int32_t) { return 0.0; }
};

// The host's log: every line of the path.
struct HostLog {
    static inline std::mutex lock;
    static inline std::vector<std::string> lines;
    static int Callback(int, const char* text)
    {
        std::lock_guard<std::mutex> l(lock);
        lines.emplace_back(text);
        return 0;
    }
    static bool Has(const std::string& part)
    {
        std::lock_guard<std::mutex> l(lock);
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> l(lock);
        lines.clear();
    }
};

constexpr std::uint32_t kV210 = 0x02000000;
constexpr int kWidth = 48;
constexpr int kHeight = 8;
constexpr int kPitch = kWidth / 6 * 16;
constexpr std::int32_t kPayload = 0x5eed;

class Finalize : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFakeLibrary = dlopen(FAKE_WATERMARK_DIR "/libS_YUV_Embedder.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mFakeLibrary, nullptr);
        mEvent = reinterpret_cast<void (*)(int, int, const char*)>(dlsym(mFakeLibrary, "FakeWatermark_Event"));
        mCount = reinterpret_cast<int (*)(const char*)>(dlsym(mFakeLibrary, "FakeWatermark_Count"));
        ASSERT_TRUE(mEvent && mCount);
        std::snprintf(mPath->watermarkdir, sizeof mPath->watermarkdir, "%s", FAKE_WATERMARK_DIR);
        MLpv options[5] = {};
        options[0].param = ML_OPEN_QEM_MEMORY_VERSION_INT32;
        options[0].value.int32 = 2;
        options[1].param = ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER;
        options[1].value.pByte = reinterpret_cast<MLbyte*>(&Host::Allocate);
        options[2].param = ML_OPEN_QEM_MEMORY_RELEASE_POINTER;
        options[2].value.pByte = reinterpret_cast<MLbyte*>(&Host::Release);
        options[3].param = ML_OPEN_QEM_MEMORY_USAGE_POINTER;
        options[3].value.pByte = reinterpret_cast<MLbyte*>(&Host::Usage);
        ASSERT_TRUE(qemml_memory_init(mPath.get(), options));
        QemRenderConfig config{2, 0.0f, 0, nullptr};
        mPath->render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        ASSERT_NE(mPath->render, nullptr);
        mPath->logcallback = &HostLog::Callback;
        qemrender_set_callback(mPath->render, "error", reinterpret_cast<qemrender_function>(&qemml_log_error_text),
                               mPath.get());
        qemrender_set_callback(mPath->render, "trace", reinterpret_cast<qemrender_function>(&qemml_log_text),
                               mPath.get());
        ASSERT_EQ(mlDIQueueCreate(nullptr, 0, nullptr, &mPath->queues), 0);
    }
    void TearDown() override
    {
        mBuffers.clear();
        mFactory.reset();
        for (qemml_bufferinfo* r : mRecords) {
            qemml_free_renderinternal(mPath.get(), r);
            qemml_bufferinfo_free(r);
        }
        int type = 0, size = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (mlDIQueueReceive(mPath->queues, &type, &list, &record, &size) == 0) {
        }
        mlDIQueueDestroy(mPath->queues);
        qemrender_close(mPath->render);
        qemml_memory_exit(mPath.get());
        EXPECT_EQ(Host::live, 0);
        EXPECT_EQ(mCount("images"), 0);
        EXPECT_EQ(mCount("embedders"), 0);
        dlclose(mFakeLibrary);
    }

    qemml_image* Image(qemml_bufferinfo* record, std::uint8_t fill)
    {
        qemml_image* image = qemml_image_new(record);
        mFrames.emplace_back(static_cast<std::size_t>(kPitch) * kHeight, fill);
        image->vbufferaddr = mFrames.back().data();
        image->vbuffersize = kPitch * kHeight;
        image->width = kWidth;
        image->height = kHeight;
        image->pitch = kPitch;
        image->videomode = kV210;
        image->fps = 30;
        image->dropframe = 1;
        return image;
    }
    // One buffer with a watermark step from a filled source to a stored
    // destination.
    struct Frame {
        qemml_bufferinfo* record;
        qemml_image* source;
        qemml_image* dest;
        HweBuffer* step;
    };
    Frame Watermarked(int number, std::uint8_t fill)
    {
        qemml_bufferinfo* record = qemml_bufferinfo_new();
        record->bufferid = number;
        mRecords.push_back(record);
        Frame f{record, Image(record, fill), Image(record, 0), nullptr};
        f.source->flags = QEMML_SW_WATERMARK;
        f.source->swfinalize[0] = kPayload;
        f.source->swfinalize[1] = 4;
        qemml_render& step = record->renders[0];
        step.psource[0] = f.source;
        step.sourcecount = 1;
        step.pimagedest = f.dest;
        step.executor = QEMML_EXEC_FINALIZE;
        record->renderorder[0] = 0;
        record->renderordercount = 1;
        mBuffers.push_back(std::make_unique<HweBuffer>(mPath.get(), record, &step, static_cast<std::uint32_t>(number)));
        f.step = mBuffers.back().get();
        f.step->mState = 2;
        return f;
    }
    QemmlFactoryFinalize& Factory()
    {
        if (!mFactory)
            mFactory = std::make_unique<QemmlFactoryFinalize>(mPath.get());
        return *mFactory;
    }
    // Prepares, issues and polls one step to its end; the final result.
    int Run(HweBuffer& b)
    {
        QemmlFactoryFinalize& factory = Factory();
        factory.setHweBuffer(&b);
        int result = factory.PrepareData();
        if (result == 0) {
            b.mState = 3;
            result = factory.IssueOperations();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (result == HweBuffer::kPending && std::chrono::steady_clock::now() < deadline) {
                result = factory.PendingOperations();
                if (result == HweBuffer::kPending)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        factory.clearHweBuffer();
        return result;
    }
    static std::uint32_t Mark(const qemml_image* image)
    {
        std::uint32_t m = 0;
        std::memcpy(&m, image->vbufferaddr, sizeof m);
        return m;
    }

    void* mFakeLibrary = nullptr;
    void (*mEvent)(int, int, const char*) = nullptr;
    int (*mCount)(const char*) = nullptr;
    std::unique_ptr<qemml_path> mPath = std::make_unique<qemml_path>();
    std::unique_ptr<QemmlFactoryFinalize> mFactory;
    std::vector<qemml_bufferinfo*> mRecords;
    std::vector<std::unique_ptr<HweBuffer>> mBuffers;
    std::vector<std::vector<std::uint8_t>> mFrames;
};

}  // namespace

// The first watermark step sets the embedder up from its frame; the step has
// the watermark work alone, which copies and marks the stored frame. The
// payload stays out of the log.
TEST_F(Finalize, FirstFrameSetsUpTheEmbedder)
{
    HostLog::Clear();
    Frame f = Watermarked(1, 0x42);
    ASSERT_EQ(Run(*f.step), 0);
    EXPECT_TRUE(HostLog::Has(
        "QemmlFactoryFinalize::CheckEmbedder(1): setting up watermarking (V210(0x2000000) VeryLow 48 8 2997)"));
    EXPECT_FALSE(HostLog::Has("5eed"));
    EXPECT_FALSE(HostLog::Has("Created Operation"));
    ASSERT_EQ(f.step->mpOperations->mCount, 1);
    EXPECT_NE(dynamic_cast<QemWatermarkCivolutionWorker*>(f.step->mpOperations->mpItems[0]), nullptr);
    const auto r = Factory().embedder()->RunningParameters();
    EXPECT_EQ(r.streamType, 10);
    EXPECT_EQ(r.frameRate, 3);
    EXPECT_EQ(r.strength, 4);
    EXPECT_EQ(r.output, kPayload);
    EXPECT_EQ(Mark(f.dest), 1u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(f.dest->vbufferaddr)[4], 0x42);
    EXPECT_EQ(static_cast<const std::uint8_t*>(f.dest->vbufferaddr)[kPitch * kHeight - 1], 0x42);
    EXPECT_EQ(f.dest->pcf.floatvalid, 0);
}

// A changed payload ends watermarking for the run; a frame whose images do
// not match fails alone.
TEST_F(Finalize, MismatchesAndInvalidation)
{
    HostLog::Clear();
    Frame a = Watermarked(1, 1);
    ASSERT_EQ(Run(*a.step), 0);
    Frame tall = Watermarked(2, 2);
    tall.dest->height = kHeight / 2;
    EXPECT_EQ(Run(*tall.step), 3);
    EXPECT_TRUE(HostLog::Has("QemmlFactoryFinalize::CreateWatermarker(2): dest and source parameters do not match"));
    Frame noStore = Watermarked(3, 3);
    noStore.dest->vbufferaddr = nullptr;
    EXPECT_EQ(Run(*noStore.step), 3);
    EXPECT_TRUE(HostLog::Has("CreateWatermarker(3): no stored frame to watermark"));
    EXPECT_TRUE(Factory().watermarkValid());
    Frame b = Watermarked(4, 4);
    ASSERT_EQ(Run(*b.step), 0);
    EXPECT_EQ(Mark(b.dest), 2u);
    Frame changed = Watermarked(5, 5);
    changed.source->swfinalize[0] = kPayload + 1;
    EXPECT_EQ(Run(*changed.step), 3);
    EXPECT_TRUE(HostLog::Has(
        "QemmlFactoryFinalize::CheckEmbedder(5): image and/or watermarking parameters no longer match running sequence"));
    EXPECT_FALSE(Factory().watermarkValid());
    Frame after = Watermarked(6, 6);
    EXPECT_EQ(Run(*after.step), 3);
    EXPECT_TRUE(HostLog::Has("QemmlFactoryFinalize::CreateWatermarker(6): watermarking was invalidated"));
}

// Storage modes and frame rates of the first frame.
TEST_F(Finalize, StorageModesAndFrameRates)
{
    struct Case {
        std::uint32_t mode;
        std::int32_t fps;
        std::int32_t dropframe;
        int result;
        const char* text;
        std::int32_t streamType;
        std::int32_t frameRate;
    };
    const Case cases[] = {
        {0x00040000, 30, 1, 3, "unhandled storagemode for watermarking 0x40000", -1, -1},
        {kV210, 23, 0, 0, "GetEmbedderParametersFromImage(1): unhandled framerate 23", 10, 9},
        {0x090b0000 | 0x80000000u, 60, 0, 0, "(RGB16(0x890b0000) VeryLow 48 8 6000)", 15, 8},
        {0x29040000, 24, 1, 0, "(RGB10Lin(0x29040000) VeryLow 48 8 2398)", 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HostLog::Clear();
        mBuffers.clear();
        mFactory.reset();
        Frame f = Watermarked(1, 7);
        f.source->videomode = f.dest->videomode = c.mode;
        f.source->fps = c.fps;
        f.source->dropframe = c.dropframe;
        EXPECT_EQ(Run(*f.step), c.result);
        EXPECT_TRUE(HostLog::Has(c.text));
        EXPECT_EQ(Factory().watermarkValid(), c.result == 0);
        if (c.result == 0) {
            const auto r = Factory().embedder()->RunningParameters();
            EXPECT_EQ(r.streamType, c.streamType);
            EXPECT_EQ(r.frameRate, c.frameRate);
        }
    }
}

// The library reports that the stream is marked already: the buffer's
// watermark status word becomes 9.
TEST_F(Finalize, AlreadyMarkedStatus)
{
    Frame a = Watermarked(1, 1);
    ASSERT_EQ(Run(*a.step), 0);
    EXPECT_EQ(a.record->windowreply, 0);
    mEvent(2, 9, "stream carries a mark");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int32_t type = 4;
    while (type == 4 && std::chrono::steady_clock::now() < deadline) {
        Factory().embedder()->RecordedEvent(&type, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Frame b = Watermarked(2, 2);
    ASSERT_EQ(Run(*b.step), 0);
    EXPECT_EQ(b.record->windowreply, 9);
}

// A library that cannot be loaded fails the first step and every later one.
TEST_F(Finalize, EmbedderThatCannotLoad)
{
    HostLog::Clear();
    std::snprintf(mPath->watermarkdir, sizeof mPath->watermarkdir, "%s", "/nonexistent-watermark-folder");
    Frame a = Watermarked(1, 1);
    EXPECT_EQ(Run(*a.step), 3);
    EXPECT_TRUE(HostLog::Has("QemmlFactoryFinalize::CheckEmbedder(1): watermarking embedder invalid"));
    Frame b = Watermarked(2, 2);
    EXPECT_EQ(Run(*b.step), 3);
    EXPECT_TRUE(HostLog::Has("CreateWatermarker(2): watermarking was invalidated"));
}

// A step without watermark request is processed as in stage 'c', with an
// information line for each import, scaling and export work.
TEST_F(Finalize, OtherStepsAsInTheSoftwareStage)
{
    HostLog::Clear();
    Frame f = Watermarked(1, 9);
    f.source->flags = 0;
    f.source->videomode = f.dest->videomode = 0x00010000;  // 8-bit RGBA
    f.source->pitch = f.dest->pitch = kWidth * 4;
    f.source->height = f.dest->height = 2;
    f.dest->transfermarks = 0x20000;
    ASSERT_EQ(Run(*f.step), 0);
    EXPECT_EQ(f.step->mpOperations->mCount, 3);
    EXPECT_TRUE(HostLog::Has("QemmlFactoryFinalize::CreateImport(1): Created Operation QemRenderImport"));
    EXPECT_TRUE(HostLog::Has("QemmlFactoryFinalize::CreateScaler(1): Created Operation Scaler/Resize"));
    EXPECT_TRUE(HostLog::Has("QemmlFactoryFinalize::CreateExport(1): Created Operation QemRenderExport"));
    EXPECT_EQ(mCount("embedders"), 0);
}

// Stage 'f' on its thread object: watermark steps of three buffers, one of
// them failed earlier on its route, pass on in order and marked.
TEST_F(Finalize, StageMarksBuffersInOrder)
{
    std::vector<Frame> frames;
    for (int n = 1; n <= 3; ++n) {
        frames.push_back(Watermarked(n, static_cast<std::uint8_t>(n)));
        MLpv end[1] = {};
        ASSERT_EQ(mlDIQueueSend(mPath->queues, QEMML_MESSAGE_BUFFERS, end, frames.back().record,
                                sizeof(qemml_bufferinfo)),
                  0);
        qemml_message* message = nullptr;
        MLpv* list = nullptr;
        ASSERT_EQ(qemml_buffer_take(mPath->queues, 'i', &message, nullptr, &list, nullptr, nullptr), 0);
        mlDIMessageSetRoute(message, "f");
        qemml_buffer_advance(mPath->queues, 'i', message,
                             n == 2 ? static_cast<int>(ML_BUFFERS_FAILED) : static_cast<int>(QEMML_MESSAGE_BUFFERS));
    }
    mBuffers.clear();
    mRecords.clear();  // the messages own them now
    QemmlSoftware stage(mPath.get(), 0, QEMML_EXEC_FINALIZE);
    ASSERT_TRUE(stage.valid());
    std::atomic<std::int32_t> running{1};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(stage.intake(true));
    running = 0;
    stage.execute(&running);
    std::vector<std::pair<int, int>> got;
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    while (qemml_buffer_take(mPath->queues, 'x', &message, &type, &list, &record, nullptr) == 0) {
        got.emplace_back(record->bufferid, type);
        qemml_free_renderinternal(mPath.get(), record);
        qemml_buffer_advance(mPath->queues, 'x', message, type);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(1, static_cast<int>(QEMML_MESSAGE_BUFFERS)));
    EXPECT_EQ(got[1], std::make_pair(2, static_cast<int>(ML_BUFFERS_FAILED)));
    EXPECT_EQ(got[2], std::make_pair(3, static_cast<int>(QEMML_MESSAGE_BUFFERS)));
    EXPECT_EQ(Mark(frames[0].dest), 1u);
    EXPECT_EQ(Mark(frames[2].dest), 2u);
}
