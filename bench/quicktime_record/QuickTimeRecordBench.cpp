// Recording movies through the MOV module:
//  - Dnxhd1080i: 25 uncompressed 1920 x 1080 interlaced 8-bit 4:2:2 frames
//    recorded as a DNxHD movie through OmekIo (Ours) against libavcodec's
//    dnxhd encoder and libavformat's mov muxer in this process coding the
//    same frames with the same bit rate on as many slice threads as our
//    DNxHD encoder runs (Peer).
//  - Pack16: one 1920-sample edit unit of 16 channels split into 16 mono
//    24-bit tracks (Ours) against a copy of the 32-bit samples (Limit).
// The program prints the ratios (above 1: ours is faster).
#include "bench/common/FfmpegRecorder.h"
#include "bench/common/RatioReporter.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTUtilities.h"
#include "qemcore/Processor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080, Frames = 25;

std::vector<char> Picture(int n)
{
    std::vector<char> f(std::size_t(W) * H * 2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t at = (std::size_t(y) * W + x) * 2;
            f[at] = char(96 + ((x / 64 + n) & 63));
            f[at + 1] = char(32 + ((x + y + 8 * n) % 192));
        }
    return f;
}

const std::vector<std::vector<char>>& Pictures()
{
    static const std::vector<std::vector<char>> pictures = [] {
        std::vector<std::vector<char>> p;
        for (int n = 0; n < Frames; ++n)
            p.push_back(Picture(n));
        return p;
    }();
    return pictures;
}

void Dnxhd1080iOurs(benchmark::State& state)
{
    const std::string options = "fps=25,pixel=104,essence=1,fields=2,qtvc_record=1,qtvc_type=" +
                                std::to_string(QemQuickTime::FourCC("AVdn")) +
                                ",qtvc_vendor=" + std::to_string(QemQuickTime::FourCC("qem "));
    for (auto _ : state) {
        OmekQT clip;
        if (!clip.CreateSequence("/tmp/qem_bench_quicktime_record_ours.mov", 0, -1, W, H, options.c_str())) {
            state.SkipWithError("create failed");
            return;
        }
        for (const auto& picture : Pictures())
            if (!clip.PutFrame(picture.data(), int(picture.size()), 0, int(picture.size())))
                state.SkipWithError("frame failed");
        if (!clip.EndWriting())
            state.SkipWithError("end failed");
    }
}
BENCHMARK(Dnxhd1080iOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The threads of our DNxHD encoder: the processors but one, 1 to 15.
int EncoderThreads()
{
    const int processors = QemCore::ProcessorCount();
    return processors < 3 ? 1 : processors > 16 ? 15 : processors - 1;
}

void Dnxhd1080iPeer(benchmark::State& state)
{
    qembench::RecorderSettings s;
    s.path = "/tmp/qem_bench_quicktime_record_peer.mov";
    s.muxer = "mov";
    s.codec = "dnxhd";
    s.options = "b=120000000:flags=+ildct";
    s.width = W;
    s.height = H;
    s.topFieldFirst = true;
    s.threads = EncoderThreads();
    qembench::RecordEveryIteration(state, s, Pictures(), Frames, W * 2);
}
BENCHMARK(Dnxhd1080iPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int Samples = 1920, Channels = 16;

std::vector<std::int32_t>& Interleaved()
{
    static std::vector<std::int32_t> samples = [] {
        std::vector<std::int32_t> s(std::size_t(Samples) * Channels);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = std::int32_t(i * 2654435761u);
        return s;
    }();
    return samples;
}

void Pack16Ours(benchmark::State& state)
{
    const std::vector<std::int32_t>& in = Interleaved();
    std::vector<char> out(std::size_t(Samples) * Channels * 3);
    for (auto _ : state) {
        for (int c = 0; c < Channels; ++c) {
            int written = 0;
            OmekQT::ExtractAudioFramesForTrack(in.data() + c, Samples, 1, Channels, out.data(), c * Samples * 3, 24,
                                               true, &written);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(Pack16Ours)->Unit(benchmark::kMicrosecond);

void Pack16Limit(benchmark::State& state)
{
    const std::vector<std::int32_t>& in = Interleaved();
    std::vector<std::int32_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(Pack16Limit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv, true); }
