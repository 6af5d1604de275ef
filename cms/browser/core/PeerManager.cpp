#include "cms/browser/core/PeerManager.h"

namespace cms {

PeerManager& PeerManager::Instance()
{
    static PeerManager manager;
    return manager;
}

Content PeerManager::FindPeerByIp(const QString& address) const
{
    Log::Write(QStringLiteral("PeerManager::FindPeerByIp('%1'): the peer list is not available yet, no peer found")
                   .arg(address),
               QStringLiteral("peer"), LogLevel::Warning);
    return Content();
}

}  // namespace cms
