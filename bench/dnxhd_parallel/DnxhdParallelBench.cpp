// The parallel DNxHD encoder against one encoder: DNxHD 1080p 8-bit
// (pixel type 98) from UYVY pictures with moving detail, on 1, 2 and 4
// workers (ours), and one OmekDnxhd encoding the same pictures in turn (the
// peer). Interleaved; peer/ours per worker count is the speed-up of the
// parallel encoder.
#include "omek/codec/OmekDnxhd.h"
#include "omek/codec/ParallelDnxhdEnc.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Six distinct pictures serve 24 frames, so each is encoded four times per iteration while only
// six are held in memory.
const int kWidth = 1920, kHeight = 1080, kFrames = 24, kDistinct = 6, kType = 98;

// Four bytes carry two pixels, chroma in o[0] and o[2], luma in o[1] and o[3]; x therefore steps
// by 2, and the pair at x = 2, y = 1 starts at byte (1920 + 2) * 2 = 3844.
std::vector<std::uint8_t> Picture(int n)
{
    std::vector<std::uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 2) {
            // Each picture shifts the phase by 9 * 0.031 - 5 * 0.017 = 0.194, which moves the
            // pattern.
            const double phase = (x + 9 * n) * 0.031 + (y - 5 * n) * 0.017;
            std::uint8_t* o = &p[(static_cast<size_t>(y) * kWidth + x) * 2];
            o[0] = static_cast<std::uint8_t>(128 + 50 * std::sin(phase * 0.7));
            // The noise is 0 to 12 and depends on position alone, so runs repeat exactly; luma
            // stays within 45 to 217 and cannot wrap the byte.
            o[1] = static_cast<std::uint8_t>(125 + 80 * std::sin(phase) + ((x * 7919u + y * 104729u) % 13u));
            o[2] = static_cast<std::uint8_t>(128 + 50 * std::cos(phase * 0.5));
            o[3] = static_cast<std::uint8_t>(125 + 80 * std::sin(phase + 0.03));
        }
    return p;
}

// Built on the first call and shared afterwards; both benchmarks call it before their timed loop,
// so generating pictures is never measured.
const std::vector<std::vector<std::uint8_t>>& Pictures()
{
    static const auto pictures = [] {
        std::vector<std::vector<std::uint8_t>> p;
        for (int n = 0; n < kDistinct; ++n)
            p.push_back(Picture(n));
        return p;
    }();
    return pictures;
}

struct Count : DNxHDEncCallbackIf {
    int frames = 0;
    void OnCodedFrame(int, const std::uint8_t*) override { ++frames; }
};

void EncodeOurs(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const auto& pictures = Pictures();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Declared before the encoder, so it is destroyed after it and the pointer given to Init
        // stays valid throughout.
        Count count;
        ParallelDnxhdEnc encoder;
        if (!encoder.Init(kWidth, kHeight, static_cast<int>(pictures[0].size()), workers, kType, &count)) {
            state.SkipWithError("Init failed");
            return;
        }
        for (int n = 0; n < kFrames; ++n)
            encoder.PutFrame(pictures[n % kDistinct].data(), static_cast<int>(pictures[0].size()));
        // Finish comes before the clock stops and before the count is read, so its cost is in the
        // measured time.
        encoder.Finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (count.frames != kFrames)
            state.SkipWithError("frames missing");
    }
}

void EncodePeer(benchmark::State& state)
{
    const auto& pictures = Pictures();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OmekDnxhd codec;
        codec.SetDimensions(kWidth, kHeight);
        // Allocated inside the timed region, as setup is for the parallel encoder; every frame
        // overwrites this one buffer.
        std::vector<std::uint8_t> out(static_cast<size_t>(codec.GetCompressedFrameSize(kType)));
        for (int n = 0; n < kFrames; ++n) {
            int written = 0;
            codec.EncodeImage(kType, out.data(), static_cast<int>(out.size()), written, pictures[n % kDistinct].data(),
                              static_cast<int>(pictures[0].size()));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(EncodePeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// Arg supplies the worker count read through state.range(0).
BENCHMARK(EncodeOurs)->UseManualTime()->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }
