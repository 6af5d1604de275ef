// Stage 't', the processing-framework bridge: the operation parameters of a
// render step (scaler, mixer, default), render messages filled from buffer
// records and rendered by the real render manager on the CPU, and
// PCFThread serving a queue set: buffers rendered and returned in order,
// failed ones passed on, and a stage that cannot run failing its buffers
// instead of holding the route.
#include "qemml/qemml_pcf.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_stages.h"

#include "pcf/pcf/BufferImage.h"
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"
#include "platform/board/SimBoard.h"
#include "platform/sv/sv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <condition_variable>
#include <deque>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace PCF = ProcessingCoreFramework;
using QemmlPCF::QemmlPCFManager;

constexpr std::uint32_t kRgba8 = 0x00010000;  // 8-bit RGBA, 4 bytes a pixel
constexpr std::uint32_t kPcfIn = 0x4;
constexpr std::uint32_t kPcfOut = 0x40000;

// The host's memory manager for the path: counting allocations and handing
// out the framework's memory manager.
struct Host {
    static inline std::atomic<int> live{0};
    static inline qemtest::HostMemory* memory = nullptr;
    static int32_t Allocate(void** cookie, void** address, int64_t* size, int64_t bytes, const char*, const char*,
                            int32_t, int32_t, double, int32_t)
    {
        *address = std::malloc(static_cast<std::size_t>(bytes));
        if (!*address)
            return 0;
        *cookie = *address;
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
    static QemMemoryManagement::QemMemoryManager* Manager(void*) { return memory ? &memory->Manager() : nullptr; }
};

// The host's log callback: the lines of qemml_log and qemml_log_error.
struct HostLog {
    static inline std::mutex lock;
    static inline std::vector<std::string> lines;
    static int Callback(int, const char* text)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.emplace_back(text);
        return 0;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
    static bool HasPart(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
};

// Page-aligned host memory, as the host's memory manager gives it.
struct Aligned {
    explicit Aligned(std::size_t bytes, std::uint8_t value)
        : data(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096))), size(bytes)
    {
        std::fill(data, data + size, value);
    }
    ~Aligned() { std::free(data); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    std::uint8_t* data;
    std::size_t size;
};

// One buffer's frames: a stored 8-bit RGBA source and its destination.
struct Frames {
    Frames(std::size_t sourceBytes, std::uint8_t value, std::size_t destBytes)
        : source(sourceBytes, value), destination(destBytes, 0)
    {
    }
    Aligned source;
    Aligned destination;
};

class QemmlPcf : public ::testing::Test {
protected:
    void SetUp() override
    {
        Host::memory = &mMemory;
        HostLog::Clear();
        mPath->logcallback = &HostLog::Callback;
        mPath->workingimageformat = PCF::ImageFormat(64, 32);
        mPath->workingcolorformat = PCF::ColorFormat::CreateColorFormatRec709RGB();
    }
    void TearDown() override
    {
        if (mPath->queues) {
            int type = 0, size = 0;
            MLpv* list = nullptr;
            qemml_bufferinfo* record = nullptr;
            while (mlDIQueueReceive(mPath->queues, &type, &list, &record, &size) == 0)
                qemml_free_renderinternal(mPath.get(), record);
            mlDIQueueDestroy(mPath->queues);
        }
        qemml_memory_exit(mPath.get());
        for (qemml_bufferinfo* record : mRecords)
            delete record;
        Host::memory = nullptr;
    }

    void OpenMemory(bool host)
    {
        MLpv options[6] = {};
        options[0].param = ML_OPEN_QEM_MEMORY_VERSION_INT32;
        options[0].value.int32 = 2;
        options[1].param = ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER;
        options[1].value.pByte = reinterpret_cast<MLbyte*>(&Host::Allocate);
        options[2].param = ML_OPEN_QEM_MEMORY_RELEASE_POINTER;
        options[2].value.pByte = reinterpret_cast<MLbyte*>(&Host::Release);
        options[3].param = ML_OPEN_QEM_MEMORY_USAGE_POINTER;
        options[3].value.pByte = reinterpret_cast<MLbyte*>(&Host::Usage);
        options[4].param = ML_OPEN_QEM_MEMORY_MANAGER_POINTER;
        options[4].value.pByte = reinterpret_cast<MLbyte*>(&Host::Manager);
        ASSERT_TRUE(qemml_memory_init(mPath.get(), host ? options : nullptr));
    }

    // A record with one processing-framework step: an 8-bit RGBA source of
    // 64 x 32 whose every byte is value, into a destination of dw x dh.
    qemml_bufferinfo* Record(int number, std::uint8_t value, int dw = 32, int dh = 16)
    {
        auto* record = new qemml_bufferinfo();
        mRecords.push_back(record);
        record->bufferid = number;
        record->flushgeneration = mPath->flushgeneration.load();
        mFrames.push_back(std::make_unique<Frames>(64 * 32 * 4, value, static_cast<std::size_t>(dw * dh * 4)));
        Frames& f = *mFrames.back();
        qemml_image* source = qemml_image_new(record);
        source->vbufferaddr = f.source.data;
        source->vbuffersize = static_cast<std::int32_t>(f.source.size);
        source->width = 64;
        source->height = 32;
        source->pitch = 64 * 4;
        source->videomode = kRgba8;
        source->pixelaspect = 1.0;
        source->colorformat = PCF::ColorFormat::CreateColorFormatRec709RGB();
        source->transfermarks = kPcfIn;
        // Scaled to the destination's size.
        source->flags = 0x200;
        source->geometry.scalex = static_cast<double>(dw) / 64.0;
        source->geometry.scaley = static_cast<double>(dh) / 32.0;
        qemml_image* dest = qemml_image_new(record);
        dest->vbufferaddr = f.destination.data;
        dest->vbuffersize = static_cast<std::int32_t>(f.destination.size);
        dest->width = dw;
        dest->height = dh;
        dest->pitch = dw * 4;
        dest->videomode = kRgba8;
        dest->pixelaspect = 1.0;
        dest->colorformat = PCF::ColorFormat::CreateColorFormatRec709RGB();
        dest->transfermarks = kPcfOut;
        qemml_render& step = record->renders[0];
        step.psource[0] = source;
        step.pimagedest = dest;
        step.sourcecount = 1;
        step.executor = QEMML_EXEC_PCF;
        record->renderorder[0] = 0;
        record->renderordercount = 1;
        return record;
    }

    // An 8-bit RGBA image of w x h in the record, in host memory filled with
    // value when memory is set, with the given stage roles.
    qemml_image* Image(qemml_bufferinfo* record, int w, int h, std::uint8_t value, std::uint32_t marks, bool memory)
    {
        qemml_image* image = qemml_image_new(record);
        if (memory) {
            mImages.push_back(std::make_unique<Aligned>(static_cast<std::size_t>(w * h * 4), value));
            image->vbufferaddr = mImages.back()->data;
            image->vbuffersize = w * h * 4;
        }
        image->width = w;
        image->height = h;
        image->pitch = w * 4;
        image->videomode = kRgba8;
        image->pixelaspect = 1.0;
        image->colorformat = PCF::ColorFormat::CreateColorFormatRec709RGB();
        image->transfermarks = marks;
        return image;
    }
    // A processing-framework step at the given place of the step order.
    static void Step(qemml_bufferinfo* record, int position, int slot, std::vector<qemml_image*> sources,
                     qemml_image* dest)
    {
        qemml_render& step = record->renders[slot];
        for (std::size_t i = 0; i < sources.size(); ++i)
            step.psource[i] = sources[i];
        step.sourcecount = static_cast<std::int32_t>(sources.size());
        step.pimagedest = dest;
        step.executor = QEMML_EXEC_PCF;
        record->renderorder[position - 1] = slot;
        record->renderordercount = std::max(record->renderordercount, position);
    }
    // Renders a filled message with a render manager of its own.
    PCF::RenderMessage Render(const PCF::RenderMessage& rMessage)
    {
        PCF::RenderManager render(QemmlPCF::BuildRenderConfig(0.0), &mMemory.Manager());
        EXPECT_TRUE(render.IssueRenderMessage(rMessage));
        PCF::RenderMessage done;
        EXPECT_TRUE(render.QueryRenderMessage(done));
        render.ShutDown();
        return done;
    }

