// The render library's image operations against their public peers, on
// float RGBA frames with detail:
// - Scale<Size><Filter><Shape><Threads>: the scaler (SSE path, as the
//   constructor takes it) against sws_scale_frame on planar float RGBA
//   (GBRAPF32, the format swscale offers for float frames) at the same
//   sizes, bicubic against our 4-tap "Bicubic", Lanczos against our 8-tap
//   "Lanczos3". swscale cannot rotate: the "Rotated" pairs time our
//   scaler turning the picture by 10 degrees against swscale's straight
//   scaling. The "1t" cases run single-threaded on both sides (CPU time),
//   "8t" with 8 threads each (swscale's slice threads).
// - Scale...Bound: our share of the copy bound, a parallel copy of the
//   source and destination bytes through the same worker pool.
// - Warp4K, Clamp4K, Curves4K, Crop4K, Resize4K: 3840 x 2160 float frames
//   through the warper (10 degrees, scale 0.9), the clamp operation, the
//   colour matrix with 1024-entry curves, a crop and a resize onto
//   3600 x 2000, with 8 workers, against a parallel copy
//   of the bytes the operation reads and writes (peer/ours below 1: our
//   share of the memory bound). GB/s counts the bytes read and written.
// Image memory above 1 MiB comes from a pool through the "malloc" callback,
// as in the ML front end.
// Run with --benchmark_enable_random_interleaving; the ratios print last.

#include "bench/common/RatioReporter.h"
#include "render/QemRenderCrop.h"
#include "render/QemRenderOperation.h"
#include "render/QemRenderScaler.h"
#include "render/QemRenderWarper.h"
#include "render/qemrender.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

constexpr int kThreads = 8;

// The large blocks of the works come from the caller's memory pool, as
// the ML front end registers one: freed blocks are kept by size and handed
// out again, already mapped.
struct Pool {
    std::mutex lock;
    std::multimap<std::int64_t, void*> free;
    std::map<void*, std::int64_t> sizes;

    static void* Malloc(void* user, void** memory, void** handle, int64_t size, const char*, const char*)
    {
        auto* pool = static_cast<Pool*>(user);
        std::lock_guard<std::mutex> guard(pool->lock);
        void* block = nullptr;
        const auto it = pool->free.find(size);
        if (it != pool->free.end()) {
            block = it->second;
            pool->free.erase(it);
        } else if (posix_memalign(&block, 4096, static_cast<std::size_t>(size)) == 0) {
            pool->sizes[block] = size;
        } else {
            block = nullptr;
        }
        *memory = block;
        *handle = block;
        return block;
    }
    static void Free(void* user, void* memory, void*)
    {
        auto* pool = static_cast<Pool*>(user);
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->free.emplace(pool->sizes[memory], memory);
    }
};

QemRenderContext* Context(int threads)
{
    static Pool pool;
    static std::map<int, QemRenderContext*> contexts;
    auto& context = contexts[threads];
    if (!context) {
        QemRenderConfig config{threads, 0.0f, 0, nullptr};
        context = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        qemrender_set_callback(context, "malloc", reinterpret_cast<qemrender_function>(&Pool::Malloc), &pool);
        qemrender_set_callback(context, "free", reinterpret_cast<qemrender_function>(&Pool::Free), &pool);
    }
    return context;
}

// A moving picture's frame: gradients, edges and noise.
const std::vector<float>& Frame(int width, int height)
{
    static std::map<std::pair<int, int>, std::vector<float>> frames;
    auto& frame = frames[{width, height}];
    if (frame.empty()) {
        frame.resize(static_cast<std::size_t>(width) * height * 4);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(0.0f, 0.1f);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                float* p = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = 0.5f + 0.4f * std::sin(x * 0.05f) * std::cos(y * 0.03f) + noise(random);
                p[1] = ((x / 37 + y / 23) % 2) ? 0.8f : 0.2f;
                p[2] = static_cast<float>(x + y) / (width + height) + noise(random);
                p[3] = 1.0f;
            }
    }
    return frame;
}

