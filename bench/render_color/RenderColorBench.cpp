// The render library's colour operations against their public peers and
// against the memory bound, on 3840 x 2160 frames with detail:
// - Debayer<Mode><Threads>: the debayer work (half-width 4 in mode 0, 2 in
//   mode 1, as the processing bridge builds it) on a float RGBA frame that
//   holds an RGGB mosaic, against sws_scale_frame from BAYER_RGGB16LE to
//   RGB48LE (swscale's bilinear Bayer input) at the same size. "1t" runs
//   both single-threaded (CPU time), "8t" with 8 threads each (swscale's
//   slice threads).
// - DebayerBound8t: our share of the memory bound of the work: a parallel
//   copy of its traffic, the frame read and written and each of the seven
//   scratch planes written once and read once (88 bytes per pixel).
// - Lut3d<Threads>: the 3D LUT (33 points, tetrahedral) on float RGBA
//   against libavfilter's lut3d filter (tetrahedral, same table from a
//   .cube file) on planar float GBR (GBRPF32, its float format) through a
//   filter graph with as many threads.
// - PrimaryCC4K, SixVector4K, Lut3dMask4K, Dissolve4K, Checkerboard4K,
//   SideBySide4K, Anaglyph4K: each operation with 8 workers against a
//   parallel copy of the bytes it reads and writes (peer/ours: our share of
//   the memory bound); GB/s counts those bytes.
// Image memory above 1 MiB comes from a pool through the "malloc" callback,
// as in the ML front end.
// Run with --benchmark_enable_random_interleaving; the ratios print last.

#include "bench/common/RatioReporter.h"
#include "render/QemRender3dLut.h"
#include "render/QemRenderDebayer.h"
#include "render/QemRenderPrimaryCC.h"
#include "render/QemRenderSixVector.h"
#include "render/QemRenderWipe.h"
#include "render/qemrender.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kW = 3840, kH = 2160;
constexpr std::size_t kFrameBytes = std::size_t(kW) * kH * 16;
constexpr int kLutPoints = 33;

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

// A moving picture's frame: gradients, edges and noise, in 0..1.
const std::vector<float>& Frame(unsigned seed)
{
    static std::map<unsigned, std::vector<float>> frames;
    auto& frame = frames[seed];
    if (frame.empty()) {
        frame.resize(static_cast<std::size_t>(kW) * kH * 4);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(0.0f, 0.1f);
        const float phase = static_cast<float>(seed);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                float* p = &frame[(static_cast<std::size_t>(y) * kW + x) * 4];
                p[0] = 0.45f + 0.4f * std::sin(x * 0.05f + phase) * std::cos(y * 0.03f) + noise(random);
                p[1] = ((x / 37 + y / 23) % 2) ? 0.8f : 0.2f + noise(random);
                p[2] = static_cast<float>(x + y) / (kW + kH) * 0.9f + noise(random);
                p[3] = 1.0f;
            }
    }
    return frame;
}

