// The media I/O core against its public peers on the same data:
//   Thumbnail  a 1920 x 1080 8-bit BGR still file to a 320 x 180 RGBA
//              thumbnail end to end (file read, import, area scaling, export)
//              through OmekIo::LoadImageRgba8, against reading the same file
//              with pread and scaling with libswscale (SWS_AREA, BGR24 to RGBA).
//   PcmRead    1920-frame requests of stereo 24-bit audio, forwards through a
//              file, through OmekIo::LoadPcmAudioFrames (cache windows of
//              256 KiB, conversion to 32-bit samples), against a plain pread
//              of the same bytes per request (page cache warm, no conversion).
//   Mix        adding a block of stereo 32-bit samples into a mix with
//              saturation (OmekIo::AudioMixer without effects), against a plain
//              saturating add loop.
// Single-thread, ours and the peer in interleaved repetitions; Thumbnail and
// Mix compare CPU time, PcmRead wall time (it waits for the unbuffered reads
// of the file). After the table the program prints peer/ours per pair
// (above 1: ours is faster).

#include "bench/common/RatioReporter.h"
#include "omek/io/omek_io.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// A still format: 8-bit BGR behind a 16-byte header.
class RawBgr : public OmekIo {
public:
    const char* GetTypeKey() override { return "RAWBGR"; }
    bool AnalyzeHeader(const char* header, std::int64_t, int filled, OmekFileCache*) override
    {
        if (!header || filled < 16)
            return false;
        std::memcpy(&mX, header + 4, 4);
        std::memcpy(&mY, header + 8, 4);
        mPixel = 1;
        mDataOffset = 16;
        mDataSize = GetLinePitch(1, mX) * mY;
        return true;
    }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
};

// Stereo 24-bit PCM behind a 44-byte header.
class Pcm : public OmekIo {
public:
    Pcm(const std::string& path, std::int64_t frames)
    {
        mIsContainer = true;
        mIsValid = true;
        mLittleEndian = true;
        mAudio.mChannels = 2;
        mAudio.mBits = 24;
        mAudio.mContainerBits = 24;
        mAudio.mTotalFrames = frames;
        mDataOffset = 44;
        Open(path.c_str(), 0);
    }
    const char* GetTypeKey() override { return "PCM"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return true; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
};

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qem_bench_media_io_XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return folder;
}

// A moving picture with detail: gradients, edges and noise.
const std::string& StillFile()
{
    static const std::string path = [] {
        const int w = 1920, h = 1080;
        std::string file(16, '\0');
        std::memcpy(&file[0], "RAWB", 4);
        std::memcpy(&file[4], &w, 4);
        std::memcpy(&file[8], &h, 4);
        std::mt19937 random(5);
        const int pitch = OmekIo::GetLinePitch(1, w);
        std::string pixels(static_cast<std::size_t>(pitch) * h, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = reinterpret_cast<unsigned char*>(&pixels[static_cast<std::size_t>(y) * pitch + x * 3]);
                const double phase = x * 0.021 + y * 0.013;
                p[0] = static_cast<unsigned char>(128 + 100 * std::sin(phase) + random() % 16);
                p[1] = static_cast<unsigned char>(((x / 40 + y / 30) % 2) ? 200 : 40);
                p[2] = static_cast<unsigned char>(128 + 100 * std::cos(phase * 1.7) + random() % 16);
            }
        const std::string name = Folder() + "/still.raw";
        std::ofstream(name, std::ios::binary) << file << pixels;
        return name;
    }();
    return path;
}

constexpr std::int64_t kPcmFrames = 48000 * 60;  // one minute

const std::string& PcmFile()
{
    static const std::string path = [] {
        std::string bytes(44 + kPcmFrames * 6, '\0');
        std::uint32_t state = 1;
        for (std::size_t i = 44; i < bytes.size(); ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = static_cast<char>(state >> 16);
        }
        const std::string name = Folder() + "/audio.pcm";
        std::ofstream(name, std::ios::binary) << bytes;
        return name;
    }();
    return path;
}

