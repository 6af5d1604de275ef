// OmekIo::DisplayPending: the frames a chain head is due to show next, one
// description per field and layered clip; and the text form of the
// playback settings of the meta clips.

#include "omek/io/OmekDisplayInfo.h"
#include "omek/io/omek_io.h"
#include "omek/io/OmekIoLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#define DISPLAY_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IO_SOURCE "OmekIo::DisplayPending - " text)

namespace {

constexpr double Epsilon = 0.000001;
constexpr int DefaultBufferSize = 0x1030000;
constexpr int DpxArriBayerPixel = 159;
constexpr int MaxFields = 2;

// Keeps a position inside the timeline [0, frames).
double ClampToTimeline(double position, int frames, bool wanted)
{
    if (position >= frames) {
        if (wanted)
            DISPLAY_ERROR("wanted_position >= mRt.frames");
        else
            DISPLAY_ERROR("current_position >= mRt.frames");
        return frames - Epsilon;
    }
    if (position < 0) {
        if (wanted)
            DISPLAY_ERROR("wanted_position < 0");
        else
            DISPLAY_ERROR("current_position < 0");
        return 0;
    }
    return position;
}

int BufferSize(OmekIo* clip, int minBufferSize)
{
    int size = clip->mLimit < 1 ? DefaultBufferSize : clip->mLimit;
    const char* key = clip->GetTypeKey();
    key = key ? key : "";
    if (clip->mRender && (std::strcmp(key, "WMV") == 0 || std::strcmp(key, "MOV") == 0 || std::strcmp(key, "DV") == 0))
        size = clip->mDataSize;
    int pixel = 0;
    int x = 0;
    int y = 0;
    if (std::strcmp(key, "DPX") == 0 && OmekOption("pixel", pixel, clip->mOptions) && pixel == DpxArriBayerPixel &&
        OmekOption("x", x, clip->mOptions) && OmekOption("y", y, clip->mOptions) && x > 0 && y > 0) {
        const long long needed = static_cast<long long>(x) * 2 * y + 0x30000;
        size = static_cast<int>(std::min<long long>(std::max<long long>(size, needed), 0x7FFFFFFF));
    }
    return std::max(size, minBufferSize);
}

// Positions of both fields inside the clip, and its file's frame number.
void PlaceInClip(OmekDisplayInfo& info, OmekIo* clip, double fieldPosition, double speed)
{
    const double interval = clip->mRt.clipOut - clip->mRt.clipIn;
    const double rate = interval > 0 ? clip->mClipCount / interval : 0;  // clip frames per timeline frame
    info.positionF1 = rate * (std::floor(fieldPosition) - clip->mRt.clipIn);
    info.positionF2 = info.positionF1 + rate * speed * 0.5;
    if (info.positionF1 < 0) {
        DISPLAY_ERROR("p_info->positionF1 < 0");
        info.positionF1 = 0;
    } else if (info.positionF1 >= clip->mClipCount) {
        DISPLAY_ERROR("p_info->positionF1 >= p->mClipCount");
        info.positionF1 = clip->mClipCount - Epsilon;
    }
    if (info.positionF2 < 0) {
        DISPLAY_ERROR("p_info->positionF2 < 0");
        info.positionF2 = 0;
    } else if (info.positionF2 >= clip->mClipCount) {
        DISPLAY_ERROR("p_info->positionF2 >= p->mClipCount");
        info.positionF2 = clip->mClipCount - Epsilon;
    }
    const double start = std::floor(clip->mClipStart);
    info.clipFrame = static_cast<int>(std::floor(clip->mClipStart + info.positionF1) - start);
    const int bound = static_cast<int>(std::ceil(clip->mClipStart + clip->mClipCount) - start);
    if (info.clipFrame < 0) {
        DISPLAY_ERROR("p_info->clipFrame < 0");
        info.clipFrame = 0;
    } else if (info.clipFrame >= bound) {
        DISPLAY_ERROR("p_info->clipFrame >= static_cast<int>(ceil( p->mClipStart + p->mClipCount ) - floor( "
                      "p->mClipStart ))");
        info.clipFrame = bound - 1;
    }
}

}  // namespace

