// Writing 10 seconds of IMX50 (250 frames of 250000 bytes, 625 lines) with
// 8 channels of 16-bit sound through the VIVEv adapter and kit layer into an
// XDCAM IMX file (ours), against libavformat copying the same essence into
// a D-10 file with its mxf_d10 muxer, called in the same process (the
// peer), and, as the physical limit, as many bytes written in this
// process, 1 MiB a call, the faster of a direct-I/O write and a plain write
// through the system's cache. Our file syncs as it closes (the kit layer's
// recording ends durable): the peer and the limit are timed up to the sync
// of their file too, so that every side ends with its bytes on the disk.
// Interleaved, wall time of the whole write (the limit's by manual time).
//
// The files lie in $QEM_BENCH_DIR, else the current folder (choose a disk,
// not a tmpfs); they are deleted at the end. ffmpeg makes the IMX essence
// once at the start.
#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"

#include "bench/common/DirectIo.h"
#include "bench/common/FfmpegRemux.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kFrames = 250;
constexpr int kChannels = 8;

std::string Folder()
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".");
}
std::string FileIn(const char* name)
{
    return Folder() + "/" + name;
}

struct Cleanup {
    ~Cleanup()
    {
        for (const char* name : {"vivev_imx_bench.m2v", "vivev_imx_bench.wav", "vivev_imx_bench_ours.mxf",
                                 "vivev_imx_bench_ffmpeg.mxf", "vivev_imx_bench_dd.bin"})
            std::remove(FileIn(name).c_str());
    }
} gCleanup;

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The IMX50 frames (each starts with a sequence header) and the sound.
bool Essence(std::vector<std::string>& frames, std::string& sound)
{
    const std::string m2v = FileIn("vivev_imx_bench.m2v"), wav = FileIn("vivev_imx_bench.wav");
    if (!Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -frames:v " + std::to_string(kFrames) +
             " -c:v mpeg2video -g 1 -flags +ildct+ilme -pix_fmt yuv422p -minrate 50M -maxrate 50M -b:v 50M "
             "-bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 "
             "-qmax 12 -ps 1 -top 1 -f mpeg2video '" + m2v + "'") ||
        !Run("ffmpeg -v error -y -f lavfi -i sine=r=48000:f=440 -t 10 -ac 8 -c:a pcm_s16le '" + wav + "'"))
        return false;
    std::ifstream in(m2v, std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string code("\x00\x00\x01\xB3", 4);
    for (std::size_t at = stream.find(code); at != std::string::npos;) {
        const std::size_t next = stream.find(code, at + 4);
        frames.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    sound.assign(std::size_t(1920) * kChannels * 2, '\x21');
    return frames.size() == std::size_t(kFrames);
}

class Clip : public OmekVIVEvXDCamIMX {
public:
    Clip()
    {
        mIsValid = true;
        mPixel = 122;
        mX = 720;
        mY = 608;
        mFrameRate = 25;
        mFields = 2;
        mHasVideo = mHasAudio = true;
        mAudio.mChannels = kChannels;
        mAudio.mBits = 16;
        mAudio.mFrequency = 48000;
        mFrameCount = kFrames;
    }
};

bool Ours(const std::vector<std::string>& frames, const std::string& sound, long long* bytes)
{
    Clip clip;
    const std::string path = FileIn("vivev_imx_bench_ours.mxf");
    {
        VIVEvImp imp(clip, path);
        if (!imp.Create(true))
            return false;
        for (const std::string& f : frames)
            if (imp.TryToWrite(0, f.data(), int(f.size())) != int(f.size()) ||
                imp.TryToWrite(1, sound.data(), int(sound.size())) != int(sound.size()))
                return false;
        if (!imp.Flush())
            return false;
    }
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    *bytes = info.st_size;
    return true;
}

const std::vector<std::string>& Frames(std::string* sound)
{
    static std::string theSound;
    static const std::vector<std::string> frames = [] {
        std::vector<std::string> f;
        if (!Essence(f, theSound))
            f.clear();
        return f;
    }();
    *sound = theSound;
    return frames;
}

// The essence files copied into a D-10 file by libavformat. The muxer takes
// the edit rate from the video's time base and one sample for the sound's.
bool Remux(const std::string& video, const std::string& audio, const std::string& out)
{
    return qembench::RemuxFiles({video, audio}, "mxf_d10", out,
                                [](AVStream* stream, const AVStream* from) {
                                    const bool picture = from->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
                                    stream->time_base =
                                        picture ? AVRational{1, 25} : AVRational{1, from->codecpar->sample_rate};
                                    stream->avg_frame_rate = AVRational{25, 1};
                                }) &&
           qembench::SyncFile(out);
}

void ImxWriteOurs(benchmark::State& state)
{
    std::string sound;
    const std::vector<std::string>& frames = Frames(&sound);
    if (frames.empty()) {
        state.SkipWithError("ffmpeg could not make the IMX essence");
        return;
    }
    for (auto _ : state) {
        long long bytes = 0;
        if (!Ours(frames, sound, &bytes)) {
            state.SkipWithError("the kit layer failed");
            return;
        }
    }
}

void ImxWritePeer(benchmark::State& state)
{
    std::string sound;
    if (Frames(&sound).empty()) {
        state.SkipWithError("ffmpeg could not make the IMX essence");
        return;
    }
    for (auto _ : state)
        if (!Remux(FileIn("vivev_imx_bench.m2v"), FileIn("vivev_imx_bench.wav"), FileIn("vivev_imx_bench_ffmpeg.mxf"))) {
            state.SkipWithError("libavformat's mxf_d10 muxer failed");
            return;
        }
}

// As many bytes as our file holds, written the faster of the two ways.
void ImxWriteLimit(benchmark::State& state)
{
    std::string sound;
    const std::vector<std::string>& frames = Frames(&sound);
    long long bytes = 0;
    if (frames.empty() || !Ours(frames, sound, &bytes)) {
        state.SkipWithError("no file of ours to measure");
        return;
    }
    const qembench::DirectBlock block(1 << 20);
    for (auto _ : state) {
        const double seconds = qembench::WriteLimitSeconds(FileIn("vivev_imx_bench_dd.bin"), bytes, block, true);
        if (seconds < 0) {
            state.SkipWithError("the limit's writes failed (or the folder refuses direct I/O)");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(ImxWriteOurs)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ImxWritePeer)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ImxWriteLimit)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }
