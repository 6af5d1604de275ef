// A console reporter for benchmark programs that time our code and its
// public peer in pairs: benchmarks named <Name>Ours and <Name>Peer. After the
// table it prints peer/ours for every pair (above 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qembench {

// Keeps each run's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void PrintRatios() const
    {
        for (const auto& [name, time] : mTimes) {
            const std::size_t at = name.rfind("Ours");
            if (at == std::string::npos)
                continue;
            const auto peer = mTimes.find(name.substr(0, at) + "Peer" + name.substr(at + 4));
            if (peer != mTimes.end() && time > 0)
                std::printf("%-14s peer/ours = %.2f\n", name.substr(0, at).c_str(), peer->second / time);
        }
    }

private:
    std::map<std::string, double> mTimes;
};

// The main of a paired benchmark program: runs the benchmarks, then prints
// the ratios.
inline int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qembench
