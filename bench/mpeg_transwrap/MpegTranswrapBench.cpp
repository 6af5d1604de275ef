// Transwrap recording on a 720 x 576 MPEG-2 4:2:0 stream (250 frames at
// 25 fps, 8 Mbit/s, GOPs of 12 with two B pictures, written by ffmpeg once
// per run), every frame in order so that every GOP passes through:
//  - RecordOurs: the source opened by the MPEG clip module for compressed
//    delivery, each frame handed to a new MPEG clip (an MPEG-2 program
//    stream) through the record form of PutFrame with its source named, so
//    that it goes through the transwrap engine, and the clip closed.
//  - RecordPeer: libavformat's stream copy of the same stream into an
//    MPEG-2 program stream, called in the same process (ffmpeg -c copy).
//  - SourceRead: the reading half of RecordOurs alone (the source opened and
//    every coded frame fetched, nothing written), to show where our time
//    goes; it has no peer.
// Ours and the peer run interleaved; times are wall times. The program
// runs on one processor (it pins itself to the one it starts on), so that
// the threads are equal: ours multiplexes on a thread of its own beside the
// caller's, the peer works on the caller's alone, and neither gets more
// processor time than the other.
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/Raster.h"
#include "omek/io/omek_io.h"

#include "bench/common/FfmpegRemux.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const int kWidth = 720, kHeight = 576, kFrames = 250;

// A file of this process in /tmp (other programs on the machine may run the
// same benchmark at the same time).
std::string Scratch(const char* tail)
{
    return "/tmp/qem_bench_mpeg_transwrap_" + std::to_string(getpid()) + tail;
}

const std::string& Source()
{
    static const std::string path = [] {
        const std::string p = Scratch(".m2v");
        const std::string command =
            "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames " + std::to_string(kFrames) +
            " -c:v mpeg2video -pix_fmt yuv420p -b:v 8M -maxrate 8M -bufsize 1835k -g 12 -bf 2 "
            "-sc_threshold 1000000000 -aspect 4:3 -f mpeg2video " + p;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the test file\n");
        return p;
    }();
    return path;
}

const std::string kOurs = Scratch("_ours.mpg");
const std::string kPeer = Scratch("_peer.mpg");

// One transwrapped recording of the whole source (write false: only the
// source read); false on any failure.
bool Record(bool write = true)
{
    static const bool registered = OmekFormatRegistry::Register(OmekMpegFormat());
    (void)registered;
    std::unique_ptr<OmekIo> source(omek_clip_new(Source().c_str(), ""));
    if (!source || !source->OpenSequence(Source().c_str(), 0, -1, "", false))
        return false;
    source->mVideo.mBypassCodec = true;
    const std::string options = "essence=3,pixel=170,fps=25,mpegvc_type=2,mpegac_type=0";
    std::unique_ptr<OmekIo> clip(write ? omek_clip_new(kOurs.c_str(), options.c_str()) : nullptr);
    if (write && !clip)
        return false;
    if (clip && !clip->CreateSequence(kOurs.c_str(), 0, kFrames, kWidth, kHeight, options.c_str()))
        return false;
    if (clip)
        clip->mVideo.mBypassCodec = true;
    std::vector<char> buffer(static_cast<std::size_t>(source->mDataSize) + 8192);
    QemCore::Raster raster;
    raster.width = kWidth;
    raster.height = kHeight;
    for (int n = 0; n < kFrames; ++n) {
        int h = 0, hs = 0, d = 0, ds = 0;
        if (!source->OpenFrame(n) || !source->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds))
            return false;
        source->CloseFrame();
        if (!clip)
            continue;
        // The writer takes a frame at offset 0: the image starts where the
        // reader put the frame (behind its padding), as a caller would hand
        // it on, rather than moving the bytes.
        OmekImage image;
        image.mpBuffer = buffer.data() + d;
        image.mAllocated = static_cast<int>(buffer.size()) - d;
        image.mDataOffset = 0;
        image.mDataSize = ds;
        const OmekWrapContext wrap{source.get(), nullptr, n};
        if (!clip->PutFrame(&image, raster, &wrap))
            return false;
    }
    clip.reset();  // closing writes the rest of the multiplex
    return true;
}

// The processor time of the whole process (every thread of it), seconds.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Times one side: wall time per iteration, and as counters the frame rate
// and the processor time of all threads per iteration ("cpu_ms", which
// counts our multiplexer's thread too and so shows the work each side does).
template <typename Work>
void Time(benchmark::State& state, Work work, const char* failure)
{
    Source();
    double total = 0, processor = 0;
    for (auto _ : state) {
        const double cpu = ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (!work()) {
            state.SkipWithError(failure);
            return;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processor += ProcessSeconds() - cpu;
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
    state.counters["cpu_ms"] = benchmark::Counter(1000.0 * processor / static_cast<double>(state.iterations()));
}

void Run(benchmark::State& state, bool write)
{
    Time(state, [write] { return Record(write); }, "the transwrapped recording failed");
}

void RecordOurs(benchmark::State& state) { Run(state, true); }
void SourceRead(benchmark::State& state) { Run(state, false); }

void RecordPeer(benchmark::State& state)
{
    // Synced, as our recording's file is when it closes.
    Time(
        state, [] { return qembench::RemuxFiles({Source()}, "vob", kPeer) && qembench::SyncFile(kPeer); },
        "the peer's stream copy failed");
}

BENCHMARK(RecordOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(RecordPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(SourceRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu >= 0 ? cpu : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        std::fprintf(stderr, "could not keep the program on one processor; ours may use more than the peer\n");
    const int rc = qembench::RunWithRatios(argc, argv);
    for (const std::string& file : {Scratch(".m2v"), kOurs, kPeer})
        std::remove(file.c_str());
    return rc;
}
