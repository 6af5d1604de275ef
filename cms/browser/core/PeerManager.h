// cms::PeerManager: the content system's list of known peers.
//
// The peer list itself comes with the content system's peer network; until
// then the manager knows no peer: every lookup logs that peers are not
// available yet and finds nothing (the null content), which callers already
// handle as "no such peer".
#pragma once

#include "cms/browser/core/DataNode.h"

#include <QString>

namespace cms {

class PeerManager {
public:
    PeerManager() = default;
    PeerManager(const PeerManager&) = delete;
    PeerManager& operator=(const PeerManager&) = delete;

    // The process-wide peer manager.
    static PeerManager& Instance();

    // The first known peer whose attribute "Ip" (empty when it has none)
    // equals address exactly; the null content when none does.
    Content FindPeerByIp(const QString& address) const;
};

}  // namespace cms
