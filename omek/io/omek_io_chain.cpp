// Clip chains: the primary ring of clips played one after another, the
// secondary clips layered on each, the audio chains, the clips' intervals on
// the timeline and the effect chain of a clip.

#include "omek/io/OmekIoLog.h"
#include "qemcore/OmekOption.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekEffect.h"

#include <cmath>

namespace {

bool AudioOnly(const OmekIo* clip)
{
    return clip->mHasAudio && !clip->mHasVideo;
}

// Frames a clip occupies on the timeline: its count at its speed, rounded to
// half frames.
double TimelineFrames(const OmekIo* clip)
{
    return std::floor(clip->mClipCount * 2 / std::fabs(clip->mClipSpeed) + 0.5) / 2;
}

// Clips of a chain: every primary clip and every clip of its secondary chain.
std::int64_t ChainCount(const OmekIo* head)
{
    std::int64_t count = 0;
    const OmekIo* p = head;
    do {
        for (const OmekIo* s = p; s; s = s->mSecondary)
            ++count;
        p = p->mSucc;
    } while (p && p != head);
    return count;
}

// An offset in frames from an option in frames, else from an option in
// nanoseconds at the head's rate.
int TimelineOffset(OmekIo* clip, const char* frameKey, const char* nsKey)
{
    const char* options = clip->mOptions;
    int frames = 0;
    if (OmekOption(frameKey, frames, options))
        return frames;
    if (std::string(frameKey) == "tloffset")
        OMEK_IO_ERROR("OmekIo::Append - missing \"tloffset\" option!");
    else
        OMEK_IO_ERROR("OmekIo::Append - missing \"tcoffset\" option!");
    std::int64_t ns = 0;
    if (!OmekOption(nsKey, ns, options)) {
        if (std::string(nsKey) == "nst")
            OMEK_IO_ERROR("OmekIo::Append - missing \"nst\" option!");
        else
            OMEK_IO_ERROR("OmekIo::Append - missing \"nsttcoffset\" option!");
        return 0;
    }
    if (ns < 0) {
        if (std::string(nsKey) == "nst")
            OMEK_IO_ERROR("OmekIo::Append - nst < 0");
        else
            OMEK_IO_ERROR("OmekIo::Append - nst_tc_offset < 0");
        return 0;
    }
    if (clip->mNstRate <= 0) {
        OMEK_IO_ERROR("OmekIo::Append - mNstRate <= 0");
        clip->mNstRate = 25;
    }
    return static_cast<int>(std::floor(static_cast<double>(ns) * 1e-9 * clip->mNstRate + 0.5));
}

}  // namespace

bool OmekIo::AppendClip(OmekIo* head, OmekIo* tail, OmekIo* clip)
{
    if (head)
        return head->AppendPrimaryClip(tail, clip);
    if (!tail && clip)
        return AppendSecondaryClip(clip);
    OMEK_IO_ERROR("OmekIo::AppendClip - invalid parameter(s)");
    return false;
}

bool OmekIo::AppendPrimaryClip(OmekIo* tail, OmekIo* clip)
{
    if (!tail && !clip)
        return true;
    if (!tail || !clip) {
        OMEK_IO_ERROR("OmekIo::AppendPrimaryClip - !pTail || !pClip");
        return false;
    }
    if (mPred && mPred != tail) {
        OMEK_IO_ERROR("OmekIo::AppendPrimaryClip - mPred && mPred != pTail");
        return false;
    }
    if (tail->mSucc && tail->mSucc != this) {
        OMEK_IO_ERROR("OmekIo::AppendPrimaryClip - pTail->mSucc && pTail->mSucc != this");
        return false;
    }
    clip->mPred = tail;
    clip->mSucc = this;
    tail->mSucc = clip;
    mPred = clip;
    return true;
}

bool OmekIo::AppendSecondaryClip(OmekIo* clip)
{
    if (!clip) {
        OMEK_IO_ERROR("OmekIo::AppendSecondaryClip - !pClip");
        return false;
    }
    if (mSecondary) {
        OMEK_IO_ERROR("OmekIo::AppendSecondaryClip - mSecondary");
        return false;
    }
    mSecondary = clip;
    return true;
}

