// The playlist as one timeline: items follow each other without gaps, each
// lasting its play length. Sums run in 64 bits and results wrap to the
// 32-bit playlist frames as the clip rules do, so that values from any
// document never overflow.
#include "broadcast/lib/values/ClipMath.h"
#include "broadcast/lib/values/Playlist.h"

#include <algorithm>

namespace bc {

using clipmath::Wrap32;

namespace {

// The out point is exclusive: an effective inpoint of 100 and an out point of 150 give 50 source
// frames.
std::int32_t SourceLength(const ClipParameter& clip)
{
    return Wrap32(static_cast<std::int64_t>(clip.GetVideoOutpoint(true)) - EffectiveInpoint(clip));
}

}  // namespace

// Source frames and play frames are separate units. Sums along the timeline use this length, while
// SourceLength serves for comparisons inside the clip.
std::int32_t PlayLength(const ClipParameter& clip)
{
    return clip.FramesToPlayFrames(SourceLength(clip));
}

// Adds up the play lengths before index on each call, so the cost grows with the index. A negative
// index gives 0 and one past the end gives the total: for lengths 100, 50 and 75, index 2 gives
// 150 and index 9 gives 225.
std::int64_t Playlist::StartOf(std::int32_t index) const
{
    std::int64_t start = 0;
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), mItems.size());
    for (std::size_t i = 0; i < end; ++i)
        start += PlayLength(mItems[i].mClip);
    return start;
}

std::int64_t Playlist::TotalLength() const
{
    return StartOf(GetCount());
}

// The region is half open, lo included and hi excluded. A negative point counts as unset and
// stands for the start or the end of the playlist.
void Playlist::RegionBounds(std::int64_t& lo, std::int64_t& hi) const
{
    lo = std::max(mInPoint, 0);
    hi = mOutPoint >= 0 ? mOutPoint : TotalLength();
}

// Moves position to the nearest frame of the region: for 100..200, 40 becomes 100 and 250 becomes
// 199. At position 0 of an empty playlist hi - 1 is -1, and the call fails with position
// unchanged.
bool Playlist::ClampToRegion(std::int32_t& position, std::int64_t& lo, std::int64_t& hi) const
{
    RegionBounds(lo, hi);
    std::int64_t p = position;
    if (p < lo)
        p = lo;
    else if (p >= hi)
        p = hi - 1;
    if (p < 0)
        return false;
    position = Wrap32(p);
    return true;
}

// ---- Positions and region

std::int32_t Playlist::GetPosition(std::int32_t index, std::int32_t offset) const
{
    if (index < 0)
        return 0;
    // GetDuration relies on this case: it passes the count as index to get the total length.
    if (index >= GetCount())
        return Wrap32(TotalLength());
    const ClipParameter& clip = mItems[static_cast<std::size_t>(index)].mClip;
    return Wrap32(StartOf(index) + clip.FramesToPlayFrames(offset));
}

std::int32_t Playlist::GetDuration() const
{
    return GetPosition(GetCount(), 0);
}

std::int32_t Playlist::GetCurrentPosition() const
{
    if (mCurrentIndex < 0)
        return 0;
    if (mCurrentIndex >= GetCount())
        return Wrap32(TotalLength());
    const ClipParameter& clip = mItems[static_cast<std::size_t>(mCurrentIndex)].mClip;
    const std::int64_t start = StartOf(mCurrentIndex);
    // k is how far mFrame has run past the clip's first frame, in source frames. With an effective
    // inpoint of 100, a start index of 0 and frame 130 it is 30.
    const std::int64_t k = static_cast<std::int64_t>(clip.mFrame) -
                           (static_cast<std::int64_t>(EffectiveInpoint(clip)) + clip.GetStartIndex(true));
    // A frame outside the clip counts as the item's start. k equal to the length is accepted and
    // stands for the end of the item.
    if (k > 0 && k <= SourceLength(clip))
        return Wrap32(start + clip.FramesToPlayFrames(static_cast<std::int32_t>(k)));
    return Wrap32(start);
}

std::int32_t Playlist::GetRegionDuration() const
{
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    RegionBounds(lo, hi);
    return Wrap32(hi - lo);
}

void Playlist::SetRegion(std::int32_t in, std::int32_t out)
{
    // The order of the points matters only when both are set, because a negative one leaves its
    // side open.
    if (in < 0 || out < 0 || in < out) {
        mInPoint = in;
        // An unchanged in point shows that the out point was the one moved. From a region of
        // 100..200 in a playlist of 300 frames, (100, 50) gives 0..50 and (250, 200) gives
        // 250..300.
        mOutPoint = out;
    } else if (in == mInPoint) {
        // The out point was moved before the in point.
        mInPoint = 0;
        mOutPoint = out;
    } else {
        // The in point was moved behind the out point.
        mInPoint = in;
        mOutPoint = GetDuration();
    }
    ValidateRegion();
}

// Points outside the playlist are unset one by one before the region is tested for emptiness,
// since unsetting one changes the bounds. With a total of 300, 100..400 becomes 100 to the end,
// while an in point of 300 with no out point leaves nothing and clears both.
void Playlist::ValidateRegion()
{
    const std::int64_t total = TotalLength();
    if (mInPoint < 0 || mInPoint > total)
        mInPoint = -1;
    if (mOutPoint < 0 || mOutPoint > total)
        mOutPoint = -1;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    RegionBounds(lo, hi);
    if (lo >= hi) {
        mInPoint = -1;
        mOutPoint = -1;
    }
}

// position is a copy, so clamping it does not show at the caller; start and end are written only
// on success. With lengths 100, 50 and 75, region 120..200 and position 130, the second item spans
// 100..150 and the answer is 120..150.
bool Playlist::GetItemRangeAt(std::int32_t position, std::int32_t& start, std::int32_t& end) const
{
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (!ClampToRegion(position, lo, hi))
        return false;
    std::int64_t d = 0;
    for (const PlaylistItem& item : mItems) {
        const std::int64_t g = d + PlayLength(item.mClip);
        // The half-open test gives a boundary frame to the later item and passes over items of
        // length zero.
        if (d <= position && position < g) {
            start = Wrap32(std::max(lo, d));
            end = Wrap32(std::min(g, hi));
            return true;
        }
        d = g;
    }
    return false;
}

bool Playlist::IsItemReady(const ClipParameter* clip) const
{
    if (!clip)
        return false;
    // Without a running order the clip's own flag decides; otherwise the trigger of the item it
    // refers to does.
    if (mRunningOrder == mos::MosRunningOrder())
        return clip->mReadyWithoutRunningOrder;
    const mos::MosStory& story = mRunningOrder.FindStory(clip->mMosItemRef.GetStoryId());
    return story.FindItem(clip->mMosItemRef.GetItemId()).trigger == mos::TriggerManual;
}

// A block runs from a ready item up to the next ready one, and the first item opens a block
// whether ready or not. With lengths 100, 50 and 75 and only the third item ready, position 120
// gives 0..150, cut to the region.
bool Playlist::GetBlockRangeAt(std::int32_t position, std::int32_t& start, std::int32_t& end) const
{
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (!ClampToRegion(position, lo, hi))
        return false;
    // Whether each item starts a block, asked once per item.
    const bool emptyOrder = mRunningOrder == mos::MosRunningOrder();
    const auto ready = [&](std::size_t i) {
        const ClipParameter& clip = mItems[i].mClip;
        if (emptyOrder)
            return clip.mReadyWithoutRunningOrder;
        return IsItemReady(&clip);
    };
    std::int64_t sum = 0;
    std::int64_t blockStart = 0;
    bool nextReady = !mItems.empty() && ready(0);
    for (std::size_t i = 0; i < mItems.size(); ++i) {
        const bool thisReady = nextReady;
        if (i > 0 && thisReady)
            blockStart = sum;
        sum += PlayLength(mItems[i].mClip);
        const bool last = i + 1 == mItems.size();
        nextReady = !last && ready(i + 1);
        // The position is tested only where a block closes, because sum is the block's end only
        // there.
        if ((last || nextReady) && blockStart <= position && position < sum) {
            start = Wrap32(std::max(lo, blockStart));
            end = Wrap32(std::min(sum, hi));
            return true;
        }
    }
    return false;
}

// Each item's end is the next one's start. The positions are stored in the clips, so setting a
// clip's in or out point directly does not move them until this runs.
void Playlist::UpdateItemPositions()
{
    std::int64_t start = 0;
    for (PlaylistItem& item : mItems) {
        const std::int64_t end = start + PlayLength(item.mClip);
        item.mClip.mTimelineStart = Wrap32(start);
        item.mClip.mTimelineEnd = Wrap32(end);
        start = end;
    }
}

void Playlist::InsertClipsAtPosition(const QList<ClipParameter>& clips, std::int32_t position)
{
    if (position < GetDuration()) {
        std::int32_t k = 0;
        std::int64_t itemStart = 0;  // GetPosition (i, 0), summed as the walk goes
        for (std::int32_t i = 0; i < GetCount(); ++i) {
            k = i;
            const std::int32_t start = Wrap32(itemStart);
            const ClipParameter& clip = mItems[static_cast<std::size_t>(i)].mClip;
            itemStart += PlayLength(clip);
            const std::int32_t in = EffectiveInpoint(clip);
            const std::int64_t length = static_cast<std::int64_t>(clip.GetVideoOutpoint(true)) - in;
            // Strictly inside an item. For an item at 0 with source frames 10..110, position 40
            // splits at 50: the first part keeps 10..50, the second gets 50..110 and the new clips
            // go between them.
            if (start < position && position < start + length) {
                // Split: the offset counts one to one as source frames.
                const std::int32_t split = Wrap32(static_cast<std::int64_t>(in) + (static_cast<std::int64_t>(position) - start));
                ClipParameter second = clip;  // a copy: the insert below moves the items
                second.mVideoInpoint = split;
                mItems[static_cast<std::size_t>(i)].mClip.mVideoOutpoint = split;
                InsertItem(second, k + 1, true);
                // Steps past the first half, so the new clips are inserted in front of the second.
                ++k;
                break;
            }
            // On an item's first frame nothing is split, and the clips go in front of that item.
            if (position == start)
                break;
        }
        // Raising k with each insertion keeps the clips in their given order.
        for (const ClipParameter& clip : clips)
            InsertItem(clip, k++, false);
    } else {
        for (const ClipParameter& clip : clips)
            AppendItem(clip, false);
    }
    UpdateItemPositions();
}

