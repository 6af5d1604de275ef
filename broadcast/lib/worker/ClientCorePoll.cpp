// The poll of a connected channel: ten times a second the worker asks the
// engine for its timeline status, turns it into position, timecode, drop,
// peak and VTR figures, emits a signal for every figure that changed and
// notices a lost engine. The timer is single-shot and re-armed at the end of
// every successful poll, so the period runs from the end of one poll to the
// start of the next.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace bc {

bool ClientCore::PollTimeline()
{
    return mPoll.ReadTimeline();
}

void ClientCore::OnTimer()
{
    // The tick's state is published on every way out of the poll.
    struct PublishOnExit {
        ClientCore& core;
        ~PublishOnExit() { core.PublishSnapshot(); }
    } publish{*this};
    QMutexLocker lock(&mCtx.mutex);
    if (!PollTimeline()) {
        PollFailed();
        return;
    }
    const OmekTlParameters& tl = mPoll.mTlParams;
    if (IsPlayOutMode() && mCtx.clipOpen && IsFlowEnabled())
        TrackFlowPosition();
    else
        TrackClipPosition();
    PollDrops(tl);
    UpdateDropReports();
    double levels[OmekTlPeakLevels::Capacity] = {};
    const int peakCount = std::max(0, std::min<int>(tl.audioPeakLevels.count, OmekTlPeakLevels::Capacity));
    std::copy(tl.audioPeakLevels.levels, tl.audioPeakLevels.levels + peakCount, levels);
    UpdateAudioPeaks(peakCount, levels, OmekTlPeakLevels::Capacity);
    std::vector<int> status(OmekTlParameters::VtrInfoBits);
    for (int i = 0; i < OmekTlParameters::VtrInfoBits; ++i)
        status[static_cast<size_t>(i)] = static_cast<int>(tl.vtrInfoBits[i]);
    UpdateVtrStatus(status);
    UpdateVtrPosition(QString::fromLatin1(tl.vtrTimecode, static_cast<int>(strnlen(tl.vtrTimecode,
                                                                                    OmekTlParameters::VtrTextSize))));
    UpdateTimecode();
    const std::vector<std::uint32_t> clipId(tl.vdcpClipIds, tl.vdcpClipIds + OmekTlParameters::VdcpClipIds);
    UpdateVdcpInfo(clipId, mPoll.mVdcpLoopCount, mPoll.mVdcpSpeed);

    // The engine ran out of material: the end of play.
    if (IsPlayOutMode() && mCtx.running && (IsMasterMode() || mCtx.omek.GetSetup().mFlowMultiDevice) && mPoll.mStalled == 1 &&
        !mCtx.transWrapping) {
        emit SigBusy();
        OnPlayEnded();
        emit SigIdle();
    }
    CheckRecordEnd();
    PollVtrEdit();
    PollStorage();
    PollSyncLock();
    PollTransformProgress();
    if (mPoll.mChunk != mPoll.mLastChunk && mPoll.mChunk > 1)
        AddChunkMetadataJobs(mPoll.mLastChunk);
    mPoll.mLastChunk = mPoll.mChunk;

    if (mPoll.Moved(mCtx.position))
        emit SigPosition(mCtx.position);
    mPoll.EndTick(mCtx.position);

    PublishChannelState();
    mTimer.start();
}

void ClientCore::PollDrops(const OmekTlParameters& tl)
{
    mPublisher.TakeDrops(tl);
}

