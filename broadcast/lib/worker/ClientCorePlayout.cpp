// Playout activation: the clip or the playlist the user chose is checked
// against its files and loaded into the engine, into the playback slot that
// is not playing (so the previous clip plays on until the new one runs) or,
// with dynamic playlist control, into the engine's flow playlist in place.
// Reopen is the common follow-up of the command slots: it brings the engine
// in line with the current mode, clip and playlist.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace bc {

namespace {

// A failed media file, listed once.
void AddFailed(QStringList& failed, const QString& kind, const QStringList& names)
{
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const QString entry = kind + name;
        if (!failed.contains(entry))
            failed.append(entry);
    }
}

bool RoutesAudio(const ClipParameter& clip)
{
    return clip.mAudioRouting.GetActiveOutputMask() != 0;
}

// What a checked clip plays: video that is enabled and was found, audio
// outputs that are active and fed from channels that were found.
bool PlaysVideo(const ClipParameter& clip)
{
    return clip.mVideoEnabled && clip.mVideoPresent;
}

bool PlaysAudio(const ClipParameter& clip)
{
    return RoutesAudio(clip) && clip.mAudioChannelMask != 0;
}

}  // namespace

bool ClientCore::IsPlayAfterWriteSlave() const
{
    // The coupling record answers for the role; the master must be known.
    return mPlayAfterWrite.IsSlave() && mPlayAfterWrite.CheckConnection();
}

bool ClientCore::AlphaOnlyAllowed() const
{
    const int mode = mCoreSettings.mOutput.mMode;
    return IsPlayOutMode() && mode >= 0 && mode <= 2;
}

void ClientCore::Reopen()
{
    QMutexLocker lock(&mMutex);
    if (!IsFlowOrMultiDeviceFlow())
        MarkStopped();
    if (!IsConnected())
        return;
    if (IsPlayOutMode()) {
        const ChannelSettings& output = mCoreSettings.mOutput;
        if (!mOmek.SendOption(QStringLiteral("dropframetc"), output.mTimecodeMode))
            PlaylistError(QStringLiteral("Internal server error. Omek option dropframetc failed."));
        mOmek.SendOption(QStringLiteral("tloffset"), output.mTimecodeOffset);
        if (IsListMode())
            OpenPlaylist();
        else if (mPlayoutClip.GetVideoName(0).isEmpty() && mPlayoutClip.GetAudioName(0).isEmpty())
            ResetPlayState();  // no clip chosen yet: nothing to open, nothing to tell
        else
            OnOpenClip(ClipParameter(mPlayoutClip));
        AdjustVtrInOutToLength(GetVtrInOutLength());
    } else if (IsIngestMode()) {
        OnCreateClip(ClipParameter(mRecordClip), RecordSettings(mCoreSettings.mRecord), -1, OmekTcType(6));
    }
}

bool ClientCore::ActivatePlayout()
{
    QMutexLocker lock(&mMutex);
    if (!IsPlayOutMode()) {
        Message(2, tr("Playout mode"), tr("Internal error."));
        PlaylistError(QStringLiteral("Internal server error. Is playout mode failed."));
        return false;
    }
    ClipParameter& clip = mPlayoutClip;
    if (!clip.mVideoPresent && clip.mAudioChannelMask == 0 && !clip.mVideoEnabled && !RoutesAudio(clip) &&
        !clip.mVideoAutoEnable && !clip.mAudioAutoEnable)
        clip.mVideoAutoEnable = clip.mAudioAutoEnable = true;
    const std::int64_t offset = static_cast<std::int64_t>(clip.mFrame) - clip.GetStartIndex(true);
    if (!AlphaOnlyAllowed())
        clip.mAlphaOnly = false;

    QStringList failed;
    ClipParameter work = clip;
    const bool checked = UpdateClipFiles(work, false, 0);
    if (IsPlayAfterWriteSlave())
        work.mFrameCount = GetLastFrameOfDay();  // a day minus one frame: the master keeps writing
    if (!PlaysVideo(work) && (clip.mVideoAutoEnable || clip.mVideoEnabled))
        AddFailed(failed, QStringLiteral("Video: "), work.mVideoNames);
    if (!PlaysAudio(work) && (clip.mAudioAutoEnable || RoutesAudio(clip)))
        AddFailed(failed, QStringLiteral("Audio: "), work.mAudioNames);
    if (!mApplyingSettings) {
        if (!failed.isEmpty()) {
            emit SigPlaylistItemsFailed(failed);
            PlaylistError(QStringLiteral("Internal server playlist error. Items failed."));
        } else if (clip.mVideoAutoEnable || clip.mAudioAutoEnable) {
            CheckAvLength(work);
        }
    }
    mPlayoutClip = work;
    mPlayoutClip.mFrame = static_cast<std::int32_t>(mPlayoutClip.GetStartIndex(true) + offset);

    if (mOmek.mTranscodeMode) {
        // The channel works on its input: nothing is loaded.
        if (!IsListMode())
            emit SigPlayoutClipChanged();
        return false;
    }
    UpdatePlaylistItemFromClip();
    if (!checked) {
        PlaylistError(QStringLiteral("Internal server error. Check clip parameter failed."));
        return false;
    }
    const ChannelSettings& output = mCoreSettings.mOutput;
    mPlayoutClip.ComputeScaleToChannel(output.mScaling, output);
    mPlayoutClip.mTcSource = output.mTimecodeType;
    mPlayoutClip.LimitAudioToVideo(output);

    if (mOmek.mFlowMode) {
        mPlayoutClip.mBlackAfter = true;
        Playlist single(10000, QString());
        single.AppendItem(mPlayoutClip, true);
        const OmekFlowUid uid = mRunning ? mFlowUid : OmekFlowUid(-1);
        if (!mOmek.FlowUpdate(single, output, uid, mFlowPosition, false)) {
            // The engine keeps its previous flow playlist, but the new clip
            // is not in it: reporting it open would play the wrong clip.
            PlaylistError(QStringLiteral("Internal server error. Omek flow update failed."));
            mClipOpen = false;
        } else {
            mClipOpen = true;
        }
        if (const ClipParameter* item = single.GetItem(0))
            mPlayoutClip = *item;
        if (mClipOpen && !mRunning)
            MovePreview(static_cast<int>(mPlayoutClip.GetPlayPosition()), mField);
    } else {
        const std::vector<ClipParameter> clips{mPlayoutClip, ClipParameter()};
        std::swap(mSlotPlay, mSlotPlayNext);
        bool ok = mOmek.FillSlot(mSlotPlay, clips, output, false, SyncEffectList());
        if (ok)
            ok = mOmek.RunSlot(mSlotPlay, mSpeed, static_cast<long>(mPlayoutClip.GetPlayPosition()), mField, false,
                               -1, OmekTcType(6));
        mClipOpen = ok;
        if (!ok)
            PlaylistError(QStringLiteral("Internal server error. Omek fill slot failed."));
    }
    if (mClipOpen) {
        ApplyInOut(-1);
        return true;
    }
    // A load that failed is a failure also while the channel runs (the
    // previous clip plays on in the other slot); only the dialog waits for
    // a channel at rest.
    if (!mRunning)
        Message(2, tr("Playout failed"), tr("Cannot open clip.\nPlease check 'Source' settings."));
    return false;
}

bool ClientCore::ActivatePlaylist(bool showMessages)
{
    QMutexLocker lock(&mMutex);
    if (!IsPlayOutMode() && IsListMode()) {
        Message(2, tr("Playout mode"), tr("Internal error."));
        return false;
    }
    if (mOmek.mTranscodeMode)
        return false;
    if (!IsMosControlMode() && mPlaylist.GetCount() == 0) {
        if (showMessages)
            Message(2, tr("Playout mode"), tr("The playlist is empty."));
        return false;
    }
    mPlaylist.ValidateRegion();
    std::swap(mSlotPlay, mSlotPlayNext);

    const ChannelSettings& output = mCoreSettings.mOutput;
    const bool alphaAllowed = AlphaOnlyAllowed();
    QStringList failed;
    std::vector<ClipParameter> clips;
    clips.reserve(static_cast<size_t>(mPlaylist.GetCount()) + 1);
    for (int i = 0; i < mPlaylist.GetCount(); ++i) {
        ClipParameter item = *mPlaylist.GetItem(i);
        ClipParameter work = item;
        const bool known = item.mScanned && mOmek.mFlowMode && (item.GetLength(true) > 0 || item.mAudioCount > 0);
        if (!known)
            UpdateClipFiles(work, false, 0);
        if (!PlaysVideo(work) && item.mVideoEnabled)
            AddFailed(failed, QStringLiteral("Video: "), item.mVideoNames);
        if (!PlaysAudio(work) && RoutesAudio(item))
            AddFailed(failed, QStringLiteral("Audio: "), item.mAudioNames);
        work.mTcSource = output.mTimecodeType;
        work.mAlphaOnly = item.mAlphaOnly && alphaAllowed;
        work.ComputeScaleToChannel(output.mScaling, output);
        mPlaylist.UpdateItem(work, i, false);
        item = work;
        item.ApplyVideoRangeToFile(output);
        clips.push_back(item);
    }
    clips.push_back(ClipParameter());
    if (!failed.isEmpty() && showMessages)
        emit SigPlaylistItemsFailed(failed);

    if (IsFlowOrMultiDeviceFlow()) {
        const bool black = IsBetacardListPlayOut() && mCoreSettings.mStill.mBackToBackMode == StillSettings::BlackFrame;
        const int count = mPlaylist.GetCount();
        for (int i = 0; i < count; ++i) {
            ClipParameter* item = mPlaylist.GetItem(i);
            if (black || i == count - 1) {
                item->mBlackAfter = true;
            } else {
                item->mBlackAfter = false;
                item->mBlackFlowUid = -1;
            }
        }
        const OmekFlowUid uid = mRunning ? mFlowUid : OmekFlowUid(-1);
        // A refused update leaves the list the engine holds: the worker's
        // list becomes that one again, and the failure is the playlist's.
        if (!mOmek.FlowUpdate(mPlaylist, output, uid, mFlowPosition, false))
            PlaylistError(QStringLiteral("Internal server error. Omek flow update failed."));
        mClipOpen = true;
    } else {
        mClipOpen = mOmek.FillSlot(mSlotPlay, clips, output, false, SyncEffectList()) &&
                    mOmek.RunSlot(mSlotPlay, mSpeed, mPlaylist.GetCurrentPosition(), mField, false, -1,
                                  OmekTcType(6));
    }
    if (mClipOpen) {
        mPlaylist.SetCurrentByUid(mFlowUid);
        ApplyInOut(mPlaylist.GetCurrentPosition());
        return true;
    }
    if (!mRunning && showMessages)
        Message(2, tr("Playout failed"), tr("Cannot open play list.\nPlease check 'Source' settings."));
    return false;
}

