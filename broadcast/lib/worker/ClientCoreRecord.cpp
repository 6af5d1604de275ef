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

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/worker/MetadataJobs.h"
#include "omek/client/OmekClient.h"
#include "qemcore/Timecode.h"

#include <QMutexLocker>

#include <algorithm>
#include <functional>

namespace bc {

namespace {

// The VTR edit flags: prepared, armed, cued, started.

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
    // The area copies what the check needs under the lock and asks the
    // engine without it.
    mRecorder.CheckPath(path);
}

// ---- Preparation -------------------------------------------------------------------------

bool ClientCore::PrepareRecordClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                                   bool showMessages)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsConnected() || !mRecorder.CheckPlayAfterWriteFormat(record, showMessages))
        return false;
    // A new recording checks its storage at once.
    mPublisher.ScheduleStorageCheck();
    const int pass = mTransformer.GetTranscodePass();
    // The preparation lets the lock go around its engine checks: this call
    // does not hold it on top.
    lock.unlock();
    return mRecorder.PrepareClip(clip, channel, record, pass, showMessages);
}

// ---- Activation and start ----------------------------------------------------------------

bool ClientCore::ActivateRecord(int startTimecode, OmekTcType tcType)
{
    QMutexLocker lock(&mCtx.mutex);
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
    // The engine's input detection goes without this call's hold of the
    // lock (a caller that holds it keeps it); the activation goes on only
    // while the record clip and the recording are still the ones it was
    // asked for.
    bool present = false;
    const ClipParameter detecting = clip;
    if (!mRecorder.StepWithoutLock(
            lock, [&] { present = mSetup.IsInputSignalMatching(); },
            "The record clip changed while the input signal was detected; the activation is dropped",
            "bc::ClientCore::ActivateRecord"))
        return false;
    if (!(clip == detecting)) {
        CLIENTCORE_LOG(2, 0, "The record clip changed while the input signal was detected; the activation is dropped",
                       "bc::ClientCore::ActivateRecord");
        return false;
    }
    if (!mCtx.clipOpen && !clip.mVideoEnabled && clip.mAudioRouting.GetActiveOutputMask() == 0 &&
        !(clip.mVideoAutoEnable && clip.mAudioAutoEnable))
        clip.mVideoAutoEnable = clip.mAudioAutoEnable = true;
    clip.mVideoPresent = present;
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

    // The preparation's engine checks (the destination folders, the name
    // counts) go without this call's hold of the lock (a caller that holds
    // it keeps it), on a copy of the record clip and the settings. The
    // prepared clip becomes the record clip only while the record clip and
    // the recording are still the ones copied; otherwise the activation is
    // dropped and the newer clip stays as it is.
    const ChannelSettings input = mCtx.settings.mInput;
    const RecordSettings prepareRecord = record;
    const bool showMessages = !mSetup.IsApplyingSettings();
    const ClipParameter unprepared = clip;
    ClipParameter prepared = clip;
    const ChannelRecorder::RecordBasis prepareBasis = mRecorder.CurrentRecordBasis();
    lock.unlock();
    const bool ready = PrepareRecordClip(prepared, input, prepareRecord, showMessages);
    lock.relock();
    if (mRecorder.CurrentRecordBasis() != prepareBasis || !(clip == unprepared)) {
        CLIENTCORE_LOG(2, 0, "The record clip changed while it was prepared; the activation is dropped",
                       "bc::ClientCore::ActivateRecord");
        return false;
    }
    clip = prepared;
    if (!ready)
        return false;
    clip.ComputeScaleToRecordRaster(input, record);
    clip.mForceScaling = record.mRasterName != input.mRaster;
    mRecorder.ApplyClipChunking(0);
    // The proxy slot is set up with the engine without this call's hold of
    // the lock; a record clip that another thread replaced meanwhile is not
    // loaded.
    bool proxied = false;
    if (!mRecorder.StepWithoutLock(
            lock, [&] { proxied = mRecorder.SetupRecordProxy(); },
            "The record clip changed while its proxy slot was set up; the activation is dropped",
            "bc::ClientCore::ActivateRecord"))
        return false;
    if (!proxied)
        Message(2, tr("Proxy failed"), tr("Cannot create proxy for record.\nPlease check 'Proxy settings'."));

    // A batch ingest whose tape edit has started records from the tape's in
    // point.
    int timecode = startTimecode;
    if (mVtr.IsEditStarted()) {
        const Mode_t mode = GetMode();
        timecode = static_cast<int>(QemCore::FramesToBcdTimecode(mVtr.GetIn(), GetFrameRate(mode), GetActiveDropFrame(mode)));
    }
    // The record slot is filled and started without this call's hold of
    // the lock, with a copy of the clip; the activation goes on only while
    // the record clip is still the one loaded.
    const ClipParameter loading = clip;
    const int slot = mCtx.engineSlots.record;
    const ChannelRecorder::RecordBasis loadBasis = mRecorder.CurrentRecordBasis();
    lock.unlock();
    const bool loaded =
        mCtx.omek.FillSlot(slot, std::vector<ClipParameter>{loading}, input, false, SyncEffectList()) &&
        mCtx.omek.RunSlot(slot, 0.0, -1, 0, false, timecode, tcType);
    lock.relock();
    if (mRecorder.CurrentRecordBasis() != loadBasis || !(clip == loading)) {
        CLIENTCORE_LOG(2, 0, "The record clip changed while the record slot was loaded; the activation is dropped",
                       "bc::ClientCore::ActivateRecord");
        return false;
    }
    if (!loaded) {
        Message(2, tr("Record failed"), tr("Cannot create clip.\nPlease check 'Output settings'."));
        return false;
    }
    clip.mVtrOffline = true;
    // The deck takes the clip's in and out points without this call's hold
    // of the lock; the activation goes on only while the record clip is
    // still the one loaded.
    const ClipParameter pointed = clip;
    if (!mRecorder.StepWithoutLock(
            lock, [&] { mVtr.SetInOut(pointed.mVtrInpoint, pointed.mVtrOutpoint); },
            "The record clip changed while the deck took its in and out points; the activation is dropped",
            "bc::ClientCore::ActivateRecord"))
        return false;
    if (!(clip == pointed)) {
        CLIENTCORE_LOG(2, 0, "The record clip changed while the deck took its in and out points; the activation is dropped",
                       "bc::ClientCore::ActivateRecord");
        return false;
    }
    mCtx.clipOpen = true;
    mRecorder.BeginRecording();
    return true;
}

