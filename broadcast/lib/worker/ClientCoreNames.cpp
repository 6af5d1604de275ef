// The channel name the connection manager shows, which clip names of
// recordings take (the recording area makes the naming tokens).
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
