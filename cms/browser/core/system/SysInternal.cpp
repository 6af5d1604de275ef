/*
 * Builds the core's handlers around one network facade and connects them by passing plain pointers
 * from one to the next. The facade may be null: FacadeConfigAccess then reports no network and
 * drops messages, and the security manager gets no net group sink. With a facade, configuration
 * messages and net group changes are passed on to it.
 */
#include "cms/browser/core/system/SysInternal.h"

#include "cms/P2P/NetworkThread.h"
#include "cms/browser/core/config/CommandControl.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/HeaderRequestListener.h"
#include "cms/browser/core/previews/Previews.h"
#include "cms/browser/core/tasks/TaskRecords.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/FolderRegistry.h"

namespace cms {

bool FacadeConfigAccess::HasNetwork() const
{
    return mFacade && mFacade->hasNetwork();
}

// Without a facade the document is dropped silently and the caller gets no result, so HasNetwork
// is the way to ask beforehand.
void FacadeConfigAccess::SendMessageTo(const QString& peerId, const QDomDocument& document)
{
    // Through the facade's relay: the network's slot runs in its own thread.
    if (mFacade)
        emit mFacade->SendMessageTo(peerId, document);
}

// The initializers run in the order of the declarations in the class, whatever the order of this
// list, so the two must be changed together. The sink set in the body keeps the plain facade
// pointer, so the facade has to stay alive for as long as mSecurityManager may call it.
SysInternal::SysInternal(P2P::NetworkThread* facade)
    : mNetwork(facade),
      mRootPool(std::make_unique<DataRootPool>()),
      mDirectPreview(std::make_unique<PreviewDirectLoadManager>(1)),
      mNetworkPreview(std::make_unique<PreviewNetworkLoadManager>()),
      mPreviewRouter(std::make_unique<PreviewRouter>(mNetworkPreview.get(), mDirectPreview.get())),
      mHeaderListener(std::make_unique<HeaderRequestListener>()),
      mFolderRegistry(std::make_unique<FolderRegistry>()),
      mTaskHandler(std::make_unique<TaskHandler>(128)),
      mSegmentHandler(std::make_unique<SegmentHandler>()),
      mCommandControl(std::make_unique<CommandControlHandler>()),
      mNetservice(std::make_unique<netservice::Provider>()),
      mJobStore(std::make_unique<JobSnapshotStore>()),
      mJobListeners(std::make_unique<JobListenerList>()),
      mJobListProcessor(std::make_unique<JobListProcessor>(mJobStore.get(), mJobListeners.get())),
      mSecurityManager(std::make_unique<SecurityManager>()),
      mPeerManager(std::make_unique<PeerManager>(mRootPool.get(), mSecurityManager.get(), facade,
                                                 mFolderRegistry.get())),
      mPeerManagerHandle(mPeerManager.get()),
      mMarkerDelegate(std::make_unique<MarkerDelegate>()),
      mKeyStoreDelegate(std::make_unique<KeyStoreDelegate>()),
      mConfigAccess(std::make_unique<FacadeConfigAccess>(facade)),
      mConfigManager(std::make_unique<ConfigManager>(mSecurityManager.get(), mConfigAccess.get())),
      mConfigManagerHandle(mConfigManager.get())
{
    // The direct preview loader serves requests from the start; its manager
    // stops it when the system goes.
    mDirectPreview->Start();
    // The security manager's own net group goes to the network.
    if (facade)
        mSecurityManager->SetNetGroupSink(
            [facade](const QString& adminGroup, const QString& netGroup) { facade->setNetGroup(adminGroup, netGroup); });
}

// Members are destroyed in reverse order, so the handles and managers go before the handlers whose
// pointers they were given.
SysInternal::~SysInternal() = default;

void SysInternal::ForgetDirectPreviews(const Content& content) const
{
    // Reaches the direct loader only; the network preview manager is not told.
    if (mDirectPreview)
        mDirectPreview->ForgetContent(content);
}

}  // namespace cms
