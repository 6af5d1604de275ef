// The handle other threads hold of a channel worker.
#include "broadcast/lib/worker/ClientCoreHandle.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/ReplyHome.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <string>
#include <utility>

namespace bc {

namespace {

std::string Named(const char* what)
{
    return what && *what ? std::string(what) : std::string("a call");
}

// The answer to one asked call, owed until it is posted: the worker's call
// holds it, so that a call dropped unrun (its function object destroyed,
// wherever that happens) still answers, not run.
class OwedAnswer {
public:
    OwedAnswer(const char* what, QObject* receiver, std::function<void(bool ran)> reply)
        : mWhat(Named(what)), mHome(QemCore::ReplyHome::Of(receiver)), mReply(std::move(reply))
    {
    }
    OwedAnswer(const OwedAnswer&) = delete;
    OwedAnswer& operator=(const OwedAnswer&) = delete;
    ~OwedAnswer()
    {
        if (mPosted)
            return;
        CLIENTCORE_LOG(QemCore::LogWarning, 0,
                       ("the channel's worker did not run " + mWhat +
                        ": it had gone, or it was stopped or its queue dropped before the call's turn")
                           .c_str(),
                       "bc::ClientCoreHandle::Ask");
        Post(false);
    }
    // The worker's thread, once the call ran and the worker published.
    void Answer() { Post(true); }

private:
    void Post(bool ran)
    {
        mPosted = true;
        if (!mHome->Post([reply = std::move(mReply), ran] { reply(ran); }))
            CLIENTCORE_LOG(QemCore::LogInfo, 0,
                           ("the answer to " + mWhat + " is dropped: its receiver has gone").c_str(),
                           "bc::ClientCoreHandle::Ask");
    }

    const std::string mWhat;
    const std::shared_ptr<QemCore::ReplyHome> mHome;
    std::function<void(bool)> mReply;
    bool mPosted = false;
};

}  // namespace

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

bool ClientCoreHandle::AskQueued(const char* what, std::function<void(ClientCore&)> run, QObject* receiver,
                                 std::function<void(bool ran)> reply) const
{
    const auto owed = std::make_shared<OwedAnswer>(what, receiver, std::move(reply));
    return Post([run = std::move(run), owed](ClientCore& worker) {
        run(worker);
        // The receiver reads the channel after the answer: the snapshot
        // shows what the call did before the answer goes.
        worker.PublishSnapshot();
        owed->Answer();
    });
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
