// The common option getters against their public peer, plain C at its best
// on the same option string: strstr for ",key=" (strncmp for the key at the
// start), then strtol, strtod, or strcspn and memcpy for the value. Ours and the peer run
// interleaved (random order, five repetitions) and compare CPU time; the
// labelled peer/ours ratios follow the table.

#include "bench/common/RatioReporter.h"
#include "qemcore/OmekOption.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// A clip's open options as the engine sends them; the wanted keys stand late.
const char kOptions[] =
    "start=0,count=25,fps=25,fields=2,pixel=12,x=1920,y=1080,audio_frequency=48000,audio24=8,"
    "name=\"clip1\",path=\"V:\\\\media\\\\clip1.mxf\",tc=10:00:00:00,drop=0,timeout=5000,"
    "aspect=1.7777777777777777,gain=[0.5,0.25,1.0,0.75],routing=[0,1,2,3,4,5,6,7],quality=90";

// The peer: the value behind ",key=" (pattern, written out in the source),
// or behind "key=" at the start; strstr is the C library's fastest search.
// The option string reaches it through an opaque pointer, as ours gets it,
// so that the compiler cannot search the constant string at build time.
template <std::size_t N>
const char* PeerValue(const char (&pattern)[N])
{
    const char* options = kOptions;
    benchmark::DoNotOptimize(options);
    constexpr std::size_t n = N - 1;  // ",key=" without its terminator
    if (std::strncmp(options, pattern + 1, n - 1) == 0)
        return options + n - 1;
    const char* hit = std::strstr(options, pattern);
    return hit ? hit + n : nullptr;
}

void IntOurs(benchmark::State& state)
{
    for (auto _ : state) {
        int v = 0;
        benchmark::DoNotOptimize(OmekOption("quality", v, kOptions));
        benchmark::DoNotOptimize(v);
    }
}

void IntPeer(benchmark::State& state)
{
    for (auto _ : state) {
        int v = 0;
        const char* p = PeerValue(",quality=");
        char* end = nullptr;
        if (p)
            v = static_cast<int>(std::strtol(p, &end, 10));
        benchmark::DoNotOptimize(end != p);
        benchmark::DoNotOptimize(v);
    }
}

void DoubleOurs(benchmark::State& state)
{
    for (auto _ : state) {
        double v = 0;
        benchmark::DoNotOptimize(OmekOption("aspect", v, kOptions));
        benchmark::DoNotOptimize(v);
    }
}

void DoublePeer(benchmark::State& state)
{
    for (auto _ : state) {
        double v = 0;
        const char* p = PeerValue(",aspect=");
        char* end = nullptr;
        if (p)
            v = std::strtod(p, &end);
        benchmark::DoNotOptimize(end != p);
        benchmark::DoNotOptimize(v);
    }
}

void TextOurs(benchmark::State& state)
{
    for (auto _ : state) {
        char v[64];
        benchmark::DoNotOptimize(OmekOption("tc", v, sizeof v, kOptions));
        benchmark::DoNotOptimize(v[0]);
    }
}

void TextPeer(benchmark::State& state)
{
    for (auto _ : state) {
        char v[64];
        const char* p = PeerValue(",tc=");
        const std::size_t n = p ? std::min(std::strcspn(p, ","), sizeof v - 1) : 0;
        if (p)
            std::memcpy(v, p, n);
        v[n] = '\0';
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(v[0]);
    }
}

void IntArrayOurs(benchmark::State& state)
{
    for (auto _ : state) {
        int v[8];
        int n = 0;
        benchmark::DoNotOptimize(OmekOption("routing", n, v, 8, kOptions));
        benchmark::DoNotOptimize(v[7]);
    }
}

void IntArrayPeer(benchmark::State& state)
{
    for (auto _ : state) {
        int v[8];
        int n = 0;
        const char* p = PeerValue(",routing=");
        if (p && *p == '[') {
            for (++p; n < 8 && *p != ']';) {
                char* end = nullptr;
                v[n] = static_cast<int>(std::strtol(p, &end, 10));
                if (end == p)
                    break;
                ++n;
                p = *end == ',' ? end + 1 : end;
            }
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(v[7]);
    }
}

BENCHMARK(IntOurs);
BENCHMARK(IntPeer);
BENCHMARK(DoubleOurs);
BENCHMARK(DoublePeer);
BENCHMARK(TextOurs);
BENCHMARK(TextPeer);
BENCHMARK(IntArrayOurs);
BENCHMARK(IntArrayPeer);


}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
