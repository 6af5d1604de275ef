// Copies of the worker's members for the channel client's accessors: each
// is taken under the worker's mutex, so a caller in another thread never
// sees a member half written.
#include "broadcast/lib/worker/ClientCore.h"

#include "omek/client/OmekClient.h"
#include "qemcore/VersionToString.h"

#include <QMutexLocker>

namespace bc {

bool ClientCore::IsShuttling() const
{
    QMutexLocker lock(&mMutex);
    const Mode_t mode = GetMode();
    return (mode & ModePlayOut) && (mode & ModeList) && mShuttle;
}

ClipParameter ClientCore::GetPlayoutClip() const
{
    QMutexLocker lock(&mMutex);
    return mPlayoutClip;
}

ClipParameter ClientCore::GetRecordClip() const
{
    QMutexLocker lock(&mMutex);
    return mRecordClip;
}

ClipParameter ClientCore::GetTranscodeClip(bool currentItem) const
{
    QMutexLocker lock(&mMutex);
    if (currentItem && IsListMode() && IsBatchMode()) {
        if (const ClipParameter* item = mPlaylist.GetCurrentItem())
            return *item;
    }
    return mTranscodeClip;
}

IngestSettings ClientCore::GetIngestSettings() const
{
    QMutexLocker lock(&mMutex);
    return mCoreSettings.mIngest;
}

QString ClientCore::GetConnectionText() const
{
    QMutexLocker lock(&mMutex);
    const OmekClient* client = mOmek.GetOmekClient();
    return client ? QString::fromStdString(client->GetPeerDescription()) : QString();
}

QemCore::ChannelState ClientCore::GetEngineChannelState()
{
    QMutexLocker lock(&mMutex);
    return mOmek.GetChannelState();
}

bool ClientCore::GatherLogs(const QString& fileName)
{
    QMutexLocker lock(&mMutex);
    return mOmek.GatherLogs(fileName);
}

QString ClientCore::GetEngineVersionText()
{
    QMutexLocker lock(&mMutex);
    std::uint32_t server = 0, parser = 0, daemon = 0, driver = 0, qemdrv = 0, moravent = 0, ostrel = 0;
    if (!mOmek.GetVersions(server, parser, daemon, driver, qemdrv, moravent, ostrel))
        server = 0;
    return QemCore::VersionToString(server);
}

}  // namespace bc