    std::unique_ptr<qemml_path> mPath = std::make_unique<qemml_path>();
    std::vector<std::unique_ptr<Aligned>> mImages;
    qemtest::HostMemory mMemory;
    std::vector<std::unique_ptr<Frames>> mFrames;
    std::vector<qemml_bufferinfo*> mRecords;
};

// A bare step of one source into a 1920 x 1080 destination.
struct Step {
    qemml_image source;
    qemml_image dest;
    qemml_render render;
    Step()
    {
        dest.width = 1920;
        dest.height = 1080;
        dest.pixelaspect = 1.0;
        render.psource[0] = &source;
        render.pimagedest = &dest;
        render.sourcecount = 1;
    }
};

const PCF::OperationParametersScaler* AsScaler(const std::unique_ptr<PCF::OperationParameters>& p)
{
    return dynamic_cast<const PCF::OperationParametersScaler*>(p.get());
}

TEST(QemmlPcfParameters, ScalerFilterSelectorsAndWindows)
{
    struct Case {
        const char* name;
        std::uint32_t selector;
        std::uint32_t taps;
        std::int32_t function, window, boundary, mode;
        bool notImplemented;
    } cases[] = {
        {"lanczos3, 8 taps", 0x00050003, 8, 1, 8, 1, 3, false},
        {"cubic, boundary, vertical", 0x00091100, 4, 4, 0, 2, 2, false},
        {"nearest, horizontal", 0x00012001, 2, 2, 0, 1, 1, false},
        {"type 0x0b", 0x000b0000, 4, 1, 3, 1, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Step s;
        s.source.flags = 0x200;
        s.source.geometry.value2c = static_cast<std::int32_t>(c.selector);
        s.source.geometry.scalex = 0.5;
        s.source.geometry.scaley = 0.25;
        s.source.geometry.value29 = -3;
        auto p = QemmlPCFManager::CreateRenderOperationParameters(&s.render);
        const auto* scaler = AsScaler(p);
        ASSERT_NE(scaler, nullptr);
        EXPECT_EQ(scaler->GetFilterTaps(), c.taps);
        EXPECT_EQ(scaler->GetFilterFunction(), c.function);
        EXPECT_EQ(scaler->GetFilterWindow(), c.window);
        EXPECT_EQ(scaler->GetFilterBoundaryMode(), c.boundary);
        EXPECT_EQ(scaler->GetFilterMode(), c.mode);
        EXPECT_EQ(scaler->GetScalerFitMode(), 1);  // fit mode below 1
        EXPECT_EQ(scaler->GetScaleX(), 0.5);
        EXPECT_EQ(scaler->GetScaleY(), 0.25);
        EXPECT_EQ(scaler->GetFilterPhases(), 64u);
        EXPECT_EQ(capture.Has("QemmlPCF::QemmlPCFManager::CreateRenderOperationParametersScaler:Filter setting not "
                              "implemented"),
                  c.notImplemented);
    }

    struct Window {
        const char* name;
        double request[4];
        PCF::DataTypes::Area area;
    } windows[] = {
        {"centred half", {0.5, 0.5, 0.0, 0.0}, PCF::DataTypes::Area(480, 1439, 270, 809)},
        // The start is clamped; the end comes from the unclamped start.
        {"moved left", {0.5, 0.5, -0.5, 0.0}, PCF::DataTypes::Area(0, 479, 270, 809)},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        Step s;
        s.source.flags = 0x800;
        for (int i = 0; i < 4; ++i)
            s.source.crop[i] = w.request[i];
        auto p = QemmlPCFManager::CreateRenderOperationParameters(&s.render);
        ASSERT_NE(AsScaler(p), nullptr);
        EXPECT_EQ(AsScaler(p)->GetScaleX(), 1.0);
        EXPECT_TRUE(p->GetOutputSettingAvailable());
        EXPECT_EQ(p->GetOutputActiveArea(), w.area);
        EXPECT_EQ(p->GetOutputImageArea(), PCF::DataTypes::Area(0, 1919, 0, 1079));
        // The request is only read.
        EXPECT_EQ(s.source.crop[0], w.request[0]);
    }
}

TEST(QemmlPcfParameters, SelectorTakesTheFirstCreatorThatGivesParameters)
{
    {
        // No request: the default scaler onto the destination, stretched for
        // an overlay conversion.
        for (int overlay : {0, 1}) {
            Step s;
            s.dest.pixelaspect = 1.5;
            s.render.overlay = overlay;
            auto p = QemmlPCFManager::CreateRenderOperationParameters(&s.render);
            ASSERT_NE(AsScaler(p), nullptr);
            EXPECT_EQ(AsScaler(p)->GetScalerFitMode(), overlay ? 5 : 1);
            EXPECT_EQ(AsScaler(p)->GetFilterWindow(), 3);
            EXPECT_EQ(p->GetOutputActiveArea(), PCF::DataTypes::Area(0, 1919, 0, 1079));
            EXPECT_EQ(p->GetOutputPixelAspectRatio(), 1.5);
        }
    }
    {
        // A destination without a size has no output setting.
        Step s;
        s.dest.width = 0;
        auto p = QemmlPCFManager::CreateRenderOperationParameters(&s.render);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->GetOutputSettingAvailable());
    }
    {
        // A rotation out of range fails the scaler and nothing else takes it.
        QemLog::Capture capture;
        Step s;
        s.source.flags = 0x200 | 0x400;
        s.source.geometry.value2a = 400.0;
        EXPECT_EQ(QemmlPCFManager::CreateRenderOperationParameters(&s.render), nullptr);
        EXPECT_TRUE(capture.Has("!parameters_local.IsValid( )"));
        EXPECT_TRUE(capture.Has("Invalid render effect/effectflag - No OperationParameters created"));
    }
    {
        // A scale request with a primary correction gives the scaler only.
        Step s;
        s.source.flags = 0x200 | 0x2000;
        EXPECT_NE(AsScaler(QemmlPCFManager::CreateRenderOperationParameters(&s.render)), nullptr);
    }
    {
        // A debayer request has no operation here.
        QemLog::Capture capture;
        Step s;
        s.source.flags = 0x200000;
        EXPECT_EQ(QemmlPCFManager::CreateRenderOperationParameters(&s.render), nullptr);
        EXPECT_TRUE(capture.Has("Invalid render effect/effectflag - No OperationParameters created"));
    }
    {
        // Wipes: 36 is mixer mode 14 with the destination's two values; 3 is
        // no mode; a one-source step gets no mixer.
        Step s;
        qemml_image second;
        s.render.psource[1] = &second;
        s.render.sourcecount = 2;
        s.dest.steptype = 36;
        s.dest.stepvalues[0] = 0.25;
        s.dest.stepvalues[1] = 0.5;
        auto p = QemmlPCFManager::CreateRenderOperationParameters(&s.render);
        const auto* mixer = dynamic_cast<const PCF::OperationParametersMixer*>(p.get());
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->GetMixerMode(), 14);

        QemLog::Capture capture;
        s.dest.steptype = 3;
        EXPECT_EQ(QemmlPCFManager::CreateRenderOperationParameters(&s.render), nullptr);
        EXPECT_TRUE(capture.Has("Selected mixer mode is not valid - mode == PCF::Mixer::MixerModeUnknown"));

        Step one;
        one.dest.steptype = 36;
        EXPECT_EQ(dynamic_cast<const PCF::OperationParametersMixer*>(
                      QemmlPCFManager::CreateRenderOperationParameters(&one.render).get()),
                  nullptr);
    }
}

