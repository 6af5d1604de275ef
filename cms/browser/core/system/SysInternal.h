// cms::SysInternal: the content system's internal object. It is given the
// network facade and creates and owns the handlers of the core, in the order
// of its members; a member whose construction throws takes the ones built
// before it along.
#pragma once

#include "cms/browser/core/config/ConfigManager.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/tree/DataNode.h"

#include <memory>

namespace cms {

namespace P2P {
class NetworkThread;
}
namespace netservice {
class Provider;
}

// Declaring these names is enough for the unique_ptr members below; code that uses a handler needs
// that handler's own header.
class CommandControlHandler;
class DataRootPool;
class FolderRegistry;
class HeaderRequestListener;
class JobListenerList;
class JobListProcessor;
class JobSnapshotStore;
class KeyStoreDelegate;
class MarkerDelegate;
class PreviewDirectLoadManager;
class PreviewNetworkLoadManager;
class PreviewRouter;
class SecurityManager;
class SegmentHandler;
class TaskHandler;

// The configuration manager's way to the peers: the network facade.
class FacadeConfigAccess : public ConfigNetworkAccess {
public:
    // Stores the pointer without taking ownership, so the facade must outlive the use of this
    // object; null stands for no network.
    explicit FacadeConfigAccess(P2P::NetworkThread* facade) : mFacade(facade) {}
    bool HasNetwork() const override;
    void SendMessageTo(const QString& peerId, const QDomDocument& document) override;

private:
    P2P::NetworkThread* const mFacade;
};

// The getters hand out plain pointers to objects that this one keeps owning: callers must not
// delete them or use them after it is gone. Apart from the network facade, the pointers are set in
// the constructor and not reset later, so they are not null on a finished object.
class SysInternal final : public SystemParts {
public:
    explicit SysInternal(P2P::NetworkThread* facade);
    // Defined in the .cpp file, where the handler types are complete; an inline default here would
    // make unique_ptr delete incomplete types, which does not compile.
    ~SysInternal();
    SysInternal(const SysInternal&) = delete;
    SysInternal& operator=(const SysInternal&) = delete;

    // Null when the system was built without a facade.
    P2P::NetworkThread* GetNetwork() const { return mNetwork; }
    DataRootPool* GetRootPool() const override { return mRootPool.get(); }
    PreviewDirectLoadManager* GetDirectPreviewManager() const { return mDirectPreview.get(); }
    PreviewNetworkLoadManager* GetNetworkPreviewManager() const override { return mNetworkPreview.get(); }
    PreviewRouter* GetPreviewSystem() const { return mPreviewRouter.get(); }
    HeaderRequestListener* GetHeaderListener() const override { return mHeaderListener.get(); }
    FolderRegistry* GetFolderRegistry() const override { return mFolderRegistry.get(); }
    TaskHandler* GetTaskHandler() const override { return mTaskHandler.get(); }
    SegmentHandler* GetSegmentHandler() const override { return mSegmentHandler.get(); }
    CommandControlHandler* GetCommandControlHandler() const { return mCommandControl.get(); }
    netservice::Provider* GetNetserviceProvider() const override { return mNetservice.get(); }
    JobSnapshotStore* GetJobStore() const { return mJobStore.get(); }
    JobListenerList* GetJobListeners() const { return mJobListeners.get(); }
    JobListProcessor* GetJobListProcessor() const override { return mJobListProcessor.get(); }
    SecurityManager* GetSecurityManager() const override { return mSecurityManager.get(); }
    PeerManager* GetPeerManager() const override { return mPeerManager.get(); }
    // The handle is a member returned by reference, so the reference is valid only as long as this
    // object.
    PeerManagerHandle& GetPeerManagerHandle() { return mPeerManagerHandle; }
    MarkerDelegate* GetMarkerDelegate() const override { return mMarkerDelegate.get(); }
    KeyStoreDelegate* GetKeyStoreDelegate() const override { return mKeyStoreDelegate.get(); }
    ConfigManager* GetConfigManager() const override { return mConfigManager.get(); }
    ConfigManagerHandle& GetConfigManagerHandle() { return mConfigManagerHandle; }
    void ForgetDirectPreviews(const Content& content) const override;

private:
    P2P::NetworkThread* const mNetwork;  // not owned
    std::unique_ptr<DataRootPool> mRootPool;
    std::unique_ptr<PreviewDirectLoadManager> mDirectPreview;
    std::unique_ptr<PreviewNetworkLoadManager> mNetworkPreview;
    // Is given mNetworkPreview and mDirectPreview, so it has to stay below both.
    std::unique_ptr<PreviewRouter> mPreviewRouter;
    std::unique_ptr<HeaderRequestListener> mHeaderListener;
    std::unique_ptr<FolderRegistry> mFolderRegistry;
    std::unique_ptr<TaskHandler> mTaskHandler;
    std::unique_ptr<SegmentHandler> mSegmentHandler;
    std::unique_ptr<CommandControlHandler> mCommandControl;
    std::unique_ptr<netservice::Provider> mNetservice;
    std::unique_ptr<JobSnapshotStore> mJobStore;
    std::unique_ptr<JobListenerList> mJobListeners;
    // Built on the job store and the listener list, hence declared after them.
    std::unique_ptr<JobListProcessor> mJobListProcessor;
    std::unique_ptr<SecurityManager> mSecurityManager;
    // Takes pointers to the root pool, the security manager and the folder registry; if it were
    // declared above one of them, it would be handed an unset pointer.
    std::unique_ptr<PeerManager> mPeerManager;
    // Built from the plain pointer of mPeerManager and declared after it, so the handle is
    // destroyed first.
    PeerManagerHandle mPeerManagerHandle;
    std::unique_ptr<MarkerDelegate> mMarkerDelegate;
    std::unique_ptr<KeyStoreDelegate> mKeyStoreDelegate;
    std::unique_ptr<FacadeConfigAccess> mConfigAccess;
    // Is given mSecurityManager and mConfigAccess, its way to the peers, so both have to be built
    // before it and outlive it.
    std::unique_ptr<ConfigManager> mConfigManager;
    ConfigManagerHandle mConfigManagerHandle;
};

}  // namespace cms
