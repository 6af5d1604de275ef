#include "broadcast/lib/MOSChannel.h"

namespace bc {

MOSChannel::~MOSChannel() = default;

} // namespace bc
