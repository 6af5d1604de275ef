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
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

TEST_F(QemmlMemory, PlainInterfaceGivesAlignedHeapBlocks)
{
    ASSERT_TRUE(qemml_memory_init(Path(), nullptr));
    QemLog::Capture capture;
    // Sizes around the alignment and the render library's work block of a
    // 1080-line rate control: page-aligned, at least the size asked for,
    // writable to the last byte, released through their cookie.
    for (const int32_t bytes : {1, 4095, 4096, 4097, 1104000}) {
        SCOPED_TRACE(bytes);
        void* cookie = nullptr;
        int64_t size = 0;
        auto* memory = static_cast<char*>(qemml_render_malloc(Path(), &cookie, &size, bytes, "image", "tag"));
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(cookie, memory);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 4096, 0u);
        EXPECT_GE(size, bytes);
        EXPECT_EQ(size % 4096, 0);
        memory[0] = 1;
        memory[size - 1] = 2;
        qemml_render_free(Path(), cookie, size);
    }
    EXPECT_TRUE(capture.Entries().empty());
    // What cannot be allocated fails with its reason: no places for cookie
    // and size, nothing to allocate.
    void* cookie = nullptr;
    int64_t size = 0;
    EXPECT_EQ(Path()->memory->Alloc(nullptr, &size, 100, "image", "tag", -1, 1, 0.0, 0), nullptr);
    EXPECT_TRUE(capture.Has("QEMML-Error:QemmlMemory::Alloc: palloccookie and/or pallocsize not set"));
    EXPECT_EQ(qemml_render_malloc(Path(), &cookie, &size, 0, "image", "tag"), nullptr);
    EXPECT_EQ(cookie, nullptr);
    EXPECT_TRUE(capture.Has("QEMML-Error:QemmlMemory::Alloc: 0 bytes (tag) could not be allocated on the heap"));
    // A cookie that this interface never gave, or gave and took back, is
    // not freed on the heap.
    char local[16];
    qemml_render_free(Path(), local, 16);
    EXPECT_TRUE(capture.HasPart("was not allocated here, not released"));
    void* block = qemml_render_malloc(Path(), &cookie, &size, 100, "image", "tag");
    ASSERT_NE(block, nullptr);
    qemml_render_free(Path(), cookie, size);
    QemLog::Capture again;
    qemml_render_free(Path(), cookie, size);
    EXPECT_TRUE(again.HasPart("was not allocated here, not released"));
}

TEST_F(QemmlMemory, PlainInterfaceServesTheRenderLibrary)
{
    // The render library's blocks above 1 MiB go through the path's
    // memory: on a path opened without options they come from the heap.
    ASSERT_TRUE(qemml_memory_init(Path(), nullptr));
    QemRenderConfig config{0, 0.0f, 0, nullptr};
    QemRenderContext* render = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    ASSERT_NE(render, nullptr);
    qemrender_set_callback(render, "malloc", reinterpret_cast<qemrender_function>(&qemml_render_malloc_callback),
                           Path());
    qemrender_set_callback(render, "free", reinterpret_cast<qemrender_function>(&qemml_render_free_callback), Path());
    QemLog::Capture capture;
    void* memory = nullptr;
    void* handle = nullptr;
    ASSERT_NE(qemrender_alloc(render, &memory, &handle, 1104000, "Jp2kRawImage", "test"), nullptr);
    EXPECT_EQ(handle, memory);
    std::memset(memory, 0x5a, 1104000);
    qemrender_free(render, memory, handle);
    EXPECT_TRUE(capture.Entries().empty());
    qemrender_close(render);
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

TEST_F(QemmlMemory, EightThreadsOnThePlainInterface)
{
    // Every block is the thread's own while it holds it: each thread fills
    // its blocks with its own pattern and finds it whole before it gives
    // them back, with three blocks held at a time.
    ASSERT_TRUE(qemml_memory_init(Path(), nullptr));
    QemLog::Capture capture;
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            struct Held {
                void* cookie = nullptr;
                int64_t size = 0;
                unsigned char* memory = nullptr;
                unsigned char pattern = 0;
            } held[3];
            for (int i = 0; i < kRounds; ++i) {
                Held& h = held[i % 3];
                if (h.memory) {
                    for (int64_t k = 0; k < h.size; k += 61)
                        failures += h.memory[k] != h.pattern;
                    qemml_render_free(Path(), h.cookie, h.size);
                }
                const int32_t bytes = 4096 * (1 + (i + t) % 5) + t;
                h.memory = static_cast<unsigned char*>(qemml_render_malloc(Path(), &h.cookie, &h.size, bytes, "image",
                                                                           "thread"));
                if (!h.memory || h.size < bytes) {
                    ++failures;
                    h.memory = nullptr;
                    continue;
                }
                h.pattern = static_cast<unsigned char>(t * 31 + i);
                std::memset(h.memory, h.pattern, static_cast<std::size_t>(h.size));
            }
            for (Held& h : held)
                if (h.memory)
                    qemml_render_free(Path(), h.cookie, h.size);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(capture.Entries().empty());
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
