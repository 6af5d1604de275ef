// Mode and settings slots of the channel worker: the settings area resolves
// and compares a new mode word and takes the settings records; the worker
// applies the consequences that reach the other areas (restart of the
// engine channel, clip reload, VTR edit flags, loop, field step, in and out
// points) and tells the client. A mode change is planned under the worker's
// lock and talks to the engine step by step without it; a settings slot lets
// its hold go before the engine's restart and the channel's reload. A
// caller's hold of the lock would stay across those round trips: callers
// let it go first.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace bc {

namespace {

// The generations of the mode changes running on this thread, innermost
// last. A mode change that a step of another one makes on the same thread
// (the reload of an empty list falls back to clip mode) is part of that
// one: the outer change goes on after it with the inner one's generation.
// Only a change from elsewhere cuts a running one short.
thread_local std::vector<std::uint64_t*> tRunningModeChanges;

struct RunningModeChange {
    explicit RunningModeChange(std::uint64_t& generation)
    {
        for (std::uint64_t* outer : tRunningModeChanges)
            *outer = generation;
        tRunningModeChanges.push_back(&generation);
    }
    ~RunningModeChange() { tRunningModeChanges.pop_back(); }
    RunningModeChange(const RunningModeChange&) = delete;
    RunningModeChange& operator=(const RunningModeChange&) = delete;
};

}  // namespace

void ClientCore::OnChangeMode(uint mode, bool initialSetup, bool reloadClip)
{
    CLIENTCORE_LOG(QemCore::LogImportant, static_cast<int>(mode), "OnChangeMode()", "bc::ClientCore::OnChangeMode");
    // The plan under the lock: the new mode word and what changed with it.
    QMutexLocker lock(&mCtx.mutex);
    const bool nested = !tRunningModeChanges.empty();
    bool reloadOwed = false;
    std::uint64_t generation = mSetup.BeginModeChange(reloadOwed);
    const RunningModeChange running(generation);
    const Mode_t old = GetMode();
    mSetup.ResolveModeWord(mode, old, mPublisher.GetRemoteProtocol());
    ChannelSetup::ModeChange change = mSetup.CompareModeWords(old, initialSetup, reloadClip);
    if (reloadOwed && !nested && !change.reload) {
        // The change before this one was cut short before it loaded the
        // channel's clip again: this one does it.
        CLIENTCORE_LOG(QemCore::LogNotice, 0, "the mode change takes over the reload of the one it cut short",
                       "bc::ClientCore::OnChangeMode");
        change.reload = true;
    }
    mSetup.SetModeReloadOwed(generation, change.reload || change.restartChannel);

    // Then the engine's steps in their order, each without this call's hold
    // of the lock (each takes it for what it reads and writes); after each
    // one the rest goes on only while no other mode change came meanwhile.
    const auto stillCurrent = [&](const char* step) {
        if (mSetup.IsModeChangeCurrent(generation))
            return true;
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       QStringLiteral("another mode change came during the %1: the rest of the change to 0x%2 is dropped")
                           .arg(QLatin1String(step))
                           .arg(mode, 8, 16, QLatin1Char('0'))
                           .toUtf8()
                           .constData(),
                       "bc::ClientCore::OnChangeMode");
        return false;
    };
    const auto withoutLock = [&](const std::function<void()>& step) {
        lock.unlock();
        step();
        lock.relock();
    };

    withoutLock([&] { ApplyDirectionChange(change); });
    if (!stillCurrent("output change of the new direction"))
        return;
    if (change.direction || change.remoteRole || change.editMode)
        mVtr.ClearEdit();
    withoutLock([&] { mSetup.ApplyRemoteRoleChange(change); });
    if (!stillCurrent("change of the remote role"))
        return;
    if (change.direction && IsIngestMode()) {
        bool restart = false, changed = false;
        const ChannelSettings output = mCtx.settings.mOutput;
        withoutLock([&] { mSetup.ChangeOutputSettings(output, restart, changed, true); });
        if (!stillCurrent("output change of ingest"))
            return;
    }
    withoutLock([&] { mSetup.RestartChannelForMode(change); });
    if (!stillCurrent("restart of the engine channel"))
        return;
    mSetup.SetModeReloadOwed(generation, change.reload);
    if (change.direction && IsIngestMode()) {
        bool matching = true;
        withoutLock([&] { matching = mSetup.IsInputSignalMatching(); });
        if (!stillCurrent("check of the input signal"))
            return;
        if (!matching) {
            const QString before = mCtx.settings.mInput.GetRaster();
            withoutLock([&] { OnAutoDetectRaster(); });
            if (!stillCurrent("detection of the input raster"))
                return;
            const QString after = mCtx.settings.mInput.GetRaster();
            if (after != before)
                Message(0, tr("Input signal changed."), tr("Input signal automatically changed to ") + after);
        }
    }
    if (change.reload) {
        withoutLock([&] { ApplyChannelState(); });
        if (!stillCurrent("restart of the idle thread"))
            return;
        mCtx.speed = 0.0;
        mCtx.running = false;
        mCtx.recording = false;
        emit SigState();
        mCtx.clipOpen = false;
        emit SigClipChanged();
        mSetup.SetModeReloadOwed(generation, false);
        withoutLock([&] { Reopen(); });
        if (!stillCurrent("reload of the clip"))
            return;
    }
    if (change.list) {
        const auto length = IsListMode() ? ClipDuration(mCtx.playoutClip) : mCtx.playlist.GetRegionDuration();
        withoutLock([&] { mVtr.AdjustInOutToLength(length); });
        if (!stillCurrent("VTR points fitted to the length"))
            return;
    }
    if (change.connected) {
        withoutLock([&] { ApplyPlayoutModeFlags(change); });
        if (!stillCurrent("play-out flags"))
            return;
    }
    if (change.direction) {
        if (IsIngestMode())
            emit SigInputSettingsChanged(mCtx.settings.mInput);
        else
            emit SigOutputSettingsChanged(mCtx.settings.mOutput);
    }
    withoutLock([&] { mSetup.SendAztOptions(); });
    if (!stillCurrent("azt options"))
        return;
    mSetup.ModeChanged(old);
    emit SigClipChanged();
    emit SigState();
}

void ClientCore::ApplyDirectionChange(const ChannelSetup::ModeChange& change)
{
    if (!change.direction)
        return;
    // The output settings change and the output's follow of the transcode
    // settings take the lock themselves for what they change.
    QMutexLocker lock(&mCtx.mutex);
    if (IsPlayOutMode() && !IsTranscodeMode()) {
        bool restart = false, changed = false;
        const ChannelSettings playout = mCtx.settings.mPlayoutOutput;
        lock.unlock();
        mSetup.ChangeOutputSettings(playout, restart, changed, false);
    } else if (IsPlayOutMode() && IsTranscodeMode()) {
        const RecordSettings transcode = mCtx.settings.mTranscode;
        lock.unlock();
        ApplyRecordSettingsToOutput(transcode);
    }
}

void ClientCore::ApplyPlayoutModeFlags(const ChannelSetup::ModeChange& change)
{
    // The flags are read and written under the lock; the engine's commands
    // that follow them go without it.
    QMutexLocker lock(&mCtx.mutex);
    Mode_t& m = mCtx.settings.mMode;
    const Mode_t old = change.old;
    const auto applyInOut = [&] { mTransport.ApplyInOut(-1); };
    const auto sendStillDisplay = [&](bool enable) {
        lock.unlock();
        mCtx.omek.SetStillDisplay(enable, true);
        lock.relock();
    };
    if (IsPlayOutMode()) {
        if (IsBetacardListPlayOut() && !IsTranscodeMode())
            ChannelMode::ClearBits(m, ModeLoop);
        if (!change.reload && ChannelMode::BitsChanged(old, m, ModeBetacard))
            applyInOut();
        if (ChannelMode::BitsChanged(old, m, ModeLoop)) {
            const bool loop = IsLoopMode();
            lock.unlock();
            mCtx.omek.Loop(loop);
            lock.relock();
        }
        if (!change.reload && (old & ModeMosControl) && !IsMosControlMode())
            applyInOut();
    }
    const ChannelSettings& output = mCtx.settings.mOutput;
    if (IsFieldStepMode() && output.GetFieldsPerFrame(output.GetRasterId()) != 2) {
        ChannelMode::ClearBits(m, ModeFieldStep);
        sendStillDisplay(false);
    } else if (IsPlayOutMode() && ChannelMode::BitsChanged(old, m, ModeFieldStep)) {
        sendStillDisplay(IsFieldStepMode());
    }
}

