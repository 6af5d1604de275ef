// The viewer's preview converter (OmekCscFilter::Yuv8_To_Bgra8, 8-bit UYVY to BGRA
// with BT.601 limited range) against libswscale's UYVY422 to BGRA on the same
// frames, at 640 x 480 and 1920 x 1080, with the physical limit: the same
// input bytes read and output bytes written, row by row, with nothing
// computed (bench/common/CopyLimit.h). Frames are moving pictures with
// detail (a drifting pattern of gradients, edges and noise), eight per size,
// converted in turn. Ours/Peer/Limit: one thread, CPU time. BandsOurs/
// BandsPeer/BandsLimit at 1920 x 1080: the converter as the viewer calls it
// (a large picture in bands of rows on the threads RowBandThreads gives,
// the caller included), swscale with as many slice threads
// (sws_scale_frame), and the limit in the same bands on the same threads;
// wall time. Interleaved repetitions. After the table the program prints
// peer/ours (swscale; above 1: ours is faster) and limit/ours (our share of
// the limit) for each pair, and the threads of the banded pair.

#include "bench/common/CopyLimit.h"
#include "bench/common/RatioReporter.h"
#include "omek/pixel/Csc.h"
#include "omek/pixel/CscPreview.h"
#include "omek/pixel/OmekCscFilter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const int kFrames = 8;

struct Frames {
    int width, height;
    std::vector<std::vector<std::uint8_t>> uyvy;
    std::vector<std::uint8_t> out;
};

std::uint8_t Clip(double v, int lo, int hi)
{
    return static_cast<std::uint8_t>(v < lo ? lo : v > hi ? hi : v);
}

const Frames& FramesOf(int width, int height)
{
    static std::map<std::pair<int, int>, Frames> cache;
    Frames& f = cache[{width, height}];
    if (!f.uyvy.empty())
        return f;
    f.width = width;
    f.height = height;
    std::mt19937 random(7);
    for (int n = 0; n < kFrames; ++n) {
        std::vector<std::uint8_t> frame(static_cast<size_t>(width) * height * 2);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; x += 2) {
                const double phase = (x + 9 * n) * 0.031 + (y - 5 * n) * 0.017;
                const double luma = 126 + 80 * std::sin(phase) + ((x / 64 + y / 48 + n) % 2 ? 20 : -20);
                std::uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 2];
                p[0] = Clip(128 + 90 * std::sin(phase * 0.7 + n), 16, 240);
                p[1] = Clip(luma + static_cast<int>(random() % 9) - 4, 16, 235);
                p[2] = Clip(128 + 90 * std::cos(phase * 0.5 - n), 16, 240);
                p[3] = Clip(luma + static_cast<int>(random() % 9) - 4, 16, 235);
            }
        }
        f.uyvy.push_back(std::move(frame));
    }
    return f;
}

// threads 0: the converter's entry as the viewer calls it; 1: its rows on
// the calling thread alone.
void Ours(benchmark::State& state, int width, int height, int threads)
{
    const Frames& f = FramesOf(width, height);
    std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4);
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(601, 2, 0);
    int n = 0;
    for (auto _ : state) {
        const auto& in = f.uyvy[n++ % kFrames];
        if (threads == 1) {
            QemCore::Csc::PreviewRows(in.data(), width * 2, out.data(), width * 4, width, height, false, *c, 1);
        } else if (!OmekCscFilter::Yuv8_To_Bgra8(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
                                                 width * 4, reinterpret_cast<const char*>(in.data()),
                                                 static_cast<int>(in.size()), width * 2, width, height, false, 601,
                                                 2)) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void OursOneThread(benchmark::State& state, int width, int height)
{
    Ours(state, width, height, 1);
}

void BandsOurs(benchmark::State& state, int width, int height)
{
    Ours(state, width, height, 0);
}

// swscale with threads slice threads (sws_scale_frame).
void BandsPeer(benchmark::State& state, int width, int height)
{
    const Frames& f = FramesOf(width, height);
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", width, 0);
    av_opt_set_int(sws, "srch", height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_UYVY422, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "sws_flags", SWS_FAST_BILINEAR, 0);
    av_opt_set_int(sws, "threads", QemCore::Csc::RowBandThreads(), 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        state.SkipWithError("swscale has no UYVY422 to BGRA");
        return;
    }
    AVFrame* src = av_frame_alloc();
    AVFrame* dst = av_frame_alloc();
    dst->format = AV_PIX_FMT_BGRA;
    dst->width = width;
    dst->height = height;
    av_frame_get_buffer(dst, 64);
    src->format = AV_PIX_FMT_UYVY422;
    src->width = width;
    src->height = height;
    src->linesize[0] = width * 2;
    int n = 0;
    for (auto _ : state) {
        src->data[0] = const_cast<std::uint8_t*>(f.uyvy[n++ % kFrames].data());
        if (sws_scale_frame(sws, dst, src) < 0) {
            state.SkipWithError("swscale failed");
            break;
        }
        benchmark::DoNotOptimize(dst->data[0]);
        benchmark::ClobberMemory();
    }
    src->data[0] = nullptr;
    av_frame_free(&src);
    av_frame_free(&dst);
    sws_freeContext(sws);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 4);
}

