// bc::ChannelVtr: the VTR area of a channel worker. It owns what the worker
// knows of the VTR on the channel's RS-422 port: the deck's position and
// its timecode flags, the in and out points, the status bytes of the last
// poll, a tape inserted while recording, and the four flags of a VTR edit
// (prepared, armed, cued, started).
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"

#include <cstdint>
#include <vector>

namespace bc {

class ChannelVtr {
public:
    explicit ChannelVtr(ChannelContext& context) : mCtx(context) {}
    ChannelVtr(const ChannelVtr&) = delete;
    ChannelVtr& operator=(const ChannelVtr&) = delete;

    std::int64_t mVtrPosition = -1;
    std::int64_t mLastVtrPosition = -1;
    int mVtrPositionFlags = -1;
    int mVtrIn = -1;
    int mVtrOut = -1;
    std::vector<int> mVtrStatus = std::vector<int>(16, -1);
    bool mTapeInsertedPending = false;
    bool mAutoEditFlags[4] = {false, false, false, false};

private:
    ChannelContext& mCtx;
};

}  // namespace bc