void ClientCore::OnChangeCoreSettings(const CoreSettings& settings, bool initialSetup)
{
    CLIENTCORE_LOG(QemCore::LogInfo, 0, "OnChangeCoreSettings()called", "bc::ClientCore::OnChangeCoreSettings");
    // The settings set, the channel state and the mode change each take the
    // lock for what they change: the mode change talks to the engine
    // without it.
    QMutexLocker lock(&mCtx.mutex);
    mSetup.SetApplyingSettings(true);
    lock.unlock();
    bool reload = false;
    if (mSetup.ApplyCoreSettings(settings, initialSetup, reload))
        ApplyChannelState();
    OnChangeMode(settings.mMode, initialSetup, reload);
    lock.relock();
    mSetup.SetApplyingSettings(false);
    emit SigCoreSettingsChangedDone();
}

// The channel status values carry no channel state: they go to the engine,
// and the channel reopens, without the worker's lock (the reload takes it
// for what it changes).
void ClientCore::OnSetChannelName(const QString& name)
{
    std::string text;
    if (QemCore::ChannelState::AddChannelName(text, name.toStdString(), false))
        mCtx.omek.SendChannelStateClientValues(text);
    Reopen();
}

void ClientCore::OnSetGroupInfo(const QemCore::ChannelStateGroupInfo& info)
{
    std::string text;
    if (QemCore::ChannelStateGroupInfo::ToOmekOption(text, info, false))
        mCtx.omek.SendChannelStateClientValues(text);
    Reopen();
}

