// The network's record of one peer (its own or a remote one), always held
// through a shared pointer: the peer table, the message pieces and the
// unicast senders share one object, and the network changes its state, port
// and groups in place under the peer table's lock.
#pragma once

#include "cms/P2P/PeerState.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

namespace cms {
namespace P2P {

class Peer {
public:
    Peer(const QString& type, const QString& name, const QString& id, const QString& groupId,
         const QString& machineId, const std::string& ip, std::uint16_t port, PeerState state,
         const QString& version, bool persistentReceiveSocket, const QString& adminGroup,
         const QString& netGroup, const QStringList& virtualAgentMounts);

    // "Manager" and "Agent" are the server roles, the content core connects
    // as "Browser"; "Unknown" when a description carries none.
    const QString& getType() const { return mType; }
    const QString& getName() const { return mName; }
    const QString& getId() const { return mId; }
    const QString& getGroupId() const { return mGroupId; }
    const QString& getMachineId() const { return mMachineId; }
    PeerState getState() const { return mState; }
    const QString& getVersion() const { return mVersion; }
    const std::string& getIp() const { return mIp; }
    std::uint16_t getPort() const { return mPort; }
    bool hasPersistentReceiveSocket() const { return mPersistentReceiveSocket; }
    const QString& getAdminGroup() const { return mAdminGroup; }
    const QString& getNetGroup() const { return mNetGroup; }
    const QStringList& getVirtualAgentMounts() const { return mVirtualAgentMounts; }

    // Takes every field of the other peer but the id, which never changes
    // once made: the id may be read without the peer table's lock.
    void updateFrom(const Peer& other);
    void setState(PeerState state) { mState = state; }
    void setPort(std::uint16_t port) { mPort = port; }
    void setAdminGroup(const QString& group) { mAdminGroup = group; }
    void setNetGroup(const QString& group) { mNetGroup = group; }
    // The description came from one of this machine's own addresses: only
    // such a peer can be on the same machine (an ip in a description is only
    // a claim).
    bool isFromOwnAddress() const { return mFromOwnAddress; }
    void setFromOwnAddress(bool value) { mFromOwnAddress = value; }

    // Two peers are the same peer when their ids are equal, whatever the
    // other fields hold.
    bool operator!=(const Peer& other) const { return mId != other.mId; }
    bool operator==(const Peer& other) const { return mId == other.mId; }

    // "name-type [state] @ ip:port id", for log lines.
    std::string toString() const;

private:
    QString mType;
    QString mName;
    QString mId;
    QString mGroupId;
    QString mMachineId;
    PeerState mState;
    QString mVersion;
    std::string mIp;
    std::uint16_t mPort = 0;
    bool mPersistentReceiveSocket = false;
    QString mAdminGroup;
    QString mNetGroup;
    QStringList mVirtualAgentMounts;
    bool mFromOwnAddress = false;
};

using PeerPtr = std::shared_ptr<Peer>;

// True when the type text is exactly "Manager" or exactly "Agent".
bool isServerRole(const QString& type);
bool isServerRole(const std::string& type);

}  // namespace P2P
}  // namespace cms
