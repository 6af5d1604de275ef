// Ring-log statistics: durations and rates of frame loads and saves, queue
// depths and drops, and how busy the file transfers were: active and idle
// time, the rate while active, and for how long how many transfers ran at
// once.
#include "qeminfo/qeminfo_private.h"
#include "qeminfo/qeminfo_ring.h"

#include <algorithm>
#include <new>

namespace {

// One slot per depth from 0 to 31. Time spent deeper is missing from the table but still counts in
// the maximum and the averages, so the printed time sum can then lie below the active time.
constexpr int kDepthTable = 32;

void Intake(qeminfo_transfer_stats& s, double duration)
{
    // A count of 0 makes the first duration both minimum and maximum, so the count may only go up
    // at the end.
    if (s.count == 0 || duration < s.minDuration)
        s.minDuration = duration;
    if (s.count == 0 || duration > s.maxDuration)
        s.maxDuration = duration;
    s.sumDuration += duration;
    ++s.count;
}

// The activity analysis of one interval list.
void Activity(qeminfo_report& file, std::vector<qeminfo_interval>& list)
{
    if (list.empty())
        return;
    // Serials are given out while the log is walked newest first, so the higher serial is the
    // older record, and on equal starts the older transfer comes first.
    std::stable_sort(list.begin(), list.end(), [](const qeminfo_interval& a, const qeminfo_interval& b) {
        return a.start < b.start || (a.start == b.start && a.serial > b.serial);
    });
    double active = 0, idle = 0, integral = 0;
    double atDepth[kDepthTable] = {};
    int maxDepth = 0;
    std::int64_t bytes = 0;
    std::vector<double> starts, ends, cuts;
    for (std::size_t i = 0; i < list.size();) {
        // A run: every following transfer that starts before the run ends.
        const double runStart = list[i].start;
        double runEnd = list[i].end;
        std::size_t j = i;
        // The end moves out as longer transfers join. The comparison is strict: a transfer that
        // starts exactly at the end opens a new run after a gap of 0. The j == i test admits the
        // first transfer, so the outer loop moves on each time.
        for (; j < list.size() && (j == i || list[j].start < runEnd); ++j) {
            runEnd = std::max(runEnd, list[j].end);
            bytes += list[j].bytes;
        }
        active += runEnd - runStart;
        // Idle time is counted between runs only, not before the first or after the last.
        if (j < list.size())
            idle += list[j].start - runEnd;
        // Cut the run at every start and end; on each piece the depth is
        // the number of transfers that cover it.
        starts.clear();
        ends.clear();
        for (std::size_t k = i; k < j; ++k) {
            starts.push_back(list[k].start);
            ends.push_back(list[k].end);
        }
        std::sort(starts.begin(), starts.end());
        std::sort(ends.begin(), ends.end());
        cuts = starts;
        cuts.insert(cuts.end(), ends.begin(), ends.end());
        std::sort(cuts.begin(), cuts.end());
        // Equal times would give pieces of length zero.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::size_t begun = 0, ended = 0;
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double t = cuts[c], m = cuts[c + 1];
            // All lists are sorted, so both counts only move forward. A start at t counts as begun
            // and an end at t as over: transfers 0 to 2 and 1 to 3 give the cuts 0, 1, 2, 3 and
            // the depths 1, 2, 1.
            while (begun < starts.size() && starts[begun] <= t)
                ++begun;
            while (ended < ends.size() && ends[ended] <= t)
                ++ended;
            const int k = static_cast<int>(begun - ended);
            if (k < kDepthTable)
                atDepth[k] += m - t;
            maxDepth = std::max(maxDepth, k);
            // Depth times seconds, the basis of both average depths; the two transfers above give
            // 4 over 3 active seconds.
            integral += k * (m - t);
        }
        i = j;
    }
    const double overall = active + idle;
    if (!(idle >= 0 && active > 0))
        return;
    const double mb = static_cast<double>(bytes) * 1e-6;
    // Three transfers of 10 MB at 0 to 2, 1 to 3 and 4 to 5 s are active for 4 s and idle for 1 s:
    // active 80% at 7.5, idle 20%, overall 6 MB/s. Their depth is 1.000 overall, 1.250 while
    // active and 2 at most.
    file.Printf("\t\tactive %.1f%% at %.1f [MB/s], idle %.1f%%, overall %.1f [MB/s]\n", active * 100 / overall,
                mb / active, idle * 100 / overall, mb / overall);
    file.Printf("\t\tfile queue depth overall / active / max:  %.3f  %.3f  %d  [#]\n", integral / overall,
                integral / active, maxDepth);
    file.Printf("\t\tfile queue depth:time:");
    double sum = 0;
    for (int k = 0; k < kDepthTable; ++k) {
        if (atDepth[k] > 0) {
            file.Printf("  %d:%.1f", k, atDepth[k]);
            sum += atDepth[k];
        }
    }
    file.Printf("  [#]:[s]\n");
    file.Printf("\t\tfile queue depth time sum %.1f [s], active %.1f [s]\n", sum, active);
}

void TransferText(qeminfo_report& file, qeminfo_transfer_stats& s, const char* heading, const char* verb)
{
    if (s.count == 0)
        return;
    file.Printf("\n%s statistics:\n", heading);
    file.Printf("%d frames %s, min / avg / max:  %.3f  %.3f  %.3f  [ms]\n", s.count, verb, s.minDuration * 1000,
                s.sumDuration / s.count * 1000, s.maxDuration * 1000);
    // The average is all bytes over all durations, not the mean of the single rates. Overlapping
    // durations add up here: two transfers of 10 MB over the same 2 s give 5 MB/s, while Activity
    // reports 10.
    if (s.totalBytes > 0 && s.totalDuration > 0)
        file.Printf("\t\tmin / avg / max:  %g  %g  %g  [MB/s]\n", s.minRate * 1e-6,
                    static_cast<double>(s.totalBytes) / s.totalDuration * 1e-6, s.maxRate * 1e-6);
    Activity(file, s.intervals);
}

}  // namespace

void qeminfo_stats_reset(qeminfo_ring_stats* stats)
{
    *stats = qeminfo_ring_stats();
}

void qeminfo_stats_transfer(qeminfo_ring_stats* stats, qeminfo_report& file, bool save, double duration,
                            std::int32_t bytes, std::uint64_t startCounter, std::uint64_t endCounter,
                            std::uint64_t frequency, std::int32_t layoutVersion)
{
    qeminfo_transfer_stats& s = save ? stats->save : stats->load;
    Intake(s, duration);
    // The transfer already counts for the durations; only those that pass this test enter the
    // rates and the activity analysis.
    if (!(bytes >= QEMINFO_FULL_FRAME_BYTES && duration > 0 && layoutVersion > 0))
        return;
    const double rate = bytes / duration;
    // A minimum of zero or less is taken as not yet set.
    if (s.minRate <= 0 || s.minRate > rate)
        s.minRate = rate;
    if (rate > s.maxRate)
        s.maxRate = rate;
    s.totalBytes += bytes;
    s.totalDuration += duration;
    const double f = frequency ? static_cast<double>(frequency) : 1.0;
    qeminfo_interval interval;
    interval.start = static_cast<double>(startCounter) / f;
    interval.end = static_cast<double>(endCounter) / f;
    interval.bytes = bytes;
    // Loads and saves share the numbering, and an interval refused below uses up its number too;
    // only the order matters.
    interval.serial = stats->serial++;
    // A positive duration does not ensure this, since above 2^53 neighbouring counter values can
    // become the same double. Activity needs an end after the start; the rates above keep the
    // transfer.
    if (!(interval.end > interval.start)) {
        file.Printf("inconsistent time stamps\n");
        return;
    }
    try {
        s.intervals.push_back(interval);
    } catch (const std::bad_alloc&) {
        // The dump goes on; only the activity analysis lacks this transfer.
        QEMINFO_LOG(QemCore::LogError, "no memory for the transfer intervals of a ring log");
        file.Printf("memory allocation error\n");
    }
}

void qeminfo_stats_queue_depth(qeminfo_ring_stats* stats, double duration, std::uint32_t value)
{
    // Only the lowest byte, b0 in Record, enters the depth statistics.
    const int depth = static_cast<int>(value & 0xff);
    if (stats->depthCount == 0 || depth < stats->minDepth)
        stats->minDepth = depth;
    if (stats->depthCount == 0 || depth > stats->maxDepth)
        stats->maxDepth = depth;
    if (stats->depthCount == 0 || duration < stats->minDepthDuration)
        stats->minDepthDuration = duration;
    if (stats->depthCount == 0 || duration > stats->maxDepthDuration)
        stats->maxDepthDuration = duration;
    stats->sumDepth += depth;
    stats->sumDepthDuration += duration;
    ++stats->depthCount;
}

void qeminfo_stats_drop(qeminfo_ring_stats* stats)
{
    ++stats->drops;
}

// A group without entries prints nothing. The interval lists are sorted in place on the way, so
// their order of arrival is lost afterwards.
void qeminfo_print_statistics(qeminfo_report& file, qeminfo_ring_stats* stats)
{
    TransferText(file, stats->load, "Load", "loaded");
    TransferText(file, stats->save, "Save", "saved");
    if (stats->depthCount > 0) {
        file.Printf("\nOpenML Queue Depth statistics:\n");
        file.Printf("%d events logged, min / avg / max:  %.3f  %.3f  %.3f  [ms]\n", stats->depthCount,
                    stats->minDepthDuration * 1000, stats->sumDepthDuration / stats->depthCount * 1000,
                    stats->maxDepthDuration * 1000);
        file.Printf("\t\tmin / avg / max:  %d  %.3f  %d  [#]\n", stats->minDepth,
                    static_cast<double>(stats->sumDepth) / stats->depthCount, stats->maxDepth);
    }
    if (stats->drops > 0) {
        file.Printf("\nDrop statistics:\n");
        file.Printf("%d events logged\n", stats->drops);
    }
}
