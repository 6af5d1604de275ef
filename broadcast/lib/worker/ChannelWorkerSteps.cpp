// The worker's steps an area takes, as they are without a worker: none.
#include "broadcast/lib/worker/ChannelWorkerSteps.h"

namespace bc {

// Gives the worker's steps bodies without effect, so an area can call them without first testing
// for a worker. Steps that must produce something answer false, while the length check answers
// true and holds nothing up.
ChannelWorkerSteps::~ChannelWorkerSteps() = default;

bool ChannelWorkerSteps::ScanClip(ClipParameter&)
{
    return false;
}

bool ChannelWorkerSteps::CheckAvLength(const ClipParameter&)
{
    return true;
}

void ChannelWorkerSteps::MovePreview(int, int) {}
void ChannelWorkerSteps::ApplyInOut(int) {}
void ChannelWorkerSteps::SetPlaylist(const Playlist&) {}

bool ChannelWorkerSteps::PrepareTransformClip(ClipParameter&, const ChannelSettings&, const RecordSettings&)
{
    return false;
}

void ChannelWorkerSteps::FitAudioChannels(ClipParameter&, const RecordSettings&, std::uint32_t) {}
void ChannelWorkerSteps::SetupEngineChannel(bool) {}
void ChannelWorkerSteps::UpdateTimecode() {}
void ChannelWorkerSteps::WriteTransformMetaClip(ClipParameter&) {}

ChannelWorkerSteps& ChannelWorkerSteps::None()
{
    // Built on the first call and shared by its callers; the class has no fields, so they cannot
    // disturb one another.
    static ChannelWorkerSteps none;
    return none;
}

}  // namespace bc
