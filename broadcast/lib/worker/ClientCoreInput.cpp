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
    QMutexLocker lock(&mMutex);
    mOmek.mSlot = outputSide ? mSlotDummy : mSlotRecord;
    const ChannelSettings& side = outputSide ? mCoreSettings.mOutput : mCoreSettings.mInput;
    mOmek.mFrameRate = side.GetFrameRate();
    mOmek.mCodecJpeg2000.SetFrameRate(mOmek.mFrameRate);
    mOmek.mDropFrame = side.mTimecodeMode == ChannelSettings::DropFrame;
    mOmek.SetStillDisplay(outputSide && IsFieldStepMode(), false);
    if (side.mTimecodeType == 1)
        mOmek.mMinFrame = side.mTimecodeOffset;
    else if (side.mTimecodeType == 2)
        mOmek.mMinFrame = static_cast<int>(mCoreSettings.mGenericTcOffset);
    else
        mOmek.mMinFrame = 0;
    mOmek.SetupEngine();
}

void ClientCore::ApplyChannelTiming(bool output)
{
    SetupEngineChannel(output);
}

void ClientCore::ApplyChannelState()
{
    QMutexLocker lock(&mMutex);
    if (mOmek.IsConnected() && !mRunning && !mRecording) {
        mOmek.DummyThread(IsInputActive() ? mSlotRecord : mSlotDummy, false);
    }
    EmitSettingsAndState();
}

void ClientCore::EmitSettingsAndState()
{
    mOmek.mAudioScrub = mCoreSettings.mPlayout.mAudioScrubbing;
    emit SigOutputSettingsChanged(mCoreSettings.mOutput);
    emit SigInputSettingsChanged(mCoreSettings.mInput);
    emit SigClipChanged();
    emit SigState();
    emit SigSyncLocked();
}

bool ClientCore::ChangeInputSettings(const ChannelSettings& input, bool& restart, bool& changed, bool force)
{
    QMutexLocker lock(&mMutex);
    ChannelSettings& live = mCoreSettings.mInput;
    const bool differs = !(input == live);
    const bool rasterChanged = input.GetRasterId() != live.GetRasterId();
    if (!force && !differs)
        return false;

    bool ioFailed = false;
    ChannelSettings s = input;
    if (mOmek.IsConnected()) {
        s.SetRasterList(mRasterList);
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
            mOmek.SetAudioInput(mJackIn, s.mAudioType);
            restart = true;
        }
        const int rasterId = s.GetRasterId();
        if (force || rasterId != live.GetRasterId()) {
            CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackIn, input.GetRasterId() )",
                           "bc::ClientCore::ChangeInputSettings");
            mOmek.SetRaster(mJackIn, rasterId);
            restart = true;
        }
        if (force || !IsSameIoMode(s, live)) {
            if (!SendIoMode(mJackIn, s))
                ioFailed = true;
            restart = true;
        }
    }
    live = s;
    if (ioFailed && IsIngestMode())
        Message(2, tr("Invalid input configuration"),
                tr("Ingest is not possible with the requested input configuration.\nPlease verify SDI input- and "
                   "color mode settings of both channels of the video board."));
    if (differs && !mApplyingSettings)
        emit SigLostPreset();
    if (IsIngestMode() || (IsPlayOutMode() && mCoreSettings.mOutput.mLock)) {
        const ChannelSettings output = mCoreSettings.mOutput;
        ChangeOutputSettings(output, restart, changed, force);
    }
    RecordSettings record = mCoreSettings.mRecord;
    if (mCoreSettings.mIngest.mLockRaster && rasterChanged) {
        const auto found = mRasterList.rasters.find(live.GetRasterId());
        if (found != mRasterList.rasters.end())
            record.SetRaster(found->second);
    }
    ChangeRecordSettings(record, changed, true);
    return differs;
}

void ClientCore::FinishChannelChange(bool restart, bool changed)
{
    if (restart) {
        SetupEngineChannel(!mOmek.mRecordMode && !mOmek.mTranscodeMode);
        mOmek.Restart(-1);
    }
    ApplyChannelState();
    if (restart || changed)
        Reopen();
}

void ClientCore::OnChangeInputSettings(const ChannelSettings& input, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    bool changed = false;
    ChangeInputSettings(input, restartEngine, changed, false);
    FinishChannelChange(restartEngine, changed);
}

void ClientCore::OnChangeOutputSettings(const ChannelSettings& output, bool restartEngine)
{
    QMutexLocker lock(&mMutex);
    bool changed = false;
    ChangeOutputSettings(output, restartEngine, changed, false);
    FinishChannelChange(restartEngine, changed);
}

void ClientCore::ApplyRecordSettingsToOutput(const RecordSettings& record)
{
    QMutexLocker lock(&mMutex);
    ChannelSettings output = mCoreSettings.mOutput;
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
    const auto found = mRasterList.rasters.find(id);
    if (found == mRasterList.rasters.end())
        return id;
    const QemCore::Raster& base = found->second;
    for (const auto& entry : mRasterList.rasters) {
        const QemCore::Raster& r = entry.second;
        if (r.width == 2 * base.width && r.height == 2 * base.height && std::fabs(r.fps - base.fps) < 0.0001 &&
            r.fmode == base.fmode && std::fabs(r.paspect - base.paspect) < 0.000001 && entry.first != -1)
            return entry.first;
    }
    return id;
}

void ClientCore::OnAutoDetectRaster()
{
    QMutexLocker lock(&mMutex);
    if (!mOmek.IsConnected())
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
    mOmek.SetRaster(mJackIn, id);
    if (IsIngestMode() || (IsPlayOutMode() && mCoreSettings.mOutput.mLock)) {
        CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackOut, signal )",
                       "bc::ClientCore::OnAutoDetectRaster");
        mOmek.SetRaster(mJackOut, id);
    }
    mOmek.DummyThread(mSlotDummy, false);
    ChannelSettings input = mCoreSettings.mInput;
    input.SetRasterList(mRasterList);
    const auto found = mRasterList.rasters.find(id);
    input.SetRaster(found == mRasterList.rasters.end() ? QString() : QString::fromStdString(found->second.name));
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