// The RGGB mosaic of the frame, in the first component of each pixel.
const std::vector<float>& MosaicFrame()
{
    static std::vector<float> mosaic = [] {
        const std::vector<float>& rgb = Frame(3);
        std::vector<float> m(rgb.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::size_t p = (static_cast<std::size_t>(y) * kW + x) * 4;
                const int colour = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
                m[p] = rgb[p + colour];
                m[p + 1] = m[p + 2] = 0.0f;
                m[p + 3] = 1.0f;
            }
        return m;
    }();
    return mosaic;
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

// Copies bytes / 2 (read and written: bytes in all).
void CopyBound(benchmark::State& state, std::size_t bytes, int threads)
{
    std::vector<float> a(bytes / 2 / sizeof(float), 0.5f), b(a.size());
    const int lines = kH;
    const std::size_t lineFloats = a.size() / lines;
    for (auto _ : state) {
        CopyWork work(Context(threads), b.data(), a.data(), lineFloats, lines);
        work.Execute();
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// --- debayer

void DebayerOurs(benchmark::State& state, int mode, int threads)
{
    const std::vector<float>& mosaic = MosaicFrame();
    std::vector<float> destination(mosaic.size());
    const std::int32_t rggb = 0x1D0000;  // board video mode: 8-bit storage, RGGB
    for (auto _ : state) {
        QemRenderDebayer work(Context(threads), destination.data(), mosaic.data(), kW, kH, mode == 0 ? 4 : 2, mode,
                              256, 1.1f, 1.0f, 1.2f, rggb, 0);
        if (work.Execute() != 0)
            state.SkipWithError("debayer failed");
        benchmark::DoNotOptimize(destination.data());
    }
}

void DebayerPeer(benchmark::State& state, int threads)
{
    const std::vector<float>& mosaic = MosaicFrame();
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    in->format = AV_PIX_FMT_BAYER_RGGB16LE;
    out->format = AV_PIX_FMT_RGB48LE;
    in->width = out->width = kW;
    in->height = out->height = kH;
    if (av_frame_get_buffer(in, 0) < 0 || av_frame_get_buffer(out, 0) < 0) {
        state.SkipWithError("no frame");
        return;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            reinterpret_cast<std::uint16_t*>(in->data[0] + y * in->linesize[0])[x] =
                static_cast<std::uint16_t>(mosaic[(static_cast<std::size_t>(y) * kW + x) * 4] * 65535.0f + 0.5f);
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", kW, 0);
    av_opt_set_int(sws, "srch", kH, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BAYER_RGGB16LE, 0);
    av_opt_set_int(sws, "dstw", kW, 0);
    av_opt_set_int(sws, "dsth", kH, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGB48LE, 0);
    av_opt_set_int(sws, "sws_flags", SWS_POINT, 0);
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

// --- 3D LUT

// A grading table: a gentle S-curve with a hue twist, R fastest (order
// type 0, as in a .cube file).
const std::vector<float>& LutTable()
{
    static std::vector<float> table = [] {
        const int n = kLutPoints;
        std::vector<float> t(static_cast<std::size_t>(n) * n * n * 3);
        auto curve = [](double v) { return v * v * (3.0 - 2.0 * v) * 0.8 + v * 0.2; };
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r) {
                    const double R = r / double(n - 1), G = g / double(n - 1), B = b / double(n - 1);
                    float* e = &t[3 * (static_cast<std::size_t>(b) * n * n + g * n + r)];
                    e[0] = static_cast<float>(curve(0.9 * R + 0.1 * G));
                    e[1] = static_cast<float>(curve(0.95 * G + 0.05 * B));
                    e[2] = static_cast<float>(curve(0.85 * B + 0.15 * R));
                }
        return t;
    }();
    return table;
}

// The table as a .cube file for lut3d.
std::string CubeFile()
{
    static std::string path = [] {
        char name[] = "/tmp/qem-bench-lut-XXXXXX.cube";
        const int fd = mkstemps(name, 5);
        if (fd < 0)
            return std::string();
        FILE* f = fdopen(fd, "w");
        std::fprintf(f, "LUT_3D_SIZE %d\n", kLutPoints);
        const std::vector<float>& t = LutTable();
        for (std::size_t i = 0; i < t.size(); i += 3)
            std::fprintf(f, "%.9g %.9g %.9g\n", t[i], t[i + 1], t[i + 2]);
        std::fclose(f);
        std::atexit([] { unlink(path.c_str()); });
        return std::string(name);
    }();
    return path;
}

void LutOurs(benchmark::State& state, int threads, bool mask)
{
    const std::vector<float>& source = Frame(5);
    std::vector<float> destination(source.size());
    static const std::vector<std::uint16_t> maskPlane = [] {
        std::vector<std::uint16_t> m(static_cast<std::size_t>(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                m[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint16_t>((x * 17 + y * 5) & 0xffff);
        return m;
    }();
    for (auto _ : state) {
        QemRender3dLut work(Context(threads), destination.data(), source.data(), kW, kH, LutTable().data(),
                            kLutPoints, 0, mask ? maskPlane.data() : nullptr, 2, 1);
        if (work.Execute() != 0)
            state.SkipWithError("3D LUT failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(kFrameBytes));
}

void LutPeer(benchmark::State& state, int threads)
{
    const std::string cube = CubeFile();
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = threads;
    AVFilterContext *source = nullptr, *lut = nullptr, *sink = nullptr;
    char args[256];
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kW, kH,
                  AV_PIX_FMT_GBRPF32LE);
    const std::string lutArgs = "file=" + cube + ":interp=tetrahedral";
    if (cube.empty() ||
        avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&lut, avfilter_get_by_name("lut3d"), "lut", lutArgs.c_str(), nullptr, graph) <
            0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0 ||
        avfilter_link(source, 0, lut, 0) < 0 || avfilter_link(lut, 0, sink, 0) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("lut3d graph not built");
        avfilter_graph_free(&graph);
        return;
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    in->format = AV_PIX_FMT_GBRPF32LE;
    in->width = kW;
    in->height = kH;
    av_frame_get_buffer(in, 0);
    const std::vector<float>& frame = Frame(5);
    const int slot[3] = {1, 2, 0};  // planes G, B, R
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int p = 0; p < 3; ++p)
                reinterpret_cast<float*>(in->data[p] + y * in->linesize[p])[x] =
                    frame[(static_cast<std::size_t>(y) * kW + x) * 4 + slot[p]];
    for (auto _ : state) {
        // The source frame stays ours, so the filter writes a new frame, as
        // our work writes its destination.
        if (av_buffersrc_add_frame_flags(source, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            av_buffersink_get_frame(sink, out) < 0) {
            state.SkipWithError("lut3d failed");
            break;
        }
        benchmark::DoNotOptimize(out->data[0]);
        av_frame_unref(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * std::int64_t(kW) * kH * 12);
    av_frame_free(&in);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}

// --- the per-pixel operations against the copy bound

template <class Make>
void FrameOurs(benchmark::State& state, Make make, std::size_t bytesMoved)
{
    const std::vector<float>& a = Frame(5);
    const std::vector<float>& b = Frame(6);
    std::vector<float> destination(a.size());
    for (auto _ : state) {
        auto work = make(Context(kThreads), destination.data(), a.data(), b.data());
        if (work->Execute() != 0)
            state.SkipWithError("work failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesMoved));
}

QemRenderPrimaryCCParams Grade()
{
    QemRenderPrimaryCCParams p{};
    p.contrast = 0.1;
    p.hue = 12.0;
    p.saturation = 0.2;
    p.gamma_red = 1.1, p.gamma_green = 1.0, p.gamma_blue = 0.9;
    p.lift_blue = 0.02;
    p.gain_red = 0.05;
    p.white_strength = 0.1, p.white_angle = 30.0;
    p.curvetype = 3;
    return p;
}

QemRenderSixVectorParams Vectors()
{
    QemRenderSixVectorParams p{};
    for (int g = 0; g < 7; ++g) {
        p.group[g].gain = 0.05 * (g + 1);
        p.group[g].hue = g < 6 ? 5.0 * g : 0.0;
        p.group[g].sat = 0.1;
        p.group[g].thresholdlow = 0.1;
        p.group[g].thresholdhigh = 0.9;
    }
    return p;
}

void RegisterAll()
{
    for (int mode : {0, 1}) {
        for (int threads : {1, kThreads}) {
            const std::string name = "Debayer" + std::string(mode == 0 ? "Mode0" : "Mode1") + (threads == 1 ? "1t" : "8t");
            auto* o = benchmark::RegisterBenchmark((name + "Ours").c_str(), DebayerOurs, mode, threads == 1 ? 0 : threads);
            auto* p = benchmark::RegisterBenchmark((name + "Peer").c_str(), DebayerPeer, threads);
            for (auto* b : {o, p}) {
                b->Unit(benchmark::kMillisecond);
                if (threads > 1)
                    b->UseRealTime();
            }
        }
    }
    benchmark::RegisterBenchmark("DebayerBound8tOurs", DebayerOurs, 0, kThreads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("DebayerBound8tPeer", CopyBound, std::size_t(kW) * kH * 88, kThreads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    for (int threads : {1, kThreads}) {
        const std::string name = std::string("Lut3d") + (threads == 1 ? "1t" : "8t");
        auto* o = benchmark::RegisterBenchmark((name + "Ours").c_str(), LutOurs, threads == 1 ? 0 : threads, false);
        auto* p = benchmark::RegisterBenchmark((name + "Peer").c_str(), LutPeer, threads);
        for (auto* b : {o, p}) {
            b->Unit(benchmark::kMillisecond);
            if (threads > 1)
                b->UseRealTime();
        }
    }

    auto frame = [&](const char* name, auto make, std::size_t bytes) {
        benchmark::RegisterBenchmark((std::string(name) + "Ours").c_str(),
                                     [make, bytes](benchmark::State& s) { FrameOurs(s, make, bytes); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(name) + "Peer").c_str(), CopyBound, bytes, kThreads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    const std::size_t one = 2 * kFrameBytes, two = 3 * kFrameBytes;
    frame(
        "PrimaryCC4K",
        [](QemRenderContext* c, float* d, const float* a, const float*) {
            static const QemRenderPrimaryCCParams p = Grade();
            return std::make_unique<QemRenderPrimaryCC>(c, d, a, kW, kH, &p);
        },
        one);
    frame(
        "SixVector4K",
        [](QemRenderContext* c, float* d, const float* a, const float*) {
            static const QemRenderSixVectorParams p = Vectors();
            return std::make_unique<QemRenderSixVectorCC>(c, d, a, kW, kH, &p);
        },
        one);
    benchmark::RegisterBenchmark("Lut3dMask4KOurs", LutOurs, kThreads, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Lut3dMask4KPeer", CopyBound, one + std::size_t(kW) * kH * 2, kThreads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    frame(
        "Dissolve4K",
        [](QemRenderContext* c, float* d, const float* a, const float* b) {
            return std::make_unique<QemRenderWipe>(c, d, kW, kH, a, b, 0.3f);
        },
        two);
    frame(
        "Checkerboard4K",
        [](QemRenderContext* c, float* d, const float* a, const float* b) {
            return std::make_unique<QemRenderWipe>(c, d, kW, kH, a, b, QemRenderWipeCheckerboard, 0.05f);
        },
        one);
    frame(
        "SideBySide4K",
        [](QemRenderContext* c, float* d, const float* a, const float* b) {
            return std::make_unique<QemRenderWipe>(c, d, kW, kH, a, b, QemRenderWipeSideBySide, 0.0f);
        },
        two);
    frame(
        "Anaglyph4K",
        [](QemRenderContext* c, float* d, const float* a, const float* b) {
            return std::make_unique<QemRenderWipe>(c, d, kW, kH, a, b, QemRenderWipeAnaglyphOptimised, 0.0f);
        },
        two);
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    return qembench::RunWithRatios(argc, argv);
}
