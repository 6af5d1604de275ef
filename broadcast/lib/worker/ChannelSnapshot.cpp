// The readers' side of a published channel snapshot.
#include "broadcast/lib/worker/ChannelSnapshot.h"

#include "broadcast/lib/worker/ChannelContext.h"

namespace bc {

// Answers readers from the published mode word and the values stored beside it, without asking the
// worker or the engine. For rate and drop-frame, ingest is tested before play-out and decides if
// both bits are set. Clips are returned by value, so they stay valid after the snapshot is
// released.
bool ChannelSnapshot::IsShuttling() const
{
    return HasMode(ChannelMode::PlayOut) && HasMode(ChannelMode::List) && shuttle;
}

ClipParameter ChannelSnapshot::TranscodeClip(bool currentItem) const
{
    if (currentItem && HasMode(ChannelMode::List) && HasMode(ChannelMode::Batch)) {
        if (const ClipParameter* item = playlist.GetCurrentItem())
            return *item;
    }
    return transcodeClip;
}

double ChannelSnapshot::FrameRate() const
{
    if (HasMode(ChannelMode::Ingest))
        return settings.mInput.GetFrameRate();
    if (HasMode(ChannelMode::PlayOut))
        return settings.mOutput.GetFrameRate();
    return 0.0;
}

bool ChannelSnapshot::DropFrame() const
{
    if (HasMode(ChannelMode::Ingest))
        return settings.mInput.mTimecodeMode == 1;
    if (HasMode(ChannelMode::PlayOut))
        return settings.mOutput.mTimecodeMode == 1;
    return false;
}

}  // namespace bc
