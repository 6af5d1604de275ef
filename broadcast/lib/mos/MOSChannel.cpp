#include "broadcast/lib/mos/MOSChannel.h"

namespace bc {

MOSChannel::~MOSChannel() = default;

} // namespace bc
