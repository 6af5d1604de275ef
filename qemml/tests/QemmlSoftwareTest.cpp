// The software stages' step processing on a path with a counting host
// allocator and the real render library: HweBuffer memory and operation
// lists, the factories' creation chain, issue and poll, and the builders'
// choices, with rendered results compared to the same works run directly.
#include "qemml/qemml_hwebuffer.h"
#include "qemml/qemml_swfactory.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_deinterlace.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_route.h"
#include "qemml/qemml_software.h"
#include "render/QemRender3dLut.h"
#include "render/QemRenderContext.h"
#include "render/QemRenderCrop.h"
#include "render/QemRenderImportExport.h"
#include "render/QemRenderOperation.h"
#include "render/QemRenderScaler.h"
#include "render/QemRenderWarper.h"
#include "render/QemRenderWipe.h"
#include "render/QemRenderWork.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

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
    static inline std::atomic<bool> refuse{false};
    static int32_t Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char*, const char*,
                            int32_t, int32_t, double, int32_t)
    {
        if (refuse)
            return 0;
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

constexpr std::uint32_t kRgba8 = 0x00010000;  // 8-bit RGBA, 4 bytes a pixel

// A work that only records a constructor result.
class ResultWork : public QemRenderWorkCPU {
public:
    ResultWork(QemRenderContext* context, int code) : QemRenderWorkCPU(context) { SetResult(code); }
};

// A work that holds one worker thread until it is released (or 20 s have
// passed), so that works queued behind it on a one-thread context stay
// pending for as long as a test needs.
class Blocker : public QemRenderWorkSlice {
public:
    explicit Blocker(QemRenderContext* context) : QemRenderWorkSlice(context, 1)
    {
        Split();
        Queue(1);
    }
    ~Blocker() override
    {
        Release();
        Execute();
    }
    void RenderSlice(int, int) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!mReleased && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Release() { mReleased = true; }

private:
    std::atomic<bool> mReleased{false};
};

// Polls a condition for up to a minute.
template <class F>
bool WaitFor(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The path's log callback, which alone gets the stage's information lines.
struct PathLog {
    static inline std::mutex lock;
    static inline std::vector<std::string> lines;
    static int Callback(int, const char* text)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.emplace_back(text);
        return 0;
    }
    static int Count(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(part) != std::string::npos;
        return n;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
};

template <class T>
int CountOf(HweBuffer& b)
{
    int n = 0;
    for (int i = 0; i < b.mpOperations->mCount; ++i)
        n += dynamic_cast<T*>(b.mpOperations->mpItems[i]) != nullptr;
    return n;
}

class SoftwareStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        Host::live = 0;
        Host::refuse = false;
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
        mRecord = qemml_bufferinfo_new();
        ASSERT_NE(mRecord, nullptr);
        mRecord->bufferid = 7;
    }
    void TearDown() override
    {
        mBuffers.clear();
        if (mRecord) {
            qemml_free_renderinternal(mPath.get(), mRecord);
            qemml_bufferinfo_free(mRecord);
        }
        if (mPath->render)
            qemrender_close(mPath->render);
        qemml_memory_exit(mPath.get());
        EXPECT_EQ(Host::live, 0);
    }
    void Render(int threads)
    {
        QemRenderConfig config{threads, 0.0f, 0, nullptr};
        mPath->render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        ASSERT_NE(mPath->render, nullptr);
    }
    // An 8-bit RGBA picture whose pixel (x, y) holds x, y, x + y, 255.
    qemml_image* Picture(int width, int height)
    {
        qemml_image* image = qemml_image_new(mRecord);
        mFrames.emplace_back(static_cast<std::size_t>(width) * height * 4);
        std::vector<std::uint8_t>& f = mFrames.back();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &f[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x + y);
                p[3] = 255;
            }
        image->vbufferaddr = f.data();
        image->vbuffersize = static_cast<std::int32_t>(f.size());
        Shape(image, width, height);
        return image;
    }
    void Shape(qemml_image* image, int width, int height)
    {
        image->width = width;
        image->height = height;
        image->pitch = width * 4;
        image->videomode = kRgba8;
        image->colourcode = 0;
    }
    // A destination left in stored form by stage 'c'.
    qemml_image* Output(int width, int height)
    {
        qemml_image* image = qemml_image_new(mRecord);
        Shape(image, width, height);
        image->transfermarks = 0x20000;
        return image;
    }
    HweBuffer& Step(std::vector<qemml_image*> sources, qemml_image* dest)
    {
        qemml_render& step = mRecord->renders[mSteps++];
        for (std::size_t i = 0; i < sources.size(); ++i)
            step.psource[i] = sources[i];
        step.sourcecount = static_cast<std::int32_t>(sources.size());
        step.pimagedest = dest;
        mBuffers.push_back(std::make_unique<HweBuffer>(mPath.get(), mRecord, &step, 7));
        mBuffers.back()->mState = 2;
        return *mBuffers.back();
    }
    // Prepares, issues and polls one step to its end; the final result.
    int Run(QemmlFactory& factory, HweBuffer& b)
    {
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

    std::unique_ptr<qemml_path> mPath = std::make_unique<qemml_path>();
    qemml_bufferinfo* mRecord = nullptr;
    int mSteps = 0;
    std::vector<std::unique_ptr<HweBuffer>> mBuffers;
    std::vector<std::vector<std::uint8_t>> mFrames;
};

}  // namespace

