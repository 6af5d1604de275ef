// Copies of the worker's members, and the steps other threads queue through
// the worker's handle that need the engine: the read of the engine's
// channel status (which the snapshot carries) and the copy of its logs. The
// channel client's accessors read the snapshot.
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/worker/ClientCoreLog.h"

#include "omek/client/OmekClient.h"
#include "qemcore/VersionToString.h"

namespace bc {

bool ClientCore::IsShuttling() const
{
    const Mode_t mode = GetMode();
    return (mode & ModePlayOut) && (mode & ModeList) && mTransport.IsShuttle();
}

ClipParameter ClientCore::GetPlayoutClip() const
{
    return mCtx.playoutClip;
}

ClipParameter ClientCore::GetRecordClip() const
{
    return mCtx.recordClip;
}

ClipParameter ClientCore::GetTranscodeClip(bool currentItem) const
{
    if (currentItem && IsListMode() && IsBatchMode()) {
        if (const ClipParameter* item = mCtx.playlist.GetCurrentItem())
            return *item;
    }
    return mCtx.transcodeClip;
}

IngestSettings ClientCore::GetIngestSettings() const
{
    return mCtx.settings.mIngest;
}

QString ClientCore::GetConnectionText() const
{
    const OmekClient* client = mCtx.omek.GetOmekClient();
    return client ? QString::fromStdString(client->GetPeerDescription()) : QString();
}

void ClientCore::ReadEngineState()
{
    mPublisher.ReadEngineState();
}

bool ClientCore::GatherLogs(const QString& fileName)
{
    const bool gathered = mCtx.omek.GatherLogs(fileName);
    if (!gathered) {
        const QString text = QStringLiteral("the engine's logs could not be copied into %1").arg(fileName);
        CLIENTCORE_LOG(QemCore::LogError, 0, text.toUtf8().constData(), "GatherLogs");
    }
    return gathered;
}

QString ClientCore::GetEngineVersionText() const
{
    return QemCore::VersionToString(mCtx.IsConnected() ? mCtx.omek.GetServerVersion() : 0);
}

}  // namespace bc
