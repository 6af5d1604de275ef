// Settings changes of the channel worker: each step compares a new record
// with the live copy, copies what changed into the worker and its engine
// command layer, and tells the caller whether the engine must restart. The
// output setup goes to the engine in a fixed order: main output, raster,
// SDI link speed, I/O mode; then the worker waits for the reference lock.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

namespace bc {

namespace {

// Given to WaitForSyncLock after an output change that touched the engine; the wait runs with
// mMutex held.
constexpr int kSyncLockWaitMs = 2000;

// The engine's I/O speed of an SDI link mode.
int IoSpeedOfSdiLink(int sdiLink)
{
    // Counterpart of the mapping in ReadOutputSettings: link 1 goes out as speed 2 and comes back
    // as 1, link 2 as speed 3. Links 0 and 3 both go out as 0, so the read side has to tell them
    // apart by raster and mode.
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
    const auto found = list.rasters.find(id);
    settings.SetRaster(found == list.rasters.end() ? QString() : QString::fromStdString(found->second.name));
}


}  // namespace

// Like the other Change steps, returns true when the record differed from the live one. The
// restart flag is only raised here, not cleared, so a caller can pass one flag through several
// steps and has to initialise it itself.
bool ClientCore::ChangeProxySettings(const ProxySettings& settings, bool& restart)
{
    // The preview storage root is no setting of the user's: it is the path
    // of the content system's "Preview" proxy job, taken over with a real
    // change of the proxy settings (a new job configuration alone restarts
    // nothing).
    ProxySettings next = settings;
    // Taking the live root before the comparison keeps a differing preview root in the caller's
    // record from counting as a change.
    next.mPreviewRoot = mCoreSettings.mProxy.mPreviewRoot;
    if (next == mCoreSettings.mProxy)
        return false;
    const QString preview = mConfigJobProxy.GetProxy(QStringLiteral("Preview")).Path;
    // Without a path for the job, the root taken over from the live record stays.
    if (!preview.isEmpty())
        next.mPreviewRoot = preview;
    if (mOmek.IsConnected())
        restart = true;
    mCoreSettings.mProxy = next;
    // While settings are being applied as a whole the signal is held back, since the change is
    // then not a departure from the preset.
    if (!mApplyingSettings)
        emit SigLostPreset();
    return true;
}

// An ingest change asks for a restart only through its chunking part; other ingest fields are just
// stored.
bool ClientCore::ChangeIngestSettings(const IngestSettings& settings, bool& restart)
{
    if (settings == mCoreSettings.mIngest)
        return false;
    const ClipChunkingSettings& chunking = settings.mClipChunking;
    ClipChunkingSettings& engine = mOmek.mClipChunking;
    // Chunking is compared with the engine layer's own copy, not with the live record, so a
    // restart is asked for exactly when the engine layer holds other values.
    if (!(chunking == engine)) {
        engine.mMode = chunking.mMode;
        engine.mMinutes = chunking.mMinutes;
        engine.mFrameCount = chunking.mFrameCount;
        engine.mMetaClipPath = chunking.mMetaClipPath;
        restart = true;
    }
    mCoreSettings.mIngest = settings;
    if (!mApplyingSettings)
        emit SigLostPreset();
    return true;
}

bool ClientCore::ChangeStillSettings(const StillSettings& settings, bool& restart)
{
    if (settings == mCoreSettings.mStill)
        return false;
    if (mOmek.IsConnected())
        restart = true;
    mCoreSettings.mStill.mClipMode = settings.mClipMode;
    mCoreSettings.mStill.mListMode = settings.mListMode;
    mCoreSettings.mStill.mBackToBackMode = settings.mBackToBackMode;
    if (!mApplyingSettings)
        emit SigLostPreset();
    return true;
}

bool ClientCore::ChangeGangSettings(const GangSettings& settings, bool& restart)
{
    if (settings == mCoreSettings.mGang)
        return false;
    // The engine layer's copy is filled even without a connection; only the restart request
    // depends on one, because there is nothing to restart before that.
    GangSettings& engine = mOmek.mGangSettings;
    engine.mMultiDeviceMode = settings.mMultiDeviceMode;
    engine.mTimecodeChaseOffset = settings.mTimecodeChaseOffset;
    engine.mDeviceDelay = settings.mDeviceDelay;
    engine.mTcpIpMode = settings.mTcpIpMode;
    engine.mTcpIpAddr = settings.mTcpIpAddr;
    engine.mTcpIpPort = settings.mTcpIpPort;
    if (mOmek.IsConnected())
        restart = true;
    mCoreSettings.mGang = settings;
    if (!mApplyingSettings)
        emit SigLostPreset();
    return true;
}

// Unlike the proxy, ingest, still and gang steps this one does not emit SigLostPreset, and it asks
// for a restart whether or not the engine is connected.
bool ClientCore::ChangeZoomSettings(const ZoomSettings& settings, bool& restart)
{
    if (settings == mCoreSettings.mZoom)
        return false;
    mOmek.mZoomSettings.mScaleFilterMode = settings.mScaleFilterMode;
    mOmek.mZoomSettings.mScaleFilterAperture = settings.mScaleFilterAperture;
    mCoreSettings.mZoom.mScaleFilterMode = settings.mScaleFilterMode;
    mCoreSettings.mZoom.mScaleFilterAperture = settings.mScaleFilterAperture;
    restart = true;
    return true;
}

bool ClientCore::ChangeCodecConfigJpeg2000(const QemCore::CodecConfigJPEG2000& config, bool& restart, bool& reinit)
{
    if (config == mCoreSettings.mCodecJpeg2000)
        return false;
    mOmek.mCodecJpeg2000 = config;
    // The assignment above replaces the whole codec record, frame rate included, so the engine's
    // current rate is put back afterwards. The live copy keeps the configuration as it was passed
    // in, which is what the next comparison needs.
    mOmek.mCodecJpeg2000.SetFrameRate(mOmek.mFrameRate);
    mCoreSettings.mCodecJpeg2000 = config;
    restart = true;
    reinit = true;
    return true;
}

void ClientCore::OnChangeStorageCapacitySettings(const StorageCapacitySettings& settings)
{
    QMutexLocker lock(&mMutex);
    if (!(settings == mCoreSettings.mStorageCapacity))
        mCoreSettings.mStorageCapacity = settings;
}

// The engine layer and the live record change under one lock, so code that takes mMutex does not
// see them disagree. No restart is reported.
void ClientCore::OnChangeFileFormatOptionsSettings(const FileFormatOptionsSettings& settings)
{
    QMutexLocker lock(&mMutex);
    if (!(settings == mCoreSettings.mFileFormatOptions)) {
        mOmek.mFileFormatOptions = settings;
        mCoreSettings.mFileFormatOptions = settings;
    }
}

// The flags are asked for at each record's own width. As the raster index is part of the
// comparison, a raster change also makes ChangeOutputSettings send the I/O mode again.
bool ClientCore::IsSameIoMode(const ChannelSettings& next, const ChannelSettings& live)
{
    return next.GetRasterId() == live.GetRasterId() &&
           next.GetIoModeFlags(next.GetWidth()) == live.GetIoModeFlags(live.GetWidth()) &&
           next.GetIoModeCode() == live.GetIoModeCode() && next.mPrecision == live.mPrecision;
}

bool ClientCore::SendIoMode(int jack, const ChannelSettings& settings)
{
    return mOmek.SetIoMode(jack, static_cast<int>(settings.GetIoModeFlags(settings.GetWidth())),
                           static_cast<int>(settings.GetIoModeCode()), settings.mPrecision);
}

// Returns whether the request differed from the live record, not whether something was sent: a
// forced call with an equal record commands the engine and still returns false.
bool ClientCore::ChangeOutputSettings(const ChannelSettings& output, bool& restart, bool& changed, bool force)
{
    // The transcode step below locks mMutex again on this thread, as do ChangeOutputRecord and
    // GetDisplayAspect, so the mutex has to be a recursive one.
    QMutexLocker lock(&mMutex);
    // Ingest follows the input in any case, playout only with mLock set, transcoding not at all.
    const bool lockToInput = !IsTranscodeMode() && (IsIngestMode() || output.mLock);
    // A reference, not a copy: every comparison with the old output has to come before mOutput is
    // assigned below.
    const ChannelSettings& live = mCoreSettings.mOutput;
    const ChannelSettings& input = mCoreSettings.mInput;
    const bool differs = !(output == live);
    // A locked output goes on even when the request equals the live record, as long as it differs
    // from the input; that is how a changed input reaches the output.
    if (!force && !differs && !(lockToInput && !(output == input)))
        return false;

    bool ok = true;
    bool engineChanged = false;
    ChannelSettings s = output;
    if (mOmek.IsConnected()) {
        s.SetRasterList(mRasterList);
        s.SnapAspect();
        if (lockToInput) {
            // The raster is taken over first, because the input's flags are then asked for at the
            // width s has with it.
            SelectRasterById(s, mRasterList, input.GetRasterId());
            s.SetFromIoMode(input.GetIoModeFlags(s.GetWidth()), input.GetIoModeCode(),
                            static_cast<std::int32_t>(input.mPrecision));
        }
        if (s.mFieldDominance != live.mFieldDominance)
            changed = true;
        // Nothing is sent for a timecode change here, but it counts as an engine change and so
        // leads to the restart request and the wait for the lock.
        if (s.mTimecodeMode != live.mTimecodeMode || s.mTimecodeType != live.mTimecodeType ||
            s.mTimecodeOffset != live.mTimecodeOffset)
            engineChanged = true;
        if (force || s.mPort != live.mPort) {
            mOmek.SetMainoutput(s.mPort);
            engineChanged = true;
        }
        const bool sendRaster = force || s.GetRasterId() != live.GetRasterId();
        if (sendRaster) {
            CLIENTCORE_LOG(QemCore::LogImportant, 0, "mOmek.SetRaster( mJackOut, output.GetRasterId() )",
                           "bc::ClientCore::ChangeOutputSettings");
            mOmek.SetRaster(mJackOut, s.GetRasterId());
            engineChanged = true;
        }
        // When a new raster has just been sent, a changed link mode alone does not trigger this
        // command; force sends both.
        if (force || (!sendRaster && s.mSdiLink != live.mSdiLink)) {
            if (!mOmek.SetIoSpeed(IoSpeedOfSdiLink(s.mSdiLink)))
                ok = false;
            engineChanged = true;
        }
        // A refused command only clears ok: the remaining steps still run, the settings are
        // stored, and in playout mode the user gets the message.
        if (force || !IsSameIoMode(s, live)) {
            if (!SendIoMode(mJackOut, s))
                ok = false;
            engineChanged = true;
        }
    }
    mCoreSettings.mOutput = s;
    if (!ok && IsPlayOutMode())
        Message(2, tr("Invalid output configuration"),
                tr("Playout is not possible with the requested output configuration.\nPlease verify SDI output- and "
                   "color mode settings of both channels of the video board."));
    if (differs) {
        if (!mApplyingSettings)
            emit SigLostPreset();
        // The output used for plain playout is remembered separately, so a change made while
        // ingesting or transcoding leaves it alone.
        if (IsPlayOutMode() && !IsTranscodeMode())
            mCoreSettings.mPlayoutOutput = mCoreSettings.mOutput;
    }
    // With force, the transcode record is checked once more against the output's raster, so this
    // has to come after mOutput is stored.
    ChangeTranscodeSettings(mCoreSettings.mTranscode, changed, force);
    if (engineChanged) {
        restart = true;
        WaitForSyncLock(kSyncLockWaitMs);
    }
    return differs;
}

// Shared by the record and transcode settings; live is the stored record that gets replaced.
// Without a connection the new record is stored as it came, with no raster check and without
// raising changed.
bool ClientCore::ChangeOutputRecord(RecordSettings& live, const RecordSettings& record, bool& changed, bool force,
                                    bool transcode)
{
    QMutexLocker lock(&mMutex);
    const bool differs = !(record == live);
    if (!force && !differs)
        return false;
    // The forced call from ChangeOutputSettings passes the live record itself as the new one, so
    // the work is done on a copy and written back at the end.
    RecordSettings p = record;
    if (mOmek.IsConnected()) {
        p.SetRasterList(mRasterList);
        p.mFileFormats = mFileFormats;
        // A recording follows the input's raster, a transcode the output's.
        const int reference = (transcode ? mCoreSettings.mOutput : mCoreSettings.mInput).GetRasterId();
        // A transcode record without a raster (index -1) takes the output's raster, as does one
        // whose raster does not fit. The scaling is then reset too, since it belonged to the
        // raster given up.
        const bool replace = (transcode && p.GetRasterId() == -1) || !p.GetCompatibleRasterIds(transcode).contains(reference);
        if (replace) {
            const auto found = mRasterList.rasters.find(reference);
            if (found != mRasterList.rasters.end())
                p.SetRaster(found->second);
            p.mScaling = ScalingSettings();
        }
        changed = true;
    }
    live = p;
    if (transcode && IsListMode() && IsBatchMode() && mPlaylist.GetCount() > 0) {
        // The current batch item gets its own copy, so later changes of the live transcode
        // settings do not reach it through this pointer.
        if (ClipParameter* item = mPlaylist.GetCurrentItem())
            item->mTranscodeSettings = std::make_shared<RecordSettings>(p);
    }
    // Emitted after the store, because GetDisplayAspect reads the aspect from the live records.
    emit SigAspectRatio(GetDisplayAspect());
    if (differs && !mApplyingSettings)
        emit SigLostPreset();
    return differs;
}

bool ClientCore::ChangeRecordSettings(const RecordSettings& record, bool& changed, bool force)
{
    QMutexLocker lock(&mMutex);
    return ChangeOutputRecord(mCoreSettings.mRecord, record, changed, force, false);
}

bool ClientCore::ChangeTranscodeSettings(const RecordSettings& record, bool& changed, bool force)
{
    QMutexLocker lock(&mMutex);
    return ChangeOutputRecord(mCoreSettings.mTranscode, record, changed, force, true);
}

bool ClientCore::ApplyVtrSettings(const VtrSettings& settings, bool& changed)
{
    QMutexLocker lock(&mMutex);
    if (settings == mCoreSettings.mVtr) {
        // With no device selected the engine's delay is set to zero even when the settings are
        // unchanged.
        if (mCoreSettings.mVtr.mDeviceIndex == -1)
            mOmek.SetVtrTimecodeDelay(0);
        return false;
    }
    mOmek.SetVtrTimecodeDelay(settings.GetCurrentDevice().mTcDelay);
    if (mOmek.IsConnected())
        changed = true;
    mCoreSettings.mVtr = settings;
    if (!mApplyingSettings)
        emit SigLostPreset();
    return true;
}

double ClientCore::GetDisplayAspect() const
{
    QMutexLocker lock(&mMutex);
    if (IsIngestMode()) {
        const ChannelSettings& input = mCoreSettings.mInput;
        // An unscaled recording shows the input's aspect; once the rasters differ, the aspect of
        // the recording counts.
        return input.GetRasterId() == mCoreSettings.mRecord.GetRasterId() ? input.mAspect
                                                                          : mCoreSettings.mRecord.GetAspect();
    }
    if (IsTranscodeMode())
        return mCoreSettings.mTranscode.GetAspect();
    return mCoreSettings.mOutput.mAspect;
}

// The order of the arguments matters: a is the configured raster and b the detected one, and only
// a may be a quad raster. An index below zero or missing from the list is not compatible.
bool ClientCore::IsRasterPairCompatible(const QemCore::RasterList& list, int a, int b)
{
    if (a < 0 || b < 0)
        return false;
    const auto ra = list.rasters.find(a);
    const auto rb = list.rasters.find(b);
    if (ra == list.rasters.end() || rb == list.rasters.end())
        return false;
    const QemCore::Raster& x = ra->second;
    const QemCore::Raster& y = rb->second;
    // Rates are compared in whole thousandths: 30000/1001 gives 29970 and 30 gives 30000, so these
    // two do not match.
    if (static_cast<long long>(x.fps * 1000.0) != static_cast<long long>(y.fps * 1000.0))
        return false;
    const bool quad = x.name.compare(0, 7, "QUADSDI") == 0;
    // Each single link of a quad raster carries half the width and height, so a configured
    // 3840x2160 matches a detected 1920x1080.
    const int factor = quad ? 2 : 1;
    if (x.width != y.width * factor || x.height != y.height * factor)
        return false;
    // Different modes pass as long as neither is 1: 0 with 2 is accepted, 1 with 2 is not.
    return x.fmode == y.fmode || (x.fmode != 1 && y.fmode != 1);
}

}  // namespace bc