TEST_F(SoftwareStep, AllocatesOnlyWhatIsMissing)
{
    mFrames.reserve(8);
    qemml_image* src = Picture(64, 48);
    qemml_image* withStore = Output(64, 48);
    std::uint8_t store[64 * 48 * 4];
    withStore->vbufferaddr = store;
    qemml_image* plain = qemml_image_new(mRecord);
    Shape(plain, 64, 48);
    qemml_image* fresh = Output(64, 48);

    HweBuffer& a = Step({src}, withStore);
    EXPECT_EQ(a.allocateImport(), 0);
    EXPECT_EQ(a.allocateExport(), 0);
    EXPECT_EQ(withStore->vbufferaddr, store);  // no temp buffer
    EXPECT_EQ(withStore->pcf.host[QEMML_HOST_TEMP].address, nullptr);
    EXPECT_NE(withStore->pcf.host[QEMML_HOST_FLOAT].address, nullptr);
    EXPECT_EQ(withStore->pcf.host[QEMML_HOST_FLOAT].size, 64 * 48 * 16);
    EXPECT_EQ(Host::live, 2);

    // Sources already in float form allocate nothing.
    HweBuffer& b = Step({src}, plain);
    EXPECT_EQ(b.allocateImport(), 0);
    EXPECT_EQ(Host::live, 2);
    EXPECT_EQ(b.allocateExport(), 0);  // float only, no export bits
    EXPECT_EQ(plain->vbufferaddr, nullptr);
    EXPECT_EQ(Host::live, 3);

    HweBuffer& c = Step({src}, fresh);
    EXPECT_EQ(c.allocateExport(), 0);
    EXPECT_NE(fresh->vbufferaddr, nullptr);
    EXPECT_EQ(fresh->vbuffersize, 64 * 48 * 4);
    EXPECT_EQ(fresh->pcf.host[QEMML_HOST_TEMP].size, 64 * 48 * 8);
    EXPECT_EQ(Host::live, 5);

    // Shortage gives 1; a missing image gives 3.
    qemml_image* late = Picture(32, 32);
    HweBuffer& d = Step({late}, nullptr);
    Host::refuse = true;
    EXPECT_EQ(d.allocateImport(), 1);
    {
        QemLog::Capture capture;
        EXPECT_EQ(d.allocateExport(), 3);
        EXPECT_TRUE(capture.HasPart("HweBuffer::allocateExport(7): no dest buffer"));
    }
    Host::refuse = false;

    // freeFloatBuffers releases every float frame of the buffer, not the
    // stored temp frame, which goes with the buffer's internal memory.
    a.freeFloatBuffers();
    EXPECT_EQ(Host::live, 1);
    EXPECT_EQ(src->pcf.host[QEMML_HOST_FLOAT].address, nullptr);
}

TEST_F(SoftwareStep, OperationListGrowsAndCursorEnds)
{
    Render(0);
    qemml_image* src = Picture(32, 32);
    HweBuffer& b = Step({src}, Output(32, 32));
    for (int i = 0; i < 34; ++i) {
        ASSERT_TRUE(b.addOperation(new ResultWork(mPath->render, 0)));
        if (i == 32) {
            EXPECT_EQ(b.mpOperations->mCapacity, 33);
        }
    }
    EXPECT_EQ(b.mpOperations->mCapacity, 34);
    {
        QemLog::Capture capture;
        EXPECT_FALSE(b.addOperation(nullptr));
        EXPECT_TRUE(capture.HasPart("no valid operation list"));
    }
    int walked = 0;
    for (QemRenderWork* w = b.currentOperation(); w; w = b.nextOperation())
        ++walked;
    EXPECT_EQ(walked, 34);
    EXPECT_TRUE(b.allOperationsIssued());
    EXPECT_EQ(b.currentOperation(), nullptr);
    ASSERT_TRUE(b.addOperation(new ResultWork(mPath->render, 0)));
    EXPECT_FALSE(b.allOperationsIssued());
    EXPECT_NE(b.currentOperation(), nullptr);
    b.destroy();
    b.destroy();  // harmless twice
    EXPECT_EQ(b.mpOperations, nullptr);
}

TEST_F(SoftwareStep, Predicates)
{
    qemml_image* narrow = Picture(16, 1080);
    HweBuffer& b = Step({narrow}, Output(16, 1080));
    EXPECT_TRUE(b.needsWarper());  // whatever its flags
    qemml_image* src = Picture(64, 64);
    HweBuffer& c = Step({src}, Output(64, 64));
    EXPECT_TRUE(c.needsResize());
    src->flags = 0x200;  // scale flag with identity transform
    EXPECT_TRUE(c.needsResize());
    EXPECT_FALSE(c.needsScaler());
    src->geometry.scalex = 2.0;
    EXPECT_TRUE(c.needsScaler());
    EXPECT_FALSE(c.needsResize());
    EXPECT_FALSE(c.needsWarper());
    src->geometry.value2c = 1;  // quality 1 goes to the warper
    EXPECT_TRUE(c.needsWarper());
    src->flags = 0x1000;
    src->geometry.flipflags = 0x1000000;
    EXPECT_TRUE(c.needsFlipFlop());
    EXPECT_FALSE(c.needsResize());
    src->flags = 0x1200;
    EXPECT_FALSE(c.needsFlipFlop());  // the scaler flips
    src->flags = 0x4000;
    EXPECT_FALSE(c.needsCustomCC());
    src->flags = 0x14000;
    EXPECT_TRUE(c.needsCustomMatrix());
    EXPECT_FALSE(c.needsWatermark());
    src->flags = 0x8000000;
    EXPECT_TRUE(c.needsWatermark());
}

// A factory whose custom builder asks for a retry once.
class RetryFactory : public QemmlFactory {
public:
    using QemmlFactory::QemmlFactory;
    int CreateCustomCC() override
    {
        ++calls;
        return calls == 1 ? 1 : QemmlFactory::CreateCustomCC();
    }
    int calls = 0;
};

