// Recording on an ingest channel: the record clip is prepared (destinations,
// formats, unique names, file names and properties), loaded into the record
// slot, started, and ended. The end waits until the engine has written the
// last frame, writes the meta clip, registers the metadata jobs of the
// written files and hands the clip on to playout or the playlist. Under
// remote control the end is noticed from the engine, and a slave follows
// the engine's record preset. These steps work across the worker's areas
// and signals; the recording's own logic is the recording area's
// (ChannelRecorder.h), whose steps other code of the worker reaches through
// the few forwarders below.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/MetadataJobs.h"
#include "omek/client/OmekClient.h"
#include "qemcore/Timecode.h"

#include <algorithm>

namespace bc {

namespace {

// The external metadata of a file format type: the configured fields for
// Avid files, none for the others.
ExtMetadataSelection SelectionFor(const ExtMetadataSettings& settings, const QString& type)
{
    ExtMetadataSelection selection;
    const auto entry = settings.mFormats.constFind(type);
    if (!type.contains(QLatin1String("AMTMXF")) || entry == settings.mFormats.constEnd())
        return selection;
    selection.mEnabled = entry->mEnabled;
    for (const ExtMetadataItem& item : entry->mItems)
        selection.mItems.append({item.mTag, item.mVisible, item.mValue});
    return selection;
}

}  // namespace

// ---- The recording area's steps other areas' code calls on the worker

// ---- Folder check

void ClientCore::OnCheckPath(const QString& path)
{
    CheckOnChannelThread(mCtx);
    mRecorder.CheckPath(path);
}

// ---- Preparation -------------------------------------------------------------------------

bool ClientCore::PrepareRecordClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                                   bool showMessages)
{
    if (!IsConnected() || !mRecorder.CheckPlayAfterWriteFormat(record, showMessages))
        return false;
    // A new recording checks its storage at once.
    mPublisher.ScheduleStorageCheck();
    return mRecorder.PrepareClip(clip, channel, record, mTransformer.GetTranscodePass(), showMessages);
}

// ---- Activation and start ----------------------------------------------------------------

bool ClientCore::ActivateRecord(int startTimecode, OmekTcType tcType)
{
    const QString caption = tr("Record mode");
    if (!IsIngestMode()) {
        Message(2, caption, tr("Internal error."));
        return false;
    }
    ClipParameter& clip = mCtx.recordClip;
    if (clip.mRecordPaths.size() >= 2 && clip.mRecordPaths.at(1) == clip.mRecordPaths.at(0)) {
        Message(2, caption, tr("Record not possible:\nYou have to select different destinations!"));
        return false;
    }
    if (!mCtx.clipOpen && !clip.mVideoEnabled && clip.mAudioRouting.GetActiveOutputMask() == 0 &&
        !(clip.mVideoAutoEnable && clip.mAudioAutoEnable))
        clip.mVideoAutoEnable = clip.mAudioAutoEnable = true;
    clip.mVideoPresent = mSetup.IsInputSignalMatching();
    // Every input channel of the board can be recorded.
    clip.SetAudioChannelMask(0xFFFF);
    const RecordSettings& record = mCtx.settings.mRecord;
    const std::int32_t forced = mCtx.settings.mIngest.GetAudioChannelMask();
    if (mCtx.settings.mIngest.mAudioInputChannelHandling != 0)
        clip.mAudioRouting.SetActiveOutputMask(static_cast<std::uint32_t>(forced));
    else
        mSetup.FitAudioChannels(clip, record, clip.mAudioRouting.GetActiveOutputMask());
    int format = record.GetFileFormatId();
    if (record.GetFileFormatFlag(format))
        format = record.GetFileFormatIndex();
    clip.SetExtMetadata(SelectionFor(mCtx.settings.mExtMetadata, record.GetFormatTypeName(format)));

    if (!clip.mVideoPresent) {
        clip.mVideoEnabled = false;
        clip.SetAudioChannelMask(0);
        clip.mAudioRouting.SetActiveOutputMask(0);
        if (!mSetup.IsApplyingSettings())
            Message(2, tr("Record failed"), tr("No valid input signal.\nPlease check 'Input settings'."));
        return false;
    }
    if (clip.mVideoAutoEnable) {
        clip.mVideoEnabled = true;
        clip.mFileNameCounter = -1;
    }
    if (clip.mAudioAutoEnable && clip.mAudioRouting.GetActiveOutputMask() == 0)
        clip.mAudioRouting.SetActiveOutputMask(
            record.AdjustAudioChannelMask(static_cast<std::uint32_t>(clip.mAudioChannelMask)));
    if (!clip.mVideoEnabled && clip.mAudioRouting.GetActiveOutputMask() == 0)
        return false;

    const ChannelSettings input = mCtx.settings.mInput;
    if (!PrepareRecordClip(clip, input, record, !mSetup.IsApplyingSettings()))
        return false;
    clip.ComputeScaleToRecordRaster(input, record);
    clip.mForceScaling = record.mRasterName != input.mRaster;
    mRecorder.ApplyClipChunking(0);
    if (!mRecorder.SetupRecordProxy())
        Message(2, tr("Proxy failed"), tr("Cannot create proxy for record.\nPlease check 'Proxy settings'."));

    // A batch ingest whose tape edit has started records from the tape's in
    // point.
    int timecode = startTimecode;
    if (mVtr.IsEditStarted()) {
        const Mode_t mode = GetMode();
        timecode = static_cast<int>(QemCore::FramesToBcdTimecode(mVtr.GetIn(), GetFrameRate(mode), GetActiveDropFrame(mode)));
    }
    const int slot = mCtx.engineSlots.record;
    if (!mCtx.omek.FillSlot(slot, std::vector<ClipParameter>{clip}, input, false, SyncEffectList()) ||
        !mCtx.omek.RunSlot(slot, 0.0, -1, 0, false, timecode, tcType)) {
        Message(2, tr("Record failed"), tr("Cannot create clip.\nPlease check 'Output settings'."));
        return false;
    }
    clip.mVtrOffline = true;
    mVtr.SetInOut(clip.mVtrInpoint, clip.mVtrOutpoint);
    mCtx.clipOpen = true;
    return true;
}

