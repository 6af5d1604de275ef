// Sequential unbuffered read and write of a 2 GiB file through
// QemCore::UnbufferedIo against dd with direct I/O (iflag=direct,
// oflag=direct) on the same file, disk and block size. Each iteration times
// both on the same data; the counters give both rates and their ratio
// (ours / dd, above 1 means faster than dd).
//
// The file lies in $QEM_BENCH_DIR, else the current folder: choose a folder
// on the disk to be measured (not a tmpfs). It is deleted at the end.

#include "qemcore/Blob.h"
#include "qemcore/UnbufferedIo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::int64_t kFileSize = 2LL * 1024 * 1024 * 1024;

std::string BenchFile()
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/qem_unbuffered_io_bench.bin";
}

// Deletes the benchmark file when the program ends.
struct Cleanup {
    ~Cleanup() { std::remove(BenchFile().c_str()); }
} gCleanup;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs dd with the arguments (no shell); false when it cannot run or fails.
bool RunDd(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("dd"));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "dd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

std::vector<std::string> DdWriteArgs(const std::string& path, int block)
{
    return {"if=/dev/zero", "of=" + path, "bs=" + std::to_string(block),
            "count=" + std::to_string(kFileSize / block), "oflag=direct"};
}

std::vector<std::string> DdReadArgs(const std::string& path, int block)
{
    return {"if=" + path, "of=/dev/null", "bs=" + std::to_string(block), "iflag=direct"};
}

// Times ours and dd on the same file in every iteration; the manual time is
// ours. The two take turns at going first, so that neither always meets the
// disk right after the other's pause.
void Compare(benchmark::State& state, const std::function<bool()>& ours, const std::vector<std::string>& ddArgs)
{
    double oursTotal = 0, ddTotal = 0;
    int round = 0;
    for (auto _ : state) {
        double oursTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == (round % 2 == 0)) {
                if (!ours()) {
                    state.SkipWithError("unbuffered transfer failed (or the folder refuses direct I/O)");
                    return;
                }
                oursTime = Seconds(start);
            } else {
                if (!RunDd(ddArgs)) {
                    state.SkipWithError("dd failed");
                    return;
                }
                ddTotal += Seconds(start);
            }
        }
        ++round;
        oursTotal += oursTime;
        state.SetIterationTime(oursTime);
    }
    const double mib = static_cast<double>(state.iterations()) * kFileSize / (1024.0 * 1024.0);
    state.counters["ours_MiBps"] = mib / oursTotal;
    state.counters["dd_MiBps"] = mib / ddTotal;
    state.counters["ratio"] = ddTotal / oursTotal;
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_SequentialWrite(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const std::string path = BenchFile();
    QemCore::Blob buffer(block);
    std::memset(buffer.data, 0, block);
    Compare(state, [&] { return OursWrite(path, buffer, block); }, DdWriteArgs(path, block));
}

void BM_SequentialRead(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const std::string path = BenchFile();
    QemCore::Blob buffer(block);
    if (!RunDd(DdWriteArgs(path, 8 << 20))) {
        state.SkipWithError("cannot write the file to read");
        return;
    }
    Compare(state, [&] { return OursRead(path, buffer, block); }, DdReadArgs(path, block));
}

// Block sizes: 1 MiB and 8 MiB (one request per call), 32 MiB (three
// requests in flight per call).
BENCHMARK(BM_SequentialWrite)->Arg(1 << 20)->Arg(8 << 20)->Arg(32 << 20)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialRead)->Arg(1 << 20)->Arg(8 << 20)->Arg(32 << 20)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