// A primary request becomes a primary grade in Rec. 709 with contrast
// pivots 0.5 and a maximum of 7.9; out-of-range values give no grade.
TEST(QemmlPcfParameters, PrimaryGrades)
{
    namespace CCPrimary = PCF::ColorCorrection::CCPrimary;
    struct Case {
        const char* name;
        void (*change)(qemml_primary&);
        bool valid;
    } cases[] = {
        {"neutral", [](qemml_primary&) {}, true},
        {"hold gamut, wheel at 270 degrees", [](qemml_primary& p) {
             p.holdgamut = 1;
             p.pairs[1] = {0.5, 270.0};
         },
         true},
        {"gamma 0", [](qemml_primary& p) { p.values[11] = 0.0; }, false},
        {"gamma above 3", [](qemml_primary& p) { p.values[12] = 3.5; }, false},
        {"wheel strength 0.8", [](qemml_primary& p) { p.pairs[0] = {0.8, 0.0}; }, false},
        {"hue out of range", [](qemml_primary& p) { p.values[1] = 190.0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Step s;
        s.source.flags = 0x2000;
        for (int i = 10; i < 13; ++i)
            s.source.primary.values[i] = 1.0;  // gammas
        c.change(s.source.primary);
        auto p = QemmlPCFManager::CreateRenderOperationParameters(&s.render);
        const auto* grade = dynamic_cast<const PCF::OperationParametersCCPrimary*>(p.get());
        if (!c.valid) {
            EXPECT_EQ(p, nullptr);
            EXPECT_TRUE(capture.Has("!parameters_local.IsValid( )"));
            EXPECT_TRUE(capture.Has("Invalid render effect/effectflag - No OperationParameters created"));
            continue;
        }
        ASSERT_NE(grade, nullptr);
        const CCPrimary::InputParameters& in = grade->GetInputParameters();
        EXPECT_EQ(in.mContrast.mValue[0], 0.0);
        EXPECT_EQ(in.mContrast.mPivot[2], 0.5);
        EXPECT_EQ(in.mContrast.mMax, 7.9);
        EXPECT_EQ(in.mColorGamma[1], 1.0);
        EXPECT_EQ(in.GetColorSpaceWrk(), PCF::DataItemsCEC::IDColorSpaceRec709);
        EXPECT_EQ(in.mWheel.mGraySensitivity, 0.3);
        EXPECT_EQ(in.mWheel.mGrayLumaReference, 0.5);
        EXPECT_EQ(in.mWheel.mGray.mAngle, s.source.primary.pairs[1].angle == 270.0 ? -90.0 : 0.0);
    }
}

// A custom request becomes a matrix followed by per-component curves: the
// identity where the request gives neither, the host's 1D LUT (four planes
// of 32-bit nodes, copied) where it gives one.
TEST(QemmlPcfParameters, CustomCorrections)
{
    namespace CCCustom = PCF::ColorCorrection::CCCustom;
    // The identity curve is made in memory of the stage's memory manager.
    qemtest::HostMemory memory;
    PCF::BufferMemory::SetThreadMemoryManager(&memory.Manager());
    std::vector<std::uint32_t> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint32_t>((i % 1024) * 64);
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::int32_t bytes;
        std::size_t nodes;  // 0: no grade
    } cases[] = {
        {"neither matrix nor LUT", 0x20000, 0, 3},
        {"matrix only", 0x20000 | 0x4000, 0, 3},
        {"LUT of 16384 bytes", 0x10000 | 0x8000, 16384, 1024},
        {"LUT of 32 bytes", 0x10000 | 0x8000, 32, 0},
        {"LUT of negative size", 0x10000 | 0x8000, -16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Step s;
        s.source.flags = c.flags;
        for (int i = 0; i < 14; ++i)
            s.source.matrix[i] = i + 1.0;
        s.source.lut.table = table.data();
        s.source.lut.tablebytes = c.bytes;
        auto p = QemmlPCFManager::CreateRenderOperationParameters(&s.render);
        const auto* grade = dynamic_cast<const PCF::OperationParametersCCCustom*>(p.get());
        if (c.nodes == 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_TRUE(capture.Has("!lut1d.IsValid( )"));
            EXPECT_TRUE(capture.Has("!parameters_local.IsValid( )"));
            continue;
        }
        ASSERT_NE(grade, nullptr) << ::testing::PrintToString(capture.CoreTexts());
        const CCCustom::InputParameters& in = grade->GetInputParameters();
        EXPECT_EQ(in.mLut1d.GetParams().mNumNodes, c.nodes);
        const PCF::Color::Matrix expected =
            (c.flags & 0x4000) ? PCF::Color::Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 10, 14) : PCF::Color::Matrix();
        EXPECT_TRUE(in.mMatColor == expected);
        if (c.bytes > 0) {
            const auto* copy = static_cast<const std::uint8_t*>(in.mLut1d.GetLutFront().GetBufferPointer());
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(static_cast<const void*>(copy), static_cast<const void*>(table.data()));
            EXPECT_EQ(std::memcmp(copy, table.data(), static_cast<std::size_t>(c.bytes)), 0);
        }
    }
    PCF::BufferMemory::SetThreadMemoryManager(nullptr);
}

// The board 3D LUT of a step's source becomes a 3D LUT grade over a copy of
// the table, in the board's layout of 17 x 17 x 17 nodes of 6 bytes.
TEST(QemmlPcfParameters, BoardLut3dGrades)
{
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::int32_t bytes;
        const char* failure;  // null: a grade
    } cases[] = {
        {"exactly the layout", 0x100000, 29478, nullptr},
        {"largest accepted", 0x100000, 32768, nullptr},
        {"too small", 0x100000, 29000, "!lut3d.IsValid( )"},
        {"no bytes", 0x100000, 0, "!lut_memory.IsValid( )"},
        {"negative size", 0x100000, -4, "!lut_memory.IsValid( )"},
        {"without the board LUT", 0x80000, 29478, "!parameters_local.IsValid( )"},
    };
    std::vector<std::uint8_t> table(32768);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i * 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Step s;
        s.source.flags = c.flags;
        s.source.lut2.table = table.data();
        s.source.lut2.entries = c.bytes;
        auto p = QemmlPCFManager::CreateRenderOperationParameters3DLut(&s.render);
        if (c.failure) {
            EXPECT_EQ(p, nullptr);
            EXPECT_TRUE(capture.Has(c.failure)) << ::testing::PrintToString(capture.CoreTexts());
            EXPECT_TRUE(capture.Has("!parameters_local.IsValid( )"));
            continue;
        }
        const auto* grade = dynamic_cast<const PCF::OperationParametersCCLut3d*>(p.get());
        ASSERT_NE(grade, nullptr);
        const PCF::Color::Lut3d& lut = grade->GetInputParameters().mLut3d;
        EXPECT_EQ(lut.GetParams().mNumNodes, 17u);
        EXPECT_EQ(lut.GetParams().mNumDimensions, 3u);
        // The grade holds its own copy: the host's table may change.
        const auto* copy = static_cast<const std::uint8_t*>(lut.GetLutFront().GetBufferPointer());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, table.data());
        EXPECT_TRUE(std::equal(copy, copy + c.bytes, table.data()));
        EXPECT_EQ(lut.GetLutFront().GetBufferLinePitch(), static_cast<std::size_t>(c.bytes));
        // The selector asks the scaler first; a LUT step has no scale
        // request, so the grade is the step's operation.
        EXPECT_NE(dynamic_cast<const PCF::OperationParametersCCLut3d*>(
                      QemmlPCFManager::CreateRenderOperationParameters(&s.render).get()),
                  nullptr);
    }
}

