// The worker's transform slots: open and start a transform, the poll step of
// a running transwrap, the meta clip of a finished destination, the clip
// metadata slots and the MOS settings record. The transform's own logic is
// its area's (ChannelTransformer); a slot takes the lock, asks the area and
// publishes, and what crosses into other areas (storage checks, the stop
// position, the play state, the settings, the metadata jobs) stays here.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

namespace bc {

void ClientCore::OnStartTranscode()
{
    QMutexLocker lock(&mCtx.mutex);
    // The channel's mode the start (and the reload after a refused one) is
    // for.
    const Mode_t mode = GetMode();
    // A new transform checks its storage at once.
    mPublisher.ScheduleStorageCheck();
    mTransport.SetStopPosition(-1);
    // The start's engine round trips and the wait after it go without this
    // slot's hold of the lock (the area takes it around what it reads and
    // applies).
    lock.unlock();
    const ChannelTransformer::Start start = mTransformer.StartTransform();
    if (start == ChannelTransformer::Start::Running) {
        mCtx.sleep(1000);
        lock.relock();
        emit SigState();
        return;
    }
    lock.relock();
    // A transform stopped while its start waited was ended by that stop.
    if (start == ChannelTransformer::Start::Dropped)
        return;
    // The end's engine steps and the clip's reload go without this slot's
    // hold of the lock; the reload is for the channel's mode of the refused
    // start.
    lock.unlock();
    mTransformer.FinishTransform();
    lock.relock();
    if (GetMode() != mode) {
        // The mode's change loaded the channel for its own mode.
        CLIENTCORE_LOG(2, 0, "The channel's mode changed while the refused transform started or ended; the reload is dropped",
                       "bc::ClientCore::OnStartTranscode");
        return;
    }
    mPlayout.ResetPlayState();
    lock.unlock();
    Reopen();
}

void ClientCore::OnOpenTranscode(const ClipParameter& clip, const RecordSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "OnOpenTranscode()", "bc::ClientCore::OnOpenTranscode");
    bool changed = false;
    mSetup.ChangeTranscodeSettings(settings, changed, true);
    mTransformer.SetTransformTarget(clip);
    // The output's change (the engine's restart and the channel's set-up)
    // and the clip's reload go without this slot's hold of the lock; the
    // reload is for this destination only: one that another open, a stop
    // or a new connection replaced meanwhile is not loaded again.
    const std::uint64_t generation = mTransformer.Generation();
    lock.unlock();
    ApplyRecordSettingsToOutput(settings);
    if (!mTransformer.StillCurrent(generation, "output settings of the opened destination"))
        return;
    Reopen();
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "OnOpenTranscode() - done", "bc::ClientCore::OnOpenTranscode");
}

// The poll's step: a job the engine finished ends the play as a stop does.
// The poll calls it without holding the lock, so that the job's status is
// asked without it; the end of play takes the lock for what it changes and
// lets it go around the transform's end and the next item's start.
void ClientCore::PollTransformProgress()
{
    if (mTransformer.PollProgress() != ChannelTransformer::Progress::Ended)
        return;
    emit SigBusy();
    OnPlayEnded();
    emit SigIdle();
}

void ClientCore::WriteTransformMetaClip(ClipParameter& clip)
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
        mRecorder.AddChunkMetadataJobs(mPoll.Chunk());
        mPoll.ClearChunks();
        return;
    }
    // The names come from the clip and the channel's tokens, taken under
    // the lock; the content system's peer lookup, the engine's meta clip
    // write and the scans of the destinations go without this call's hold
    // of it (they read only the clip they are given). The metadata handler
    // addresses the server's content-system peer by id, as the record end
    // does.
    const NamePathOptionsData tokens = mRecorder.MakeNameTokens(clip);
    const int slot = mCtx.engineSlots.metaClip;
    const ClipParameter written = clip;
    lock.unlock();
    const QString peerId = mRecorder.GetServerPeerId();
    if (written.mRecordPaths.size() < 2) {
        const QString meta = written.GetRecordFilePath(0, tokens, false);
        if (!mCtx.omek.WriteMetaClipFile(std::vector<ClipParameter>{written}, meta, slot, 8))
            CLIENTCORE_LOG(QemCore::LogError, 0, "The meta clip of the transform could not be written",
                           "bc::ClientCore::WriteTransformMetaClip");
        mRecorder.AddMetadataJob(written.GetEngineVideoFileName(0, false, false), written, peerId);
        mRecorder.AddMetadataJob(meta, written, peerId);
        return;
    }
    for (int i = 0; i < written.mRecordPaths.size(); ++i)
        mRecorder.WriteDestinationMetaClip(i, peerId, written, written.GetRecordFilePath(i, tokens, false));
}

// ---- Clip metadata and the MOS settings record

void ClientCore::OnChangeDescriptiveMetadata(const ClipParameter::MetadataMap& map)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransformer.ApplyDescriptiveMetadata(map);
}

void ClientCore::Slot_OnBrowsedTo(const cms::Content& content, const QString& peer, const QString& path, bool error)
{
    Q_UNUSED(path);
    Q_UNUSED(error);
    QMutexLocker lock(&mCtx.mutex);
    // The answer names the peer by its id, as the browse request did.
    if (peer.isEmpty() || peer != mTransformer.ServerPeerId())
        return;
    mTransformer.UpdateMetaData(content, true);
}

void ClientCore::OnContentUpdated(const cms::Content& content)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransformer.UpdateMetaData(content, false);
}

ExtMetadataSettings ClientCore::GetExtMetadataSettings() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mCtx.settings.mExtMetadata;
}

void ClientCore::OnChangeMOSSettings(const MOSSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    if (settings == mCtx.settings.mMos)
        return;
    mCtx.settings.mMos = settings;
    mSetup.LostPresetUnlessApplying(true);
    emit SigMOSSettingsChanged(mCtx.settings.mMos);
    ReadBackSettings();
}

// ---- Forwarders to the transform area for the worker's other sources
// (until those call the area themselves).

bool ClientCore::ActivateTranscode(int index)
{
    return mTransformer.ActivateTranscode(index);
}

}  // namespace bc
