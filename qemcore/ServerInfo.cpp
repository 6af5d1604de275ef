#include "qemcore/ServerInfo.h"

namespace QemCore {

std::string ServerInfo::GetAddress() const
{
    return "tcp:" + mIp + ":" + std::to_string(mPort);
}

bool ServerInfo::Matches(const ServerInfo& other) const
{
    return mIp == other.mIp && (mPort == other.mPort || mChannel == other.mChannel);
}

}  // namespace QemCore
