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

// A record the engine command layer keeps a copy of: both copies replaced
// when it differs.
template <class T>
bool StoreCopied(T& engine, T& stored, const T& next)
{
    if (next == stored)
        return false;
    engine = next;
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
    Mode_t& m = mCoreSettings.mMode;
    const auto has = [&m](Mode_t bit) { return (m & bit) != 0; };
    if (has(ModeIngest) && has(ModeMosControl))
        Clear(m, ModeMosControl);
    if (has(ModeTranscode) && has(ModeMosControl))
        Clear(m, ModeMosControl);
    if (has(ModeSlave) && has(ModeMosControl) && mProtocol != 1)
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
    if (!mOmek.IsConnected())
        return;
    OmekClient* client = mOmek.GetOmekClient();
    if (!client)
        return;
    if (!(IsSlaveMode() && IsVdcpMode())) {
        client->SetAztOptions(0, 0, 0, 0, 0);
        return;
    }
    const ChannelSettings& output = mCoreSettings.mOutput;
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
    QMutexLocker lock(&mMutex);
    const Mode_t old = GetMode();
    Mode_t& m = mCoreSettings.mMode;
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

    const Mode_t low4 = 0xF;
    const bool directionChanged = Changed(old, m, low4);
    if (IsSlaveMode() || (IsPlayOutMode() && (directionChanged || initialSetup))) {
        Clear(m, ModeVtrControl);
        m |= ModeOstrelControl;
    }
    const bool listChanged = IsPlayOutMode() && (initialSetup || Changed(old, m, ModeList));
    if (IsMasterMode() && IsPlayOutMode() && listChanged) {
        Clear(m, ModeVtrControl);
        m |= ModeOstrelControl;
    }
    if (IsPlayOutMode() && IsVtrControlMode() && IsAutoEditMode() && IsBetacardMode())
        Clear(m, ModeBetacard);

    const bool remoteRoleChanged = Changed(old, m, 0x30);
    const bool protocolChanged = Changed(old, m, 0xC0);
    const bool editModeChanged = Changed(old, m, 0xF000);
    const bool inputSideChanged = mOmek.mTranscodeMode != IsInputActive();
    const bool engineFlagsDiffer =
        mOmek.mSlaveMode != (IsSlaveMode() && !IsPaWMode()) || mOmek.mRecordMode != IsIngestMode();
    const bool connected = mOmek.IsConnected();
    bool restartChannel = connected && (Changed(old, m, ModeMultiDeviceFlow) || directionChanged ||
                                        remoteRoleChanged || (protocolChanged && IsSlaveMode()) ||
                                        inputSideChanged || engineFlagsDiffer);
    bool reload = reloadClip || listChanged || initialSetup;
    if (!reload && restartChannel)
        reload = IsSlaveMode() || !(IsPlayOutMode() && IsVtrControlMode());

    if (directionChanged) {
        if (IsPlayOutMode() && !IsTranscodeMode()) {
            bool restart = false, changed = false;
            const ChannelSettings playout = mCoreSettings.mPlayoutOutput;
            ChangeOutputSettings(playout, restart, changed, false);
        } else if (IsPlayOutMode() && IsTranscodeMode()) {
            const RecordSettings transcode = mCoreSettings.mTranscode;
            ApplyRecordSettingsToOutput(transcode);
        }
    }
    if (directionChanged || remoteRoleChanged || editModeChanged)
        std::fill(std::begin(mAutoEditFlags), std::end(mAutoEditFlags), false);

    if (IsSlaveMode() && IsVdcpMode()) {
        mCoreSettings.mGenericTcOffset = 0;
        mPlayoutClip = ClipParameter();
        mPlaylist.SetCurrentIndex(-1);
    }
    if (remoteRoleChanged) {
        mSlaveRecPreset = -1;
        if (IsSlaveMode()) {
            const int inputRaster = mCoreSettings.mInput.GetRasterId();
            const int outputRaster = mCoreSettings.mOutput.GetRasterId();
            if (inputRaster != outputRaster && IsPlayOutMode()) {
                mSavedInputRaster = inputRaster;
                ChannelSettings input = mCoreSettings.mInput;
                input.SetRaster(mCoreSettings.mOutput.GetRaster());
                bool restart = false, changed = false;
                ChangeInputSettings(input, restart, changed, false);
            }
            if (IsVdcpMode())
                NotAvailable("bc::ClientCore::PrepareVdcpSlave");
        } else {
            if (IsPlayOutMode() && mSavedInputRaster != -1) {
                ChannelSettings input = mCoreSettings.mInput;
                const auto found = mRasterList.rasters.find(mSavedInputRaster);
                if (found != mRasterList.rasters.end())
                    input.SetRaster(QString::fromStdString(found->second.name));
                bool restart = false, changed = false;
                ChangeInputSettings(input, restart, changed, false);
            }
            if (IsVdcpMode())
                mOmek.CloseSlot(mSlotProxy);
            mSavedInputRaster = -1;
        }
    }
    if (directionChanged && IsIngestMode()) {
        bool restart = false, changed = false;
        const ChannelSettings output = mCoreSettings.mOutput;
        ChangeOutputSettings(output, restart, changed, true);
    }
    if (restartChannel) {
        mOmek.mFlowMultiDevice = (m & ModeMultiDeviceFlow) != 0;
        mOmek.mRecordMode = IsIngestMode();
        mOmek.mSlaveMode = IsSlaveMode() && !IsPaWMode();
        mOmek.mVdcpMode = IsVdcpMode();
        mOmek.mTranscodeMode = IsInputActive();
        SetupEngineChannel(!IsIngestMode() && !IsInputActive());
        reload = true;
    }
    if ((IsTranscodeMode() && IsListMode() && Changed(old, m, ModeBatch)) ||
        (mOmek.mFlowMode && Changed(old, m, ModeBetacard)))
        reload = true;

    if (directionChanged && IsIngestMode() && !IsInputSignalMatching()) {
        const QString before = mCoreSettings.mInput.GetRaster();
        OnAutoDetectRaster();
        const QString after = mCoreSettings.mInput.GetRaster();
        if (after != before)
            Message(0, tr("Input signal changed."), tr("Input signal automatically changed to ") + after);
    }
    if (reload) {
        ApplyChannelState();
        mSpeed = 0.0;
        mRunning = false;
        mRecording = false;
        emit SigState();
        mClipOpen = false;
        emit SigClipChanged();
        Reopen();
    }
    if (listChanged)
        AdjustVtrInOutToLength(IsListMode() ? ClipDuration(mPlayoutClip) : mPlaylist.GetRegionDuration());

    if (connected) {
        if (IsPlayOutMode()) {
            if (IsBetacardListPlayOut() && !IsTranscodeMode())
                Clear(m, ModeLoop);
            if (!reload && Changed(old, m, ModeBetacard))
                ApplyInOut();
            if (Changed(old, m, ModeLoop))
                mOmek.Loop(IsLoopMode());
            if (!reload && (old & ModeMosControl) && !IsMosControlMode())
                ApplyInOut();
        }
        const ChannelSettings& output = mCoreSettings.mOutput;
        if (IsFieldStepMode() && output.GetFieldsPerFrame(output.GetRasterId()) != 2) {
            Clear(m, ModeFieldStep);
            mOmek.SetStillDisplay(false, true);
        } else if (IsPlayOutMode() && Changed(old, m, ModeFieldStep)) {
            mOmek.SetStillDisplay(IsFieldStepMode(), true);
        }
    }
    if (directionChanged) {
        if (IsIngestMode())
            emit SigInputSettingsChanged(mCoreSettings.mInput);
        else
            emit SigOutputSettingsChanged(mCoreSettings.mOutput);
    }
    SendAztOptions();
    OnModeChanged(old);
    emit SigClipChanged();
    emit SigState();
}

