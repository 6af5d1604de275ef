// The MPEG clip module on a 1920 x 1080 interlaced MPEG-2 program stream
// (50 frames, 25 Mbit/s, written by ffmpeg once per run):
//  - ForwardOurs: every frame in order through OmekIo::GetFrame (decoded to
//    UYVY), and the opening of the next clip (its index pass); ForwardPeer:
//    libavformat and libavcodec called in the same process, opening the file
//    and decoding every frame with libavcodec's threads (as our import
//    asks for them), each picture turned into UYVY by libswscale.
//  - ReverseOurs: every frame from the last to the first at speed -1 (whole
//    GOPs decoded, the one before on the decode thread); no public library
//    plays MPEG backwards: it has no peer (its frames per second are shown).
//  - SoundOurs: the sound of a minute of a program stream (MPEG-1 layer 2,
//    384 kbit/s stereo, beside 320 x 240 MPEG-2 pictures) in blocks of
//    1,920 sample frames in order through OmekIo::LoadAudioFrames, from the
//    open (which indexes the pictures and counts the sound); SoundPeer:
//    libavformat and libavcodec's own layer 2 decoder decoding the same
//    sound, turned into 32-bit samples by libswresample.
// Ours and the peer run interleaved; times are wall times.
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekIoFactory.h"

#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"
#include "bench/common/SoundRead.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = 50;

const std::string& File()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_mpeg_clip_1080i.mpg";
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames " +
                                    std::to_string(kFrames) +
                                    " -c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 9M -flags +ildct+ilme -g 12 "
                                    "-bf 2 -f vob " + p;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the test file\n");
        return p;
    }();
    return path;
}

const int kSoundSeconds = 60;

const std::string& SoundFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qem_bench_mpeg_clip_sound.mpg";
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                                    "anoisesrc=d=" + std::to_string(kSoundSeconds) +
                                    ":c=pink:r=48000:a=0.5 -t " + std::to_string(kSoundSeconds) +
                                    " -ac 2 -c:v mpeg2video -c:a mp2 -b:a 384k " + p;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write the sound test file\n");
        return p;
    }();
    return path;
}

// The MPEG clip of path (options "audio=1": its sound), or null.
std::unique_ptr<OmekMpeg> Open(const std::string& path = File(), const char* options = "")
{
    static const bool registered = OmekFormatRegistry::Register(OmekMpegFormat());
    (void)registered;
    std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options));
    if (!clip || !clip->OpenSequence(path.c_str(), 0, -1, options, false))
        return nullptr;
    return std::unique_ptr<OmekMpeg>(dynamic_cast<OmekMpeg*>(clip.release()));
}

void Read(benchmark::State& state, bool reverse)
{
    auto clip = Open();
    if (!clip) {
        state.SkipWithError("the clip did not open");
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(clip->mDataSize) + 8192);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!clip) {
            state.SkipWithError("the clip did not open");
            return;
        }
        clip->mLastSpeed = reverse ? -1.0 : 1.0;
        for (int i = 0; i < kFrames; ++i) {
            const int n = reverse ? kFrames - 1 - i : i;
            int h = 0, hs = 0, d = 0, ds = 0;
            clip->OpenFrame(n);
            if (!clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) {
                state.SkipWithError("a frame failed");
                return;
            }
        }
        clip = Open();  // the next round opens afresh (the timed opening indexes the file)
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
}

void ForwardOurs(benchmark::State& state) { Read(state, false); }
void ReverseOurs(benchmark::State& state) { Read(state, true); }

void ForwardPeer(benchmark::State& state)
{
    const std::string& path = File();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (qembench::DecodeToUyvy(path, qembench::DecodeSettings()) != kFrames) {
            state.SkipWithError("the peer did not decode every frame");
            return;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
}

void SoundOurs(benchmark::State& state)
{
    qembench::ReadSoundInOrder(state, [] { return Open(SoundFile(), "audio=1"); });
}

void SoundPeer(benchmark::State& state)
{
    qembench::DecodeSoundPeer(state, SoundFile(), std::int64_t(kSoundSeconds - 1) * 48000);
}

BENCHMARK(ForwardOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(ForwardPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(ReverseOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(SoundOurs)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SoundPeer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    SoundFile();  // made before any case runs
    const int result = qembench::RunWithRatios(argc, argv);
    std::printf("Reverse: no peer (no public library plays MPEG backwards); see its fps\n");
    return result;
}