// A filled message renders on the CPU through the real render manager: the
// flat source comes out flat at the destination's size, in the
// destination's own memory.
TEST_F(QemmlPcf, FilledMessageRendersOnTheCpu)
{
    const PCF::RenderConfig config = QemmlPCF::BuildRenderConfig(0.0);
    QemmlPCFManager manager(mPath.get(), config, &mMemory.Manager());
    ASSERT_TRUE(manager.IsValid());
    qemml_bufferinfo* record = Record(1, 200, 64, 32);
    QemLog::Capture capture;
    PCF::RenderMessage message;
    ASSERT_TRUE(manager.FillRenderMessage(message, record));
    EXPECT_EQ(message.GetStatus(), PCF::StatusSuccess);
    EXPECT_EQ(message.GetDeviceHint(), PCF::Resource::DeviceCPU);
    EXPECT_EQ(message.GetUserData(), record);
    EXPECT_TRUE(capture.Has("QemmlPCF-Tree(Filled-VALID): "));
    EXPECT_TRUE(capture.HasPart("QEMML-RenderNode1-OperationParametersScaler"));
    ASSERT_TRUE(record->images[0].pcf.nodeid);
    ASSERT_TRUE(record->images[1].pcf.nodeid);
    const auto sink = message.GetRenderTree().GetNodeById(*record->images[1].pcf.nodeid);
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->GetType(), PCF::RenderNodeTypeSourceSink);
    EXPECT_TRUE(sink->GetBufferContext());

    PCF::RenderManager render(config, &mMemory.Manager());
    ASSERT_TRUE(render.IssueRenderMessage(message));
    PCF::RenderMessage done;
    ASSERT_TRUE(render.QueryRenderMessage(done));
    EXPECT_EQ(done.GetStatus(), PCF::StatusSuccess);
    const Aligned& out = mFrames.back()->destination;
    for (std::size_t i = 0; i < out.size; ++i)
        ASSERT_NEAR(out.data[i], 200, 1) << i;
    render.ShutDown();
    EXPECT_TRUE(manager.Shutdown());
}

// A render message is valid only when set up and neither failed nor
// flushed; a copy has its own operation parameters and shares the images.
TEST_F(QemmlPcf, RenderMessageValidityAndCopies)
{
    QemmlPCFManager manager(mPath.get(), QemmlPCF::BuildRenderConfig(0.0), &mMemory.Manager());
    ASSERT_TRUE(manager.IsValid());
    EXPECT_FALSE(PCF::RenderMessage().IsValid());
    PCF::RenderMessage message;
    ASSERT_TRUE(manager.FillRenderMessage(message, Record(1, 10)));
    for (PCF::ErrorStatus status : {PCF::StatusErrorSetup, PCF::StatusErrorRender}) {
        PCF::RenderMessage changed = message;
        changed.SetStatus(status);
        EXPECT_FALSE(changed.IsValid());
    }
    PCF::RenderMessage flushed = message;
    flushed.SetFlushed(true);
    EXPECT_FALSE(flushed.IsValid());

    PCF::RenderMessage copy;
    copy = message;
    EXPECT_TRUE(copy.IsValid());
    const std::uint64_t source = *mRecords.back()->images[0].pcf.nodeid;
    EXPECT_EQ(copy.GetRenderTree().GetNodeById(source)->GetBufferContext(),
              message.GetRenderTree().GetNodeById(source)->GetBufferContext());
    // The operation node was added first: node 0 of both trees.
    const auto ours = message.GetRenderTree().GetNodeById(0);
    const auto theirs = copy.GetRenderTree().GetNodeById(0);
    ASSERT_TRUE(ours && theirs && ours->GetOperationParameters() && theirs->GetOperationParameters());
    EXPECT_EQ(ours->GetName(), theirs->GetName());
    EXPECT_TRUE(theirs->GetOperationParameters()->IsEqual(*ours->GetOperationParameters()));
    EXPECT_TRUE(manager.Shutdown());
}

