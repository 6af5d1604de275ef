// The worker's notices to its client.
#include "broadcast/lib/worker/ChannelNotices.h"

namespace bc {

ChannelNotices::~ChannelNotices() = default;

}  // namespace bc
