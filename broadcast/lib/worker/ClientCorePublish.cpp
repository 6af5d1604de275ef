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
    ChannelSnapshot fromAreas;
    fromAreas.shuttle = mTransport.IsShuttle();
    fromAreas.displayAspect = mCtx.DisplayAspect();
    fromAreas.connectionText = GetConnectionText();
    fromAreas.playAfterWrite = mRecorder.GetPlayAfterWrite();
    mPublisher.PublishSnapshot(std::move(fromAreas));
}

void ClientCore::PublishBeforeNotice()
{
    CheckOnChannelThread(mCtx);
    PublishSnapshot();
}

bool ClientCore::event(QEvent* event)
{
    const bool slotCall = event->type() == QEvent::MetaCall;
    // A queued call may delete the worker, or hand it to another thread (a
    // test takes it back so), which then has it and publishes.
    const QPointer<ClientCore> self(this);
    QThread* const home = thread();
    const bool handled = QObject::event(event);
    if (slotCall && self && thread() == home)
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

void ClientCore::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    mRecorder.SetPlayAfterWrite(record);
}

}  // namespace bc