TEST_F(SoftwareStep, ChainResumesAtTheBuilderThatAskedForRetry)
{
    Render(0);
    qemml_image* src = Picture(64, 64);
    HweBuffer& b = Step({src}, Output(64, 64));
    RetryFactory factory(mPath.get());
    factory.setHweBuffer(&b);
    EXPECT_EQ(factory.PrepareData(), 1);
    EXPECT_EQ(b.mOpcode, 8u);
    EXPECT_EQ(b.mpOperations->mCount, 2);  // import, resize
    EXPECT_EQ(factory.PrepareData(), 0);
    EXPECT_EQ(b.mOpcode, 15u);
    EXPECT_EQ(b.mpOperations->mCount, 3);  // export last
    EXPECT_EQ(CountOf<QemRenderExport>(b), 1);
    EXPECT_EQ(factory.CreateOperations(), 0);  // at 15 nothing more
    EXPECT_EQ(b.mpOperations->mCount, 3);
    b.mState = 5;
    QemLog::Capture capture;
    EXPECT_EQ(factory.PrepareData(), 3);
    EXPECT_TRUE(capture.HasPart("QemmlFactoryBasic::PrepareData(7): invalid hwestate"));
}

TEST_F(SoftwareStep, ConstructorResultsAndEmptySteps)
{
    Render(0);
    qemml_image* src = Picture(64, 64);
    HweBuffer& b = Step({src}, Output(64, 64));
    QemmlFactory factory(mPath.get());
    factory.setHweBuffer(&b);
    struct Case {
        int code;
        int result;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 1}, Case{3, 3}, Case{4, 3}}) {
        QemLog::Capture capture;
        qemml_image* marks[1] = {src};
        src->pcf.host[QEMML_HOST_FLOAT].address = mFrames.back().data();
        EXPECT_EQ(factory.AddOperation(new ResultWork(mPath->render, c.code), marks, 1, src), c.result) << c.code;
        EXPECT_EQ(capture.HasPart("QemmlFactoryBasic::AddOperation(7): operation is invalid"), c.result == 3);
    }
    src->pcf.host[QEMML_HOST_FLOAT].address = nullptr;
    EXPECT_EQ(b.mpOperations->mCount, 1);
    factory.clearHweBuffer();

    // A step with nothing to do fails at issue.
    qemml_image* d = qemml_image_new(mRecord);
    Shape(d, 64, 64);
    HweBuffer& e = Step({src}, d);
    e.mOpcode = 15;
    QemLog::Capture capture;
    EXPECT_EQ(Run(factory, e), 3);
    EXPECT_TRUE(capture.HasPart("QemmlFactoryBasic::IssueOperation: issue of all operations failed"));
    QemLog::Capture none;
    EXPECT_EQ(factory.Pending(), 3);
    EXPECT_TRUE(none.HasPart("invalid HweBuffer - Call setHweBuffer(..) first"));
}