void ClientCore::OnStartRecord()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.TakeTapeInsertedPending();
    // The existence checks and the volume figures are asked without the
    // lock (the area copies the record clip under it); only the worker's
    // thread changes what they read.
    const bool idle = !(mCtx.running && mCtx.speed == 0.0);
    lock.unlock();
    const bool exists = idle && mRecorder.RecordFilesExist();
    // The reopen that loads the record clip under its next name takes the
    // lock itself and lets it go around its engine steps.
    if (exists)
        Reopen();
    lock.relock();
    mTransport.SetStopPosition(-1);
    mRecorder.SetRecordedFrames(-1);
    lock.unlock();
    std::int64_t used = -1, free = -1;
    if (!mRecorder.RecordVolumeSize(used, free))
        used = free = -1;
    lock.relock();
    mPublisher.SetDiskCapacity(used, free);
    if (mPublisher.GetStorageWarnLevel() < 2) {
        lock.unlock();
        mRecorder.EnsureProxyFolders();
        lock.relock();
        // The engine's start goes without this slot's hold of the lock; its
        // answer is the channel's only while the recording is still the one
        // started (another record clip, recording or mode that came in
        // meanwhile keeps its own state).
        bool started = false;
        if (!mRecorder.StepWithoutLock(
                lock, [&] { started = mCtx.omek.Speed(1.0, false); },
                "The recording changed while the engine started it; the start's answer is dropped",
                "bc::ClientCore::OnStartRecord"))
            return;
        mCtx.running = started;
        mCtx.speed = 1.0;
        const int delay = PlayAfterWrite::GetStartDelay(mCtx.settings.mRecord);
        if (mRecorder.IsPlayAfterWriteMaster() && delay >= 0)
            QTimer::singleShot(delay, this, [this] { mRecorder.StartPlayAfterWriteSlave(); });
    }
    if (mCtx.running) {
        emit SigState();
        return;
    }
    // The end lets the lock go around its engine steps.
    lock.unlock();
    OnAbortRecord();
    lock.relock();
    emit SigRecordFinished(mCtx.recordClip);
    if (mVtr.TakeTapeInsertedPending())
        emit SigVtrTapeInserted();
}

