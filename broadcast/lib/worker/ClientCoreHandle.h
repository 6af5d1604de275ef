// bc::ClientCoreHandle: what other threads hold of a channel worker. The
// worker (bc::ClientCore) belongs to its thread: it is made, driven and
// destroyed there, by its one owner (the channel client). Any other thread
// reaches it through its handle, which never hands the worker out: it reads
// the state the worker published last and queues calls to the worker's
// thread, where they run between the worker's other calls. A call that has
// a result to give back is asked (Ask): its answer comes back to the
// caller's thread, and a call the worker never ran answers so. The handle outlives the
// worker: once the worker is gone, its last snapshot stays readable and a
// queued call is dropped unrun.
#pragma once

#include "broadcast/lib/engine/EngineIdentity.h"
#include "broadcast/lib/worker/ChannelSnapshot.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QObject;

namespace bc {

class ClientCore;

// How a call asked of the worker ended.
enum class WorkerAnswerState {
    // The worker ran the call: its result is there.
    Answered,
    // The worker never ran the call: it had gone, it was stopped or its
    // queue was dropped before the call's turn.
    NotRun,
};

// The answer to a call asked of the worker: its result when it was
// answered.
template <class Result>
struct WorkerAnswer {
    WorkerAnswerState state = WorkerAnswerState::NotRun;
    std::optional<Result> result;  // set when answered

    bool Answered() const { return state == WorkerAnswerState::Answered; }
};

class ClientCoreHandle {
public:
    ClientCoreHandle(const ClientCoreHandle&) = delete;
    ClientCoreHandle& operator=(const ClientCoreHandle&) = delete;

    // The state the worker published last (never null).
    std::shared_ptr<const ChannelSnapshot> GetSnapshot() const { return mPublished->Get(); }

    // Queues call to the worker's thread, behind every call and command
    // queued to it before; the worker publishes its snapshot after the call.
    // False once the worker is gone: call is then dropped unrun (destroyed
    // here, after the handle has let go of its worker). A call queued to a
    // worker that goes before it ran is dropped unrun as well.
    bool Post(std::function<void(ClientCore& worker)> call) const;
    // Asks the worker and hears back on the caller's thread: call runs on
    // the worker's thread as Post queues it, the worker publishes its
    // snapshot (the receiver reads the state the call left), and done gets
    // the answer on receiver's thread, queued to receiver. A call the
    // worker never runs answers NotRun there as well, logged. When receiver
    // has gone by the time the answer is posted or delivered, the answer is
    // dropped: done never runs on a destroyed receiver (it may then be
    // destroyed on the worker's thread). receiver is an object of the
    // caller's, alive at the call; what names the question in the log
    // lines. False when the worker had gone already (done still hears
    // NotRun, queued).
    template <class Result>
    bool Ask(const char* what, std::function<Result(ClientCore& worker)> call, QObject* receiver,
             std::function<void(WorkerAnswer<Result> answer)> done) const
    {
        const auto result = std::make_shared<std::optional<Result>>();
        return AskQueued(
            what, [call = std::move(call), result](ClientCore& worker) { result->emplace(call(worker)); }, receiver,
            [result, done = std::move(done)](bool ran) {
                WorkerAnswer<Result> answer;
                if (ran) {
                    answer.state = WorkerAnswerState::Answered;
                    answer.result = std::move(*result);
                }
                done(std::move(answer));
            });
    }
    // Drops every call and command queued to the worker that it has not
    // begun; what it runs at the moment runs to its end.
    void DropQueued() const;
    // Closes the worker's engine connection for good, at once: the request
    // it waits for fails now, and it sends nothing more (its engine
    // connection stays down). For a worker that is to go and must not keep
    // its owner waiting for the engine, also while its destructor
    // disconnects. False once the worker is gone.
    bool EndEngineConnection() const;
    // What the worker's last engine connection identified with (the holder
    // the engine reports for it); empty before its first. Kept after the
    // worker has gone.
    EngineIdentity GetIdentity() const;

    // A fresh read of the engine's channel status, queued: the worker
    // publishes it (ChannelSnapshot::engineState). One read is queued at a
    // time; a caller that asks again meanwhile gets what that one finds.
    void RequestEngineState() const;
    // The engine's logs copied into a local file, queued: whether the copy
    // was queued (false while not connected, or once the worker is gone). A
    // copy that fails is logged by the worker.
    bool GatherLogs(const QString& fileName) const;
    // The worker's audio-queue reset, queued: whether it was. A reset that
    // fails is logged by the worker.
    bool EnforceDestructiveOmekAndDriverAudioQueueReset() const;

private:
    friend class ClientCore;
    ClientCoreHandle(ClientCore& worker, std::shared_ptr<PublishedSnapshot> published);
    // The worker's destructor: no call is queued to it from here on.
    void Close();
    // The end of the worker's destructor body (its engine disconnect done):
    // EndEngineConnection reaches it no longer.
    void Gone();
    // The worker, after each connect.
    void SetIdentity(const EngineIdentity& identity);
    // Ask without its result type: run stores the result, reply(ran) hands
    // it on.
    bool AskQueued(const char* what, std::function<void(ClientCore&)> run, QObject* receiver,
                   std::function<void(bool ran)> reply) const;

    const std::shared_ptr<PublishedSnapshot> mPublished;
    mutable std::mutex mLock;  // keeps mWorker alive while a call is queued to it
    ClientCore* mWorker;
    // The worker until its destructor has disconnected from its engine
    // (mWorker goes at the destructor's start).
    ClientCore* mLiveWorker;
    EngineIdentity mIdentity;  // under mLock
    mutable std::atomic<bool> mEngineStateQueued{false};
};

}  // namespace bc