void ClientCore::PollStorage()
{
    using Pair = std::pair<std::int64_t, std::int64_t>;
    const bool writing = IsIngestMode() || IsTranscodeMode();
    if (!writing) {
        mPublisher.mStorageCheckElapsed = 0;
        mPublisher.mStorageWarnLevel = 0;
        mPublisher.mCapacities.assign(1, Pair(-1, -1));
    } else if (mPublisher.mStorageCheckElapsed < mPublisher.mStorageCheckPeriod) {
        mPublisher.mStorageCheckElapsed += mPoll.mTimerInterval;
    } else {
        mPublisher.mStorageCheckElapsed = 0;
        mPublisher.mStorageWarnLevel = 0;
        const ClipParameter& clip = IsIngestMode() ? mCtx.recordClip : mCtx.transcodeClip;
        const size_t destinations = static_cast<size_t>(clip.mVideoNames.size());
        if (mPublisher.mCapacities.size() < destinations)
            mPublisher.mCapacities.resize(destinations, Pair(-1, -1));
        if (mPublisher.mLastCapacities.size() < mPublisher.mCapacities.size())
            mPublisher.mLastCapacities.resize(mPublisher.mCapacities.size(), Pair(-1, -1));
        const QString caption = (IsIngestMode() ? tr("Record") : tr("Transform")) + tr(" - Disk Space");
        for (size_t d = 0; d < destinations; ++d) {
            mPublisher.mLastCapacities[d] = mPublisher.mCapacities[d];
            Omek::Huge used = 0, free = 0;
            if (!mCtx.omek.CheckVolumeSize(used, free, clip.GetRecordPath(static_cast<int>(d)), clip.mVideoFormat)) {
                // Figures that cannot be read say nothing about the disk: the
                // failure is reported and the check comes again in a second,
                // a running recording goes on.
                mPublisher.mCapacities[d] = Pair(-1, -1);
                const QString text = QStringLiteral("Storage figures of destination %1 could not be read").arg(d);
                CLIENTCORE_LOG(QemCore::LogWarning, static_cast<int>(d), text.toUtf8().constData(),
                               "bc::ClientCore::PollStorage");
                mPublisher.mStorageCheckElapsed = std::max(0, mPublisher.mStorageCheckPeriod - 1000);
                continue;
            }
            mPublisher.mCapacities[d] = Pair(used, free);
            if (!mCtx.clipOpen)
                continue;
            const double total = static_cast<double>(used) + static_cast<double>(free);
            const double fraction = total > 0 ? static_cast<double>(free) / total : 0.0;
            if (GetCapacityThreshold() > fraction) {
                if (mPublisher.mStorageWarnLevel < 2) {
                    mPublisher.mStorageWarnLevel = 2;
                    Message(3, caption,
                            tr("The storage has reached its capacity. Capturing or transforming is not possible "
                               "anymore."));
                }
                if (mCtx.running)
                    IsIngestMode() ? OnAbortRecord() : OnStop(true, false);
            } else if (GetWarningThreshold() > fraction && mPublisher.mStorageWarnLevel == 0) {
                mPublisher.mStorageWarnLevel = 1;
                Message(2, caption,
                        tr("The storage has nearly reached its capacity. Depending on the storage size and "
                           "fragmentation dropped frames may occur."));
            }
        }
    }
    if (mPublisher.mLastCapacities.empty() || mPublisher.mCapacities.empty())
        return;
    if (mPublisher.mLastCapacities.front() != mPublisher.mCapacities.front()) {
        mPublisher.mLastCapacities.front() = mPublisher.mCapacities.front();
        emit SigDiskCapacity(mPublisher.mCapacities.front().first, mPublisher.mCapacities.front().second);
    }
}

void ClientCore::PollFailed()
{
    // A failed poll is a lost engine even when the transport has already
    // marked itself down: the channel is told once and disconnected, and
    // the timer stays stopped.
    mTimer.stop();
    QString url = mConnectAddress;
    if (!url.startsWith(QStringLiteral("tcp:"))) {
        const vastrelon::NetAddress& engine = mCtx.omek.GetServerAddress();
        url = QStringLiteral("tcp:") + QString::fromStdString(engine.ToString()) + QStringLiteral(":") +
              QString::number(engine.Port());
    }
    emit SigLostServerConnection(url);
    OnDisconnect();
}

void ClientCore::NotAvailableOnce(bool& logged, const char* operation)
{
    if (logged)
        return;
    logged = true;
    NotAvailable(operation);
}

}  // namespace bc