TEST_F(SoftwareStep, BuildersChooseTheirWorks)
{
    Render(0);
    QemmlFactory factory(mPath.get());
    struct Case {
        const char* name;
        int width;
        std::uint32_t flags;
        double scale;
        std::uint32_t flip;
        int resizes, scalers, warpers, flips;
    };
    const Case cases[] = {
        {"identity", 64, 0, 1.0, 0, 1, 0, 0, 0},
        {"scale flag, identity", 64, 0x200, 1.0, 0, 1, 0, 0, 0},
        {"20x20 always warps", 20, 0x200, 2.0, 0, 0, 0, 1, 0},
        {"20x20 without request", 20, 0, 1.0, 0, 0, 0, 1, 0},
        {"scale with flip", 64, 0x1200, 2.0, 0x1000000, 0, 1, 0, 0},
        {"flip alone", 64, 0x1000, 1.0, 0x1000000, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        qemml_image* src = Picture(c.width, c.width);
        src->flags = c.flags;
        src->geometry.scalex = c.scale;
        src->geometry.flipflags = c.flip;
        HweBuffer& b = Step({src}, Output(c.width, c.width));
        EXPECT_EQ(Run(factory, b), 0) << c.name;
        EXPECT_EQ(CountOf<QemRenderImport>(b), 1) << c.name;
        EXPECT_EQ(CountOf<QemRenderResize>(b), c.resizes) << c.name;
        EXPECT_EQ(CountOf<QemRenderScaler>(b), c.scalers) << c.name;
        EXPECT_EQ(CountOf<QemRenderWarper>(b), c.warpers) << c.name;
        EXPECT_EQ(CountOf<QemRenderOperation>(b), c.flips) << c.name;
        EXPECT_EQ(CountOf<QemRenderExport>(b), 1) << c.name;
    }
}

TEST_F(SoftwareStep, ScalerFilterAndCropRectangle)
{
    qemml_image image;
    QemRenderScalerFilter f;
    struct Case {
        std::uint32_t selector;
        const char* name;
        int taps;
    };
    for (const Case& c : {Case{0x20000, "Box", 4}, Case{0xc0002, "Box", 4}, Case{0x90003, "Bicubic", 8},
                          Case{0x00005, "Hamming", 16}, Case{0xa0004, "Sharpness", 12}}) {
        image.geometry.value2c = static_cast<std::int32_t>(c.selector);
        QemmlFactory::MakeScalerFilter(&image, &f);
        EXPECT_STREQ(f.name, c.name);
        EXPECT_EQ(f.taps, c.taps);
        EXPECT_EQ(f.version, 2);
        EXPECT_EQ(f.phases, 64);
        EXPECT_EQ(f.pixelAspect, 1.0);
    }
    image.flags = 0x1200;
    image.geometry.flipflags = 0x1000000;
    image.geometry.value2b = 0.5;
    QemmlFactory::MakeScalerFilter(&image, &f);
    EXPECT_EQ(f.mirrorX, 1);
    EXPECT_EQ(f.mirrorY, 0);
    EXPECT_EQ(f.pixelAspect, 0.5);

    struct Crop {
        double w, h, x, y;
        std::int32_t l, t, r, b;
    };
    for (const Crop& c : {Crop{0.5, 1.0, 0.0, 0.0, 480, 0, 1440, 1080}, Crop{1.0, 1.0, 0.0, 0.0, 0, 0, 1920, 1080},
                          Crop{0.5, 0.5, 0.5, -0.5, 1440, 0, 1920, 270}}) {
        image.crop[0] = c.w;
        image.crop[1] = c.h;
        image.crop[2] = c.x;
        image.crop[3] = c.y;
        std::int32_t r[4];
        QemmlFactory::MakeCropRect(&image, 1920, 1080, r);
        EXPECT_EQ(r[0], c.l);
        EXPECT_EQ(r[1], c.t);
        EXPECT_EQ(r[2], c.r);
        EXPECT_EQ(r[3], c.b);
    }
}

TEST_F(SoftwareStep, TableAndWipeChecks)
{
    Render(0);
    QemmlFactory factory(mPath.get());
    std::vector<std::uint16_t> lut(29478 / 2, 0x8000);
    struct Case {
        const char* name;
        int result;
    };
    // 3D LUT sizes: the exact size passes, one byte less fails silently.
    for (int bytes : {29478, 29477}) {
        qemml_image* src = Picture(32, 32);
        src->flags = 0x80000;
        src->lut2.table = lut.data();
        src->lut2.entries = bytes;
        HweBuffer& b = Step({src}, Output(32, 32));
        QemLog::Capture capture;
        EXPECT_EQ(Run(factory, b), bytes == 29478 ? 0 : 3) << bytes;
        EXPECT_EQ(CountOf<QemRender3dLut>(b), bytes == 29478 ? 1 : 0);
        if (bytes != 29478) {
            EXPECT_FALSE(capture.HasPart("3dLut"));
        }
        EXPECT_EQ(b.mOpcode, bytes == 29478 ? 15u : 12u);
    }
    // Secondary correction needs equal sizes.
    {
        std::vector<std::uint16_t> big(2197000 / 2, 0);
        qemml_image* src = Picture(64, 60);
        src->flags = 0x10000000;
        src->lut3d.table = big.data();
        src->lut3d.tablebytes = 2197000;
        HweBuffer& b = Step({src}, Output(64, 64));
        EXPECT_EQ(Run(factory, b), 3);
        EXPECT_EQ(b.mOpcode, 10u);
    }
    // Wipe code 45: the mix form with two sources; with a third the key,
    // which must be there in stored form and large enough.
    {
        qemml_image* a = Picture(32, 32);
        qemml_image* bsrc = Picture(32, 32);
        qemml_image* d = Output(32, 32);
        d->steptype = 45;
        d->stepvalues[0] = 0.25;
        HweBuffer& mix = Step({a, bsrc}, d);
        EXPECT_EQ(Run(factory, mix), 0);
        EXPECT_EQ(CountOf<QemRenderWipe>(mix), 1);
        EXPECT_EQ(CountOf<QemRenderImport>(mix), 2);

        qemml_image* key = Picture(8, 8);  // too small a key
        qemml_image* d2 = Output(32, 32);
        d2->steptype = 45;
        HweBuffer& keyed = Step({a, bsrc, key}, d2);
        QemLog::Capture capture;
        EXPECT_EQ(Run(factory, keyed), 3);
        EXPECT_TRUE(capture.HasPart("key image missing or smaller"));
        EXPECT_EQ(CountOf<QemRenderImport>(keyed), 0);  // sources valid from the step before
    }
    // Export of a destination that no operation wrote.
    {
        qemml_image* src = Picture(32, 32);
        src->flags = 0x200;
        src->geometry.scalex = 2.0;  // needs the scaler, but its opcode is skipped below
        HweBuffer& b = Step({src}, Output(32, 32));
        factory.setHweBuffer(&b);
        ASSERT_EQ(factory.AllocateMemory(), 0);
        b.mOpcode = 4;
        QemLog::Capture capture;
        EXPECT_EQ(factory.CreateOperations(), 3);
        EXPECT_TRUE(capture.HasPart("QemmlFactory::CreateExport(7): invalid float buffer"));
        EXPECT_TRUE(capture.HasPart("QemmlFactory::CreateExport(7): export operation invalid"));
        factory.clearHweBuffer();
    }
}

TEST_F(SoftwareStep, ScaledAndCorrectedOutputEqualsDirectRender)
{
    Render(3);
    QemmlFactory factory(mPath.get());
    constexpr int kW = 128, kH = 72, kW2 = 256, kH2 = 144;
    qemml_image* src = Picture(kW, kH);
    src->flags = 0x200 | 0x1000 | 0x800 | 0x80000;
    src->geometry.scalex = 2.0;
    src->geometry.scaley = 2.0;
    src->geometry.flipflags = 0x2000000;
    src->geometry.value2c = 0x90003;
    src->crop[0] = 0.5;
    src->crop[1] = 0.5;
    std::vector<std::uint16_t> lut(17 * 17 * 17 * 3);
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r) {
                std::uint16_t* e = &lut[((b * 17 + g) * 17 + r) * 3];
                e[0] = static_cast<std::uint16_t>(65535 - g * 4096);
                e[1] = static_cast<std::uint16_t>(r * 4096);
                e[2] = static_cast<std::uint16_t>(b * 4096);
            }
    src->lut2.table = lut.data();
    src->lut2.entries = static_cast<std::int32_t>(lut.size() * 2);
    qemml_image* dest = Output(kW2, kH2);
    HweBuffer& b = Step({src}, dest);
    ASSERT_EQ(Run(factory, b), 0);
    std::vector<std::uint8_t> ours(static_cast<std::uint8_t*>(dest->vbufferaddr),
                                   static_cast<std::uint8_t*>(dest->vbufferaddr) + kW2 * kH2 * 4);

    // The same works, run one by one.
    std::vector<float> in(kW * kH * 4), out(kW2 * kH2 * 4);
    std::vector<std::uint8_t> expected(kW2 * kH2 * 4);
    QemRenderContext* r = mPath->render;
    QemRenderScalerFilter filter;
    QemmlFactory::MakeScalerFilter(src, &filter);
    std::vector<float> table(17 * 17 * 17 * 3);
    for (std::size_t k = 0; k < table.size() / 3; ++k) {
        table[k * 3] = static_cast<float>(lut[k * 3 + 2] / 65535.0);
        table[k * 3 + 1] = static_cast<float>(lut[k * 3] / 65535.0);
        table[k * 3 + 2] = static_cast<float>(lut[k * 3 + 1] / 65535.0);
    }
    std::int32_t c[4];
    QemmlFactory::MakeCropRect(src, kW2, kH2, c);
    const QemRenderRect rect{c[0], c[1], c[2], c[3]};
    QemRenderImport imp(r, in.data(), mFrames.front().data(), kW, kH, kW * 4, kRgba8, 0, 0);
    ASSERT_EQ(imp.Execute(), 0);
    QemRenderScaler sc(r, out.data(), kW2, kH2, in.data(), kW, kH, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, &filter,
                       nullptr);
    ASSERT_EQ(sc.Execute(), 0);
    QemRender3dLut l3(r, out.data(), out.data(), kW2, kH2, table.data(), 17, 1, nullptr, 0, 0);
    ASSERT_EQ(l3.Execute(), 0);
    QemRenderCrop cr(r, out.data(), out.data(), kW2, kH2, &rect);
    ASSERT_EQ(cr.Execute(), 0);
    QemRenderExport ex(r, expected.data(), out.data(), kW2, kH2, kW2 * 4, kRgba8, 0, 0);
    ASSERT_EQ(ex.Execute(), 0);
    EXPECT_EQ(ours, expected);
    // The crop blanked the edges and kept the middle.
    EXPECT_NE(std::memcmp(&ours[(kH2 / 2 * kW2 + kW2 / 2) * 4], &ours[0], 4), 0);
    b.destroy();
    b.freeFloatBuffers();
}

