// bc::ConnectionInterface: one entry of the connection manager's list, the
// connection a user sees: one channel client, or a group of them (a group
// has no client of its own but a first member and the rest of the group).
// Its display name is fixed when it is made.
#pragma once

#include "broadcast/lib/client/ClientInterface.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

namespace bc {

class ConnectionInterface : public QObject {
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<ConnectionInterface>;

    // The connection manager passes two null pointers for a single channel.
    ConnectionInterface(ClientInterface::Ptr client, ClientInterface::Ptr first, Ptr second);
    ~ConnectionInterface() override;
    ConnectionInterface(const ConnectionInterface&) = delete;
    ConnectionInterface& operator=(const ConnectionInterface&) = delete;

    // The channel client the entry stands for: its own, else one of the
    // group's members.
    ClientInterface::Ptr GetClient() const;
    // A connection without own client but with a first group member.
    bool IsGroup() const { return !mClient && mFirst; }
    bool HasOwnClient() const { return mClient != nullptr; }
    QString GetName() const { return mName; }

signals:
    void SigModified();

private:
    ClientInterface::Ptr mClient;
    ClientInterface::Ptr mFirst;
    Ptr mSecond;
    QString mName;
    int mFlags = 0;
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::ConnectionInterface::Ptr)