void ClientCore::OnChangeCoreSettings(const CoreSettings& settings, bool initialSetup)
{
    CLIENTCORE_LOG(QemCore::LogInfo, 0, "OnChangeCoreSettings()called", "bc::ClientCore::OnChangeCoreSettings");
    QMutexLocker lock(&mMutex);
    mApplyingSettings = true;
    bool reload = false, reinit = false, restart = false;
    const bool connected = mOmek.IsConnected();
    CoreSettings& live = mCoreSettings;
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
            mOmek.mVdcpSettings = settings.mVdcp;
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
        StoreCopied(mOmek.mFileFormatOptions, live.mFileFormatOptions, settings.mFileFormatOptions);
        ExtMetadataSettings merged = live.mExtMetadata;
        merged.Merge(settings.mExtMetadata);
        if (!(merged == live.mExtMetadata)) {
            live.mExtMetadata = merged;
            restart = true;
        }
        if (StoreCopied(mOmek.mCodecMpeg2, live.mCodecMpeg2, settings.mCodecMpeg2))
            restart = true;
        ChangeCodecConfigJpeg2000(settings.mCodecJpeg2000, restart, reinit);
        if (StoreCopied(mOmek.mCodecH264, live.mCodecH264, settings.mCodecH264))
            restart = true;
        if (StoreCopied(mOmek.mCodecMov, live.mCodecMov, settings.mCodecMov))
            restart = true;
        if (StoreCopied(mOmek.mCodecAs11, live.mCodecAs11, settings.mCodecAs11))
            restart = true;
        if (reinit) {
            QemCore::Log(QemCore::LogImportant, 0, "core", "OnChangeCoreSettings() Reinit mOmek", __FILE__, __LINE__,
                         "bc::ClientCore::OnChangeCoreSettings", 0);
            SetupEngineChannel(!mOmek.mRecordMode && !mOmek.mTranscodeMode);
            restart = true;
        }
        if (restart) {
            QemCore::Log(QemCore::LogImportant, 0, "core", "OnChangeCoreSettings() Restart mOmek", __FILE__, __LINE__,
                         "bc::ClientCore::OnChangeCoreSettings", 0);
            mOmek.Restart(-1);
            reload = true;
        }
        ApplyChannelState();
    }
    OnChangeMode(settings.mMode, initialSetup, reload);
    mApplyingSettings = false;
    emit SigCoreSettingsChangedDone();
}

