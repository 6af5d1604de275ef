// The input side of a channel's settings: a new input record goes to the
// engine's input jack (audio input, raster, I/O mode), the engine channel is
// set up for one side, the input raster is detected, and the audio channels
// of a clip to be written are fitted to what its file format takes.
#include "broadcast/lib/worker/ChannelSetup.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <cmath>

namespace bc {

// Brings the engine's input side and the stored input record into step. ChangeInputSettings
// compares a new record with the stored one, sends the differences to the input jack, stores the
// record and then runs the output and record steps that depend on it. DetectRaster finds the
// raster of the incoming signal, sends it to the jacks and hands back a matching record without
// storing it. SetupEngineChannel copies one side's rate and timecode base into the engine setup;
// the mode and settings steps call it when the channel must be set up again.
void ChannelSetup::SetupEngineChannel(bool outputSide)
{
    const ChannelSettings& side = outputSide ? mCtx.settings.mOutput : mCtx.settings.mInput;
    EngineSetup setup = mCtx.omek.GetSetup();
    setup.mSlot = outputSide ? mCtx.engineSlots.dummy : mCtx.engineSlots.record;
    setup.mFrameRate = side.GetFrameRate();
    setup.mCodecJpeg2000.SetFrameRate(setup.mFrameRate);
    setup.mDropFrame = side.mTimecodeMode == ChannelSettings::DropFrame;
    // Type 1 counts from the side's own offset and type 2 from the channel's generic offset, so
    // both must be stored before this runs; other types start at 0.
    if (side.mTimecodeType == 1)
        setup.mMinFrame = side.mTimecodeOffset;
    else if (side.mTimecodeType == 2)
        setup.mMinFrame = static_cast<int>(mCtx.settings.mGenericTcOffset);
    else
        setup.mMinFrame = 0;
    // The values above were set in a local copy, so they have to be applied before SetupEngine
    // runs.
    mCtx.omek.ApplySetup(setup);
    mCtx.omek.SetStillDisplay(outputSide && mCtx.IsFieldStepMode(), false);
    mCtx.omek.SetupEngine();
}

// The result tells whether the record differed from the stored one, not whether something was
// sent: a forced call with an equal record sends everything again and returns false. This method
// itself only raises restart and changed, so a caller can collect them over several calls.
bool ChannelSetup::ChangeInputSettings(const ChannelSettings& input, bool& restart, bool& changed, bool force)
{
    ChannelSettings& live = mCtx.settings.mInput;
    const bool differs = !(input == live);
    // Taken now because live is overwritten below, while the record's raster step at the end still
    // needs to know.
    const bool rasterChanged = input.GetRasterId() != live.GetRasterId();
    if (!force && !differs)
        return false;

    bool ioFailed = false;
    ChannelSettings s = input;
    // Without a connection nothing is sent and no restart is asked for here, but the record is
    // still stored below.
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
                           "bc::ChannelSetup::ChangeInputSettings");
            mCtx.omek.SetRaster(mCtx.engineSlots.jackIn, rasterId);
            restart = true;
        }
        // A failed send is only remembered: the record is stored and the restart asked for all the
        // same, and the user is told in ingest mode alone.
        if (force || !IsSameIoMode(s, live)) {
            if (!SendIoMode(mCtx.engineSlots.jackIn, s))
                ioFailed = true;
            restart = true;
        }
    }
    live = s;
    if (ioFailed && mCtx.IsIngestMode())
        mCtx.notices.Message(
            2, Tr("Invalid input configuration"),
            Tr("Ingest is not possible with the requested input configuration.\nPlease verify SDI input- and "
               "color mode settings of both channels of the video board."));
    LostPresetUnlessApplying(differs);
    // In ingest, and in play-out with a locked output, the output step runs again with the
    // output's own stored values, now that the new input is in place.
    if (mCtx.IsIngestMode() || (mCtx.IsPlayOutMode() && mCtx.settings.mOutput.mLock)) {
        const ChannelSettings output = mCtx.settings.mOutput;
        ChangeOutputSettings(output, restart, changed, force);
    }
    RecordSettings record = mCtx.settings.mRecord;
    // With the raster locked to the input, the record follows the new raster; an id that is not in
    // the list leaves the record's raster as it was.
    if (mCtx.settings.mIngest.mLockRaster && rasterChanged) {
        const auto found = mCtx.rasterList.rasters.find(live.GetRasterId());
        if (found != mCtx.rasterList.rasters.end())
            record.SetRaster(found->second);
    }
    ChangeRecordSettings(record, changed, true);
    return differs;
}

