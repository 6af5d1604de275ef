// The clip slots of the channel worker: open a clip for playout, create the
// record clip, replace the playout, record or transform clip, set in and out
// points and the record timecode offset, and switch the options that need
// the engine channel rebuilt (dynamic playlist control, stereoscopic eye,
// tile position).
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/worker/ClientCoreLog.h"

#include <algorithm>

namespace bc {

// Puts a new clip, range or option into the channel's context and then brings the engine in line
// with it. The setters store their clip in any mode, reopen only when connected and in a mode that
// uses it, and send their signal either way. OnOpenClip and OnCreateClip go further: they activate
// playout or recording and close the slots when that fails. A new range or timecode offset can
// lead back to OnCreateClip, which sets up the record clip again.
void ClientCore::OnOpenClip(const ClipParameter& given)
{
    CheckOnChannelThread(mCtx);
    // A copy: the caller's clip may be the channel's own.
    const ClipParameter clip = given;
    // Compared before the assignment below, which overwrites the old names.
    const bool videoChanged = clip.GetVideoName(0) != mCtx.playoutClip.GetVideoName(0);
    const bool audioChanged = clip.GetAudioName(0) != mCtx.playoutClip.GetAudioName(0);
    mCtx.playoutClip = clip;

    // The source's metadata; the answer arrives through Slot_OnBrowsedTo.
    if (!ContentPort::Current().BrowseTo(clip.GetVideoName(0), mTransformer.ServerPeerId())) {
        // A failed query is only reported; the clip is still opened, without its metadata.
        CLIENTCORE_LOG(QemCore::LogError, 0, "BrowseTo() failed.", "bc::ClientCore::OnOpenClip");
        Message(2, tr("Meta data"), tr("Cannot query meta data for source clip."));
        PlaylistError(QStringLiteral("Internal server error. CMS browse to failed."));
    }
    mCtx.playoutClip.mMonoChannel = false;
    if (videoChanged || audioChanged) {
        // New files no longer belong to the current playlist item: its index is kept as the
        // previous one and -1 means that no item is current.
        mCtx.playlist.mPreviousIndex = mCtx.playlist.mCurrentIndex;
        mCtx.playlist.mCurrentIndex = -1;
        mCtx.playoutClip.UpdateClipNameFromFiles();
        mCtx.playoutClip.mDescription.clear();
    }
    ClipParameter& c = mCtx.playoutClip;
    // Opening the same files again without an auto flag skips this block, so position, in and out
    // points and link offset stay as the caller gave them.
    if (videoChanged || audioChanged || c.mVideoAutoEnable || c.mAudioAutoEnable) {
        c.mFrame = static_cast<std::int32_t>(c.GetStartIndex(true));
        c.mUserStartIndex = -1;
        c.mUserStopIndex = -1;
        c.mLinkOffset = 0;
        // The range is dropped for new video, or for new audio on a clip without video. Example: a
        // new audio file for a clip whose video is present keeps speed, in and out points.
        if ((videoChanged && c.mVideoAutoEnable) ||
            (audioChanged && c.mAudioAutoEnable && !c.mVideoEnabled && !c.mVideoPresent)) {
            c.mSpeed = 1.0;
            c.mFrame = static_cast<std::int32_t>(c.GetStartIndex(true));
            c.mVideoInpoint = -1;
            c.mVideoOutpoint = -1;
            mCtx.settings.mGenericTcOffset = -1;
        }
        // Routing made for the previous audio file falls back to the defaults of a fresh clip,
        // except in this one mode.
        if (audioChanged && !IsPaWMode())
            c.mAudioRouting = ClipParameter().mAudioRouting;
    }
    mCtx.speed = 0.0;
    mCtx.running = false;
    mCtx.recording = false;
    emit SigState();
    // Without a connection the clip stays stored in the context and only the slots are closed.
    if (!IsConnected()) {
        CloseSlots();
        return;
    }
    // The transform has to be set up before playout is activated, since it belongs to the clip
    // about to be opened.
    if (IsTranscodeMode())
        mTransformer.SetupTransform(false);
    if (mPlayout.ActivatePlayout())
        emit SigClipChanged();
    else
        CloseSlots();
}

void ClientCore::OnCreateClip(const ClipParameter& clip, const RecordSettings& settings, int index,
                              OmekTcType tcType)
{
    CheckOnChannelThread(mCtx);
    // Stored before the settings and the activation, which work on the channel's own clip. Callers
    // that hand in the channel's clip or record settings pass copies, so that these writes do not
    // change the arguments.
    mCtx.recordClip = clip;
    bool changed = false;
    mSetup.ChangeRecordSettings(settings, changed, true);
    if (IsConnected() && ActivateRecord(index, tcType))
        emit SigRecordClipChanged();
    else
        CloseSlots();
    // In ingest only an item still to be recorded follows the record clip:
    // a recorded item keeps the clip it got.
    UpdateCurrentPlaylistItem();
}

void ClientCore::OnSetPlayoutClip(const ClipParameter& clip)
{
    CheckOnChannelThread(mCtx);
    mCtx.playoutClip = clip;
    // Transcoding and list playout do not play this clip, so there it is only stored. Where it is
    // used, the play state is reset before the reopen.
    if (IsConnected() && IsPlayOutMode() && !IsTranscodeMode() && !IsListMode()) {
        mPlayout.ResetPlayState();
        Reopen();
    }
    emit SigPlayoutClipChanged();
}

void ClientCore::OnSetRecordClip(const ClipParameter& clip)
{
    CheckOnChannelThread(mCtx);
    mCtx.recordClip = clip;
    if (IsConnected() && IsIngestMode()) {
        mPlayout.ResetPlayState();
        Reopen();
    }
    emit SigRecordClipChanged();
}

void ClientCore::OnSetTranscodeClip(const ClipParameter& clip)
{
    CheckOnChannelThread(mCtx);
    mCtx.transcodeClip = clip;
    if (IsConnected() && IsTranscodeMode() && !IsListMode()) {
        mPlayout.ResetPlayState();
        Reopen();
    }
    emit SigTranscodeClipChanged();
}

void ClientCore::OnSetInOutPoint(int in, int out, bool internalTc)
{
    CheckOnChannelThread(mCtx);
    const bool playout = IsPlayOutMode();
    const bool listPlayout = playout && IsListMode();
    ClipParameter& c = playout ? mCtx.playoutClip : mCtx.recordClip;
    // Measured before the points change, because the VTR area needs the old length at the end.
    // Example: in 100, no out point and a duration of 500 give 400; an unset in point counts as 0.
    const int oldLength = listPlayout ? mCtx.playlist.GetRegionDuration()
                                      : static_cast<int>(std::max<std::int64_t>(c.mVideoOutpoint >= 0 ? c.mVideoOutpoint
                                                                                                       : c.GetDuration(),
                                                                                0) -
                                                         std::max(c.mVideoInpoint, 0));
    const ChannelSettings& side = IsIngestMode() ? mCtx.settings.mInput : mCtx.settings.mOutput;
    // External timecode points become frame numbers. With an offset of 1000, point 1250 becomes
    // frame 250; an unset point, or any point while the offset is unset, becomes -1.
    if (!internalTc && side.mTimecodeType == 2) {
        const std::int64_t offset = mCtx.settings.mGenericTcOffset;
        const auto toFrame = [offset](int point) {
            return point < 0 || offset < 0 ? -1 : static_cast<int>(point - offset);
        };
        in = toFrame(in);
        out = toFrame(out);
    }
    if (listPlayout) {
        mCtx.playlist.SetRegion(in, out);
        emit SigPlaylistChanged();
    } else {
        c.mVideoInpoint = in;
        // An out point not after the in point falls back to the duration.
        c.mVideoOutpoint = out >= 0 && out <= in ? static_cast<std::int32_t>(c.GetDuration()) : out;
        if (playout) {
            // The range is put in order first, then the lengths follow from it, and only then does
            // the playlist item take over the result.
            c.NormalizeVideoRange();
            c.AdjustLengths(mCtx.settings.mOutput.GetFrameRate(), mCtx.settings.mOutput.mAudioSampleRate);
            mPlayout.UpdatePlaylistItemFromClip();
        } else if (IsMasterMode() && !mCtx.running) {
            // Nothing is being recorded yet, so the record clip is created anew with the new
            // range.
            OnCreateClip(ClipParameter(mCtx.recordClip), RecordSettings(mCtx.settings.mRecord), -1, OmekTcType(6));
        } else if (IsMasterMode()) {
            // A running recording is not created again; only its length changes. In 100 and out
            // 350 give 250 frames.
            mPlayout.SetRunningRecordLength(out - in);
        } else if (IsSlaveMode()) {
            c.NormalizeVideoRange();
        }
    }
    mVtr.AdjustInOutToLength(oldLength);
    emit SigClipChanged();
}

void ClientCore::OnSetTcOffset(int tcOffset)
{
    CheckOnChannelThread(mCtx);
    // The offset is stored only for an ingest with this input timecode type; otherwise the value
    // is dropped and clients just get the signal.
    if (IsIngestMode() && mCtx.settings.mInput.mTimecodeType == 1) {
        mCtx.settings.mRecord.mTimecodeOffset = tcOffset;
        OnCreateClip(ClipParameter(mCtx.recordClip), RecordSettings(mCtx.settings.mRecord), -1, OmekTcType(6));
    }
    emit SigClipChanged();
}

void ClientCore::OnSetFlowMode(bool enable)
{
    CheckOnChannelThread(mCtx);
    const Mode_t oldMode = GetMode();
    if (!IsConnected())
        return;
    // The engine setup holds the opposite sense, so the wish is inverted.
    mCtx.SetEngineSetup(&EngineSetup::mFlowDisabled, !enable);
    mSetup.SetupEngineChannel(!UsesInput());
    Reopen();
    // Read back after the reopen: the message tells what the engine now does, which may differ
    // from what was asked for.
    const bool flow = mCtx.omek.GetSetup().mFlowMode;
    Message(0, tr("Option"),
            tr("Dynamic playlist control %1.").arg(flow ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED")));
    mSetup.ModeChanged(oldMode);
    emit SigClipChanged();
    emit SigState();
}

void ClientCore::OnChangeS3DMode(OmekConnection::S3DMode mode)
{
    CheckOnChannelThread(mCtx);
    // The clip is opened again only if the transform area reports a change.
    if (mTransformer.ChangeS3DMode(mode))
        Reopen();
}

void ClientCore::OnChangeTilePosition(OmekConnection::eTilePosition position)
{
    CheckOnChannelThread(mCtx);
    if (mTransformer.ChangeTilePosition(position))
        Reopen();
}

}  // namespace bc
