// The host buffer memory bridge against a thread-safe, counting host
// allocator with failure injection: allocation refusals, what is handed
// back to the host, the render library's large blocks and many threads.
#include "qemml/qemml_memory.h"

#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_render.h"
#include "render/qemrender.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The host's memory manager: counts live blocks; a refusal mode decides
// what a failing allocate leaves behind.
struct Host {
    enum Refusal { kNone, kCookieOnly, kCookieAndAddress, kNoCookie };
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> allocations{0};
    static inline std::atomic<int> releases{0};
    static inline std::atomic<int> nullReleases{0};
    static inline std::atomic<int> refusal{kNone};
    static inline char stray[64];
    alignas(4096) static inline char pool[4 << 20];

    static void Reset()
    {
        live = 0;
        allocations = 0;
        releases = 0;
        nullReleases = 0;
        refusal = kNone;
    }
    static int32_t Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char*, const char*,
                            int32_t, int32_t, double, int32_t)
    {
        ++allocations;
        switch (refusal.load()) {
        case kCookieOnly:
            *cookie = stray;
            return 0;
        case kCookieAndAddress:
            *cookie = stray;
            *memory = stray;
            return 0;
        case kNoCookie:
            // A block of the host's own pool that no cookie names.
            if (bytes > static_cast<int64_t>(sizeof(pool)))
                return 0;
            *memory = pool;
            *size = bytes;
            return 1;
        default:
            break;
        }
        *memory = std::malloc(static_cast<std::size_t>(bytes));
        *cookie = *memory;
        *size = bytes;
        ++live;
        return 1;
    }
    static int32_t Release(void* cookie)
    {
        ++releases;
        if (!cookie) {
            ++nullReleases;
            return 0;
        }
        std::free(cookie);
        --live;
        return 1;
    }
    static double Usage(int32_t, int32_t) { return 0.0; }
};

class QemmlMemory : public ::testing::Test {
protected:
    void SetUp() override { Host::Reset(); }
    void TearDown() override
    {
        qemml_memory_exit(mPath.get());
        EXPECT_EQ(mPath->memory, nullptr);
    }
    void OpenHost()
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
        ASSERT_TRUE(qemml_memory_init(mPath.get(), options));
    }
    qemml_path* Path() { return mPath.get(); }

private:
    std::unique_ptr<qemml_path> mPath = std::make_unique<qemml_path>();
};

TEST_F(QemmlMemory, RefusedAllocationsLeaveNothingToRelease)
{
    OpenHost();
    const struct {
        Host::Refusal refusal;
    } cases[] = {{Host::kCookieOnly}, {Host::kCookieAndAddress}};
    for (const auto& c : cases) {
        Host::refusal = c.refusal;
        QemLog::Capture capture;
        void* cookie = reinterpret_cast<void*>(1);
        int64_t size = -3;
        EXPECT_EQ(qemml_render_malloc(Path(), &cookie, &size, 4096, "image", "tag"), nullptr) << c.refusal;
        EXPECT_EQ(cookie, nullptr);
        EXPECT_TRUE(capture.Has("QEMML-Error:OmekMemoryQemmlMemory::Alloc: host allocation of 4096 bytes (tag) refused"));
    }
    // Release hands over the cookie alone, also a null one.
    Host::refusal = Host::kNone;
    void* cookie = nullptr;
    int64_t size = 0;
    ASSERT_NE(qemml_render_malloc(Path(), &cookie, &size, 100, "image", "tag"), nullptr);
    qemml_render_free(Path(), cookie, size);
    qemml_render_free(Path(), nullptr, 0);
    EXPECT_EQ(Host::releases, 2);
    EXPECT_EQ(Host::nullReleases, 1);
    EXPECT_EQ(Host::live, 0);
}

TEST_F(QemmlMemory, PlainInterfaceReleasesNothing)
{
    ASSERT_TRUE(qemml_memory_init(Path(), nullptr));
    QemLog::Capture capture;
    void* cookie = nullptr;
    int64_t size = 0;
    EXPECT_EQ(qemml_render_malloc(Path(), &cookie, &size, 100, "image", "tag"), nullptr);
    EXPECT_EQ(qemml_render_malloc(Path(), &cookie, &size, 100, "image", "tag"), nullptr);
    int errors = 0;
    for (const QemLog::Entry& e : capture.Entries())
        errors += e.text == "QEMML-Error:QemmlMemory::Alloc: palloccookie and/or pallocsize not set";
    EXPECT_EQ(errors, 2);
    // A cookie that this interface never gave is not freed on the heap.
    char local[16];
    qemml_render_free(Path(), local, 16);
    EXPECT_TRUE(capture.HasPart("was not allocated here, not released"));
}

TEST_F(QemmlMemory, RenderLibraryBlocksAboveOneMebibyte)
{
    OpenHost();
    QemRenderConfig config{0, 0.0f, 0, nullptr};
    QemRenderContext* render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    ASSERT_NE(render, nullptr);
    qemrender_set_callback(render, "malloc", reinterpret_cast<qemrender_function>(&qemml_render_malloc_callback),
                           Path());
    qemrender_set_callback(render, "free", reinterpret_cast<qemrender_function>(&qemml_render_free_callback), Path());
    void* memory = nullptr;
    void* handle = nullptr;
    ASSERT_NE(qemrender_alloc(render, &memory, &handle, 0x100000, "small", "test"), nullptr);
    EXPECT_EQ(Host::allocations, 0);
    qemrender_free(render, memory, handle);
    ASSERT_NE(qemrender_alloc(render, &memory, &handle, 0x100001, "large", "test"), nullptr);
    EXPECT_EQ(Host::allocations, 1);
    EXPECT_NE(handle, nullptr);
    qemrender_free(render, memory, handle);
    EXPECT_EQ(Host::live, 0);
    // A host block without a cookie could end on the library's heap: it is
    // not used.
    Host::refusal = Host::kNoCookie;
    QemLog::Capture capture;
    EXPECT_EQ(qemml_render_malloc_callback(Path(), &memory, &handle, 0x200000, "large", "test"), nullptr);
    EXPECT_TRUE(capture.HasPart("without a cookie, not used"));
    qemrender_close(render);
}

TEST_F(QemmlMemory, RenderInternalHostBlocksGoBackToTheHost)
{
    OpenHost();
    Host::refusal = Host::kNoCookie;
    auto* record = qemml_bufferinfo_new();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(qemml_alloc_renderinternal(Path(), record, 1000), nullptr);
    qemml_free_renderinternal(Path(), record);
    // The null cookie goes to the host; the block is not freed on the heap.
    EXPECT_EQ(Host::nullReleases, 1);
    qemml_bufferinfo_free(record);
}

TEST_F(QemmlMemory, EightThreadsAllocateAndRelease)
{
    OpenHost();
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                void* cookie = nullptr;
                int64_t size = 0;
                void* memory = qemml_render_malloc(Path(), &cookie, &size, 64 + t, "image", "thread");
                if (!memory || size != 64 + t) {
                    ++failures;
                    continue;
                }
                static_cast<char*>(memory)[0] = static_cast<char>(i);
                qemml_render_free(Path(), cookie, size);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Host::allocations, kThreads * kRounds);
    EXPECT_EQ(Host::releases, kThreads * kRounds);
    EXPECT_EQ(Host::live, 0);
}

}  // namespace
