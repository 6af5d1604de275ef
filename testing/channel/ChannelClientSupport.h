// The channel client's tests: waits for a channel client to be idle with
// its worker drained.
#pragma once

#include "broadcast/lib/client/ClientInterface.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "testing/channel/ClientCoreTestSupport.h"

#include <QMetaObject>
#include <QThread>

#include <functional>
#include <memory>

namespace clientcoretest {

// Waits until pred holds and the channel is idle. Commands that are not
// busy commands leave the busy flag alone and may still be queued: the
// worker is drained (a blocking queued call runs after everything queued to
// it before; not a worker whose thread has ended, which would never answer)
// and the wait repeated, so every command sent so far has run.
inline bool ClientIdle(bc::ClientInterface& client, const std::function<bool()>& pred)
{
    const auto idle = [&] { return !client.IsBusy() && pred(); };
    if (!WaitProcessingEvents(idle))
        return false;
    const std::shared_ptr<bc::ClientCore> core = client.GetCore();
    if (core && core->thread() != QThread::currentThread() && core->thread()->isRunning())
        QMetaObject::invokeMethod(core.get(), [] {}, Qt::BlockingQueuedConnection);
    return WaitProcessingEvents(idle);
}

}  // namespace clientcoretest
