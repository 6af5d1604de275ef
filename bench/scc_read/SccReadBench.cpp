// Reading a 24-hour Scenarist SCC file (one pop-on caption every two
// seconds, written once per run):
//  - Read/OmekScc: opening the file as an "scc" clip, which loads the whole
//    caption map;
//  - Read/FfmpegBenchmark: "ffmpeg -i x.scc -map 0:s -c:s copy -f null -"
//    on the same file (wall time of the process, start-up included).
// The program prints the OmekScc/ffmpeg ratio after the table.
#include "omek/container/OmekScc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, double> gSeconds;

const std::string& File()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_scc_read_24h.scc";
        std::ofstream out(p, std::ios::binary);
        out << "Scenarist_SCC V1.0\r\n\r\n";
        const int frames = 24 * 3600 * 30;
        char line[160];
        for (int f = 0; f < frames; f += 60) {
            const int s = f / 30;
            std::snprintf(line, sizeof line,
                          "%02d:%02d:%02d:%02d\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c8e5 ecec ef80 942f 942f\r\n\r\n",
                          s / 3600, s / 60 % 60, s % 60, f % 30);
            out << line;
        }
        return p;
    }();
    return path;
}

void Read_OmekScc(benchmark::State& state)
{
    const std::string& path = File();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OmekScc clip;
        if (!clip.OpenSequenceEx(path.c_str(), 0, -1, "", false))
            state.SkipWithError("the SCC file did not open");
        benchmark::DoNotOptimize(clip.Captions().size());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gSeconds["omek"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(Read_OmekScc)->Unit(benchmark::kMillisecond)->Iterations(5);

void Read_FfmpegBenchmark(benchmark::State& state)
{
    // the subtitle stream has to be mapped for the null muxer to take it
    const std::string command = "ffmpeg -v error -i " + File() + " -map 0:s -c:s copy -f null -";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gSeconds["ffmpeg"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(Read_FfmpegBenchmark)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Report {
    ~Report()
    {
        if (gSeconds.count("omek") && gSeconds.count("ffmpeg") && gSeconds["ffmpeg"] > 0)
            std::printf("OmekScc / ffmpeg: %.3f\n", gSeconds["omek"] / gSeconds["ffmpeg"]);
    }
} gReport;

}  // namespace
