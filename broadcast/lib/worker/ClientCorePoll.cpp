// The poll of a connected channel: ten times a second the worker asks the
// engine for its timeline status, turns it into position, timecode, drop,
// peak and VTR figures, emits a signal for every figure that changed and
// notices a lost engine. The engine's timeline report, the storage figures,
// the reference lock and the channel status go to and from the engine
// without the worker's lock; what they tell is taken in under it. The
// reactions to what a tick reads (end of play, end of a recording, the
// abort when storage is full) take the lock themselves and let it go around
// their engine steps. The timer is single-shot and re-armed at the end of
// every successful poll, so the period runs from the end of one poll to the
// start of the next.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace bc {

void ClientCore::OnTimer()
{
    // The tick's state is published on every way out of the poll.
    struct PublishOnExit {
        ClientCore& core;
        ~PublishOnExit() { core.PublishSnapshot(); }
    } publish{*this};
    // The engine's report is asked for without the worker's lock, so that
    // no other thread waits for the engine's answer. The poll runs on the
    // worker's thread, where every slot runs: no slot changes the channel
    // meanwhile. Another thread may, under the lock; a report asked for
    // across such a change tells of the state before it and is dropped, the
    // next tick asks again.
    const ChannelPoll::Basis basis = mPoll.CurrentBasis();
    OmekTlParameters report;
    const bool answered = mPoll.AskTimeline(report);
    QMutexLocker lock(&mCtx.mutex);
    if (!answered) {
        mPoll.SetTimeline(report);
        PollFailed();
        return;
    }
    if (mPoll.CurrentBasis() != basis) {
        CLIENTCORE_LOG(QemCore::LogDebug, 0, "The channel changed while the engine reported; report dropped",
                       "bc::ClientCore::OnTimer");
        mTimer.start();
        return;
    }
    mPoll.TakeTimeline(report);
    const OmekTlParameters& tl = mPoll.Timeline();
    if (IsPlayOutMode() && mCtx.clipOpen && IsFlowEnabled())
        mTransport.TrackFlowPosition();
    else
        mTransport.TrackClipPosition();
    mPublisher.TakeDrops(tl);
    mPublisher.UpdateDropReports(mPoll.Timeline());
    double levels[OmekTlPeakLevels::Capacity] = {};
    const int peakCount = std::max(0, std::min<int>(tl.audioPeakLevels.count, OmekTlPeakLevels::Capacity));
    std::copy(tl.audioPeakLevels.levels, tl.audioPeakLevels.levels + peakCount, levels);
    UpdateAudioPeaks(peakCount, levels, OmekTlPeakLevels::Capacity);
    std::vector<int> status(OmekTlParameters::VtrInfoBits);
    for (int i = 0; i < OmekTlParameters::VtrInfoBits; ++i)
        status[static_cast<size_t>(i)] = static_cast<int>(tl.vtrInfoBits[i]);
    mVtr.UpdateStatus(status);
    mVtr.UpdatePosition(QString::fromLatin1(tl.vtrTimecode, static_cast<int>(strnlen(tl.vtrTimecode,
                                                                                    OmekTlParameters::VtrTextSize))));
    UpdateTimecode();
    const std::vector<std::uint32_t> clipId(tl.vdcpClipIds, tl.vdcpClipIds + OmekTlParameters::VdcpClipIds);
    mTransport.UpdateVdcpInfo(clipId, mPoll.VdcpLoopCount(), mPoll.VdcpSpeed());

    // The reactions of the tick (the end of play, the end of a recording,
    // the abort when storage is full) run without the tick's hold of the
    // lock: each takes it for what it reads and changes, and lets it go
    // around its own engine steps.
    // The engine ran out of material: the end of play.
    const bool playEnded = IsPlayOutMode() && mCtx.running &&
                           (IsMasterMode() || mCtx.omek.GetSetup().mFlowMultiDevice) && mPoll.Stalled() == 1 &&
                           !mCtx.transWrapping;
    lock.unlock();
    if (playEnded) {
        emit SigBusy();
        OnPlayEnded();
        emit SigIdle();
    }
    CheckRecordEnd();
    // The VTR edit step takes the lock itself.
    PollVtrEdit();
    lock.relock();
    // The reference lock is asked for without the lock as well; what the
    // tick does after it reads the channel as it is then.
    const bool storageFull = mPublisher.PollStorage(mPoll.TimerInterval());
    lock.unlock();
    bool syncLocked = true;
    const bool syncAsked = mPoll.ReadSyncLock(syncLocked);
    lock.relock();
    if (storageFull) {
        const bool ingest = IsIngestMode();
        lock.unlock();
        ingest ? OnAbortRecord() : OnStop(true, false);
        lock.relock();
    }
    if (syncAsked && mPublisher.SetSyncLocked(syncLocked))
        emit SigSyncLocked();
    // The transform's step asks the engine for its job's status without
    // the lock.
    lock.unlock();
    PollTransformProgress();
    lock.relock();
    int finishedChunk = 0;
    if (mPoll.TakeFinishedChunk(finishedChunk)) {
        // The chunk's jobs ask the content system for the peer.
        lock.unlock();
        mRecorder.AddChunkMetadataJobs(finishedChunk);
        lock.relock();
    }

    if (mPoll.Moved(mCtx.position))
        emit SigPosition(mCtx.position);
    mPoll.EndTick(mCtx.position);

    // The channel status goes out last.
    mPublisher.PublishChannelState(mVtr);
    lock.unlock();
    mTimer.start();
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

}  // namespace bc
