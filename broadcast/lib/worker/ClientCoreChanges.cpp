// Mode and settings slots of the channel worker: the settings area resolves
// and compares a new mode word and takes the settings records; the worker
// applies the consequences that reach the other areas (restart of the
// engine channel, clip reload, VTR edit flags, loop, field step, in and out
// points) and tells the client.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <algorithm>
#include <iterator>

namespace bc {

// Takes each mode word or settings record through one path: the setup area stores and compares it
// and reports what the change touches, and the slot then acts on the engine. OnChangeCoreSettings
// takes in a whole set of records and ends in OnChangeMode, while most single-record slots end in
// FinishRecordSlot. All of them work on the settings and the engine connection in mCtx, on the
// channel thread. Order counts: an engine restart comes before the channel state is applied, and
// the clip is opened again only after both.
void ClientCore::OnChangeMode(uint mode, bool initialSetup, bool reloadClip)
{
    CheckOnChannelThread(mCtx);
    CLIENTCORE_LOG(QemCore::LogImportant, static_cast<int>(mode), "OnChangeMode()", "bc::ClientCore::OnChangeMode");
    // Read before the new word is resolved: the comparison, the loop and field step checks and
    // ModeChanged() below all measure against this value.
    const Mode_t old = GetMode();
    mSetup.ResolveModeWord(mode, old, mPublisher.GetRemoteProtocol());
    ChannelSetup::ModeChange change = mSetup.CompareModeWords(old, initialSetup, reloadClip);
    // Comes before RestartChannelForMode(), so that the channel restarts with the output settings
    // of the new direction.
    ApplyDirectionChange(change);
    if (change.direction || change.remoteRole || change.editMode)
        mVtr.ClearEdit();
    mSetup.ApplyRemoteRoleChange(change);
    if (change.direction && IsIngestMode()) {
        bool restart = false, changed = false;
        // A copy, so that the argument is not the stored record that the call may write. The
        // restart and changed results are dropped; the restart for the new mode is made by
        // RestartChannelForMode() below.
        const ChannelSettings output = mCtx.settings.mOutput;
        mSetup.ChangeOutputSettings(output, restart, changed, true);
    }
    mSetup.RestartChannelForMode(change);
    // Checked only on a change to ingest and after the channel restart. Detection may leave the
    // raster as it was, so the two texts are compared and the user gets a message only for a real
    // change.
    if (change.direction && IsIngestMode() && !mSetup.IsInputSignalMatching()) {
        const QString before = mCtx.settings.mInput.GetRaster();
        OnAutoDetectRaster();
        const QString after = mCtx.settings.mInput.GetRaster();
        if (after != before)
            Message(0, tr("Input signal changed."), tr("Input signal automatically changed to ") + after);
    }
    // Clients are told of the stopped state and the closed clip before Reopen() runs, so what
    // Reopen() reports afterwards is not overwritten by these resets.
    if (change.reload) {
        ApplyChannelState();
        mCtx.speed = 0.0;
        mCtx.running = false;
        mCtx.recording = false;
        emit SigState();
        mCtx.clipOpen = false;
        emit SigClipChanged();
        // A list found empty falls back to clip mode in a mode change of its
        // own, inside this one: the steps below read the mode it left.
        Reopen();
    }
    // The length handed over belongs to the side just left: with list mode now on it is the
    // playout clip's duration, with list mode now off it is the playlist's region.
    if (change.list)
        mVtr.AdjustInOutToLength(IsListMode() ? ClipDuration(mCtx.playoutClip) : mCtx.playlist.GetRegionDuration());
    if (change.connected)
        ApplyPlayoutModeFlags(change);
    if (change.direction) {
        if (IsIngestMode())
            emit SigInputSettingsChanged(mCtx.settings.mInput);
        else
            emit SigOutputSettingsChanged(mCtx.settings.mOutput);
    }
    mSetup.SendAztOptions();
    // Runs after ApplyPlayoutModeFlags(), which may still clear the loop or field step bit, so the
    // mode word is final by now.
    mSetup.ModeChanged(old);
    emit SigClipChanged();
    emit SigState();
}

// Expects the new mode word to be in place, since the mode tests here ask for the new direction.
// Plain playout takes its output from the stored playout record, transcoding derives it from the
// transcode record. A change to ingest does nothing here; OnChangeMode() handles that once the
// remote role is applied.
void ClientCore::ApplyDirectionChange(const ChannelSetup::ModeChange& change)
{
    if (!change.direction)
        return;
    if (IsPlayOutMode() && !IsTranscodeMode()) {
        bool restart = false, changed = false;
        const ChannelSettings playout = mCtx.settings.mPlayoutOutput;
        mSetup.ChangeOutputSettings(playout, restart, changed, false);
    } else if (IsPlayOutMode() && IsTranscodeMode()) {
        const RecordSettings transcode = mCtx.settings.mTranscode;
        ApplyRecordSettingsToOutput(transcode);
    }
}

void ClientCore::ApplyPlayoutModeFlags(const ChannelSetup::ModeChange& change)
{
    // A reference to the live word: bits cleared below take part in the comparisons that follow.
    // If the loop bit was set before and is cleared here, old and m differ and the engine is told
    // to stop looping.
    Mode_t& m = mCtx.settings.mMode;
    const Mode_t old = change.old;
    if (IsPlayOutMode()) {
        if (IsBetacardListPlayOut() && !IsTranscodeMode())
            ChannelMode::ClearBits(m, ModeLoop);
        // After a reload the clip has just been opened again, so in and out points are applied
        // here only to a clip that stayed open.
        if (!change.reload && ChannelMode::BitsChanged(old, m, ModeBetacard))
            mTransport.ApplyInOut();
        if (ChannelMode::BitsChanged(old, m, ModeLoop))
            mCtx.omek.Loop(IsLoopMode());
        // Acts only when MOS control is left; entering it does not apply the points.
        if (!change.reload && (old & ModeMosControl) && !IsMosControlMode())
            mTransport.ApplyInOut();
    }
    const ChannelSettings& output = mCtx.settings.mOutput;
    // Field step needs two fields per frame. With a raster of one field per frame the bit is taken
    // back and the still display switched off, in any direction; otherwise the engine hears of
    // field step only in playout and only when the bit changed.
    if (IsFieldStepMode() && output.GetFieldsPerFrame(output.GetRasterId()) != 2) {
        ChannelMode::ClearBits(m, ModeFieldStep);
        mCtx.omek.SetStillDisplay(false, true);
    } else if (IsPlayOutMode() && ChannelMode::BitsChanged(old, m, ModeFieldStep)) {
        mCtx.omek.SetStillDisplay(IsFieldStepMode(), true);
    }
}

void ClientCore::OnChangeCoreSettings(const CoreSettings& settings, bool initialSetup)
{
    CheckOnChannelThread(mCtx);
    CLIENTCORE_LOG(QemCore::LogInfo, 0, "OnChangeCoreSettings()called", "bc::ClientCore::OnChangeCoreSettings");
    // Marks that a whole set is being applied, which LostPresetUnlessApplying() takes into
    // account. The flag has to be lowered again on every way out, so an early return between the
    // two calls would leave it raised.
    mSetup.SetApplyingSettings(true);
    bool reload = false;
    if (mSetup.ApplyCoreSettings(settings, initialSetup, reload))
        ApplyChannelState();
    // The mode comes last because it builds on the records just stored; reload carries over
    // whether one of them needs the clip opened again.
    OnChangeMode(settings.mMode, initialSetup, reload);
    mSetup.SetApplyingSettings(false);
    emit SigCoreSettingsChangedDone();
}

void ClientCore::OnSetChannelName(const QString& name)
{
    CheckOnChannelThread(mCtx);
    std::string text;
    // The text goes to the engine only if it could be built; the clip is opened again in either
    // case.
    if (QemCore::ChannelState::AddChannelName(text, name.toStdString(), false))
        mCtx.omek.SendChannelStateClientValues(text);
    Reopen();
}

void ClientCore::OnSetGroupInfo(const QemCore::ChannelStateGroupInfo& info)
{
    CheckOnChannelThread(mCtx);
    std::string text;
    if (QemCore::ChannelStateGroupInfo::ToOmekOption(text, info, false))
        mCtx.omek.SendChannelStateClientValues(text);
    Reopen();
}

// Common end of the record slots. With restart the engine restarts first, because state applied
// earlier would go to the channel about to be replaced, and the clip is opened again last. A
// change without restart only applies the channel state, and a restart without change skips that
// step. With applyState false, changed has no effect.
void ClientCore::FinishRecordSlot(bool restart, bool changed, bool applyState)
{
    if (restart)
        mCtx.omek.Restart(-1);
    if (changed && applyState)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::OnChangeVtrSettings(const VtrSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    // Starts with the caller's wish and is passed on by reference, so the setup area can ask for a
    // restart that the caller did not request. The VDCP, proxy, ingest and still slots work the
    // same way.
    bool restart = restartEngine;
    const bool changed = mSetup.ApplyVtrSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeSyncSettings(const SyncSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    const bool changed = mSetup.ChangeSyncSettings(settings);
    // Any real change of the sync settings forces a restart, whatever the caller asked for.
    const bool restart = restartEngine || changed;
    if (restart)
        mCtx.omek.Restart(-1);
    // The wait for the lock has to sit between the restart and the channel state, which is why
    // this slot does not end in FinishRecordSlot().
    if (changed && restart)
        mSetup.WaitForSyncLock(2000);
    if (changed)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::Slot_OnConfig(const cms::ConfigJobProxy& config)
{
    CheckOnChannelThread(mCtx);
    // Set first, so that the proxy settings applied next already meet the new configuration.
    mRecorder.SetConfigJobProxy(config);
    // The stored record again: the new "Preview" path is taken over at the
    // next real change of the proxy settings.
    OnChangeProxySettings(ProxySettings(mCtx.settings.mProxy), false);
}

void ClientCore::OnChangeVDCPSettings(const VDCPSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeVdcpSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeProxySettings(const ProxySettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeProxySettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeIngestSettings(const IngestSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeIngestSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangePlayoutSettings(const PlayoutSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    const bool changed = mSetup.Store(&CoreSettings::mPlayout, settings);
    // A changed record no longer matches the loaded preset, unless it arrives as part of a whole
    // set. The restart here follows the caller's wish alone.
    mSetup.LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeTransformSettings(const TransformSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    const bool changed = mSetup.Store(&CoreSettings::mTransform, settings);
    mSetup.LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeInOutSettings(const InOutSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    const bool changed = mSetup.Store(&CoreSettings::mInOut, settings);
    mSetup.LostPresetUnlessApplying(changed);
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeStillSettings(const StillSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeStillSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeGangSettings(const GangSettings& settings, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    // The setup area's own restart wish is not used: a change on a connected channel is met by a
    // re-initialisation instead.
    bool unused = false;
    const bool changed = mSetup.ChangeGangSettings(settings, unused);
    bool restart = restartEngine;
    bool reinit = false;
    // Example: a changed record with restartEngine true on a connected channel gives a channel
    // setup, the channel state and a reopen, but no restart. Without a connection the caller's
    // wish stands.
    if (changed && mCtx.omek.IsConnected()) {
        // A re-initialisation sets the engine channel up again; it needs no
        // restart of its own.
        mSetup.SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
        reinit = true;
        restart = false;
    }
    if (restart)
        mCtx.omek.Restart(-1);
    if (changed)
        ApplyChannelState();
    // A re-initialisation needs the clip opened again just as a restart does.
    if (restart || reinit)
        Reopen();
}

void ClientCore::OnChangeZoomSettings(const ZoomSettings& settings)
{
    CheckOnChannelThread(mCtx);
    bool restart = false;
    mSetup.ChangeZoomSettings(settings, restart);
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeMOSSettings(const MOSSettings& settings)
{
    CheckOnChannelThread(mCtx);
    // An equal record ends here, so the preset stays valid and no signal goes out. A new one is
    // stored and read back without a restart or a reopen.
    if (settings == mCtx.settings.mMos)
        return;
    mCtx.settings.mMos = settings;
    mSetup.LostPresetUnlessApplying(true);
    emit SigMOSSettingsChanged(mCtx.settings.mMos);
    ReadBackSettings();
}

void ClientCore::OnChangeExtMetadataSettings(const ExtMetadataSettings& settings)
{
    CheckOnChannelThread(mCtx);
    // The result of the store serves as the restart flag: a real change restarts the engine and
    // opens the clip again, an equal record does neither.
    FinishRecordSlot(mSetup.Store(&CoreSettings::mExtMetadata, settings), false, false);
}

void ClientCore::OnChangeNamePathOptionsSettings(const NamePathOptionsSettings& settings)
{
    CheckOnChannelThread(mCtx);
    FinishRecordSlot(mSetup.Store(&CoreSettings::mNamePathOptions, settings), false, false);
}

void ClientCore::OnChangeCodecConfigMPEG2(const QemCore::CodecConfigMPEG2& config)
{
    CheckOnChannelThread(mCtx);
    // One call serves both the engine setup's copy of the codec record and the one in the core
    // settings; as above, its result decides on the restart.
    FinishRecordSlot(mSetup.StoreCopied(&EngineSetup::mCodecMpeg2, &CoreSettings::mCodecMpeg2, config), false, false);
}

void ClientCore::OnChangeCodecConfigH264(const QemCore::CodecConfigH264& config)
{
    CheckOnChannelThread(mCtx);
    FinishRecordSlot(mSetup.StoreCopied(&EngineSetup::mCodecH264, &CoreSettings::mCodecH264, config), false, false);
}

void ClientCore::OnChangeCodecConfigMOV(const QemCore::CodecConfigMOV& config)
{
    CheckOnChannelThread(mCtx);
    FinishRecordSlot(mSetup.StoreCopied(&EngineSetup::mCodecMov, &CoreSettings::mCodecMov, config), false, false);
}

void ClientCore::OnChangeCodecConfigAS11(const QemCore::CodecConfigAS11& config)
{
    CheckOnChannelThread(mCtx);
    FinishRecordSlot(mSetup.StoreCopied(&EngineSetup::mCodecAs11, &CoreSettings::mCodecAs11, config), false, false);
}

void ClientCore::OnChangeCodecConfigJPEG2000(const QemCore::CodecConfigJPEG2000& config)
{
    CheckOnChannelThread(mCtx);
    bool restart = false, reinit = false;
    mSetup.ChangeCodecConfigJpeg2000(config, restart, reinit);
    // The channel is set up before a possible restart; the clip is opened again only with a
    // restart.
    if (reinit)
        mSetup.SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeStorageCapacitySettings(const StorageCapacitySettings& settings)
{
    CheckOnChannelThread(mCtx);
    // Only stored: the result is not needed, as neither a restart nor a reopen depends on this
    // record.
    mSetup.Store(&CoreSettings::mStorageCapacity, settings);
}

void ClientCore::OnChangeFileFormatOptionsSettings(const FileFormatOptionsSettings& settings)
{
    CheckOnChannelThread(mCtx);
    mSetup.StoreCopied(&EngineSetup::mFileFormatOptions, &CoreSettings::mFileFormatOptions, settings);
}

void ClientCore::ReadBackSettings()
{
    mSetup.ReadBackSettings();
    EmitSettingsAndState();
}

void ClientCore::EnforceDestructiveOmekAndDriverAudioQueueReset()
{
    const ChannelSettings input = mCtx.settings.mInput;
    // The helper gets its waiting as a callback, so its pauses run through the channel's own
    // Sleep().
    EnforceAudioInputHelper helper(&mCtx.omek, mSetup.GetAudioJack(), input.mAudioType,
                                   [this](int ms) { mCtx.Sleep(ms); });
    helper.DumpWaitTime();
}

}  // namespace bc
