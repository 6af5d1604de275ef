#include "cms/browser/core/PeerManager.h"

namespace cms {

Content PeerManager::FindPeerByIp(const QString& address) const
{
    Log::Write(QStringLiteral("PeerManager::FindPeerByIp('%1'): the peer list is not available yet, no peer found")
                   .arg(address),
               QStringLiteral("peer"), LogLevel::Warning);
    return Content();
}

}  // namespace cms

cms::PeerManager& CMSystem::GetPeerManager()
{
    static cms::PeerManager manager;
    return manager;
}
