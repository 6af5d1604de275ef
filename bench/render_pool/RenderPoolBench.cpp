// The render context's worker pool against OpenMP (libgomp) on the same
// jobs, with 8 workers on both sides:
// - TinyWorks: 10,000 works of 8 bands, each band a few hundred bytes of
//   work, so the time is the pool's own overhead per work (build, queue,
//   hand-out, completion, collection) against an OpenMP parallel-for over
//   the same 8 bands.
// - Frame4K: a by-lines work that scales one 3840 x 2160 frame of four
//   floats per pixel into another, against a parallel copy of the same
//   bytes, the bound that memory bandwidth sets (peer/ours below 1: our
//   share of that bound).
// Run with --benchmark_enable_random_interleaving; the ratios print last.

#include "bench/common/RatioReporter.h"
#include "render/QemRenderWork.h"
#include "render/qemrender.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kTinyWorks = 10000;
constexpr int kTinyLines = 64;
constexpr int kTinyWidth = 16;  // floats per line
constexpr int kWidth = 3840, kHeight = 2160;
constexpr std::size_t kLineFloats = std::size_t(kWidth) * 4;

QemRenderContext* Context()
{
    static QemRenderContext* context = [] {
        QemRenderConfig config{kThreads, 0.0f, 0, nullptr};
        return qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    }();
    return context;
}

// dst = src * gain over lines [first, end)
void Scale(float* dst, const float* src, std::size_t lineFloats, int first, int end, float gain)
{
    for (int y = first; y < end; ++y) {
        const float* s = src + std::size_t(y) * lineFloats;
        float* d = dst + std::size_t(y) * lineFloats;
        for (std::size_t i = 0; i < lineFloats; ++i)
            d[i] = s[i] * gain;
    }
}

class ScaleWork : public QemRenderWorkByLines {
public:
    ScaleWork(QemRenderContext* context, float* dst, const float* src, std::size_t lineFloats, int lines,
              float gain)
        : QemRenderWorkByLines(context), mDst(dst), mSrc(src), mLineFloats(lineFloats), mGain(gain)
    {
        Split(lines);
    }
    void RenderLines(int first, int end) override { Scale(mDst, mSrc, mLineFloats, first, end, mGain); }

private:
    float* mDst;
    const float* mSrc;
    std::size_t mLineFloats;
    float mGain;
};

std::vector<float> Noise(std::size_t n)
{
    std::vector<float> v(n);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (float& f : v)
        f = d(random);
    return v;
}

void TinyWorksOurs(benchmark::State& state)
{
    std::vector<float> src = Noise(kTinyLines * kTinyWidth), dst(src.size());
    for (auto _ : state) {
        for (int i = 0; i < kTinyWorks; ++i) {
            ScaleWork work(Context(), dst.data(), src.data(), kTinyWidth, kTinyLines, 0.5f);
            work.Execute();
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["us_per_work"] =
        benchmark::Counter(double(kTinyWorks) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void TinyWorksPeer(benchmark::State& state)
{
    std::vector<float> src = Noise(kTinyLines * kTinyWidth), dst(src.size());
    omp_set_num_threads(kThreads);
    for (auto _ : state) {
        for (int i = 0; i < kTinyWorks; ++i) {
#pragma omp parallel for schedule(static, 1)
            for (int band = 0; band < kThreads; ++band)
                Scale(dst.data(), src.data(), kTinyWidth, band * kTinyLines / kThreads,
                      (band + 1) * kTinyLines / kThreads, 0.5f);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["us_per_work"] =
        benchmark::Counter(double(kTinyWorks) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

struct Frames {
    std::vector<float> src = Noise(kLineFloats * kHeight);
    std::vector<float> dst = std::vector<float>(kLineFloats * kHeight);
};

Frames& Frame()
{
    static Frames frames;
    return frames;
}

void Frame4KOurs(benchmark::State& state)
{
    Frames& f = Frame();
    for (auto _ : state) {
        ScaleWork work(Context(), f.dst.data(), f.src.data(), kLineFloats, kHeight, 0.5f);
        work.Execute();
        benchmark::DoNotOptimize(f.dst.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.src.size() * sizeof(float)));
}

void Frame4KPeer(benchmark::State& state)
{
    Frames& f = Frame();
    omp_set_num_threads(kThreads);
    const std::size_t lineBytes = kLineFloats * sizeof(float);
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(f.dst.data() + std::size_t(y) * kLineFloats, f.src.data() + std::size_t(y) * kLineFloats,
                        lineBytes);
        benchmark::DoNotOptimize(f.dst.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.src.size() * sizeof(float)));
}

BENCHMARK(TinyWorksOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TinyWorksPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Frame4KOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Frame4KPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    const int result = qembench::RunWithRatios(argc, argv);
    qemrender_close(Context());
    return result;
}
