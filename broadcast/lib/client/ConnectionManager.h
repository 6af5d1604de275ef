// bc::ConnectionManager: the connected channel clients as connections
// (bc::ConnectionInterface), one entry per channel client, made when the
// client first connects and never removed. It relays the client manager's
// connection signals with the connection attached, and answers the channel
// clients, workers and the play-after-write coupling which connection
// stands for a client or an address.
//
// A process-wide object made by the first Instance call (which makes the
// client manager too). It installs the channel workers' lookup of their
// connection's display name.
#pragma once

#include "broadcast/lib/client/ClientManager.h"
#include "broadcast/lib/client/ConnectionInterface.h"

#include <QDomElement>
#include <QObject>
#include <QString>

#include <list>
#include <mutex>

namespace bc {

class ConnectionManager : public QObject {
    Q_OBJECT

public:
    static ConnectionManager* Instance();
    // Destroys the process-wide manager; the next Instance makes a new one.
    static void ResetInstance();
    // The display name of the connection of a channel address, empty when
    // there is none (or no manager): the channel workers' name lookup.
    static QString NameOfAddress(const QString& address);

    ConnectionInterface::Ptr FindConnection(ClientInterface::Ptr client) const;
    ConnectionInterface::Ptr FindByAddress(const QString& address) const;
    int CountConnections(bool withGroups) const;
    std::list<ConnectionInterface::Ptr> GetConnections() const;

signals:
    void SigConnected(ConnectionInterface::Ptr connection);
    void SigDisconnected(ConnectionInterface::Ptr connection);
    void SigLostConnection(ConnectionInterface::Ptr connection);
    void SigCreated(ConnectionInterface::Ptr connection, QDomElement project = QDomElement());
    void SigModified(ConnectionInterface::Ptr connection);
    void SigRemoved(ConnectionInterface::Ptr connection);
    void SigMessage(ConnectionInterface::Ptr connection, QemCore::MessageDialogHelper message);

private slots:
    void SlotConnected(ClientInterface::Ptr client, QDomElement project = QDomElement());
    void SlotDisconnected(ClientInterface::Ptr client);
    void SlotLostConnection(ClientInterface::Ptr client);
    void SlotMessage(ClientInterface::Ptr client, QemCore::MessageDialogHelper message);

private:
    friend struct ConnectionManagerTestAccess;
    ConnectionManager();
    ~ConnectionManager() override;

    mutable std::mutex mConnectionsLock;
    std::list<ConnectionInterface::Ptr> mConnections;
};

}  // namespace bc
