// The proxy of a recording: a small file beside each main file, written by
// the engine's proxy slot from the same input, with a burned-in timecode and
// scaled to the proxy height.
#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

ClipParameter ClientCore::BuildProxyClip(const QStringList& names) const
{
    return mRecorder.BuildProxyClip(names);
}

SyncEffectList ClientCore::BuildProxyEffects() const
{
    return mRecorder.BuildProxyEffects();
}

bool ClientCore::SetupRecordProxy()
{
    return mRecorder.SetupRecordProxy();
}

}  // namespace bc
