// The 8-bit 4:2:2 line width converter, 1920 to 1440 pixels per line
// (UYVY, 1080 lines), against libswscale's bilinear scale of the same
// frame (SWS_BILINEAR, UYVY422 to UYVY422) and, as the physical limit, a
// memcpy of the source frame. One thread each, CPU time; prints peer/ours
// and limit/ours.
#include "bench/common/RatioReporter.h"
#include "omek/pixel/OmekLineScale.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Times three treatments of one shared synthetic frame: the converter under test, a libswscale
// pass between the same sizes, and a plain copy. Each benchmark takes the frame and allocates its
// output, and any scaler context, ahead of the timed loop, so an iteration covers just the
// conversion or copy. The line count is equal on both sides, so scaling is horizontal.
constexpr int kWidth = 1920, kOut = 1440, kLines = 1080;

// Filled on the first call and then shared read-only by the benchmarks, which call it outside
// their timed loops.
const std::vector<std::uint8_t>& Frame()
{
    static std::vector<std::uint8_t> frame;
    if (frame.empty()) {
        frame.resize(std::size_t(kWidth) * 2 * kLines);
        std::uint32_t state = 777;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            // A ramp across the 3840 bytes of a line plus 4 bits of noise: at most 3839 / 16 + 15
            // = 254, so the cast never wraps.
            frame[i] = std::uint8_t((i % 3840) / 16 + (state >> 28));
        }
    }
    return frame;
}

void ConvertOurs(benchmark::State& state)
{
    const std::vector<std::uint8_t>& src = Frame();
    std::vector<std::uint8_t> dst(std::size_t(kOut) * 2 * kLines);
    for (auto _ : state) {
        if (!DownscaleUyvy1920To1440(dst.data(), src.data(), kWidth, kLines))
            state.SkipWithError("converter failed");
        benchmark::DoNotOptimize(dst.data());
    }
}

void ConvertPeer(benchmark::State& state)
{
    const std::vector<std::uint8_t>& src = Frame();
    std::vector<std::uint8_t> dst(std::size_t(kOut) * 2 * kLines);
    SwsContext* sws = sws_getContext(kWidth, kLines, AV_PIX_FMT_UYVY422, kOut, kLines, AV_PIX_FMT_UYVY422,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    // UYVY is packed, so only plane 0 is set, with strides of 3840 bytes in and 2880 out.
    const std::uint8_t* in[4] = {src.data(), nullptr, nullptr, nullptr};
    std::uint8_t* out[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {kWidth * 2, 0, 0, 0}, outStride[4] = {kOut * 2, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, in, inStride, 0, kLines, out, outStride);
        benchmark::DoNotOptimize(dst.data());
    }
    sws_freeContext(sws);
}

void ConvertLimit(benchmark::State& state)
{
    const std::vector<std::uint8_t>& src = Frame();
    // As large as the source, 4,147,200 bytes, not the 3,110,400 the converters write.
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
}

BENCHMARK(ConvertOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertLimit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