void Peer(benchmark::State& state, int width, int height)
{
    const Frames& f = FramesOf(width, height);
    std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4);
    // swscale at its fastest setting for an unscaled conversion.
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_BGRA,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("swscale has no UYVY422 to BGRA");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const std::uint8_t* src = f.uyvy[n++ % kFrames].data();
        const int srcStride = width * 2, dstStride = width * 4;
        std::uint8_t* dst = out.data();
        sws_scale(sws, &src, &srcStride, 0, height, &dst, &dstStride);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

// rows in bands of 64 on RowBandThreads threads when banded.
void Limit(benchmark::State& state, int width, int height, bool banded)
{
    const Frames& f = FramesOf(width, height);
    std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4, 1);
    qembench::CopyLimit limit(static_cast<std::size_t>(width) * 2, static_cast<std::size_t>(width) * 4);
    for (const auto& in : f.uyvy)  // warm and prefaulted
        limit.Run(reinterpret_cast<char*>(out.data()), width * 4, reinterpret_cast<const char*>(in.data()), width * 2,
                  height);
    int n = 0;
    for (auto _ : state) {
        const auto& in = f.uyvy[n++ % kFrames];
        if (banded) {
            const int bands = (height + 63) / 64;
            QemCore::Csc::RunRowBands(bands, 0, [&](int band) {
                const int first = band * 64, rows = std::min(height, first + 64) - first;
                limit.Run(reinterpret_cast<char*>(out.data()) + static_cast<size_t>(first) * width * 4, width * 4,
                          reinterpret_cast<const char*>(in.data()) + static_cast<size_t>(first) * width * 2,
                          width * 2, rows);
            });
        } else {
            limit.Run(reinterpret_cast<char*>(out.data()), width * 4, reinterpret_cast<const char*>(in.data()),
                      width * 2, height);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void LimitOneThread(benchmark::State& state, int width, int height)
{
    Limit(state, width, height, false);
}

void BandsLimit(benchmark::State& state, int width, int height)
{
    Limit(state, width, height, true);
}

}  // namespace

int main(int argc, char** argv)
{
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        for (auto [name, function] :
             {std::pair{"Ours/", OursOneThread}, std::pair{"Peer/", Peer}, std::pair{"Limit/", LimitOneThread}})
            benchmark::RegisterBenchmark((name + size).c_str(), function, w, h)->Unit(benchmark::kMillisecond);
    }
    for (auto [name, function] :
         {std::pair{"BandsOurs/", BandsOurs}, std::pair{"BandsPeer/", BandsPeer}, std::pair{"BandsLimit/", BandsLimit}})
        benchmark::RegisterBenchmark((std::string(name) + "1920x1080").c_str(), function, 1920, 1080)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    const int result = qembench::RunWithRatios(argc, argv, true);
    std::printf("Bands: %d threads (the calling thread and its helpers; swscale with as many)\n",
                QemCore::Csc::RowBandThreads());
    return result;
}
