// The filtered 8-bit Y'CbCr 4:2:2 import (OmekCscFilter::ImportYuv8Filter,
// UYVY with the odd pixels' chroma from an eight-tap filter, into 16-bit
// R, G, B, A) at 1920 x 1080 against libswscale converting UYVY422 to
// RGBA64LE with full chroma interpolation on the same frame, and the limit:
// the same input bytes read and output bytes written, row by row, with
// nothing computed (bench/common/CopyLimit.h). One thread, CPU time. The aim
// is ours at least twice as fast: peer/ours of 2 or more; limit/ours is our
// share of the limit.

#include "omek/pixel/OmekCscFilter.h"

#include "bench/common/CopyLimit.h"
#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

// A moving picture with detail: ramps, a zone plate of chroma and noise.
const std::vector<std::uint8_t>& Frame()
{
    static const std::vector<std::uint8_t> frame = [] {
        std::vector<std::uint8_t> f(static_cast<std::size_t>(kW) * kH * 2);
        std::uint32_t seed = 12345;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; x += 2) {
                seed = seed * 1664525u + 1013904223u;
                std::uint8_t* p = &f[(static_cast<std::size_t>(y) * kW + x) * 2];
                p[0] = static_cast<std::uint8_t>(16 + ((x * x + y * y) >> 9) % 224);   // Cb
                p[1] = static_cast<std::uint8_t>(16 + (x + y + (seed >> 28)) % 220);  // Y
                p[2] = static_cast<std::uint8_t>(16 + ((x * y) >> 8) % 224);          // Cr
                p[3] = static_cast<std::uint8_t>(16 + (x + y + 1 + (seed >> 24 & 15)) % 220);
            }
        return f;
    }();
    return frame;
}

void BM_FilterOurs(benchmark::State& state)
{
    const std::vector<std::uint8_t>& in = Frame();
    std::vector<std::uint16_t> out(static_cast<std::size_t>(kW) * kH * 4);
    for (auto _ : state) {
        if (!OmekCscFilter::ImportYuv8Filter(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size() * 2),
                                             reinterpret_cast<const char*>(in.data()), static_cast<int>(in.size()),
                                             kW * 2, kW, kH, false, 709, 2)) {
            state.SkipWithError("ImportYuv8Filter failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_FilterPeer(benchmark::State& state)
{
    const std::vector<std::uint8_t>& in = Frame();
    std::vector<std::uint16_t> out(static_cast<std::size_t>(kW) * kH * 4);
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_RGBA64LE,
                                     SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const std::uint8_t* src[4] = { in.data(), nullptr, nullptr, nullptr };
    const int srcPitch[4] = { kW * 2, 0, 0, 0 };
    std::uint8_t* dst[4] = { reinterpret_cast<std::uint8_t*>(out.data()), nullptr, nullptr, nullptr };
    const int dstPitch[4] = { kW * 8, 0, 0, 0 };
    for (auto _ : state) {
        sws_scale(sws, src, srcPitch, 0, kH, dst, dstPitch);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
}

void BM_FilterLimit(benchmark::State& state)
{
    const std::vector<std::uint8_t>& in = Frame();
    std::vector<std::uint16_t> out(static_cast<std::size_t>(kW) * kH * 4, 1);
    qembench::CopyLimit limit(2u * kW, 8u * kW);
    limit.Run(reinterpret_cast<char*>(out.data()), 8u * kW, reinterpret_cast<const char*>(in.data()), 2u * kW, kH);
    for (auto _ : state) {
        limit.Run(reinterpret_cast<char*>(out.data()), 8u * kW, reinterpret_cast<const char*>(in.data()), 2u * kW,
                  kH);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_FilterOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FilterPeer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FilterLimit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
