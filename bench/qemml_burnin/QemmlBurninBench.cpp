// Burn-in and pulldown against the frame budget and the copy limit:
//  - Timecode: a two-line timecode window with outline (font slot 0 of a
//    path: 30 points, radius 1) drawn into a cleared 2048x1080 overlay; the
//    counter "budget" is the share of a 16.7 ms frame.
//  - Subtitle: a two-line 48-pixel subtitle with a 3-pixel border measured
//    and drawn into its block picture; "budget" as above.
//  - Merge: the pulldown merge of two 1920x1080 10-bit 4:2:2 pictures into a
//    render buffer, against a plain memcpy of the same lines (the limit).
#include "bench/common/RatioReporter.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_pulldown.h"
#include "qemml/qemml_subtitle.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kBudgetNs = 1e9 / 60.0;

void Budget(benchmark::State& state, double seconds)
{
    state.counters["budget"] = seconds * 1e9 / static_cast<double>(state.iterations()) / kBudgetNs;
}

void TimecodeOurs(benchmark::State& state)
{
    static qemml_burnin_resources table;
    if (!burnin_font_create(nullptr, &table, 0, kFont, 16, 30, 1, 1, 1)) {
        state.SkipWithError("no font");
        return;
    }
    qemml_frameinfo frame;
    qemml_image image;
    frame.vitcvalid = 1;
    frame.vitc[0] = 0x10203024;
    frame.timelinetc = 0x01000000;
    image.fps = 24;
    const char* text = "%(c,0,0,0,160)%{f,40,900,520,120}%(p,60,910)%(c,255,255,255)TC %[vitctc]\\nTL %[tltimecode]";
    std::vector<std::uint8_t> overlay(2048 * 1080 * 4);
    double seconds = 0.0;
    for (auto _ : state) {
        std::memset(overlay.data(), 0, overlay.size());
        const auto start = std::chrono::steady_clock::now();
        burnin_render(&table, overlay.data(), 2048, 1080, text, &frame, &image, 0, 1.0f);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frame.vitc[0];
        benchmark::DoNotOptimize(overlay.data());
    }
    Budget(state, seconds);
}

void SubtitleOurs(benchmark::State& state)
{
    static qemml_burnin_resources table;
    static qemml_subtitlerender context;
    static const bool ready = subtitlerender_ft2_init(nullptr, &context, &table) == 0 &&
                              subtitlerender_ft2_font_create(&context, 0, 1, 0, kFont) == 1;
    if (!ready) {
        state.SkipWithError("no subtitle renderer");
        return;
    }
    const char* text = "%(p,0,0)%(a,1)%(f,0,48,48,0,0,0,3)%(c,255,255,255)%(b,0,0,0)The quick brown fox jumps"
                       "%(p,0,60)over the lazy dog, twice.";
    double seconds = 0.0;
    for (auto _ : state) {
        double ax = 0, ay = 0;
        int w = 0, h = 0, sub = 1;
        const auto start = std::chrono::steady_clock::now();
        std::uint8_t* picture = subtitlerender_ft2_image(&context, text, 1920, 1080, 1.0, &ax, &ay, &w, &h, &sub);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(picture);
        delete[] picture;
    }
    Budget(state, seconds);
}

constexpr int kHeight = 1080;
constexpr int kPitch = 5120;  // 1920 pixels of 10-bit 4:2:2, 48 pixels in 128 bytes

struct Frames {
    std::vector<std::uint8_t> a = std::vector<std::uint8_t>(kHeight * kPitch, 1);
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(kHeight * kPitch, 2);
    std::vector<std::uint8_t> m = std::vector<std::uint8_t>(kHeight * kPitch, 0);
};

void Describe(qemml_image& image, std::vector<std::uint8_t>& memory)
{
    image.vbufferaddr = memory.data();
    image.vbuffersize = static_cast<std::int32_t>(memory.size());
    image.height = kHeight;
    image.pitch = kPitch;
}

void MergeOurs(benchmark::State& state)
{
    Frames f;
    qemml_image a, b, m;
    Describe(a, f.a);
    Describe(b, f.b);
    Describe(m, f.m);
    for (auto _ : state) {
        if (qemml_pulldown_merge(nullptr, &m, &a, &b) != 0)
            state.SkipWithError("merge failed");
        benchmark::DoNotOptimize(f.m.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHeight * kPitch);
}

void MergeLimit(benchmark::State& state)
{
    Frames f;
    for (auto _ : state) {
        for (int i = 0; i < kHeight; ++i)
            std::memcpy(f.m.data() + static_cast<std::size_t>(i) * kPitch,
                        ((i & 1) ? f.b.data() : f.a.data()) + static_cast<std::size_t>(i) * kPitch, kPitch);
        benchmark::DoNotOptimize(f.m.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHeight * kPitch);
}

}  // namespace

BENCHMARK(TimecodeOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(SubtitleOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(MergeOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(MergeLimit)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
