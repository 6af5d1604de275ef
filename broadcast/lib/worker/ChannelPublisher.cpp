// The publishing area of a channel worker: the storage figures as the
// engine's channel status carries them.
#include "broadcast/lib/worker/ChannelPublisher.h"

#include <cmath>

namespace bc {

std::pair<std::int64_t, std::int64_t> ChannelPublisher::PublishedStorage(std::int64_t used, std::int64_t free,
                                                                    double threshold)
{
    // Figures the last check could not read, or a threshold that is no
    // number, say nothing about the disk: published as unknown.
    if (used < 0 || free < 0 || !std::isfinite(threshold))
        return {-1, -1};
    const std::int64_t total = used + free;
    const double rest = static_cast<double>(free) - static_cast<double>(total) * threshold;
    if (!std::isfinite(rest))
        return {total, -1};
    return {total, rest < 0 ? 0 : std::llround(rest)};
}

}  // namespace bc