void ClientCore::FinishRecordSlot(bool restart, bool changed, bool applyState)
{
    // The engine's restart reads no channel state; the channel state and
    // the reload take the lock for what they change. The slots let their
    // hold go before they come here.
    if (restart)
        mCtx.omek.Restart(-1);
    if (changed && applyState)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::OnChangeVtrSettings(const VtrSettings& settings, bool restartEngine)
{
    // The settings area takes the lock for what it reads and writes and
    // sends the deck's timecode delay without it.
    bool restart = restartEngine;
    const bool changed = mSetup.ApplyVtrSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeSyncSettings(const SyncSettings& settings, bool restartEngine)
{
    // Each step takes the lock for what it reads and writes: the engine's
    // sync values, its restart and the wait for its lock go without it.
    const bool changed = mSetup.ChangeSyncSettings(settings);
    const bool restart = restartEngine || changed;
    if (restart)
        mCtx.omek.Restart(-1);
    if (changed && restart)
        mSetup.WaitForSyncLock(2000);
    if (changed)
        ApplyChannelState();
    if (restart)
        Reopen();
}

void ClientCore::Slot_OnConfig(const cms::ConfigJobProxy& config)
{
    QMutexLocker lock(&mCtx.mutex);
    mRecorder.SetConfigJobProxy(config);
    // The stored record again: the new "Preview" path is taken over at the
    // next real change of the proxy settings.
    const ProxySettings proxy = mCtx.settings.mProxy;
    lock.unlock();
    OnChangeProxySettings(proxy, false);
}

void ClientCore::OnChangeVDCPSettings(const VDCPSettings& settings, bool restartEngine)
{
    // The settings area's change takes the lock itself and lets it go
    // around the engine channel's set-up.
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeVdcpSettings(settings, restart);
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeProxySettings(const ProxySettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeProxySettings(settings, restart);
    lock.unlock();
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeIngestSettings(const IngestSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeIngestSettings(settings, restart);
    lock.unlock();
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangePlayoutSettings(const PlayoutSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool changed = mSetup.Store(&CoreSettings::mPlayout, settings);
    mSetup.LostPresetUnlessApplying(changed);
    lock.unlock();
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeTransformSettings(const TransformSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool changed = mSetup.Store(&CoreSettings::mTransform, settings);
    mSetup.LostPresetUnlessApplying(changed);
    lock.unlock();
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeInOutSettings(const InOutSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool changed = mSetup.Store(&CoreSettings::mInOut, settings);
    mSetup.LostPresetUnlessApplying(changed);
    lock.unlock();
    FinishRecordSlot(restartEngine, changed, true);
}

void ClientCore::OnChangeStillSettings(const StillSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = restartEngine;
    const bool changed = mSetup.ChangeStillSettings(settings, restart);
    lock.unlock();
    FinishRecordSlot(restart, changed, true);
}

void ClientCore::OnChangeGangSettings(const GangSettings& settings, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool unused = false;
    const bool changed = mSetup.ChangeGangSettings(settings, unused);
    bool restart = restartEngine;
    bool reinit = false;
    const bool outputSide = !mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode;
    // The engine's steps take the lock for what they read and write.
    lock.unlock();
    if (changed && mCtx.omek.IsConnected()) {
        // A re-initialisation sets the engine channel up again; it needs no
        // restart of its own.
        mSetup.SetupEngineChannel(outputSide);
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
    mSetup.ChangeZoomSettings(settings, restart);
    lock.unlock();
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeExtMetadataSettings(const ExtMetadataSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool restart = mSetup.Store(&CoreSettings::mExtMetadata, settings);
    lock.unlock();
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeNamePathOptionsSettings(const NamePathOptionsSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool restart = mSetup.Store(&CoreSettings::mNamePathOptions, settings);
    lock.unlock();
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeCodecConfigMPEG2(const QemCore::CodecConfigMPEG2& config)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool restart = mSetup.StoreCopied(&EngineSetup::mCodecMpeg2, &CoreSettings::mCodecMpeg2, config);
    lock.unlock();
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeCodecConfigH264(const QemCore::CodecConfigH264& config)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool restart = mSetup.StoreCopied(&EngineSetup::mCodecH264, &CoreSettings::mCodecH264, config);
    lock.unlock();
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeCodecConfigMOV(const QemCore::CodecConfigMOV& config)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool restart = mSetup.StoreCopied(&EngineSetup::mCodecMov, &CoreSettings::mCodecMov, config);
    lock.unlock();
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeCodecConfigAS11(const QemCore::CodecConfigAS11& config)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool restart = mSetup.StoreCopied(&EngineSetup::mCodecAs11, &CoreSettings::mCodecAs11, config);
    lock.unlock();
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeCodecConfigJPEG2000(const QemCore::CodecConfigJPEG2000& config)
{
    QMutexLocker lock(&mCtx.mutex);
    bool restart = false, reinit = false;
    mSetup.ChangeCodecConfigJpeg2000(config, restart, reinit);
    const bool outputSide = !mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode;
    lock.unlock();
    if (reinit)
        mSetup.SetupEngineChannel(outputSide);
    FinishRecordSlot(restart, false, false);
}

void ClientCore::OnChangeStorageCapacitySettings(const StorageCapacitySettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    mSetup.Store(&CoreSettings::mStorageCapacity, settings);
}

void ClientCore::OnChangeFileFormatOptionsSettings(const FileFormatOptionsSettings& settings)
{
    QMutexLocker lock(&mCtx.mutex);
    mSetup.StoreCopied(&EngineSetup::mFileFormatOptions, &CoreSettings::mFileFormatOptions, settings);
}

void ClientCore::ReadBackSettings()
{
    QMutexLocker lock(&mCtx.mutex);
    mSetup.ReadBackSettings();
    EmitSettingsAndState();
}

void ClientCore::EnforceDestructiveOmekAndDriverAudioQueueReset()
{
    // The jack and the input are read under the lock; the reset (the input
    // set, the wait, the restart) talks to the engine without it, so that
    // other threads are not held up meanwhile. The engine client is made
    // and dropped only on this thread, and the reset writes nothing of the
    // channel's state back. A reset that fails is logged by the helper.
    QMutexLocker lock(&mCtx.mutex);
    const int jack = mSetup.GetAudioJack();
    const std::int32_t input = mCtx.settings.mInput.mAudioType;
    const std::function<void(int)> sleep = mCtx.sleep;
    lock.unlock();
    EnforceAudioInputHelper helper(&mCtx.omek, jack, input, sleep);
    helper.DumpWaitTime();
}

}  // namespace bc
