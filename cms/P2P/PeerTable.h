// The peers the network knows, shared by the network (which changes it), the
// message parser (sender look-up) and the signal hub (descriptions). Many
// look-ups, few changes: a read-write lock guards the list and the fields of
// every peer in it, the own peer's included.
#pragma once

#include "cms/P2P/Peer.h"
#include "cms/P2P/PeerDescription.h"

#include <QString>

#include <memory>
#include <shared_mutex>
#include <vector>

namespace cms {
namespace P2P {

class PeerTable {
public:
    explicit PeerTable(const std::shared_ptr<Peer>& selfPeer);
    ~PeerTable();
    PeerTable(const PeerTable&) = delete;
    PeerTable& operator=(const PeerTable&) = delete;

    // The own peer; it never changes while the table exists (no lock).
    std::shared_ptr<Peer> getSelfPeer() const { return mSelfPeer; }
    // The first peer with the id, else the own peer when it has the id, else
    // null.
    std::shared_ptr<Peer> findPeer(const QString& id) const;
    // Appends a new peer (true), or copies every field of the given peer into
    // the stored peer of the same id, which every holder sees (false); the id
    // itself is never written. Null gives false.
    bool addOrUpdatePeer(const std::shared_ptr<Peer>& peer);
    // Removes every entry that is this very object.
    void removePeer(const std::shared_ptr<Peer>& peer);
    // A copy of the peer for the content core; null gives an empty
    // description.
    PeerDescription describePeer(const std::shared_ptr<Peer>& peer) const;
    // The own peer, or a peer whose ip text equals the own peer's and whose
    // description came from one of our addresses; false when either is
    // missing.
    bool isOnSameMachine(const std::shared_ptr<Peer>& peer) const;

    // The lock, for those who change a peer's fields in place.
    // A std::shared_mutex rather than a QReadWriteLock: ThreadSanitizer sees
    // it (QtCore is not instrumented).
    std::shared_mutex& lock() const { return *mLock; }

private:
    bool sameMachine(const std::shared_ptr<Peer>& peer) const;  // lock held

    std::vector<std::shared_ptr<Peer>> mPeers;
    std::shared_ptr<Peer> mSelfPeer;
    std::unique_ptr<std::shared_mutex> mLock;
};

}  // namespace P2P
}  // namespace cms
