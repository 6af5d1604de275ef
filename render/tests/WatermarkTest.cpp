// The watermark embedder and its frame path against the stand-in embedder
// library, which marks each frame (its marking order in the first four
// bytes) and calls back from a thread of its own.
#include "render/QemWatermark.h"

#include "render/QemRenderContext.h"
#include "render/qemrender.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qemtest::WaitUntil;

const std::string kFakeDir = FAKE_WATERMARK_DIR;
const std::string kNoSetPathDir = FAKE_WATERMARK_NOSETPATH_DIR;

// The stand-in's controls (the library stays loaded while this lives).
struct Fake {
    Fake()
    {
        handle = dlopen((kFakeDir + "/libS_YUV_Embedder.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        fail = reinterpret_cast<void (*)(const char*, int)>(dlsym(handle, "FakeWatermark_Fail"));
        hold = reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeWatermark_Hold"));
        event = reinterpret_cast<void (*)(int, int, const char*)>(dlsym(handle, "FakeWatermark_Event"));
        count = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "FakeWatermark_Count"));
        lastSetup = reinterpret_cast<void (*)(std::int32_t*)>(dlsym(handle, "FakeWatermark_LastSetup"));
    }
    ~Fake()
    {
        if (handle)
            dlclose(handle);
    }
    bool Loaded() const { return handle && fail && hold && event && count && lastSetup; }

    void* handle = nullptr;
    void (*fail)(const char*, int) = nullptr;
    void (*hold)(int) = nullptr;
    void (*event)(int, int, const char*) = nullptr;
    int (*count)(const char*) = nullptr;
    void (*lastSetup)(std::int32_t*) = nullptr;
};

struct Messages {
    std::mutex lock;
    std::vector<std::string> errors;
    std::vector<std::string> traces;

    static int Error(void* user, const char* text)
    {
        auto* m = static_cast<Messages*>(user);
        std::lock_guard<std::mutex> l(m->lock);
        m->errors.emplace_back(text);
        return 0;
    }
    static int Trace(void* user, const char* text)
    {
        auto* m = static_cast<Messages*>(user);
        std::lock_guard<std::mutex> l(m->lock);
        m->traces.emplace_back(text);
        return 0;
    }
    bool Has(const std::string& part, bool trace = false)
    {
        std::lock_guard<std::mutex> l(lock);
        for (const std::string& t : trace ? traces : errors)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
};

constexpr int kWidth = 64;
constexpr int kLines = 8;
constexpr int kPitch = kWidth * 2;

// A source and a destination frame.
struct Picture {
    explicit Picture(std::uint8_t fill, int sourcePitch = kPitch, int destPitch = kPitch)
        : source(static_cast<std::size_t>(sourcePitch) * kLines, fill),
          dest(static_cast<std::size_t>(destPitch) * kLines, 0xee),
          sourcePitch(sourcePitch),
          destPitch(destPitch)
    {
    }
    std::uint32_t Mark() const
    {
        std::uint32_t m = 0;
        std::memcpy(&m, dest.data(), sizeof m);
        return m;
    }
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> dest;
    int sourcePitch;
    int destPitch;
};

class Watermark : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFake.Loaded());
        Context(4);
    }
    void TearDown() override
    {
        mEmbedder.reset();
        qemrender_close(mContext);
        EXPECT_EQ(mFake.count("images"), 0);
        EXPECT_EQ(mFake.count("embedders"), 0);
    }
    void Context(int threads)
    {
        if (mContext)
            qemrender_close(mContext);
        QemRenderConfig config{threads, 0.0f, 0, nullptr};
        mContext = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        ASSERT_NE(mContext, nullptr);
        qemrender_set_callback(mContext, "error", reinterpret_cast<qemrender_function>(&Messages::Error), &mMessages);
        qemrender_set_callback(mContext, "trace", reinterpret_cast<qemrender_function>(&Messages::Trace), &mMessages);
    }
    QemWatermarkCivolutionEmbedder* Embedder(const std::string& folder = kFakeDir)
    {
        mEmbedder = std::make_unique<QemWatermarkCivolutionEmbedder>(mContext, folder.c_str(), "second");
        return mEmbedder.get();
    }
    QemWatermarkCivolutionEmbedder* Running()
    {
        QemWatermarkCivolutionEmbedder* e = Embedder();
        EXPECT_TRUE(e->IsReady());
        EXPECT_TRUE(e->Setup(10, 4, kWidth / 2, kLines, 3, 0x1234));
        return e;
    }
    std::unique_ptr<QemWatermarkCivolutionWorker> Worker(Picture& p, std::uint32_t sequence)
    {
        return std::make_unique<QemWatermarkCivolutionWorker>(
            mContext, mEmbedder.get(), p.source.data(), static_cast<std::uint32_t>(p.sourcePitch), p.dest.data(),
            static_cast<std::uint32_t>(p.destPitch), kLines, sequence);
    }

    Fake mFake;
    Messages mMessages;
    QemRenderContext* mContext = nullptr;
    std::unique_ptr<QemWatermarkCivolutionEmbedder> mEmbedder;
};

