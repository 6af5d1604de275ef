// bc::OmekConnection: the slot range, boolean options, re-initialisation,
// the input-detection wait, the take-over of a channel, the engine's last
// reply and the VTR timecode delay.
#include "broadcast/lib/engine/OmekConnection.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "omek/client/OmekClient.h"

#include <algorithm>

namespace bc {

bool OmekConnection::SetInOut(std::int64_t first, std::int64_t last, double frameRate, bool dropFrame)
{
    if (!IsConnected())
        return false;
    SetVtrRange(first, last, frameRate, dropFrame);
    return IsConnected();
}

bool OmekConnection::SetClipInOut(const ClipParameter& clip, const ChannelSettings& settings)
{
    const std::int64_t in = std::max<std::int64_t>(clip.mVideoInpoint, 0);
    const std::int64_t out = clip.GetVideoOutpoint(true);
    return SetInOut(in, out, settings.GetFrameRate(), settings.mTimecodeMode == ChannelSettings::DropFrame);
}

bool OmekConnection::SetOption(const QString& name, bool on)
{
    return SendOption(name, on ? 1 : 0);
}

bool OmekConnection::Reinit()
{
    // The set-up that connecting runs, again for the current slot, rate and
    // flags the channel worker has just written.
    return SetupEngine();
}

bool OmekConnection::WaitForInputDetection()
{
    // Input detection runs as the engine's start-up states: the same wait.
    return WaitForEngineRunning();
}

bool OmekConnection::KickOut(int connection)
{
    return IsConnected() && mpOmekClient->KickOut(connection);
}

std::string OmekConnection::GetLastReply() const
{
    return IsConnected() ? mpOmekClient->GetLastReply() : std::string();
}

bool OmekConnection::SetVtrTimecodeDelay(int delay)
{
    return AsyncEffect(QStringLiteral("vtrtimecodedelay"), QStringLiteral("delay=%1").arg(delay));
}

}  // namespace bc
