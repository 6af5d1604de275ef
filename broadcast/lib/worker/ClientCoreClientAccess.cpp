// Copies of the worker's members, and the calls of other threads that need
// the engine: the read of the engine's channel status and the copy of its
// logs are queued to the worker's thread, whose snapshot tells what they
// found. The channel client's accessors read the snapshot.
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/worker/ClientCoreLog.h"

#include "omek/client/OmekClient.h"
#include "qemcore/VersionToString.h"

#include <QMetaObject>
#include <QThread>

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

void ClientCore::RequestEngineState()
{
    // A reader that asks again before the queued read ran gets what it
    // publishes.
    if (mEngineStateQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            mEngineStateQueued = false;
            mPublisher.ReadEngineState();
        },
        Qt::QueuedConnection);
}

bool ClientCore::GatherLogs(const QString& fileName)
{
    // Another thread never waits for the transfer: it is queued to the
    // worker's thread, between its commands, and the answer says whether it
    // was; a failed transfer is logged.
    if (QThread::currentThread() != thread() && thread()->isRunning()) {
        const auto snapshot = GetSnapshot();
        if (!snapshot || !snapshot->connected)
            return false;
        QMetaObject::invokeMethod(
            this, [this, fileName] { GatherLogsHere(fileName); }, Qt::QueuedConnection);
        return true;
    }
    return GatherLogsHere(fileName);
}

bool ClientCore::GatherLogsHere(const QString& fileName)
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
    // As the engine's connection read it at connect. Another thread reads
    // it from the published snapshot and waits neither for the engine nor
    // for the worker.
    if (QThread::currentThread() == thread()) {
        return QemCore::VersionToString(mCtx.IsConnected() ? mCtx.omek.GetServerVersion() : 0);
    }
    const auto snapshot = GetSnapshot();
    return snapshot ? snapshot->engineVersion : QemCore::VersionToString(0);
}

}  // namespace bc
