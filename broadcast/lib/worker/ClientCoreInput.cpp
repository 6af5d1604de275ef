// Input settings of the channel worker: a new input record goes to the
// engine's input jack (audio input, raster, I/O mode), the output follows a
// record settings record, the input raster is detected, and the audio
// channels of a clip to be written are fitted to what its file format takes.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <cmath>

namespace bc {

void ClientCore::SetupEngineChannel(bool outputSide)
{
    QMutexLocker lock(&mCtx.mutex);
    const ChannelSettings& side = outputSide ? mCtx.settings.mOutput : mCtx.settings.mInput;
    EngineSetup setup = mCtx.omek.GetSetup();
    setup.mSlot = outputSide ? mCtx.engineSlots.dummy : mCtx.engineSlots.record;
    setup.mFrameRate = side.GetFrameRate();
    setup.mCodecJpeg2000.SetFrameRate(setup.mFrameRate);
    setup.mDropFrame = side.mTimecodeMode == ChannelSettings::DropFrame;
    if (side.mTimecodeType == 1)
        setup.mMinFrame = side.mTimecodeOffset;
    else if (side.mTimecodeType == 2)
        setup.mMinFrame = static_cast<int>(mCtx.settings.mGenericTcOffset);
    else
        setup.mMinFrame = 0;
    mCtx.omek.ApplySetup(setup);
    mCtx.omek.SetStillDisplay(outputSide && IsFieldStepMode(), false);
    mCtx.omek.SetupEngine();
}

void ClientCore::ApplyChannelTiming(bool output)
{
    SetupEngineChannel(output);
}

void ClientCore::ApplyChannelState()
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.omek.IsConnected() && !mCtx.running && !mCtx.recording) {
        mCtx.omek.DummyThread(IsInputActive() ? mCtx.engineSlots.record : mCtx.engineSlots.dummy, false);
    }
    EmitSettingsAndState();
}

void ClientCore::EmitSettingsAndState()
{
    EngineSetup setup = mCtx.omek.GetSetup();
    setup.mAudioScrub = mCtx.settings.mPlayout.mAudioScrubbing;
    mCtx.omek.ApplySetup(setup);
    emit SigOutputSettingsChanged(mCtx.settings.mOutput);
    emit SigInputSettingsChanged(mCtx.settings.mInput);
    emit SigClipChanged();
    emit SigState();
    emit SigSyncLocked();
}

bool ClientCore::ChangeInputSettings(const ChannelSettings& input, bool& restart, bool& changed, bool force)
{
    QMutexLocker lock(&mCtx.mutex);
    ChannelSettings& live = mCtx.settings.mInput;
    const bool differs = !(input == live);
    const bool rasterChanged = input.GetRasterId() != live.GetRasterId();
    if (!force && !differs)
        return false;

    bool ioFailed = false;
    ChannelSettings s = input;
    if (mCtx.omek.IsConnected()) {
        s.SetRasterList(mCtx.rasterList);
        if (s.mAspect != live.mAspect) {
            live.mAspect = s.mAspect;
            changed = true;
        }
        if (s.mTimecodeType != live.mTimecodeType || s.mTimecodeOffset != live.mTimecodeOffset ||
            s.mTimecodeMode != live.mTimecodeMode) {
            live.mTimecodeType = s.mTimecodeType;
            live.mTimecodeOffset = s.mTimecodeOffset;
            live.mTimecodeMode = s.mTimecodeMode;
            restart = true;
        }
        if (force || s.mAudioType != live.mAudioType) {
            mCtx.omek.SetAudioInput(mCtx.engineSlots.jackIn, s.mAudioType);
            restart = true;
        }
        const int rasterId = s.GetRasterId();
        if (force || rasterId != live.GetRasterId()) {
            CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackIn, input.GetRasterId() )",
                           "bc::ClientCore::ChangeInputSettings");
            mCtx.omek.SetRaster(mCtx.engineSlots.jackIn, rasterId);
            restart = true;
        }
        if (force || !IsSameIoMode(s, live)) {
            if (!SendIoMode(mCtx.engineSlots.jackIn, s))
                ioFailed = true;
            restart = true;
        }
    }
    live = s;
    if (ioFailed && IsIngestMode())
        Message(2, tr("Invalid input configuration"),
                tr("Ingest is not possible with the requested input configuration.\nPlease verify SDI input- and "
                   "color mode settings of both channels of the video board."));
    if (differs && !mSetup.mApplyingSettings)
        emit SigLostPreset();
    if (IsIngestMode() || (IsPlayOutMode() && mCtx.settings.mOutput.mLock)) {
        const ChannelSettings output = mCtx.settings.mOutput;
        ChangeOutputSettings(output, restart, changed, force);
    }
    RecordSettings record = mCtx.settings.mRecord;
    if (mCtx.settings.mIngest.mLockRaster && rasterChanged) {
        const auto found = mCtx.rasterList.rasters.find(live.GetRasterId());
        if (found != mCtx.rasterList.rasters.end())
            record.SetRaster(found->second);
    }
    ChangeRecordSettings(record, changed, true);
    return differs;
}

void ClientCore::FinishChannelChange(bool restart, bool changed)
{
    if (restart) {
        SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
        mCtx.omek.Restart(-1);
    }
    ApplyChannelState();
    if (restart || changed)
        Reopen();
}

void ClientCore::OnChangeInputSettings(const ChannelSettings& input, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool changed = false;
    ChangeInputSettings(input, restartEngine, changed, false);
    FinishChannelChange(restartEngine, changed);
}

void ClientCore::OnChangeOutputSettings(const ChannelSettings& output, bool restartEngine)
{
    QMutexLocker lock(&mCtx.mutex);
    bool changed = false;
    ChangeOutputSettings(output, restartEngine, changed, false);
    FinishChannelChange(restartEngine, changed);
}

void ClientCore::ApplyRecordSettingsToOutput(const RecordSettings& record)
{
    QMutexLocker lock(&mCtx.mutex);
    ChannelSettings output = mCtx.settings.mOutput;
    const QemCore::Raster raster = record.GetRaster();
    output.SetRaster(QString::fromStdString(raster.name));
    output.mScaling = record.mScaling;
    output.mRange = record.mRange;
    if (record.mAspect > 0)
        output.mAspect = record.mAspect;
    else if (raster.height > 0)
        output.mAspect = raster.paspect * raster.width / raster.height;
    else
        output.mAspect = 1.7777777777777777;
    OnChangeOutputSettings(output, true);
}

int ClientCore::FindDoubleSizeRaster(int id) const
{
    const auto found = mCtx.rasterList.rasters.find(id);
    if (found == mCtx.rasterList.rasters.end())
        return id;
    const QemCore::Raster& base = found->second;
    for (const auto& entry : mCtx.rasterList.rasters) {
        const QemCore::Raster& r = entry.second;
        if (r.width == 2 * base.width && r.height == 2 * base.height && std::fabs(r.fps - base.fps) < 0.0001 &&
            r.fmode == base.fmode && std::fabs(r.paspect - base.paspect) < 0.000001 && entry.first != -1)
            return entry.first;
    }
    return id;
}

void ClientCore::OnAutoDetectRaster()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.omek.IsConnected())
        return;
    DetectInputSignalInternal();
    int id = DetectInputSignalInternal();
    if (id != -1)
        id = FindDoubleSizeRaster(id);
    if (id == -1) {
        Message(2, tr("Auto detection failed"), tr("The input signal could not be auto detected."));
        return;
    }
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackIn, signal )", "bc::ClientCore::OnAutoDetectRaster");
    mCtx.omek.SetRaster(mCtx.engineSlots.jackIn, id);
    if (IsIngestMode() || (IsPlayOutMode() && mCtx.settings.mOutput.mLock)) {
        CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackOut, signal )",
                       "bc::ClientCore::OnAutoDetectRaster");
        mCtx.omek.SetRaster(mCtx.engineSlots.jackOut, id);
    }
    mCtx.omek.DummyThread(mCtx.engineSlots.dummy, false);
    ChannelSettings input = mCtx.settings.mInput;
    input.SetRasterList(mCtx.rasterList);
    const auto found = mCtx.rasterList.rasters.find(id);
    input.SetRaster(found == mCtx.rasterList.rasters.end() ? QString() : QString::fromStdString(found->second.name));
    OnChangeInputSettings(input, true);
    emit SigRasterDetected(id);
}

void ClientCore::FitAudioChannels(ClipParameter& clip, const RecordSettings& record, std::uint32_t sourceMask)
{
    QemCore::AudioRoutingConfig& routing = clip.mAudioRouting;
    const std::uint32_t before = routing.GetActiveOutputMask();
    routing.SetActiveOutputMask(record.AdjustAudioChannelMask(sourceMask));
    const std::uint32_t after = routing.GetActiveOutputMask();
    const std::uint32_t limit = record.AdjustAudioChannelMask(static_cast<std::uint32_t>(clip.mAudioChannelMask));
    if ((before > limit && after < limit) || (before > 0 && after == 0)) {
        routing.SetActiveOutputMask(limit);
        Message(0, tr("Audio Routing disabled"),
                tr("Audio Routing overridden by file format restriction.\n Please restore routing after changing "
                   "back to less restrictive file formats."));
    }
}

}  // namespace bc
