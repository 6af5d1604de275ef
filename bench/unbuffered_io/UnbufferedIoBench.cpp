// Sequential unbuffered read and write of a 1 GiB file through
// QemCore::UnbufferedIo (ours) against plain direct-I/O reads and writes
// in this process (what dd iflag=direct and oflag=direct do; the peer) on
// the same file, disk and block size. Ours and the peer run interleaved, in
// wall time.
//
// The file lies in $QEM_BENCH_DIR, else the current folder: choose a folder
// on the disk to be measured (not a tmpfs). It is deleted at the end.

#include "qemcore/Blob.h"
#include "qemcore/UnbufferedIo.h"

#include "bench/common/DirectIo.h"
#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kFileSize = 1LL * 1024 * 1024 * 1024;

std::string BenchFile()
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/qem_unbuffered_io_bench.bin";
}

// Deletes the benchmark file when the program ends.
struct Cleanup {
    ~Cleanup() { std::remove(BenchFile().c_str()); }
} gCleanup;

bool OursWrite(const std::string& path, QemCore::Blob& buffer, int block)
{
    QemCore::UnbufferedIo io;
    if (!io.Create(path.c_str(), false) || !io.IsDirect())
        return false;
    for (std::int64_t done = 0; done < kFileSize; done += block) {
        int written = 0;
        if (!io.Write(buffer.data, block, &written) || written != block)
            return false;
    }
    return true;
}

bool OursRead(const std::string& path, QemCore::Blob& buffer, int block)
{
    QemCore::UnbufferedIo io;
    if (!io.Open(path.c_str()) || !io.IsDirect())
        return false;
    std::int64_t done = 0;
    for (;;) {
        unsigned int read = 0;
        if (!io.Read(buffer.data, block, &read))
            return false;
        if (read == 0)
            break;
        done += read;
    }
    return done == kFileSize;
}

void Run(benchmark::State& state, const std::function<bool()>& transfer, const char* failure)
{
    for (auto _ : state)
        if (!transfer()) {
            state.SkipWithError(failure);
            return;
        }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void WriteOurs(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    QemCore::Blob buffer(block);
    std::memset(buffer.data, 0, block);
    Run(state, [&] { return OursWrite(BenchFile(), buffer, block); },
        "unbuffered transfer failed (or the folder refuses direct I/O)");
}

void WritePeer(benchmark::State& state)
{
    const qembench::DirectBlock block(static_cast<std::size_t>(state.range(0)));
    Run(state, [&] { return qembench::DirectWrite(BenchFile(), kFileSize, block); },
        "the direct write failed (or the folder refuses direct I/O)");
}

// The file to read, written once.
bool FileToRead()
{
    static const bool written = qembench::DirectWrite(BenchFile(), kFileSize, qembench::DirectBlock(8 << 20));
    return written;
}

void ReadOurs(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    QemCore::Blob buffer(block);
    if (!FileToRead()) {
        state.SkipWithError("cannot write the file to read");
        return;
    }
    Run(state, [&] { return OursRead(BenchFile(), buffer, block); },
        "unbuffered transfer failed (or the folder refuses direct I/O)");
}

void ReadPeer(benchmark::State& state)
{
    if (!FileToRead()) {
        state.SkipWithError("cannot write the file to read");
        return;
    }
    const qembench::DirectBlock block(static_cast<std::size_t>(state.range(0)));
    Run(state, [&] { return qembench::DirectRead(BenchFile(), block) == kFileSize; },
        "the direct read failed (or the folder refuses direct I/O)");
}

// Block sizes: 1 MiB and 8 MiB (one request per call), 32 MiB (three
// requests in flight per call). The reads come after the writes (both
// write the file the reads read).
#define QEM_SIZES ->Arg(1 << 20)->Arg(8 << 20)->Arg(32 << 20)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond)
BENCHMARK(WriteOurs) QEM_SIZES;
BENCHMARK(WritePeer) QEM_SIZES;
BENCHMARK(ReadOurs) QEM_SIZES;
BENCHMARK(ReadPeer) QEM_SIZES;
#undef QEM_SIZES

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }
