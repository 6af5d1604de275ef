// The handle other threads hold of a channel worker.
#include "broadcast/lib/worker/ClientCoreHandle.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <string>
#include <utility>

namespace bc {

namespace {

std::string Named(const char* what)
{
    return what && *what ? std::string(what) : std::string("a call");
}

// Where an asked call's answer goes: its receiver while the receiver is
// there. The receiver's destroyed signal closes the home under the lock
// that every post to it holds, so nothing is posted to it from then on; Qt
// drops what was posted before with the receiver's other events.
struct AnswerHome {
    std::mutex lock;
    QObject* receiver = nullptr;
    QMetaObject::Connection watch;  // the destroyed connection, let go of with the answer
};

// The answer to one asked call, owed until it is posted: the worker's call
// holds it, so that a call dropped unrun (its function object destroyed,
// wherever that happens) still answers, not run.
class OwedAnswer {
public:
    OwedAnswer(const char* what, QObject* receiver, std::function<void(bool ran)> reply)
        : mWhat(Named(what)), mHome(std::make_shared<AnswerHome>()), mReply(std::move(reply))
    {
        mHome->receiver = receiver;
        // Without a context object: run directly, in the receiver's
        // destructor.
        if (receiver)
            mHome->watch = QObject::connect(
                receiver, &QObject::destroyed,
                [home = std::weak_ptr<AnswerHome>(mHome)] {
                    if (const auto open = home.lock()) {
                        std::lock_guard<std::mutex> guard(open->lock);
                        open->receiver = nullptr;
                    }
                });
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
        std::function<void(bool)> reply = std::move(mReply);
        std::lock_guard<std::mutex> guard(mHome->lock);
        if (!mHome->receiver) {
            CLIENTCORE_LOG(QemCore::LogInfo, 0,
                           ("the answer to " + mWhat + " is dropped: its receiver has gone").c_str(),
                           "bc::ClientCoreHandle::Ask");
            return;
        }
        QMetaObject::invokeMethod(
            mHome->receiver,
            [home = mHome, reply = std::move(reply), ran] {
                QObject::disconnect(home->watch);
                reply(ran);
            },
            Qt::QueuedConnection);
    }

    const std::string mWhat;
    const std::shared_ptr<AnswerHome> mHome;
    std::function<void(bool)> mReply;
    bool mPosted = false;
};

// A waited-for call: settled once, by its answer, by the call dropped unrun
// or by the waiter's bound.
struct Waited {
    std::mutex lock;
    std::condition_variable settled;
    bool done = false;
    WorkerAnswerState state = WorkerAnswerState::NotRun;

    void Settle(WorkerAnswerState to)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (done)
            return;
        done = true;
        state = to;
        settled.notify_all();
    }
};

// Held by the waited-for call only: its destruction, after the call ran or
// unrun, settles what is not settled yet as not run.
struct WaitedMark {
    explicit WaitedMark(std::shared_ptr<Waited> w) : waited(std::move(w)) {}
    WaitedMark(const WaitedMark&) = delete;
    WaitedMark& operator=(const WaitedMark&) = delete;
    ~WaitedMark() { waited->Settle(WorkerAnswerState::NotRun); }
    const std::shared_ptr<Waited> waited;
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

WorkerAnswerState ClientCoreHandle::AskWaiting(const char* what, std::function<void(ClientCore&)> run,
                                               int timeoutMs) const
{
    {
        // The worker's own thread would wait for a call queued behind
        // itself.
        std::lock_guard<std::mutex> guard(mLock);
        if (mWorker && mWorker->thread() == QThread::currentThread()) {
            CLIENTCORE_LOG(QemCore::LogError, 0,
                           (Named(what) + " is not waited for: it was asked from the worker's own thread").c_str(),
                           "bc::ClientCoreHandle::AskAndWait");
            return WorkerAnswerState::NotRun;
        }
    }
    const auto waited = std::make_shared<Waited>();
    Post([run = std::move(run), waited, mark = std::make_shared<WaitedMark>(waited)](ClientCore& worker) {
        run(worker);
        worker.PublishSnapshot();
        waited->Settle(WorkerAnswerState::Answered);
    });
    std::unique_lock<std::mutex> wait(waited->lock);
    if (!waited->settled.wait_for(wait, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                  [&] { return waited->done; })) {
        // Settled here: an answer that comes later is dropped.
        waited->done = true;
        waited->state = WorkerAnswerState::TimedOut;
        wait.unlock();
        CLIENTCORE_LOG(QemCore::LogError, 0,
                       (Named(what) + ": the channel's worker did not answer within " + std::to_string(timeoutMs) +
                        " ms")
                           .c_str(),
                       "bc::ClientCoreHandle::AskAndWait");
        return WorkerAnswerState::TimedOut;
    }
    const WorkerAnswerState state = waited->state;
    wait.unlock();
    if (state == WorkerAnswerState::NotRun)
        CLIENTCORE_LOG(QemCore::LogWarning, 0,
                       ("the channel's worker did not run " + Named(what) +
                        ": it had gone, or it was stopped or its queue dropped before the call's turn")
                           .c_str(),
                       "bc::ClientCoreHandle::AskAndWait");
    return state;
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
