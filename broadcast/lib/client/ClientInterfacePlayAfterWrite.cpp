// The channel client's side of play after write: the worker's coupling
// record, coupling a slave channel and the end of a coupling.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ConnectionManager.h"
#include "platform/qemlog/QemLog.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QThread>

namespace bc {

PlayAfterWrite ClientInterface::GetPlayAfterWrite() const
{
    const auto core = GetCore();
    if (!core)
        return PlayAfterWrite();
    PlayAfterWrite asked;
    if (mPlayAfterWriteRequests->Pending(core.get(), asked))
        return asked;
    return core->GetSnapshot()->playAfterWrite;
}

void ClientInterface::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    const auto core = GetCore();
    if (!core)
        return;
    // The record is the worker's: the write is queued to its thread, and
    // this interface reads back what it asked for until the worker has run
    // the write and published it.
    const ClientCoreHandle* const handle = core.get();
    mPlayAfterWriteRequests->Sent(handle, record);
    const bool queued = core->Post([record, requests = mPlayAfterWriteRequests, handle](ClientCore& worker) {
        worker.SetPlayAfterWrite(record);
        worker.PublishSnapshot();
        requests->Done(handle);
    });
    if (!queued)
        mPlayAfterWriteRequests->Done(handle);
}

void ClientInterface::SlotPlayAfterWriteOff()
{
    PlayAfterWrite record = GetPlayAfterWrite();
    record.DisconnectSlave();
    record.Reset();
    SetPlayAfterWrite(record);
    Create(GetRecordClip(), GetRecordSettings(), -1, OmekTcType(6));
}

void ClientInterface::SlotPaWConnectToSlave(ClientInterface::Ptr slave)
{
    const auto log = [](const char* text) {
        ::QemCore::Log(2, 0, "ClientInterface", text, __FILE__, __LINE__, "bc::ClientInterface::SlotPaWConnectToSlave", 0);
    };
    if (!slave) {
        log("!pSlaveClientInterface");
        return;
    }
    const PlayAfterWrite current = GetPlayAfterWrite();
    const QemCore::ServerInfo slaveInfo = slave->GetServerInfo();
    if (current.GetRole() == PlayAfterWrite::Master && current.CheckConnection() &&
        current.GetPartner().mChannel == slaveInfo.mChannel && current.GetPartner().mIp == slaveInfo.mIp)
        return;  // already coupled with this slave
    SlotPlayAfterWriteOff();

    QDomDocument document;
    QDomElement project = document.createElement(QStringLiteral("ostrelproject"));
    project.setAttribute(QStringLiteral("ip"), QString::fromStdString(slaveInfo.mIp));
    project.setAttribute(QStringLiteral("port"), QString::number(slaveInfo.mPort));
    slave->ToXml(project);
    // The slave's checks ask its engine off this thread; the Connect ends
    // through this thread's events.
    slave->Connect(false, false, false, project);

    // The slave's connection arrives through this thread's events: they run
    // while the wait lasts. The try made once the time is up still counts.
    // A slave whose Connect ended without starting its worker (refused, or
    // its engine not reached) will not connect: the wait ends then.
    bool found = false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const bool last = waited.elapsed() >= mSlaveConnectTimeout;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ConnectionManager::Instance()->FindConnection(slave) != nullptr) {
            found = true;
            break;
        }
        if (last || (!slave->IsConnecting() && !slave->GetCore()))
            break;
        QThread::msleep(1);
    }
    if (!found) {
        log("Connect to slave failed!");
        emit SigMessage(QemCore::MessageDialogHelper(
            QemCore::Message::Warning, "Play after write",
            QStringLiteral("The channel %1 did not connect within %2 seconds.\nPlay after write is not switched on.")
                .arg(QString::fromStdString(slaveInfo.GetAddress()))
                .arg(mSlaveConnectTimeout / 1000.0)
                .toStdString(),
            1, 0, 0, 0, 0));
        return;
    }
    slave->ProjectNew(false);
    SetPlayAfterWrite(PlayAfterWrite(PlayAfterWrite::Master, slaveInfo));
    slave->SetPaWMode();
    slave->SetPlayAfterWrite(PlayAfterWrite(PlayAfterWrite::Slave, GetServerInfo()));
    emit SignalPaWSlaveConnected();
    Create(GetRecordClip(), GetRecordSettings(), -1, OmekTcType(6));
}

}  // namespace bc
