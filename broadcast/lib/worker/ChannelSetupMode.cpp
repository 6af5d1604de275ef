// The mode word steps of a channel and the settings changes that take a
// whole record set: a new mode word is resolved, corrected and compared
// with the old one, the slave's raster follows a new remote role and the
// engine channel is set up again for the new word; a complete settings set
// is taken over record by record, with one re-initialisation and one
// restart at most.
#include "broadcast/lib/worker/ChannelSetup.h"

#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"

namespace bc {

// The fixed corrections of a stored mode word, in the order they apply.
void ChannelSetup::CorrectModeWord(Mode_t old, int protocol)
{
    Q_UNUSED(old);
    Mode_t& m = mCtx.settings.mMode;
    // The test reads the word through a reference, so each correction sees the bits as the earlier
    // ones left them; that makes their order matter.
    const auto has = [&m](Mode_t bit) { return (m & bit) != 0; };
    if (has(ChannelMode::Ingest) && has(ChannelMode::MosControl))
        ChannelMode::ClearBits(m, ChannelMode::MosControl);
    if (has(ChannelMode::Transcode) && has(ChannelMode::MosControl))
        ChannelMode::ClearBits(m, ChannelMode::MosControl);
    // Protocol 1 is the only one under which a slave keeps MOS control.
    if (has(ChannelMode::Slave) && has(ChannelMode::MosControl) && protocol != 1)
        ChannelMode::ClearBits(m, ChannelMode::MosControl);
    // MOS control wins over Betacard only if it survived the steps above: with Ingest, MosControl
    // and Betacard set, MosControl has already gone and Betacard stays.
    if (has(ChannelMode::Betacard) && has(ChannelMode::MosControl))
        ChannelMode::ClearBits(m, ChannelMode::Betacard);
    // MOS control works on a list, so clip mode is exchanged for list mode rather than just
    // cleared.
    if (has(ChannelMode::MosControl) && has(ChannelMode::Clip)) {
        ChannelMode::ClearBits(m, ChannelMode::Clip);
        m |= ChannelMode::List;
    }
    if (has(ChannelMode::Transcode) && has(ChannelMode::VtrControl)) {
        ChannelMode::ClearBits(m, ChannelMode::VtrControl);
        m |= ChannelMode::OstrelControl;
    }
}

// Tells the engine client the output's size, pixel aspect and scaling mode. Only a VDCP slave uses
// them; for other modes five zeros are sent, so that values from an earlier slave session do not
// remain.
void ChannelSetup::SendAztOptions()
{
    if (!mCtx.omek.IsConnected())
        return;
    if (!(mCtx.IsSlaveMode() && mCtx.IsVdcpMode())) {
        mCtx.omek.WithClient([](OmekClient& c) { return c.SetAztOptions(0, 0, 0, 0, 0); });
        return;
    }
    const ChannelSettings& output = mCtx.settings.mOutput;
    const int width = output.GetWidth();
    const int height = output.GetHeight();
    const double aspect = output.mAspect;
    int aspectX = 0, aspectY = 0;
    // The pixel aspect is derived from the display aspect as an unreduced fraction. 720x576 at 4:3
    // gives 576*4 = 2304 over 720*3 = 2160, which is 16:15; 1920x1080 at 16:9 gives 17280 over
    // 17280, square pixels. The narrow ranges accept rounded values such as 1.33 and 1.78.
    if (aspect >= 1.33 && aspect <= 1.34) {
        aspectX = height * 4;
        aspectY = width * 3;
    } else if (aspect >= 1.77 && aspect <= 1.78) {
        aspectX = height * 16;
        aspectY = width * 9;
    } else {
        aspectX = output.GetPixelAspectNumerator();
        aspectY = output.GetPixelAspectDenominator();
    }
    const ScalingSettings& scaling = output.mScaling;
    // 0 means no scaling, 1 fit and 2 crop with the aspect ratio kept; without keeping it, fit and
    // crop both become 3.
    int mode = 0;
    if (scaling.mAutoScale == ScalingSettings::Crop)
        mode = scaling.mKeepOriginalAspectRatio ? 2 : 3;
    else if (scaling.mAutoScale == ScalingSettings::Fit)
        mode = scaling.mKeepOriginalAspectRatio ? 1 : 3;
    mCtx.omek.WithClient([&](OmekClient& c) { return c.SetAztOptions(width, height, aspectX, aspectY, mode); });
}

// First of the mode steps. The requested word is written to the settings at once, because the mode
// queries below have to answer for the new word and not for the old one.
void ChannelSetup::ResolveModeWord(Mode_t mode, Mode_t old, int protocol)
{
    Mode_t& m = mCtx.settings.mMode;
    m = ChannelContext::EffectiveMode(mode);
    if (mCtx.IsSlaveMode()) {
        // The quick check (engine connection, a VDCP output path) asks no
        // content system on the channel thread.
        QemCore::Message message;
        if (!IsSlaveModePossible(m, message, false)) {
            emit mCtx.notices.SigMessage(QemCore::MessageDialogHelper(message.GetType(), message.GetCaption(),
                                                                      message.GetText(), 1, 0, 0, 0, 0));
            // A refused slave request does not stop the mode change: the user gets the message and
            // the rest of the word is applied without the slave bit.
            ChannelMode::ClearBits(m, ChannelMode::Slave);
        } else if (mCtx.IsVdcpMode() && mCtx.IsListMode()) {
            // A VDCP slave plays single clips, so a list request becomes a clip request.
            ChannelMode::ClearBits(m, ChannelMode::List);
            m |= ChannelMode::Clip;
        }
    }
    // The bits may have changed since the first call, so the effective word is worked out again
    // before the fixed corrections, which come last.
    m = ChannelContext::EffectiveMode(m);
    CorrectModeWord(old, protocol);
}

// Compares the stored word with the old one and notes what the following steps have to do. It must
// run before RestartChannelForMode, which overwrites the engine setup flags compared here. The
// word is still adjusted on the way, so later comparisons see the adjusted bits.
ChannelSetup::ModeChange ChannelSetup::CompareModeWords(Mode_t old, bool initialSetup, bool reloadClip)
{
    Mode_t& m = mCtx.settings.mMode;
    ModeChange change;
    change.old = old;
    const Mode_t low4 = 0xF;
    change.direction = ChannelMode::BitsChanged(old, m, low4);
    // A slave is always put under OSTREL control. A master in play-out is put there on a new
    // direction, at initial setup or when the list bit changes, but otherwise keeps a VTR control
    // the user chose.
    if (mCtx.IsSlaveMode() || (mCtx.IsPlayOutMode() && (change.direction || initialSetup))) {
        ChannelMode::ClearBits(m, ChannelMode::VtrControl);
        m |= ChannelMode::OstrelControl;
    }
    change.list = mCtx.IsPlayOutMode() && (initialSetup || ChannelMode::BitsChanged(old, m, ChannelMode::List));
    if (mCtx.IsMasterMode() && mCtx.IsPlayOutMode() && change.list) {
        ChannelMode::ClearBits(m, ChannelMode::VtrControl);
        m |= ChannelMode::OstrelControl;
    }
    if (mCtx.IsPlayOutMode() && mCtx.IsVtrControlMode() && mCtx.IsAutoEditMode() && mCtx.IsBetacardMode())
        ChannelMode::ClearBits(m, ChannelMode::Betacard);

    change.remoteRole = ChannelMode::BitsChanged(old, m, 0x30);
    const bool protocolChanged = ChannelMode::BitsChanged(old, m, 0xC0);
    change.editMode = ChannelMode::BitsChanged(old, m, 0xF000);
    // The engine's own flags are compared with what the mode now calls for, so an engine set up
    // for something else is restarted even when old and new word are equal.
    const bool inputSideChanged = mCtx.omek.GetSetup().mTranscodeMode != mCtx.IsInputActive();
    const bool engineFlagsDiffer =
        mCtx.omek.GetSetup().mSlaveMode != (mCtx.IsSlaveMode() && !mCtx.IsPaWMode()) || mCtx.omek.GetSetup().mRecordMode != mCtx.IsIngestMode();
    change.connected = mCtx.omek.IsConnected();
    change.restartChannel = change.connected &&
                            (ChannelMode::BitsChanged(old, m, ChannelMode::MultiDeviceFlow) || change.direction || change.remoteRole ||
                             (protocolChanged && mCtx.IsSlaveMode()) || inputSideChanged || engineFlagsDiffer);
    // A requested reload, a list change or the initial setup is reason enough to load the clip
    // again, even where the engine channel stays as it is.
    change.reload = reloadClip || change.list || initialSetup;
    if (!change.reload && change.restartChannel)
        change.reload = mCtx.IsSlaveMode() || !(mCtx.IsPlayOutMode() && mCtx.IsVtrControlMode());
    return change;
}

// Lets the input raster follow the remote role. A slave in play-out runs its input on the output's
// raster, and the channel gets its former input raster back when it leaves slave mode.
void ChannelSetup::ApplyRemoteRoleChange(const ModeChange& change)
{
    // This reset runs on each call in VDCP slave mode, before the test for a role change, so a
    // slave starts with no clip, no current item and no timecode offset.
    if (mCtx.IsSlaveMode() && mCtx.IsVdcpMode()) {
        mCtx.settings.mGenericTcOffset = 0;
        mCtx.playoutClip = ClipParameter();
        mCtx.playlist.SetCurrentIndex(-1);
    }
    if (!change.remoteRole)
        return;
    mRecorder.SetSlaveRecPreset(-1);
    if (mCtx.IsSlaveMode()) {
        const int inputRaster = mCtx.settings.mInput.GetRasterId();
        const int outputRaster = mCtx.settings.mOutput.GetRasterId();
        // The old raster is remembered only when it really is replaced; with equal rasters there
        // is nothing to restore later.
        if (inputRaster != outputRaster && mCtx.IsPlayOutMode()) {
            mSavedInputRaster = inputRaster;
            ChannelSettings input = mCtx.settings.mInput;
            input.SetRaster(mCtx.settings.mOutput.GetRaster());
            // The flags raised by the input step can be dropped, because a changed remote role
            // already makes a connected channel restart.
            bool restart = false, changed = false;
            ChangeInputSettings(input, restart, changed, false);
        }
        if (mCtx.IsVdcpMode())
            CLIENTCORE_LOG(QemCore::LogWarning, 0, "bc::ClientCore::PrepareVdcpSlave is not available yet",
                           "bc::ClientCore::PrepareVdcpSlave");
    } else {
        if (mCtx.IsPlayOutMode() && mSavedInputRaster != -1) {
            ChannelSettings input = mCtx.settings.mInput;
            const auto found = mCtx.rasterList.rasters.find(mSavedInputRaster);
            // If the saved raster has left the list, the input keeps the one it has.
            if (found != mCtx.rasterList.rasters.end())
                input.SetRaster(QString::fromStdString(found->second.name));
            bool restart = false, changed = false;
            ChangeInputSettings(input, restart, changed, false);
        }
        if (mCtx.IsVdcpMode())
            mCtx.omek.CloseSlot(mCtx.engineSlots.proxy);
        // Cleared outside play-out as well, so that a later role change cannot bring back an
        // outdated raster.
        mSavedInputRaster = -1;
    }
}

// Carries out what CompareModeWords decided: the flags of the new word go into the engine setup
// and the channel is set up again. It also raises change.reload for the caller, who loads the
// clip.
void ChannelSetup::RestartChannelForMode(ModeChange& change)
{
    const Mode_t m = mCtx.settings.mMode;
    if (change.restartChannel) {
        EngineSetup setup = mCtx.omek.GetSetup();
        setup.mFlowMultiDevice = (m & ChannelMode::MultiDeviceFlow) != 0;
        setup.mRecordMode = mCtx.IsIngestMode();
        setup.mSlaveMode = mCtx.IsSlaveMode() && !mCtx.IsPaWMode();
        setup.mVdcpMode = mCtx.IsVdcpMode();
        setup.mTranscodeMode = mCtx.IsInputActive();
        // SetupEngineChannel starts from the engine's current setup, so the new flags have to be
        // applied before it is called.
        mCtx.omek.ApplySetup(setup);
        // The output side is used only when the channel neither ingests nor has its input active.
        SetupEngineChannel(!mCtx.IsIngestMode() && !mCtx.IsInputActive());
        change.reload = true;
    }
    // Two changes need the clip loaded again without a channel restart: batch switched in a
    // transcode list, and Betacard switched while the engine is in flow mode.
    if ((mCtx.IsTranscodeMode() && mCtx.IsListMode() && ChannelMode::BitsChanged(change.old, m, ChannelMode::Batch)) ||
        (mCtx.omek.GetSetup().mFlowMode && ChannelMode::BitsChanged(change.old, m, ChannelMode::Betacard)))
        change.reload = true;
}

// Takes over the whole set in one pass. The steps only collect what they need, and the end acts on
// it once: reinit leads to a restart and a restart to a reload. False means the set was equal and
// nothing was done; initialSetup skips that test and forces the steps that take a force flag.
bool ChannelSetup::ApplyCoreSettings(const CoreSettings& settings, bool initialSetup, bool& reload)
{
    bool reinit = false, restart = false;
    const bool connected = mCtx.omek.IsConnected();
    CoreSettings& live = mCtx.settings;
    if (!initialSetup && settings == live)
        return false;
    // Stored ahead of the re-initialisation, which reads it as the first frame for timecode type
    // 2.
    if (settings.mGenericTcOffset != live.mGenericTcOffset) {
        live.mGenericTcOffset = settings.mGenericTcOffset;
        reinit = true;
    }
    live.mPlayoutOutput = settings.mPlayoutOutput;
    // For input and output the restart flag is bound to reinit, since a new rate or timecode base
    // needs the channel set up again and not just restarted.
    ChangeInputSettings(settings.mInput, reinit, reload, initialSetup);
    ChangeOutputSettings(settings.mOutput, reinit, reload, initialSetup);

    ApplyVtrSettings(settings.mVtr, restart);
    // Stored directly instead of through ChangeVdcpSettings, which would set up the engine channel
    // at once and so once more than needed.
    if (!(settings.mVdcp == live.mVdcp)) {
        mCtx.SetEngineSetup(&EngineSetup::mVdcpSettings, settings.mVdcp);
        live.mVdcp = settings.mVdcp;
        reinit |= connected;
    }
    if (!(settings.mMos == live.mMos)) {
        live.mMos = settings.mMos;
        emit mCtx.notices.SigMOSSettingsChanged(live.mMos);
    }
    ChangeProxySettings(settings.mProxy, restart);
    ChangeIngestSettings(settings.mIngest, restart);
    live.mPlayout = settings.mPlayout;
    live.mTransform = settings.mTransform;
    live.mInOut = settings.mInOut;
    ChangeStillSettings(settings.mStill, restart);
    bool gangRestart = false;
    reinit |= ChangeGangSettings(settings.mGang, gangRestart) && connected;
    bool recordChanged = false;
    const bool recordDiffers = ChangeRecordSettings(settings.mRecord, recordChanged, initialSetup);
    const bool transcodeDiffers = ChangeTranscodeSettings(settings.mTranscode, recordChanged, initialSetup);
    // Record and transcode differences call for a reload only while connected; the initial setup
    // always does.
    reload |= initialSetup || (connected && (recordDiffers || transcodeDiffers));
    ChangeZoomSettings(settings.mZoom, restart);
    live.mStorageCapacity = settings.mStorageCapacity;
    // The assignment with |= makes the call even when restart is already true; a short-circuiting
    // || would skip the store.
    restart |= Store(&CoreSettings::mNamePathOptions, settings.mNamePathOptions);
    // The result is left unused: new file format options are stored without a restart.
    StoreCopied(&EngineSetup::mFileFormatOptions, &CoreSettings::mFileFormatOptions, settings.mFileFormatOptions);
    // The new metadata is merged into the stored one and the outcome compared, so a set that adds
    // nothing causes no restart.
    ExtMetadataSettings merged = live.mExtMetadata;
    merged.Merge(settings.mExtMetadata);
    if (!(merged == live.mExtMetadata)) {
        live.mExtMetadata = merged;
        restart = true;
    }
    restart |= StoreCopied(&EngineSetup::mCodecMpeg2, &CoreSettings::mCodecMpeg2, settings.mCodecMpeg2);
    ChangeCodecConfigJpeg2000(settings.mCodecJpeg2000, restart, reinit);
    restart |= StoreCopied(&EngineSetup::mCodecH264, &CoreSettings::mCodecH264, settings.mCodecH264);
    restart |= StoreCopied(&EngineSetup::mCodecMov, &CoreSettings::mCodecMov, settings.mCodecMov);
    restart |= StoreCopied(&EngineSetup::mCodecAs11, &CoreSettings::mCodecAs11, settings.mCodecAs11);
    if (reinit) {
        QemCore::Log(QemCore::LogImportant, 0, "core", "OnChangeCoreSettings() Reinit mOmek", __FILE__, __LINE__,
                     "bc::ClientCore::OnChangeCoreSettings", 0);
        // The side is chosen from the engine's own flags, not from the mode word: output unless it
        // records or transcodes.
        SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
        restart = true;
    }
    if (restart) {
        QemCore::Log(QemCore::LogImportant, 0, "core", "OnChangeCoreSettings() Restart mOmek", __FILE__, __LINE__,
                     "bc::ClientCore::OnChangeCoreSettings", 0);
        mCtx.omek.Restart(-1);
        reload = true;
    }
    return true;
}

// Without a connection nothing is sent or kept and the result is false, so the caller has to offer
// the settings again later.
bool ChannelSetup::ChangeSyncSettings(const SyncSettings& settings)
{
    // The sync settings live in the engine: only what differs from its
    // values is sent.
    bool changed = false;
    if (mCtx.omek.IsConnected()) {
        const SyncSettings live = ReadSyncSettings();
        if (settings.mVideoSync != live.mVideoSync) {
            mCtx.omek.SetVideoSync(mCtx.engineSlots.jackOut, settings.mVideoSync);
            changed = true;
        }
        // Horizontal and vertical delay travel in one call, so a change of either sends both.
        if (settings.mVideoSyncHDelay != live.mVideoSyncHDelay || settings.mVideoSyncVDelay != live.mVideoSyncVDelay) {
            mCtx.omek.SetVideoSyncDelay(mCtx.engineSlots.jackOut, settings.mVideoSyncHDelay, settings.mVideoSyncVDelay);
            changed = true;
        }
        if (settings.mSyncOut != live.mSyncOut) {
            mCtx.omek.SetSyncout(settings.mSyncOut);
            changed = true;
        }
        if (settings.mSyncOutHDelay != live.mSyncOutHDelay || settings.mSyncOutVDelay != live.mSyncOutVDelay) {
            mCtx.omek.SetSyncoutDelay(mCtx.engineSlots.jackOut, settings.mSyncOutHDelay, settings.mSyncOutVDelay);
            changed = true;
        }
    }
    LostPresetUnlessApplying(changed);
    return changed;
}

// Applies the VDCP record alone, outside a full settings change. The engine channel is set up
// here, but the restart is left to the caller through the flag, which is raised only while
// connected.
bool ChannelSetup::ChangeVdcpSettings(const VDCPSettings& settings, bool& restart)
{
    const VDCPSettings& live = mCtx.settings.mVdcp;
    // These four fields decide whether there is a change; if so, the whole record is taken over.
    const bool changed = settings.mOutputPath != live.mOutputPath ||
                         settings.mSimplifiedClipName != live.mSimplifiedClipName ||
                         settings.mNoTimecodeDelay != live.mNoTimecodeDelay || settings.mStillOnCue != live.mStillOnCue;
    if (changed) {
        // Goes into the engine setup first, because SetupEngineChannel below builds on that setup.
        mCtx.SetEngineSetup(&EngineSetup::mVdcpSettings, settings);
        mCtx.settings.mVdcp = settings;
        LostPresetUnlessApplying(true);
        if (mCtx.omek.IsConnected()) {
            SetupEngineChannel(!mCtx.omek.GetSetup().mRecordMode && !mCtx.omek.GetSetup().mTranscodeMode);
            restart = true;
        }
    }
    return changed;
}

// To be called once the new word is stored, since the log line reads it back through GetMode.
// Words are padded to eight hex digits: 0x21 appears as 0x00000021.
void ChannelSetup::ModeChanged(Mode_t oldMode)
{
    const QString text = QStringLiteral("Mode changed: 0x%1 -> 0x%2")
                             .arg(oldMode, 8, 16, QLatin1Char('0'))
                             .arg(mCtx.GetMode(), 8, 16, QLatin1Char('0'));
    CLIENTCORE_LOG(QemCore::LogImportant, 0, text.toUtf8().constData(), "bc::ClientCore::OnModeChanged");
    emit mCtx.notices.SigModeChanged();
}

}  // namespace bc
