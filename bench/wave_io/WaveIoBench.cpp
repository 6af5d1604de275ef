// WAVE and RF64 writing of 512 MiB of 2-channel 24-bit audio through the
// clip (conversion from 32-bit samples and the sector-aligned cache, whose
// chunks are queued in file order for the recording's I/O thread) against
// a plain direct-I/O write of the same number of bytes in this process, in
// the writer's chunk size (what dd oflag=direct does), and against the
// limit: the fastest of direct writes of the same bytes with one or several
// requests in flight, from as much memory as the writer's buffers (a limit
// that writes one buffer again and again is faster than any writer that
// fills several). Our writer syncs the file as the recording ends, so the
// peer and the limit are timed up to the sync of their file too (a direct
// write leaves the file's length in the cache until then). And reading the
// file back through the clip (into 32-bit samples converted where they lie
// in the read ahead's windows of 2 MiB, six read ahead, each asked for as
// a window is free, while a call converts) against plain pread of the same
// bytes with direct I/O, one request at a time (the peer), and against the
// limit: the fastest of direct reads of the file with one or several
// requests in flight. Ours, the peer and the limit run interleaved in wall
// time.
//
// The files lie in $QEM_BENCH_DIR, else the current folder: choose a folder
// on the disk to be measured (not a tmpfs). They are deleted at the end.

#include "omek/container/OmekWave.h"
#include "omek/io/OmekFormatRegistry.h"

#include "bench/common/DirectIo.h"
#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kBlockFrames = 48000;
constexpr std::int64_t kFrames = 512LL * 1024 * 1024 / (3 * kChannels) / kBlockFrames * kBlockFrames;
constexpr std::int64_t kBytes = kFrames * 3 * kChannels;

std::string BenchFile(const char* name)
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/" + name;
}

struct Setup {
    Setup()
    {
        OmekFormatRegistry::Register(OmekWaveFormat());
        OmekFormatRegistry::Register(OmekRf64Format());
    }
    ~Setup()
    {
        std::remove(BenchFile("qem_wave_bench.wav").c_str());
        std::remove(BenchFile("qem_wave_bench.dd").c_str());
        std::remove(BenchFile("wav").c_str());
        std::remove(BenchFile("rf64").c_str());
    }
} gSetup;

bool WriteClip(const char* type, const std::string& path)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New(type));
    if (!clip || !clip->CreateSequence(path.c_str(), "count=-1,channels=2,bits=24"))
        return false;
    std::vector<int> samples(static_cast<std::size_t>(kBlockFrames) * kChannels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int>(i * 2654435761u) & ~0xFF;
    for (std::int64_t done = 0; done < kFrames; done += kBlockFrames) {
        if (!clip->SaveAudioFrames(0, kBlockFrames, kChannels, 0, samples.data(),
                                   static_cast<int>(samples.size() * 4)))
            return false;
    }
    return clip->SaveAudioFramesFlush();
}

// The writer's chunk size: the peer writes the same bytes in chunks of it.
constexpr int kChunk = (OMEK_AUDIO_CACHESIZE - 128) / 4096 * 4096;

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

// Every write side makes its file anew, the file of the repetition before
// removed outside its timing (as the limit's is): a file system that
// discards the blocks it frees (this machine's) would make the side that
// cuts 512 MiB at its open wait for the discard.
void RemoveUntimed(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
}

void WriteOurs(benchmark::State& state, const char* type)
{
    const std::string path = BenchFile("qem_wave_bench.wav");
    for (auto _ : state) {
        RemoveUntimed(state, path);
        if (!WriteClip(type, path)) {
            state.SkipWithError("clip writing failed");
            return;
        }
    }
    SetBytes(state);
}

void WritePeer(benchmark::State& state, const char*)
{
    const qembench::DirectBlock chunk(kChunk);
    const std::string path = BenchFile("qem_wave_bench.dd");
    for (auto _ : state) {
        RemoveUntimed(state, path);
        if (!qembench::DirectWrite(path, kBytes + 4096, chunk, true)) {
            state.SkipWithError("the direct write failed (or the folder refuses direct I/O)");
            return;
        }
    }
    SetBytes(state);
}