// A parallel copy of lines through the render pool: the memory bound.
class CopyWork : public QemRenderWorkByLines {
public:
    CopyWork(QemRenderContext* context, float* dst, const float* src, std::size_t lineFloats, int lines)
        : QemRenderWorkByLines(context), mDst(dst), mSrc(src), mLineFloats(lineFloats)
    {
        Split(lines);
    }
    void RenderLines(int first, int end) override
    {
        std::memcpy(mDst + first * mLineFloats, mSrc + first * mLineFloats,
                    (end - first) * mLineFloats * sizeof(float));
    }

private:
    float* mDst;
    const float* mSrc;
    std::size_t mLineFloats;
};

struct Shape {
    int sw, sh, dw, dh;
};
const Shape kHdTo720{1920, 1080, 1280, 720};
const Shape kUhdToHd{3840, 2160, 1920, 1080};

void ScaleOurs(benchmark::State& state, Shape s, const char* filter, int taps, float angle, int threads)
{
    const std::vector<float>& source = Frame(s.sw, s.sh);
    std::vector<float> destination(static_cast<std::size_t>(s.dw) * s.dh * 4);
    QemRenderScalerFilter f{};
    f.version = 1;
    std::strncpy(f.name, filter, sizeof(f.name) - 1);
    f.taps = taps;
    f.phases = 64;
    const float xs = static_cast<float>(s.dw) / s.sw, ys = static_cast<float>(s.dh) / s.sh;
    for (auto _ : state) {
        QemRenderScaler scaler(Context(threads), destination.data(), s.dw, s.dh, source.data(), s.sw, s.sh, xs, ys, 0,
                               0, angle, 0, &f, nullptr);
        if (scaler.Execute() != 0)
            state.SkipWithError("scaler failed");
        benchmark::DoNotOptimize(destination.data());
    }
}

void ScalePeer(benchmark::State& state, Shape s, int flags, int threads)
{
    const std::vector<float>& source = Frame(s.sw, s.sh);
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    in->format = out->format = AV_PIX_FMT_GBRAPF32LE;
    in->width = s.sw, in->height = s.sh, out->width = s.dw, out->height = s.dh;
    if (av_frame_get_buffer(in, 0) < 0 || av_frame_get_buffer(out, 0) < 0) {
        state.SkipWithError("no frame");
        return;
    }
    // Planes of GBRAP: G, B, R, A.
    const int slot[4] = {1, 2, 0, 3};
    for (int y = 0; y < s.sh; ++y)
        for (int x = 0; x < s.sw; ++x)
            for (int p = 0; p < 4; ++p)
                reinterpret_cast<float*>(in->data[p] + y * in->linesize[p])[x] =
                    source[(static_cast<std::size_t>(y) * s.sw + x) * 4 + slot[p]];
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", s.sw, 0);
    av_opt_set_int(sws, "srch", s.sh, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_GBRAPF32LE, 0);
    av_opt_set_int(sws, "dstw", s.dw, 0);
    av_opt_set_int(sws, "dsth", s.dh, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_GBRAPF32LE, 0);
    av_opt_set_int(sws, "sws_flags", flags, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("swscale refused the format");
        return;
    }
    for (auto _ : state) {
        if (sws_scale_frame(sws, out, in) < 0)
            state.SkipWithError("sws_scale_frame failed");
        benchmark::DoNotOptimize(out->data[0]);
    }
    sws_freeContext(sws);
    av_frame_free(&in);
    av_frame_free(&out);
}

void CopyBound(benchmark::State& state, std::size_t bytes, int threads)
{
    std::vector<float> a(bytes / sizeof(float), 0.5f), b(a.size());
    const int lines = 2160;
    const std::size_t lineFloats = a.size() / lines;
    for (auto _ : state) {
        CopyWork work(Context(threads), b.data(), a.data(), lineFloats, lines);
        work.Execute();
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(bytes));
}

// --- the image operations on 4K frames
constexpr int kW = 3840, kH = 2160;
constexpr std::size_t kFrameBytes = std::size_t(kW) * kH * 16;

