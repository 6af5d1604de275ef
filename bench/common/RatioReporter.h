// A console reporter for benchmark programs that time our code and its
// public peer in pairs: benchmarks named <Name>Ours<rest> and
// <Name>Peer<rest>, and optionally <Name>Limit<rest>, the physical limit of
// the same work (a copy of the same bytes, a bare socket loop, ...) measured
// in the same program. After the table it prints one labelled line per pair:
//
//   <Name><rest>: peer/ours 1.23 (1.10-1.31 over 5 interleaved repetitions,
//   wall time; above 1: ours is faster)
//   <Name><rest>: limit/ours 0.91 (0.88-0.93 ...; our share of the limit)
//
// A side registered without the case's arguments ("<Name>Peer" beside
// "<Name>Ours/0", "<Name>Ours/1") stands for every case of ours. A side
// timed by manual time ("<Name>Limit<rest>/manual_time") pairs with ours
// timed otherwise: its times are what it reports (a limit's CPU time, say).
//
// The figure is the median of the ratios of the repetitions taken pairwise
// (repetition i of one side against repetition i of the other, which ran
// interleaved under the same load); the range is the lowest and highest of
// those ratios. A case timed with
// UseRealTime or UseManualTime compares those times. Any other case compares
// its CPU time when the program asks for it (single-thread work on a shared
// machine), else its wall time (a program whose peer runs in another
// process or thread must not count only its own CPU).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qembench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool cpuTime = false) : mCpuTime(cpuTime) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            Series& series = mSeries[run.run_name.str()];
            benchmark::BenchmarkName bare = run.run_name;
            bare.args.clear();
            series.bare = bare.str();
            const std::string& type = run.run_name.time_type;
            series.kind = type == "manual_time" ? "manual time"
                          : type.empty() && mCpuTime ? "CPU time"
                                                     : "wall time";
            series.times.push_back(type.empty() && mCpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime());
        }
    }

    // One labelled line for a pair named explicitly (names as the console
    // shows them, without "_median"): what is "peer/ours" or "limit/ours",
    // meaning what a figure above 1 means.
    void PrintPair(const std::string& label, const std::string& otherName, const std::string& oursName,
                   const char* what, const char* meaning) const
    {
        const auto other = mSeries.find(otherName), ours = mSeries.find(oursName);
        if (other != mSeries.end() && ours != mSeries.end())
            Print(label, what, meaning, &other->second, ours->second);
        std::fflush(stdout);
    }

    // The median time per iteration of a benchmark (the time the reporter
    // compares, in the benchmark's time unit); 0 when it did not run.
    double Median(const std::string& name) const
    {
        const auto it = mSeries.find(name);
        return it == mSeries.end() || it->second.times.empty() ? 0.0 : Median(it->second.times);
    }

    void PrintRatios() const
    {
        for (const auto& [name, ours] : mSeries) {
            const std::size_t at = name.rfind("Ours");
            if (at == std::string::npos)
                continue;
            std::string label = name.substr(0, at) + name.substr(at + 4);
            for (std::size_t slash; (slash = label.find("//")) != std::string::npos;)
                label.erase(slash, 1);
            for (const char* timed : {"/real_time", "/manual_time"})
                if (const std::size_t t = label.find(timed); t != std::string::npos)
                    label.erase(t, std::strlen(timed));
            if (label.size() > 1 && label.front() == '/')
                label.erase(0, 1);
            Print(label, "peer/ours", "above 1: ours is faster", Find(name, at, "Peer"), ours);
            Print(label, "limit/ours", "our share of the limit", Find(name, at, "Limit"), ours);
        }
        std::fflush(stdout);
    }

private:
    struct Series {
        const char* kind = "wall time";
        std::vector<double> times;  // per iteration, one per repetition
        std::string bare;           // the name without the case's arguments
    };

    const Series* Find(const std::string& oursName, std::size_t at, const char* side) const
    {
        const std::string other = oursName.substr(0, at) + side + oursName.substr(at + 4);
        auto found = mSeries.find(other);
        if (found == mSeries.end()) {
            // A side timed by manual time, beside ours timed otherwise (by
            // CPU time, or by real time: ".../real_time").
            const std::string realTime = "/real_time";
            const bool real = other.size() > realTime.size() &&
                              other.compare(other.size() - realTime.size(), realTime.size(), realTime) == 0;
            found = mSeries.find((real ? other.substr(0, other.size() - realTime.size()) : other) + "/manual_time");
        }
        if (found == mSeries.end()) {
            // A side registered without the case's arguments (and with the
            // same iterations, time and other settings).
            const std::string& bare = mSeries.at(oursName).bare;
            if (bare.compare(0, at + 4, oursName, 0, at + 4) == 0)
                found = mSeries.find(bare.substr(0, at) + side + bare.substr(at + 4));
        }
        return found == mSeries.end() ? nullptr : &found->second;
    }

    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    static void Print(const std::string& label, const char* what, const char* meaning, const Series* other,
                      const Series& ours)
    {
        if (!other || other->times.empty() || ours.times.empty())
            return;
        std::vector<double> ratios;
        const std::size_t pairs = std::min(other->times.size(), ours.times.size());
        for (std::size_t i = 0; i < pairs; ++i)
            if (ours.times[i] > 0)
                ratios.push_back(other->times[i] / ours.times[i]);
        if (ratios.empty())
            return;
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%s: %s %.2f (%.2f-%.2f over %zu %s repetitions, %s; %s)\n", label.c_str(), what,
                    Median(ratios), *low, *high, ratios.size(), ratios.size() > 1 ? "interleaved" : "single",
                    ours.kind, meaning);
    }

    bool mCpuTime = false;
    std::map<std::string, Series> mSeries;
};

// Initialises the library for a paired program whose main runs its own
// reporter: the defaults of RunWithRatios (interleaved, five repetitions)
// unless the command line gives them. False after reporting unrecognised
// arguments.
inline bool InitializeInterleaved(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    auto given = [&](const char* flag) {
        return std::any_of(args.begin() + 1, args.end(),
                           [flag](const char* a) { return std::strncmp(a, flag, std::strlen(flag)) == 0; });
    };
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=5";
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleave);
    if (!given("--benchmark_repetitions"))
        args.push_back(repetitions);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// The main of a paired benchmark program: runs the benchmarks with ours and
// the peer interleaved (five repetitions in random order unless the command
// line says otherwise), then prints the labelled ratios. cpuTime: compare
// the CPU time of the cases timed neither by real nor by manual time.
inline int RunWithRatios(int argc, char** argv, bool cpuTime = false)
{
    if (!InitializeInterleaved(argc, argv))
        return 1;
    RatioReporter reporter(cpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qembench
