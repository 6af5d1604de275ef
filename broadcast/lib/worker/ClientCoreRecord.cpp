// Recording on an ingest channel: the record clip is prepared (destinations,
// formats, unique names, file names and properties), loaded into the record
// slot, started, and ended. The end waits until the engine has written the
// last frame, writes the meta clip, registers the metadata jobs of the
// written files and hands the clip on to playout or the playlist. Under
// remote control the end is noticed from the engine, and a slave follows
// the engine's record preset.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/worker/MetadataJobs.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "qemcore/Timecode.h"

#include <QMutexLocker>

#include <algorithm>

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

// ---- Play-after-write coupling -------------------------------------------------------
// The channel's coupling record decides: a master whose slave is ready
// refuses formats that cannot be played while written, and starts and stops
// its slave.

bool ClientCore::IsPlayAfterWriteMaster() const
{
    return GetPlayAfterWrite().IsMaster();
}

bool ClientCore::IsPlayAfterWriteFormatAllowed(const RecordSettings& record) const
{
    return PlayAfterWrite::IsFormatAllowed(record);
}

int ClientCore::GetPlayAfterWriteStartDelay(const RecordSettings& record) const
{
    return PlayAfterWrite::GetStartDelay(record);
}

void ClientCore::StartPlayAfterWriteSlave()
{
    // Copies taken under the mutex; the slave is asked without it.
    QMutexLocker lock(&mCtx.mutex);
    const PlayAfterWrite record = mRecorder.GetPlayAfterWrite();
    const ClipParameter clip = mCtx.recordClip;
    const ChannelSettings output = mCtx.settings.mOutput;
    const RecordSettings settings = mCtx.settings.mRecord;
    lock.unlock();
    record.StartSlave(clip, output, settings);
}

void ClientCore::StopPlayAfterWriteSlave()
{
    GetPlayAfterWrite().StopSlave();
}

// ---- Metadata jobs ---------------------------------------------------------------------

MetadataHandler& ClientCore::GetMetadataHandler()
{
    return mRecorder.GetMetadataHandler();
}

void ClientCore::AddMetadataJob(const QString& path, const ClipParameter& clip, const QString& peerId)
{
    GetMetadataHandler().AddJob(path, clip, peerId);
}

QString ClientCore::GetServerPeerId()
{
    return GetMetadataHandler().PeerIdOf(QString::fromStdString(mCtx.server.mHostAddress));
}

// ---- Preparation -------------------------------------------------------------------------

bool ClientCore::CopyExtMetadataToClip(ClipParameter& clip) const
{
    return mRecorder.CopyExtMetadataToClip(clip);
}

bool ClientCore::PrepareRecordClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                                   bool showMessages)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsConnected() || !mRecorder.CheckPlayAfterWriteFormat(record, showMessages))
        return false;
    // A new recording checks its storage at once.
    mPublisher.ScheduleStorageCheck();
    return mRecorder.PrepareClip(clip, channel, record, mTransformer.mTranscodePass, showMessages);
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
    if (!mCtx.clipOpen && !clip.mVideoEnabled && clip.mAudioRouting.GetActiveOutputMask() == 0 &&
        !(clip.mVideoAutoEnable && clip.mAudioAutoEnable))
        clip.mVideoAutoEnable = clip.mAudioAutoEnable = true;
    clip.mVideoPresent = IsInputSignalMatching();
    // Every input channel of the board can be recorded.
    clip.SetAudioChannelMask(0xFFFF);
    const RecordSettings& record = mCtx.settings.mRecord;
    const std::int32_t forced = mCtx.settings.mIngest.GetAudioChannelMask();
    if (mCtx.settings.mIngest.mAudioInputChannelHandling != 0)
        clip.mAudioRouting.SetActiveOutputMask(static_cast<std::uint32_t>(forced));
    else
        FitAudioChannels(clip, record, clip.mAudioRouting.GetActiveOutputMask());
    int format = record.GetFileFormatId();
    if (record.GetFileFormatFlag(format))
        format = record.GetFileFormatIndex();
    clip.SetExtMetadata(SelectionFor(mCtx.settings.mExtMetadata, record.GetFormatTypeName(format)));

    if (!clip.mVideoPresent) {
        clip.mVideoEnabled = false;
        clip.SetAudioChannelMask(0);
        clip.mAudioRouting.SetActiveOutputMask(0);
        if (!mSetup.mApplyingSettings)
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
    if (!PrepareRecordClip(clip, input, record, !mSetup.mApplyingSettings))
        return false;
    clip.ComputeScaleToRecordRaster(input, record);
    clip.mForceScaling = record.mRasterName != input.mRaster;
    ApplyClipChunking(0);
    if (!SetupRecordProxy())
        Message(2, tr("Proxy failed"), tr("Cannot create proxy for record.\nPlease check 'Proxy settings'."));

    // A batch ingest whose tape edit has started records from the tape's in
    // point.
    int timecode = startTimecode;
    if (mVtr.IsEditStarted()) {
        const Mode_t mode = GetMode();
        timecode = static_cast<int>(QemCore::FramesToBcdTimecode(mVtr.GetIn(), GetFrameRate(mode), GetActiveDropFrame(mode)));
    }
    const bool loaded = mCtx.omek.FillSlot(mCtx.engineSlots.record, std::vector<ClipParameter>{clip}, input, false, SyncEffectList()) &&
                        mCtx.omek.RunSlot(mCtx.engineSlots.record, 0.0, -1, 0, false, timecode, tcType);
    if (!loaded) {
        Message(2, tr("Record failed"), tr("Cannot create clip.\nPlease check 'Output settings'."));
        return false;
    }
    clip.mVtrOffline = true;
    SetVtrInOut(clip.mVtrInpoint, clip.mVtrOutpoint);
    mCtx.clipOpen = true;
    return true;
}

