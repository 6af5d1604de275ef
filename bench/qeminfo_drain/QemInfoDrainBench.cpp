// Draining 256 KiB of driver debug text in 4096-byte chunks with line-end
// normalisation (into CR LF, as the dialog does; into LF, as the report
// does) against its physical limit, a memcpy of the same bytes in one run.
// Prints peer/ours: the share of the copy rate that the drain reaches (the
// aim is 0.3). The plain byte loop (into CR LF) is measured too.

#include "bench/common/RatioReporter.h"
#include "qeminfo/qeminfo.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBytes = 256 * 1024;

// Driver debug lines of varying length: states, counters, addresses; most
// end in CR LF, some in LF, a few are blank.
const std::string& Text()
{
    static const std::string text = [] {
        std::mt19937 random(93);
        const char* const words[] = {"dma", "fifo", "vsync", "irq", "jack", "output", "input", "done", "start",
                                     "queue", "buffer", "raster", "genlock", "ok", "late", "underrun"};
        std::string t;
        char number[32];
        while (t.size() < kBytes) {
            std::snprintf(number, sizeof number, "QEMDriver%u: ", static_cast<unsigned>(random() % 8));
            t += number;
            const int count = 2 + static_cast<int>(random() % 12);
            for (int i = 0; i < count; ++i) {
                t += words[random() % 16];
                std::snprintf(number, sizeof number, " %u 0x%08x ", static_cast<unsigned>(random() % 100000),
                              static_cast<unsigned>(random()));
                t += number;
            }
            const unsigned end = random() % 10;
            t += end < 7 ? "\r\n" : end < 9 ? "\n" : "\r\n\r\n";
        }
        t.resize(kBytes);
        return t;
    }();
    return text;
}

void Drain(benchmark::State& state, bool plain, int crlf = 1)
{
    const std::string& text = Text();
    // Room for every line end to grow into CR LF.
    std::vector<char> storage(2 * kBytes + 1 + 2048, '\0');
    char* buffer = storage.data();
    const auto drain = plain ? qeminfo_drain_chunk_plain : qeminfo_drain_chunk;
    for (auto _ : state) {
        int fill = 0;
        int pending = 0;
        for (int at = 0; at < kBytes; at += QEMINFO_DEBUG_CHUNK)
            drain(text.data() + at, QEMINFO_DEBUG_CHUNK, buffer, 2 * kBytes, &fill, &pending, crlf);
        benchmark::DoNotOptimize(fill);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

void Copy(benchmark::State& state)
{
    const std::string& text = Text();
    std::vector<char> buffer(2 * kBytes + 1, '\0');
    for (auto _ : state) {
        std::memcpy(buffer.data(), text.data(), kBytes);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

void DrainOurs(benchmark::State& state)
{
    Drain(state, false);
}
void DrainPeer(benchmark::State& state)
{
    Copy(state);
}
// The report's drain: line ends into LF.
void DrainToLfOurs(benchmark::State& state)
{
    Drain(state, false, 0);
}
void DrainToLfPeer(benchmark::State& state)
{
    Copy(state);
}
void DrainPlainOurs(benchmark::State& state)
{
    Drain(state, true);
}
void DrainPlainPeer(benchmark::State& state)
{
    Copy(state);
}

BENCHMARK(DrainOurs);
BENCHMARK(DrainPeer);
BENCHMARK(DrainToLfOurs);
BENCHMARK(DrainToLfPeer);
BENCHMARK(DrainPlainOurs);
BENCHMARK(DrainPlainPeer);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