// ---- Flow item uids

std::int32_t Playlist::IndexOfUid(OmekFlowUid uid) const
{
    // An item is found by the uid of its clip or by that of the black belonging to it.
    for (std::size_t i = 0; i < mItems.size(); ++i) {
        const ClipParameter& clip = mItems[i].mClip;
        if (clip.mFlowUid == uid || clip.mBlackFlowUid == uid)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

OmekFlowUid Playlist::GetItemUids(std::int32_t index, OmekFlowUid* blackUid) const
{
    const ClipParameter* clip = GetItem(index);
    // blackUid is not written when there is no item, so callers give it a starting value.
    if (!clip)
        return -1;
    if (blackUid)
        *blackUid = clip->mBlackFlowUid;
    return clip->mFlowUid;
}

OmekFlowUid Playlist::GetCurrentItemUids(OmekFlowUid* blackUid) const
{
    return GetItemUids(GetCurrentIndex(), blackUid);
}

void Playlist::SetCurrentByUid(OmekFlowUid uid)
{
    OmekFlowUid black = -1;
    const OmekFlowUid current = GetCurrentItemUids(&black);
    // A change between the current clip and its own black leaves the current index alone. An
    // unknown uid passes -1 on to SetCurrentIndex.
    if (uid == current || uid == black)
        return;
    SetCurrentIndex(IndexOfUid(uid));
}

OmekFlowUid Playlist::FindUidAtPosition(std::int32_t position, std::int32_t& frame) const
{
    double at = position;
    OmekFlowUid uid = -1;
    std::int64_t sum = 0;
    for (const PlaylistItem& item : mItems) {
        const ClipParameter& clip = item.mClip;
        const std::int32_t length = PlayLength(clip);
        uid = clip.mFlowUid;
        // sum is now the item's last frame, not its end; the 1 is added back below. With lengths
        // 100 and 50, position 120 fails against 99, then matches 149 with 20 play frames left
        // inside the second item.
        sum += static_cast<std::int64_t>(length) - 1;
        if (sum >= position) {
            const std::int32_t local = Wrap32(clipmath::Trunc(at));
            frame = Wrap32(static_cast<std::int64_t>(clip.PlayFramesToFrames(local)) + EffectiveInpoint(clip));
            return uid;
        }
        if (clip.mBlackAfter)
            uid = clip.mBlackFlowUid;
        at -= length;
        sum += 1;
    }
    // Past the end, frame counts the play frames beyond the last item, and the uid is that item's
    // or, with black after it, the black's. An empty playlist gives -1 and the position itself.
    frame = Wrap32(clipmath::Trunc(at));
    return uid;
}

std::int32_t Playlist::GetPositionOfUid(OmekFlowUid uid, std::int32_t offset) const
{
    // An unknown uid has index -1 and gives position 0 whatever the offset, the same answer as the
    // start of the first item.
    return GetPosition(IndexOfUid(uid), offset);
}

// ---- Media summary

bool Playlist::HasVideo() const
{
    return std::any_of(mItems.begin(), mItems.end(), [](const PlaylistItem& item) { return item.mClip.mVideoEnabled; });
}

bool Playlist::HasTimecode() const
{
    return std::any_of(mItems.begin(), mItems.end(),
                       [](const PlaylistItem& item) { return item.mClip.mTimecodeEnabled; });
}

std::int32_t Playlist::GetAudioChannelMask() const
{
    std::uint32_t mask = 0;
    for (const PlaylistItem& item : mItems)
        mask |= item.mClip.mAudioRouting.GetActiveOutputMask();
    // A mask with its top bit set comes back negative; ToClipParameter casts it to unsigned again
    // before setting the outputs.
    return static_cast<std::int32_t>(mask);
}

ClipParameter Playlist::ToClipParameter() const
{
    ClipParameter clip;
    const QStringList names{mName};
    clip.SetVideoNames(names);
    clip.mAudioNames = names;
    clip.mVideoEnabled = HasVideo();
    clip.mVideoPresent = clip.mVideoEnabled;
    // The clip lasts as long as the region, not the whole playlist: region 100..200 gives 100
    // frames.
    clip.mFrameCount = GetRegionDuration();
    const std::int32_t mask = GetAudioChannelMask();
    clip.SetActiveAudioOutputs(static_cast<std::uint32_t>(mask));
    clip.SetAudioChannelMask(mask);
    return clip;
}

}  // namespace bc