TEST_F(QemmlPcf, FillFailuresLeaveTheMessageInvalid)
{
    const PCF::RenderConfig config = QemmlPCF::BuildRenderConfig(0.0);
    QemmlPCFManager manager(mPath.get(), config, &mMemory.Manager());
    ASSERT_TRUE(manager.IsValid());
    struct Case {
        const char* name;
        void (*change)(qemml_path*, qemml_bufferinfo*);
        const char* text;
        bool dumped;
    } cases[] = {
        {"GPU hint without a GPU", [](qemml_path* p, qemml_bufferinfo*) { p->devicehint = 2; },
         "Unsupported DeviceType as DeviceHint selected", false},
        {"hint out of range", [](qemml_path* p, qemml_bufferinfo*) { p->devicehint = 7; },
         "Invalid DeviceType as DeviceHint selected", false},
        {"no processing-framework step", [](qemml_path*, qemml_bufferinfo* r) { r->renders[0].executor = 16; },
         "rRenderInfos.empty( )", true},
        {"source without memory",
         [](qemml_path*, qemml_bufferinfo* r) { r->images[0].vbufferaddr = nullptr; },
         "is_src && !p_buffer_data.get( )", true},
        {"host pitch too small", [](qemml_path*, qemml_bufferinfo* r) { r->images[0].pitch = 16; },
         "!p_buffer_context->IsValid( )", true},
        {"empty source slot of a mix", [](qemml_path*, qemml_bufferinfo* r) {
             r->renders[0].sourcecount = 2;
             r->images[1].steptype = 36;
         },
         "!p_image", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPath->devicehint = 0;
        qemml_bufferinfo* record = Record(1, 10);
        c.change(mPath.get(), record);
        QemLog::Capture capture;
        PCF::RenderMessage message;
        EXPECT_FALSE(manager.FillRenderMessage(message, record));
        EXPECT_EQ(message.GetStatus(), PCF::StatusErrorSetup);
        EXPECT_EQ(message.GetUserData(), record);
        EXPECT_TRUE(capture.Has(c.text)) << ::testing::PrintToString(capture.CoreTexts());
        EXPECT_EQ(capture.Has("QemmlPCF-Tree(Filled-INVALID): "), c.dumped);
    }
    {
        QemLog::Capture capture;
        PCF::RenderMessage message;
        EXPECT_FALSE(manager.FillRenderMessage(message, nullptr));
        EXPECT_TRUE(capture.Has("p_buffer_info not valid"));
        EXPECT_EQ(message.GetUserData(), nullptr);
    }
    {
        // A flushed buffer: no tree, no dump, the message flushed.
        mPath->devicehint = 0;
        qemml_bufferinfo* record = Record(1, 10);
        record->flushed = 1;
        QemLog::Capture capture;
        PCF::RenderMessage message;
        EXPECT_FALSE(manager.FillRenderMessage(message, record));
        EXPECT_TRUE(message.IsFlushed());
        EXPECT_FALSE(capture.HasPart("QemmlPCF-Tree"));
    }
    {
        // A destination in board memory only becomes a sink for the board.
        mPath->devicehint = 0;
        qemml_bufferinfo* record = Record(1, 10);
        record->images[1].vbufferaddr = nullptr;
        record->images[1].transfermarks = kPcfOut | 0x10000;
        PCF::RenderMessage message;
        ASSERT_TRUE(manager.FillRenderMessage(message, record));
        const auto sink = message.GetRenderTree().GetNodeById(*record->images[1].pcf.nodeid);
        ASSERT_TRUE(sink);
        EXPECT_EQ(sink->GetDeviceType(), PCF::Resource::DeviceQEMHW);
    }
    EXPECT_TRUE(manager.Shutdown());
}

// The lines of the last dump that starts with head, as logged.
std::string DumpOf(const QemLog::Capture& rCapture, const std::string& head)
{
    const std::vector<std::string> lines = rCapture.CoreTexts();
    std::string text;
    bool in = false;
    for (const std::string& line : lines) {
        if (line.rfind(head, 0) == 0) {
            text.clear();
            in = true;
            continue;
        }
        if (in) {
            text += line + "\n";
            if (line == "}")
                in = false;
        }
    }
    return text;
}

// Graphviz's dot reads the text without complaint.
bool DotAccepts(const std::string& rText)
{
    char path[] = "/tmp/qemml_pcf_dot_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    close(fd);
    std::ofstream(path) << rText;
    const std::string command = std::string("dot -Tcanon '") + path + "' > /dev/null 2>&1";
    const int rc = std::system(command.c_str());
    std::remove(path);
    return rc == 0;
}

// Two chained steps at places 3 and 4 of the step order: one edge links
// them, the nodes carry their places, the dump is dot text, and the chain
// renders.
TEST_F(QemmlPcf, ChainOfTwoSteps)
{
    QemmlPCFManager manager(mPath.get(), QemmlPCF::BuildRenderConfig(0.0), &mMemory.Manager());
    ASSERT_TRUE(manager.IsValid());
    auto* record = new qemml_bufferinfo();
    mRecords.push_back(record);
    record->flushgeneration = mPath->flushgeneration.load();
    qemml_image* in = Image(record, 64, 32, 90, kPcfIn, true);
    qemml_image* middle = Image(record, 64, 32, 0, 0, false);
    qemml_image* out = Image(record, 64, 32, 0, kPcfOut, true);
    // Places 1 and 2 belong to other kinds of step.
    record->renders[0].executor = QEMML_EXEC_DRIVER;
    record->renders[1].executor = QEMML_EXEC_SOFTWARE;
    record->renderorder[0] = 0;
    record->renderorder[1] = 1;
    Step(record, 3, 2, {in}, middle);
    Step(record, 4, 3, {middle}, out);
    QemLog::Capture capture;
    PCF::RenderMessage message;
    ASSERT_TRUE(manager.FillRenderMessage(message, record));
    const std::string dump = DumpOf(capture, "QemmlPCF-Tree(Filled-VALID): ");
    EXPECT_NE(dump.find("label=\"QEMML-RenderNode3-OperationParametersScaler\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("label=\"QEMML-RenderNode4-OperationParametersScaler\""), std::string::npos) << dump;
    // source -> 3, 3 -> 4, 4 -> sink
    std::size_t edges = 0;
    for (std::size_t at = dump.find("->"); at != std::string::npos; at = dump.find("->", at + 2))
        ++edges;
    EXPECT_EQ(edges, 3u) << dump;
    EXPECT_TRUE(DotAccepts(dump)) << dump;
    EXPECT_FALSE(middle->pcf.nodeid);
    const PCF::RenderMessage done = Render(message);
    EXPECT_EQ(done.GetStatus(), PCF::StatusSuccess);
    EXPECT_NEAR(static_cast<const std::uint8_t*>(out->vbufferaddr)[0], 90, 1);
    EXPECT_TRUE(manager.Shutdown());
}

// A mix whose input 1 comes from another step and whose input 0 comes from
// outside: an edge into input 1, a source node on input 0; rendered as a
// dissolve of the two in that order.
TEST_F(QemmlPcf, MixerFedInsideAndOutside)
{
    QemmlPCFManager manager(mPath.get(), QemmlPCF::BuildRenderConfig(0.0), &mMemory.Manager());
    ASSERT_TRUE(manager.IsValid());
    auto* record = new qemml_bufferinfo();
    mRecords.push_back(record);
    record->flushgeneration = mPath->flushgeneration.load();
    qemml_image* outside = Image(record, 64, 32, 200, kPcfIn, true);
    qemml_image* in = Image(record, 64, 32, 40, kPcfIn, true);
    qemml_image* middle = Image(record, 64, 32, 0, 0, false);
    qemml_image* out = Image(record, 64, 32, 0, kPcfOut, true);
    out->steptype = 36;  // dissolve
    out->stepvalues[0] = 0.25;
    Step(record, 1, 0, {in}, middle);
    Step(record, 2, 1, {outside, middle}, out);
    QemLog::Capture capture;
    PCF::RenderMessage message;
    ASSERT_TRUE(manager.FillRenderMessage(message, record));
    ASSERT_TRUE(outside->pcf.nodeid);
    const auto source = message.GetRenderTree().GetNodeById(*outside->pcf.nodeid);
    ASSERT_TRUE(source);
    EXPECT_NE(source->GetName().find("QEMML-RenderNode2-OperationParametersMixer_Source0"), std::string::npos);
    EXPECT_TRUE(DotAccepts(DumpOf(capture, "QemmlPCF-Tree(Filled-VALID): ")));
    const PCF::RenderMessage done = Render(message);
    EXPECT_EQ(done.GetStatus(), PCF::StatusSuccess);
    // 0.75 x 200 + 0.25 x 40
    EXPECT_NEAR(static_cast<const std::uint8_t*>(out->vbufferaddr)[0], 160, 1);
    EXPECT_TRUE(manager.Shutdown());
}

TEST_F(QemmlPcf, FrameTypesGiveFieldTypes)
{
    QemmlPCFManager manager(mPath.get(), QemmlPCF::BuildRenderConfig(0.0), &mMemory.Manager());
    ASSERT_TRUE(manager.IsValid());
    struct Case {
        std::int32_t frametype;
        PCF::ImageFormats::ImageFieldType field;
    } cases[] = {
        {0, PCF::ImageFormats::ImageFieldType(2, 1)},
        {1, PCF::ImageFormats::ImageFieldType(1, 2)},
        {21, PCF::ImageFormats::ImageFieldType(1, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frametype);
        qemml_bufferinfo* record = Record(1, 10, 64, 32);
        record->images[0].frametype = c.frametype;
        PCF::RenderMessage message;
        manager.FillRenderMessage(message, record);
        ASSERT_TRUE(record->images[0].pcf.nodeid);
        const auto node = message.GetRenderTree().GetNodeById(*record->images[0].pcf.nodeid);
        ASSERT_TRUE(node && node->GetBufferContext());
        EXPECT_EQ(node->GetBufferContext()->GetBufferImage(0)->GetImageParameters().GetImageFormat().GetFieldType(),
                  c.field);
    }
    EXPECT_TRUE(manager.Shutdown());
}

// A destination's pending window request becomes its active area and is
// consumed; a window that does not fit leaves the full frame.
TEST_F(QemmlPcf, DestinationWindowRequestIsConsumed)
{
    QemmlPCFManager manager(mPath.get(), QemmlPCF::BuildRenderConfig(0.0), &mMemory.Manager());
    ASSERT_TRUE(manager.IsValid());
    struct Case {
        const char* name;
        double request[4];
        PCF::DataTypes::Area area;
    } cases[] = {
        {"centred half", {0.5, 0.5, 0.0, 0.0}, PCF::DataTypes::Area(16, 47, 8, 23)},
        {"moved right and up", {0.5, 0.25, 0.25, -0.25}, PCF::DataTypes::Area(32, 63, 4, 11)},
        {"no width", {0.0, 0.5, 0.0, 0.0}, PCF::DataTypes::Area(0, 63, 0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qemml_bufferinfo* record = Record(1, 10, 64, 32);
        qemml_image& sink = record->images[1];
        sink.flags |= 0x800;
        std::copy(std::begin(c.request), std::end(c.request), std::begin(sink.crop));
        PCF::RenderMessage message;
        ASSERT_TRUE(manager.FillRenderMessage(message, record));
        ASSERT_TRUE(sink.pcf.nodeid);
        const auto node = message.GetRenderTree().GetNodeById(*sink.pcf.nodeid);
        ASSERT_TRUE(node && node->GetBufferContext());
        EXPECT_EQ(node->GetBufferContext()->GetBufferImage(0)->GetImageParameters().GetImageFormat().GetActiveArea(),
                  c.area);
        EXPECT_EQ(sink.flags & 0x800, 0u);
        for (double d : sink.crop)
            EXPECT_EQ(d, 0.0);
    }
    EXPECT_TRUE(manager.Shutdown());
}

TEST(QemmlPcfConfig, CpuUsageFactor)
{
    // 0 and below use 0.8; above 1 the framework refuses the CPU devices.
    EXPECT_FALSE(QemmlPCF::BuildRenderConfig(0.0).GetRenderSetup().empty());
    EXPECT_FALSE(QemmlPCF::BuildRenderConfig(-1.0).GetRenderSetup().empty());
    EXPECT_EQ(QemmlPCF::BuildRenderConfig(0.0).GetRenderSetup().front().GetRenderThreadCount(),
              QemmlPCF::BuildRenderConfig(0.8).GetRenderSetup().front().GetRenderThreadCount());
    EXPECT_FALSE(QemmlPCF::BuildRenderConfig(1.5).IsValid());
    EXPECT_EQ(QemmlPCF::BuildRenderConfig(0.8).GetTaskLimit(), 8u);
    // A machine with one NUMA node renders on node 0 only.
    QemLog::Capture capture;
    const PCF::RenderConfig config = QemmlPCF::BuildRenderConfig(0.0);
    const bool twoNodes = PCF::DeviceHandleCPU(1).IsValid();
    ASSERT_EQ(config.GetRenderSetup().size(), twoNodes ? 2u : 1u);
    EXPECT_EQ(config.GetRenderSetup().front().GetDeviceHandle()->GetMemoryDeviceContext().GetDeviceId(), 0);
}

// PCFThread on a queue set: routes through 't' come back in host order,
// rendered, with a failed message passed on unchanged.
class QemmlPcfStage : public QemmlPcf {
protected:
    void SetUp() override
    {
        QemmlPcf::SetUp();
        ASSERT_EQ(mlDIQueueCreate(nullptr, 0, nullptr, &mPath->queues), 0);
    }
    void Send(qemml_bufferinfo* record, int type = QEMML_MESSAGE_BUFFERS)
    {
        // The queue set owns the records it is given.
        mRecords.erase(std::remove(mRecords.begin(), mRecords.end(), record), mRecords.end());
        MLpv end[1] = {};
        ASSERT_EQ(mlDIQueueSend(mPath->queues, QEMML_MESSAGE_BUFFERS, end, record, sizeof(qemml_bufferinfo)), 0);
        qemml_message* message = nullptr;
        MLpv* list = nullptr;
        ASSERT_EQ(qemml_buffer_take(mPath->queues, 'i', &message, nullptr, &list, nullptr, nullptr), 0);
        mlDIMessageSetRoute(message, "t");
        qemml_buffer_advance(mPath->queues, 'i', message, type);
    }
    struct Returned {
        int number;
        int type;
        std::uint8_t first;
    };
    // Waits (with a deadline) until count buffers have left the route.
    std::vector<Returned> Collect(std::size_t count)
    {
        std::vector<Returned> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            qemml_message* message = nullptr;
            int type = 0;
            MLpv* list = nullptr;
            qemml_bufferinfo* record = nullptr;
            if (qemml_buffer_take(mPath->queues, 'x', &message, &type, &list, &record, nullptr) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const qemml_image& dest = record->images[1];
            out.push_back({record->bufferid, type,
                           dest.vbufferaddr ? *static_cast<const std::uint8_t*>(dest.vbufferaddr) : std::uint8_t{0}});
            qemml_buffer_advance(mPath->queues, 'x', message, type);
        }
        return out;
    }
    std::int64_t Run(const std::function<void()>& work)
    {
        std::atomic<std::int32_t> running{1};
        std::int64_t result = -1;
        std::thread thread([&] { result = PCFThread(mPath.get(), &running, 0); });
        work();
        running = 0;
        thread.join();
        return result;
    }
};

TEST_F(QemmlPcfStage, BuffersRenderAndReturnInHostOrder)
{
    const int kCount = 10;
    OpenMemory(true);
    QemLog::Capture capture;
    std::vector<Returned> out;
    const std::int64_t result = Run([&] {
        for (int i = 1; i <= kCount; ++i) {
            if (i == 4)
                Send(Record(i, 0), ML_BUFFERS_FAILED);
            else
                Send(Record(i, static_cast<std::uint8_t>(20 * i), 64, 32));
        }
        out = Collect(kCount);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(out.size(), 10u);
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i - 1].number, i);
        if (i == 4) {
            EXPECT_EQ(out[i - 1].type, ML_BUFFERS_FAILED);
        } else {
            EXPECT_EQ(out[i - 1].type, QEMML_MESSAGE_BUFFERS);
            EXPECT_NEAR(out[i - 1].first, 20 * i, 1);
        }
    }
    EXPECT_TRUE(capture.Has("Received buffer is INVALID"));
    EXPECT_TRUE(capture.Has("QemmlPCF: Returned buffer 3 (message type 110000)"));
    EXPECT_TRUE(HostLog::HasPart("QEMML:PCFThread(0) Run"));
}

// A buffer flushed before it reached the stage is not rendered: it leaves
// flushed and the render manager's queued work is flushed with it.
TEST_F(QemmlPcfStage, FlushedBufferLeavesFlushed)
{
    OpenMemory(true);
    QemLog::Capture capture;
    std::vector<Returned> out;
    const std::int64_t result = Run([&] {
        qemml_bufferinfo* record = Record(1, 10, 64, 32);
        record->flushgeneration = mPath->flushgeneration.load() - 1;
        Send(record);
        out = Collect(1);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, ML_BUFFERS_ABORTED);
    EXPECT_TRUE(capture.Has("QemmlPCF::QemmlPCFManager::PushRenderMessage: RenderManager flushed"));
    EXPECT_TRUE(capture.Has("QemmlPCF: Returned buffer 1 (message type 10001)"));
}

TEST_F(QemmlPcfStage, StageThatCannotRunFailsItsBuffers)
{
    struct Case {
        const char* name;
        bool host;
        double factor;
        const char* text;
        const char* start;  // the line of the thread's start
    } cases[] = {
        // Traced only: buffers that need the stage are refused at planning
        // on such a path, with the missing options named.
        {"no host memory manager", false, 0.0, "!p_qemml_memory",
         "QEMML:PCFThread(0): !p_qemml_memory, opened without ML_OPEN_QEM_MEMORY_VERSION_INT32 (2)"},
        {"factor above 1 without a board", true, 1.5, "!render_config.IsValid( )",
         "QEMML-Error:!render_config.IsValid( )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qemml_memory_exit(mPath.get());
        OpenMemory(c.host);
        mPath->renderfraction = c.factor;
        HostLog::Clear();
        std::vector<Returned> out;
        const std::int64_t result = Run([&] {
            Send(Record(1, 50));
            Send(Record(2, 60));
            out = Collect(2);
        });
        EXPECT_EQ(result, 35);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].number, 1);
        EXPECT_EQ(out[0].type, ML_BUFFERS_FAILED);
        EXPECT_EQ(out[1].type, ML_BUFFERS_FAILED);
        EXPECT_TRUE(HostLog::HasPart(c.start));
        EXPECT_TRUE(HostLog::HasPart(std::string("QEMML-Error:PCFThread(0): buffer 2 failed, the processing framework "
                                                 "stage is not running (") + c.text + ")"));
        EXPECT_TRUE(HostLog::HasPart("QEMML:PCFThread(0) Enter"));
        EXPECT_TRUE(HostLog::HasPart("QEMML:PCFThread(0) Exit"));
        EXPECT_TRUE(HostLog::HasPart("PCFThread(0): buffer 1 failed"));
    }
}

// A device the framework's memory could lie on that no stage of a route can
// reach: a GPU as far as its type goes.
class GpuLikeHandle final : public PCF::DeviceHandle {
public:
    GpuLikeHandle() : PCF::DeviceHandle(PCF::Resource::DeviceGPU) {}
    std::unique_ptr<PCF::DeviceHandle> Clone() const override { return std::make_unique<GpuLikeHandle>(); }
    bool IsValid() const override { return true; }
    bool SetDeviceActive() const override { return true; }
    std::uint32_t GetRenderDeviceConcurrency(double) const override { return 1; }
    const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const override { return mContext; }
    bool IsEqual(const PCF::DeviceHandle& other) const override { return other.GetDeviceType() == mDeviceType; }

private:
    QemMemoryManagement::QemMemoryDeviceContextCPU mContext;
};

// A render service that renders only when the test lets it: issued messages
// wait until released (or until a flush or shutdown returns them flushed);
// the render hook stands for the render of a released message.
class FakeRender final : public QemmlPCF::RenderService {
public:
    bool IsValid() const override { return true; }
    bool IssueRenderMessage(const PCF::RenderMessage& rMessage) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mShut)
            return false;
        ++mIssued;
        mHeld.push_back(rMessage);
        mMaxOutstanding = std::max<int>(mMaxOutstanding, static_cast<int>(mHeld.size() + mDone.size()));
        if (mAuto)
            ReleaseLocked(mHeld.size());
        mCond.notify_all();
        return true;
    }
    bool QueryRenderMessage(PCF::RenderMessage& rMessage) override
    {
        std::unique_lock<std::mutex> guard(mLock);
        mCond.wait(guard, [this] { return !mDone.empty() || (mShut && mHeld.empty()); });
        if (mDone.empty())
            return false;
        rMessage = mDone.front();
        mDone.pop_front();
        return true;
    }
    bool Flush() override
    {
        std::lock_guard<std::mutex> guard(mLock);
        FlushLocked();
        return true;
    }
    bool ShutDown() override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mShut = true;
        FlushLocked();
        return true;
    }
    // Renders what waits and, from now on, everything issued at once.
    void RenderAll()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mAuto = true;
        ReleaseLocked(mHeld.size());
    }
    // The first flush returns what waits; everything issued later renders
    // at once.
    void RenderAfterFlush()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mAutoAfterFlush = true;
    }
    bool WaitIssued(int count)
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mCond.wait_for(guard, std::chrono::seconds(20), [&] { return mIssued >= count; });
    }
    int Issued()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mIssued;
    }
    int MaxOutstanding()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mMaxOutstanding;
    }
    std::function<void(PCF::RenderMessage&)> render;

private:
    void ReleaseLocked(std::size_t count)
    {
        for (; count > 0 && !mHeld.empty(); --count) {
            PCF::RenderMessage message = mHeld.front();
            mHeld.pop_front();
            if (render)
                render(message);
            mDone.push_back(message);
        }
        mCond.notify_all();
    }
    void FlushLocked()
    {
        while (!mHeld.empty()) {
            PCF::RenderMessage message = mHeld.front();
            mHeld.pop_front();
            message.SetFlushed(true);
            message.SetStatus(PCF::StatusErrorRender);
            mDone.push_back(message);
        }
        if (mAutoAfterFlush)
            mAuto = true;
        mCond.notify_all();
    }

    std::mutex mLock;
    std::condition_variable mCond;
    std::deque<PCF::RenderMessage> mHeld;
    std::deque<PCF::RenderMessage> mDone;
    int mIssued = 0;
    int mMaxOutstanding = 0;
    bool mShut = false;
    bool mAuto = false;
    bool mAutoAfterFlush = false;
};

class QemmlPcfCycle : public QemmlPcfStage {
protected:
    // A manager on the path over the fake render service.
    std::unique_ptr<QemmlPCFManager> Start()
    {
        auto fake = std::make_unique<FakeRender>();
        mFake = fake.get();
        auto manager = std::make_unique<QemmlPCFManager>(mPath.get(), QemmlPCF::BuildRenderConfig(0.0),
                                                         &mMemory.Manager(), std::move(fake));
        EXPECT_TRUE(manager->IsValid());
        return manager;
    }
    FakeRender* mFake = nullptr;
};

