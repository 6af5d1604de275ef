// The input and output settings slots of the channel worker: the settings
// area takes the new record, then the engine channel restarts, the state
// goes out and the channel reopens; the output follows a record settings
// record, and a detected input raster becomes the input settings.
#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

void ClientCore::ApplyChannelTiming(bool output)
{
    mSetup.SetupEngineChannel(output);
}

void ClientCore::ApplyChannelState()
{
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

void ClientCore::FinishChannelChange(bool restart, bool changed)
{
    if (restart) {
        mSetup.SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
        mCtx.omek.Restart(-1);
    }
    ApplyChannelState();
    if (restart || changed)
        Reopen();
}

void ClientCore::OnChangeInputSettings(const ChannelSettings& input, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    bool changed = false;
    mSetup.ChangeInputSettings(input, restartEngine, changed, false);
    FinishChannelChange(restartEngine, changed);
}

void ClientCore::OnChangeOutputSettings(const ChannelSettings& output, bool restartEngine)
{
    CheckOnChannelThread(mCtx);
    bool changed = false;
    mSetup.ChangeOutputSettings(output, restartEngine, changed, false);
    FinishChannelChange(restartEngine, changed);
}

void ClientCore::ApplyRecordSettingsToOutput(const RecordSettings& record)
{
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

void ClientCore::OnAutoDetectRaster()
{
    CheckOnChannelThread(mCtx);
    if (!mCtx.omek.IsConnected())
        return;
    int id = -1;
    ChannelSettings input;
    if (!mSetup.DetectRaster(id, input))
        return;
    OnChangeInputSettings(input, true);
    emit SigRasterDetected(id);
}

// The settings area's steps that other parts of the worker still call.
}  // namespace bc
