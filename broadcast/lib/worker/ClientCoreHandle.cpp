// The handle other threads hold of a channel worker.
#include "broadcast/lib/worker/ClientCoreHandle.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace bc {

ClientCoreHandle::ClientCoreHandle(ClientCore& worker, std::shared_ptr<PublishedSnapshot> published)
    : mPublished(std::move(published)), mWorker(&worker), mLiveWorker(&worker)
{
}

void ClientCoreHandle::Close()
{
    std::lock_guard<std::mutex> guard(mLock);
    mWorker = nullptr;
}

void ClientCoreHandle::Gone()
{
    std::lock_guard<std::mutex> guard(mLock);
    mLiveWorker = nullptr;
}

bool ClientCoreHandle::Post(std::function<void(ClientCore& worker)> call) const
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mWorker) {
            // Posted to the worker itself: Qt drops the call with the
            // worker's other posted events when the worker goes first.
            ClientCore* const worker = mWorker;
            QMetaObject::invokeMethod(
                worker, [worker, call = std::move(call)] { call(*worker); }, Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}

void ClientCoreHandle::DropQueued() const
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mWorker)
        QCoreApplication::removePostedEvents(mWorker);
}

bool ClientCoreHandle::EndEngineConnection() const
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mLiveWorker)
        return false;
    // The engine command layer is made for this: its connection may be
    // ended from any thread while the worker's thread waits in it.
    mLiveWorker->EndEngineConnection();
    return true;
}

EngineIdentity ClientCoreHandle::GetIdentity() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mIdentity;
}

void ClientCoreHandle::SetIdentity(const EngineIdentity& identity)
{
    std::lock_guard<std::mutex> guard(mLock);
    mIdentity = identity;
}

void ClientCoreHandle::RequestEngineState() const
{
    if (mEngineStateQueued.exchange(true))
        return;
    const bool queued = Post([this](ClientCore& worker) {
        mEngineStateQueued = false;
        worker.ReadEngineState();
    });
    if (!queued)
        mEngineStateQueued = false;
}

bool ClientCoreHandle::GatherLogs(const QString& fileName) const
{
    if (!GetSnapshot()->connected)
        return false;
    return Post([fileName](ClientCore& worker) { worker.GatherLogs(fileName); });
}

bool ClientCoreHandle::EnforceDestructiveOmekAndDriverAudioQueueReset() const
{
    const bool queued = Post([](ClientCore& worker) { worker.EnforceDestructiveOmekAndDriverAudioQueueReset(); });
    if (!queued)
        CLIENTCORE_LOG(QemCore::LogError, 0, "the channel's worker has gone: the audio-queue reset is not queued",
                       "bc::ClientCoreHandle::EnforceDestructiveOmekAndDriverAudioQueueReset");
    return queued;
}

}  // namespace bc