TEST_F(SoftwareStep, FailedWorkFailsTheStepAndDestroyWaits)
{
    Render(2);
    QemmlFactory factory(mPath.get());
    qemml_image* src = Picture(512, 512);
    src->flags = 0x200;
    src->geometry.scalex = 1.5;
    src->geometry.scaley = 1.5;
    HweBuffer& b = Step({src}, Output(512, 512));
    factory.setHweBuffer(&b);
    ASSERT_EQ(factory.PrepareData(), 0);
    b.mState = 3;
    ASSERT_EQ(factory.IssueOperations(), HweBuffer::kPending);
    b.destroy();  // waits for the queued works before deleting them
    EXPECT_EQ(b.mpOperations, nullptr);
    factory.clearHweBuffer();

    // The first work of a step fails while it runs, the last succeeds: the
    // step fails all the same.
    for (int threads : {2, 0}) {
        if (threads == 0) {
            qemrender_close(mPath->render);
            Render(0);
        }
        QemmlFactory f2(mPath.get());
        qemml_image* a = Picture(64, 64);
        qemml_image* d = Output(64, 64);
        HweBuffer& c = Step({a}, d);
        f2.setHweBuffer(&c);
        ASSERT_EQ(f2.PrepareData(), 0);
        c.mpOperations->mpItems[0]->SetResult(QEMRENDER_INTERNAL_ERROR);
        f2.clearHweBuffer();
        c.mState = 3;
        f2.setHweBuffer(&c);
        int result = f2.IssueOperations();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (result == HweBuffer::kPending && std::chrono::steady_clock::now() < deadline)
            result = f2.PendingOperations();
        f2.clearHweBuffer();
        EXPECT_EQ(result, 3) << threads;
        c.destroy();
    }
}

