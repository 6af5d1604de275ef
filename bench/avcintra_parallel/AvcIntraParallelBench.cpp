// The parallel AVC-Intra encoder against one coder: class 100 1080i50
// (format index 3) from v210 pictures with moving detail, on 1, 2 and 4
// threads (ours), and one library coder encoding the same pictures in turn
// (the peer). Interleaved; peer/ours per thread count is the speed-up of
// the parallel encoder.
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/FormatConverters.h"
#include "platform/sdk/avcintra/AVCIntraCodec.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Encodes 16 pictures per iteration, cycling through 4 prepared ones, once through the threaded
// encoder and once through a single library coder. Pictures builds the v210 input once and both
// cases share it, so neither the synthesis nor the packing is timed. Each case times its own span
// and reports it by hand, leaving the opening of the coder out.
const int kWidth = 1920, kHeight = 1080, kFrames = 16, kDistinct = 4, kFormat = 3;

// Makes picture n as 10-bit 4:2:2 planes, then packs them to v210. Going from one n to the next
// shifts the wave 9 pixels left and 5 rows down, while the fine grain stays in place.
std::vector<std::uint8_t> Picture(int n)
{
    std::vector<std::uint16_t> y(kWidth * kHeight), cb(kWidth / 2 * kHeight), cr(kWidth / 2 * kHeight);
    for (int r = 0; r < kHeight; ++r)
        for (int x = 0; x < kWidth; ++x) {
            const double phase = (x + 9 * n) * 0.031 + (r - 5 * n) * 0.017;
            // Luma stays within 200 to 839, inside the 10-bit range: 500 plus or minus 300, plus a
            // grain of 0 to 39. The grain is computed, not random, so runs are repeatable.
            y[r * kWidth + x] = static_cast<std::uint16_t>(500 + 300 * std::sin(phase) + (x * 7919u + r * 104729u) % 40u);
            if (x % 2 == 0) {
                // Chroma has half the width and full height: row 1, x = 2 lands at 960 + 1 = 961.
                // Values stay within 312 to 712.
                cb[r * kWidth / 2 + x / 2] = static_cast<std::uint16_t>(512 + 200 * std::sin(phase * 0.7));
                cr[r * kWidth / 2 + x / 2] = static_cast<std::uint16_t>(512 + 200 * std::cos(phase * 0.5));
            }
        }
    const std::uint8_t* planes[3] = {reinterpret_cast<const std::uint8_t*>(y.data()),
                                     reinterpret_cast<const std::uint8_t*>(cb.data()),
                                     reinterpret_cast<const std::uint8_t*>(cr.data())};
    // Strides are in bytes, not samples: 1920 * 2 = 3840 for luma, 960 * 2 = 1920 for each chroma
    // plane.
    const int strides[3] = {kWidth * 2, kWidth, kWidth};
    std::vector<std::uint8_t> v210(static_cast<size_t>(avstreamcodec::V210LinePitch(kWidth)) * kHeight);
    avstreamcodec::PackV210(kWidth, kHeight, planes, strides, v210.data());
    return v210;
}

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

// Counts coded frames and ignores their data; calls with a size of exactly 512 are left out. The
// counter is atomic so that callbacks from encoder threads cannot lose a count.
struct Count : avcintra::AVCIntraEncCallbackIf {
    std::atomic<int> frames{0};
    void OnCodedFrame(int size, const std::uint8_t*) override { frames += size == 512 ? 0 : 1; }
};

void EncodeOurs(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const auto& pictures = Pictures();
    for (auto _ : state) {
        Count count;
        auto* encoder = avcintra::AVCIntraEncoderIf::Open();
        if (!encoder->Init(kFormat, 0, 0, threads, &count, false)) {
            // The encoder is released through Close, also after a failed Init.
            encoder->Close();
            state.SkipWithError("Init failed");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kFrames; ++n)
            encoder->PutFrame(static_cast<int>(pictures[0].size()), pictures[n % kDistinct].data());
        // Close belongs to the timed span, and the count is read only after it, when all 16 frames
        // are expected to have been delivered. The callback object is declared before the encoder
        // is opened, so it is still alive here.
        encoder->Close();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (count.frames != kFrames)
            state.SkipWithError("frames missing");
    }
}

void EncodePeer(benchmark::State& state)
{
    const auto& pictures = Pictures();
    for (auto _ : state) {
        AVCIntraEncoderHandle coder = AVCIntraOpenEncoder(avcintra::FormatCode(kFormat));
        int bytes = 0;
        AVCIntraGetStreamSize(coder, &bytes);
        // One buffer of the stream size the coder reports; each frame overwrites the one before.
        std::vector<std::uint8_t> out(static_cast<size_t>(bytes));
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kFrames; ++n)
            AVCIntraEncodeAFrame(coder, pictures[n % kDistinct].data(), out.data(), static_cast<std::uint32_t>(n), 2,
                                 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        AVCIntraCloseEncoder(coder);
    }
}

// Manual time carries the elapsed span measured in the loop; CPU time of the calling thread would
// miss work done on the encoder's threads. The Arg values are the thread counts.
BENCHMARK(EncodePeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(EncodeOurs)->UseManualTime()->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }
