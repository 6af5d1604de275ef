// The channel client's commands: the forwarders of the command list, the
// commands with more to do (speeds, motion commands that keep a little
// state, the mode setters) and the slots that handle the worker's notices.
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientInterface.h"
#include "broadcast/lib/values/PlaylistFile.h"
#include "platform/qemlog/QemLog.h"

#include <cstdio>

namespace bc {

namespace {

// Callers pass their own name as function because __func__ in here would name this helper;
// __FILE__ and __LINE__ still point at the helper. The format must consume exactly one double.
void LogSpeed(const char* format, double speed, const char* function)
{
    // With %.25g a double takes little more than 30 characters, so both messages logged below fit;
    // snprintf would cut a longer one rather than overrun.
    char text[96];
    std::snprintf(text, sizeof text, format, speed);
    ::QemCore::Log(3, 0, "Speed", text, __FILE__, __LINE__, function, 0);
}

}  // namespace

// ---- The command list's forwarders

#define BC_CLIENT_COMMAND_DEFINITION(command, signal, slot, busy, params, args, own) \
    void ClientInterface::command params { Forward(busy, [&] { emit signal args; }); }
// Each list entry becomes one member function that hands Forward a lambda emitting the entry's
// signal. The lambda captures the parameters by reference, so it must run before the command
// returns.
BC_CLIENT_COMMANDS(BC_CLIENT_COMMAND_DEFINITION)
#undef BC_CLIENT_COMMAND_DEFINITION

// ---- Commands with more to do than forwarding

void ClientInterface::SetSpeed(double speed)
{
    LogSpeed("SetSpeed( %.25g ): emit signal", speed, "SetSpeed");
    RunBusy([&] { emit SigCoreSetSpeed(speed); });
}

// The fast steps are always five whole frames; unlike StepForward and StepBackward they do not
// look at field step mode.
void ClientInterface::StepForwardFast() { emit SigCoreFrameForward(5); }
void ClientInterface::StepBackwardFast() { emit SigCoreFrameBackward(5); }

// ---- Motion commands with state

void ClientInterface::Goto(int frame)
{
    // -1 means no goto is outstanding. While one is, further requests only overwrite mPendingGoto:
    // Goto(10), Goto(20), Goto(30) emits 10 alone, and OnGotoDone(10) then emits 30, so 20 is
    // never visited.
    if (mPendingGoto == -1)
        emit SigCoreGoto(frame);
    mPendingGoto = frame;
}

void ClientInterface::OnGotoDone(int frame)
{
    // Nothing more is sent when the finished frame is already the last one asked for.
    if (mPendingGoto != -1 && mPendingGoto != frame)
        emit SigCoreGoto(mPendingGoto);
    mPendingGoto = -1;
}

void ClientInterface::StepForward()
{
    if (IsFieldStepMode())
        emit SigCoreFieldForward();
    else
        emit SigCoreFrameForward(1);
}

void ClientInterface::StepBackward()
{
    if (IsFieldStepMode())
        emit SigCoreFieldBackward();
    else
        emit SigCoreFrameBackward(1);
}

void ClientInterface::SetShuttle(bool shuttle)
{
    // Asking for the state that already holds sends nothing.
    if (shuttle != IsShuttling())
        emit SigCoreSetShuttle(shuttle);
}

void ClientInterface::VtrStep(double step)
{
    // Steps arriving while one is outstanding are dropped, not queued or added up; OnVtrStepDone
    // opens the gate again.
    if (mVtrStepPending)
        return;
    // Set before the emit: if the receiver ran directly and reported completion at once, setting
    // it afterwards would leave the gate shut.
    mVtrStepPending = true;
    emit SigCoreVtrStep(step);
}

void ClientInterface::OnVtrStepDone()
{
    mVtrStepPending = false;
}

// A speed that is not a number never equals the last one.
void ClientInterface::VtrJog(double speed)
{
    if (speed == mVtrSpeed)
        return;
    mVtrSpeed = speed;
    emit SigCoreVtrJog(speed);
}

void ClientInterface::VtrShuttle(double speed)
{
    // mVtrSpeed is shared with VtrJog, so the comparison is with the last speed sent by either
    // command.
    if (speed == mVtrSpeed)
        return;
    mVtrSpeed = speed;
    emit SigCoreVtrShuttle(speed);
}

void ClientInterface::ResetDrops()
{
    if (IsConnected())
        emit SigCoreResetDrops();
}

// ---- Mode setters

Mode_t ClientInterface::SetPlayOutMode(Mode_t m) { return (m & ~Mode_t(0x6)) | 0x1; }

Mode_t ClientInterface::SetPlayOutMode(Mode_t m, bool ostrelControl)
{
    // Play-out bits first, then the control pair 0x100/0x200, of which exactly one ends up set.
    // For m = 0x206, p is 0x201; the result is 0x101 with ostrelControl and 0x201 without.
    const Mode_t p = SetPlayOutMode(m);
    return ostrelControl ? ((p & ~Mode_t(0x200)) | 0x100) : ((p & ~Mode_t(0x100)) | 0x200);
}

Mode_t ClientInterface::SetMasterMode(Mode_t m) { return (m & ~Mode_t(0x20)) | 0x10; }
Mode_t ClientInterface::SetSlaveMode(Mode_t m) { return (m & ~Mode_t(0x10)) | 0x20; }
// Not symmetric: switching on also sets 0x2000000, the bit SetListMode sets, while switching off
// clears only 0x400. From 0, on gives 0x2000400 and off then leaves 0x2000000.
Mode_t ClientInterface::SetMOSControlMode(Mode_t m, bool on) { return on ? (m | 0x2000400) : (m & ~Mode_t(0x400)); }
Mode_t ClientInterface::SetListMode(Mode_t m) { return (m & ~Mode_t(0x1000000)) | 0x2000000; }
Mode_t ClientInterface::SetMultiDeviceFlowMode(Mode_t m, bool on)
{
    return on ? (m | 0x10000000) : (m & ~Mode_t(0x10000000));
}

void ClientInterface::ChangeMode(Mode_t mode)
{
    // Compared with the word the worker will hold once it ran the mode
    // commands sent so far.
    if (mode == WorkerMode())
        return;
    // Recorded before the signal goes out, so that the next setter builds on this word.
    // SetLoopMode(true) followed at once by SetMasterMode() keeps 0x100000 even if the worker has
    // run neither yet.
    if (const auto core = GetCore())
        mModeRequests->Sent(core.get(), mode);
    RunBusy([&] { emit SigCoreChangeMode(mode); });
}

namespace {
// Clears before it sets, so a bit present in both masks ends up set.
Mode_t Swap(Mode_t m, Mode_t clear, Mode_t set) { return (m & ~clear) | set; }
Mode_t Flag(Mode_t m, Mode_t bits, bool on) { return on ? (m | bits) : (m & ~bits); }
}  // namespace

void ClientInterface::SetMode(Mode_t mode)
{
    if (!GetCore())
        return;
    // The requested word goes through EffectiveMode first, so ChangeMode compares and sends the
    // converted word.
    ChangeMode(ClientCore::EffectiveMode(mode));
}

void ClientInterface::SetPlayOutMode() { ChangeMode(SetPlayOutMode(WorkerMode())); }
void ClientInterface::SetPlayOutMode(bool ostrelControl) { ChangeMode(SetPlayOutMode(WorkerMode(), ostrelControl)); }
void ClientInterface::SetIngestMode() { ChangeMode(Swap(WorkerMode(), 0x5, 0x2)); }
void ClientInterface::SetIngestMode(bool vtrControl)
{
    // Both bit groups change in one word, hence one mode command: 0x101 with vtrControl becomes
    // 0x102, then 0x202.
    const Mode_t p = Swap(WorkerMode(), 0x5, 0x2);
    ChangeMode(vtrControl ? Swap(p, 0x100, 0x200) : Swap(p, 0x200, 0x100));
}
// Transcode shares bit 0x1 with play-out and differs by 0x4, which is why the play-out setter
// clears 0x6 and the ingest setter clears 0x5.
void ClientInterface::SetTranscodeMode() { ChangeMode(Swap(WorkerMode(), 0x2, 0x5)); }
void ClientInterface::SetMasterMode() { ChangeMode(SetMasterMode(WorkerMode())); }
void ClientInterface::SetSlaveMode() { ChangeMode(SetSlaveMode(WorkerMode())); }
void ClientInterface::SetSonyMode() { ChangeMode(Swap(WorkerMode(), 0x80, 0x40)); }
void ClientInterface::SetVDCPMode() { ChangeMode(Swap(WorkerMode(), 0x40, 0x80)); }
// Sets play-out (0x1) and the 0x100 side of the control pair together with 0x800, and clears their
// opposites.
void ClientInterface::SetPaWMode() { ChangeMode(Swap(WorkerMode(), 0x206, 0x901)); }
void ClientInterface::SetOstrelControlMode() { ChangeMode(Swap(WorkerMode(), 0x200, 0x100)); }
void ClientInterface::SetVtrControlMode() { ChangeMode(Swap(WorkerMode(), 0x100, 0x200)); }
void ClientInterface::SetMOSControlMode(bool on) { ChangeMode(SetMOSControlMode(WorkerMode(), on)); }
void ClientInterface::SetManualMode() { ChangeMode(Swap(WorkerMode(), 0x2000, 0x1000)); }
void ClientInterface::SetAutoEditMode() { ChangeMode(Swap(WorkerMode(), 0x1000, 0x2000)); }
void ClientInterface::SetInsertMode() { ChangeMode(Swap(WorkerMode(), 0x20000, 0x10000)); }
void ClientInterface::SetAssembleMode() { ChangeMode(Swap(WorkerMode(), 0x10000, 0x20000)); }
void ClientInterface::SetLoopMode(bool on) { ChangeMode(Flag(WorkerMode(), 0x100000, on)); }
void ClientInterface::SetFieldStepMode(bool on) { ChangeMode(Flag(WorkerMode(), 0x200000, on)); }
void ClientInterface::SetClipMode() { ChangeMode(Swap(WorkerMode(), 0x2000000, 0x1000000)); }
void ClientInterface::SetListMode() { ChangeMode(SetListMode(WorkerMode())); }
void ClientInterface::SetBatchMode(bool on) { ChangeMode(Flag(WorkerMode(), 0x4000000, on)); }
void ClientInterface::SetBetacardMode(bool on) { ChangeMode(Flag(WorkerMode(), 0x8000000, on)); }
void ClientInterface::SetMultiDeviceFlowMode(bool on) { ChangeMode(SetMultiDeviceFlowMode(WorkerMode(), on)); }

// ---- Direct calls of the worker

bool ClientInterface::EnforceDestructiveOmekAndDriverAudioQueueReset()
{
    // The reset restarts the engine: it runs on the worker's own thread,
    // between its queued commands, never beside one. The caller does not
    // wait for it (the worker may be waiting for its engine).
    const auto core = GetCore();
    // Without a worker the result is false.
    return core && core->EnforceDestructiveOmekAndDriverAudioQueueReset();
}

// ---- Project and playlist view

void ClientInterface::SetViewMode(std::int32_t viewMode)
{
    GuiLayoutSettings layout = mProject.mCurrentSettings.mGuiLayout;
    layout.mPlaylistViewMode = viewMode;
    // The view mode is stored only once OnCoreSettingsChangedDone has run; the signal below goes
    // out either way.
    if (mSettingsApplied)
        mProject.mCurrentSettings.mGuiLayout = layout;
    emit SigSettingsChanged();
}

void ClientInterface::SetHeaderConfig(const Playlist::HeaderConfig& config, int modeFlags)
{
    // Only the low byte of the flags picks the slot: 0x202 and 0x102 both look up 0x02.
    mProject.mHeaderConfigs[GetHeaderConfigIndex(modeFlags & 0xff)] = config;
}

void ClientInterface::SetAudioPeaks(const QemCore::AudioPeaks& peaks)
{
    emit SigInternalAudioPeaks(peaks);
}

int ClientInterface::LoadPlaylistFile(const QString& file, const QString& name)
{
    Playlist playlist(10000, QString());
    PlaylistFile reader;
    // A failed load returns -1 and leaves the rundown untouched, since reading goes into a local
    // playlist.
    if (!reader.Load(file, playlist))
        return -1;
    return mProject.mRundown.AddPlaylist(name, playlist);
}

QStringList ClientInterface::GetPlaylistNames() const
{
    QStringList names;
    // Names keep the rundown's order, so a position in the list is also the rundown index.
    for (std::int32_t i = 0; i < mProject.mRundown.GetCount(); ++i)
        names.append(mProject.mRundown.GetName(i));
    return names;
}

// ---- Worker notices

void ClientInterface::OnCoreSettingsChangedDone()
{
    emit SigCoreSettingsChangedDone();
    // Set after the emit: a directly connected receiver of the first notice still finds it unset.
    mSettingsApplied = true;
}

void ClientInterface::OnInputSettingsChanged(const ChannelSettings& settings)
{
    emit SigInputSettingsChanged(settings);
    // The aspect ratio follows the input settings in ingest mode and the output settings
    // otherwise, so each handler announces it only when its side applies.
    if (IsConnected() && IsIngestMode())
        emit SigAspectRatio(GetAspectRatio());
}

void ClientInterface::OnOutputSettingsChanged(const ChannelSettings& settings)
{
    emit SigOutputSettingsChanged(settings);
    if (IsConnected() && !IsIngestMode())
        emit SigAspectRatio(GetAspectRatio());
}

void ClientInterface::OnMOSSettingsChanged(const MOSSettings& settings)
{
    emit SigMOSSettingsChanged(settings);
}

void ClientInterface::OnCoreLostPreset()
{
    // Cleared before the signal, so that receivers reading the preset list find no current preset.
    mProject.mPresetList.SetCurrentIndex(-1);
    emit SigSettingsChanged();
}

void ClientInterface::OnClipChanged()
{
    // All three signals go out whatever the mode; receivers pick the one they need.
    emit SigPlayoutClipChanged();
    emit SigRecordClipChanged();
    emit SigTranscodeClipChanged();
}

void ClientInterface::OnVtrCommandDone()
{
    OnClipChanged();
    emit SigState();
}

void ClientInterface::OnSetSpeedDone(double speed)
{
    // Only logs, in the same number format as SetSpeed, so request and completion can be matched
    // in the log.
    LogSpeed("OnSetSpeedDone( %.25g ): done", speed, "OnSetSpeedDone");
}

}  // namespace bc