bool OmekIo::Append(OmekIo* clip, bool secondary)
{
    if (!clip) {
        // This clip becomes the head of a chain.
        if (secondary)
            OMEK_IO_ERROR("OmekIo::Append - !pClip && secondary");
        if (mId == 0)
            mId = 1;
        if (mClipSpeed == 0) {
            OMEK_IO_ERROR("OmekIo::Append - !mClipSpeed");
            mClipSpeed = 1;
        }
        if (!AudioOnly(this)) {
            mRt.clipIn = 0;
            mRt.clipOut = TimelineFrames(this);
            mRt.frames = static_cast<int>(mRt.clipOut);
            mRt.inpoint = 0;
            mRt.outpoint = mRt.frames;
        }
        mRt.tlOffset = TimelineOffset(this, "tloffset", "nst");
        mRt.tcOffset = TimelineOffset(this, "tcoffset", "nsttcoffset");
        if (!AppendClip(this, nullptr, nullptr)) {
            OMEK_IO_ERROR("OmekIo::Append - !AppendClip( this, 0, 0 )");
            return false;
        }
        return true;
    }

    if (!mPred && mSucc) {
        OMEK_IO_ERROR("OmekIo::Append - !mPred && mSucc");
        return false;
    }
    if (clip->mId == 0)
        clip->mId = ChainCount(this) + 1;

    OmekIo* last = mPred ? mPred : this;  // the last primary clip
    if (secondary) {
        if (!AudioOnly(this)) {
            clip->mRt.clipIn = last->mRt.clipIn;
            clip->mRt.clipOut = last->mRt.clipOut;
        }
        OmekIo* end = last;
        while (end->mSecondary)
            end = end->mSecondary;
        if (!end->AppendClip(nullptr, nullptr, clip)) {
            OMEK_IO_ERROR("OmekIo::Append - !p->AppendClip( 0, 0, pClip )");
            return false;
        }
        return true;
    }

    if (clip->mClipSpeed == 0) {
        OMEK_IO_ERROR("OmekIo::Append - !pClip->mClipSpeed");
        clip->mClipSpeed = 1;
    }
    if (!AudioOnly(this)) {
        clip->mRt.clipIn = last->mRt.clipOut;
        clip->mRt.clipOut = clip->mRt.clipIn + TimelineFrames(clip);
        mRt.frames = static_cast<int>(clip->mRt.clipOut);
        mRt.outpoint = mRt.frames;
    }
    if (!clip->AppendClip(this, last, clip)) {
        if (mPred)
            OMEK_IO_ERROR("OmekIo::Append - !pClip->AppendClip( this, mPred, pClip )");
        else
            OMEK_IO_ERROR("OmekIo::Append - !pClip->AppendClip( this, this, pClip )");
        return false;
    }
    return true;
}

bool OmekIo::AppendAudio(OmekIo* clip, bool embedded)
{
    int render = 0;
    const bool toRender = clip && OmekOption("render", render, clip->mOptions) && render != 0;
    OmekIo*& stub = toRender ? mpRenderAudioStub : mpAudioStub;
    if (!stub) {
        if (!clip) {
            OMEK_IO_ERROR("OmekIo::AppendAudio - !rp_stub && !pClip");
            return false;
        }
        if (!clip->Append(nullptr, embedded)) {
            OMEK_IO_ERROR("OmekIo::AppendAudio - pClip->Append() failed");
            return false;
        }
        stub = clip;
    } else if (!stub->Append(clip, embedded)) {
        OMEK_IO_ERROR("OmekIo::AppendAudio - rp_stub->Append() failed");
        return false;
    }
    if (clip && !OmekOption("frequency", clip->mAudio.mFrequency, clip->mOptions)) {
        OMEK_IO_ERROR("OmekIo::AppendAudio - missing audio clip option 'frequency'");
        if (clip->mAudio.mFrequency == -1)
            clip->mAudio.mFrequency = 48000;
    }
    return true;
}

OmekIo* OmekIo::NextPrimaryClip(const OmekIo* head) const
{
    return mSucc == head ? nullptr : mSucc;
}

OmekIo* OmekIo::PrevPrimaryClip(const OmekIo* head) const
{
    return this == head ? nullptr : mPred;
}

