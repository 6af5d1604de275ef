// The channel client's tests: waits for a channel client to be idle with
// its worker drained, and the way into a client's worker that the handle
// keeps to itself, on the worker's thread.
#pragma once

#include "broadcast/lib/client/ClientInterface.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/worker/ClientCoreHandle.h"
#include "testing/channel/ClientCoreTestSupport.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace clientcoretest {

// Runs call on the worker's thread, queued through the handle behind
// everything queued before, and waits until it ran; false (call not run)
// when the worker went first. Never from the worker's own thread.
inline bool OnWorker(const std::shared_ptr<bc::ClientCoreHandle>& handle,
                     const std::function<void(bc::ClientCore& worker)>& call)
{
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool ran = false;
        bool gone = false;
    };
    // Marks the call gone once the last copy of it is destroyed: after it
    // ran, or dropped unrun.
    struct Mark {
        explicit Mark(std::shared_ptr<Done> d) : done(std::move(d)) {}
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        std::shared_ptr<Done> done;
        ~Mark()
        {
            std::lock_guard<std::mutex> guard(done->lock);
            done->gone = true;
            done->changed.notify_all();
        }
    };
    const auto done = std::make_shared<Done>();
    if (!handle)
        return false;
    {
        auto mark = std::make_shared<Mark>(done);
        handle->Post([call, done, mark](bc::ClientCore& worker) {
            call(worker);
            std::lock_guard<std::mutex> guard(done->lock);
            done->ran = true;
        });
    }
    std::unique_lock<std::mutex> wait(done->lock);
    done->changed.wait(wait, [&] { return done->gone; });
    return done->ran;
}

// The worker behind a handle, for a test that connects to its signals or
// looks at its children from another thread (Qt's connects are safe from
// any thread); null when the worker is gone.
inline bc::ClientCore* WorkerObject(const std::shared_ptr<bc::ClientCoreHandle>& handle)
{
    bc::ClientCore* object = nullptr;
    OnWorker(handle, [&](bc::ClientCore& worker) { object = &worker; });
    return object;
}

// The clips of an imported list pass the worker's record check: a
// destination folder in folder and record settings in the engine's "mxf"
// format.
inline void RecordInto(const std::shared_ptr<bc::ClientCoreHandle>& handle, const QString& folder)
{
    OnWorker(handle, [&](bc::ClientCore& worker) {
        bc::CoreSettings settings = worker.GetCoreSettings();
        bc::RecordSettings& record = settings.mRecord;
        UseMxfRecord(worker, record);
        worker.OnChangeCoreSettings(settings);
        bc::ClipParameter clip = worker.GetRecordClip();
        clip.mRecordPaths = QStringList{folder};
        clip.mRecordFileName = QStringLiteral("Take");
        worker.OnSetRecordClip(clip);
    });
}

// Waits until pred holds and the channel is idle. Commands that are not
// busy commands leave the busy flag alone and may still be queued: the
// worker is drained (a call queued to it runs after everything queued to
// it before) and the wait repeated, so every command sent so far has run.
inline bool ClientIdle(bc::ClientInterface& client, const std::function<bool()>& pred)
{
    const auto idle = [&] { return !client.IsBusy() && pred(); };
    if (!WaitProcessingEvents(idle))
        return false;
    OnWorker(client.GetCore(), [](bc::ClientCore&) {});
    return WaitProcessingEvents(idle);
}

// Connects client and runs this thread's events until the Connect has
// ended its checks: true when it started the worker (the connect went to
// it), false when it was refused or the worker did not start (the reason in
// GetConnectResult). The worker's engine connection follows later
// (SigConnected, IsConnected).
inline bool ConnectStarted(bc::ClientInterface& client, bool forceConnect = false, bool noPreview = true,
                           bool ignoreInit = false, int ms = 10000)
{
    int started = 0;
    QObject counter;
    QObject::connect(&client, &bc::ClientInterface::SigCoreConnect, &counter, [&started] { ++started; });
    if (!client.Connect(forceConnect, noPreview, ignoreInit))
        return false;
    if (!WaitProcessingEvents([&] { return !client.IsConnecting(); }, ms))
        return false;
    return started > 0;
}

}  // namespace clientcoretest