void ClientCore::OnSetChannelName(const QString& name)
{
    QMutexLocker lock(&mMutex);
    std::string text;
    if (QemCore::ChannelState::AddChannelName(text, name.toStdString(), false))
        mOmek.SendChannelStateClientValues(text);
    Reopen();
}

void ClientCore::OnSetGroupInfo(const QemCore::ChannelStateGroupInfo& info)
{
    QMutexLocker lock(&mMutex);
    std::string text;
    if (QemCore::ChannelStateGroupInfo::ToOmekOption(text, info, false))
        mOmek.SendChannelStateClientValues(text);
    Reopen();
}

void ClientCore::FinishRecordSlot(bool restart, bool changed, bool applyState)
{
    if (restart)
        mOmek.Restart(-1);
    if (changed && applyState)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::LostPresetUnlessApplying(bool changed)
{
    if (changed && !mApplyingSettings)
        emit SigLostPreset();
}

void ClientCore::OnChangeVtrSettings(const VtrSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    bool restart = restartEngine;
    const bool changed = ApplyVtrSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeSyncSettings(const SyncSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    // The sync settings live in the engine: only what differs from its
    // values is sent.
    bool restart = restartEngine;
    bool changed = false;
    if (mOmek.IsConnected()) {
        const SyncSettings live = ReadSyncSettings();
        if (settings.mVideoSync != live.mVideoSync) {
            mOmek.SetVideoSync(mJackOut, settings.mVideoSync);
            changed = true;
        }
        if (settings.mVideoSyncHDelay != live.mVideoSyncHDelay || settings.mVideoSyncVDelay != live.mVideoSyncVDelay) {
            mOmek.SetVideoSyncDelay(mJackOut, settings.mVideoSyncHDelay, settings.mVideoSyncVDelay);
            changed = true;
        }
        if (settings.mSyncOut != live.mSyncOut) {
            mOmek.SetSyncout(settings.mSyncOut);
            changed = true;
        }
        if (settings.mSyncOutHDelay != live.mSyncOutHDelay || settings.mSyncOutVDelay != live.mSyncOutVDelay) {
            mOmek.SetSyncoutDelay(mJackOut, settings.mSyncOutHDelay, settings.mSyncOutVDelay);
            changed = true;
        }
    }
    restart = restart || changed;
    LostPresetUnlessApplying(changed);
    if (restart)
        mOmek.Restart(-1);
    if (changed && restart)
        WaitForSyncLock(2000);
    if (changed)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::Slot_OnConfig(const cms::ConfigJobProxy& config)
{
    QMutexLocker lock(&mMutex);
    mConfigJobProxy = config;
    // The stored record again: the new "Preview" path is taken over at the
    // next real change of the proxy settings.
    OnChangeProxySettings(ProxySettings(mCoreSettings.mProxy), false);
}

void ClientCore::OnChangeVDCPSettings(const VDCPSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    const VDCPSettings& live = mCoreSettings.mVdcp;
    const bool changed = settings.mOutputPath != live.mOutputPath ||
                         settings.mSimplifiedClipName != live.mSimplifiedClipName ||
                         settings.mNoTimecodeDelay != live.mNoTimecodeDelay || settings.mStillOnCue != live.mStillOnCue;
    bool restart = restartEngine;
    if (changed) {
        mOmek.mVdcpSettings = settings;
        mCoreSettings.mVdcp = settings;
        LostPresetUnlessApplying(true);
        if (mOmek.IsConnected()) {
            SetupEngineChannel(!mOmek.mRecordMode && !mOmek.mTranscodeMode);
            restart = true;
        }
    }
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeProxySettings(const ProxySettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    bool restart = restartEngine;
    const bool changed = ChangeProxySettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeIngestSettings(const IngestSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    bool restart = restartEngine;
    const bool changed = ChangeIngestSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangePlayoutSettings(const PlayoutSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    const bool changed = Store(mCoreSettings.mPlayout, settings);
    LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeTransformSettings(const TransformSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    const bool changed = Store(mCoreSettings.mTransform, settings);
    LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeInOutSettings(const InOutSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    const bool changed = Store(mCoreSettings.mInOut, settings);
    LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeStillSettings(const StillSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    bool restart = restartEngine;
    const bool changed = ChangeStillSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeGangSettings(const GangSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    bool unused = false;
    const bool changed = ChangeGangSettings(settings, unused);
    bool restart = restartEngine;
    bool reinit = false;
    if (changed && mOmek.IsConnected()) {
        // A re-initialisation sets the engine channel up again; it needs no
        // restart of its own.
        SetupEngineChannel(!mOmek.mRecordMode && !mOmek.mTranscodeMode);
        reinit = true;
        restart = false;
    }
    if (restart)
        mOmek.Restart(-1);
    if (changed)
        ApplyChannelState();
    if (restart || reinit)
        Reopen();
}

void ClientCore::OnChangeZoomSettings(const ZoomSettings& settings)
{
    QMutexLocker lock(&mMutex);
    bool restart = false;
    ChangeZoomSettings(settings, restart);
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeExtMetadataSettings(const ExtMetadataSettings& settings)
{
    QMutexLocker lock(&mMutex);
    FinishRecordSlot(Store(mCoreSettings.mExtMetadata, settings), false, false);
}

void ClientCore::OnChangeNamePathOptionsSettings(const NamePathOptionsSettings& settings)
{
    QMutexLocker lock(&mMutex);
    FinishRecordSlot(Store(mCoreSettings.mNamePathOptions, settings), false, false);
}

void ClientCore::OnChangeCodecConfigMPEG2(const QemCore::CodecConfigMPEG2& config)
{
    QMutexLocker lock(&mMutex);
    FinishRecordSlot(StoreCopied(mOmek.mCodecMpeg2, mCoreSettings.mCodecMpeg2, config), false, false);
}

void ClientCore::OnChangeCodecConfigH264(const QemCore::CodecConfigH264& config)
{
    QMutexLocker lock(&mMutex);
    FinishRecordSlot(StoreCopied(mOmek.mCodecH264, mCoreSettings.mCodecH264, config), false, false);
}

void ClientCore::OnChangeCodecConfigMOV(const QemCore::CodecConfigMOV& config)
{
    QMutexLocker lock(&mMutex);
    FinishRecordSlot(StoreCopied(mOmek.mCodecMov, mCoreSettings.mCodecMov, config), false, false);
}

void ClientCore::OnChangeCodecConfigAS11(const QemCore::CodecConfigAS11& config)
{
    QMutexLocker lock(&mMutex);
    FinishRecordSlot(StoreCopied(mOmek.mCodecAs11, mCoreSettings.mCodecAs11, config), false, false);
}

void ClientCore::OnChangeCodecConfigJPEG2000(const QemCore::CodecConfigJPEG2000& config)
{
    QMutexLocker lock(&mMutex);
    bool restart = false, reinit = false;
    ChangeCodecConfigJpeg2000(config, restart, reinit);
    if (reinit)
        SetupEngineChannel(!mOmek.mRecordMode && !mOmek.mTranscodeMode);
    FinishRecordSlot(restart, false, false);
}

}  // namespace bc
