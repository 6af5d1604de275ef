// Settings changes of a channel: each step compares a new record with the
// live copy, copies what changed into the context and its engine command
// layer, and tells the caller whether the engine must restart. The output
// setup goes to the engine in a fixed order: main output, raster, SDI link
// speed, I/O mode; then the channel waits for the reference lock.
#include "broadcast/lib/worker/ChannelSetup.h"

#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QCoreApplication>

namespace bc {

namespace {

// WaitForSyncLock polls every 250 ms, so this allows at most eight polls before an output change
// goes on without the lock.
constexpr int kSyncLockWaitMs = 2000;

// The engine's I/O speed of an SDI link mode.
int IoSpeedOfSdiLink(int sdiLink)
{
    // ReadOutputSettings holds the reverse mapping, so the two must change together. Link modes 0
    // and 3 both send speed 0, which is why the read-back needs the raster and mode to tell them
    // apart.
    switch (sdiLink) {
    case 1: return 2;
    case 2: return 3;
    default: return 0;
    }
}

// The raster of the list with that engine index, by name; the empty name
// when the list has none.
void SelectRasterById(ChannelSettings& settings, const QemCore::RasterList& list, int id)
{
    // An id the list does not know clears the raster instead of leaving the old one in place.
    const auto found = list.rasters.find(id);
    settings.SetRaster(found == list.rasters.end() ? QString() : QString::fromStdString(found->second.name));
}

}  // namespace

QString ChannelSetup::Tr(const char* text)
{
    // The lookup context is a fixed string and not this class's name; translations are found only
    // under that context, so renaming it would leave the texts untranslated.
    return QCoreApplication::translate("bc::ClientCore", text);
}

void ChannelSetup::LostPresetUnlessApplying(bool changed)
{
    // The settings steps call this after storing the new record, so a receiver of the signal
    // already finds the new values in the context.
    if (changed && !mApplyingSettings)
        emit mCtx.notices.SigLostPreset();
}

bool ChannelSetup::ChangeProxySettings(const ProxySettings& settings, bool& restart)
{
    // The preview storage root is no setting of the user's: it is the path
    // of the content system's "Preview" proxy job, taken over with a real
    // change of the proxy settings (a new job configuration alone restarts
    // nothing).
    ProxySettings next = settings;
    // The live root goes into the copy before the comparison, so a caller's different root alone
    // never counts as a change.
    next.mPreviewRoot = mCtx.settings.mProxy.mPreviewRoot;
    if (next == mCtx.settings.mProxy)
        return false;
    // An empty job path keeps the root used so far.
    const QString preview = mRecorder.GetConfigJobProxy().GetProxy(QStringLiteral("Preview")).Path;
    if (!preview.isEmpty())
        next.mPreviewRoot = preview;
    // Or-ing keeps a restart that an earlier step already asked for; without a connection this
    // step adds none.
    restart |= mCtx.omek.IsConnected();
    mCtx.settings.mProxy = next;
    LostPresetUnlessApplying(true);
    return true;
}

bool ChannelSetup::ChangeIngestSettings(const IngestSettings& settings, bool& restart)
{
    if (settings == mCtx.settings.mIngest)
        return false;
    const ClipChunkingSettings& chunking = settings.mClipChunking;
    EngineSetup setup = mCtx.omek.GetSetup();
    ClipChunkingSettings& engine = setup.mClipChunking;
    // Chunking is compared with the engine's own set-up, not with the live settings. Other ingest
    // changes are stored without a restart, and a chunking difference asks for one even while
    // disconnected.
    if (!(chunking == engine)) {
        engine.mMode = chunking.mMode;
        engine.mMinutes = chunking.mMinutes;
        engine.mFrameCount = chunking.mFrameCount;
        engine.mMetaClipPath = chunking.mMetaClipPath;
        mCtx.omek.ApplySetup(setup);
        restart = true;
    }
    mCtx.settings.mIngest = settings;
    LostPresetUnlessApplying(true);
    return true;
}

bool ChannelSetup::ChangeStillSettings(const StillSettings& settings, bool& restart)
{
    if (settings == mCtx.settings.mStill)
        return false;
    // Nothing is written to the engine's set-up here; a connected engine is only asked to restart.
    restart |= mCtx.omek.IsConnected();
    mCtx.settings.mStill.mClipMode = settings.mClipMode;
    mCtx.settings.mStill.mListMode = settings.mListMode;
    mCtx.settings.mStill.mBackToBackMode = settings.mBackToBackMode;
    LostPresetUnlessApplying(true);
    return true;
}

bool ChannelSetup::ChangeGangSettings(const GangSettings& settings, bool& restart)
{
    if (settings == mCtx.settings.mGang)
        return false;
    // The set-up is fetched whole, changed in its gang fields and applied whole, so the engine's
    // other set-up values keep what they had.
    EngineSetup setup = mCtx.omek.GetSetup();
    GangSettings& engine = setup.mGangSettings;
    engine.mMultiDeviceMode = settings.mMultiDeviceMode;
    engine.mTimecodeChaseOffset = settings.mTimecodeChaseOffset;
    engine.mDeviceDelay = settings.mDeviceDelay;
    engine.mTcpIpMode = settings.mTcpIpMode;
    engine.mTcpIpAddr = settings.mTcpIpAddr;
    engine.mTcpIpPort = settings.mTcpIpPort;
    mCtx.omek.ApplySetup(setup);
    restart |= mCtx.omek.IsConnected();
    mCtx.settings.mGang = settings;
    LostPresetUnlessApplying(true);
    return true;
}

bool ChannelSetup::ChangeZoomSettings(const ZoomSettings& settings, bool& restart)
{
    if (settings == mCtx.settings.mZoom)
        return false;
    EngineSetup setup = mCtx.omek.GetSetup();
    setup.mZoomSettings.mScaleFilterMode = settings.mScaleFilterMode;
    setup.mZoomSettings.mScaleFilterAperture = settings.mScaleFilterAperture;
    // The set-up is applied before the live copy changes, and the restart is requested whether or
    // not the engine is connected.
    mCtx.omek.ApplySetup(setup);
    mCtx.settings.mZoom.mScaleFilterMode = settings.mScaleFilterMode;
    mCtx.settings.mZoom.mScaleFilterAperture = settings.mScaleFilterAperture;
    restart = true;
    return true;
}

bool ChannelSetup::ChangeCodecConfigJpeg2000(const QemCore::CodecConfigJPEG2000& config, bool& restart, bool& reinit)
{
    if (config == mCtx.settings.mCodecJpeg2000)
        return false;
    EngineSetup setup = mCtx.omek.GetSetup();
    setup.mCodecJpeg2000 = config;
    // The engine's copy takes its frame rate from the set-up, and must do so after the assignment,
    // which would overwrite it. The live copy keeps the config as it was passed, so the next
    // comparison is made against what the caller sent.
    setup.mCodecJpeg2000.SetFrameRate(setup.mFrameRate);
    mCtx.omek.ApplySetup(setup);
    mCtx.settings.mCodecJpeg2000 = config;
    restart = true;
    reinit = true;
    return true;
}

bool ChannelSetup::IsSameIoMode(const ChannelSettings& next, const ChannelSettings& live)
{
    // The flags depend on the width, so each record is asked with its own width.
    return next.GetRasterId() == live.GetRasterId() &&
           next.GetIoModeFlags(next.GetWidth()) == live.GetIoModeFlags(live.GetWidth()) &&
           next.GetIoModeCode() == live.GetIoModeCode() && next.mPrecision == live.mPrecision;
}

bool ChannelSetup::SendIoMode(int jack, const ChannelSettings& settings)
{
    return mCtx.omek.SetIoMode(jack, static_cast<int>(settings.GetIoModeFlags(settings.GetWidth())),
                           static_cast<int>(settings.GetIoModeCode()), settings.mPrecision);
}

bool ChannelSetup::ChangeOutputSettings(const ChannelSettings& output, bool& restart, bool& changed, bool force)
{
    // Ingest always ties the output to the input, other modes only with the output's lock set;
    // transcoding never does.
    const bool lockToInput = !mCtx.IsTranscodeMode() && (mCtx.IsIngestMode() || output.mLock);
    // This is a reference to the stored output, so each comparison with it has to come before
    // mOutput is overwritten below.
    const ChannelSettings& live = mCtx.settings.mOutput;
    const ChannelSettings& input = mCtx.settings.mInput;
    // Taken from the record as requested, before raster and lock adjust it. The return value
    // therefore tells whether the caller's record was new, not whether the engine was sent
    // something.
    const bool differs = !(output == live);
    // An unchanged record still goes through when the output must follow the input and no longer
    // equals it.
    if (!force && !differs && !(lockToInput && !(output == input)))
        return false;

    bool ok = true;
    bool engineChanged = false;
    ChannelSettings s = output;
    if (mCtx.omek.IsConnected()) {
        // The current raster list goes in first, because the raster is then selected by its name.
        s.SetRasterList(mCtx.rasterList);
        s.SnapAspect();
        if (lockToInput) {
            SelectRasterById(s, mCtx.rasterList, input.GetRasterId());
            // The input's raster is already selected here, so GetWidth gives the width that the
            // input's flags are asked for.
            s.SetFromIoMode(input.GetIoModeFlags(s.GetWidth()), input.GetIoModeCode(),
                            static_cast<std::int32_t>(input.mPrecision));
        }
        if (s.mFieldDominance != live.mFieldDominance)
            changed = true;
        // Nothing is sent for a timecode change; it takes effect through the restart requested at
        // the end.
        if (s.mTimecodeMode != live.mTimecodeMode || s.mTimecodeType != live.mTimecodeType ||
            s.mTimecodeOffset != live.mTimecodeOffset)
            engineChanged = true;
        if (force || s.mPort != live.mPort) {
            mCtx.omek.SetMainoutput(s.mPort);
            engineChanged = true;
        }
        const bool sendRaster = force || s.GetRasterId() != live.GetRasterId();
        if (sendRaster) {
            CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackOut, output.GetRasterId() )",
                           "bc::ChannelSetup::ChangeOutputSettings");
            mCtx.omek.SetRaster(mCtx.engineSlots.jackOut, s.GetRasterId());
            engineChanged = true;
        }
        // Without force the link speed is sent only when this call sent no raster.
        if (force || (!sendRaster && s.mSdiLink != live.mSdiLink)) {
            // A refused speed or I/O mode does not stop the sequence: the remaining values are
            // still sent and the settings stored, and the refusal is reported only in play-out
            // mode.
            if (!mCtx.omek.SetIoSpeed(IoSpeedOfSdiLink(s.mSdiLink)))
                ok = false;
            engineChanged = true;
        }
        if (force || !IsSameIoMode(s, live)) {
            if (!SendIoMode(mCtx.engineSlots.jackOut, s))
                ok = false;
            engineChanged = true;
        }
    }
    mCtx.settings.mOutput = s;
    if (!ok && mCtx.IsPlayOutMode())
        mCtx.notices.Message(
            2, Tr("Invalid output configuration"),
            Tr("Playout is not possible with the requested output configuration.\nPlease verify SDI output- and "
               "color mode settings of both channels of the video board."));
    if (differs) {
        LostPresetUnlessApplying(true);
        if (mCtx.IsPlayOutMode() && !mCtx.IsTranscodeMode())
            mCtx.settings.mPlayoutOutput = mCtx.settings.mOutput;
    }
    // This runs after mOutput is stored, since a transcode takes its reference raster from there.
    // The live record is passed as its own new value and so does not differ; the call has an
    // effect only with force.
    ChangeTranscodeSettings(mCtx.settings.mTranscode, changed, force);
    // Stays false without a connection, so a disconnected change neither restarts nor waits. The
    // result of the wait is not used: a missing lock delays the caller but does not fail the
    // change.
    if (engineChanged) {
        restart = true;
        WaitForSyncLock(kSyncLockWaitMs);
    }
    return differs;
}

