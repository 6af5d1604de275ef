// Preview requests, their pipes, the managers' result queue and the router.
#include "cms/browser/core/previews/Previews.h"

#include "cms/browser/core/tree/Log.h"

#include <QCoreApplication>

#include <stdexcept>

namespace cms {

// Only path, peer, size and frame are compared. Requesters, content, aspects and the thumbnail
// flag take no part, so equal requests can come from different requesters and Push has to check
// the requester itself.
bool PreviewRequest::operator==(const PreviewRequest& other) const
{
    return this == &other || (path == other.path && peerId == other.peerId && height == other.height &&
                              width == other.width && frameNumber == other.frameNumber);
}

// --- Pipe ---------------------------------------------------------------------

bool PreviewPipe::Push(const PreviewRequest& request)
{
    if (request.requesters.isEmpty())
        return false;
    const QPointer<QObject> requester = request.requesters.first();
    // Only the first requester is compared. With a's frame 1 in flight, a second push of frame 1
    // by a is refused, while the same picture for b goes on to the queue.
    if (mCurrent && *mCurrent == request && !mCurrent->requesters.isEmpty() &&
        mCurrent->requesters.first() == requester)
        return false;
    // A newer request overwrites the requester's waiting one in place, so it keeps its turn: if
    // frame 2 waits and frame 3 is pushed, one entry is left, holding frame 3.
    for (auto& queued : mQueue) {
        if (queued->requesters.isEmpty() || queued->requesters.first() != requester)
            continue;
        // Others wait for a shared request too, and overwriting it would lose them their picture.
        if (queued->requesters.size() != 1)
            return false;
        *queued = request;
        return true;
    }
    mQueue.push_back(std::make_unique<PreviewRequest>(request));
    return true;
}

std::unique_ptr<PreviewRequest> PreviewPipe::Advance()
{
    // Moving out leaves mCurrent null, so with an empty queue nothing is current afterwards. The
    // result is null when nothing was in flight, as on the first call.
    std::unique_ptr<PreviewRequest> previous = std::move(mCurrent);
    if (!mQueue.empty()) {
        mCurrent = std::move(mQueue.front());
        mQueue.pop_front();
    }
    return previous;
}

std::unique_ptr<PreviewRequest> PreviewPipe::TakeCurrent()
{
    // The queue is left untouched; its front becomes current only with the next Advance.
    return std::move(mCurrent);
}

// --- Result -------------------------------------------------------------------

PreviewResult::PreviewResult(std::unique_ptr<PreviewRequest>& request, std::unique_ptr<PreviewBufferView>& preview)
    : mRequest(std::move(request)), mPreview(std::move(preview))
{
    // The members are tested because the arguments were already moved from. On a throw both
    // objects are destroyed with the members, and the caller's pointers are null.
    if (!mRequest || !mPreview)
        throw std::logic_error("PreviewResult - request or preview is 0x0.");
}

PreviewResult::~PreviewResult() = default;

// --- Managers -----------------------------------------------------------------

PreviewLoadManager::PreviewLoadManager(QObject* parent) : QObject(parent) {}
PreviewLoadManager::~PreviewLoadManager() = default;

void PreviewLoadManager::PostResult(std::unique_ptr<PreviewRequest>& request,
                                    std::unique_ptr<PreviewBufferView>& preview)
{
    // Tested before anything is moved. A pair with a null half would otherwise make PreviewResult
    // throw inside the event handler.
    if (!request || !preview)
        return;
    {
        QMutexLocker lock(&mQueueMutex);
        mQueue.emplace_back(std::move(request), std::move(preview));
    }
    // Posted only once the pair is queued, so the wake-up finds it. Qt takes ownership of the
    // event, and postEvent may be called from any thread.
    QCoreApplication::postEvent(this, new PreviewEvent);
}

void PreviewLoadManager::DeliverResult()
{
    // These outlive the lock, so the signal is emitted with the mutex free: a receiver may call
    // PostResult without deadlock, and posting threads don't wait for receivers.
    std::unique_ptr<PreviewRequest> request;
    std::unique_ptr<PreviewBufferView> preview;
    {
        QMutexLocker lock(&mQueueMutex);
        if (mQueue.empty())
            return;
        request = std::move(mQueue.front().first);
        preview = std::move(mQueue.front().second);
        mQueue.pop_front();
    }
    const PreviewResult result(request, preview);
    mResult.Emit(result);
}

bool PreviewLoadManager::event(QEvent* event)
{
    // QEvent::User is a value other code may post as well, so the cast picks out this manager's
    // own wake-ups; the rest go to QObject.
    if (event->type() == QEvent::User && dynamic_cast<PreviewEvent*>(event)) {
        DeliverResult();
        return true;
    }
    return QObject::event(event);
}

PreviewDirectLoadManager::PreviewDirectLoadManager(int count, QObject* parent)
    : PreviewLoadManager(parent), mCount(count), mLoader(this, count)
{
}

PreviewDirectLoadManager::~PreviewDirectLoadManager()
{
    // Runs while the loader and the base class's result queue still exist; both are destroyed
    // after this body.
    mLoader.Stop();
}

void PreviewDirectLoadManager::Load(const PreviewRequest& request)
{
    mLoader.Enqueue(request);
}

void PreviewDirectLoadManager::Start()
{
    mLoader.Start();
}

bool PreviewDirectLoadManager::Stop()
{
    return mLoader.Stop();
}

bool PreviewDirectLoadManager::ForgetContent(const Content& content)
{
    return mLoader.ForgetContent(content);
}

PreviewNetworkLoadManager::PreviewNetworkLoadManager(QObject* parent)
    : PreviewLoadManager(parent), mLoader(std::make_unique<PreviewNetworkLoader>(this))
{
}

PreviewNetworkLoadManager::~PreviewNetworkLoadManager() = default;

void PreviewNetworkLoadManager::Load(const PreviewRequest& request)
{
    mLoader->Enqueue(request);
}

void PreviewNetworkLoadManager::HandleNetworkResult(const QString& peerId, const QDomDocument& answer)
{
    mLoader->HandleNetworkResult(peerId, answer);
}

void PreviewNetworkLoadManager::HandleArchaicNetworkResult(const QString& peerId, const QDomDocument& answer)
{
    mLoader->HandleArchaicNetworkResult(peerId, answer);
}

// --- Router -------------------------------------------------------------------

PreviewRouter::PreviewRouter(PreviewNetworkLoadManager* network, PreviewDirectLoadManager* direct)
    : mNetwork(network),
      mDirect(direct),
      mNetworkConnection(network->ResultSignal().Connect(this, &PreviewRouter::RouteResult)),
      mDirectConnection(direct->ResultSignal().Connect(this, &PreviewRouter::RouteResult))
{
}

void PreviewRouter::RouteResult(const PreviewResult& result)
{
    // A copy of the list, whose QPointers turn null if one receiver deletes another during the
    // loop.
    const QList<QPointer<QObject>> requesters = result.Request().requesters;
    for (const QPointer<QObject>& requester : requesters) {
        // The cast gives null for a requester that is already deleted and for an object that is no
        // PreviewRequester; both are passed over.
        if (auto* target = qobject_cast<PreviewRequester*>(requester.data()))
            target->OnPreviewResult(result);
    }
}

}  // namespace cms
