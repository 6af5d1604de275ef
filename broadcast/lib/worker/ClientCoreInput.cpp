// The input and output settings slots of the channel worker: the settings
// area takes the new record, then the engine channel restarts, the state
// goes out and the channel reopens; the output follows a record settings
// record, and a detected input raster becomes the input settings.
#include "broadcast/lib/worker/ClientCore.h"

#include <QMutexLocker>

namespace bc {

void ClientCore::ApplyChannelTiming(bool output)
{
    mSetup.SetupEngineChannel(output);
}

void ClientCore::ApplyChannelState()
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.omek.IsConnected() && !mCtx.running && !mCtx.recording) {
        // The idle thread's restart goes without this call's hold of the
        // lock (a caller's hold stays): it needs the slot alone.
        const int slot = IsInputActive() ? mCtx.engineSlots.record : mCtx.engineSlots.dummy;
        lock.unlock();
        mCtx.omek.DummyThread(slot, false);
        lock.relock();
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
    // The engine's set-up and restart read the engine command layer's
    // set-up alone; the channel state and the reload take the lock for what
    // they change. The slots let their hold go before they come here.
    if (restart) {
        bool outputSide = false;
        {
            QMutexLocker lock(&mCtx.mutex);
            outputSide = !mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode;
        }
        mSetup.SetupEngineChannel(outputSide);
        mCtx.omek.Restart(-1);
    }
    ApplyChannelState();
    if (restart || changed)
        Reopen();
}

// The settings area's change takes the lock itself; the rest goes without
// this slot's hold.
void ClientCore::OnChangeInputSettings(const ChannelSettings& input, bool restartEngine)
{
    bool changed = false;
    mSetup.ChangeInputSettings(input, restartEngine, changed, false);
    FinishChannelChange(restartEngine, changed);
}

void ClientCore::OnChangeOutputSettings(const ChannelSettings& output, bool restartEngine)
{
    bool changed = false;
    mSetup.ChangeOutputSettings(output, restartEngine, changed, false);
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
    lock.unlock();
    OnChangeOutputSettings(output, true);
}

void ClientCore::OnAutoDetectRaster()
{
    // The detection and the input settings change take the lock for what
    // they read and write; the engine's round trips go without it.
    if (!IsConnected())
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
