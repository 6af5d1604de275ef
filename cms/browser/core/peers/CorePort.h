// The started content core as the pieces below its system object reach it.
// cms::SystemParts is the system object's side: the handlers it owns that
// the provider, the metadata controllers and the resolver call;
// cms::SysInternal implements it. cms::CorePort is the start-up's side: which
// system object is live and what start-up read; CMSystem installs it when it
// first builds the core. Neither starts the core.
#pragma once

#include "cms/P2P/Configuration.h"

#include <QString>

namespace cms {

namespace netservice {
class Provider;
}

class ConfigManager;
class Content;
class DataRootPool;
class FolderRegistry;
class HeaderRequestListener;
class JobListProcessor;
class KeyStoreDelegate;
class MarkerDelegate;
class PeerManager;
class PreviewNetworkLoadManager;
class SecurityManager;
class SegmentHandler;
class SysInternal;
class TaskHandler;

class SystemParts {
public:
    virtual DataRootPool* GetRootPool() const = 0;
    virtual HeaderRequestListener* GetHeaderListener() const = 0;
    virtual FolderRegistry* GetFolderRegistry() const = 0;
    virtual SecurityManager* GetSecurityManager() const = 0;
    virtual PeerManager* GetPeerManager() const = 0;
    virtual ConfigManager* GetConfigManager() const = 0;
    virtual netservice::Provider* GetNetserviceProvider() const = 0;
    virtual JobListProcessor* GetJobListProcessor() const = 0;
    virtual PreviewNetworkLoadManager* GetNetworkPreviewManager() const = 0;
    virtual TaskHandler* GetTaskHandler() const = 0;
    virtual SegmentHandler* GetSegmentHandler() const = 0;
    virtual MarkerDelegate* GetMarkerDelegate() const = 0;
    virtual KeyStoreDelegate* GetKeyStoreDelegate() const = 0;
    // Drops what the direct preview loader keeps of the content (a virtual
    // metaclip that changed).
    virtual void ForgetDirectPreviews(const Content& content) const = 0;

protected:
    ~SystemParts() = default;
};

class CorePort {
public:
    // The parts of the system object while it is built or live; null for any
    // other pointer.
    virtual SystemParts* LiveParts(SysInternal* sys) const = 0;
    // The live system object; null before start-up.
    virtual SystemParts* StartedSystem() const = 0;
    // This installation's identity in the peer network and the connection
    // settings of the peer network settings, as start-up read them.
    virtual QString NetworkIdentity() const = 0;
    virtual P2P::Configuration NetworkConfiguration() const = 0;

    // The installed port; before one is installed, a port that knows no
    // started core (nothing live, no identity, an empty configuration).
    static const CorePort& Get();
    // The port lives until the process ends.
    static void Install(const CorePort& port);

protected:
    ~CorePort() = default;
};

}  // namespace cms