bool ChannelSetup::ChangeOutputRecord(RecordSettings& live, const RecordSettings& record, bool& changed, bool force,
                                    bool transcode)
{
    const bool differs = !(record == live);
    if (!force && !differs)
        return false;
    // Work is done on a copy because record and live can be the same object, as in the call from
    // ChangeOutputSettings.
    RecordSettings p = record;
    if (mCtx.omek.IsConnected()) {
        p.SetRasterList(mCtx.rasterList);
        p.mFileFormats = mCtx.fileFormats;
        // A recording follows the input's raster, a transcode the output's.
        const int reference = (transcode ? mCtx.settings.mOutput : mCtx.settings.mInput).GetRasterId();
        // The record's raster is kept while its compatible rasters include the reference. A
        // transcode without a raster (-1) is always given the output's.
        const bool replace = (transcode && p.GetRasterId() == -1) || !p.GetCompatibleRasterIds(transcode).contains(reference);
        if (replace) {
            const auto found = mCtx.rasterList.rasters.find(reference);
            if (found != mCtx.rasterList.rasters.end())
                p.SetRaster(found->second);
            // The scaling belonged to the replaced raster, so it returns to its defaults; this
            // happens even when the reference is not in the list and the raster stays.
            p.mScaling = ScalingSettings();
        }
        changed = true;
    }
    live = p;
    // In a batch list the current item gets its own new copy of the settings, so a later change of
    // the live record does not reach into it.
    if (transcode && mCtx.IsListMode() && mCtx.IsBatchMode() && mCtx.playlist.GetCount() > 0) {
        if (ClipParameter* item = mCtx.playlist.GetCurrentItem())
            item->mTranscodeSettings = std::make_shared<RecordSettings>(p);
    }
    // Sent after the live copy is replaced, so that the aspect is worked out from the new
    // settings.
    emit mCtx.notices.SigAspectRatio(mCtx.DisplayAspect());
    LostPresetUnlessApplying(differs);
    return differs;
}

