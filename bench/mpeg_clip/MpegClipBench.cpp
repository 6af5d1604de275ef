// The MPEG clip module on a 1920 x 1080 interlaced MPEG-2 program stream
// (50 frames, 25 Mbit/s, written by ffmpeg once per run):
//  - Forward/OmekIo: every frame in order through OmekIo::GetFrame (decoded
//    to UYVY), and the opening of the next clip (its index pass);
//    Forward/FfmpegBenchmark: "ffmpeg -benchmark" decoding the same file to
//    null (wall time of the process, start-up included).
//  - Reverse/OmekIo: every frame from the last to the first at speed -1
//    (whole GOPs decoded, the one before on the decode thread).
// Times are wall times; the program prints the OmekIo/ffmpeg ratio and the
// reverse frames per second after the table.
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekIoFactory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = 50;
std::map<std::string, double> gSeconds;

const std::string& File()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_mpeg_clip_1080i.mpg";
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames " +
                                    std::to_string(kFrames) +
                                    " -c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 9M -flags +ildct+ilme -g 12 "
                                    "-bf 2 -f vob " + p;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the test file\n");
        return p;
    }();
    return path;
}

std::unique_ptr<OmekMpeg> Open()
{
    static const bool registered = OmekFormatRegistry::Register(OmekMpegFormat());
    (void)registered;
    std::unique_ptr<OmekIo> clip(omek_clip_new(File().c_str(), ""));
    if (!clip || !clip->OpenSequence(File().c_str(), 0, -1, "", false))
        return nullptr;
    return std::unique_ptr<OmekMpeg>(dynamic_cast<OmekMpeg*>(clip.release()));
}

void Read(benchmark::State& state, bool reverse)
{
    auto clip = Open();
    if (!clip) {
        state.SkipWithError("the clip did not open");
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(clip->mDataSize) + 8192);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!clip) {
            state.SkipWithError("the clip did not open");
            return;
        }
        clip->mLastSpeed = reverse ? -1.0 : 1.0;
        for (int i = 0; i < kFrames; ++i) {
            const int n = reverse ? kFrames - 1 - i : i;
            int h = 0, hs = 0, d = 0, ds = 0;
            clip->OpenFrame(n);
            if (!clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) {
                state.SkipWithError("a frame failed");
                return;
            }
        }
        clip = Open();  // the next round opens afresh (the timed opening indexes the file)
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
    gSeconds[reverse ? "reverse" : "forward"] = total / state.iterations();
}

void ForwardOmekIo(benchmark::State& state) { Read(state, false); }
void ReverseOmekIo(benchmark::State& state) { Read(state, true); }

void ForwardFfmpegBenchmark(benchmark::State& state)
{
    const std::string command = "ffmpeg -v error -benchmark -i " + File() + " -f null - > /dev/null 2>&1";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
    gSeconds["ffmpeg"] = total / state.iterations();
}

BENCHMARK(ForwardOmekIo)->Name("Forward/OmekIo")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(ForwardFfmpegBenchmark)
    ->Name("Forward/FfmpegBenchmark")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(ReverseOmekIo)->Name("Reverse/OmekIo")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The ratios, printed when the program ends (after the table).
struct Summary {
    ~Summary()
    {
        if (gSeconds.count("forward") && gSeconds.count("ffmpeg"))
            std::printf("forward OmekIo / ffmpeg -benchmark: %.2f\n", gSeconds["forward"] / gSeconds["ffmpeg"]);
        if (gSeconds.count("reverse"))
            std::printf("reverse playback: %.1f frames per second\n", kFrames / gSeconds["reverse"]);
    }
} gSummary;

}  // namespace
