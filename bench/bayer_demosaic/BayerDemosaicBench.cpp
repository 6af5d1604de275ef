// The directional demosaicer at 4096 x 2160 (its three parameter sets)
// against a plain bilinear demosaic written here, with a copy of the same
// bytes (mosaic read, image written) as the physical limit; and the raw 3 x 3
// filter's SSE4.1 form against its plain loop (the loop is the "peer").
// The demosaicer runs on every processor and the others on one thread:
// every pair compares wall time. Interleaved repetitions; rates in
// megapixels per second.

#include "bench/common/RatioReporter.h"
#include "omek/pixel/Dve.h"
#include "omek/pixel/OmekDebayer.h"
#include "qemcore/Processor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

const int kW = 4096, kH = 2160;

// An RGGB mosaic of a picture with detail: sweeping sinusoids, gradients
// and noise.
const std::vector<std::uint16_t>& Mosaic()
{
    static std::vector<std::uint16_t> m;
    if (m.empty()) {
        m.resize(std::size_t(kW) * kH);
        std::uint32_t state = 12345;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                state = state * 1664525u + 1013904223u;
                const double u = double(x) / kW, v = double(y) / kH;
                const double c[3] = {0.5 + 0.5 * std::sin(40 * u * u + 9 * v),
                                     0.5 + 0.4 * std::cos(25 * v * v - 7 * u) + 0.1 * ((state >> 16) & 255) / 255.0,
                                     u * v};
                const int colour = (y & 1) ? ((x & 1) ? 2 : 1) : ((x & 1) ? 1 : 0);
                m[std::size_t(y) * kW + x] = std::uint16_t(std::fmin(c[colour], 1.0) * 65535);
            }
    }
    return m;
}

// Plain bilinear demosaic of an RGGB mosaic (borders mirrored).
void Bilinear(const std::uint16_t* m, std::uint16_t* out, int w, int h)
{
    auto at = [&](int x, int y) {
        x = x < 0 ? -x : x >= w ? 2 * w - 2 - x : x;
        y = y < 0 ? -y : y >= h ? 2 * h - 2 - y : y;
        return int(m[std::size_t(y) * w + x]);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cross = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) >> 2;
            const int diag = (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1) + 2) >> 2;
            const int horiz = (at(x - 1, y) + at(x + 1, y) + 1) >> 1, vert = (at(x, y - 1) + at(x, y + 1) + 1) >> 1;
            const int s = at(x, y);
            int r, g, b;
            if (!(y & 1) && !(x & 1))
                r = s, g = cross, b = diag;
            else if ((y & 1) && (x & 1))
                r = diag, g = cross, b = s;
            else if (!(y & 1))
                r = horiz, g = s, b = vert;
            else
                r = vert, g = s, b = horiz;
            std::uint16_t* p = out + 4 * (std::size_t(y) * w + x);
            p[0] = std::uint16_t(r);
            p[1] = std::uint16_t(g);
            p[2] = std::uint16_t(b);
            p[3] = 65535;
        }
}

// Megapixels per second of wall time (the cases run on several threads).
void Finish(benchmark::State& state, std::chrono::steady_clock::time_point started)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["Mpx/s"] = seconds > 0 ? double(kW) * kH * double(state.iterations()) / 1e6 / seconds : 0;
}

void DemosaicOurs(benchmark::State& state)
{
    const struct {
        int smooth, window;
        bool lmmse, ratio;
    } sets[] = {{4, 4, false, false}, {2, 2, true, true}, {4, 4, true, false}};
    const auto& p = sets[state.range(0)];
    const std::vector<std::uint16_t>& m = Mosaic();
    std::vector<std::uint16_t> out(std::size_t(kW) * kH * 4);
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!Debayer(reinterpret_cast<char*>(out.data()), reinterpret_cast<const char*>(m.data()), kW, kH, 16, 2,
                     p.smooth, p.window, p.lmmse, p.ratio, 1, 1, 1, 0))
            state.SkipWithError("Debayer failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Processor time of all its threads per frame.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    state.counters["cpu_ms"] =
        (double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) * 1e-6) /
        double(state.iterations());
    Finish(state, started);
}

void DemosaicPeer(benchmark::State& state)
{
    const std::vector<std::uint16_t>& m = Mosaic();
    std::vector<std::uint16_t> out(std::size_t(kW) * kH * 4);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Bilinear(m.data(), out.data(), kW, kH);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, started);
}

void DemosaicLimit(benchmark::State& state)
{
    const std::vector<std::uint16_t>& m = Mosaic();
    std::vector<std::uint16_t> out(std::size_t(kW) * kH * 4);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k)
            std::memcpy(out.data() + k * m.size(), m.data(), m.size() * 2);
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, started);
}

void RawFilter(benchmark::State& state, bool sse)
{
    const unsigned features = sse ? QemCore::ProcessorFeatures() : 0;
    if (sse && !(features & QemCore::ProcessorSse41)) {
        state.SkipWithError("no SSE4.1");
        return;
    }
    const float kernel[9] = {-0.125f, -0.25f, -0.125f, -0.25f, 2.5f, -0.25f, -0.125f, -0.25f, -0.125f};
    const std::vector<std::uint16_t>& m = Mosaic();
    std::vector<std::uint16_t> out(m.size());
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!QemCore::Dve::FilterRaw3x3ForFeatures(features, out.data(), m.data(), int(m.size() * 2), kW, kH, 2 * kW, 4,
                                                   kernel, 1, 1.1f))
            state.SkipWithError("filter failed");
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, started);
}

void RawFilterOurs(benchmark::State& state) { RawFilter(state, true); }
void RawFilterPeer(benchmark::State& state) { RawFilter(state, false); }

// Demosaic cases 0, 1, 2: method 1 (variance), method 4 (LMMSE, ratio),
// the other methods (LMMSE).
BENCHMARK(DemosaicOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(DemosaicPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(DemosaicLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(RawFilterOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(RawFilterPeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
