// The poll area of a channel worker: the timeline report read into the
// figures, and the figures kept from one tick to the next.
#include "broadcast/lib/worker/ChannelPoll.h"

#include <QMutexLocker>

namespace bc {

void ChannelPoll::Reset()
{
    mFlatFrame = mLastFlatFrame = -1;
    mFrameId = mLastFrameId = -1;
    mLastPosition = -1;
    mField = mLastField = 0;
    mClipId = -1;
    mStalled = 0;
    mDepth = -1;
    mTlParams.Reset(false);
    mTimecode = mLastTimecode = -1;
    mVdcpLoopCount = 0;
    mVdcpSpeed = 0;
    mFlowUid = mLastFlowUid = OmekFlowUid(-1);
    mFlowPosition = -1.0;
}

bool ChannelPoll::ReadTimeline()
{
    QMutexLocker lock(&mCtx.mutex);
    OmekTlRequest request;
    request.variant = 0;
    OmekTlParameters& tl = mTlParams;
    tl.Reset(true);
    if (!mCtx.omek.GetTlParameters(request, tl))
        return false;
    mFlatFrame = tl.flatFrame;
    mField = tl.field;
    mClipId = tl.clipId;
    mFrameId = tl.frameId;
    mStalled = tl.stalled;
    mDepth = tl.depth;
    mChunk = tl.chunk;
    mVdcpLoopCount = tl.loopCount;
    mVdcpSpeed = tl.vdcpSpeed;
    mFlowUid = tl.flowUid;
    mFlowPosition = tl.flowPosition;
    return true;
}

bool ChannelPoll::Moved(int position) const
{
    return mFrameId != mLastFrameId || position != mLastPosition || mFlatFrame != mLastFlatFrame;
}

void ChannelPoll::EndTick(int position)
{
    mLastFlatFrame = mFlatFrame;
    mLastField = mField;
    mLastFrameId = mFrameId;
    mLastPosition = position;
    mLastFlowUid = mFlowUid;
}

}  // namespace bc
