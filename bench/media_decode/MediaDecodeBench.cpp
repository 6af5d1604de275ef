// Decoding through the FFmpeg container clip module. ForwardOurs reads every
// frame of a 1080p H.264 MP4 in order through OmekIo (8-bit 4:2:2 frames,
// the read-ahead thread decoding ahead); ForwardPeer is libavformat and
// libavcodec in this process decoding the same file on as many threads as
// our decoder runs (the processors but one), each picture turned into the
// same pixel layout by libswscale. Both are timed from the open. The
// peer/ours ratio follows the table (above 1: ours is faster). RandomAccess
// reads frames in a fixed random order by single access from files whose GOP
// is 12, 48 and 120 frames long: the time per frame grows with the decoding
// from the key frame in front of each. SoundOurs reads a minute of stereo
// AAC (256 kbit/s, an MP4) in blocks of 1,920 sample frames in order
// through OmekIo (32-bit samples), timed from the open; SoundPeer is
// libavformat and libavcodec's own AAC decoder decoding the same file, its
// samples turned into 32-bit interleaved ones by libswresample.
// SoundRandom reads blocks at random places by single access (each decodes
// from a seek, 0.34 s before the block): it has no peer, its time per block
// is shown. ffmpeg writes the files once per run, before any timing.
#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"
#include "bench/common/SoundRead.h"
#include "omek/codec/OmekFFMedia.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kFrames = 240;

std::string Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/bench-media-decode-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// A 1080p 29.97 H.264 MP4 of kFrames frames with the GOP given, made once.
const std::string& File(int gop)
{
    static std::map<int, std::string> files;
    auto it = files.find(gop);
    if (it != files.end())
        return it->second;
    const std::string path = Folder() + "/gop" + std::to_string(gop) + ".mp4";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -frames:v " +
                                std::to_string(kFrames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " +
                                std::to_string(gop) + " -bf 2 '" + path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    return files.emplace(gop, path).first->second;
}

// A minute of stereo AAC in an MP4, made once.
const int kSoundSeconds = 60;
const int kBlock = qembench::kSoundBlock;
const std::string& SoundFile()
{
    static const std::string path = [] {
        const std::string p = Folder() + "/sound.mp4";
        const std::string command = "ffmpeg -v error -y -f lavfi -i anoisesrc=d=" + std::to_string(kSoundSeconds) +
                                    ":c=pink:r=48000:a=0.5 -ac 2 -c:a aac -b:a 256k '" + p + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
        return p;
    }();
    return path;
}

bool ReadBlock(OmekFFMedia& clip, std::vector<char>& buffer, std::int64_t first)
{
    int offset = 0, filled = 0;
    return clip.LoadAudioFrames(first, kBlock, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled) &&
           filled == kBlock * 2 * 4;
}

void SoundOurs(benchmark::State& state)
{
    qembench::ReadSoundInOrder(state, [] {
        auto clip = std::make_unique<OmekFFMedia>();
        return clip->OpenSequenceEx(SoundFile().c_str(), 0, -1, "audio=1", false) ? std::move(clip) : nullptr;
    });
}

void SoundPeer(benchmark::State& state)
{
    qembench::DecodeSoundPeer(state, SoundFile(), std::int64_t(kSoundSeconds - 1) * 48000);
}

void SoundRandom(benchmark::State& state)
{
    std::vector<char> buffer(kBlock * 2 * 4 + 8192);
    OmekFFMedia clip;
    if (!clip.OpenSequenceEx(SoundFile().c_str(), 0, -1, "audio=1", false)) {
        state.SkipWithError("open failed");
        return;
    }
    const std::int64_t blocks = static_cast<std::int64_t>(clip.mClipCount) / kBlock;
    unsigned seed = 54321;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        if (!ReadBlock(clip, buffer, static_cast<std::int64_t>((seed >> 8) % blocks) * kBlock)) {
            state.SkipWithError("a block failed");
            return;
        }
    }
}

bool ReadFrame(OmekFFMedia& clip, std::vector<char>& buffer, int n)
{
    int ho = 0, hs = 0, offset = 0, size = 0;
    return clip.OpenFrame(n) && clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size);
}

void ForwardOurs(benchmark::State& state)
{
    const std::string& path = File(30);
    std::vector<char> buffer(1920 * 1080 * 2 + 8192);
    for (auto _ : state) {
        OmekFFMedia clip;
        if (!clip.OpenSequenceEx(path.c_str(), 0, -1, "", false)) {
            state.SkipWithError("open failed");
            return;
        }
        for (int n = 0; n < kFrames; ++n)
            if (!ReadFrame(clip, buffer, n)) {
                state.SkipWithError("frame failed");
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void ForwardPeer(benchmark::State& state)
{
    qembench::DecodeSettings settings;
    settings.threads = std::max(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1);
    for (auto _ : state)
        if (qembench::DecodeToUyvy(File(30), settings) != kFrames) {
            state.SkipWithError("the peer's decode failed");
            return;
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void RandomAccess(benchmark::State& state)
{
    const std::string& path = File(static_cast<int>(state.range(0)));
    std::vector<char> buffer(1920 * 1080 * 2 + 8192);
    OmekFFMedia clip;
    if (!clip.OpenSequenceEx(path.c_str(), 0, -1, "", false)) {
        state.SkipWithError("open failed");
        return;
    }
    unsigned seed = 12345;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        // jumps of 8 frames and more: every read is a single access
        const int n = static_cast<int>((seed >> 8) % kFrames);
        if (!ReadFrame(clip, buffer, n)) {
            state.SkipWithError("frame failed");
            return;
        }
    }
}

}  // namespace

BENCHMARK(ForwardOurs)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ForwardPeer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RandomAccess)->ArgName("gop")->Arg(12)->Arg(48)->Arg(120)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(SoundOurs)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SoundPeer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SoundRandom)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv)
{
    // The files are made before any case runs, so that no timed iteration
    // includes ffmpeg's encode.
    for (int gop : {12, 30, 48, 120})
        if (access(File(gop).c_str(), R_OK) != 0)
            return 1;
    if (access(SoundFile().c_str(), R_OK) != 0)
        return 1;
    return qembench::RunWithRatios(argc, argv);
}
