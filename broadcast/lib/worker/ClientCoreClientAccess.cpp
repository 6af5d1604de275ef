// Copies of the worker's members for the channel client's accessors: each
// is taken under the worker's mutex, so a caller in another thread never
// sees a member half written. The engine's channel status is read on the
// worker's own thread and published with its snapshot.
#include "broadcast/lib/worker/ClientCore.h"

#include "omek/client/OmekClient.h"
#include "qemcore/VersionToString.h"

#include <QMutexLocker>

namespace bc {

bool ClientCore::IsShuttling() const
{
    QMutexLocker lock(&mCtx.mutex);
    const Mode_t mode = GetMode();
    return (mode & ModePlayOut) && (mode & ModeList) && mTransport.mShuttle;
}

ClipParameter ClientCore::GetPlayoutClip() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.playoutClip;
}

ClipParameter ClientCore::GetRecordClip() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.recordClip;
}

ClipParameter ClientCore::GetTranscodeClip(bool currentItem) const
{
    QMutexLocker lock(&mCtx.mutex);
    if (currentItem && IsListMode() && IsBatchMode()) {
        if (const ClipParameter* item = mCtx.playlist.GetCurrentItem())
            return *item;
    }
    return mCtx.transcodeClip;
}

IngestSettings ClientCore::GetIngestSettings() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.settings.mIngest;
}

QString ClientCore::GetConnectionText() const
{
    QMutexLocker lock(&mCtx.mutex);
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
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.omek.GatherLogs(fileName);
}

QString ClientCore::GetEngineVersionText()
{
    QMutexLocker lock(&mCtx.mutex);
    std::uint32_t server = 0, parser = 0, daemon = 0, driver = 0, qemdrv = 0, moravent = 0, ostrel = 0;
    if (!mCtx.omek.GetVersions(server, parser, daemon, driver, qemdrv, moravent, ostrel))
        server = 0;
    return QemCore::VersionToString(server);
}

}  // namespace bc
