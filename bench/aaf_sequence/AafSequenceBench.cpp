// AAF sequences: opening, walking and flattening a composition of N
// segments per picture layer (AafOpenOurs/1000 and /10000: time per segment
// should not grow with N), against reading the file's bytes alone (the
// limit, 10000 segments). No AAF library is on this machine: there is no
// peer. Interleaved, CPU time.
#include "omek/avid/AAFComposition.h"
#include "platform/sdk/aaf/AafKlv.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/common/TestSupport.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using aaftest::AafBuilder;
using aaftest::Kind;

// Five picture layers holding n clips together, each layer offset so that
// every lower clip is cut by the runs above it. (A reference array of one
// set holds at most 4 095 entries, so the clips are spread over layers.)
std::string WriteComposition(const qemtest::TempDir& dir, int n)
{
    AafBuilder b;
    std::vector<AafBuilder::Id> slots;
    const int layers = 5;
    for (int k = 0; k < layers; ++k) {
        std::vector<AafBuilder::Id> components{b.Filler(Kind::Picture, 10 * k + 1)};
        for (int i = 0; i < n / layers; ++i) {
            components.push_back(
                b.SourceClip(Kind::Picture, 10, aaftest::MobId(static_cast<std::uint8_t>(i % 200)), 1));
            components.push_back(b.ScopeReference(Kind::Picture, 40));
        }
        slots.push_back(b.Slot(k + 1, b.Sequence(Kind::Picture, components)));
    }
    b.CompositionMob(aaftest::MobId(250), slots, aafsdk::kUsageTopLevel);
    const std::string path = dir.File("seq" + std::to_string(n) + ".aaf");
    b.Write(path);
    return path;
}

void AafOpenOurs(benchmark::State& state)
{
    qemtest::TempDir dir;
    const int n = static_cast<int>(state.range(0));
    const std::wstring path = aafsdk::AafWidenPath(WriteComposition(dir, n));
    for (auto _ : state) {
        AAF_Composition reader;
        if (reader.Open(path.c_str()) != 0 || reader.BuildTracks() != 0) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(reader.videoTrack->segments.size());
    }
    state.counters["per_segment"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(AafOpenOurs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void AafOpenLimit(benchmark::State& state)
{
    qemtest::TempDir dir;
    const std::string path = WriteComposition(dir, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(AafOpenLimit)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const int result = qembench::RunWithRatios(argc, argv, true);
    std::printf("AafOpen: no peer (no AAF library on this machine); limit: reading the file's bytes\n");
    return result;
}
