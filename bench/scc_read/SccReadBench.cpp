// Reading a 24-hour Scenarist SCC file (one pop-on caption every two
// seconds, written once per run):
//  - ReadOurs: opening the file as an "scc" clip, which loads the whole
//    caption map;
//  - ReadPeer: libavformat's SCC demuxer called in the same process,
//    opening the file and reading every caption packet.
// Interleaved, CPU time.
#include "omek/container/OmekScc.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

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

void ReadOurs(benchmark::State& state)
{
    const std::string& path = File();
    for (auto _ : state) {
        OmekScc clip;
        if (!clip.OpenSequenceEx(path.c_str(), 0, -1, "", false))
            state.SkipWithError("the SCC file did not open");
        benchmark::DoNotOptimize(clip.Captions().size());
    }
}
BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond)->Iterations(5);

void ReadPeer(benchmark::State& state)
{
    const std::string& path = File();
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("libavformat did not open the SCC file");
            break;
        }
        int packets = 0;
        while (av_read_frame(format, packet) >= 0) {
            ++packets;
            av_packet_unref(packet);
        }
        avformat_close_input(&format);
        benchmark::DoNotOptimize(packets);
    }
    av_packet_free(&packet);
}
BENCHMARK(ReadPeer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv, true); }
