#include "cms/P2P/NetworkThread.h"

#include "cms/P2P/Network.h"

#include <QMetaObject>

namespace cms {
namespace P2P {

NetworkThread::NetworkThread() : QObject(nullptr)
{
    qRegisterMetaType<QDomDocument>("QDomDocument");
    qRegisterMetaType<QDomElement>("QDomElement");
    qRegisterMetaType<PeerDescription>("PeerDescription");
    qRegisterMetaType<Configuration>("Configuration");
    qRegisterMetaType<Configuration>("P2P::Configuration");
    qRegisterMetaType<QStringList>("QStringList");
}

NetworkThread::~NetworkThread()
{
    delete mNetwork;
}

bool NetworkThread::attachNetwork(std::unique_ptr<Network> network)
{
    if (!network)
        return false;
    if (mNetwork) {
        writeLogAt(kLogError, "NetworkThread: a network is attached already; the second one is not taken.",
                   "vrel/cms/P2P/NetworkThread", __LINE__, "cms::P2P::NetworkThread::attachNetwork");
        return false;
    }
    mNetwork = network.release();
    Network* const n = mNetwork;
    NetworkSignals* const hub = &n->signalHub();

    // Network side: signal to signal, direct; the content core's own
    // connections to the facade decide whether a receiver runs queued.
    connect(hub, &NetworkSignals::NewQueryMessage, this, &NetworkThread::NewQueryMessage, Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewResultMessage, this, &NetworkThread::NewResultMessage, Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewUpdateMessage, this, &NetworkThread::NewUpdateMessage, Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewJobMessage, this, &NetworkThread::NewJobMessage, Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewNotificationMessage, this, &NetworkThread::NewNotificationMessage,
            Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewMetaEditMessage, this, &NetworkThread::NewMetaEditMessage, Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewPropertiesMessage, this, &NetworkThread::NewPropertiesMessage,
            Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewConfigMessage, this, &NetworkThread::NewConfigMessage, Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewConversionTypesMessage, this, &NetworkThread::NewConversionTypesMessage,
            Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewTaskMessage, this, &NetworkThread::NewTaskMessage, Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewServiceQueryMessage, this, &NetworkThread::NewServiceQueryMessage,
            Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewServiceResultMessage, this, &NetworkThread::NewServiceResultMessage,
            Qt::DirectConnection);
    connect(hub, &NetworkSignals::NewCommandControlMessage, this, &NetworkThread::NewCommandControlMessage,
            Qt::DirectConnection);
    connect(n, &Network::NewStreamRequestMessage, this, &NetworkThread::NewStreamRequestMessage, Qt::DirectConnection);
    connect(n, &Network::PeerInfoUpdate, this, &NetworkThread::PeerInfoUpdate, Qt::DirectConnection);
    connect(n, &Network::NetworkPrepared, this, &NetworkThread::NetworkPrepared, Qt::DirectConnection);
    connect(n, &Network::NetworkConnected, this, &NetworkThread::NetworkConnected, Qt::DirectConnection);
    connect(n, &Network::NetworkConfigModified, this, &NetworkThread::NetworkConfigModified, Qt::DirectConnection);
    connect(n, &Network::NetworkFailedConnect, this, &NetworkThread::NetworkFailedConnect, Qt::DirectConnection);
    connect(n, &Network::NetworkConfigError, this, &NetworkThread::NetworkConfigError, Qt::DirectConnection);
    connect(n, &Network::NetworkDisconnected, this, &NetworkThread::NetworkDisconnected, Qt::DirectConnection);

    // Content side: automatic, so that a signal emitted on another thread
    // reaches the network's slots in the network's own thread.
    connect(this, &NetworkThread::BroadcastMessage, n, &Network::OnBroadcastMessage);
    connect(this, &NetworkThread::SendMessageTo, n, &Network::OnSendMessageTo);
    connect(this, &NetworkThread::NetworkConnect, n, &Network::OnNetworkConnect);
    connect(this, &NetworkThread::NetworkDisconnect, n, &Network::OnNetworkDisconnect);
    connect(this, &NetworkThread::SetPeerState, n, &Network::OnSetPeerState);
    connect(this, &NetworkThread::SetNetGroup, n, &Network::OnSetNetGroup);

    QMetaObject::invokeMethod(n, "OnReceiveOwnIP", Qt::QueuedConnection);
    return true;
}

PeerDescription NetworkThread::getPeerDescriptionFromPeerID(const QString& peerId) const
{
    if (!mNetwork)
        return PeerDescription();
    return mNetwork->getPeerDescriptionFromPeerID(peerId);
}

void NetworkThread::setNetGroup(const QString& adminGroup, const QString& netGroup)
{
    emit SetNetGroup(adminGroup, netGroup);
}

void NetworkThread::setLogHandler(LogHandler handler)
{
    NetworkLog::instance().setHandler(handler);
}

}  // namespace P2P
}  // namespace cms
