// Writing a QuickTime movie of 1080p25 v210 video with one track of eight
// channels of 24-bit PCM through the native writer, against a plain
// direct-I/O write of the same number of bytes in this process, a frame a
// call (the limit), and against libavformat
// copying the same essence into a new movie with its mov muxer, called in
// the same process (the peer). Interleaved, wall time. Every side is timed
// up to the sync of its file, so that each ends with its bytes and its
// length on the disk: the writer writes with direct I/O and, as a clip's
// (in its ledger's scope), syncs its file as it closes; the muxer writes
// into the page cache, and a direct write without the sync leaves the
// file's length in the cache (the program syncs both).
//
// The files lie in $QEM_BENCH_DIR, else the current folder: choose a folder
// on the disk to be measured (not a tmpfs). They are deleted at the end.

#include "omek/quicktime/QTNativeMovieWriter.h"
#include "platform/os/TransferFailure.h"

#include "bench/common/DirectIo.h"
#include "bench/common/FfmpegRemux.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using QemQuickTime::FourCC;

constexpr int kFrames = 100;
constexpr int kFrameBytes = 5120 * 1080;  // v210, 1920 wide
constexpr int kAudioFrameBytes = 1920 * 8 * 3;
constexpr std::int64_t kBytes = std::int64_t(kFrames) * (kFrameBytes + kAudioFrameBytes);

std::string BenchFile(const char* name)
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/" + name;
}

struct Cleanup {
    ~Cleanup()
    {
        for (const char* n : {"qem_qt_bench.mov", "qem_qt_bench.dd", "qem_qt_bench_ffmpeg.mov", "qem_qt_bench_source.mov"})
            std::remove(BenchFile(n).c_str());
    }
} gCleanup;

bool WriteMovie(const std::string& path, const std::vector<char>& frame, const std::vector<char>& audio)
{
    // A clip's recording: its file is synced as the writer closes it.
    const auto ledger = std::make_shared<qemos::FailureRecord>();
    const qemos::FailureScope scope(ledger);
    QemQuickTime::Native::Writer writer;
    QemQuickTime::Writer::Input v;
    v.mMediaType = QemQuickTime::MajorTypeVideo;
    v.mMediaSubType = FourCC("v210");
    v.mVendor = FourCC("qem ");
    v.mTimeScale = 25;
    v.mMediaSampleDuration = 1;
    v.mMediaSampleSize = kFrameBytes;
    v.mWidth = 1920;
    v.mHeight = 1080;
    v.mDepth = 24;
    v.mFields = 1;
    v.mRnge.mValid = true;
    QemQuickTime::Writer::Input a;
    a.mMediaType = QemQuickTime::MajorTypeSound;
    a.mMediaSubType = FourCC("in24");
    a.mVendor = FourCC("qem ");
    a.mTimeScale = 48000;
    a.mMediaSampleDuration = 1;
    a.mMediaSampleSize = 24;
    a.mSampleRate = 48000;
    a.mChannels = 8;
    a.mBits = 24;
    a.mChannelLayoutTag = (147u << 16) | 8;
    std::int32_t vid = 0, aid = 0;
    if (writer.AddInput(v, &vid) || writer.AddInput(a, &aid) || writer.Init(path.c_str(), ""))
        return false;
    for (int i = 0; i < kFrames; ++i) {
        std::int32_t n = 0;
        if (writer.AddSamples(vid, i + 1, 1, frame.data(), kFrameBytes) ||
            writer.GetNumberOfExpectedAudioSamples(aid, -1, &n) || n * 24 > std::int32_t(audio.size()) ||
            writer.AddSamples(aid, -1, n, audio.data(), n * 24))
            return false;
    }
    return writer.Finish() == 0 && !ledger->WriteFailed();
}

struct Essence {
    std::vector<char> frame = std::vector<char>(kFrameBytes), audio = std::vector<char>(kAudioFrameBytes);
    Essence()
    {
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = char((i * 2654435761u) >> 13);
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = char((i * 40503u) >> 7);
    }
};

void SetBytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kBytes); }

void WriteOurs(benchmark::State& state)
{
    const Essence e;
    for (auto _ : state)
        if (!WriteMovie(BenchFile("qem_qt_bench.mov"), e.frame, e.audio)) {
            state.SkipWithError("movie writing failed");
            return;
        }
    SetBytes(state);
}

// Copies a movie of ours (written once) into a new one.
void WritePeer(benchmark::State& state)
{
    const Essence e;
    const std::string source = BenchFile("qem_qt_bench_source.mov");
    if (!WriteMovie(source, e.frame, e.audio)) {
        state.SkipWithError("movie writing failed");
        return;
    }
    for (auto _ : state)
        if (!qembench::RemuxFiles({source}, "mov", BenchFile("qem_qt_bench_ffmpeg.mov")) ||
            !qembench::SyncFile(BenchFile("qem_qt_bench_ffmpeg.mov"))) {
            state.SkipWithError("libavformat's mov muxer failed");
            return;
        }
    SetBytes(state);
}

void WriteLimit(benchmark::State& state)
{
    const qembench::DirectBlock frame(kFrameBytes);
    for (auto _ : state)
        if (!qembench::DirectWrite(BenchFile("qem_qt_bench.dd"), kBytes, frame, true)) {
            state.SkipWithError("the direct write failed (or the folder refuses direct I/O)");
            return;
        }
    SetBytes(state);
}

BENCHMARK(WriteOurs)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeer)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteLimit)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }
