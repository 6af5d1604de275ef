// The statistics of one ring-log dump: load, save, queue-depth and drop
// events collected while the records are walked, and their text.
#pragma once

#include "qeminfo/qeminfo.h"

#include <cstdint>
#include <vector>

// One full-frame transfer in seconds of the writer's counter.
struct qeminfo_interval {
    double start = 0;
    double end = 0;
    std::int32_t bytes = 0;
    // Order of intake: of two transfers that start at once, the one taken
    // in later stands first.
    std::uint64_t serial = 0;
};

struct qeminfo_transfer_stats {
    int count = 0;
    double minDuration = 0;
    double maxDuration = 0;
    double sumDuration = 0;
    // Full-frame transfers: rates in bytes per second.
    double minRate = 0;
    double maxRate = 0;
    std::int64_t totalBytes = 0;
    double totalDuration = 0;
    std::vector<qeminfo_interval> intervals;
};

struct qeminfo_ring_stats {
    qeminfo_transfer_stats load;
    qeminfo_transfer_stats save;
    int depthCount = 0;
    int minDepth = 0;
    int maxDepth = 0;
    std::int64_t sumDepth = 0;
    double minDepthDuration = 0;
    double maxDepthDuration = 0;
    double sumDepthDuration = 0;
    int drops = 0;
    std::uint64_t serial = 0;
};

// The smallest load or save that counts as a full frame.
constexpr std::int32_t QEMINFO_FULL_FRAME_BYTES = 691200;

void qeminfo_stats_reset(qeminfo_ring_stats* stats);
// A load (save false) or save record: its duration in seconds, its byte
// count, its counters, the section's frequency (0: 1) and layout version.
// Problems with the interval go to file.
void qeminfo_stats_transfer(qeminfo_ring_stats* stats, qeminfo_report& file, bool save, double duration,
                            std::int32_t bytes, std::uint64_t startCounter, std::uint64_t endCounter,
                            std::uint64_t frequency, std::int32_t layoutVersion);
void qeminfo_stats_queue_depth(qeminfo_ring_stats* stats, double duration, std::uint32_t value);
void qeminfo_stats_drop(qeminfo_ring_stats* stats);
void qeminfo_print_statistics(qeminfo_report& file, qeminfo_ring_stats* stats);
