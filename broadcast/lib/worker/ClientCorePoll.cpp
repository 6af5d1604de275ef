// The poll of a connected channel: ten times a second the worker asks the
// engine for its timeline status, turns it into position, timecode, drop,
// peak and VTR figures, emits a signal for every figure that changed,
// reacts to what it read (the end of play, the end of a recording, the VTR
// edit's next step, the abort when storage is full) and notices a lost
// engine. The timer is single-shot and re-armed at the end of every
// successful poll, so the period runs from the end of one poll to the start
// of the next.
#include "broadcast/lib/worker/ClientCore.h"

#include "omek/client/OmekClient.h"

#include <algorithm>
#include <cstring>

namespace bc {

void ClientCore::OnTimer()
{
    CheckOnChannelThread(mCtx);
    // The tick's state is published on every way out of the poll.
    struct PublishOnExit {
        ClientCore& core;
        ~PublishOnExit() { core.PublishSnapshot(); }
    } publish{*this};
    if (!mPoll.ReadTimeline()) {
        PollFailed();
        return;
    }
    const OmekTlParameters& tl = mPoll.Timeline();
    if (IsPlayOutMode() && mCtx.clipOpen && IsFlowEnabled())
        mTransport.TrackFlowPosition();
    else
        mTransport.TrackClipPosition();
    mPublisher.TakeDrops(tl);
    mPublisher.UpdateDropReports(tl);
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

    // The engine ran out of material: the end of play.
    if (IsPlayOutMode() && mCtx.running && (IsMasterMode() || mCtx.omek.GetSetup().mFlowMultiDevice) &&
        mPoll.Stalled() == 1 && !mCtx.transWrapping) {
        emit SigBusy();
        OnPlayEnded();
        emit SigIdle();
    }
    CheckRecordEnd();
    PollVtrEdit();
    // A due storage check and the reference lock; a full storage aborts the
    // recording, or stops the play-out.
    const bool storageFull = mPublisher.PollStorage(mPoll.TimerInterval());
    bool syncLocked = true;
    const bool syncAsked = mPoll.ReadSyncLock(syncLocked);
    if (storageFull)
        IsIngestMode() ? OnAbortRecord() : OnStop(true, false);
    if (syncAsked && mPublisher.SetSyncLocked(syncLocked))
        emit SigSyncLocked();
    PollTransformProgress();
    int finishedChunk = 0;
    if (mPoll.TakeFinishedChunk(finishedChunk))
        mRecorder.AddChunkMetadataJobs(finishedChunk);

    if (mPoll.Moved(mCtx.position))
        emit SigPosition(mCtx.position);
    mPoll.EndTick(mCtx.position);

    // The channel status goes out last.
    mPublisher.PublishChannelState(mVtr);
    mTimer.start();
}

void ClientCore::PollFailed()
{
    // A failed poll is a lost engine even when the transport has already
    // marked itself down: the channel is told once and disconnected, and
    // the timer stays stopped.
    mTimer.stop();
    // The owner ended the connection (a Disconnect that would not wait for
    // the engine): nothing was lost, the worker only disconnects.
    if (mCtx.omek.IsEnded()) {
        OnDisconnect();
        return;
    }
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
