// The parallel video encoder against one encoder: XAVC Intra class 100
// (1920 x 1080, 10-bit 4:2:2 from V210 pictures with moving detail) on 1, 2
// and 4 workers of one x264 thread each (ours), and the same libx264
// settings in one VideoEncoder of one thread encoding the same pictures in
// turn (the peer). Interleaved; peer/ours per worker count is the speed-up
// of the parallel encoder.

#include "omek/codec/FormatConverters.h"
#include "omek/codec/ParallelVideoEncoder.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace avstreamcodec;

// Sixteen frames are made from eight pictures by taking n % kDistinct, so frame 9 is picture 1
// again. kWidth has to stay even, because the 4:2:2 chroma planes hold kWidth / 2 samples a row.
const int kWidth = 1920, kHeight = 1080, kFrames = 16, kDistinct = 8;

// A V210 picture with detail that moves with n.
std::vector<std::uint8_t> Picture(int n)
{
    // Planar 4:2:2 in 16-bit words: chroma has half the columns but all the rows.
    std::vector<std::uint16_t> y(static_cast<size_t>(kWidth) * kHeight), cb(static_cast<size_t>(kWidth / 2) * kHeight),
        cr(static_cast<size_t>(kWidth / 2) * kHeight);
    for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) {
            // Adding 9 * n to x and taking 5 * n from row slides the wave nine pixels left and
            // five rows down from one picture to the next.
            const double phase = (x + 9 * n) * 0.031 + (row - 5 * n) * 0.017;
            // The unsigned remainder is 0 to 16. It is cast to int before 8 is taken off, so the
            // noise can go negative and runs from -8 to 8.
            const int noise = static_cast<int>((x * 7919u + row * 104729u + n * 31u) % 17u) - 8;
            // The 64 by 48 checkerboard swaps its bright and dark cells whenever n grows by one.
            // The extremes are 502 - 320 - 80 - 8 = 94 and 502 + 320 + 80 + 8 = 910, so the clamp
            // to 64..940 only acts if these amplitudes are raised.
            const int luma = static_cast<int>(502 + 320 * std::sin(phase)) + ((x / 64 + row / 48 + n) % 2 ? 80 : -80) + noise;
            y[static_cast<size_t>(row) * kWidth + x] = static_cast<std::uint16_t>(std::clamp(luma, 64, 940));
            // One chroma pair serves two luma columns, so it is taken at even x. Its values stay
            // within 312 to 712 and need no clamp.
            if (x % 2 == 0) {
                const size_t c = static_cast<size_t>(row) * (kWidth / 2) + x / 2;
                cb[c] = static_cast<std::uint16_t>(512 + 200 * std::sin(phase * 0.7));
                cr[c] = static_cast<std::uint16_t>(512 + 200 * std::cos(phase * 0.5));
            }
        }
    }
    std::vector<std::uint8_t> out(static_cast<size_t>(V210LinePitch(kWidth)) * kHeight);
    const std::uint8_t* const planes[3] = {reinterpret_cast<const std::uint8_t*>(y.data()),
                                           reinterpret_cast<const std::uint8_t*>(cb.data()),
                                           reinterpret_cast<const std::uint8_t*>(cr.data())};
    // Strides are in bytes: a luma row is kWidth samples of two bytes, a chroma row kWidth / 2
    // samples of two bytes, which is kWidth again.
    const int strides[3] = {kWidth * 2, kWidth, kWidth};
    PackV210(kWidth, kHeight, planes, strides, out.data());
    return out;
}

const std::vector<std::vector<std::uint8_t>>& Pictures()
{
    // Built on the first call and kept. Both benchmarks call this before their timed loop, so
    // drawing and packing the pictures is not measured.
    static const auto pictures = [] {
        std::vector<std::vector<std::uint8_t>> p;
        for (int n = 0; n < kDistinct; ++n)
            p.push_back(Picture(n));
        return p;
    }();
    return pictures;
}

VideoEncoderParams Params()
{
    // Both sides encode with this one record, so a change here moves both and the ratio still
    // compares like with like.
    VideoEncoderParams p;
    p.videoPreset = 12;  // XAVC Intra class 100
    p.width = kWidth;
    p.height = kHeight;
    p.frameRate = 25.0;
    p.inputPixelKind = VIDEO_PIXEL_V210;
    return p;
}

class Sink : public ParallelEncoderCallbackIf {
public:
    void OnCodedFrame(int size, const std::uint8_t*) override
    {
        ++frames;
        bytes += size;
    }
    int frames = 0;
    long bytes = 0;
};

void XavcOurs(benchmark::State& state)
{
    const auto workers = static_cast<std::uint8_t>(state.range(0));
    const auto& pictures = Pictures();
    const VideoEncoderParams params = Params();
    const int size = static_cast<int>(pictures[0].size());
    for (auto _ : state) {
        // The sink is declared before the encoder, which is given its address, so it is destroyed
        // after the encoder.
        Sink sink;
        ParallelVideoEncoder encoder;
        if (!encoder.Init(size, workers, 1, &params, &sink, false)) {
            state.SkipWithError("Init failed");
            return;
        }
        for (int n = 0; n < kFrames; ++n)
            encoder.EncodeFrame(size, pictures[static_cast<size_t>(n % kDistinct)].data());
        // The count is read after Finish, since coded frames may still be outstanding when the
        // last EncodeFrame returns. A run that lost frames would look faster than it is, so it is
        // reported as an error.
        if (!encoder.Finish() || sink.frames != kFrames) {
            state.SkipWithError("frames lost");
            return;
        }
    }
    // kIsRate divides the total by the run's time: ten iterations count as 160 frames.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

void XavcPeer(benchmark::State& state)
{
    const auto& pictures = Pictures();
    const VideoEncoderParams params = Params();
    const int size = static_cast<int>(pictures[0].size());
    std::vector<std::uint8_t> coded(2 << 20);
    for (auto _ : state) {
        // A new encoder in each iteration puts set-up and draining inside the timing, as in
        // XavcOurs.
        VideoEncoder encoder(1, false);
        if (!encoder.Init(params)) {
            state.SkipWithError("Init failed");
            return;
        }
        int frames = 0;
        auto take = [&] {
            int bytes = 0, pad = 0, type = 0;
            if (encoder.GetCodedFrame(static_cast<int>(coded.size()), coded.data(), &bytes, &pad, &type))
                ++frames;
        };
        for (int n = 0; n < kFrames; ++n) {
            // An encoder may take a picture in without giving a coded frame back, so got is
            // cleared for each picture and take runs only when it is set.
            bool got = false;
            encoder.EncodeFrame(size, pictures[static_cast<size_t>(n % kDistinct)].data(), n, &got);
            if (got)
                take();
        }
        // Frames the encoder still holds after the last picture are drained here; otherwise the
        // count could fall short of kFrames.
        while (encoder.EncodeDelayed())
            take();
        if (frames != kFrames) {
            state.SkipWithError("frames lost");
            return;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

// Wall time is used because the workers' CPU time is not charged to the benchmark's own thread.
// The argument arrives in XavcOurs as state.range(0).
BENCHMARK(XavcOurs)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(XavcPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }
