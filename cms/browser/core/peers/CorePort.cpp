#include "cms/browser/core/peers/CorePort.h"

#include <atomic>

namespace cms {

namespace {

class NoCore final : public CorePort {
public:
    SystemParts* LiveParts(SysInternal*) const override { return nullptr; }
    SystemParts* StartedSystem() const override { return nullptr; }
    QString NetworkIdentity() const override { return QString(); }
    P2P::Configuration NetworkConfiguration() const override { return P2P::Configuration(); }
};

const NoCore sNoCore;
std::atomic<const CorePort*> sInstalled{nullptr};

}  // namespace

const CorePort& CorePort::Get()
{
    const CorePort* port = sInstalled.load();
    return port ? *port : sNoCore;
}

void CorePort::Install(const CorePort& port)
{
    sInstalled = &port;
}

}  // namespace cms
