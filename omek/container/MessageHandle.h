// The message handle of the shared-memory queue sink: the sink takes a free
// message of its ipcmq::MessageQueue, fills it with a frame and sends it, and
// gives back every message it does not send.
#pragma once

#include "qemcore/ipcmq/MessageQueue.h"

// Releases an owning message handle: a message that it still holds goes back
// to the free slots of its queue (the slot's owner becomes 0); an empty
// handle does nothing.
void releaseMessageHandle(ipcmq::MessagePtr handle);