void ClientCore::OpenPlaylist()
{
    QMutexLocker lock(&mMutex);
    if (!IsMosControlMode() && IsListMode() && mPlaylist.GetCount() == 0) {
        ResetPlayState();
        if (mApplyingSettings)
            return;
        if (IsTranscodeMode())
            Message(2, tr("Transform mode"), tr("The transforming list is empty."));
        else
            Message(2, tr("Playout mode"), tr("The playlist is empty."));
        OnChangeMode((EffectiveMode(GetMode()) & ~Mode_t(ModeList)) | ModeClip, false, false);
        return;
    }
    if (mPlaylist.GetCurrentIndex() < 0) {
        mPlaylist.mPreviousIndex = mPlaylist.mCurrentIndex;
        mPlaylist.mCurrentIndex = mPlaylist.GetCount() > 0 ? 0 : -1;
    }
    LoadCurrentPlaylistClip();
    if (!IsFlowOrMultiDeviceFlow())
        MarkStopped();
    if (!IsConnected() || !ActivatePlaylist(!mApplyingSettings)) {
        CloseSlots();
        return;
    }
    if (IsTranscodeMode()) {
        if (mFrameReplaceMode && !mTranscodeClip.mScanned)
            UpdateClipFiles(mTranscodeClip, false, 0);
        SetupTransform(false);
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::CloseSlots()
{
    QMutexLocker lock(&mMutex);
    if (mOmek.IsConnected())
        CloseEngineSlots(IsPlayOutMode() && !IsTranscodeMode() ? mSlotDummy : mSlotRecord);
    ResetPlayState();
}

void ClientCore::MarkStopped()
{
    QMutexLocker lock(&mMutex);
    mSpeed = 0.0;
    mRunning = false;
    mRecording = false;
    emit SigState();
}

void ClientCore::ResetPlayState()
{
    QMutexLocker lock(&mMutex);
    MarkStopped();
    mClipOpen = false;
    emit SigClipChanged();
}

void ClientCore::UpdatePlaylistItemFromClip()
{
    QMutexLocker lock(&mMutex);
    const int index = mPlaylist.GetCurrentIndex();
    if (index < 0)
        return;
    mPlaylist.UpdateItem(IsPlayOutMode() ? mPlayoutClip : mRecordClip, index, false);
    emit SigPlaylistChanged();
}

bool ClientCore::SetRunningRecordLength(int frames)
{
    QMutexLocker lock(&mMutex);
    if (!IsIngestMode() || !mRunning)
        return false;
    return mOmek.SetLastPrimaryVideoClipCount(frames);
}

void ClientCore::MovePreview(int frame, int field)
{
    QMutexLocker lock(&mMutex);
    int engineFrame = frame;
    if (!IsListMode() && !IsFlowEnabled()) {
        // A playlist frame of one clip at its speed.
        const double speed = mPlayoutClip.mSpeed;
        if (speed > 0.0)
            engineFrame = static_cast<int>(frame / speed + 0.5);
    }
    mStopPosition = frame;
    GotoFrame(engineFrame, field);
    emit SigGotoDone(frame);
}

}  // namespace bc
