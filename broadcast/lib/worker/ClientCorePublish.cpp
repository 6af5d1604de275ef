// The client values of the engine's channel status, written on every tick:
// operation mode, remote protocol, the clip and range on the channel, the
// drop counters, storage and reference state, the current operation and the
// controlling user. Beside them the drop reports of the tick and the
// channel's play-after-write record, and the snapshot of the channel's
// state that the channel client reads.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/ChannelState.h"
#include "qemcore/NameTable.h"

#include <QDateTime>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace bc {

void ClientCore::PublishSnapshot()
{
    ChannelLock lock(mCtx);
    mPublisher.PublishSnapshot(mTransport.IsShuttle(), mSetup.GetDisplayAspect(), GetConnectionText());
}

void ClientCore::SlotPublishBeforeNotice()
{
    // A signal emitted from another thread (the decoder's) does not wait
    // for the worker's lock: the next slot or poll publishes.
    if (QThread::currentThread() == thread())
        PublishSnapshot();
}

bool ClientCore::event(QEvent* event)
{
    const bool slotCall = event->type() == QEvent::MetaCall;
    // A queued call may delete the worker.
    const QPointer<ClientCore> self(this);
    const bool handled = QObject::event(event);
    // A worker the call moved to another thread publishes there.
    if (slotCall && self && thread() == QThread::currentThread())
        PublishSnapshot();
    return handled;
}

std::string ClientCore::BuildChannelStateClientValues(bool& ok) const
{
    return mPublisher.BuildChannelStateClientValues(mVtr, ok);
}

bool ClientCore::PublishChannelState()
{
    return mPublisher.PublishChannelState(mVtr);
}

void ClientCore::UpdateDropReports()
{
    mPublisher.UpdateDropReports(mPoll.Timeline());
}

PlayAfterWrite ClientCore::GetPlayAfterWrite() const
{
    return mRecorder.GetPlayAfterWrite();
}

void ClientCore::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    mRecorder.SetPlayAfterWrite(record);
}

}  // namespace bc
