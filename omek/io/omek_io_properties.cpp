// The base form of OmekIo::CopyVideoProperties: a clip that stands in for
// another (a meta clip, the clip proxy, a writer fed from a reader) takes
// over the other clip's video facts.

#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"
#include "omek/io/omek_io.h"

#include <cstring>

bool OmekIo::CopyVideoProperties(const OmekIo* other)
{
    if (!other)
        return false;
    mPixel = other->mPixel;
    mRange = other->mRange;
    mMatrix = other->mMatrix;
    mColorformatIn = other->mColorformatIn;
    mAspectX = other->mAspectX;
    mAspectY = other->mAspectY;
    mX = other->mX;
    mY = other->mY;
    mFieldDominance = other->mFieldDominance;
    mFields = other->mFields;
    mBottomUp = other->mBottomUp;
    mLinePitch = other->mLinePitch;
    mDataOffset = other->mDataOffset;
    mDataSize = other->mDataSize;
    mVariableFrameSize = other->mVariableFrameSize;
    mTimeCode = other->mTimeCode;
    mUserBits = other->mUserBits;
    QemCore::CopyUtf8Field(mReelName, sizeof mReelName, other->mReelName,
                           strnlen(other->mReelName, sizeof other->mReelName));

    // The clip's own options win for the timecode sources and offset.
    if (!OmekOption("ltcsource", mLtcSource, mOptions))
        mLtcSource = other->mLtcSource;
    if (!OmekOption("vitcsource", mVitcSource, mOptions))
        mVitcSource = other->mVitcSource;
    if (!OmekOption("tcoffset", mTcOffset, mOptions))
        mTcOffset = other->mTcOffset;
    return true;
}
