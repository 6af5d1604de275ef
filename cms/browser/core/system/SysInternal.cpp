#include "cms/browser/core/system/SysInternal.h"

#include "cms/P2P/NetworkThread.h"
#include "cms/browser/core/config/CommandControl.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/system/Markers.h"
#include "cms/browser/core/system/Previews.h"
#include "cms/browser/core/system/TaskRecords.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/FolderRegistry.h"
#include "cms/browser/core/tree/Log.h"

#include <QMutex>

#include <stdexcept>

namespace cms {

namespace {

struct ListenerRegistry {
    QMutex mutex;
    QHash<QString, HeaderRequestListener*> listeners;
    HeaderRequestListener* systemListener = nullptr;
};

ListenerRegistry& Registry()
{
    static ListenerRegistry registry;
    return registry;
}

}  // namespace

HeaderRequestListener::~HeaderRequestListener() = default;

void HeaderRequestListener::HeaderReceived(const QString&, const QString&, unsigned, const QHash<QString, QString>&) {}

void HeaderRequestListenerController::Init(SysInternal* sys)
{
    if (!CMSystem::IsLiveSystem(sys)) {
        Log::Write(QStringLiteral("HeaderRequestListenerController - Init: sys is not valid! -> throwing exception!"),
                   QStringLiteral("system"), LogLevel::Critical);
        throw std::invalid_argument("Invalid argument: Sorry, sys is not valid!");
    }
    QMutexLocker lock(&Registry().mutex);
    Registry().systemListener = sys->GetHeaderListener();
}

void HeaderRequestListenerController::Detach()
{
    QMutexLocker lock(&Registry().mutex);
    Registry().systemListener = nullptr;
}

void HeaderRequestListenerController::Register(const QString& key, HeaderRequestListener* listener)
{
    QMutexLocker lock(&Registry().mutex);
    Registry().listeners.insert(key, listener);
}

void HeaderRequestListenerController::Unregister(const QString& key)
{
    QMutexLocker lock(&Registry().mutex);
    Registry().listeners.remove(key);
}

void HeaderRequestListenerController::DispatchHeader(const QString& key, const QString& header, const QString& path,
                                                     unsigned frameNumber, const QHash<QString, QString>& meta)
{
    HeaderRequestListener* listener = nullptr;
    {
        QMutexLocker lock(&Registry().mutex);
        if (Registry().listeners.isEmpty())
            return;
        listener = Registry().listeners.value(key);
    }
    if (listener)
        listener->HeaderReceived(header, path, frameNumber, meta);
}

bool FacadeConfigAccess::HasNetwork() const
{
    return mFacade && mFacade->hasNetwork();
}

void FacadeConfigAccess::SendMessageTo(const QString& peerId, const QDomDocument& document)
{
    // Through the facade's relay: the network's slot runs in its own thread.
    if (mFacade)
        emit mFacade->SendMessageTo(peerId, document);
}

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

SysInternal::~SysInternal() = default;

}  // namespace cms