// Nine buffers while nothing finishes: eight are issued, the ninth waits in
// the push thread until one is popped; all come back in host order.
TEST_F(QemmlPcfCycle, NineBuffersKeepEightInFlight)
{
    OpenMemory(true);
    QemLog::Capture capture;
    auto manager = Start();
    for (int i = 1; i <= 9; ++i)
        Send(Record(i, static_cast<std::uint8_t>(i), 64, 32));
    ASSERT_TRUE(mFake->WaitIssued(8));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture.Has("QemmlPCF: Received buffer 9 (message type 110000)") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(capture.Has("QemmlPCF: Received buffer 9 (message type 110000)"));
    // The ninth has been taken and filled; give the push thread room to
    // issue it, which it must not do.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(mFake->Issued(), 8);
    mFake->RenderAll();
    const std::vector<Returned> out = Collect(9);
    EXPECT_TRUE(manager->Shutdown());
    ASSERT_EQ(out.size(), 9u);
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(out[i - 1].number, i);
        EXPECT_EQ(out[i - 1].type, QEMML_MESSAGE_BUFFERS);
    }
    EXPECT_EQ(mFake->Issued(), 9);
    EXPECT_EQ(mFake->MaxOutstanding(), 8);
}

// Stopping with buffers still waiting at 't': the push thread takes and
// issues all of them before it ends; those the stop's flush found queued
// leave flushed, the later ones rendered.
TEST_F(QemmlPcfCycle, StopWithBuffersWaiting)
{
    OpenMemory(true);
    auto manager = Start();
    for (int i = 1; i <= 12; ++i)
        Send(Record(i, static_cast<std::uint8_t>(i), 64, 32));
    ASSERT_TRUE(mFake->WaitIssued(8));
    // Renders go on once the stop's flush has returned the eight held ones.
    mFake->RenderAfterFlush();
    EXPECT_TRUE(manager->Shutdown());
    const std::vector<Returned> out = Collect(12);
    ASSERT_EQ(out.size(), 12u);
    for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i - 1].number, i);
        EXPECT_EQ(out[i - 1].type, i <= 8 ? static_cast<int>(ML_BUFFERS_ABORTED) : static_cast<int>(QEMML_MESSAGE_BUFFERS));
    }
    EXPECT_EQ(mFake->Issued(), 12);
}

// An output without memory of its own takes the memory its sink was
// rendered into; one in memory no later stage can reach fails the buffer;
// an output that has memory is passed over untouched.
TEST_F(QemmlPcfCycle, OutputsTakeTheirSinksMemory)
{
    OpenMemory(true);
    struct Case {
        const char* name;
        bool ownMemory;
        bool gpu;
        int type;
    } cases[] = {
        {"host memory of the framework", false, false, QEMML_MESSAGE_BUFFERS},
        {"memory on a GPU", false, true, ML_BUFFERS_FAILED},
        {"output with memory of its own", true, false, QEMML_MESSAGE_BUFFERS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        auto manager = Start();
        Aligned rendered(32 * 16 * 4, 77);
        qemml_bufferinfo* record = Record(1, 10);
        qemml_image& dest = record->images[1];
        void* const own = dest.vbufferaddr;
        if (!c.ownMemory) {
            dest.vbufferaddr = nullptr;
            dest.transfermarks = kPcfOut | 0x2;  // read by another kind on the host
        }
        mFake->render = [&](PCF::RenderMessage& rMessage) {
            if (!dest.pcf.nodeid || c.ownMemory)
                return;
            const auto node = rMessage.GetRenderTree().GetNodeById(*dest.pcf.nodeid);
            ASSERT_TRUE(node && node->GetImageParameters());
            std::unique_ptr<PCF::DeviceHandle> handle;
            if (c.gpu)
                handle = std::make_unique<GpuLikeHandle>();
            else
                handle = std::make_unique<PCF::DeviceHandleCPU>(-1);
            const PCF::BufferDataSimple data(*handle, rendered.data, rendered.size, 32 * 4, 16, 1, 0);
            auto image = std::make_shared<PCF::BufferImage>(data, *node->GetImageParameters());
            ASSERT_TRUE(rMessage.GetRenderTree().SetTempNodeBufferContext(
                *dest.pcf.nodeid, std::make_shared<PCF::BufferContextSimple>(image)));
        };
        mFake->RenderAll();
        Send(record);
        const std::vector<Returned> out = Collect(1);
        EXPECT_TRUE(manager->Shutdown());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, c.type);
        if (c.ownMemory) {
            EXPECT_EQ(dest.vbufferaddr, own);
            EXPECT_EQ(dest.pcf.pbufferdata, nullptr);
        } else if (c.gpu) {
            EXPECT_NE(dest.pcf.pbufferdata, nullptr);
            EXPECT_EQ(dest.vbufferaddr, nullptr);
            EXPECT_EQ(dest.vbuffersize, 0);
            EXPECT_EQ(dest.pitch, 0);
        } else {
            EXPECT_EQ(dest.vbufferaddr, rendered.data);
            EXPECT_EQ(out[0].first, 77);
            EXPECT_EQ(dest.vbuffersize, static_cast<std::int32_t>(rendered.size));
            EXPECT_EQ(dest.pitch, 32 * 4);
        }
        // The host's receipt releases what the stage attached.
        int type = 0, size = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* received = nullptr;
        ASSERT_EQ(mlDIQueueReceive(mPath->queues, &type, &list, &received, &size), 0);
        qemml_free_renderinternal(mPath.get(), received);
        EXPECT_EQ(dest.pcf.pbufferdata, nullptr);
    }
}

// A dump line with '%' in it is logged as it stands, never as a format.
TEST_F(QemmlPcfCycle, DumpLinesAreText)
{
    OpenMemory(true);
    QemLog::Capture capture;
    auto manager = Start();
    mFake->render = [](PCF::RenderMessage& rMessage) {
        const PCF::OperationParametersScaler scaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0, 1, 3, 1, 1, 1,
                                                    3, false);
        rMessage.GetRenderTree().AddOperation("QEMML-50%s%n%d", scaler, nullptr, nullptr);
    };
    mFake->RenderAll();
    Send(Record(1, 10));
    const std::vector<Returned> out = Collect(1);
    EXPECT_TRUE(manager->Shutdown());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(capture.HasPart("label=\"QEMML-50%s%n%d\""));
    EXPECT_TRUE(DotAccepts(DumpOf(capture, "QemmlPCF-Tree(Returned-Message-")));
}

// The real render manager renders an output without memory of its own into
// the framework's host memory; the record keeps that memory until the host
// receives the buffer.
TEST_F(QemmlPcfStage, OutputWithoutMemoryRendersIntoFrameworkMemory)
{
    OpenMemory(true);
    const std::size_t before = mMemory.Pool().BlocksInUse();
    qemml_bufferinfo* record = Record(1, 120, 64, 32);
    record->images[1].vbufferaddr = nullptr;
    record->images[1].transfermarks = kPcfOut | 0x2;
    std::vector<Returned> out;
    const std::int64_t result = Run([&] {
        Send(record);
        out = Collect(1);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, QEMML_MESSAGE_BUFFERS);
    EXPECT_NEAR(out[0].first, 120, 1);
    int type = 0, size = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* received = nullptr;
    ASSERT_EQ(mlDIQueueReceive(mPath->queues, &type, &list, &received, &size), 0);
    ASSERT_NE(received->images[1].pcf.pbufferdata, nullptr);
    const auto* data = static_cast<const std::uint8_t*>(received->images[1].vbufferaddr);
    ASSERT_NE(data, nullptr);
    EXPECT_GE(received->images[1].pitch, 64 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64 * 4; ++x)
            ASSERT_NEAR(data[y * received->images[1].pitch + received->images[1].dataoffset + x], 120, 1) << y << "," << x;
    }
    EXPECT_GT(mMemory.Pool().BlocksInUse(), before);
    qemml_free_renderinternal(mPath.get(), received);
    EXPECT_EQ(mMemory.Pool().BlocksInUse(), before);
}

// A board 3D LUT step renders on the CPU: a table whose every node is half
// scale maps a flat frame to half scale.
TEST_F(QemmlPcfStage, BoardLut3dStepRendersOnTheCpu)
{
    OpenMemory(true);
    std::vector<std::uint16_t> table(17 * 17 * 17 * 3, 0x8000);
    qemml_bufferinfo* record = Record(1, 200, 64, 32);
    qemml_image& source = record->images[0];
    source.flags = 0x100000;
    source.lut2.table = table.data();
    source.lut2.entries = static_cast<std::int32_t>(table.size() * 2);
    QemLog::Capture capture;
    std::vector<Returned> out;
    const std::int64_t result = Run([&] {
        Send(record);
        out = Collect(1);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, QEMML_MESSAGE_BUFFERS) << ::testing::PrintToString(capture.CoreTexts());
    EXPECT_NEAR(out[0].first, 128, 1);
    EXPECT_TRUE(capture.HasPart("QEMML-RenderNode1-OperationParametersCCLut3d"));
}

// On a board with processing hardware (board type 28) the stage opens the
// board's render device, offers it to the framework beside the CPUs and
// closes it at the end; a render device that cannot be opened ends the
// stage with the driver's code and fails its buffers.
TEST_F(QemmlPcfStage, BoardRenderDeviceOfBoardType28)
{
    for (bool render : {true, false}) {
        SCOPED_TRACE(render ? "render device" : "no render device");
        qemtest::ScopedBoard board(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 28
devicetype = 10
memory = 0x1000000
clock = manual
render = )" + (render ? "1" : "0") + "\n");
        ASSERT_TRUE(board.Loaded()) << board.Error();
        sv_handle* sv = nullptr;
        ASSERT_EQ(sv_openex(&sv, "PCI,card:2", 8, 0x40000, 0, 0), SV_OK);
        qemml_memory_exit(mPath.get());
        OpenMemory(true);
        mPath->sv = sv;
        mPath->boardtype = 28;
        // Only a configuration with the board device takes this hint.
        mPath->devicehint = PCF::Resource::DeviceQEMHW;
        HostLog::Clear();
        QemLog::Capture capture;
        std::vector<Returned> out;
        const std::int64_t result = Run([&] {
            Send(Record(1, 50, 64, 32));
            out = Collect(1);
        });
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FALSE(capture.Has("Unsupported DeviceType as DeviceHint selected"));
        if (render) {
            EXPECT_EQ(result, 0);
            // The step was given to the board, where the render manager's
            // board pass folds it into a combined board process of its own;
            // whether the board renders it is the board processing device's
            // business, but the buffer comes back either way.
            EXPECT_TRUE(capture.HasPart("label=\"QEMHW_S_Op0(QEMHW)\""));
            EXPECT_TRUE(out[0].type == QEMML_MESSAGE_BUFFERS || out[0].type == ML_BUFFERS_FAILED);
        } else {
            EXPECT_NE(result, 0);
            EXPECT_NE(result, 35);
            EXPECT_EQ(out[0].type, ML_BUFFERS_FAILED);
            EXPECT_TRUE(HostLog::HasPart("QEMML-Error:sv_render_open() call failed (res="));
            EXPECT_TRUE(HostLog::HasPart("PCFThread(0): buffer 1 failed, the processing framework stage is not "
                                         "running (sv_render_open() call failed)"));
        }
        mPath->sv = nullptr;
        mPath->boardtype = 0;
        mPath->devicehint = 0;
        EXPECT_EQ(sv_close(sv), SV_OK);
        EXPECT_EQ(qemboard::SimBoard::Counters().mappings, 0);
    }
}

// Neutral colour corrections render on the CPU and leave a flat frame as
// it was.
TEST_F(QemmlPcfStage, NeutralCorrectionsRenderOnTheCpu)
{
    OpenMemory(true);
    struct Case {
        const char* name;
        const char* node;
        void (*request)(qemml_image&);
    } cases[] = {
        {"primary grade", "QEMML-RenderNode1-OperationParametersCCPrimary",
         [](qemml_image& s) {
             s.flags = 0x2000;
             for (int i = 10; i < 13; ++i)
                 s.primary.values[i] = 1.0;
         }},
        {"custom, identity", "QEMML-RenderNode1-OperationParametersCCCustom", [](qemml_image& s) { s.flags = 0x20000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qemml_bufferinfo* record = Record(1, 120, 64, 32);
        c.request(record->images[0]);
        QemLog::Capture capture;
        std::vector<Returned> out;
        const std::int64_t result = Run([&] {
            Send(record);
            out = Collect(1);
        });
        EXPECT_EQ(result, 0);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, QEMML_MESSAGE_BUFFERS) << ::testing::PrintToString(capture.CoreTexts());
        EXPECT_NEAR(out[0].first, 120, 1);
        EXPECT_TRUE(capture.HasPart(c.node));
    }
}

}  // namespace