void ClientCore::OnStartRecord()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.TakeTapeInsertedPending();
    if (!(mCtx.running && mCtx.speed == 0.0)) {
        const NamePathOptionsData tokens = MakeNameTokens(mCtx.recordClip);
        const bool chunked = mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off;
        const std::string avid = AvidOptionsOf(mCtx.recordClip);
        bool exists = false;
        for (int i = 0; i < mCtx.recordClip.mVideoNames.size() && !exists; ++i)
            exists = mCtx.omek.CheckExists(mCtx.recordClip.GetVideoName(i), false, mCtx.recordClip.mVideoFormat, avid) ||
                     mCtx.omek.CheckExists(mCtx.recordClip.GetRecordFilePath(i, tokens, chunked), false,
                                       QStringLiteral("ZOLT"), avid);
        if (exists)
            Reopen();
    }
    mTransport.mStopPosition = -1;
    mRecorder.mRecordedFrames = -1;
    std::int64_t used = -1, free = -1;
    if (!CheckVolumeSize(used, free, mCtx.recordClip.GetRecordPath(0), &mCtx.recordClip))
        used = free = -1;
    SetDiskCapacity(used, free);
    if (mPublisher.GetStorageWarnLevel() < 2) {
        EnsureProxyFolders();
        mCtx.running = mCtx.omek.Speed(1.0, false);
        mCtx.speed = 1.0;
        const int delay = GetPlayAfterWriteStartDelay(mCtx.settings.mRecord);
        if (IsPlayAfterWriteMaster() && delay >= 0)
            QTimer::singleShot(delay, this, [this] { StartPlayAfterWriteSlave(); });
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
    QMutexLocker lock(&mCtx.mutex);
    const bool wasOpen = mCtx.clipOpen;
    mRecorder.mSlaveRecPreset = -1;
    mVtr.ClearEdit();
    const bool ingest = IsIngestMode();
    if (wasOpen && ingest) {
        mCtx.omek.Speed(0.0, false);
        // The engine writes on after the stop: wait (at most 2 s) until two
        // readings of the recorded frames agree.
        int frames = mCtx.omek.GetRecordedFrames();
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
        mRecorder.mRecordedFrames = frames;
        if (frames > 0) {
            mCtx.recordClip.mVtrOffline = false;
            const NamePathOptionsData tokens = MakeNameTokens(mCtx.recordClip);
            if (mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off) {
                AddChunkMetadataJobs(mPoll.Chunk());
                mPoll.ClearChunks();
            } else {
                const QString peerId = GetServerPeerId();
                if (mCtx.recordClip.mRecordPaths.size() < 2) {
                    const QString meta = mCtx.recordClip.GetRecordFilePath(0, tokens, false);
                    mCtx.omek.WriteMetaClipFile(meta, mCtx.engineSlots.record);
                    AddMetadataJob(mCtx.recordClip.GetEngineVideoFileName(0, true, false), mCtx.recordClip, peerId);
                    AddMetadataJob(meta, mCtx.recordClip, peerId);
                } else {
                    if (mCtx.clipOpen)
                        CloseClip();
                    for (int i = 0; i < mCtx.recordClip.mRecordPaths.size(); ++i)
                        WriteDestinationMetaClip(i, peerId, mCtx.recordClip,
                                                 mCtx.recordClip.GetRecordFilePath(i, tokens, false));
                }
            }
            if (mCtx.clipOpen)
                CloseClip();
            if (IsAutoEditMode() && IsListMode()) {
                ClipParameter recorded = mCtx.recordClip;
                recorded.mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
                recorded.mAudioAutoEnable = recorded.mVideoAutoEnable = true;
                UpdateClipFiles(recorded, false, 0);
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
                        mCtx.playlist.UpdateItem(recorded, index, false);
                    else
                        index = mCtx.playlist.InsertItem(recorded, index, false);
                } else {
                    index = mCtx.playlist.AppendItem(recorded, false);
                }
                emit SigPlaylistChanged();
                emit SigClipChanged();
                if (GetVideoDrops() != 0)
                    mRecorder.mDropFrames.push_back(index);
            } else {
                TakeRecordedClipForPlayout();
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
        mCtx.omek.RS422Stop();
    if (wasOpen && ingest)
        Reopen();
    if (IsPlayAfterWriteMaster())
        StopPlayAfterWriteSlave();
}

bool ClientCore::TakeRecordedClipForPlayout()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsIngestMode())
        return false;
    if (mCtx.recordClip.mVideoFormat.contains(QLatin1String("AMTMXF")) ||
        mCtx.settings.mIngest.mClipChunking.mMode != ClipChunkingSettings::Off)
        return false;
    if (IsListMode())
        mCtx.settings.mMode = EffectiveMode((mCtx.settings.mMode & ~Mode_t(ModeList)) | ModeClip);
    mCtx.playlist.SetCurrentIndex(-1);
    mCtx.playoutClip = mCtx.recordClip;
    mCtx.playoutClip.mVideoAutoEnable = mCtx.playoutClip.mVideoEnabled;
    mCtx.playoutClip.mAudioAutoEnable = mCtx.playoutClip.mAudioRouting.GetActiveOutputMask() != 0;
    mCtx.settings.mPlayoutOutput = mCtx.settings.mOutput;
    const QString name = mCtx.recordClip.GetRecordFilePath(0, MakeNameTokens(mCtx.recordClip), false);
    mCtx.playoutClip.SetVideoNames(QStringList(mCtx.playoutClip.mVideoEnabled ? name : QString()));
    mCtx.playoutClip.mAudioNames = QStringList(mCtx.playoutClip.mAudioAutoEnable ? name : QString());
    mCtx.playoutClip.mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
    emit SigPlayoutClipChanged();
    mCtx.transcodeClip.mRecordFileName = ClipBaseName(cms::GetFileName(name));
    emit SigTranscodeClipChanged();
    return true;
}