bool ChannelSetup::ChangeRecordSettings(const RecordSettings& record, bool& changed, bool force)
{
    return ChangeOutputRecord(mCtx.settings.mRecord, record, changed, force, false);
}

bool ChannelSetup::ChangeTranscodeSettings(const RecordSettings& record, bool& changed, bool force)
{
    return ChangeOutputRecord(mCtx.settings.mTranscode, record, changed, force, true);
}

bool ChannelSetup::ApplyVtrSettings(const VtrSettings& settings, bool& changed)
{
    // Equal settings without a device (-1) still clear the engine's timecode delay, so a delay
    // left there does not outlive the device.
    if (settings == mCtx.settings.mVtr) {
        if (mCtx.settings.mVtr.mDeviceIndex == -1)
            mCtx.omek.SetVtrTimecodeDelay(0);
        return false;
    }
    mCtx.omek.SetVtrTimecodeDelay(settings.GetCurrentDevice().mTcDelay);
    changed |= mCtx.omek.IsConnected();
    mCtx.settings.mVtr = settings;
    LostPresetUnlessApplying(true);
    return true;
}

// The order of the arguments matters, as only the first raster may be the double-size one. A
// "QUADSDI" raster of 3840x2160 as a fits 1920x1080 as b (1920 * 2, 1080 * 2); swapped, the factor
// is 1 and the sizes differ.
bool ChannelSetup::IsRasterPairCompatible(const QemCore::RasterList& list, int a, int b)
{
    if (a < 0 || b < 0)
        return false;
    const auto ra = list.rasters.find(a);
    const auto rb = list.rasters.find(b);
    if (ra == list.rasters.end() || rb == list.rasters.end())
        return false;
    const QemCore::Raster& x = ra->second;
    const QemCore::Raster& y = rb->second;
    // Rates are compared as whole thousandths, which absorbs tiny floating-point differences yet
    // separates close rates: 30 gives 30000, while 30000/1001 gives 29970.
    if (static_cast<long long>(x.fps * 1000.0) != static_cast<long long>(y.fps * 1000.0))
        return false;
    const bool quad = x.name.compare(0, 7, "QUADSDI") == 0;
    const int factor = quad ? 2 : 1;
    if (x.width != y.width * factor || x.height != y.height * factor)
        return false;
    // Field mode 1 pairs only with itself; two different modes other than 1 are accepted, so 2
    // with 3 passes and 1 with 2 does not.
    return x.fmode == y.fmode || (x.fmode != 1 && y.fmode != 1);
}

}  // namespace bc

