// The LXF and MPGX readers on 720 x 576 MPEG-2 (testsrc2, 100 frames, written
// once per run around pictures ffmpeg encodes):
//  - Lxf/Forward/OmekIo: every frame of an LXF file (long GOP, 12 frames) in
//    order through OmekIo::GetFrame (decoded to UYVY), opening included;
//    Lxf/Forward/FfmpegBenchmark: "ffmpeg -benchmark" decoding the same file
//    to null (wall time of the process, start-up included).
//  - Mpgx/Forward and Mpgx/Reverse: every frame of an intra-only MPGX file
//    through OmekIo::GetFrame, first to last and last to first, with the
//    read-ahead thread following the direction.
// Times are wall times; the program prints the ratios after the table.
#include "omek/container/OmekLxf.h"
#include "omek/container/OmekMpgx.h"
#include "testing/mediaio/LxfTestWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = 100;
std::map<std::string, double> gSeconds;

std::vector<lxftest::Bytes> Encode(const std::string& es, const std::string& gop)
{
    const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
                                std::to_string(kFrames) + " -c:v mpeg2video -b:v 15M " + gop +
                                " -f mpeg2video " + es;
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg could not write the essence\n");
    std::vector<int> types;
    return lxftest::SplitPictures(lxftest::ReadBytes(es), &types);
}

const std::string& LxfFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_lxf_576.lxf";
        std::vector<int> types;
        const std::string es = "/tmp/qem_bench_lxf_576.m2v";
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
                                    std::to_string(kFrames) +
                                    " -c:v mpeg2video -b:v 15M -g 12 -bf 0 -flags +cgop+low_delay "
                                    "-sc_threshold 1000000000 -f mpeg2video " + es;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the essence\n");
        const auto pictures = lxftest::SplitPictures(lxftest::ReadBytes(es), &types);
        std::vector<lxftest::Frame> frames(pictures.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            frames[f].video = pictures[f];
            frames[f].pictureType = types[f] == 0 ? 0 : 2;
            frames[f].audio = lxftest::AudioTracks(2, static_cast<std::int64_t>(f) * 1920, 1920);
        }
        lxftest::WriteBytes(p, lxftest::Writer(lxftest::Options()).File(frames));
        std::remove(es.c_str());
        return p;
    }();
    return path;
}

const std::string& MpgxFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_mpgx_576.mpgx";
        const std::string es = "/tmp/qem_bench_mpgx_576.m2v";
        const auto pictures = Encode(es, "-g 1");
        std::remove(es.c_str());
        lxftest::Bytes file;
        std::vector<std::uint64_t> positions;
        for (const auto& picture : pictures) {
            lxftest::Bytes record(52, 0);
            std::memcpy(record.data(), mpgxdec::kGopTag, 20);
            const std::uint32_t audio = 1920 * 4;
            lxftest::Put(record, 20, 52 + picture.size() + 2 * audio, 4);
            lxftest::Put(record, 28, 52, 4);
            lxftest::Put(record, 32, picture.size(), 4);
            lxftest::Put(record, 36, 52 + picture.size(), 4);
            lxftest::Put(record, 40, audio, 4);
            lxftest::Put(record, 44, 52 + picture.size() + audio, 4);
            lxftest::Put(record, 48, audio, 4);
            record.insert(record.end(), picture.begin(), picture.end());
            record.resize(record.size() + 2 * audio, 0);
            positions.push_back(file.size());
            file.insert(file.end(), record.begin(), record.end());
        }
        const std::size_t t = file.size();
        file.resize(t + 24);
        std::memcpy(file.data() + t, mpgxdec::kGlobalTag, 24);
        for (std::uint64_t position : positions)
            lxftest::Put(file, file.size(), position, 8);
        lxftest::Put(file, file.size(), 0, 8);
        lxftest::WriteBytes(p, file);
        return p;
    }();
    return path;
}

template <class Clip>
void Read(benchmark::State& state, const std::string& path, bool reverse, const char* key)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Clip clip;
        if (!clip.OpenSequenceEx(path.c_str(), 0, -1, "", false)) {
            state.SkipWithError("the clip did not open");
            return;
        }
        std::vector<char> buffer(static_cast<std::size_t>(clip.mDataSize) + 8192);
        for (int i = 0; i < kFrames; ++i) {
            const int n = reverse ? kFrames - 1 - i : i;
            int h = 0, hs = 0, d = 0, ds = 0;
            if (!clip.OpenFrame(n) ||
                !clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) {
                state.SkipWithError("a frame failed");
                return;
            }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
    gSeconds[key] = total / state.iterations();
}

void LxfForward(benchmark::State& state) { Read<OmekLxf>(state, LxfFile(), false, "lxf"); }
void MpgxForward(benchmark::State& state) { Read<OmekMpgx>(state, MpgxFile(), false, "mpgx forward"); }
void MpgxReverse(benchmark::State& state) { Read<OmekMpgx>(state, MpgxFile(), true, "mpgx reverse"); }

void LxfFfmpegBenchmark(benchmark::State& state)
{
    const std::string command = "ffmpeg -v error -benchmark -i " + LxfFile() + " -map 0:v -f null - > /dev/null 2>&1";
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
    gSeconds["ffmpeg"] = total / state.iterations();
}

BENCHMARK(LxfForward)->Name("Lxf/Forward/OmekIo")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(LxfFfmpegBenchmark)
    ->Name("Lxf/Forward/FfmpegBenchmark")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(MpgxForward)->Name("Mpgx/Forward/OmekIo")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(MpgxReverse)->Name("Mpgx/Reverse/OmekIo")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The ratios, printed when the program ends (after the table).
struct Summary {
    ~Summary()
    {
        if (gSeconds.count("lxf") && gSeconds.count("ffmpeg"))
            std::printf("LXF forward OmekIo / ffmpeg -benchmark (time): %.2f\n", gSeconds["lxf"] / gSeconds["ffmpeg"]);
        if (gSeconds.count("mpgx forward") && gSeconds.count("mpgx reverse"))
            std::printf("MPGX reverse / forward (speed): %.2f\n",
                        gSeconds["mpgx forward"] / gSeconds["mpgx reverse"]);
    }
} gSummary;

}  // namespace