// Every way the library can fail to come up leaves the embedder not ready,
// with the failing step named.
TEST_F(Watermark, LoadAndSetUpFailures)
{
    struct Case {
        std::string folder;
        const char* failing;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"/nonexistent-watermark-folder", nullptr,
         {"DllLoader::DllLoader:Error 0x", " loading library",
          "QemWatermarkCivolutionEmbedder::Init:unable to open the Civolution SDK lib"}},
        {"", nullptr, {"loading library", "libS_YUV_Embedder.so", "unable to open the Civolution SDK lib"}},
        {kNoSetPathDir, nullptr,
         {"QemWatermarkCivolutionEmbedder::Init:GetProcAddress failed for one or more functions"}},
        {kFakeDir, "Create", {"CreateEmbedder() returned NULL"}},
        {kFakeDir, "SetParamsToDefault", {"mpEmbedder->SetParamsToDefault( &mCurrentParameters )"}},
        {kFakeDir, "EmbedderSetup", {"mpEmbedder->EmbedderSetup( mCurrentParameters )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + (c.failing ? c.failing : ""));
        mMessages.errors.clear();
        if (c.failing)
            mFake.fail(c.failing, 1);
        QemWatermarkCivolutionEmbedder* e = Embedder(c.folder);
        EXPECT_FALSE(e->IsReady());
        EXPECT_FALSE(e->Setup(10, 4, 32, 8, 3, 1));
        for (const std::string& t : c.texts)
            EXPECT_TRUE(mMessages.Has(t)) << t;
        if (c.failing)
            mFake.fail(c.failing, 0);
        mEmbedder.reset();
    }
    // Set-up calls that fail after a good construction.
    for (const char* failing : {"SetParamsToDefault", "EmbedderSetup", "SetOutputStreamParameters"}) {
        SCOPED_TRACE(failing);
        QemWatermarkCivolutionEmbedder* e = Embedder();
        ASSERT_TRUE(e->IsReady());
        mFake.fail(failing, 1);
        EXPECT_FALSE(e->Setup(10, 4, 32, 8, 3, 1));
        EXPECT_TRUE(mMessages.Has(std::string("QemWatermarkCivolutionEmbedder::Setup:mpEmbedder->") + failing));
        mFake.fail(failing, 0);
        mEmbedder.reset();
    }
}

// An empty folder loads the library through the default search: the test
// runs itself again with the stand-in's folder on the library path.
TEST_F(Watermark, EmptyFolderUsesTheDefaultSearch)
{
    if (std::getenv("QEM_WATERMARK_DEFAULT_SEARCH")) {
        EXPECT_TRUE(Embedder("")->IsReady());
        return;
    }
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string command = "env QEM_WATERMARK_DEFAULT_SEARCH=1 LD_LIBRARY_PATH=" + kFakeDir + " " +
                                std::string(self) +
                                " --gtest_filter=Watermark.EmptyFolderUsesTheDefaultSearch >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(Watermark, NameTables)
{
    using E = QemWatermarkCivolutionEmbedder;
    EXPECT_EQ(E::StrengthName(7), "<unhandled strength 7>");
    EXPECT_EQ(E::StrengthName(4), "VeryLow");
    EXPECT_EQ(E::StreamTypeName(4), "Y8");
    EXPECT_EQ(E::StreamTypeName(10), "V210");
    EXPECT_EQ(E::StreamTypeName(16), "RGB10LinB");
    EXPECT_EQ(E::StreamTypeName(17), "<unhandled streamtype 17>");
    EXPECT_EQ(E::FrameRateName(3), "2997");
    EXPECT_EQ(E::FrameRateName(9), "unknow");
    EXPECT_EQ(E::FrameRateName(-1), "<unhandled framerate -1>");
    EXPECT_EQ(E::EventTypeName(6), "Stop");
    EXPECT_EQ(E::EventTypeName(7), "<unhandled eventtype 7>");
    EXPECT_EQ(E::EventCodeName(9), "ErrorAlreadyMarked");
    EXPECT_EQ(E::EventCodeName(10), "<unhandled eventcode 10>");
}

// Events come from the library's thread: all but errors are traced, the
// first one that is not "Info" is recorded, an error stops the embedder,
// and the text is never a format.
TEST_F(Watermark, EventsFromTheLibraryThread)
{
    QemWatermarkCivolutionEmbedder* e = Running();
    std::int32_t type = -1, code = -1;
    e->RecordedEvent(&type, &code);
    EXPECT_EQ(type, 4);
    mFake.event(4, 1, "info one");
    mFake.event(4, 2, "info two");
    mFake.event(2, 6, "embedding slow");
    for (int t : {1, 3, 5, 6, 8})
        mFake.event(t, 9, "other");
    mFake.event(0, 7, "100%s broken %d%n");
    ASSERT_TRUE(WaitUntil([&] { return !e->IsReady(); }));
    ASSERT_TRUE(WaitUntil([&] { return mMessages.Has("broken"); }));
    e->RecordedEvent(&type, &code);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(code, 6);
    EXPECT_TRUE(mMessages.Has(
        "CivolutionSDK-Event: Type: 2 (Warning), Code: 6 (ErrorEmbeddingProcess), Message: \"embedding slow\"", true));
    EXPECT_FALSE(mMessages.Has("embedding slow"));
    for (const char* t : {"Type: 1 (Alarm)", "Type: 3 (Log)", "Type: 5 (Start)", "Type: 6 (Stop)",
                          "Type: 8 (<unhandled eventtype 8>), Code: 9 (ErrorAlreadyMarked)", "Type: 4 (Info)"})
        EXPECT_TRUE(mMessages.Has(t, true)) << t;
    EXPECT_TRUE(mMessages.Has(
        "CivolutionSDK-Event: Type: 0 (Error), Code: 7 (ErrorReadingProcess), Message: \"100%s broken %d%n\""));
    EXPECT_FALSE(e->Setup(10, 4, 32, 8, 3, 1));
    e->ProceedAlarmEvent(nullptr);
    EXPECT_TRUE(mMessages.Has("QemWatermarkCivolutionEmbedder::ProceedAlarmEvent:CivolutionSDK-Error: event is NULL"));
}

// The set-up reaches the library as given.
TEST_F(Watermark, SetupParameters)
{
    QemWatermarkCivolutionEmbedder* e = Running();
    std::int32_t s[7] = {};
    mFake.lastSetup(s);
    EXPECT_EQ(s[0], 10);
    EXPECT_EQ(s[1], 3);
    EXPECT_EQ(s[2], 4);
    EXPECT_EQ(s[3], kWidth / 2);
    EXPECT_EQ(s[4], kLines);
    EXPECT_EQ(s[5], 77);  // the library's own default stays
    EXPECT_EQ(s[6], 0x1234);
    const auto r = e->RunningParameters();
    EXPECT_EQ(r.streamType, 10);
    EXPECT_EQ(r.frameRate, 3);
    EXPECT_EQ(r.output, 0x1234);
    EXPECT_EQ(e->NextSequence(), 1);
    EXPECT_EQ(e->NextSequence(), 2);
}

// Frames 1, 3, 2: 1 goes at once, 3 waits, 2 takes 3 along; each is
// copied and marked in frame order.
TEST_F(Watermark, FramesReachTheLibraryInOrder)
{
    Running();
    Picture p1(1), p2(2), p3(3);
    auto w1 = Worker(p1, 1), w2 = Worker(p2, 2), w3 = Worker(p3, 3);
    w1->Queue(static_cast<std::int32_t>(w1->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return w1->IsFinished(); }));
    w3->Queue(static_cast<std::int32_t>(w3->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->PendingFrameCount() == 1; }));
    EXPECT_FALSE(w3->IsFinished());
    w2->Queue(static_cast<std::int32_t>(w2->Sequence()));
    EXPECT_EQ(w1->Execute(), 0);
    EXPECT_EQ(w2->Execute(), 0);
    EXPECT_EQ(w3->Execute(), 0);
    EXPECT_EQ(p1.Mark(), 1u);
    EXPECT_EQ(p2.Mark(), 2u);
    EXPECT_EQ(p3.Mark(), 3u);
    EXPECT_EQ(p2.dest[4], 2);
    EXPECT_EQ(p3.dest.back(), 3);
    EXPECT_EQ(mEmbedder->ActiveImageCount(), 0u);
}