void ClientCore::WriteDestinationMetaClip(int index, const QString& peerId, const ClipParameter& clip,
                                          const QString& metaClipPath)
{
    QMutexLocker lock(&mCtx.mutex);
    ClipParameter destination = clip;
    destination.mRecordPaths = QStringList(clip.GetRecordPath(index));
    destination.SetVideoNames(QStringList(clip.GetVideoName(index)));
    destination.mAudioNames = QStringList(clip.GetAudioName(index));
    ClipParameter engine = destination;
    engine.SetVideoNames(QStringList(destination.GetEngineVideoFileName(0, true, false)));
    engine.mAudioNames = QStringList(destination.GetEngineAudioFileName(0, true, -1, false));
    UpdateClipFiles(engine, false, 0);
    mCtx.omek.WriteMetaClipFile(std::vector<ClipParameter>{destination}, metaClipPath, mCtx.engineSlots.metaClip, 0);
    AddMetadataJob(destination.GetEngineVideoFileName(0, true, false), destination, peerId);
    AddMetadataJob(metaClipPath, destination, peerId);
}

void ClientCore::AddChunkMetadataJobs(int chunk)
{
    QMutexLocker lock(&mCtx.mutex);
    if (chunk < 1)
        return;
    const ClipParameter clip = IsTranscodeMode() ? GetMetadataClip(true) : mCtx.recordClip;
    // A clip without descriptive metadata has nothing to write: the content
    // system is not asked for the peer.
    if (clip.mDescriptiveMetadata.isEmpty())
        return;
    QString meta = clip.GetRecordFilePath(0, MakeNameTokens(clip), true);
    QString file = clip.GetEngineVideoFileName(0, true, false);
    const QString number = QStringLiteral("%1").arg(chunk, 4, 10, QLatin1Char('0'));
    meta.replace(QStringLiteral("%04v"), number);
    file.replace(QStringLiteral("%%04v"), number);
    const QString peerId = GetServerPeerId();
    AddMetadataJob(file, clip, peerId);
    AddMetadataJob(meta, clip, peerId);
}

// ---- Remote record end and slave record state ----------------------------------------

void ClientCore::CheckRecordEnd()
{
    QMutexLocker lock(&mCtx.mutex);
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
        if (IsAutoEditMode() && !IsVtrReady()) {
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
    if (ok && preset == 0 && mRecorder.mSlaveRecPreset > 0) {
        if (mPoll.FrameId() == mPoll.LastFrameId()) {
            emit SigBusy();
            if (mCtx.sleep)
                mCtx.sleep(1000);
            OnAbortRecord();
            emit SigIdle();
        } else {
            preset = mRecorder.mSlaveRecPreset;
        }
    }
    if (preset == mRecorder.mSlaveRecPreset)
        return;
    mRecorder.mSlaveRecPreset = preset;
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