TEST_F(SoftwareStep, CustomLutOfHundredBytesHasSixEntries)
{
    Render(0);
    QemmlFactory factory(mPath.get());
    // 25 words: four falling curves of six entries, and one word more that a
    // curve of the table's byte size (100 / 16 entries) never reads.
    std::vector<std::int32_t> words(25);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 6; ++k)
            words[c * 6 + k] = 65535 - k * 13107;
    words[24] = 65535 * 8;
    qemml_image* src = Picture(32, 32);
    src->flags = 0x8000 | 0x10000;
    src->lut.table = words.data();
    src->lut.tablebytes = 100;
    qemml_image* dest = Output(32, 32);
    HweBuffer& b = Step({src}, dest);
    ASSERT_EQ(Run(factory, b), 0);
    EXPECT_EQ(CountOf<QemRenderOperationCC>(b), 1);
    const auto* p = static_cast<const std::uint8_t*>(dest->vbufferaddr);
    std::vector<std::uint8_t> ours(p, p + 32 * 32 * 4);

    // Import, the correction with six-entry curves, export.
    std::vector<float> in(32 * 32 * 4), out(32 * 32 * 4), table(24);
    std::vector<std::uint8_t> expected(32 * 32 * 4);
    for (int k = 0; k < 24; ++k)
        table[k] = static_cast<float>(words[k] / 65535.0);
    const float identity[14] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0};
    const QemRenderCurves curves{table.data(), 6, 96, 0, 0};
    QemRenderContext* r = mPath->render;
    QemRenderImport imp(r, in.data(), mFrames.back().data(), 32, 32, 32 * 4, kRgba8, 0, 0);
    ASSERT_EQ(imp.Execute(), 0);
    QemRenderOperationCC cc(r, out.data(), in.data(), 32, 32, identity, &curves);
    ASSERT_EQ(cc.Execute(), 0);
    QemRenderExport ex(r, expected.data(), out.data(), 32, 32, 32 * 4, kRgba8, 0, 0);
    ASSERT_EQ(ex.Execute(), 0);
    EXPECT_EQ(ours, expected);
    EXPECT_GT(ours[0], ours[31 * 4]);  // the falling curve turned the red ramp round
}

TEST_F(SoftwareStep, DestroyWaitsForQueuedWorks)
{
    Render(1);
    Blocker blocker(mPath->render);
    QemmlFactory factory(mPath.get());
    qemml_image* dest = Output(64, 64);
    HweBuffer& b = Step({Picture(64, 64)}, dest);
    factory.setHweBuffer(&b);
    ASSERT_EQ(factory.PrepareData(), 0);
    b.mState = 3;
    ASSERT_EQ(factory.IssueOperations(), HweBuffer::kPending);
    factory.clearHweBuffer();
    std::atomic<bool> done{false};
    std::thread teardown([&] {
        b.destroy();
        done = true;
    });
    // destroy blocks on the first work, which waits behind the blocker.
    ASSERT_TRUE(WaitFor([&] { return mPath->render->WaiterCount() > 0; }));
    EXPECT_FALSE(done);
    blocker.Release();
    teardown.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(b.mpOperations, nullptr);
    // The works ran before they were deleted: the output holds the picture.
    const auto* out = static_cast<const std::uint8_t*>(dest->vbufferaddr);
    EXPECT_EQ(out[(10 * 64 + 20) * 4], 20);
    EXPECT_EQ(out[(10 * 64 + 20) * 4 + 1], 10);
}

TEST(SoftwareRoute, RouteTextByStepBits)
{
    struct Case {
        std::vector<std::int32_t> bits;
        const char* output;
        const char* input;
    };
    const Case cases[] = {
        {{1, 2, 0x40}, "cdf", "dcf"},
        {{0x40, 2 | 1}, "cdf", "dcf"},
        {{2}, "c", "c"},
        {{0x80, 2, 1}, "tcd", "dct"},
        {{0x20, 8, 0x40, 1, 2, 0x10, 4}, "rjcdfep", "rjdcfep"},
        {{}, "", ""},
        {{0, 0}, "", ""},
    };
    qemml_path path;
    for (const Case& c : cases) {
        qemml_bufferinfo* record = qemml_bufferinfo_new();
        ASSERT_NE(record, nullptr);
        for (std::size_t s = 0; s < c.bits.size(); ++s) {
            record->renders[s].executor = c.bits[s];
            record->renderorder[s] = static_cast<std::int32_t>(s);
        }
        record->renderordercount = static_cast<std::int32_t>(c.bits.size());
        char route[QEMML_ROUTE_TEXT] = "xxxxxxx";
        path.output = 1;
        qemml_buffer_route(&path, record, route);
        EXPECT_STREQ(route, c.output);
        path.output = 0;
        qemml_buffer_route(&path, record, route);
        EXPECT_STREQ(route, c.input);
        qemml_bufferinfo_free(record);
    }
}

