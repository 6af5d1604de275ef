// The display name of a connection and the client it stands for.
#include "broadcast/lib/client/ConnectionInterface.h"

#include "qemcore/ChannelState.h"

namespace bc {

ConnectionInterface::ConnectionInterface(ClientInterface::Ptr client, ClientInterface::Ptr first, Ptr second)
    : mClient(std::move(client)), mFirst(std::move(first)), mSecond(std::move(second))
{
    if (mClient) {
        // The channel's own name in the engine's status when it has one,
        // else the server's name with the channel number.
        QemCore::ChannelState state;
        if (mClient->GetChannelState(state) && !state.server.channelName.empty()) {
            mName = QString::fromStdString(state.server.channelName);
        } else {
            const QemCore::ServerInfo info = mClient->GetServerInfo();
            mName = QStringLiteral("%1[%2]").arg(QString::fromStdString(info.mName)).arg(info.mChannel);
        }
    } else {
        mName = tr("Group");
    }
}

ConnectionInterface::~ConnectionInterface()
{
    mSecond.reset();
    mFirst.reset();
    mClient.reset();
}

ClientInterface::Ptr ConnectionInterface::GetClient() const
{
    if (mClient)
        return mClient;
    if (mSecond && mFirst && mSecond->mFirst == mFirst)
        return mSecond->GetClient();
    return mFirst;
}

}  // namespace bc
