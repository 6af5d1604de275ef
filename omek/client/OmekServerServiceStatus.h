// cms::OmekServerServiceStatus: the status record of one media-engine
// service (one channel of a video server) and of the client that holds it.
// It lives with the engine client, which fills it; the content system uses it.
#pragma once

#include <cstdint>
#include <string>

namespace cms {

struct OmekServerServiceStatus {
    // 1 the engine could not be asked, 2 nobody holds it, 3 held, 4 held by a
    // client that is gone (zombie).
    std::int32_t mStatusCode = 0;
    std::string mServerName;
    std::string mHostAddress;
    std::int32_t mPort = 0;
    std::int32_t mChannel = 0;
    // The client that holds the engine.
    std::string mUserName;
    std::string mSystemName;
    std::string mClientAddress;
    std::string mMessage;
    // "STOP (master)", "STOP (slave)", "RECORD" or "PLAY"; empty when not held.
    std::string mState;

    // The service as a content peer reports it (its "omek" answer): the
    // request's key, the peer, the engine's address and user, whether it
    // runs without error, is installed and enabled, its boards and first
    // port.
    std::string mKey;
    std::string mPeerId;
    std::string mPeerName;
    std::string mIp;
    std::string mUsername;
    bool mNoError = false;
    bool mInstalled = false;
    bool mEnabled = false;
    std::int32_t mNumberOfCards = 0;
    std::int32_t mStartPort = 0;
};

}  // namespace cms
