// The channel client's side of play after write: the worker's coupling
// record, coupling a slave channel and the end of a coupling.
#include "broadcast/lib/ClientInterface.h"

#include "broadcast/lib/ClientCore.h"
#include "broadcast/lib/ConnectionManager.h"
#include "platform/qemlog/QemLog.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QThread>

namespace bc {

PlayAfterWrite ClientInterface::GetPlayAfterWrite() const
{
    const auto core = GetCore();
    return core ? core->GetPlayAfterWrite() : PlayAfterWrite();
}

void ClientInterface::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    if (const auto core = GetCore())
        core->SetPlayAfterWrite(record);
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
    slave->Connect(false, false, false, project);

    bool found = false;
    for (int attempt = 1;; ++attempt) {
        QThread::msleep(1);
        QCoreApplication::processEvents();
        const bool connected = ConnectionManager::Instance()->FindConnection(slave) != nullptr;
        if (attempt > 5000) {
            log("Connect to slave failed!");
            break;
        }
        if (connected) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    slave->ProjectNew(false);
    SetPlayAfterWrite(PlayAfterWrite(PlayAfterWrite::Master, slaveInfo));
    slave->SetPaWMode();
    slave->SetPlayAfterWrite(PlayAfterWrite(PlayAfterWrite::Slave, GetServerInfo()));
    emit SignalPaWSlaveConnected();
    Create(GetRecordClip(), GetRecordSettings(), -1, OmekTcType(6));
}

}  // namespace bc
