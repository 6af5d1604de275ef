// A value copy of one peer that goes with every message and peer event from
// the network to the content core; it crosses threads inside queued signals.
#pragma once

#include "cms/P2P/PeerState.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace cms {
namespace P2P {

class PeerDescription {
public:
    // Every text empty (null), state Online, both flags false, no mounts.
    PeerDescription();
    // Keeps private copies of the texts, so that a description made under the
    // peer table's lock shares no text storage with the table.
    PeerDescription(const QString& type, const QString& name, const QString& id, const QString& groupId,
                    const QString& machineId, PeerState state, const QString& version, bool isSelf,
                    bool isSameMachine, const QString& adminGroup, const QString& netGroup, const QString& ip,
                    const QStringList& virtualAgentMounts);

    const QString& getType() const { return mType; }
    const QString& getName() const { return mName; }
    const QString& getId() const { return mId; }
    const QString& getGroupId() const { return mGroupId; }
    const QString& getMachineId() const { return mMachineId; }
    PeerState getState() const { return mState; }
    const QString& getVersion() const { return mVersion; }
    bool isSelf() const { return mIsSelf; }
    bool isSameMachine() const { return mIsSameMachine; }
    const QString& getAdminGroup() const { return mAdminGroup; }
    const QString& getNetGroup() const { return mNetGroup; }
    const QString& getIp() const { return mIp; }
    const QStringList& getVirtualAgentMounts() const { return mVirtualAgentMounts; }

private:
    QString mType;
    QString mName;
    QString mId;
    QString mGroupId;
    QString mMachineId;
    PeerState mState;
    QString mVersion;
    bool mIsSelf = false;
    bool mIsSameMachine = false;
    QString mAdminGroup;
    QString mNetGroup;
    QString mIp;
    QStringList mVirtualAgentMounts;
};

}  // namespace P2P
}  // namespace cms

Q_DECLARE_METATYPE(cms::P2P::PeerDescription)