namespace bc {

// Writes the engine's state straight into the live input, with no comparison and no preset signal.
// A failed I/O mode query or a negative audio input leaves the old value in place.
void ClientCore::ReadInputSettings()
{
    QMutexLocker lock(&mMutex);
    ChannelSettings& input = mCoreSettings.mInput;
    SelectRasterById(input, input.GetRasterList(), mOmek.GetRaster(mJackIn));
    int colorspace = 0, sampling = 0, precision = 0;
    if (mOmek.GetIoMode(mJackIn, colorspace, sampling, precision))
        input.SetFromIoMode(static_cast<std::uint32_t>(colorspace), static_cast<std::uint32_t>(sampling), precision);
    const int audioInput = mOmek.GetAudioInput(mJackIn);
    if (audioInput >= 0)
        input.mAudioType = audioInput;
}

void ClientCore::ReadOutputSettings()
{
    QMutexLocker lock(&mMutex);
    ChannelSettings& output = mCoreSettings.mOutput;
    SelectRasterById(output, output.GetRasterList(), mOmek.GetRaster(mJackOut));
    int colorspace = 0, sampling = 0, precision = 0;
    if (mOmek.GetIoMode(mJackOut, colorspace, sampling, precision))
        output.SetFromIoMode(static_cast<std::uint32_t>(colorspace), static_cast<std::uint32_t>(sampling), precision);
    const int port = mOmek.GetMainoutput(mJackOut);
    if (port >= 0)
        output.mPort = port;
    const int speed = mOmek.GetIoSpeed(mJackOut);
    // Speeds 2 and 3 name their link directly. Any other value is decided by the record: 3 for a
    // dual link raster or a mode above 0, otherwise 0. The raster therefore has to be read before
    // this.
    if (speed == 2)
        output.mSdiLink = 1;
    else if (speed == 3)
        output.mSdiLink = 2;
    else
        output.mSdiLink = (output.IsDualLinkRaster(output.GetRasterId()) || output.mMode > 0) ? 3 : 0;
    // Field stepping needs two fields per frame. The mode is saved before the bit is cleared,
    // because OnModeChanged is told the previous one.
    if (IsFieldStepMode() && output.GetFieldsPerFrame(output.GetRasterId()) != 2) {
        const Mode_t before = GetMode();
        mCoreSettings.mMode &= ~static_cast<Mode_t>(ModeFieldStep);
        OnModeChanged(before);
    }
}

void ClientCore::ReadBackSettings()
{
    QMutexLocker lock(&mMutex);
    if (mOmek.IsConnected()) {
        // Without a finished input detection the engine is parked on its
        // idle thread again before anything is read back.
        if (!mOmek.WaitForInputDetection())
            mOmek.DummyThread(IsPlayOutMode() && !mOmek.mTranscodeMode ? mSlotDummy : mSlotRecord, true);
        ReadOutputSettings();
        ReadInputSettings();
    }
    // Also runs without a connection, then reporting the stored settings.
    EmitSettingsAndState();
}

// Reads from the engine on each call and leaves the live settings untouched.
SyncSettings ClientCore::ReadSyncSettings()
{
    QMutexLocker lock(&mMutex);
    SyncSettings sync;
    sync.mVideoSync = mOmek.GetVideoSync(mSyncJack);
    mOmek.GetVideoSyncDelay(mSyncJack, sync.mVideoSyncHDelay, sync.mVideoSyncVDelay);
    sync.mSyncOut = mOmek.GetSyncout(mSyncJack);
    mOmek.GetSyncoutDelay(mSyncJack, sync.mSyncOutHDelay, sync.mSyncOutVDelay);
    return sync;
}

// Without a connection the answer is false, which makes ActivateRecord refuse the recording for
// want of a valid input signal.
bool ClientCore::IsInputSignalMatching()
{
    QMutexLocker lock(&mMutex);
    if (!mOmek.IsConnected())
        return false;
    DetectInputSignalInternal();
    // Detection runs twice and only this second result is used; a negative one counts as no match.
    const int detected = DetectInputSignalInternal();
    const ChannelSettings& input = mCoreSettings.mInput;
    return IsRasterPairCompatible(input.GetRasterList(), input.GetRasterId(), detected);
}

void ClientCore::EnforceDestructiveOmekAndDriverAudioQueueReset()
{
    QMutexLocker lock(&mMutex);
    const ChannelSettings input = mCoreSettings.mInput;
    // Declared after the lock, the helper is destroyed before mMutex is released, so its whole
    // lifetime lies under the lock.
    EnforceAudioInputHelper helper(&mOmek, mAudioJack, input.mAudioType, mSleep);
    helper.DumpWaitTime();
}

}  // namespace bc
