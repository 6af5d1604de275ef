// Mode and settings changes of the channel worker: a new mode word is
// corrected, compared with the old one and its consequences (restart of the
// engine channel, clip reload, VTR edit flags, loop, field step, azt
// options) are applied; a complete settings set is taken over record by
// record, with one re-initialisation and one restart at most.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>

namespace bc {

namespace {

bool Changed(Mode_t a, Mode_t b, Mode_t mask)
{
    return (a & mask) != (b & mask);
}

void Clear(Mode_t& mode, Mode_t bits)
{
    mode &= ~bits;
}

// A record the engine command layer keeps a copy of in its set-up: both
// copies replaced when it differs.
template <class T>
bool StoreCopied(OmekConnection& omek, T EngineSetup::*engine, T& stored, const T& next)
{
    if (next == stored)
        return false;
    EngineSetup setup = omek.GetSetup();
    setup.*engine = next;
    omek.ApplySetup(setup);
    stored = next;
    return true;
}

// A record only the worker keeps.
template <class T>
bool Store(T& stored, const T& next)
{
    if (next == stored)
        return false;
    stored = next;
    return true;
}

}  // namespace

// The fixed corrections of a stored mode word, in the order they apply.
void ClientCore::CorrectModeWord(Mode_t old)
{
    Q_UNUSED(old);
    Mode_t& m = mCtx.settings.mMode;
    const auto has = [&m](Mode_t bit) { return (m & bit) != 0; };
    if (has(ModeIngest) && has(ModeMosControl))
        Clear(m, ModeMosControl);
    if (has(ModeTranscode) && has(ModeMosControl))
        Clear(m, ModeMosControl);
    if (has(ModeSlave) && has(ModeMosControl) && mPublisher.GetRemoteProtocol() != 1)
        Clear(m, ModeMosControl);
    if (has(ModeBetacard) && has(ModeMosControl))
        Clear(m, ModeBetacard);
    if (has(ModeMosControl) && has(ModeClip)) {
        Clear(m, ModeClip);
        m |= ModeList;
    }
    if (has(ModeTranscode) && has(ModeVtrControl)) {
        Clear(m, ModeVtrControl);
        m |= ModeOstrelControl;
    }
}

void ClientCore::SendAztOptions()
{
    if (!mCtx.omek.IsConnected())
        return;
    OmekClient* client = mCtx.omek.GetOmekClient();
    if (!client)
        return;
    if (!(IsSlaveMode() && IsVdcpMode())) {
        client->SetAztOptions(0, 0, 0, 0, 0);
        return;
    }
    const ChannelSettings& output = mCtx.settings.mOutput;
    const int width = output.GetWidth();
    const int height = output.GetHeight();
    const double aspect = output.mAspect;
    int aspectX = 0, aspectY = 0;
    if (aspect >= 1.33 && aspect <= 1.34) {
        aspectX = height * 4;
        aspectY = width * 3;
    } else if (aspect >= 1.77 && aspect <= 1.78) {
        aspectX = height * 16;
        aspectY = width * 9;
    } else {
        aspectX = output.GetPixelAspectNumerator();
        aspectY = output.GetPixelAspectDenominator();
    }
    const ScalingSettings& scaling = output.mScaling;
    int mode = 0;
    if (scaling.mAutoScale == ScalingSettings::Crop)
        mode = scaling.mKeepOriginalAspectRatio ? 2 : 3;
    else if (scaling.mAutoScale == ScalingSettings::Fit)
        mode = scaling.mKeepOriginalAspectRatio ? 1 : 3;
    client->SetAztOptions(width, height, aspectX, aspectY, mode);
}

void ClientCore::OnChangeMode(uint mode, bool initialSetup, bool reloadClip)
{
    CLIENTCORE_LOG(QemCore::LogImportant, static_cast<int>(mode), "OnChangeMode()", "bc::ClientCore::OnChangeMode");
    QMutexLocker lock(&mCtx.mutex);
    const Mode_t old = GetMode();
    ResolveModeWord(mode, old);
    ModeChange change = CompareModeWords(old, initialSetup, reloadClip);
    ApplyDirectionChange(change);
    if (change.direction || change.remoteRole || change.editMode)
        mVtr.ClearEdit();
    ApplyRemoteRoleChange(change);
    if (change.direction && IsIngestMode()) {
        bool restart = false, changed = false;
        const ChannelSettings output = mCtx.settings.mOutput;
        ChangeOutputSettings(output, restart, changed, true);
    }
    RestartChannelForMode(change);
    if (change.direction && IsIngestMode() && !IsInputSignalMatching()) {
        const QString before = mCtx.settings.mInput.GetRaster();
        OnAutoDetectRaster();
        const QString after = mCtx.settings.mInput.GetRaster();
        if (after != before)
            Message(0, tr("Input signal changed."), tr("Input signal automatically changed to ") + after);
    }
    if (change.reload) {
        ApplyChannelState();
        mCtx.speed = 0.0;
        mCtx.running = false;
        mCtx.recording = false;
        emit SigState();
        mCtx.clipOpen = false;
        emit SigClipChanged();
        Reopen();
    }
    if (change.list)
        AdjustVtrInOutToLength(IsListMode() ? ClipDuration(mCtx.playoutClip) : mCtx.playlist.GetRegionDuration());
    if (change.connected)
        ApplyPlayoutModeFlags(change);
    if (change.direction) {
        if (IsIngestMode())
            emit SigInputSettingsChanged(mCtx.settings.mInput);
        else
            emit SigOutputSettingsChanged(mCtx.settings.mOutput);
    }
    SendAztOptions();
    OnModeChanged(old);
    emit SigClipChanged();
    emit SigState();
}

void ClientCore::ResolveModeWord(Mode_t mode, Mode_t old)
{
    Mode_t& m = mCtx.settings.mMode;
    m = EffectiveMode(mode);
    if (IsSlaveMode()) {
        // The quick check (engine connection, a VDCP output path) asks no
        // content system on the channel thread.
        QemCore::Message message;
        if (!IsSlaveModePossible(m, message, false)) {
            emit SigMessage(QemCore::MessageDialogHelper(message.GetType(), message.GetCaption(), message.GetText(),
                                                         1, 0, 0, 0, 0));
            Clear(m, ModeSlave);
        } else if (IsVdcpMode() && IsListMode()) {
            Clear(m, ModeList);
            m |= ModeClip;
        }
    }
    m = EffectiveMode(m);
    CorrectModeWord(old);
}

ClientCore::ModeChange ClientCore::CompareModeWords(Mode_t old, bool initialSetup, bool reloadClip)
{
    Mode_t& m = mCtx.settings.mMode;
    ModeChange change;
    change.old = old;
    const Mode_t low4 = 0xF;
    change.direction = Changed(old, m, low4);
    if (IsSlaveMode() || (IsPlayOutMode() && (change.direction || initialSetup))) {
        Clear(m, ModeVtrControl);
        m |= ModeOstrelControl;
    }
    change.list = IsPlayOutMode() && (initialSetup || Changed(old, m, ModeList));
    if (IsMasterMode() && IsPlayOutMode() && change.list) {
        Clear(m, ModeVtrControl);
        m |= ModeOstrelControl;
    }
    if (IsPlayOutMode() && IsVtrControlMode() && IsAutoEditMode() && IsBetacardMode())
        Clear(m, ModeBetacard);

    change.remoteRole = Changed(old, m, 0x30);
    const bool protocolChanged = Changed(old, m, 0xC0);
    change.editMode = Changed(old, m, 0xF000);
    const bool inputSideChanged = mCtx.omek.GetSetup().mTranscodeMode != IsInputActive();
    const bool engineFlagsDiffer =
        mCtx.omek.GetSetup().mSlaveMode != (IsSlaveMode() && !IsPaWMode()) || mCtx.omek.GetSetup().mRecordMode != IsIngestMode();
    change.connected = mCtx.omek.IsConnected();
    change.restartChannel = change.connected &&
                            (Changed(old, m, ModeMultiDeviceFlow) || change.direction || change.remoteRole ||
                             (protocolChanged && IsSlaveMode()) || inputSideChanged || engineFlagsDiffer);
    change.reload = reloadClip || change.list || initialSetup;
    if (!change.reload && change.restartChannel)
        change.reload = IsSlaveMode() || !(IsPlayOutMode() && IsVtrControlMode());
    return change;
}

void ClientCore::ApplyDirectionChange(const ModeChange& change)
{
    if (!change.direction)
        return;
    if (IsPlayOutMode() && !IsTranscodeMode()) {
        bool restart = false, changed = false;
        const ChannelSettings playout = mCtx.settings.mPlayoutOutput;
        ChangeOutputSettings(playout, restart, changed, false);
    } else if (IsPlayOutMode() && IsTranscodeMode()) {
        const RecordSettings transcode = mCtx.settings.mTranscode;
        ApplyRecordSettingsToOutput(transcode);
    }
}

void ClientCore::ApplyRemoteRoleChange(const ModeChange& change)
{
    if (IsSlaveMode() && IsVdcpMode()) {
        mCtx.settings.mGenericTcOffset = 0;
        mCtx.playoutClip = ClipParameter();
        mCtx.playlist.SetCurrentIndex(-1);
    }
    if (!change.remoteRole)
        return;
    mRecorder.mSlaveRecPreset = -1;
    if (IsSlaveMode()) {
        const int inputRaster = mCtx.settings.mInput.GetRasterId();
        const int outputRaster = mCtx.settings.mOutput.GetRasterId();
        if (inputRaster != outputRaster && IsPlayOutMode()) {
            mSetup.mSavedInputRaster = inputRaster;
            ChannelSettings input = mCtx.settings.mInput;
            input.SetRaster(mCtx.settings.mOutput.GetRaster());
            bool restart = false, changed = false;
            ChangeInputSettings(input, restart, changed, false);
        }
        if (IsVdcpMode())
            NotAvailable("bc::ClientCore::PrepareVdcpSlave");
    } else {
        if (IsPlayOutMode() && mSetup.mSavedInputRaster != -1) {
            ChannelSettings input = mCtx.settings.mInput;
            const auto found = mCtx.rasterList.rasters.find(mSetup.mSavedInputRaster);
            if (found != mCtx.rasterList.rasters.end())
                input.SetRaster(QString::fromStdString(found->second.name));
            bool restart = false, changed = false;
            ChangeInputSettings(input, restart, changed, false);
        }
        if (IsVdcpMode())
            mCtx.omek.CloseSlot(mCtx.engineSlots.proxy);
        mSetup.mSavedInputRaster = -1;
    }
}

void ClientCore::RestartChannelForMode(ModeChange& change)
{
    const Mode_t m = mCtx.settings.mMode;
    if (change.restartChannel) {
        EngineSetup setup = mCtx.omek.GetSetup();
        setup.mFlowMultiDevice = (m & ModeMultiDeviceFlow) != 0;
        setup.mRecordMode = IsIngestMode();
        setup.mSlaveMode = IsSlaveMode() && !IsPaWMode();
        setup.mVdcpMode = IsVdcpMode();
        setup.mTranscodeMode = IsInputActive();
        mCtx.omek.ApplySetup(setup);
        SetupEngineChannel(!IsIngestMode() && !IsInputActive());
        change.reload = true;
    }
    if ((IsTranscodeMode() && IsListMode() && Changed(change.old, m, ModeBatch)) ||
        (mCtx.omek.GetSetup().mFlowMode && Changed(change.old, m, ModeBetacard)))
        change.reload = true;
}

void ClientCore::ApplyPlayoutModeFlags(const ModeChange& change)
{
    Mode_t& m = mCtx.settings.mMode;
    const Mode_t old = change.old;
    if (IsPlayOutMode()) {
        if (IsBetacardListPlayOut() && !IsTranscodeMode())
            Clear(m, ModeLoop);
        if (!change.reload && Changed(old, m, ModeBetacard))
            ApplyInOut();
        if (Changed(old, m, ModeLoop))
            mCtx.omek.Loop(IsLoopMode());
        if (!change.reload && (old & ModeMosControl) && !IsMosControlMode())
            ApplyInOut();
    }
    const ChannelSettings& output = mCtx.settings.mOutput;
    if (IsFieldStepMode() && output.GetFieldsPerFrame(output.GetRasterId()) != 2) {
        Clear(m, ModeFieldStep);
        mCtx.omek.SetStillDisplay(false, true);
    } else if (IsPlayOutMode() && Changed(old, m, ModeFieldStep)) {
        mCtx.omek.SetStillDisplay(IsFieldStepMode(), true);
    }
}

void ClientCore::OnChangeCoreSettings(const CoreSettings& settings, bool initialSetup)
{
    CLIENTCORE_LOG(QemCore::LogInfo, 0, "OnChangeCoreSettings()called", "bc::ClientCore::OnChangeCoreSettings");
    QMutexLocker lock(&mCtx.mutex);
    mSetup.mApplyingSettings = true;
    bool reload = false, reinit = false, restart = false;
    const bool connected = mCtx.omek.IsConnected();
    CoreSettings& live = mCtx.settings;
    if (initialSetup || !(settings == live)) {
        if (settings.mGenericTcOffset != live.mGenericTcOffset) {
            live.mGenericTcOffset = settings.mGenericTcOffset;
            reinit = true;
        }
        live.mPlayoutOutput = settings.mPlayoutOutput;
        ChangeInputSettings(settings.mInput, reinit, reload, initialSetup);
        ChangeOutputSettings(settings.mOutput, reinit, reload, initialSetup);

        ApplyVtrSettings(settings.mVtr, restart);
        if (!(settings.mVdcp == live.mVdcp)) {
            mCtx.SetEngineSetup(&EngineSetup::mVdcpSettings, settings.mVdcp);
            live.mVdcp = settings.mVdcp;
            if (connected)
                reinit = true;
        }
        if (!(settings.mMos == live.mMos)) {
            live.mMos = settings.mMos;
            emit SigMOSSettingsChanged(live.mMos);
        }
        ChangeProxySettings(settings.mProxy, restart);
        ChangeIngestSettings(settings.mIngest, restart);
        live.mPlayout = settings.mPlayout;
        live.mTransform = settings.mTransform;
        live.mInOut = settings.mInOut;
        ChangeStillSettings(settings.mStill, restart);
        bool gangRestart = false;
        if (ChangeGangSettings(settings.mGang, gangRestart) && connected)
            reinit = true;
        bool recordChanged = false;
        const bool recordDiffers = ChangeRecordSettings(settings.mRecord, recordChanged, initialSetup);
        const bool transcodeDiffers = ChangeTranscodeSettings(settings.mTranscode, recordChanged, initialSetup);
        if (initialSetup || (connected && (recordDiffers || transcodeDiffers)))
            reload = true;
        ChangeZoomSettings(settings.mZoom, restart);
        live.mStorageCapacity = settings.mStorageCapacity;
        if (Store(live.mNamePathOptions, settings.mNamePathOptions))
            restart = true;
        StoreCopied(mCtx.omek, &EngineSetup::mFileFormatOptions, live.mFileFormatOptions, settings.mFileFormatOptions);
        ExtMetadataSettings merged = live.mExtMetadata;
        merged.Merge(settings.mExtMetadata);
        if (!(merged == live.mExtMetadata)) {
            live.mExtMetadata = merged;
            restart = true;
        }
        if (StoreCopied(mCtx.omek, &EngineSetup::mCodecMpeg2, live.mCodecMpeg2, settings.mCodecMpeg2))
            restart = true;
        ChangeCodecConfigJpeg2000(settings.mCodecJpeg2000, restart, reinit);
        if (StoreCopied(mCtx.omek, &EngineSetup::mCodecH264, live.mCodecH264, settings.mCodecH264))
            restart = true;
        if (StoreCopied(mCtx.omek, &EngineSetup::mCodecMov, live.mCodecMov, settings.mCodecMov))
            restart = true;
        if (StoreCopied(mCtx.omek, &EngineSetup::mCodecAs11, live.mCodecAs11, settings.mCodecAs11))
            restart = true;
        if (reinit) {
            QemCore::Log(QemCore::LogImportant, 0, "core", "OnChangeCoreSettings() Reinit mOmek", __FILE__, __LINE__,
                         "bc::ClientCore::OnChangeCoreSettings", 0);
            SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
            restart = true;
        }
        if (restart) {
            QemCore::Log(QemCore::LogImportant, 0, "core", "OnChangeCoreSettings() Restart mOmek", __FILE__, __LINE__,
                         "bc::ClientCore::OnChangeCoreSettings", 0);
            mCtx.omek.Restart(-1);
            reload = true;
        }
        ApplyChannelState();
    }
    OnChangeMode(settings.mMode, initialSetup, reload);
    mSetup.mApplyingSettings = false;
    emit SigCoreSettingsChangedDone();
}

void ClientCore::OnSetChannelName(const QString& name)
{
    QMutexLocker lock(&mCtx.mutex);
    std::string text;
    if (QemCore::ChannelState::AddChannelName(text, name.toStdString(), false))
        mCtx.omek.SendChannelStateClientValues(text);
    Reopen();
}

void ClientCore::OnSetGroupInfo(const QemCore::ChannelStateGroupInfo& info)
{
    QMutexLocker lock(&mCtx.mutex);
    std::string text;
    if (QemCore::ChannelStateGroupInfo::ToOmekOption(text, info, false))
        mCtx.omek.SendChannelStateClientValues(text);
    Reopen();
}

void ClientCore::FinishRecordSlot(bool restart, bool changed, bool applyState)
{
    if (restart)
        mCtx.omek.Restart(-1);
    if (changed && applyState)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::LostPresetUnlessApplying(bool changed)
{
    if (changed && !mSetup.mApplyingSettings)
        emit SigLostPreset();
}

void ClientCore::OnChangeVtrSettings(const VtrSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = restartEngine;
    const bool changed = ApplyVtrSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeSyncSettings(const SyncSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    // The sync settings live in the engine: only what differs from its
    // values is sent.
    bool restart = restartEngine;
    bool changed = false;
    if (mCtx.omek.IsConnected()) {
        const SyncSettings live = ReadSyncSettings();
        if (settings.mVideoSync != live.mVideoSync) {
            mCtx.omek.SetVideoSync(mCtx.engineSlots.jackOut, settings.mVideoSync);
            changed = true;
        }
        if (settings.mVideoSyncHDelay != live.mVideoSyncHDelay || settings.mVideoSyncVDelay != live.mVideoSyncVDelay) {
            mCtx.omek.SetVideoSyncDelay(mCtx.engineSlots.jackOut, settings.mVideoSyncHDelay, settings.mVideoSyncVDelay);
            changed = true;
        }
        if (settings.mSyncOut != live.mSyncOut) {
            mCtx.omek.SetSyncout(settings.mSyncOut);
            changed = true;
        }
        if (settings.mSyncOutHDelay != live.mSyncOutHDelay || settings.mSyncOutVDelay != live.mSyncOutVDelay) {
            mCtx.omek.SetSyncoutDelay(mCtx.engineSlots.jackOut, settings.mSyncOutHDelay, settings.mSyncOutVDelay);
            changed = true;
        }
    }
    restart = restart || changed;
    LostPresetUnlessApplying(changed);
    if (restart)
        mCtx.omek.Restart(-1);
    if (changed && restart)
        WaitForSyncLock(2000);
    if (changed)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::Slot_OnConfig(const cms::ConfigJobProxy& config)
{
    QMutexLocker lock(&mCtx.mutex);
    mRecorder.mConfigJobProxy = config;
    // The stored record again: the new "Preview" path is taken over at the
    // next real change of the proxy settings.
    OnChangeProxySettings(ProxySettings(mCtx.settings.mProxy), false);
}

void ClientCore::OnChangeVDCPSettings(const VDCPSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    const VDCPSettings& live = mCtx.settings.mVdcp;
    const bool changed = settings.mOutputPath != live.mOutputPath ||
                         settings.mSimplifiedClipName != live.mSimplifiedClipName ||
                         settings.mNoTimecodeDelay != live.mNoTimecodeDelay || settings.mStillOnCue != live.mStillOnCue;
    bool restart = restartEngine;
    if (changed) {
        mCtx.SetEngineSetup(&EngineSetup::mVdcpSettings, settings);
        mCtx.settings.mVdcp = settings;
        LostPresetUnlessApplying(true);
        if (mCtx.omek.IsConnected()) {
            SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
            restart = true;
        }
    }
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeProxySettings(const ProxySettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = restartEngine;
    const bool changed = ChangeProxySettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeIngestSettings(const IngestSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = restartEngine;
    const bool changed = ChangeIngestSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangePlayoutSettings(const PlayoutSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool changed = Store(mCtx.settings.mPlayout, settings);
    LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeTransformSettings(const TransformSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool changed = Store(mCtx.settings.mTransform, settings);
    LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeInOutSettings(const InOutSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool changed = Store(mCtx.settings.mInOut, settings);
    LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeStillSettings(const StillSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = restartEngine;
    const bool changed = ChangeStillSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeGangSettings(const GangSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool unused = false;
    const bool changed = ChangeGangSettings(settings, unused);
    bool restart = restartEngine;
    bool reinit = false;
    if (changed && mCtx.omek.IsConnected()) {
        // A re-initialisation sets the engine channel up again; it needs no
        // restart of its own.
        SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
        reinit = true;
        restart = false;
    }
    if (restart)
        mCtx.omek.Restart(-1);
    if (changed)
        ApplyChannelState();
    if (restart || reinit)
        Reopen();
}

void ClientCore::OnChangeZoomSettings(const ZoomSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = false;
    ChangeZoomSettings(settings, restart);
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeExtMetadataSettings(const ExtMetadataSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    FinishRecordSlot(Store(mCtx.settings.mExtMetadata, settings), false, false);
}

void ClientCore::OnChangeNamePathOptionsSettings(const NamePathOptionsSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    FinishRecordSlot(Store(mCtx.settings.mNamePathOptions, settings), false, false);
}

void ClientCore::OnChangeCodecConfigMPEG2(const QemCore::CodecConfigMPEG2& config)
{
    QMutexLocker lock(&mCtx.mutex);
    FinishRecordSlot(StoreCopied(mCtx.omek, &EngineSetup::mCodecMpeg2, mCtx.settings.mCodecMpeg2, config), false, false);
}

void ClientCore::OnChangeCodecConfigH264(const QemCore::CodecConfigH264& config)
{
    QMutexLocker lock(&mCtx.mutex);
    FinishRecordSlot(StoreCopied(mCtx.omek, &EngineSetup::mCodecH264, mCtx.settings.mCodecH264, config), false, false);
}

void ClientCore::OnChangeCodecConfigMOV(const QemCore::CodecConfigMOV& config)
{
    QMutexLocker lock(&mCtx.mutex);
    FinishRecordSlot(StoreCopied(mCtx.omek, &EngineSetup::mCodecMov, mCtx.settings.mCodecMov, config), false, false);
}

void ClientCore::OnChangeCodecConfigAS11(const QemCore::CodecConfigAS11& config)
{
    QMutexLocker lock(&mCtx.mutex);
    FinishRecordSlot(StoreCopied(mCtx.omek, &EngineSetup::mCodecAs11, mCtx.settings.mCodecAs11, config), false, false);
}

void ClientCore::OnChangeCodecConfigJPEG2000(const QemCore::CodecConfigJPEG2000& config)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = false, reinit = false;
    ChangeCodecConfigJpeg2000(config, restart, reinit);
    if (reinit)
        SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
    FinishRecordSlot(restart, false, false);
}

}  // namespace bc