// ---- End ---------------------------------------------------------------------------------

void ClientCore::OnAbortRecord()
{
    // The engine's record stop, the readings of the recorded frames, the
    // meta clip writes, the clip scans, the close of the record slot and
    // the content system's peer lookup go without this call's hold of the
    // lock (a caller that holds it keeps it). What they need is copied
    // under the lock first; after each of them the lock is taken again and
    // the end goes on only while the recording is still the one it was for
    // (ChannelRecorder::RecordBasis): when another recording, clip or mode
    // came in meanwhile, the rest of this end is dropped and the newer
    // state stays as it is. Only the worker's thread talks to the engine,
    // so the order of its commands is the same as with the lock held
    // throughout. The reopen that loads the next record clip runs without
    // this call's hold as well: it takes the lock itself and lets it go
    // around the preparation and load of that clip.
    QMutexLocker lock(&mCtx.mutex);
    const bool wasOpen = mCtx.clipOpen;
    mRecorder.SetSlaveRecPreset(-1);
    mVtr.ClearEdit();
    const bool ingest = IsIngestMode();
    // Lets the lock go for an engine or content step; false, with a log
    // line, when the recording changed meanwhile.
    const auto unlocked = [&](const std::function<void()>& step) {
        return mRecorder.StepWithoutLock(
            lock, step, "The recording changed while its end waited for the engine; the rest of the end is dropped",
            "bc::ClientCore::OnAbortRecord");
    };
    if (wasOpen && ingest) {
        // The engine writes on after the stop: wait (at most 2 s) until two
        // readings of the recorded frames agree.
        int frames = -1;
        const bool same = unlocked([&] {
            mCtx.omek.Speed(0.0, false);
            frames = mCtx.omek.GetRecordedFrames();
            if (frames != -1) {
                for (int i = 0; i < 10; ++i) {
                    if (mCtx.sleep)
                        mCtx.sleep(200);
                    const int next = mCtx.omek.GetRecordedFrames();
                    if (next == frames)
                        break;
                    frames = next;
                }
            }
        });
        if (!same)
            return;
        mRecorder.SetRecordedFrames(frames);
        if (frames > 0) {
            mCtx.recordClip.mVtrOffline = false;
            const NamePathOptionsData tokens = mRecorder.MakeNameTokens(mCtx.recordClip);
            const ClipParameter recorded = mCtx.recordClip;
            if (mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
                const int chunk = mPoll.Chunk();
                mPoll.ClearChunks();
                if (!unlocked([&] { mRecorder.AddChunkMetadataJobs(chunk); }))
                    return;
            } else if (recorded.mRecordPaths.size() < 2) {
                const QString meta = recorded.GetRecordFilePath(0, tokens, false);
                const int slot = mCtx.engineSlots.record;
                if (!unlocked([&] {
                        const QString peerId = mRecorder.GetServerPeerId();
                        mCtx.omek.WriteMetaClipFile(meta, slot);
                        mRecorder.AddMetadataJob(recorded.GetEngineVideoFileName(0, true, false), recorded, peerId);
                        mRecorder.AddMetadataJob(meta, recorded, peerId);
                    }))
                    return;
            } else {
                if (mCtx.clipOpen && !unlocked([&] { CloseClip(); }))
                    return;
                if (!unlocked([&] {
                        const QString peerId = mRecorder.GetServerPeerId();
                        for (int i = 0; i < recorded.mRecordPaths.size(); ++i)
                            mRecorder.WriteDestinationMetaClip(i, peerId, recorded,
                                                               recorded.GetRecordFilePath(i, tokens, false));
                    }))
                    return;
            }
            if (mCtx.clipOpen && !unlocked([&] { CloseClip(); }))
                return;
            if (IsAutoEditMode() && IsListMode()) {
                ClipParameter scanned = mCtx.recordClip;
                scanned.mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
                scanned.mAudioAutoEnable = scanned.mVideoAutoEnable = true;
                if (!unlocked([&] { mRecorder.UpdateClipFiles(scanned, false, 0); }))
                    return;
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
    if (mCtx.clipOpen && !unlocked([&] { CloseClip(); }))
        return;
    if (ingest && IsAutoEditMode() &&
        !unlocked([&] { mCtx.omek.WithClient([](OmekClient& client) { return client.RS422Stop(); }); }))
        return;
    lock.unlock();
    if (wasOpen && ingest)
        Reopen();
    const bool stopSlave = mRecorder.IsPlayAfterWriteMaster();
    if (stopSlave)
        mRecorder.StopPlayAfterWriteSlave();
}

// ---- Remote record end and slave record state ----------------------------------------

void ClientCore::CheckRecordEnd()
{
    // The engine is asked without the lock (a caller that holds it keeps
    // it), and its answer is taken only while the recording is still the
    // one it was asked for. The end itself runs without this call's hold,
    // so that it lets the lock go around its own engine steps.
    QMutexLocker lock(&mCtx.mutex);
    if (!IsIngestMode())
        return;
    const auto unlocked = [&](const std::function<void()>& step) {
        return mRecorder.StepWithoutLock(
            lock, step, "The recording changed while the engine was asked for its end; the answer is dropped",
            "bc::ClientCore::CheckRecordEnd");
    };
    const auto abortRecord = [&] {
        lock.unlock();
        emit SigBusy();
        OnAbortRecord();
        lock.relock();
    };
    if (IsMasterMode()) {
        if (!mCtx.running)
            return;
        bool finished = false;
        if ((mPoll.Stalled() == 1 || mPoll.FrameId() == -1) &&
            !unlocked([&] { finished = mCtx.omek.IsEngineFinished(); }))
            return;
        if (finished) {
            abortRecord();
            if (IsAutoEditMode() && IsListMode())
                OnAutoEdit();
            emit SigIdle();
            return;
        }
        if (IsAutoEditMode() && !mVtr.IsReady()) {
            abortRecord();
            emit SigIdle();
        }
        return;
    }
    if (!IsSlaveMode() || !mCtx.clipOpen || IsVdcpMode())
        return;
    int preset = -1;
    bool ok = false;
    if (!unlocked([&] { ok = mCtx.omek.GetSlaveRecPreset(preset); }))
        return;
    if (ok && preset == 0 && mRecorder.GetSlaveRecPreset() > 0) {
        if (mPoll.FrameId() == mPoll.LastFrameId()) {
            emit SigBusy();
            // The engine's last frames settle before the end.
            if (!unlocked([&] {
                    if (mCtx.sleep)
                        mCtx.sleep(1000);
                })) {
                emit SigIdle();
                return;
            }
            lock.unlock();
            OnAbortRecord();
            lock.relock();
            emit SigIdle();
        } else {
            preset = mRecorder.GetSlaveRecPreset();
        }
    }
    if (preset == mRecorder.GetSlaveRecPreset())
        return;
    mRecorder.SetSlaveRecPreset(preset);
    if (preset > 0) {
        mCtx.running = true;
        mCtx.speed = 1.0;
        emit SigState();
    } else {
        mCtx.speed = 0.0;
        mCtx.running = false;
        mCtx.recording = false;
        emit SigState();
    }
}

}  // namespace bc