// Looks for a raster of twice the width and height with the same rate, field mode and pixel
// aspect: from 960x540 at 25 to 1920x1080 at 25, if listed. An unknown id, or one without such a
// partner, comes back unchanged.
int ChannelSetup::FindDoubleSizeRaster(int id) const
{
    const auto found = mCtx.rasterList.rasters.find(id);
    if (found == mCtx.rasterList.rasters.end())
        return id;
    const QemCore::Raster& base = found->second;
    for (const auto& entry : mCtx.rasterList.rasters) {
        const QemCore::Raster& r = entry.second;
        // Rates are compared with a tolerance because they are floating point; 0.0001 still keeps
        // 29.97 and 30 apart.
        if (r.width == 2 * base.width && r.height == 2 * base.height && std::fabs(r.fps - base.fps) < 0.0001 &&
            r.fmode == base.fmode && std::fabs(r.paspect - base.paspect) < 0.000001 && entry.first != -1)
            return entry.first;
    }
    return id;
}

int ChannelSetup::DetectInputSignal()
{
    int index = -1;
    if (mCtx.omek.IsConnected() && mCtx.omek.WaitForInputDetection()) {
        // A negative raster means no result yet, so up to ten reads are made with a sleep of 100
        // between them. A failed read or a sleep that returns false ends the loop early, and the
        // last value read is returned.
        for (int attempt = 0; attempt < 10; ++attempt) {
            int raster = -1;
            if (!mCtx.omek.GetDetectedInputRaster(raster))
                break;
            index = raster;
            if (raster >= 0)
                break;
            if (!mCtx.Sleep(100))
                break;
        }
    }
    const QString text = QStringLiteral("DetectInputSignal() index %1").arg(index);
    CLIENTCORE_LOG(QemCore::LogImportant, 0, text.toUtf8().constData(), "bc::ChannelSetup::DetectInputSignal");
    return index;
}

bool ChannelSetup::DetectRaster(int& id, ChannelSettings& input)
{
    // The first answer is dropped and only the second is used, so one detection can go through the
    // wait twice.
    DetectInputSignal();
    id = DetectInputSignal();
    if (id != -1)
        id = FindDoubleSizeRaster(id);
    if (id == -1) {
        mCtx.notices.Message(2, Tr("Auto detection failed"), Tr("The input signal could not be auto detected."));
        return false;
    }
    CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackIn, signal )", "bc::ChannelSetup::DetectRaster");
    mCtx.omek.SetRaster(mCtx.engineSlots.jackIn, id);
    if (mCtx.IsIngestMode() || (mCtx.IsPlayOutMode() && mCtx.settings.mOutput.mLock)) {
        CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackOut, signal )", "bc::ChannelSetup::DetectRaster");
        mCtx.omek.SetRaster(mCtx.engineSlots.jackOut, id);
    }
    mCtx.omek.DummyThread(mCtx.engineSlots.dummy, false);
    // The caller's record is filled only on success. It starts from the stored input with just the
    // raster replaced, and the stored input itself is left alone.
    input = mCtx.settings.mInput;
    input.SetRasterList(mCtx.rasterList);
    const auto found = mCtx.rasterList.rasters.find(id);
    input.SetRaster(found == mCtx.rasterList.rasters.end() ? QString() : QString::fromStdString(found->second.name));
    return true;
}

void ChannelSetup::FitAudioChannels(ClipParameter& clip, const RecordSettings& record, std::uint32_t sourceMask)
{
    QemCore::AudioRoutingConfig& routing = clip.mAudioRouting;
    const std::uint32_t before = routing.GetActiveOutputMask();
    routing.SetActiveOutputMask(record.AdjustAudioChannelMask(sourceMask));
    const std::uint32_t after = routing.GetActiveOutputMask();
    const std::uint32_t limit = record.AdjustAudioChannelMask(static_cast<std::uint32_t>(clip.mAudioChannelMask));
    // The masks are compared as numbers. If 0xFF was active, the format's limit is 0xF and the
    // fitted mask comes out as 0x3, the routing lost more than the format demands and is set to
    // 0xF. The second test catches a routing whose active outputs would all have gone.
    if ((before > limit && after < limit) || (before > 0 && after == 0)) {
        routing.SetActiveOutputMask(limit);
        mCtx.notices.Message(
            0, Tr("Audio Routing disabled"),
            Tr("Audio Routing overridden by file format restriction.\n Please restore routing after changing "
               "back to less restrictive file formats."));
    }
}

}  // namespace bc
