// What making a recording durable costs at its end: a recording of 256 MiB
// (10 s at about 200 Mbit/s) written through each kind of handle a clip's
// files go through, in a ledger's scope as a clip writes them, and ended
// (the end syncs the file: fdatasync, then the close):
//   BlockWriter  the write-behind blocks of the GXF and MXF kit writers
//                (direct I/O: the sync flushes the size and the disk's cache)
//   Unbuffered   the clip's own file (QemCore::UnbufferedIo, direct I/O)
//   Buffered     a file written through the system's cache (the FFmpeg
//                writers' files): the sync writes back what the cache holds
// Each row is the whole recording, wall time; its counters say the sync's
// share: sync_ms (from the sync's start to the close's, seen through the
// end hook below the product) and end_ms (the end of writing, the sync in
// it). The file lies in $QEM_BENCH_DIR, else the current folder (a disk,
// not a tmpfs); it is deleted at the end.
#include "platform/os/BlockWriter.h"
#include "platform/os/BufferedFile.h"
#include "platform/os/TransferFailure.h"
#include "platform/os/UnbufferedFile.h"
#include "qemcore/Blob.h"
#include "qemcore/UnbufferedIo.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kBytes = 256 << 20;
constexpr int kChunk = 1 << 20;  // bytes a call, about a frame of 200 Mbit/s at 25 Hz

std::string BenchFile()
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/qem_durable_end_bench.bin";
}

struct Cleanup {
    ~Cleanup() { std::remove(BenchFile().c_str()); }
} gCleanup;

// The time from the sync's start to the close's start, through the end
// hook (asked before each call; it refuses nothing).
std::atomic<std::int64_t> gSyncStart{0}, gSyncNanoseconds{0};
int Watch(int, const char* call)
{
    const std::int64_t now = Clock::now().time_since_epoch().count();
    if (std::strcmp(call, "fdatasync()") == 0)
        gSyncStart = now;
    else if (std::strcmp(call, "close()") == 0 && gSyncStart.load() != 0)
        gSyncNanoseconds += now - gSyncStart.exchange(0);
    return 0;
}

// One recording: start() opens the file, write(at) writes a chunk, end()
// ends it; false when any of it failed.
struct Recorder {
    std::function<bool()> start;
    std::function<bool(std::int64_t)> write;
    std::function<bool()> end;
};

void Run(benchmark::State& state, Recorder recorder)
{
    auto ledger = std::make_shared<qemos::FailureRecord>();
    double sync = 0, end = 0;
    qemos::SetEndFaultHook(&Watch);
    for (auto _ : state) {
        gSyncNanoseconds = 0;
        bool ok = false;
        {
            const qemos::FailureScope scope(ledger);
            ok = recorder.start();
        }
        for (std::int64_t at = 0; ok && at < kBytes; at += kChunk)
            ok = recorder.write(at);
        const Clock::time_point ending = Clock::now();
        ok = ok && recorder.end();
        end += std::chrono::duration<double, std::milli>(Clock::now() - ending).count();
        sync += double(gSyncNanoseconds.load()) / 1e6;
        if (!ok || ledger->WriteFailed()) {
            state.SkipWithError("the recording failed (or the folder refuses direct I/O)");
            break;
        }
    }
    qemos::SetEndFaultHook(nullptr);
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["sync_ms"] = sync / n;
    state.counters["end_ms"] = end / n;
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BlockWriter(benchmark::State& state)
{
    QemCore::Blob chunk(kChunk);
    std::memset(chunk.data, 0x5a, kChunk);
    std::unique_ptr<qemos::BlockWriter> writer;
    Run(state, {[&] {
                    writer = std::make_unique<qemos::BlockWriter>(BenchFile(), true);
                    return writer->IsReady();
                },
                [&](std::int64_t at) {
                    return writer->Write(reinterpret_cast<const std::uint8_t*>(chunk.data), kChunk, at);
                },
                [&] { return writer->Finish(kBytes); }});
}

void Unbuffered(benchmark::State& state)
{
    QemCore::Blob chunk(kChunk);
    std::memset(chunk.data, 0x5a, kChunk);
    std::unique_ptr<QemCore::UnbufferedIo> io;
    Run(state, {[&] {
                    io = std::make_unique<QemCore::UnbufferedIo>();
                    return io->Create(BenchFile().c_str(), false) && io->IsDirect();
                },
                [&](std::int64_t) {
                    int written = 0;
                    return io->Write(chunk.data, kChunk, &written) && written == kChunk;
                },
                [&] { return io->Close(); }});
}

void Buffered(benchmark::State& state)
{
    std::string chunk(kChunk, '\x5a');
    qemos::BufferedFile file;
    Run(state, {[&] { return file.Open(BenchFile(), qemos::BufferedFile::Create) == 0; },
                [&](std::int64_t) { return file.Write(chunk.data(), chunk.size()) == 0; },
                [&] { return file.Close() == 0; }});
}

BENCHMARK(BlockWriter)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Unbuffered)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Buffered)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