void ReadOurs(benchmark::State& state, const char* type)
{
    const std::string path = BenchFile(type);
    if (!WriteClip(type, path)) {
        state.SkipWithError("clip writing failed");
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(kBlockFrames) * kChannels * 4 + 8192);
    for (auto _ : state) {
        std::unique_ptr<OmekIo> clip(OmekIo::New(type));
        if (!clip || !clip->OpenSequenceEx(path.c_str(), 0, -1, "", false)) {
            state.SkipWithError("clip opening failed");
            return;
        }
        for (std::int64_t done = 0; done < kFrames; done += kBlockFrames) {
            int offset = 0, filled = 0;
            if (!clip->LoadAudioFrames(done, kBlockFrames, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                       &filled)) {
                state.SkipWithError("clip reading failed");
                return;
            }
        }
    }
    SetBytes(state);
}

// Plain pread of the same bytes of the file ReadOurs wrote, with direct I/O
// as ours reads (without it the file comes from the system's cache after the
// first repetition): a block's bytes rounded up to whole pages a call.
void ReadPeer(benchmark::State& state, const char* type)
{
    const std::string path = BenchFile(type);
    if (!WriteClip(type, path)) {
        state.SkipWithError("clip writing failed");
        return;
    }
    const std::size_t block = (static_cast<std::size_t>(kBlockFrames) * kChannels * 3 + 4095) / 4096 * 4096;
    void* memory = nullptr;
    if (posix_memalign(&memory, 4096, block) != 0) {
        state.SkipWithError("no memory");
        return;
    }
    std::unique_ptr<char, decltype(&std::free)> raw(static_cast<char*>(memory), &std::free);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECT);
        if (fd < 0) {
            state.SkipWithError("direct I/O refused");
            return;
        }
        for (std::int64_t at = 4096; at < 4096 + kBytes; at += static_cast<std::int64_t>(block))
            if (pread(fd, raw.get(), block, at) <= 0)
                break;
        close(fd);
    }
    SetBytes(state);
}

// The file's bytes by direct reads, the fastest of three ways: requests of
// 1 MiB one at a time, three of them in flight (the read ahead's windows),
// requests of 4 MiB four in flight.
void ReadLimit(benchmark::State& state, const char* type)
{
    const std::string path = BenchFile(type);
    if (!WriteClip(type, path)) {
        state.SkipWithError("clip writing failed");
        return;
    }
    for (auto _ : state) {
        const double fastest =
            qembench::FastestWay({{1 << 20, 1}, {1 << 20, 3}, {4 << 20, 4}}, [&](const qembench::DirectWay& way) {
                return qembench::DirectReadFile(path, way.request, way.streams) > kBytes;
            });
        if (fastest < 0) {
            state.SkipWithError("the direct read failed (or the folder refuses direct I/O)");
            return;
        }
        state.SetIterationTime(fastest);
    }
    SetBytes(state);
}

// The same bytes by direct writes up to the sync of the file, the fastest
// of three ways: requests of 1 MiB one at a time, of 4 MiB one at a time,
// of 4 MiB two in flight; each from the memory of the writer's buffers in
// turn.
void WriteLimit(benchmark::State& state, const char*)
{
    const std::string path = BenchFile("qem_wave_bench.dd");
    for (auto _ : state) {
        const double fastest = qembench::FastestWay(
            {{1 << 20, 1}, {4 << 20, 1}, {4 << 20, 2}},
            [&](const qembench::DirectWay& way) {
                return qembench::DirectWriteFile(path, kBytes + 4096, way.request, way.streams, true,
                                                 std::size_t(OmekAudioFileWriter::kBuffers) * OMEK_AUDIO_CACHESIZE);
            },
            [&] { std::remove(path.c_str()); });
        if (fastest < 0) {
            state.SkipWithError("the direct write failed (or the folder refuses direct I/O)");
            return;
        }
        state.SetIterationTime(fastest);
    }
    SetBytes(state);
}

BENCHMARK_CAPTURE(WriteOurs, wav, "wav")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteOurs, rf64, "rf64")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WritePeer, wav, "wav")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WritePeer, rf64, "rf64")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteLimit, wav, "wav")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteLimit, rf64, "rf64")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadOurs, wav, "wav")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadOurs, rf64, "rf64")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPeer, wav, "wav")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPeer, rf64, "rf64")->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLimit, wav, "wav")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLimit, rf64, "rf64")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