template <class Make>
void FrameOurs(benchmark::State& state, Make make, std::size_t bytesMoved)
{
    const std::vector<float>& source = Frame(kW, kH);
    std::vector<float> destination(source.size());
    for (auto _ : state) {
        auto work = make(Context(kThreads), destination.data(), source.data());
        if (work->Execute() != 0)
            state.SkipWithError("work failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesMoved));
}

const float kMatrix[14] = {0.9f, 0.05f, 0.05f, 0.05f, 0.9f, 0.05f, 0.05f, 0.05f, 0.9f, 1, 0.01f, 0.01f, 0.01f, 0};

const std::vector<float>& CurveTable()
{
    static std::vector<float> table = [] {
        std::vector<float> t(4 * 1024);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 1024; ++i)
                t[c * 1024 + i] = std::pow(i / 1023.0f, 0.8f + 0.1f * c);
        return t;
    }();
    return table;
}

void RegisterAll()
{
    struct Filter {
        const char* name;
        const char* ours;
        int taps;
        int swsFlags;
    } filters[] = {{"Bicubic4", "Bicubic", 4, SWS_BICUBIC}, {"Lanczos8", "Lanczos3", 8, SWS_LANCZOS}};
    struct Size {
        const char* name;
        Shape shape;
    } sizes[] = {{"1080to720", kHdTo720}, {"2160to1080", kUhdToHd}};
    for (const Size& size : sizes) {
        for (const Filter& f : filters) {
            for (int threads : {1, kThreads}) {
                const std::string t = threads == 1 ? "1t" : "8t";
                const int ours = threads == 1 ? 0 : threads;  // 0: on the calling thread
                for (const char* shape : {"Straight", "Rotated"}) {
                    const std::string name = std::string("Scale") + size.name + f.name + shape + t;
                    const float angle = std::strcmp(shape, "Rotated") == 0 ? 10.0f : 0.0f;
                    auto* o = benchmark::RegisterBenchmark((name + "Ours").c_str(), ScaleOurs, size.shape, f.ours,
                                                           f.taps, angle, ours);
                    auto* p = benchmark::RegisterBenchmark((name + "Peer").c_str(), ScalePeer, size.shape,
                                                           f.swsFlags, threads);
                    for (auto* b : {o, p}) {
                        b->Unit(benchmark::kMillisecond);
                        if (threads > 1)
                            b->UseRealTime();
                    }
                }
            }
        }
        // The copy bound of the 8-thread scaling: source and destination bytes.
        const std::size_t bytes =
            (std::size_t(size.shape.sw) * size.shape.sh + std::size_t(size.shape.dw) * size.shape.dh) * 16 / 2;
        const std::string bound = std::string("Scale") + size.name + "Bicubic4Straight8t";
        benchmark::RegisterBenchmark((bound + "Bound" + "Peer").c_str(), CopyBound, bytes, kThreads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((bound + "Bound" + "Ours").c_str(), ScaleOurs, size.shape, "Bicubic", 4, 0.0f,
                                     kThreads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    const std::size_t moved = 2 * kFrameBytes;
    auto frame = [&](const char* name, auto make, std::size_t bytes) {
        benchmark::RegisterBenchmark((std::string(name) + "Ours").c_str(),
                                     [make, bytes](benchmark::State& s) { FrameOurs(s, make, bytes); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(name) + "Peer").c_str(), CopyBound, bytes / 2, kThreads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    frame(
        "Warp4K",
        [](QemRenderContext* c, float* d, const float* s) {
            return std::make_unique<QemRenderWarper>(c, d, kW, kH, s, kW, kH, 0.9f, 0.9f, 0.0f, 0.0f, 10.0f, nullptr);
        },
        moved);
    frame(
        "Clamp4K",
        [](QemRenderContext* c, float* d, const float* s) {
            return std::make_unique<QemRenderOperation>(c, QemRenderOpClamp, d, s, kW, kH, 0.0f, 0.0f);
        },
        moved);
    frame(
        "Curves4K",
        [](QemRenderContext* c, float* d, const float* s) {
            const QemRenderCurves curves{CurveTable().data(), 1024, 1024 * 16, 0, 0};
            return std::make_unique<QemRenderOperationCC>(c, d, s, kW, kH, kMatrix, &curves);
        },
        moved);
    frame(
        "Crop4K",
        [](QemRenderContext* c, float* d, const float* s) {
            static const QemRenderRect rect{100, 50, kW - 100, kH - 50};
            return std::make_unique<QemRenderCrop>(c, d, s, kW, kH, &rect);
        },
        moved);
    frame(
        "Resize4K",
        [](QemRenderContext* c, float* d, const float* s) {
            return std::make_unique<QemRenderResize>(c, d, 3600, 2000, s, kW, kH, nullptr);
        },
        2 * std::size_t(3600) * 2000 * 16);
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    return qembench::RunWithRatios(argc, argv);
}
