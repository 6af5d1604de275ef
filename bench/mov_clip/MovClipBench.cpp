// Reading movies through the MOV module, on movies ffmpeg writes once per
// run into /tmp before any timing:
//  - Dnxhd1080i: all 50 frames of a 1920 x 1080 interlaced DNxHD movie
//    decoded through OmekIo into 8-bit 4:2:2 (Ours) against libavformat and
//    libavcodec in this process decoding the same movie on as many threads
//    as our DNxHD decoder runs, each picture turned into the same layout by
//    libswscale (Peer). Both are timed from the open of the movie.
//  - Audio16Mono: one second of 16 mono 24-bit tracks read in 1920-sample
//    windows as interleaved 32-bit samples: the bulk path, one aligned read
//    per chunk group (Ours), against the per-track path, one read per track
//    and conversion into its channel (Peer).
// The program prints the peer/ours time ratios (above 1: ours is faster).
#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/pixel/AudioConvert.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTNativeReader.h"
#include "qemcore/Processor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string& Movie(const char* name, const std::string& arguments)
{
    static std::string paths[2];
    std::string& path = paths[std::string(name) == "dnxhd" ? 0 : 1];
    if (path.empty()) {
        path = std::string("/tmp/qem_bench_mov_clip_") + name + ".mov";
        const std::string command = "ffmpeg -y -v error " + arguments + " " + path;
        std::remove(path.c_str());
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write %s\n", path.c_str());
    }
    return path;
}

const std::string& Dnxhd()
{
    return Movie("dnxhd", "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p "
                          "-flags +ildct -top 1");
}

const std::string& Mono16()
{
    static const std::string arguments = [] {
        std::string inputs, maps;
        for (int t = 0; t < 16; ++t) {
            inputs += "-f lavfi -i sine=r=48000:f=" + std::to_string(200 + 50 * t) + ":duration=10 ";
            maps += "-map " + std::to_string(t) + " ";
        }
        return inputs + maps + "-c:a pcm_s24le";
    }();
    return Movie("mono16", arguments);
}

std::unique_ptr<OmekIo> Open(const std::string& path, const char* options)
{
    OmekFormatRegistry::Register(OmekQTFormat());
    std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
    if (!clip || !clip->OpenSequence(path.c_str(), options, false))
        return nullptr;
    return clip;
}

void Dnxhd1080iOurs(benchmark::State& state)
{
    std::vector<char> buffer(std::size_t(1920) * 1080 * 2 + 4096);
    for (auto _ : state) {
        std::unique_ptr<OmekIo> clip = Open(Dnxhd(), "count=-1");
        if (!clip || std::size_t(clip->mDataSize) + 4096 > buffer.size()) {
            state.SkipWithError("open failed");
            return;
        }
        for (int n = 0; n < clip->mVideo.mTotalFrames; ++n) {
            int ho = 0, hs = 0, dof = 0, ds = 0;
            clip->OpenFrame(n);
            if (!clip->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds))
                state.SkipWithError("frame failed");
        }
    }
}
BENCHMARK(Dnxhd1080iOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The threads of our DNxHD decoder: the processors but one, 1 to 15.
int DecoderThreads()
{
    const int processors = QemCore::ProcessorCount();
    return processors < 3 ? 1 : processors > 16 ? 15 : processors - 1;
}

void Dnxhd1080iPeer(benchmark::State& state)
{
    qembench::DecodeSettings settings;
    settings.threads = DecoderThreads();
    for (auto _ : state)
        if (qembench::DecodeToUyvy(Dnxhd(), settings) != 50)
            state.SkipWithError("the peer's decode failed");
}
BENCHMARK(Dnxhd1080iPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int Window = 1920;

void Audio16MonoOurs(benchmark::State& state)
{
    std::unique_ptr<OmekIo> clip = Open(Mono16(), "audio=1,count=-1");
    if (!clip) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<char> buffer(std::size_t(Window) * 16 * 4);
    for (auto _ : state)
        for (int w = 0; w < 25; ++w) {
            int offset = 0, filled = 0;
            if (!clip->LoadAudioFrames(std::int64_t(w) * Window, Window, buffer.data(), int(buffer.size()), &offset,
                                       &filled))
                state.SkipWithError("load failed");
        }
}
BENCHMARK(Audio16MonoOurs)->Unit(benchmark::kMicrosecond)->UseRealTime();

void Audio16MonoPeer(benchmark::State& state)
{
    std::unique_ptr<OmekIo> clip = Open(Mono16(), "audio=1,count=-1");
    auto* reader = clip ? dynamic_cast<QemQuickTime::Native::Reader*>(static_cast<OmekQT&>(*clip).mpReader.get())
                        : nullptr;
    if (!reader) {
        state.SkipWithError("open failed");
        return;
    }
    const OmekQT& qt = static_cast<OmekQT&>(*clip);
    std::vector<int> out(std::size_t(Window) * 16);
    QemCore::Blob scratch;
    scratch.Request(Window * 3 + 8192);
    for (auto _ : state)
        for (int w = 0; w < 25; ++w)
            for (int t = 0; t < qt.mAudioOutputCount; ++t) {
                std::int32_t filled = 0, offset = 0;
                if (reader->GetSamples(reinterpret_cast<std::uint8_t*>(scratch.data), &filled, &offset,
                                       scratch.allocated, qt.mAudioOutputIds[t], std::int64_t(w) * Window + 1,
                                       Window) != 0 ||
                    !QemCore::ImportAudioFrames(out.data(), int(out.size() * 4), t, 16,
                                                reinterpret_cast<unsigned char*>(scratch.data) + offset, filled, 1, 24,
                                                true, Window))
                    state.SkipWithError("read failed");
            }
}
BENCHMARK(Audio16MonoPeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The fixtures are made before any case runs, so that no timed
    // iteration includes ffmpeg's encode.
    for (const std::string* movie : {&Dnxhd(), &Mono16()})
        if (access(movie->c_str(), R_OK) != 0)
            return 1;
    return qembench::RunWithRatios(argc, argv);
}
