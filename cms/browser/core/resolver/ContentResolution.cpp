// The content resolution's objects as the content system builds and wires
// them: the resolver thread with its resolvers, the preview managers and
// router, the job and task holders, markers, segments and metadata editing.
#include "cms/browser/core/config/ConfigManager.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/previews/Previews.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/Log.h"

#include <stdexcept>

namespace cms {

// --- Content resolver thread --------------------------------------------------

ContentResolverThread::ContentResolverThread(SystemParts* sys) : mSys(sys) {}

// Stops the thread while this class's own members still exist: ThreadInit and ThreadExit use
// mReadyMutex, mReady and the resolver pointers, which are gone by the time a base destructor
// runs.
ContentResolverThread::~ContentResolverThread()
{
    Stop(true);
}

// Builds the three resolvers, connects them and publishes the pointers last, so that a caller who
// gets true from WaitUntilReady meets objects whose connections have been set up. A QObject
// belongs to the thread that creates it, so with Qt's default connection type a signal emitted
// from another thread is queued to the event loop of the thread running this function. The
// argument types of such queued signals must be registered with Qt's meta-type system.
void ContentResolverThread::ThreadInit()
{
    // A repeated call keeps the published objects instead of building and connecting a second set.
    // ThreadExit sets the pointer back to null, so a later start builds afresh.
    if (mResolver.load())
        return;
    auto* resolver = new ContentResolver(mSys);
    auto* peers = new PeerResolver(mSys->GetPeerManager());
    auto* configs = new ConfigResolver(mSys->GetConfigManager());
    // Provider and manager are borrowed here; ThreadExit deletes just the three resolvers created
    // above.
    ContentProvider* const provider = &ContentProvider::Instance();
    PeerManager* const manager = mSys->GetPeerManager();

    // These four connections use member pointers, so the compiler checks their arguments; the
    // table further down is checked at run time.
    connect(mSys->GetConfigManager(), &ConfigManager::SendConfigQuery, configs, &ConfigResolver::OnSendConfigRequest);
    connect(this, &ContentResolverThread::NewConfigMessage, configs, &ConfigResolver::OnPeerConfig);
    connect(mSys->GetSecurityManager(), &SecurityManager::ScheduleEvaluationForAllPeers, peers,
            &PeerResolver::OnAllPeersUpdate);
    connect(this, &ContentResolverThread::PeerInfoUpdate, peers, &PeerResolver::OnPeerUpdate);

    // The provider's slots are private: connected by signature.
    struct Link {
        const QObject* sender;
        const char* signal;
        const QObject* receiver;
        const char* member;
    };
    // Signatures are compared as text, so a type must be spelled as in the class declaration,
    // including any cms:: prefix. An entry whose receiver side is also a SIGNAL passes the signal
    // on without a slot in between. ContentMetaEdit stands here twice on purpose of order: Qt
    // serves receivers in the order of connection, so the controller's slot comes before the
    // controller's own signal.
    const Link links[] = {
        {manager, SIGNAL(PeerChangedOnline(MutableContent)), provider, SLOT(OnPeerChangedOnline(MutableContent))},
        {manager, SIGNAL(PeerUpdated(MutableContent)), provider, SLOT(OnPeerUpdated(MutableContent))},
        {manager, SIGNAL(PeerChangedOffline(MutableContent)), provider, SLOT(OnPeerChangedOffline(MutableContent))},
        {resolver, SIGNAL(NewResolved(MutableContent)), provider, SLOT(OnNewContent(MutableContent))},
        {resolver, SIGNAL(Updated(MutableContent)), provider, SLOT(OnUpdatedContent(MutableContent))},
        {resolver, SIGNAL(Deleted(MutableContent)), provider, SLOT(OnDeletedContent(MutableContent))},
        {resolver, SIGNAL(SearchUpdated(MutableContent)), provider, SLOT(OnSearchUpdated(MutableContent))},
        {resolver, SIGNAL(SearchUpdated(MutableContent, uint, uint, MutableContent)), provider,
         SLOT(OnSearchInProgress(MutableContent, uint, uint, MutableContent))},
        {resolver, SIGNAL(SearchFinished(MutableContent, MutableContent)), provider,
         SLOT(OnSearchFinished(MutableContent, MutableContent))},
        {resolver, SIGNAL(PeerChangedOffline(MutableContent)), provider, SLOT(OnPeerChangedOffline(MutableContent))},
        {resolver, SIGNAL(ReceivedHeaderView(QDomElement)), provider, SLOT(OnHeaderViewReceived(QDomElement))},
        {resolver, SIGNAL(ReceivedHeader(QDomElement)), provider, SLOT(OnHeaderReceived(QDomElement))},
        {resolver, SIGNAL(ReceivedProxyResult(QDomElement)), provider, SLOT(OnProxyResultReceived(QDomElement))},
        {resolver, SIGNAL(BrowseToResolved(MutableContent, ContentList, QString, QString, bool)), provider,
         SLOT(OnBrowsedTo(MutableContent, ContentList, QString, QString, bool))},
        {resolver, SIGNAL(CheckDirResolved(MutableContent, QString, QString, bool, QString)), provider,
         SLOT(OnCheckDir(MutableContent, QString, QString, bool, QString))},
        {resolver, SIGNAL(NewEventList(QString, QDomElement)), provider, SIGNAL(NewEventList(QString, QDomElement))},
        {resolver, SIGNAL(NewUpdateList(QString, QDomElement)), provider, SIGNAL(NewUpdateList(QString, QDomElement))},
        {resolver, SIGNAL(NewTestResult(QString, QDomElement)), provider, SIGNAL(NewTestResult(QString, QDomElement))},
        {resolver, SIGNAL(SigOmekServerServiceStatus(cms::OmekServerServiceStatus)), provider,
         SIGNAL(SigOmekServerServiceStatus(cms::OmekServerServiceStatus))},
        {resolver, SIGNAL(SigResultList(cms::Content, QString, QStringList, QString)), provider,
         SIGNAL(SigResultList(cms::Content, QString, QStringList, QString))},
        {provider, SIGNAL(DeclareState(MutableContent, DataNodeInfo::eState)), resolver,
         SLOT(AlterTreeState(MutableContent, DataNodeInfo::eState))},
        {this, SIGNAL(DeclarePeerOffline(MutableContent)), resolver, SLOT(DeclarePeerOffline(MutableContent))},
        {resolver, SIGNAL(ContentMetaEdit(QString, QString, bool)), &MetaEditController::Instance(),
         SLOT(OnContentMetaEdit(QString, QString, bool))},
        {resolver, SIGNAL(ContentMetaEdit(QString, QString, bool)), &MetaEditController::Instance(),
         SIGNAL(ContentMetaEdit(QString, QString, bool))},
        {this, SIGNAL(ReceivedUpdate(PeerDescription, QDomDocument)), resolver,
         SLOT(ReceivedUpdate(PeerDescription, QDomDocument))},
        {this, SIGNAL(ReceivedResult(PeerDescription, QDomDocument)), resolver,
         SLOT(ReceivedResult(PeerDescription, QDomDocument))},
        {this, SIGNAL(ReceivedMetaEdit(PeerDescription, QDomDocument)), resolver,
         SLOT(ReceivedMetaEdit(PeerDescription, QDomDocument))},
        {this, SIGNAL(ReceivedTask(PeerDescription, QDomDocument)), resolver,
         SLOT(ReceivedTask(PeerDescription, QDomDocument))},
        {this, SIGNAL(ReceivedNetserviceResult(PeerDescription, QDomDocument)), resolver,
         SLOT(ReceivedNetserviceResult(PeerDescription, QDomDocument))},
    };
    // A failed connection is logged and the loop goes on, so the other links are still made and
    // the resolvers still get published. The logged names keep the digit that the Qt macros put in
    // front: 2 for a signal, 1 for a slot.
    for (const Link& link : links)
        if (!connect(link.sender, link.signal, link.receiver, link.member))
            Log::Write(QStringLiteral("ContentResolverThread - ThreadInit: connection failed: %1 -> %2")
                           .arg(QLatin1String(link.signal), QLatin1String(link.member)),
                       QStringLiteral("system"), LogLevel::Critical);
    {
        // The pointers change under the mutex that WaitUntilReady holds while it tests its
        // condition; without it a waiter could test, miss the notification and sleep until its
        // timeout.
        std::lock_guard<std::mutex> lock(mReadyMutex);
        mPeerResolver = peers;
        mConfigResolver = configs;
        // Stored last, because the wait condition looks at this pointer alone: once it is seen
        // non-null, the other two are set as well.
        mResolver = resolver;
    }
    mReady.notify_all();
}

// Returns true at once if the resolver exists, and otherwise sleeps until ThreadInit publishes it
// or the time runs out. The result is the condition's value at the end, so false means that there
// is still no resolver; 0 milliseconds merely asks.
bool ContentResolverThread::WaitUntilReady(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mReadyMutex);
    return mReady.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return mResolver.load() != nullptr; });
}

// Each exchange empties the atomic before the delete begins, so a load made from then on gives
// null. Destroying a QObject also removes its connections, which is why nothing is disconnected by
// hand.
void ContentResolverThread::ThreadExit()
{
    delete mResolver.exchange(nullptr);
    delete mPeerResolver.exchange(nullptr);
    delete mConfigResolver.exchange(nullptr);
}

}  // namespace cms