void ClientCore::OnStartRecord()
{
    CheckOnChannelThread(mCtx);
    mVtr.TakeTapeInsertedPending();
    // The record clip loaded under its next name when its files exist.
    if (!(mCtx.running && mCtx.speed == 0.0) && mRecorder.RecordFilesExist())
        Reopen();
    mTransport.SetStopPosition(-1);
    mRecorder.SetRecordedFrames(-1);
    std::int64_t used = -1, free = -1;
    if (!mRecorder.RecordVolumeSize(used, free))
        used = free = -1;
    mPublisher.SetDiskCapacity(used, free);
    if (mPublisher.GetStorageWarnLevel() < 2) {
        mRecorder.EnsureProxyFolders();
        mCtx.running = mCtx.omek.Speed(1.0, false);
        mCtx.speed = 1.0;
        const int delay = PlayAfterWrite::GetStartDelay(mCtx.settings.mRecord);
        if (mRecorder.IsPlayAfterWriteMaster() && delay >= 0)
            QTimer::singleShot(delay, this, [this] { mRecorder.StartPlayAfterWriteSlave(); });
    }
    if (mCtx.running) {
        emit SigState();
        return;
    }
    OnAbortRecord();
    emit SigRecordFinished(mCtx.recordClip);
    if (mVtr.TakeTapeInsertedPending())
        emit SigVtrTapeInserted();
}

// ---- End ---------------------------------------------------------------------------------