bool OmekIo::DisplayPending(OmekDisplayInfo* info, int maxFields, int* fields, int* layers, double* speed,
                            bool* endReached, int minBufferSize)
{
    if (!info || !fields || !layers || !speed || !endReached) {
        DISPLAY_ERROR("invalid parameter(s)");
        return false;
    }
    *endReached = false;
    const double playSpeed = mRt.playSpeed;

    bool jump = mRt.jumpRequested;
    double current = mRt.position.position;
    if (!mRt.position.valid) {
        if (playSpeed > 0)
            current = mRt.inpoint;
        else if (playSpeed < 0)
            current = mRt.outpoint - 1;
        else
            return false;
        jump = true;
    }
    current = ClampToTimeline(current, mRt.frames, false);
    mRt.position.position = current;
    mRt.position.valid = true;

    if (mNstRate != 0)
        mRt.position.fps = mNstRate;
    else
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_TIMELINE_POSITION_SOURCE "OmekTimelinePosition::SetFps - !fps");

    if (!jump && playSpeed != 0) {
        double wanted = current + playSpeed;
        if (wanted < mRt.inpoint || wanted >= mRt.outpoint) {
            const bool looping = mRt.stopAtEnds != 1;
            if (playSpeed > 0) {
                if (looping || current < mRt.inpoint) {
                    wanted = mRt.inpoint;
                } else {
                    wanted = mRt.outpoint - 1;
                    if (current >= wanted) {
                        *endReached = true;
                        return false;
                    }
                }
            } else if (looping || current >= mRt.outpoint) {
                wanted = mRt.outpoint - 1;
            } else if (current >= mRt.inpoint + 1) {
                wanted = mRt.inpoint;
            } else {
                *endReached = true;
                return false;
            }
        }
        mRt.position.position = ClampToTimeline(wanted, mRt.frames, true);
        mRt.position.valid = true;
    }

    *speed = playSpeed;
    *layers = 0;
    if (playSpeed == 0 && !jump) {
        *fields = 0;
        return false;
    }
    if (!mRt.position.valid) {
        DISPLAY_ERROR("mRt.position.IsValid() failed");
        *fields = 0;
        *endReached = true;
        return false;
    }
    const double position = mRt.position.position;
    OmekIo* clip = ResolvePosition(std::floor(position), mRt.pCurrent);
    if (!clip) {
        DISPLAY_ERROR("ResolvePosition() failed");
        mRt.pCurrent = nullptr;
        *fields = 0;
        *endReached = true;
        return false;
    }
    mRt.pCurrent = clip;

    OmekIo* layerClips[OmekDisplayInfo::MaxLayers];
    int layerCount = 0;
    bool render = false;
    for (OmekIo* p = clip; p && layerCount < OmekDisplayInfo::MaxLayers; p = p->mSecondary) {
        layerClips[layerCount++] = p;
        render = render || p->mRender;
    }

    // Fields due before the clip or the play range ends; worked out in
    // floating point, as a very slow speed gives a huge count.
    double due = 1;
    if (playSpeed > 0) {
        if (position >= mRt.inpoint && position < mRt.outpoint)
            due = std::trunc((std::min(clip->mRt.clipOut, mRt.outpoint) - Epsilon - position) / playSpeed) + 1;
    } else if (playSpeed < 0) {
        if (position > mRt.inpoint && position <= mRt.outpoint)
            due = 1 - std::trunc((position - std::max(clip->mRt.clipIn, mRt.inpoint)) / playSpeed);
    }
    int count = due >= MaxFields ? MaxFields : 1;
    if (render)
        count = 1;
    if (maxFields > 0 && maxFields < count)
        count = maxFields;
    count = std::clamp(count, 1, MaxFields);

    for (int field = 0; field < count; ++field) {
        const double fieldPosition = position + playSpeed * field;
        mRt.position.position = fieldPosition;
        for (int layer = 0; layer < layerCount; ++layer) {
            OmekIo* p = layerClips[layer];
            OmekDisplayInfo& d = info[field * OmekDisplayInfo::MaxLayers + layer];
            d = OmekDisplayInfo();
            d.head = this;
            d.clip = p;
            d.speed = playSpeed;
            d.layer = layer;
            d.layers = layerCount;
            d.headId = static_cast<int>(mId);
            d.headTrack = mTrack;
            d.clipId = static_cast<int>(p->mId);
            d.clipTrack = p->mTrack;
            d.position = mRt.position;
            d.bufferSize = BufferSize(p, minBufferSize);
            PlaceInClip(d, p, fieldPosition, playSpeed);
        }
    }

    *fields = count;
    *layers = layerCount;
    if (jump) {
        mRt.jumpRequested = false;
        if (mRt.position.mode >= 1 && mRt.position.mode <= 4)
            mRt.position.mode = 0;
    }
    return true;
}

std::string OmekIo::PlaySettings::ToString() const
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "mIsForward %d, mAbsSpeed %g, mIsFrameAccurate %d, mIsContinuousPlay %d, mAudioMayBeSkipped %d, "
                  "mAncMayBeSkipped %d, mSettingsAreValid %d",
                  mIsForward, mAbsSpeed, mIsFrameAccurate, mIsContinuousPlay, mAudioMayBeSkipped, mAncMayBeSkipped,
                  mSettingsAreValid);
    return text;
}
