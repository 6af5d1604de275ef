// The worker's transform slots: open and start a transform, the poll step of
// a running transwrap, the meta clip of a finished destination, the clip
// metadata slots. The transform's own logic is its area's
// (ChannelTransformer); a slot asks the area and publishes, and what crosses
// into other areas (storage checks, the stop position, the play state, the
// settings, the metadata jobs) stays here.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

namespace bc {

void ClientCore::OnStartTranscode()
{
    CheckOnChannelThread(mCtx);
    // A new transform checks its storage at once.
    mPublisher.ScheduleStorageCheck();
    mTransport.SetStopPosition(-1);
    if (mTransformer.StartTransform()) {
        mCtx.Sleep(1000);
        emit SigState();
    } else {
        mTransformer.FinishTransform();
        mPlayout.ResetPlayState();
        Reopen();
    }
}

void ClientCore::OnOpenTranscode(const ClipParameter& clip, const RecordSettings& settings)
{
    CheckOnChannelThread(mCtx);
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "OnOpenTranscode()", "bc::ClientCore::OnOpenTranscode");
    bool changed = false;
    mSetup.ChangeTranscodeSettings(settings, changed, true);
    mTransformer.SetTransformTarget(clip);
    ApplyRecordSettingsToOutput(settings);
    Reopen();
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "OnOpenTranscode() - done", "bc::ClientCore::OnOpenTranscode");
}

// The poll's step: a job the engine finished ends the play as a stop does.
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
    if (mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
        mRecorder.AddChunkMetadataJobs(mPoll.Chunk());
        mPoll.ClearChunks();
        return;
    }
    // The metadata handler addresses the server's content-system peer by id,
    // as the record end does.
    const QString peerId = mRecorder.GetServerPeerId();
    const NamePathOptionsData tokens = mRecorder.MakeNameTokens(clip);
    if (clip.mRecordPaths.size() < 2) {
        const QString meta = clip.GetRecordFilePath(0, tokens, false);
        if (!mCtx.omek.WriteMetaClipFile(std::vector<ClipParameter>{clip}, meta, mCtx.engineSlots.metaClip, 8))
            CLIENTCORE_LOG(QemCore::LogError, 0, "The meta clip of the transform could not be written",
                           "bc::ClientCore::WriteTransformMetaClip");
        mRecorder.AddMetadataJob(clip.GetEngineVideoFileName(0, false, false), clip, peerId);
        mRecorder.AddMetadataJob(meta, clip, peerId);
        return;
    }
    for (int i = 0; i < clip.mRecordPaths.size(); ++i)
        mRecorder.WriteDestinationMetaClip(i, peerId, clip, clip.GetRecordFilePath(i, tokens, false));
}

// ---- Clip metadata

void ClientCore::OnChangeDescriptiveMetadata(const ClipParameter::MetadataMap& map)
{
    CheckOnChannelThread(mCtx);
    mTransformer.ApplyDescriptiveMetadata(map);
}

void ClientCore::Slot_OnBrowsedTo(const cms::Content& content, const QString& peer, const QString& path, bool error)
{
    CheckOnChannelThread(mCtx);
    Q_UNUSED(path);
    Q_UNUSED(error);
    // The answer names the peer by its id, as the browse request did.
    if (peer.isEmpty() || peer != mTransformer.ServerPeerId())
        return;
    mTransformer.UpdateMetaData(content, true);
}

void ClientCore::OnContentUpdated(const cms::Content& content)
{
    CheckOnChannelThread(mCtx);
    mTransformer.UpdateMetaData(content, false);
}

// ---- Forwarders to the transform area for the worker's other sources
// (until those call the area themselves).

bool ClientCore::ActivateTranscode(int index)
{
    return mTransformer.ActivateTranscode(index);
}

}  // namespace bc