namespace bc {

void ChannelSetup::ReadJack(int jack, ChannelSettings& settings)
{
    // The lookup uses the record's own raster list, not the context's, so an engine raster missing
    // from that list clears the selection.
    SelectRasterById(settings, settings.GetRasterList(), mCtx.omek.GetRaster(jack));
    int colorspace = 0, sampling = 0, precision = 0;
    // When the engine gives no I/O mode, the record keeps its previous one instead of taking the
    // zeros above.
    if (mCtx.omek.GetIoMode(jack, colorspace, sampling, precision))
        settings.SetFromIoMode(static_cast<std::uint32_t>(colorspace), static_cast<std::uint32_t>(sampling), precision);
}

void ChannelSetup::ReadInputSettings()
{
    ChannelSettings& input = mCtx.settings.mInput;
    ReadJack(mCtx.engineSlots.jackIn, input);
    const int audioInput = mCtx.omek.GetAudioInput(mCtx.engineSlots.jackIn);
    // A negative answer leaves the stored audio type alone.
    if (audioInput >= 0)
        input.mAudioType = audioInput;
}

void ChannelSetup::ReadOutputSettings()
{
    ChannelSettings& output = mCtx.settings.mOutput;
    ReadJack(mCtx.engineSlots.jackOut, output);
    const int port = mCtx.omek.GetMainoutput(mCtx.engineSlots.jackOut);
    if (port >= 0)
        output.mPort = port;
    // Speeds 2 and 3 map straight back to link modes 1 and 2. Any other speed is ambiguous and
    // becomes 3 for a dual-link raster or a mode above 0, else 0. The raster must therefore be
    // read first, by ReadJack.
    const int speed = mCtx.omek.GetIoSpeed(mCtx.engineSlots.jackOut);
    if (speed == 2)
        output.mSdiLink = 1;
    else if (speed == 3)
        output.mSdiLink = 2;
    else
        output.mSdiLink = (output.IsDualLinkRaster(output.GetRasterId()) || output.mMode > 0) ? 3 : 0;
    // Field stepping needs two fields per frame, so it is dropped when the raster read back has
    // another count. The old mode is taken before the flag is cleared because ModeChanged compares
    // against it.
    if (mCtx.IsFieldStepMode() && output.GetFieldsPerFrame(output.GetRasterId()) != 2) {
        const Mode_t before = mCtx.GetMode();
        mCtx.settings.mMode &= ~static_cast<Mode_t>(ChannelMode::FieldStep);
        ModeChanged(before);
    }
}

void ChannelSetup::ReadBackSettings()
{
    if (mCtx.omek.IsConnected()) {
        // Without a finished input detection the engine is parked on its
        // idle thread again before anything is read back.
        if (!mCtx.omek.WaitForInputDetection())
            mCtx.omek.DummyThread(mCtx.IsPlayOutMode() && !mCtx.omek.GetSetup().mTranscodeMode ? mCtx.engineSlots.dummy : mCtx.engineSlots.record, true);
        ReadOutputSettings();
        ReadInputSettings();
    }
}

SyncSettings ChannelSetup::ReadSyncSettings()
{
    SyncSettings sync;
    // The engine's values go into a fresh record; the live settings stay untouched.
    sync.mVideoSync = mCtx.omek.GetVideoSync(mSyncJack);
    mCtx.omek.GetVideoSyncDelay(mSyncJack, sync.mVideoSyncHDelay, sync.mVideoSyncVDelay);
    sync.mSyncOut = mCtx.omek.GetSyncout(mSyncJack);
    mCtx.omek.GetSyncoutDelay(mSyncJack, sync.mSyncOutHDelay, sync.mSyncOutVDelay);
    return sync;
}

bool ChannelSetup::IsInputSignalMatching()
{
    if (!mCtx.omek.IsConnected())
        return false;
    // Detection runs twice and only the second result counts, so the call can take two full rounds
    // of tries. A result of -1 is turned down by the pair check, which refuses negative ids.
    DetectInputSignal();
    const int detected = DetectInputSignal();
    const ChannelSettings& input = mCtx.settings.mInput;
    // The configured raster goes first, so a configured "QUADSDI" raster accepts a detected one of
    // half its width and height.
    return IsRasterPairCompatible(input.GetRasterList(), input.GetRasterId(), detected);
}

bool ChannelSetup::WaitForSyncLock(int ms)
{
    // Each round sleeps before it asks, so even an engine already locked costs 250 ms, and a wait
    // of 0 returns false without asking. Time is counted in whole steps: 300 allows two polls and
    // can last 500 ms.
    while (ms > 0) {
        // An ended engine connection locks no more.
        if (!mCtx.Sleep(250))
            return false;
        if (mCtx.omek.GetVideoSyncLocked())
            break;
        ms -= 250;
    }
    // A lock leaves the loop before the subtraction, so ms is still positive even on the last
    // poll: from 2000, the eighth poll sees 250 left and returns true, while a miss brings it to
    // 0.
    return ms > 0;
}

}  // namespace bc
