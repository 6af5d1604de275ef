// The mode word of the channel worker as it interprets it, its predicates
// and the state queries.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/Timecode.h"

#include <algorithm>
#include <cmath>

namespace bc {

// Asked of the ChannelContext class, not of mCtx, so the mode to interpret has to be passed in;
// for the current one, call it with GetMode().
Mode_t ClientCore::EffectiveMode(Mode_t mode)
{
    return ChannelContext::EffectiveMode(mode);
}

Mode_t ClientCore::GetMode() const
{
    return mCtx.GetMode();
}

bool ClientCore::IsSonyMode() const
{
    return mCtx.IsSonyMode();
}

bool ClientCore::IsVdcpMode() const
{
    return mCtx.IsVdcpMode();
}

bool ClientCore::IsConnected() const
{
    return mCtx.IsConnected();
}

bool ClientCore::IsClipOpen() const
{
    return mCtx.clipOpen;
}

bool ClientCore::IsRunning() const
{
    return mCtx.running;
}

// The sign of the speed counts only while the channel runs: a speed of -1.0 with running false
// gives false.
bool ClientCore::IsPlayingBackwards() const
{
    return mCtx.running && mCtx.speed < 0.0;
}

bool ClientCore::IsTranscodeRunning() const
{
    return mCtx.transcodeRunning;
}

bool ClientCore::IsFlowEnabled() const
{
    return mCtx.IsFlowEnabled();
}

bool ClientCore::IsMultiDeviceFlow() const
{
    return mCtx.IsMultiDeviceFlow();
}

bool ClientCore::IsFlowOrMultiDeviceFlow() const
{
    return mCtx.IsFlowOrMultiDeviceFlow();
}

// ApplyChannelState uses this to choose between the record and the dummy engine slot.
bool ClientCore::IsInputActive() const
{
    return mCtx.IsInputActive();
}

bool ClientCore::IsBetacardListPlayOut() const
{
    return mCtx.IsBetacardListPlayOut();
}

// Makes getters that return by value: a caller gets its own copy, which later changes in the
// worker do not reach. The member argument may be any expression, as the call into mTransport for
// GetVdcpInfo shows.
#define CLIENTCORE_COPY(Type, Name, member) \
    Type ClientCore::Name() const           \
    {                                       \
        return member;                      \
    }

CLIENTCORE_COPY(CoreSettings, GetCoreSettings, mCtx.settings)
CLIENTCORE_COPY(Playlist, GetPlaylist, mCtx.playlist)
CLIENTCORE_COPY(QemCore::RasterList, GetRasterList, mCtx.rasterList)
CLIENTCORE_COPY(QString, GetVdcpInfo, mTransport.GetVdcpInfo())

#undef CLIENTCORE_COPY

const ClipParameter& ClientCore::GetCurrentClip() const
{
    // Passes a reference on, unlike GetPlaylist, which copies; a caller that needs the clip as it
    // is now, beyond later changes, has to copy it.
    return mCtx.GetCurrentClip();
}

// found is an output handed straight to the context; this method neither sets nor checks it, so
// the caller has to look at it before relying on the settings returned.
const ChannelSettings& ClientCore::SideSettings(Mode_t mode, bool& found) const
{
    return mCtx.SideSettings(mode, found);
}

// The mode goes on as given, here and in the queries below that take one: EffectiveMode is not
// applied on the way.
double ClientCore::GetFrameRate(Mode_t mode) const
{
    return mCtx.GetFrameRate(mode);
}

bool ClientCore::IsDropFrame(Mode_t mode) const
{
    return mCtx.IsDropFrame(mode);
}

int ClientCore::GetTimecodeSource(Mode_t mode) const
{
    return mCtx.GetTimecodeSource(mode);
}

bool ClientCore::GetActiveDropFrame(Mode_t mode) const
{
    return mCtx.GetActiveDropFrame(mode);
}

int ClientCore::GetFramesForSeconds(int seconds) const
{
    return mCtx.GetFramesForSeconds(seconds);
}

int ClientCore::GetLastFrameOfDay() const
{
    return mCtx.GetLastFrameOfDay();
}

int ClientCore::GetLastFrameOfDayBySettings() const
{
    return mCtx.GetLastFrameOfDayBySettings();
}

int ClientCore::GetOperation() const
{
    return mCtx.GetOperation();
}

}  // namespace bc
