// Scalers of the internal 16-bit RGBA image against libswscale on the same
// frames, one thread each: area averaging against SWS_AREA and nearest
// neighbour against SWS_POINT (RGBA64LE to RGBA64LE), 1920 x 1080 to
// 960 x 540 and 3840 x 2160 to 1920 x 1080. As the physical limit of area
// averaging, which reads every source pixel, a copy of the bytes it must
// read and write (nearest neighbour reads only the pixels it keeps, so it
// has no such limit here). Interleaved repetitions,
// ratios of CPU time; cases 0 and 1 are the two sizes.

#include "bench/common/RatioReporter.h"
#include "omek/pixel/OmekScale.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Size {
    int sw, sh, dw, dh;
};
const Size kSizes[] = { { 1920, 1080, 960, 540 }, { 3840, 2160, 1920, 1080 } };

// A picture with detail: sweeping sinusoids, gradients and noise.
const std::vector<std::uint16_t>& Picture(int w, int h)
{
    static std::map<int, std::vector<std::uint16_t>> cache;
    std::vector<std::uint16_t>& img = cache[w];
    if (img.empty()) {
        img.resize(std::size_t(w) * h * 4);
        std::uint32_t state = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                const double u = double(x) / w, v = double(y) / h;
                const double r = 0.5 + 0.5 * std::sin(40 * u * u + 9 * v);
                const double g = 0.5 + 0.4 * std::cos(25 * v * v - 7 * u) + 0.1 * ((state >> 16) & 255) / 255.0;
                const double b = u * v;
                std::uint16_t* p = &img[(std::size_t(y) * w + x) * 4];
                p[0] = std::uint16_t(r * 65535);
                p[1] = std::uint16_t(std::fmin(g, 1.0) * 65535);
                p[2] = std::uint16_t(b * 65535);
                p[3] = 65535;
            }
    }
    return img;
}

void Ours(benchmark::State& state, bool area)
{
    const Size s = kSizes[state.range(0)];
    const std::vector<std::uint16_t>& src = Picture(s.sw, s.sh);
    std::vector<std::uint16_t> dst(std::size_t(s.dw) * s.dh * 4);
    for (auto _ : state) {
        const char* in = reinterpret_cast<const char*>(src.data());
        char* out = reinterpret_cast<char*>(dst.data());
        const bool ok = area ? OmekScale::ScaleArea(in, s.sw, s.sh, out, s.dw, s.dh)
                             : OmekScale::ScaleNearest(in, s.sw, s.sh, out, s.dw, s.dh);
        if (!ok)
            state.SkipWithError("scaler failed");
        benchmark::DoNotOptimize(dst.data());
    }
}

void Peer(benchmark::State& state, int flags)
{
    const Size s = kSizes[state.range(0)];
    const std::vector<std::uint16_t>& src = Picture(s.sw, s.sh);
    std::vector<std::uint16_t> dst(std::size_t(s.dw) * s.dh * 4);
    SwsContext* sws = sws_getContext(s.sw, s.sh, AV_PIX_FMT_RGBA64LE, s.dw, s.dh, AV_PIX_FMT_RGBA64LE,
                                     flags, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const std::uint8_t* in[4] = { reinterpret_cast<const std::uint8_t*>(src.data()), nullptr, nullptr, nullptr };
    std::uint8_t* out[4] = { reinterpret_cast<std::uint8_t*>(dst.data()), nullptr, nullptr, nullptr };
    const int inStride[4] = { s.sw * 8, 0, 0, 0 }, outStride[4] = { s.dw * 8, 0, 0, 0 };
    for (auto _ : state) {
        sws_scale(sws, in, inStride, 0, s.sh, out, outStride);
        benchmark::DoNotOptimize(dst.data());
    }
    sws_freeContext(sws);
}

// The physical limit: read the source once and write the destination once.
void Copy(benchmark::State& state)
{
    const Size s = kSizes[state.range(0)];
    const std::vector<std::uint16_t>& src = Picture(s.sw, s.sh);
    std::vector<std::uint16_t> dst(std::size_t(s.dw) * s.dh * 4);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        const std::uint64_t* p = reinterpret_cast<const std::uint64_t*>(src.data());
        for (std::size_t i = 0; i < src.size() / 4; ++i)
            sum += p[i];
        std::memcpy(dst.data(), src.data(), dst.size() * 2);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dst.data());
    }
}

void AreaOurs(benchmark::State& s) { Ours(s, true); }
void AreaPeer(benchmark::State& s) { Peer(s, SWS_AREA); }
void NearestOurs(benchmark::State& s) { Ours(s, false); }
void NearestPeer(benchmark::State& s) { Peer(s, SWS_POINT); }
void AreaLimit(benchmark::State& s) { Copy(s); }

BENCHMARK(AreaOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AreaPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(NearestOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(NearestPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AreaLimit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Prints peer/ours in CPU time for every pair, and ours against the copy.
}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
