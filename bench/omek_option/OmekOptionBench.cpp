// The common option getters against their public peer, the C library's
// strstr + sscanf on the same option string. Prints the peer/ours time ratio
// of each pair after the table.

#include "bench/common/RatioReporter.h"
#include "qemcore/OmekOption.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// A clip's open options as the engine sends them; the wanted keys stand late.
const char kOptions[] =
    "start=0,count=25,fps=25,fields=2,pixel=12,x=1920,y=1080,audio_frequency=48000,audio24=8,"
    "name=\"clip1\",path=\"V:\\\\media\\\\clip1.mxf\",tc=10:00:00:00,drop=0,timeout=5000,"
    "aspect=1.7777777777777777,gain=[0.5,0.25,1.0,0.75],routing=[0,1,2,3,4,5,6,7],quality=90";

// The peer: find ",key=" (or the key at the start) and scan the value.
const char* PeerValue(const char* key)
{
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, ",%s=", key);
    const std::size_t n = std::strlen(key);
    if (std::strncmp(kOptions, key, n) == 0 && kOptions[n] == '=')
        return kOptions + n + 1;
    const char* hit = std::strstr(kOptions, pattern);
    return hit ? hit + std::strlen(pattern) : nullptr;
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
        const char* p = PeerValue("quality");
        benchmark::DoNotOptimize(p && std::sscanf(p, "%d", &v) == 1);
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
        const char* p = PeerValue("aspect");
        benchmark::DoNotOptimize(p && std::sscanf(p, "%lg", &v) == 1);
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
        const char* p = PeerValue("tc");
        benchmark::DoNotOptimize(p && std::sscanf(p, "%63[^,]", v) == 1);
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
        const char* p = PeerValue("routing");
        for (p = p ? std::strchr(p, '[') : nullptr; p && n < 8; p = std::strchr(p + 1, ','))
            if (std::sscanf(p + 1, "%d", &v[n]) == 1)
                ++n;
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
    return qembench::RunWithRatios(argc, argv);
}
