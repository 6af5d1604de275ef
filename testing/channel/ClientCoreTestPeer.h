// The areas of a running worker, for the tests whose subject is the worker
// itself (its notices, its slots against the engine, the steps it gives its
// areas) and that set up or read a state no slot, signal or query of the
// worker reaches, on the worker's thread. A test of one area's own logic
// builds that area on a ChannelContext instead.
#pragma once

#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

class ClientCoreTestPeer {
public:
    static ChannelSetup& Setup(ClientCore& core) { return core.mSetup; }
    static ChannelTransport& Transport(ClientCore& core) { return core.mTransport; }
    static ChannelPlayout& Playout(ClientCore& core) { return core.mPlayout; }
    static ChannelVtr& Vtr(ClientCore& core) { return core.mVtr; }
    static ChannelPoll& Poll(ClientCore& core) { return core.mPoll; }
    static ChannelPublisher& Publisher(ClientCore& core) { return core.mPublisher; }
    static ChannelRecorder& Recorder(ClientCore& core) { return core.mRecorder; }
    static ChannelTransformer& Transformer(ClientCore& core) { return core.mTransformer; }
};

}  // namespace bc