// The stage 'c' on the path's queue set: buffers routed to it in order.
class SoftwareStage : public SoftwareStep {
protected:
    void SetUp() override
    {
        SoftwareStep::SetUp();
        ASSERT_EQ(mlDIQueueCreate(nullptr, 0, nullptr, &mPath->queues), 0);
        Render(2);
        PathLog::Clear();
        mPath->logcallback = &PathLog::Callback;
    }
    void TearDown() override
    {
        int type = 0, size = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (mlDIQueueReceive(mPath->queues, &type, &list, &record, &size) == 0) {
        }
        mlDIQueueDestroy(mPath->queues);
        SoftwareStep::TearDown();
    }
    // Posts a buffer of steps (source, destination) routed 'c' with the given
    // executors, then takes it from 'i' and sends it on to 'c'.
    void Send(qemml_bufferinfo* record, const std::vector<std::int32_t>& executors, int status)
    {
        for (std::size_t s = 0; s < executors.size(); ++s) {
            qemml_render& step = record->renders[s];
            step.executor = executors[s];
            record->renderorder[s] = static_cast<std::int32_t>(s);
        }
        record->renderordercount = static_cast<std::int32_t>(executors.size());
        MLpv end[1] = {};
        ASSERT_EQ(mlDIQueueSend(mPath->queues, QEMML_MESSAGE_BUFFERS, end, record, sizeof(qemml_bufferinfo)), 0);
        qemml_message* message = nullptr;
        MLpv* list = nullptr;
        ASSERT_EQ(qemml_buffer_take(mPath->queues, 'i', &message, nullptr, &list, nullptr, nullptr), 0);
        mlDIMessageSetRoute(message, "c");
        qemml_buffer_advance(mPath->queues, 'i', message, status);
    }
    // A new buffer record numbered id; its pictures and steps are made on it
    // until Close gives the fixture's own record back.
    qemml_bufferinfo* Open(int id)
    {
        mOwn = mRecord;
        mRecord = qemml_bufferinfo_new();
        mRecord->bufferid = id;
        mSteps = 0;
        return mRecord;
    }
    void Close() { mRecord = mOwn; }
    void Link(int slot, std::vector<qemml_image*> sources, qemml_image* dest)
    {
        qemml_render& step = mRecord->renders[slot];
        for (std::size_t i = 0; i < sources.size(); ++i)
            step.psource[i] = sources[i];
        step.sourcecount = static_cast<std::int32_t>(sources.size());
        step.pimagedest = dest;
    }
    // Runs passes until every HweBuffer of the stage polls its works.
    bool AllPending(QemmlSoftware& stage)
    {
        return WaitFor([&] {
            stage.stateCheck();
            for (HweBuffer* h = stage.list(); h; h = h->mpNext)
                if (h->mState != QemmlSoftware::kPending)
                    return false;
            return true;
        });
    }
    std::vector<std::pair<int, int>> Collect(std::vector<std::uint8_t>* firstOutput = nullptr)
    {
        std::vector<std::pair<int, int>> out;
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        while (qemml_buffer_take(mPath->queues, 'x', &message, &type, &list, &record, nullptr) == 0) {
            out.emplace_back(record->bufferid, type);
            if (firstOutput && firstOutput->empty() && record->renders[1].pimagedest &&
                record->renders[1].pimagedest->vbufferaddr) {
                const qemml_image* d = record->renders[1].pimagedest;
                const auto* p = static_cast<const std::uint8_t*>(d->vbufferaddr);
                firstOutput->assign(p, p + d->vbuffersize);
            }
            qemml_free_renderinternal(mPath.get(), record);
            qemml_buffer_advance(mPath->queues, 'x', message, type);
        }
        return out;
    }

    qemml_bufferinfo* mOwn = nullptr;
};

constexpr int kInProgress = static_cast<int>(QEMML_MESSAGE_BUFFERS);
constexpr int kFlushedStatus = static_cast<int>(ML_BUFFERS_ABORTED);
constexpr int kFailedStatus = static_cast<int>(ML_BUFFERS_FAILED);

TEST_F(SoftwareStage, RoutesBuffersInOrderAndDrainsAtStop)
{
    // The fixture's own record is not posted.
    qemml_bufferinfo* own = mRecord;
    std::vector<qemml_bufferinfo*> records;
    for (int n = 1; n <= 3; ++n) {
        mRecord = qemml_bufferinfo_new();
        mRecord->bufferid = n;
        mSteps = 0;
        // Two chained steps on 'c': 64x64 scaled to 128x128, then flipped.
        qemml_image* src = Picture(64, 64);
        src->flags = 0x200;
        src->geometry.scalex = 2.0;
        src->geometry.scaley = 2.0;
        qemml_image* mid = qemml_image_new(mRecord);
        Shape(mid, 128, 128);
        mid->flags = 0x1000;
        mid->geometry.flipflags = 0x1000000;
        qemml_image* out = Output(128, 128);
        mRecord->renders[0].psource[0] = src;
        mRecord->renders[0].pimagedest = mid;
        mRecord->renders[0].sourcecount = 1;
        mRecord->renders[1].psource[0] = mid;
        mRecord->renders[1].pimagedest = out;
        mRecord->renders[1].sourcecount = 1;
        records.push_back(mRecord);
        Send(mRecord, {2, 2 | 1}, n == 2 ? static_cast<int>(ML_BUFFERS_ABORTED) : static_cast<int>(QEMML_MESSAGE_BUFFERS));
    }
    mRecord = own;
    QemmlSoftware stage(mPath.get(), 0, QEMML_EXEC_SOFTWARE);
    ASSERT_TRUE(stage.valid());
    std::atomic<std::int32_t> running{1};
    EXPECT_TRUE(stage.intake(true));
    EXPECT_TRUE(stage.intake(true));  // the aborted one leaves at once
    EXPECT_TRUE(stage.intake(true));
    ASSERT_NE(stage.list(), nullptr);
    EXPECT_FALSE(stage.list()->mLast);
    EXPECT_TRUE(stage.list()->mpNext->mLast);
    running = 0;
    stage.execute(&running);  // works off the list before it returns
    EXPECT_EQ(stage.list(), nullptr);
    std::vector<std::uint8_t> output;
    const auto got = Collect(&output);
    ASSERT_EQ(got.size(), 3u);
    // The host receives them in issue order; the aborted one kept its status.
    EXPECT_EQ(got[0], std::make_pair(1, static_cast<int>(QEMML_MESSAGE_BUFFERS)));
    EXPECT_EQ(got[1], std::make_pair(2, static_cast<int>(ML_BUFFERS_ABORTED)));
    EXPECT_EQ(got[2], std::make_pair(3, static_cast<int>(QEMML_MESSAGE_BUFFERS)));
    ASSERT_EQ(output.size(), 128u * 128 * 4);
    // The flip mirrored the scaled picture: red rises to the left.
    EXPECT_GT(output[0], output[127 * 4]);
}

TEST_F(SoftwareStage, WithoutRenderContextTheStageEnds)
{
    qemrender_close(mPath->render);
    mPath->render = nullptr;
    QemLog::Capture capture;
    QemmlSoftware stage(mPath.get(), 0, QEMML_EXEC_SOFTWARE);
    std::atomic<std::int32_t> running{1};
    stage.execute(&running);
    EXPECT_TRUE(capture.HasPart("QemmlSoftware(0,c) qemrender invalid"));
    EXPECT_TRUE(capture.HasPart("QemmlSoftware(0,c) execute returned error 1"));
}

