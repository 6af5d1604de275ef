#include "cms/P2P/PeerTable.h"

#include <QReadWriteLock>

#include <algorithm>

namespace cms {
namespace P2P {

PeerTable::PeerTable(const std::shared_ptr<Peer>& selfPeer) : mSelfPeer(selfPeer), mLock(new QReadWriteLock) {}

PeerTable::~PeerTable() = default;

std::shared_ptr<Peer> PeerTable::findPeer(const QString& id) const
{
    QReadLocker locker(mLock.get());
    for (const std::shared_ptr<Peer>& peer : mPeers)
        if (peer->getId() == id)
            return peer;
    if (mSelfPeer && mSelfPeer->getId() == id)
        return mSelfPeer;
    return nullptr;
}

bool PeerTable::addOrUpdatePeer(const std::shared_ptr<Peer>& peer)
{
    if (!peer)
        return false;
    QWriteLocker locker(mLock.get());
    for (const std::shared_ptr<Peer>& stored : mPeers) {
        if (stored->getId() == peer->getId()) {
            if (stored != peer)
                *stored = *peer;
            return false;
        }
    }
    mPeers.push_back(peer);
    return true;
}

void PeerTable::removePeer(const std::shared_ptr<Peer>& peer)
{
    QWriteLocker locker(mLock.get());
    mPeers.erase(std::remove(mPeers.begin(), mPeers.end(), peer), mPeers.end());
}

PeerDescription PeerTable::describePeer(const std::shared_ptr<Peer>& peer) const
{
    if (!peer)
        return PeerDescription();
    QReadLocker locker(mLock.get());
    return PeerDescription(peer->getType(), peer->getName(), peer->getId(), peer->getGroupId(), peer->getMachineId(),
                           peer->getState(), peer->getVersion(), peer == mSelfPeer, sameMachine(peer),
                           peer->getAdminGroup(), peer->getNetGroup(), QString::fromStdString(peer->getIp()),
                           peer->getVirtualAgentMounts());
}

bool PeerTable::isOnSameMachine(const std::shared_ptr<Peer>& peer) const
{
    QReadLocker locker(mLock.get());
    return sameMachine(peer);
}

bool PeerTable::sameMachine(const std::shared_ptr<Peer>& peer) const
{
    if (!peer || !mSelfPeer)
        return false;
    if (peer == mSelfPeer)
        return true;
    // The claimed ip must be ours and the description must have come from
    // one of our addresses: a remote peer cannot make itself a local one.
    return peer->getIp() == mSelfPeer->getIp() && peer->isFromOwnAddress();
}

}  // namespace P2P
}  // namespace cms
