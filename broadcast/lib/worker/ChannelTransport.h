// bc::ChannelTransport: the transport area of a channel worker. It owns
// what play, stop and seek keep beside the run state: the shuttle flag of
// list play-out, the speed play-out runs at, the position a stop goes back
// to, whether a scrub follow-up is pending, and the VDCP status line.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"

#include <QString>

#include <cstdint>

namespace bc {

class ChannelTransport {
public:
    explicit ChannelTransport(ChannelContext& context) : mCtx(context) {}
    ChannelTransport(const ChannelTransport&) = delete;
    ChannelTransport& operator=(const ChannelTransport&) = delete;

    // The state of a new connection: no stop position, no VDCP line.
    void Reset()
    {
        mStopPosition = -1;
        mVdcpInfo.clear();
        mLastVdcpInfo.clear();
    }

    bool mShuttle = false;
    double mPlayoutSpeed = 1.0;
    std::int64_t mStopPosition = -1;
    bool mScrubFollowUp = false;
    QString mVdcpInfo;
    QString mLastVdcpInfo;

private:
    ChannelContext& mCtx;
};

}  // namespace bc
