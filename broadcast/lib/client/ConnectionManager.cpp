// The connection manager: connections made for connected clients, the
// relays of the client manager's signals and the lookups of connections.
#include "broadcast/lib/client/ConnectionManager.h"

#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

namespace {

// Guards the instance pointer; held by the workers' name lookup while it
// asks the manager, so the manager is not destroyed under it.
std::mutex gConnectionsLock;
ConnectionManager* gConnections = nullptr;

struct ExitAction {
    ~ExitAction() { ConnectionManager::ResetInstance(); }
};

}  // namespace

ConnectionManager* ConnectionManager::Instance()
{
    std::lock_guard<std::mutex> guard(gConnectionsLock);
    static ExitAction exitAction;
    if (!gConnections)
        gConnections = new ConnectionManager();
    return gConnections;
}

void ConnectionManager::ResetInstance()
{
    ConnectionManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> guard(gConnectionsLock);
        manager = gConnections;
        gConnections = nullptr;
    }
    delete manager;
}

QString ConnectionManager::NameOfAddress(const QString& address)
{
    std::lock_guard<std::mutex> guard(gConnectionsLock);
    if (!gConnections)
        return QString();
    const ConnectionInterface::Ptr connection = gConnections->FindByAddress(address);
    return connection ? connection->GetName() : QString();
}

ConnectionManager::ConnectionManager()
{
    qRegisterMetaType<ConnectionInterface::Ptr>("ConnectionInterface::Ptr");
    qRegisterMetaType<ConnectionInterface::Ptr>("bc::ConnectionInterface::Ptr");
    ClientManager* clients = ClientManager::Instance();
    connect(clients, &ClientManager::SigConnected, this,
            static_cast<void (ConnectionManager::*)(ClientInterface::Ptr, QDomElement)>(
                &ConnectionManager::SlotConnected));
    connect(clients, &ClientManager::SigDisconnected, this, &ConnectionManager::SlotDisconnected);
    connect(clients, &ClientManager::SigLostConnection, this, &ConnectionManager::SlotLostConnection);
    connect(clients, &ClientManager::SigMessage, this, &ConnectionManager::SlotMessage);
    ClientCore::SetChannelNameSource(&ConnectionManager::NameOfAddress);
}

ConnectionManager::~ConnectionManager()
{
    ClientCore::SetChannelNameSource(nullptr);
}

ConnectionInterface::Ptr ConnectionManager::FindConnection(ClientInterface::Ptr client) const
{
    if (!client)
        return nullptr;
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    for (const ConnectionInterface::Ptr& connection : mConnections)
        if (connection && !connection->IsGroup() && connection->GetClient() == client)
            return connection;
    return nullptr;
}

ConnectionInterface::Ptr ConnectionManager::FindByAddress(const QString& address) const
{
    // The clients' server records are read outside the list lock: a client
    // takes its own locks for them.
    const std::list<ConnectionInterface::Ptr> connections = GetConnections();
    for (const ConnectionInterface::Ptr& connection : connections) {
        const ClientInterface::Ptr client = connection ? connection->GetClient() : nullptr;
        if (client && QString::fromUtf8(client->GetServerInfo().GetAddress().c_str()) == address)
            return connection;
    }
    return nullptr;
}

int ConnectionManager::CountConnections(bool withGroups) const
{
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    int count = 0;
    for (const ConnectionInterface::Ptr& connection : mConnections)
        if (connection && (withGroups || !connection->IsGroup()))
            ++count;
    return count;
}

std::list<ConnectionInterface::Ptr> ConnectionManager::GetConnections() const
{
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    return mConnections;
}

void ConnectionManager::SlotConnected(ClientInterface::Ptr client, QDomElement project)
{
    if (const ConnectionInterface::Ptr known = FindConnection(client)) {
        emit SigConnected(known);
        return;
    }
    if (!client)
        return;
    const auto connection = std::make_shared<ConnectionInterface>(client, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(mConnectionsLock);
        mConnections.push_back(connection);
    }
    emit SigCreated(connection, project);
    emit SigConnected(connection);
}

void ConnectionManager::SlotDisconnected(ClientInterface::Ptr client)
{
    if (const ConnectionInterface::Ptr connection = FindConnection(client))
        emit SigDisconnected(connection);
}

void ConnectionManager::SlotLostConnection(ClientInterface::Ptr client)
{
    if (const ConnectionInterface::Ptr connection = FindConnection(client))
        emit SigLostConnection(connection);
}

void ConnectionManager::SlotMessage(ClientInterface::Ptr client, QemCore::MessageDialogHelper message)
{
    if (const ConnectionInterface::Ptr connection = FindConnection(client))
        emit SigMessage(connection, message);
}

}  // namespace bc
