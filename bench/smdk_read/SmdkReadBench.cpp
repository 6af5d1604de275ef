// The Sony MXF reader against its public peers:
// - Audio: 16 channels of 24-bit frame-wrapped PCM read as interleaved
//   32-bit samples (one second, 25 edit units, file reads included) against
//   swr_convert making the same samples, 16 planes of 32 bits, packed.
// - Pictures: compressed HDCAM SR pictures of 1 MiB handed out by the clip
//   against pread of the same picture bytes of the same edit units.
#include "bench/common/RatioReporter.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "testing/common/TestSupport.h"
#include "testing/smdk/SmdkFixture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the "smdk" clip reader on two generated MXF files, one for sound and one for pictures,
// next to a library or system call that yields the same amount of data. The files are written
// once, on the first call of TheFiles, and shared by the benchmarks that need them. Each benchmark
// does its opening and buffer setup before its loop, so only the reads or conversions are timed.
// Both sides of a pair report the same bytes per iteration, which makes their rates comparable.
constexpr int kChannels = 16;
// Samples per channel in one iteration. Spread over 25 edit units that is 48000 / 25 = 1920
// samples a unit.
constexpr int kFrames = 48000;
constexpr int kUnits = 25;
constexpr std::size_t kPicture = 1 << 20;

struct Files {
    Files()
    {
        // The format has to be registered before Open asks OmekIo for "smdk".
        OmekFormatRegistry::Register(OmekMxfSmdkFormat());
        smdktest::FileSpec audio;
        audio.channels = kChannels;
        audio.frames = kUnits;
        audio.width = 64;
        audio.height = 64;
        audioPath = dir.Path() + "/audio.mxf";
        smdktest::WriteSmdkFile(audioPath, audio);
        smdktest::FileSpec video;
        // No sound in this file. PicturesPeer computes its offsets on the basis that only a
        // picture and its fill item make up a unit.
        video.channels = 0;
        video.frames = kUnits;
        video.pictureBytes = kPicture;
        video.index = smdktest::Index::Cbr;
        videoPath = dir.Path() + "/video.mxf";
        smdktest::WriteSmdkFile(videoPath, video);
    }
    // Declared before the paths and therefore constructed first; the constructor body builds both
    // paths from it.
    qemtest::TempDir dir;
    std::string audioPath;
    std::string videoPath;
};

Files& TheFiles()
{
    // A function-local static: the first caller pays for writing the files, ahead of its timed
    // loop, and later callers get the same object.
    static Files files;
    return files;
}

// Gives null both when no reader is created and when the file does not open; callers report either
// as "open failed".
std::unique_ptr<OmekIo> Open(const std::string& path, const char* options)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("smdk"));
    if (!clip || !clip->OpenSequenceEx(path.c_str(), 0, -1, options, false))
        return nullptr;
    return clip;
}

void AudioOurs(benchmark::State& state)
{
    std::unique_ptr<OmekIo> clip = Open(TheFiles().audioPath, "audio=1");
    if (!clip) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<int> out(static_cast<std::size_t>(kFrames) * kChannels);
    int offset = 0, filled = 0;
    for (auto _ : state) {
        // Reads the same second from frame 0 each time. The buffer size is passed in bytes: 48000
        // * 16 samples * 4 = 3072000.
        if (!clip->LoadAudioFrames(0, kFrames, reinterpret_cast<char*>(out.data()), static_cast<int>(out.size() * 4),
                                   &offset, &filled))
            state.SkipWithError("LoadAudioFrames failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * out.size() * 4);
}

void AudioPeer(benchmark::State& state)
{
    std::vector<std::vector<std::int32_t>> planes(kChannels, std::vector<std::int32_t>(kFrames));
    // Multiplying by 256 moves a 24-bit value into the upper three bytes of the 32-bit sample: 1
    // becomes 256 and -1 becomes -256. The planes are filled before the loop and so are not timed.
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kFrames; ++i)
            planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = smdktest::SampleValue(c, i) * 256;
    std::vector<std::int32_t> out(static_cast<std::size_t>(kFrames) * kChannels);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, kChannels);
    SwrContext* swr = nullptr;
    // Layout and rate are the same on both sides and only planar turns into packed, so the work
    // left is interleaving. With no resampling, each call should return exactly kFrames.
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S32, 48000, &layout, AV_SAMPLE_FMT_S32P, 48000, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
        state.SkipWithError("swr_init failed");
        return;
    }
    std::vector<const std::uint8_t*> source;
    // Keeps pointers into the planes, which must not be resized from here on.
    for (auto& p : planes)
        source.push_back(reinterpret_cast<const std::uint8_t*>(p.data()));
    // Packed output uses a single plane, hence one pointer for all 16 channels.
    std::uint8_t* destination[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    for (auto _ : state) {
        if (swr_convert(swr, destination, kFrames, source.data(), kFrames) != kFrames)
            state.SkipWithError("swr_convert failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    swr_free(&swr);
    av_channel_layout_uninit(&layout);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * out.size() * 4);
}

void PicturesOurs(benchmark::State& state)
{
    std::unique_ptr<OmekIo> clip = Open(TheFiles().videoPath, "");
    if (!clip) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<char> buffer(kPicture + 4096);
    int ho = 0, hs = 0, offset = 0, size = 0;
    int n = 0;
    for (auto _ : state) {
        // Cycles through the edit units, so iteration 25 (counting from 0) is back at unit 0.
        clip->OpenFrame(n++ % kUnits);
        clip->mVideo.mBypassCodec = true;
        // A picture of any size other than the 1 MiB written to the file counts as a failure, so
        // the byte rate below stays true.
        if (!clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size) ||
            size != static_cast<int>(kPicture))
            state.SkipWithError("GetFrame failed");
        clip->mVideo.mBypassCodec = false;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPicture);
}

void PicturesPeer(benchmark::State& state)
{
    // Where the pictures lie: the first picture key, then one constant-size
    // content package per edit unit.
    const std::string bytes = qemtest::ReadFile(TheFiles().videoPath);
    const unsigned char key[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    std::size_t first = 0;
    // Several keys may share the 12-byte prefix, so the byte after it must match too. The bound
    // keeps a whole 16-byte key inside the file. If nothing matches, first ends near the end of
    // the file and the pread below comes back short, which is reported.
    while (first + 16 < bytes.size() && (std::memcmp(bytes.data() + first, key, 12) != 0 || bytes[first + 12] != 0x15))
        ++first;
    // Key 16, length 4, picture 1048576 and fill 20 give 1048616 bytes from one picture key to the
    // next.
    const std::size_t unit = 16 + 4 + kPicture + 20;  // picture and the fill item behind it
    int fd = open(TheFiles().videoPath.c_str(), O_RDONLY);
    std::vector<char> buffer(kPicture);
    int n = 0;
    for (auto _ : state) {
        // The extra 20 steps over the key and length to the picture bytes. Unit 2 starts at first
        // + 2 * 1048616 + 20 = first + 2097252.
        const off_t at = static_cast<off_t>(first + (n++ % kUnits) * unit + 20);
        if (pread(fd, buffer.data(), kPicture, at) != static_cast<ssize_t>(kPicture))
            state.SkipWithError("pread failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPicture);
}

}  // namespace

BENCHMARK(AudioOurs);
BENCHMARK(AudioPeer);
BENCHMARK(PicturesOurs);
BENCHMARK(PicturesPeer);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