// Numbers drawn from the embedder start the stream at 1, whichever work
// runs first.
TEST_F(Watermark, DrawnNumbersStartAtOne)
{
    Running();
    Picture p1(1), p2(2);
    auto w1 = Worker(p1, static_cast<std::uint32_t>(mEmbedder->NextSequence()));
    auto w2 = Worker(p2, static_cast<std::uint32_t>(mEmbedder->NextSequence()));
    w2->Queue(2);
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->PendingFrameCount() == 1; }));
    w1->Queue(1);
    EXPECT_EQ(w1->Execute(), 0);
    EXPECT_EQ(w2->Execute(), 0);
    EXPECT_EQ(p1.Mark(), 1u);
    EXPECT_EQ(p2.Mark(), 2u);
}

// A second frame under a waiting number, and a frame numbered below the
// first, end at once with 4; the frames in order still go.
TEST_F(Watermark, DuplicateAndLateNumbersAreReleased)
{
    Running();
    Picture p2(2), again(9), p3(3), late(7);
    auto w2 = Worker(p2, 2);
    w2->Queue(static_cast<std::int32_t>(w2->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->PendingFrameCount() == 0; }));
    // Frame 2 came first: it fixes the start and goes at once.
    EXPECT_EQ(w2->Execute(), 0);
    auto w4 = Worker(p3, 4);
    w4->Queue(static_cast<std::int32_t>(w4->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->PendingFrameCount() == 1; }));
    auto dup = Worker(again, 4);
    EXPECT_EQ(dup->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(mMessages.Has("RenderOrderCheck:frame 4 is already waiting"));
    auto low = Worker(late, 1);
    EXPECT_EQ(low->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(mMessages.Has("RenderOrderCheck:frame 1 comes after frame 2 went on"));
    EXPECT_EQ(again.Mark(), 0x09090909u);  // copied, never marked
    Picture p(5);
    auto w3 = Worker(p, 3);
    EXPECT_EQ(w3->Execute(), 0);
    EXPECT_EQ(w4->Execute(), 0);
    EXPECT_EQ(p.Mark(), 2u);
    EXPECT_EQ(p3.Mark(), 3u);
}

// An error event wakes every frame in the library's hands and every frame
// waiting for its turn with 4; later frames are refused.
TEST_F(Watermark, ErrorEventReleasesEveryWaiter)
{
    Running();
    // Numbers drawn from the embedder: the stream starts at 1 whichever
    // work runs first, and 3 is never handed in.
    for (int i = 0; i < 5; ++i)
        mEmbedder->NextSequence();
    mFake.hold(1);
    Picture p1(1), p2(2), p4(4), p5(5);
    auto w1 = Worker(p1, 1), w2 = Worker(p2, 2), w4 = Worker(p4, 4);
    w1->Queue(static_cast<std::int32_t>(w1->Sequence()));
    w2->Queue(static_cast<std::int32_t>(w2->Sequence()));
    w4->Queue(static_cast<std::int32_t>(w4->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->ActiveImageCount() == 2 && mEmbedder->PendingFrameCount() == 1; }));
    mFake.event(0, 2, "out of memory");
    EXPECT_EQ(w1->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_EQ(w2->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_EQ(w4->Execute(), QEMRENDER_INTERNAL_ERROR);
    auto w5 = Worker(p5, 5);
    EXPECT_EQ(w5->Execute(), QEMRENDER_INTERNAL_ERROR);
    mFake.hold(0);
    EXPECT_EQ(mEmbedder->ActiveImageCount(), 0u);
    EXPECT_EQ(mFake.count("images"), 0);
}

// Frames that are never handed over: an image the library will not make, a
// work dropped before it ran, frames still waiting or held when the images
// are given back or the embedder goes away.
TEST_F(Watermark, NoWorkerWaitsForEver)
{
    Running();
    Picture p1(1), p2(2), p3(3), p4(4), p5(5), p6(6);
    mFake.fail("CreateImage", 1);
    auto w1 = Worker(p1, 1);
    EXPECT_EQ(w1->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(mMessages.Has("AddBuffer:mpEmbedder->CreateImage( &pnext )"));
    mFake.fail("CreateImage", 0);
    mFake.fail("AddInputImage", 1);
    auto w2 = Worker(p2, 2);
    EXPECT_EQ(w2->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(mMessages.Has("AddBuffer:mpEmbedder->AddInputImage( pnext )"));
    mFake.fail("AddInputImage", 0);
    // Frame 3's work is dropped unrun: frame 4 does not wait for it.
    Worker(p3, 3).reset();
    auto w4 = Worker(p4, 4);
    EXPECT_EQ(w4->Execute(), 0);
    // Frame 6 waits for 5, frame 7 is held by the library: both are
    // released when the images are given back.
    mFake.hold(1);
    Picture p7(7);
    auto w6 = Worker(p6, 6), w7 = Worker(p7, 7), w5 = Worker(p5, 5);
    w7->Queue(static_cast<std::int32_t>(w7->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->PendingFrameCount() == 1; }));
    w5->Queue(static_cast<std::int32_t>(w5->Sequence()));
    w6->Queue(static_cast<std::int32_t>(w6->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->ActiveImageCount() == 3; }));
    mEmbedder->ReleaseAllActiveImages();
    EXPECT_EQ(w5->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_EQ(w6->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_EQ(w7->Execute(), QEMRENDER_INTERNAL_ERROR);
    // Held at destruction: counted, given back, woken.
    Picture p8(8);
    auto w8 = Worker(p8, 8);
    w8->Queue(static_cast<std::int32_t>(w8->Sequence()));
    ASSERT_TRUE(WaitUntil([&] { return mEmbedder->ActiveImageCount() == 1; }));
    mEmbedder.reset();
    EXPECT_EQ(w8->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(mMessages.Has("~QemWatermarkCivolutionEmbedder:mActiveImagesList.size() (1)"));
    mFake.hold(0);
}

// An image given back twice, and a null one.
TEST_F(Watermark, ImageGivenBackTwice)
{
    QemWatermarkCivolutionEmbedder* e = Running();
    EXPECT_EQ(e->AddInputImage(nullptr), 1);
    EXPECT_TRUE(mMessages.Has("AddInputImage:pImage == NULL"));
    Picture p(1);
    auto w = Worker(p, 1);
    EXPECT_EQ(w->Execute(), 0);
    // The image is gone from the list: a second give-back is refused.
    Nxtp_Image* stale = reinterpret_cast<Nxtp_Image*>(&p);
    EXPECT_EQ(e->AddInputImage(stale), 1);
    EXPECT_TRUE(mMessages.Has("AddInputImage:pImage already removed"));
}

// Parameters: null addresses or no lines give 3 and no job; unequal pitches
// copy the shorter line.
TEST_F(Watermark, WorkerParametersAndCopies)
{
    Running();
    Picture p(9);
    struct Case {
        const std::uint8_t* source;
        std::uint8_t* dest;
        std::uint32_t lines;
        bool embedder;
    };
    const Case cases[] = {{nullptr, p.dest.data(), kLines, true},
                          {p.source.data(), nullptr, kLines, true},
                          {p.source.data(), p.dest.data(), 0, true},
                          {p.source.data(), p.dest.data(), kLines, false}};
    std::uint32_t sequence = 1;
    for (const Case& c : cases) {
        QemWatermarkCivolutionWorker w(mContext, c.embedder ? mEmbedder.get() : nullptr, c.source, kPitch, c.dest,
                                       kPitch, c.lines, c.embedder ? sequence++ : 99);
        EXPECT_EQ(w.Result(), QEMRENDER_PARAMETER_ERROR);
        EXPECT_EQ(w.Execute(), QEMRENDER_PARAMETER_ERROR);
    }
    // The numbers of the refused works are passed over.
    Picture wide(4, 7680, 8192);
    auto w = Worker(wide, 4);
    EXPECT_EQ(w->Execute(), 0);
    EXPECT_EQ(wide.Mark(), 1u);
    for (int line = 0; line < kLines; ++line) {
        const std::size_t start = static_cast<std::size_t>(line) * wide.destPitch;
        EXPECT_EQ(wide.dest[start + 4], 4);
        EXPECT_EQ(wide.dest[start + wide.sourcePitch - 1], 4);
        EXPECT_EQ(wide.dest[start + wide.sourcePitch], 0xee);
    }
}

// Without worker threads a frame renders while its work is built; one that
// would wait for an earlier frame is given up instead.
TEST_F(Watermark, ContextWithoutThreads)
{
    Context(0);
    Running();
    Picture p1(1), p3(3), p2(2);
    EXPECT_EQ(Worker(p1, 1)->Result(), 0);
    EXPECT_EQ(p1.Mark(), 1u);
    EXPECT_EQ(Worker(p3, 3)->Result(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(mMessages.Has("frame 3 waits for an earlier frame"));
    EXPECT_EQ(Worker(p2, 2)->Result(), 0);
    EXPECT_EQ(p2.Mark(), 2u);
}

}  // namespace