void ThumbnailOurs(benchmark::State& state)
{
    RawBgr clip;
    if (!clip.OpenSequenceEx(StillFile().c_str(), 0, 1, nullptr, false)) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<char> rgba(320 * 180 * 4);
    QemCore::Blob temp;
    for (auto _ : state) {
        int w = 320, h = 320, ext = 0;
        if (!clip.LoadImageRgba8(0, nullptr, 0, &ext, rgba.data(), static_cast<int>(rgba.size()), &w, &h, 1, 1.0, 1.0,
                                 temp) ||
            w != 320 || h != 180) {
            state.SkipWithError("thumbnail failed");
            return;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
}

void ThumbnailPeer(benchmark::State& state)
{
    const int w = 1920, h = 1080, pitch = OmekIo::GetLinePitch(1, w);
    std::vector<std::uint8_t> file(16 + static_cast<std::size_t>(pitch) * h), rgba(320 * 180 * 4);
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR24, 320, 180, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr,
                                     nullptr);
    const int fd = open(StillFile().c_str(), O_RDONLY);
    if (!sws || fd < 0) {
        state.SkipWithError("no peer");
        return;
    }
    for (auto _ : state) {
        if (pread(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
            state.SkipWithError("read failed");
            break;
        }
        const std::uint8_t* src = file.data() + 16;
        std::uint8_t* dst = rgba.data();
        const int srcStride = pitch, dstStride = 320 * 4;
        sws_scale(sws, &src, &srcStride, 0, h, &dst, &dstStride);
        benchmark::DoNotOptimize(rgba.data());
    }
    close(fd);
    sws_freeContext(sws);
}

void PcmReadOurs(benchmark::State& state)
{
    Pcm clip(PcmFile(), kPcmFrames);
    std::vector<char> buffer(1920 * 8 + 4096);
    std::int64_t at = 0;
    for (auto _ : state) {
        char* data = nullptr;
        int filled = 0;
        if (!clip.LoadPcmAudioFrames(at, 1920, buffer.data(), static_cast<int>(buffer.size()), &data, &filled)) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(data);
        at = (at + 1920) % (kPcmFrames - 1920);
    }
    state.SetBytesProcessed(state.iterations() * 1920 * 6);
}

void PcmReadPeer(benchmark::State& state)
{
    const int fd = open(PcmFile().c_str(), O_RDONLY);
    std::vector<char> buffer(1920 * 6);
    std::int64_t at = 0;
    for (auto _ : state) {
        if (pread(fd, buffer.data(), buffer.size(), 44 + at * 6) != static_cast<ssize_t>(buffer.size())) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        at = (at + 1920) % (kPcmFrames - 1920);
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * 1920 * 6);
}

constexpr int kMixFrames = 1920 * 8;

std::vector<int> MixInput(int seed)
{
    std::vector<int> v(kMixFrames * 2);
    std::mt19937 random(seed);
    for (int& s : v)
        s = static_cast<int>(random());
    return v;
}

void MixOurs(benchmark::State& state)
{
    RawBgr clip;
    const std::vector<int> samples = MixInput(1);
    std::vector<int> mix = MixInput(2);
    for (auto _ : state) {
        clip.AudioMixer(mix.data(), 2, samples.data(), 2, kMixFrames, 0);
        benchmark::DoNotOptimize(mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMixFrames * 2);
}

void MixPeer(benchmark::State& state)
{
    const std::vector<int> samples = MixInput(1);
    std::vector<int> mix = MixInput(2);
    for (auto _ : state) {
        for (std::size_t i = 0; i < mix.size(); ++i) {
            const std::int64_t sum = static_cast<std::int64_t>(mix[i]) + samples[i];
            mix[i] = sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
        }
        benchmark::DoNotOptimize(mix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMixFrames * 2);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
        { "ThumbnailOurs", ThumbnailOurs }, { "ThumbnailPeer", ThumbnailPeer }, { "PcmReadOurs", PcmReadOurs },
        { "PcmReadPeer", PcmReadPeer },     { "MixOurs", MixOurs },             { "MixPeer", MixPeer },
    };
    // The PCM reads wait on the disk, so they compare wall time; the others
    // compare CPU time.
    for (const auto& [name, function] : cases) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMicrosecond);
        if (std::strncmp(name, "PcmRead", 7) == 0)
            b->UseRealTime();
    }
    const int result = qembench::RunWithRatios(argc, argv, true);
    std::error_code error;
    std::filesystem::remove_all(Folder(), error);
    return result;
}