bool OmekIo::ReplaceClip(OmekIo* old, OmekIo* replacement, OmekIo* parent)
{
    if (!old || !replacement)
        return false;
    // The replacement takes the old clip's place in the ring.
    if (old->mPred || old->mSucc) {
        OmekIo* pred = old->mPred == old ? replacement : old->mPred;
        OmekIo* succ = old->mSucc == old ? replacement : old->mSucc;
        replacement->mPred = pred;
        replacement->mSucc = succ;
        if (pred && pred != replacement)
            pred->mSucc = replacement;
        if (succ && succ != replacement)
            succ->mPred = replacement;
        old->mPred = nullptr;
        old->mSucc = nullptr;
    }
    if (parent)
        parent->mSecondary = replacement;
    replacement->mSecondary = old->mSecondary;
    old->mSecondary = nullptr;
    replacement->mRt = old->mRt;
    if (mRt.pCurrent == old)
        mRt.pCurrent = replacement;
    return true;
}

OmekIo* OmekIo::ResolvePosition(double position, OmekIo* hint)
{
    OmekIo* start = hint ? hint : this;
    OmekIo* p = start;
    for (;;) {
        if (position >= p->mRt.clipOut) {
            OmekIo* next = p->mSucc;
            if (!next || next == start) {
                OMEK_IO_ERROR("OmekIo::ResolvePosition - !p->mSucc || p->mSucc == p_hint");
                return nullptr;
            }
            if (next->mRt.clipIn < p->mRt.clipOut) {
                OMEK_IO_ERROR("OmekIo::ResolvePosition - p->mRt.clipOut > p->mSucc->mRt.clipIn");
                return nullptr;
            }
            if (next->mRt.clipIn > p->mRt.clipOut) {
                OMEK_IO_ERROR("OmekIo::ResolvePosition - p->mRt.clipOut < p->mSucc->mRt.clipIn");
                return nullptr;
            }
            p = next;
        } else if (position < p->mRt.clipIn) {
            OmekIo* prev = p->mPred;
            if (!prev || prev == start) {
                OMEK_IO_ERROR("OmekIo::ResolvePosition - !p->mPred || p->mPred == p_hint");
                return nullptr;
            }
            if (p->mRt.clipIn < prev->mRt.clipOut) {
                OMEK_IO_ERROR("OmekIo::ResolvePosition - p->mRt.clipIn < p->mPred->mRt.clipOut");
                return nullptr;
            }
            if (p->mRt.clipIn > prev->mRt.clipOut) {
                OMEK_IO_ERROR("OmekIo::ResolvePosition - p->mRt.clipIn > p->mPred->mRt.clipOut");
                return nullptr;
            }
            p = prev;
        } else {
            return p;
        }
    }
}

bool OmekIo::JumpTo(double position)
{
    if (!(mRt.inpoint <= position && position < mRt.outpoint)) {
        OMEK_IO_ERROR("OmekIo::JumpTo - !( mRt.inpoint <= framePosition && framePosition < mRt.outpoint )");
        return false;
    }
    mRt.position.position = position;
    mRt.position.valid = true;
    mRt.jumpRequested = true;
    return true;
}

bool OmekIo::AddEffect(OmekEffect* effect)
{
    if (!effect) {
        OMEK_IO_ERROR("OmekIo::AddEffect - !pEffect");
        return false;
    }
    if (!effect->IsValid()) {
        OMEK_IO_ERROR("OmekIo::AddEffect - pEffect->IsValid() failed");
        return false;
    }
    std::lock_guard<std::mutex> guard(mEffectLock);
    if (!mpEffect) {
        mpEffect = effect;
        return true;
    }
    if (!mpEffect->Append(effect)) {
        OMEK_IO_ERROR("OmekIo::AddEffect - mpEffect->Append() failed");
        return false;
    }
    return true;
}

bool OmekIo::SetEffect(OmekEffect* effect)
{
    OmekEffect* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(mEffectLock);
        old = mpEffect;
        mpEffect = effect;
    }
    if (old)
        old->Unlink();
    return true;
}

OmekEffect* OmekIo::LinkEffects()
{
    std::lock_guard<std::mutex> guard(mEffectLock);
    if (!mpEffect)
        return nullptr;
    OmekEffect* linked = mpEffect->Link();
    if (!linked)
        OMEK_IO_ERROR("OmekIo::LinkEffects - mpEffect->Link() failed");
    return linked;
}