TEST_F(SoftwareStage, AFailedStepThatIsNotTheLastFailsItsBuffer)
{
    std::vector<std::uint16_t> lut(29478 / 2, 0x8000);
    // Buffer 4: its first step has a 3D LUT one byte short and fails; its
    // second step reads a picture of its own and would succeed alone.
    qemml_bufferinfo* bad = Open(4);
    qemml_image* lutted = Picture(32, 32);
    lutted->flags = 0x80000;
    lutted->lut2.table = lut.data();
    lutted->lut2.entries = 29477;
    Link(0, {lutted}, Output(32, 32));
    Link(1, {Picture(32, 32)}, Output(32, 32));
    Close();
    qemml_bufferinfo* good = Open(5);
    Link(0, {Picture(32, 32)}, Output(32, 32));
    Close();
    Send(bad, {2, 2}, kInProgress);
    Send(good, {2}, kInProgress);
    QemmlSoftware stage(mPath.get(), 0, QEMML_EXEC_SOFTWARE);
    QemLog::Capture capture;
    EXPECT_TRUE(stage.intake(true));
    EXPECT_TRUE(stage.intake(true));
    std::atomic<std::int32_t> running{0};
    stage.execute(&running);
    EXPECT_TRUE(capture.HasPart("QemmlSoftware(0,c): Error during processing 4"));
    const auto got = Collect();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(4, kFailedStatus));
    EXPECT_EQ(got[1], std::make_pair(5, kInProgress));
}

TEST_F(SoftwareStage, FlushWhilePendingAndStopWaitForTheQueuedWorks)
{
    // One worker thread, held by the blocker: every queued work waits.
    qemrender_close(mPath->render);
    Render(1);
    auto blocker = std::make_unique<Blocker>(mPath->render);
    qemml_bufferinfo* plain = Open(2);
    Link(0, {Picture(64, 64)}, Output(64, 64));
    Close();
    // Buffer 3 can be flushed; two chained steps.
    qemml_bufferinfo* flushable = Open(3);
    qemml_image* mid = qemml_image_new(mRecord);
    Shape(mid, 64, 64);
    Link(0, {Picture(64, 64)}, mid);
    Link(1, {mid}, Output(64, 64));
    Close();
    flushable->realvalueflag = 1;
    flushable->flushgeneration = mPath->flushgeneration.load();
    Send(plain, {2}, kInProgress);
    Send(flushable, {2, 2}, kInProgress);
    QemmlSoftware stage(mPath.get(), 0, QEMML_EXEC_SOFTWARE);
    EXPECT_TRUE(stage.intake(true));
    EXPECT_TRUE(stage.intake(true));
    ASSERT_TRUE(AllPending(stage));

    // The host flushes and the transfer stops while all three steps pend.
    mPath->flushgeneration = mPath->flushgeneration.load() + 1;
    std::atomic<std::int32_t> running{0};
    std::thread worker([&] { stage.execute(&running); });
    const bool flushed = WaitFor([&] { return PathLog::Count("QemmlSoftware(0,c): Flushed buffer 3") > 0; });
    // Nothing leaves, and the stage does not end, while works are queued.
    EXPECT_EQ(mlDIQueueGetCount(mPath->queues, 'x'), 0);
    EXPECT_EQ(PathLog::Count("QemmlSoftware(0,c) Exit"), 0);
    blocker->Release();
    worker.join();
    EXPECT_TRUE(flushed);
    EXPECT_EQ(PathLog::Count("Flushed buffer 3"), 1);
    EXPECT_EQ(PathLog::Count("QemmlSoftware(0,c) Exit"), 1);
    const auto got = Collect();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(2, kInProgress));
    EXPECT_EQ(got[1], std::make_pair(3, kFlushedStatus));
}

TEST_F(SoftwareStage, APassStopsAfterTenMovesPastWaitingSteps)
{
    std::vector<qemml_bufferinfo*> records;
    for (int n = 1; n <= 12; ++n) {
        qemml_bufferinfo* r = Open(n);
        Link(0, {Picture(32, 32)}, Output(32, 32));
        Close();
        if (n > 10) {
            r->realvalueflag = 1;
            r->flushgeneration = mPath->flushgeneration.load();
        }
        records.push_back(r);
        Send(r, {2}, kInProgress);
    }
    QemmlSoftware stage(mPath.get(), 0, QEMML_EXEC_SOFTWARE);
    for (int n = 0; n < 12; ++n)
        EXPECT_TRUE(stage.intake(true));
    // The head waits for memory, the others for the head; buffers 11 and 12
    // were flushed, which only a visit notices.
    mPath->flushgeneration = mPath->flushgeneration.load() + 1;
    Host::refuse = true;
    stage.stateCheck();
    stage.stateCheck();
    EXPECT_EQ(stage.list()->mState, QemmlSoftware::kPreparing);
    EXPECT_EQ(records[10]->flushed, 0);
    EXPECT_EQ(PathLog::Count("Flushed buffer 11"), 0);
    Host::refuse = false;
    std::atomic<std::int32_t> running{0};
    stage.execute(&running);
    EXPECT_EQ(PathLog::Count("Flushed buffer 11"), 1);
    EXPECT_EQ(PathLog::Count("Flushed buffer 12"), 1);
    const auto got = Collect();
    ASSERT_EQ(got.size(), 12u);
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(got[n - 1], std::make_pair(n, n > 10 ? kFlushedStatus : kInProgress));
}
