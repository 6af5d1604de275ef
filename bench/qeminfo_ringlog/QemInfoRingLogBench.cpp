// Dumping a 64 MiB ring-log section (written by the logging library: frame
// loads and saves, queue depths, file reads and trace lines, wrapped once)
// into a report against its physical limit, copying the same 64 MiB in one
// run. Prints peer/ours: the share of the copy rate the dump reaches.
#include "bench/common/RatioReporter.h"
#include "platform/qemlog/RingLog.h"
#include "qeminfo/qeminfo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kBytes = 64u << 20;

const std::string& LogName()
{
    // The process id keeps two runs at the same time from using one section. The dump finds the
    // log by this same name.
    static const std::string name = "Global\\OmekLogBench" + std::to_string(getpid());
    return name;
}

// Creates and fills the log on the first call; later calls return the same object. It is static,
// so the section stays open while the dump reads it by name. A failed Create() is not reported
// here: callers must check IsOpen().
QemLog::RingLog& Log()
{
    static QemLog::RingLog log;
    static const bool made = [] {
        if (!log.Create(LogName(), kBytes))
            return false;
        // A fixed seed and plain remainders, not library distributions, give the same records on
        // every run, so results can be compared.
        std::mt19937 random(94);
        std::uint64_t t = 1000000000ull;
        // A little over one lap.
        for (std::uint64_t n = 0; n < 1200000; ++n) {
            const std::uint32_t kind = random() % 8;
            const std::uint64_t start = t;
            // The clock moves on by 1 000 000 to 39 999 999 per record, so start times strictly
            // increase.
            t += 1000000 + random() % 39000000;
            char text[96];
            // Of eight equally likely kinds, two are frame loads and saves, two queue depths, one
            // a file read and the other three trace lines.
            switch (kind) {
            case 0:
            case 1:
                std::snprintf(text, sizeof text, "clip %u frame %llu", static_cast<unsigned>(random() % 16),
                              static_cast<unsigned long long>(n));
                log.Append(kind == 0 ? QemLog::RingLoad : QemLog::RingSave, start, t, 8294400, text, n % 4);
                break;
            case 2:
            case 3:
                std::snprintf(text, sizeof text, "path %u", static_cast<unsigned>(random() % 4));
                // The length is drawn apart from the clock step, so a queue record may end after
                // the next record has started.
                log.Append(QemLog::RingQueueDepth, start, start + random() % 20000000,
                           static_cast<std::int32_t>(random() & 0x00ff0f0f), text);
                break;
            case 4:
                log.Append(QemLog::RingInfo, start, t, 4 << 20, "ReadFile()");
                break;
            default:
                std::snprintf(text, sizeof text, "OmekIo::LoadFrame - position %llu of %s",
                              static_cast<unsigned long long>(n), "/media/clips/news_0815.mxf");
                // Start and end are equal: a trace line marks a moment and has no duration.
                log.Append(QemLog::RingDebug, start, start, static_cast<std::int32_t>(n), text);
                break;
            }
        }
        return true;
    }();
    (void)made;
    return log;
}

void DumpOurs(benchmark::State& state)
{
    // This first call to Log() also fills the section, which keeps the 1 200 000 appends out of
    // the timed loop.
    if (!Log().IsOpen()) {
        state.SkipWithError("ring log cannot be made");
        return;
    }
    // The null device takes the text, so no disk speed enters the result. One sink serves all
    // iterations: a new report is attached to it each time, and it is closed only after the loop,
    // so Close() on the report must leave it usable.
    std::FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        qeminfo_report report;
        report.Attach(sink, qeminfo_report::Text);
        qeminfo_dump_log(report, LogName().c_str(), 0xffffffffu);
        report.Close();
    }
    std::fclose(sink);
    // Counts the bytes of the section, not of the text written, so that the rate compares directly
    // with the copy of the same size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

void DumpPeer(benchmark::State& state)
{
    // Both vectors are written in full when they are made, so the first page faults fall before
    // the timing.
    std::vector<char> from(kBytes, 'x'), to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        // Together with ClobberMemory this makes the copied bytes count as used; otherwise the
        // compiler could drop the memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}

BENCHMARK(DumpOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DumpPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
