// Clip names of recordings: the channel name the connection manager shows,
// and the naming options with the token values of one clip (resolution,
// formats, frame rate, date and time, server and channel), which the
// recording area makes.
#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

void ClientCore::SetChannelNameSource(std::function<QString(const QString& address)> source)
{
    ChannelContext::SetChannelNameSource(std::move(source));
}

QString ClientCore::GetChannelName() const
{
    return mCtx.GetChannelName();
}

}  // namespace bc