void ClientCore::OnAbortRecord()
{
    CheckOnChannelThread(mCtx);
    const bool wasOpen = mCtx.clipOpen;
    mRecorder.SetSlaveRecPreset(-1);
    mVtr.ClearEdit();
    const bool ingest = IsIngestMode();
    if (wasOpen && ingest) {
        mCtx.omek.Speed(0.0, false);
        // The engine writes on after the stop: wait (at most 2 s) until two
        // readings of the recorded frames agree.
        int frames = mCtx.omek.GetRecordedFrames();
        if (frames != -1) {
            for (int i = 0; i < 10; ++i) {
                if (!mCtx.Sleep(200))
                    break;
                const int next = mCtx.omek.GetRecordedFrames();
                if (next == frames)
                    break;
                frames = next;
            }
        }
        mRecorder.SetRecordedFrames(frames);
        if (frames > 0) {
            mCtx.recordClip.mVtrOffline = false;
            const NamePathOptionsData tokens = mRecorder.MakeNameTokens(mCtx.recordClip);
            const ClipParameter recorded = mCtx.recordClip;
            if (mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
                mRecorder.AddChunkMetadataJobs(mPoll.Chunk());
                mPoll.ClearChunks();
            } else if (recorded.mRecordPaths.size() < 2) {
                const QString meta = recorded.GetRecordFilePath(0, tokens, false);
                const QString peerId = mRecorder.GetServerPeerId();
                mCtx.omek.WriteMetaClipFile(meta, mCtx.engineSlots.record);
                mRecorder.AddMetadataJob(recorded.GetEngineVideoFileName(0, true, false), recorded, peerId);
                mRecorder.AddMetadataJob(meta, recorded, peerId);
            } else {
                if (mCtx.clipOpen)
                    CloseClip();
                const QString peerId = mRecorder.GetServerPeerId();
                for (int i = 0; i < recorded.mRecordPaths.size(); ++i)
                    mRecorder.WriteDestinationMetaClip(i, peerId, recorded, recorded.GetRecordFilePath(i, tokens, false));
            }
            if (mCtx.clipOpen)
                CloseClip();
            if (IsAutoEditMode() && IsListMode()) {
                ClipParameter scanned = mCtx.recordClip;
                scanned.mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
                scanned.mAudioAutoEnable = scanned.mVideoAutoEnable = true;
                mRecorder.UpdateClipFiles(scanned, false, 0);
                // The item of a batch ingest that was due (the current one)
                // is now recorded: the recording takes its place. Otherwise
                // the recording joins the list, in front of the current item,
                // or at its end when there is none: no planned item is lost.
                const int current = mCtx.playlist.GetCurrentIndex();
                const ClipParameter* item =
                    current >= 0 ? mCtx.playlist.GetItem(std::min(current, mCtx.playlist.GetCount() - 1)) : nullptr;
                int index = mCtx.playlist.GetCount();
                if (item) {
                    index = std::min(current, mCtx.playlist.GetCount() - 1);
                    if (item->mVtrOffline)
                        mCtx.playlist.UpdateItem(scanned, index, false);
                    else
                        index = mCtx.playlist.InsertItem(scanned, index, false);
                } else {
                    index = mCtx.playlist.AppendItem(scanned, false);
                }
                emit SigPlaylistChanged();
                emit SigClipChanged();
                if (mPublisher.GetVideoDrops() != 0)
                    mRecorder.AddDropFrame(index);
            } else {
                mRecorder.TakeRecordedClipForPlayout();
                if (mCtx.recordClip.mRecordDrops != 0)
                    emit SigDropsDuringRecordOccured(mCtx.recordClip);
                emit SigRecordFinished(mCtx.recordClip);
                if (mVtr.TakeTapeInsertedPending())
                    emit SigVtrTapeInserted();
            }
        }
    }
    if (mCtx.clipOpen)
        CloseClip();
    if (ingest && IsAutoEditMode())
        mCtx.omek.WithClient([](OmekClient& client) { return client.RS422Stop(); });
    if (wasOpen && ingest)
        Reopen();
    if (mRecorder.IsPlayAfterWriteMaster())
        mRecorder.StopPlayAfterWriteSlave();
}

// ---- Remote record end and slave record state ----------------------------------------

void ClientCore::CheckRecordEnd()
{
    if (!IsIngestMode())
        return;
    if (IsMasterMode()) {
        if (!mCtx.running)
            return;
        if ((mPoll.Stalled() == 1 || mPoll.FrameId() == -1) && mCtx.omek.IsEngineFinished()) {
            emit SigBusy();
            OnAbortRecord();
            if (IsAutoEditMode() && IsListMode())
                OnAutoEdit();
            emit SigIdle();
            return;
        }
        if (IsAutoEditMode() && !mVtr.IsReady()) {
            emit SigBusy();
            OnAbortRecord();
            emit SigIdle();
        }
        return;
    }
    if (!IsSlaveMode() || !mCtx.clipOpen || IsVdcpMode())
        return;
    int preset = -1;
    const bool ok = mCtx.omek.GetSlaveRecPreset(preset);
    if (ok && preset == 0 && mRecorder.GetSlaveRecPreset() > 0) {
        if (mPoll.FrameId() == mPoll.LastFrameId()) {
            emit SigBusy();
            // The engine's last frames settle before the end.
            mCtx.Sleep(1000);
            OnAbortRecord();
            emit SigIdle();
        } else {
            preset = mRecorder.GetSlaveRecPreset();
        }
    }
    if (preset == mRecorder.GetSlaveRecPreset())
        return;
    mRecorder.SetSlaveRecPreset(preset);
    mCtx.running = preset > 0;
    mCtx.speed = preset > 0 ? 1.0 : 0.0;
    if (preset <= 0)
        mCtx.recording = false;
    emit SigState();
}

}  // namespace bc
