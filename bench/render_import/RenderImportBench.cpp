// Import of stored frames into float RGBA through qemrender_import_dispatch,
// band by band on a render context, against libswscale converting the same
// bytes to planar float (GBRPF32 / GBRAPF32) with the same thread count, and
// against the physical limit: the stored frame read and the float frame
// written with nothing computed, in the same bands.
//
// Frames: 1080p and 2160p of
//   UYVY  (0x0201, uyvy422): BT.709 studio YCbCr to RGB, 8-tap chroma
//   RGB48 (0x1107, rgb48be): stored values, no matrix (flags 0x200)
//   RGBA64 (0x100b, rgba64le): stored values, no matrix
// each on 1 and on N threads (N = the processors). After the table the
// program prints, per case, peer/ours (swscale; above 1: ours is faster)
// and limit/ours (our share of the limit) over interleaved repetitions;
// CPU time on one thread, wall-clock time on N.

#include "bench/common/RatioReporter.h"
#include "bench/common/RenderLimitWork.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderWork.h"
#include "render/qemrender.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Format {
    const char* name;
    int code;
    std::uint32_t flags;
    int bytesPerPixel;
    AVPixelFormat av;
    AVPixelFormat avOut;
    int matrixFrom, matrixTo;  // external colour standards
};

const Format kFormats[] = {
    {"UYVY", 0x0201, 0, 2, AV_PIX_FMT_UYVY422, AV_PIX_FMT_GBRPF32LE, 3, 1},
    {"RGB48", 0x1107, 0x200, 6, AV_PIX_FMT_RGB48BE, AV_PIX_FMT_GBRPF32LE, 1, 1},
    {"RGBA64", 0x100b, 0x200, 8, AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_GBRAPF32LE, 1, 1},
};

struct Size {
    const char* name;
    int width, height;
};
const Size kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

int Processors()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

QemRenderContext* Context(int threads)
{
    static std::map<int, QemRenderContext*> contexts;
    QemRenderContext*& c = contexts[threads];
    if (!c) {
        QemRenderConfig config{threads == 1 ? 0 : threads, 0.0f, 0, nullptr};
        c = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    }
    return c;
}

class ImportWork : public QemRenderWorkByLines {
public:
    ImportWork(QemRenderContext* context, const Format& f, const std::uint8_t* src, float* dst, int width,
               int height, const float* matrix)
        : QemRenderWorkByLines(context), mFormat(f), mSrc(src), mDst(dst), mWidth(width), mHeight(height),
          mMatrix(matrix)
    {
        Split(height);
    }
    void RenderLines(int first, int end) override
    {
        if (!qemrender_import_dispatch(mSrc, mDst, mWidth, mHeight, first, end, 0, mFormat.code, mFormat.flags,
                                       mMatrix))
            SetResult(QEMRENDER_NOT_IMPLEMENTED);
    }

private:
    const Format& mFormat;
    const std::uint8_t* mSrc;
    float* mDst;
    int mWidth, mHeight;
    const float* mMatrix;
};

// A frame with detail: a moving diagonal ramp with noise on every sample.
std::vector<std::uint8_t> Stored(const Format& f, const Size& s)
{
    std::vector<std::uint8_t> bytes(std::size_t(s.width) * s.height * f.bytesPerPixel);
    std::mt19937 random(1);
    const std::size_t line = std::size_t(s.width) * f.bytesPerPixel;
    for (int y = 0; y < s.height; ++y)
        for (std::size_t i = 0; i < line; ++i)
            bytes[y * line + i] = std::uint8_t((i / f.bytesPerPixel + 2 * y) / 4 + random() % 32);
    return bytes;
}

void Ours(benchmark::State& state, const Format& f, const Size& s, int threads)
{
    const std::vector<std::uint8_t> src = Stored(f, s);
    std::vector<float> dst(std::size_t(s.width) * s.height * 4);
    const float* matrix = qemrender_get_colormatrix(f.matrixFrom, f.matrixTo);
    for (auto _ : state) {
        ImportWork work(Context(threads), f, src.data(), dst.data(), s.width, s.height, matrix);
        if (work.Execute() != QEMRENDER_OK) {
            state.SkipWithError("import failed");
            return;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(dst.size() * 4 + src.size()));
}

void Swscale(benchmark::State& state, const Format& f, const Size& s, int threads)
{
    const std::vector<std::uint8_t> src = Stored(f, s);
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", s.width, 0);
    av_opt_set_int(sws, "srch", s.height, 0);
    av_opt_set_int(sws, "src_format", f.av, 0);
    av_opt_set_int(sws, "dstw", s.width, 0);
    av_opt_set_int(sws, "dsth", s.height, 0);
    av_opt_set_int(sws, "dst_format", f.avOut, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        state.SkipWithError("swscale has no such conversion");
        return;
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    in->format = f.av;
    in->width = s.width;
    in->height = s.height;
    in->data[0] = const_cast<std::uint8_t*>(src.data());
    in->linesize[0] = s.width * f.bytesPerPixel;
    out->format = f.avOut;
    out->width = s.width;
    out->height = s.height;
    av_frame_get_buffer(out, 64);
    for (auto _ : state) {
        if (sws_scale_frame(sws, out, in) < 0) {
            state.SkipWithError("swscale failed");
            break;
        }
        benchmark::DoNotOptimize(out->data[0]);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::size_t(s.width) * s.height * 16 + src.size()));
    in->data[0] = nullptr;
    av_frame_free(&in);
    av_frame_free(&out);
    sws_freeContext(sws);
}

void Limit(benchmark::State& state, const Format& f, const Size& s, int threads)
{
    const std::vector<std::uint8_t> src = Stored(f, s);
    std::vector<float> dst(std::size_t(s.width) * s.height * 4);
    for (auto _ : state) {
        qembench::RenderLimitWork work(Context(threads), dst.data(), std::size_t(s.width) * 16, src.data(),
                                       std::size_t(s.width) * f.bytesPerPixel, s.height);
        work.Execute();
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(dst.size() * 4));
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Size& s : kSizes)
        for (const Format& f : kFormats)
            for (int threads : {1, Processors()}) {
                const std::string base = std::string(f.name) + "/" + s.name;
                const std::string tail = "/threads:" + std::to_string(threads);
                for (auto [name, run] : {std::pair{"/Ours", Ours}, {"/Peer", Swscale}, {"/Limit", Limit}}) {
                    benchmark::internal::Benchmark* b =
                        benchmark::RegisterBenchmark((base + name + tail).c_str(), run, f, s, threads);
                    b->Unit(benchmark::kMillisecond);
                    if (threads > 1)
                        b->UseRealTime();
                }
            }
    return qembench::RunWithRatios(argc, argv, true);
}
