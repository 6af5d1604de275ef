// Writing a QuickTime movie of 1080p25 v210 video with one track of eight
// channels of 24-bit PCM through the native writer, against dd writing the
// same number of bytes with direct I/O, and against ffmpeg copying the same
// essence into a new movie ("-c copy -f mov"). The counters give the rates
// and ratio = theirs / ours time (above 1: ours faster).
//
// The files lie in $QEM_BENCH_DIR, else the current folder: choose a folder
// on the disk to be measured (not a tmpfs). They are deleted at the end.

#include "omek/quicktime/QTNativeMovieWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
        for (const char* n : {"qem_qt_bench.mov", "qem_qt_bench.dd", "qem_qt_bench_ffmpeg.mov"})
            std::remove(BenchFile(n).c_str());
    }
} gCleanup;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Run(const char* program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteMovie(const std::string& path, const std::vector<char>& frame, const std::vector<char>& audio)
{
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
    return writer.Finish() == 0;
}

void BM_WriteV210Pcm(benchmark::State& state)
{
    std::vector<char> frame(kFrameBytes), audio(kAudioFrameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = char((i * 2654435761u) >> 13);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = char((i * 40503u) >> 7);
    const std::string path = BenchFile("qem_qt_bench.mov");
    const std::string dd = BenchFile("qem_qt_bench.dd");
    const std::string copy = BenchFile("qem_qt_bench_ffmpeg.mov");
    const std::vector<std::string> ddArgs = {"if=/dev/zero", "of=" + dd, "bs=" + std::to_string(kFrameBytes),
                                             "count=" + std::to_string((kBytes + kFrameBytes - 1) / kFrameBytes),
                                             "oflag=direct"};
    const std::vector<std::string> ffArgs = {"-v", "error", "-y", "-i", path, "-map", "0", "-c", "copy", "-f", "mov", copy};
    double ours = 0, ddTime = 0, ffTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!WriteMovie(path, frame, audio)) {
            state.SkipWithError("movie writing failed");
            return;
        }
        const double t = Seconds(start);
        ours += t;
        start = std::chrono::steady_clock::now();
        if (!Run("dd", ddArgs)) {
            state.SkipWithError("dd failed");
            return;
        }
        ddTime += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (!Run("ffmpeg", ffArgs)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        ffTime += Seconds(start);
        state.SetIterationTime(t);
    }
    const double mib = double(state.iterations()) * double(kBytes) / (1024.0 * 1024.0);
    state.counters["ours_MiBps"] = mib / ours;
    state.counters["dd_MiBps"] = mib / ddTime;
    state.counters["ffmpeg_MiBps"] = mib / ffTime;
    state.counters["ratio_dd"] = ddTime / ours;
    state.counters["ratio_ffmpeg"] = ffTime / ours;
}

BENCHMARK(BM_WriteV210Pcm)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
