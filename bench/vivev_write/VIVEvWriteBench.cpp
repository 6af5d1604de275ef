// Recording 1080i25 through the VIVEv clips with 8 channels of 24-bit sound
// (PutFrame and SaveAudioFrames per frame, the file finished when the clip
// closes):
// - Dnxhd145: uncompressed UYVY frames encoded to DNxHD 145 into an OP1a
//   DNxHD file; the peer is libavcodec and libavformat in this process
//   encoding the same frames and samples (dnxhd 145 Mbit/s, interlaced,
//   PCM) into an MXF file on as many slice threads as our parallel encoder
//   runs encoders.
// - XdcamHd50: the same frames encoded to MPEG-2 4:2:2 long GOP at 50 Mbit/s
//   into an XDCAM HD file; the peer is libavcodec's mpeg2video in this
//   process at 50 Mbit/s constant rate, GOP 12 with two B pictures, with the
//   coding decisions of our encoder's default quality level (macroblock
//   decision by bits, diamond 2, search range 48, intra VLC, non-linear
//   scale) and as many slice threads as it runs.
// - PassThrough: DNxHD 145 frames that arrive compressed, with their sound,
//   written into an OP1a DNxHD file up to the clip's close (our file is
//   written behind by unbuffered I/O and synced as it is finished: a
//   recording is good only once the disk has it); the limit is as many
//   bytes written in this process, 1 MiB a call, the faster of a direct-I/O
//   write and a plain write through the system's cache timed up to its
//   fsync, so that both sides end at the disk.
// - ColdPassThrough: the same, ours also timed up to an fsync of its file
//   by this program after the close (bench/common/PageCache.h), as a
//   program that cannot rely on the writer's own sync would; the limit as
//   for PassThrough.
// The ratios are wall time (peer/ours above 1: ours is faster; limit/ours:
// our share of the limit).
//
// The files lie in $QEM_BENCH_DIR, else the current folder (choose a disk,
// not a tmpfs, for the direct I/O); they are deleted at the end.
#include "bench/common/DirectIo.h"
#include "bench/common/FfmpegRecorder.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"
#include "omek/kits/OmekVIVEv.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 50, kDistinct = 5, kChannels = 8, kSamples = 1920;

std::string FileIn(const char* name)
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/" + name;
}

const char* const kFiles[] = {"vivev_bench_frames.uyvy", "vivev_bench_frames.dnxhd", "vivev_bench_ours.mxf",
                              "vivev_bench_peer.mxf", "vivev_bench_dd.bin"};

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

int Cores()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
// The threads our encoders run: the parallel DNxHD encoder's encoders and
// the MPEG-2 encoder's slice threads.
int DnxhdThreads()
{
    return Cores() / 8 + 8;
}
int Mpeg2Threads()
{
    return std::min(Cores(), 8);
}

// Moving detail, so that the coders have work in every picture.
std::vector<char> Picture(int n)
{
    std::vector<char> p(static_cast<std::size_t>(kWidth) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            char* q = &p[(static_cast<std::size_t>(y) * kWidth + x) * 2];
            q[0] = static_cast<char>(x % 2 ? 128 + ((y / 8 + n) % 32) : 128 - ((x / 16 + n) % 32));
            q[1] = static_cast<char>(16 + ((x * 3 + y * 5 + n * 11) % 200) + ((x * 7919u + y * 104729u) % 16u));
        }
    return p;
}

struct Essence {
    std::vector<std::vector<char>> pictures;  // kDistinct, used in turn
    std::vector<int> sound;                   // one frame of 8 interleaved 32-bit channels
    std::vector<std::string> dnxhd;           // kFrames coded frames
};

Essence& TheEssence()
{
    static Essence e;
    return e;
}

bool MakeEssence()
{
    Essence& e = TheEssence();
    for (int n = 0; n < kDistinct; ++n)
        e.pictures.push_back(Picture(n));
    e.sound.resize(std::size_t(kSamples) * kChannels);
    for (std::size_t i = 0; i < e.sound.size(); ++i)
        e.sound[i] = static_cast<int>((i * 2654435761u) & 0xFFFFFF00u);
    std::FILE* raw = std::fopen(FileIn(kFiles[0]).c_str(), "wb");
    bool ok = raw;
    for (int n = 0; n < kFrames && ok; ++n) {
        const std::vector<char>& p = e.pictures[std::size_t(n % kDistinct)];
        ok = std::fwrite(p.data(), 1, p.size(), raw) == p.size();
    }
    if (raw)
        ok = std::fclose(raw) == 0 && ok;
    if (!ok || !Run("ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 25 -i '" + FileIn(kFiles[0]) +
                    "' -c:v dnxhd -b:v 145M -pix_fmt yuv422p -flags +ildct -f dnxhd '" + FileIn(kFiles[1]) + "'"))
        return false;
    std::ifstream in(FileIn(kFiles[1]), std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stream.empty() || stream.size() % kFrames)
        return false;
    const std::size_t size = stream.size() / kFrames;
    for (int n = 0; n < kFrames; ++n)
        e.dnxhd.push_back(stream.substr(std::size_t(n) * size, size));
    return true;
}

// 10:00:00:00 plus n frames at 25 frames per second, as a BCD word.
int Timecode(int n)
{
    const int frames = n % 25, seconds = n / 25 % 60;
    return 0x10000000 | (seconds / 10) << 12 | (seconds % 10) << 8 | (frames / 10) << 4 | frames % 10;
}

// A recording clip with picture and sound in one file.
template <class Base>
class Recorder : public Base {
public:
    bool Open(int pixel, bool compressed)
    {
        char options[128];
        std::snprintf(options, sizeof options, "pixel=%d,fps=25,fields=2,channels=%d,bits=24,count=%d", pixel,
                      kChannels, kFrames);
        if (!this->CreateSequence(FileIn(kFiles[2]).c_str(), 0, -1, kWidth, kHeight, options))
            return false;
        this->mHasVideo = this->mHasAudio = true;
        this->mAudio.mChannels = kChannels;
        this->mAudio.mBits = 24;
        this->mAudio.mFrequency = 48000;
        this->mVideo.mBypassCodec = compressed;
        return true;
    }
};

// cold: timed up to the fsync of the file.
template <class Clip>
void Record(benchmark::State& state, int pixel, bool compressed, bool cold = false)
{
    const Essence& e = TheEssence();
    for (auto _ : state) {
        std::unique_ptr<Recorder<Clip>> clip(new Recorder<Clip>());
        if (!clip->Open(pixel, compressed)) {
            state.SkipWithError("CreateSequence failed");
            return;
        }
        for (int n = 0; n < kFrames; ++n) {
            const char* frame = compressed ? e.dnxhd[std::size_t(n)].data()
                                           : e.pictures[std::size_t(n % kDistinct)].data();
            const int size = compressed ? int(e.dnxhd[std::size_t(n)].size())
                                        : int(e.pictures[std::size_t(n % kDistinct)].size());
            clip->mTimeCode = Timecode(n);
            if (!clip->PutFrame(frame, size, 0, size) ||
                !clip->SaveAudioFrames(0, kSamples, kChannels, 0, e.sound.data(), int(e.sound.size() * 4))) {
                state.SkipWithError("writing failed");
                return;
            }
        }
        clip.reset();  // the clip's files are finished when it closes
        if (cold && !qembench::SyncFile(FileIn(kFiles[2]))) {
            state.SkipWithError("the file did not reach the disk");
            return;
        }
    }
}

void Peer(benchmark::State& state, const char* codec, const char* options, int threads)
{
    const Essence& e = TheEssence();
    qembench::RecorderSettings s;
    s.path = FileIn(kFiles[3]);
    s.muxer = "mxf";
    s.codec = codec;
    s.options = options;
    s.width = kWidth;
    s.height = kHeight;
    s.topFieldFirst = true;
    s.threads = threads;
    s.audioChannels = kChannels;
    qembench::RecordEveryIteration(state, s, e.pictures, kFrames, kWidth * 2,
                                   [&e](qembench::FfmpegRecorder& recorder, int) {
                                       return recorder.PutSound(e.sound.data(), kSamples);
                                   });
}

void Dnxhd145Ours(benchmark::State& state)
{
    Record<OmekVIVEvOP1aDNxHD>(state, 103, false);
}
void Dnxhd145Peer(benchmark::State& state)
{
    Peer(state, "dnxhd", "b=145000000:flags=+ildct", DnxhdThreads());
}
void XdcamHd50Ours(benchmark::State& state)
{
    Record<OmekVIVEvXDCamHD>(state, 126, false);
}
void XdcamHd50Peer(benchmark::State& state)
{
    Peer(state, "mpeg2video",
         "b=50000000:minrate=50000000:maxrate=50000000:bufsize=17825792:g=12:bf=2:flags=+ildct+ilme:mbd=bits:"
         "dia_size=2:me_range=48:intra_vlc=1:non_linear_quant=1:qmax=28",
         Mpeg2Threads());
}
void PassThroughOurs(benchmark::State& state)
{
    Record<OmekVIVEvOP1aDNxHD>(state, 103, true);
}
// The cached write timed up to its fsync (our file ends synced).
void Limit(benchmark::State& state)
{
    long long bytes = 0;
    for (const std::string& f : TheEssence().dnxhd)
        bytes += static_cast<long long>(f.size()) + kSamples * kChannels * 3;
    const qembench::DirectBlock block(1 << 20);
    const std::string path = FileIn(kFiles[4]);
    for (auto _ : state) {
        const double seconds = qembench::WriteLimitSeconds(path, bytes, block, true);
        if (seconds < 0) {
            state.SkipWithError("the limit's writes failed (or the folder refuses direct I/O)");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void PassThroughLimit(benchmark::State& state) { Limit(state); }
void ColdPassThroughOurs(benchmark::State& state) { Record<OmekVIVEvOP1aDNxHD>(state, 103, true, true); }
void ColdPassThroughLimit(benchmark::State& state) { Limit(state); }

}  // namespace

BENCHMARK(Dnxhd145Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(Dnxhd145Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(XdcamHd50Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(XdcamHd50Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(PassThroughOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(PassThroughLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(ColdPassThroughOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(ColdPassThroughLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv)
{
    if (!MakeEssence()) {
        std::fprintf(stderr, "cannot make the essence in %s\n", FileIn("").c_str());
        return 1;
    }
    const int result = qembench::RunWithRatios(argc, argv);
    for (const char* name : kFiles)
        unlink(FileIn(name).c_str());
    return result;
}
