// The viewer's preview converter (OmekCscFilter::Yuv8_To_Bgra8, 8-bit UYVY to BGRA
// with BT.601 limited range) against libswscale's UYVY422 to BGRA on the same
// frames, at 640 x 480 and 1920 x 1080, with the physical limit: the same
// input bytes read and output bytes written, row by row, with nothing
// computed (bench/common/CopyLimit.h). Frames are moving pictures with
// detail (a drifting pattern of gradients, edges and noise), eight per size,
// converted in turn. Single-thread CPU time, interleaved repetitions. After
// the table the program prints peer/ours (swscale; above 1: ours is faster)
// and limit/ours (our share of the limit) for each size.

#include "bench/common/CopyLimit.h"
#include "bench/common/RatioReporter.h"
#include "omek/pixel/OmekCscFilter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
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

void Ours(benchmark::State& state, int width, int height)
{
    const Frames& f = FramesOf(width, height);
    std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4);
    int n = 0;
    for (auto _ : state) {
        const auto& in = f.uyvy[n++ % kFrames];
        if (!OmekCscFilter::Yuv8_To_Bgra8(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()), width * 4,
                                   reinterpret_cast<const char*>(in.data()), static_cast<int>(in.size()), width * 2,
                                   width, height, false, 601, 2)) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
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

void Limit(benchmark::State& state, int width, int height)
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
        limit.Run(reinterpret_cast<char*>(out.data()), width * 4, reinterpret_cast<const char*>(in.data()), width * 2,
                  height);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        for (auto [name, function] : {std::pair{"Ours/", Ours}, std::pair{"Peer/", Peer}, std::pair{"Limit/", Limit}})
            benchmark::RegisterBenchmark((name + size).c_str(), function, w, h)->Unit(benchmark::kMillisecond);
    }
    return qembench::RunWithRatios(argc, argv, true);
}
