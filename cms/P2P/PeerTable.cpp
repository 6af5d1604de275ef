/*
 * Keeps the list of known peers and answers look-ups and descriptions under one read-write lock.
 * Readers share the lock, while adding, updating or removing takes it exclusively. The own peer is
 * kept beside the list, so a search by id must consider both.
 */
#include "cms/P2P/PeerTable.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace cms {
namespace P2P {

PeerTable::PeerTable(const std::shared_ptr<Peer>& selfPeer) : mSelfPeer(selfPeer), mLock(new std::shared_mutex) {}

PeerTable::~PeerTable() = default;

std::shared_ptr<Peer> PeerTable::findPeer(const QString& id) const
{
    std::shared_lock<std::shared_mutex> locker(*mLock);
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
    std::unique_lock<std::shared_mutex> locker(*mLock);
    for (const std::shared_ptr<Peer>& stored : mPeers) {
        if (stored->getId() == peer->getId()) {
            // Overwrites the stored object rather than swapping the pointer, so those who hold it
            // stay current; the given object is not kept.
            stored->updateFrom(*peer);
            return false;
        }
    }
    mPeers.push_back(peer);
    return true;
}

void PeerTable::removePeer(const std::shared_ptr<Peer>& peer)
{
    std::unique_lock<std::shared_mutex> locker(*mLock);
    // Compares pointers, not ids: a different object with an equal id removes nothing, as when
    // addOrUpdatePeer has merged it into a stored one.
    mPeers.erase(std::remove(mPeers.begin(), mPeers.end(), peer), mPeers.end());
}

PeerDescription PeerTable::describePeer(const std::shared_ptr<Peer>& peer) const
{
    if (!peer)
        return PeerDescription();
    std::shared_lock<std::shared_mutex> locker(*mLock);
    // Calls sameMachine, not isOnSameMachine: a std::shared_mutex must not be locked again by a
    // thread that already holds it.
    return PeerDescription(peer->getType(), peer->getName(), peer->getId(), peer->getGroupId(), peer->getMachineId(),
                           peer->getState(), peer->getVersion(), peer == mSelfPeer, sameMachine(peer),
                           peer->getAdminGroup(), peer->getNetGroup(), QString::fromStdString(peer->getIp()),
                           peer->getVirtualAgentMounts());
}

bool PeerTable::isOnSameMachine(const std::shared_ptr<Peer>& peer) const
{
    std::shared_lock<std::shared_mutex> locker(*mLock);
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
