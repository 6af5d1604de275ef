// Playout activation: the clip or the playlist the user chose is checked
// against its files and loaded into the engine, into the playback slot that
// is not playing (so the previous clip plays on until the new one runs) or,
// with dynamic playlist control, into the engine's flow playlist in place.
// Reopen is the common follow-up of the command slots: it brings the engine
// in line with the current mode, clip and playlist.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"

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

// An item (as given) of which the server holds nothing it should play, once
// checked (work): its media names are added to missing.
void AddMissing(QStringList& missing, const ClipParameter& item, const ClipParameter& work)
{
    const bool wanted = item.mVideoEnabled || item.mVideoAutoEnable || item.mAudioAutoEnable || RoutesAudio(item);
    if (!wanted || PlaysVideo(work) || PlaysAudio(work))
        return;
    const bool video = std::any_of(item.mVideoNames.cbegin(), item.mVideoNames.cend(),
                                   [](const QString& name) { return !name.isEmpty(); });
    if (video)
        AddFailed(missing, QStringLiteral("Video: "), item.mVideoNames);
    else
        AddFailed(missing, QStringLiteral("Audio: "), item.mAudioNames);
}

}  // namespace

bool ClientCore::IsPlayAfterWriteSlave() const
{
    // The coupling record answers for the role; the master must be known.
    const PlayAfterWrite record = mRecorder.GetPlayAfterWrite();
    return record.IsSlave() && record.CheckConnection();
}

bool ClientCore::AlphaOnlyAllowed() const
{
    const int mode = mCtx.settings.mOutput.mMode;
    return IsPlayOutMode() && mode >= 0 && mode <= 2;
}

void ClientCore::Reopen()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsFlowOrMultiDeviceFlow())
        MarkStopped();
    if (!IsConnected())
        return;
    if (IsPlayOutMode()) {
        const ChannelSettings& output = mCtx.settings.mOutput;
        if (!mCtx.omek.SendOption(QStringLiteral("dropframetc"), output.mTimecodeMode))
            PlaylistError(QStringLiteral("Internal server error. Omek option dropframetc failed."));
        mCtx.omek.SendOption(QStringLiteral("tloffset"), output.mTimecodeOffset);
        if (IsListMode())
            OpenPlaylist();
        else if (mCtx.playoutClip.GetVideoName(0).isEmpty() && mCtx.playoutClip.GetAudioName(0).isEmpty())
            ResetPlayState();  // no clip chosen yet: nothing to open, nothing to tell
        else
            OnOpenClip(ClipParameter(mCtx.playoutClip));
        AdjustVtrInOutToLength(GetVtrInOutLength());
    } else if (IsIngestMode()) {
        OnCreateClip(ClipParameter(mCtx.recordClip), RecordSettings(mCtx.settings.mRecord), -1, OmekTcType(6));
    }
}

bool ClientCore::ActivatePlayout()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsPlayOutMode()) {
        Message(2, tr("Playout mode"), tr("Internal error."));
        PlaylistError(QStringLiteral("Internal server error. Is playout mode failed."));
        return false;
    }
    ClipParameter& clip = mCtx.playoutClip;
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
    if (!mSetup.mApplyingSettings) {
        if (!failed.isEmpty()) {
            emit SigPlaylistItemsFailed(failed);
            PlaylistError(QStringLiteral("Internal server playlist error. Items failed."));
        } else if (clip.mVideoAutoEnable || clip.mAudioAutoEnable) {
            CheckAvLength(work);
        }
    }
    mCtx.playoutClip = work;
    mCtx.playoutClip.mFrame = static_cast<std::int32_t>(mCtx.playoutClip.GetStartIndex(true) + offset);

    if (mCtx.omek.GetSetup().mTranscodeMode) {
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
    const ChannelSettings& output = mCtx.settings.mOutput;
    mCtx.playoutClip.ComputeScaleToChannel(output.mScaling, output);
    mCtx.playoutClip.mTcSource = output.mTimecodeType;
    mCtx.playoutClip.LimitAudioToVideo(output);

    if (mCtx.omek.GetSetup().mFlowMode) {
        mCtx.playoutClip.mBlackAfter = true;
        Playlist single(10000, QString());
        single.AppendItem(mCtx.playoutClip, true);
        const OmekFlowUid uid = mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1);
        if (!mCtx.omek.FlowUpdate(single, output, uid, mPoll.FlowPosition(), false)) {
            // The engine keeps its previous flow playlist, but the new clip
            // is not in it: reporting it open would play the wrong clip.
            PlaylistError(QStringLiteral("Internal server error. Omek flow update failed."));
            mCtx.clipOpen = false;
        } else {
            mCtx.clipOpen = true;
        }
        if (const ClipParameter* item = single.GetItem(0))
            mCtx.playoutClip = *item;
        if (mCtx.clipOpen && !mCtx.running)
            MovePreview(static_cast<int>(mCtx.playoutClip.GetPlayPosition()), mPoll.Field());
    } else {
        const std::vector<ClipParameter> clips{mCtx.playoutClip, ClipParameter()};
        std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);
        bool ok = mCtx.omek.FillSlot(mCtx.engineSlots.play, clips, output, false, SyncEffectList());
        if (ok)
            ok = mCtx.omek.RunSlot(mCtx.engineSlots.play, mCtx.speed, static_cast<long>(mCtx.playoutClip.GetPlayPosition()), mPoll.Field(), false,
                               -1, OmekTcType(6));
        mCtx.clipOpen = ok;
        if (!ok)
            PlaylistError(QStringLiteral("Internal server error. Omek fill slot failed."));
    }
    if (mCtx.clipOpen) {
        ApplyInOut(-1);
        return true;
    }
    // A load that failed is a failure also while the channel runs (the
    // previous clip plays on in the other slot); only the dialog waits for
    // a channel at rest.
    if (!mCtx.running)
        Message(2, tr("Playout failed"), tr("Cannot open clip.\nPlease check 'Source' settings."));
    return false;
}

bool ClientCore::ActivatePlaylist(bool showMessages)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsPlayOutMode() && IsListMode()) {
        Message(2, tr("Playout mode"), tr("Internal error."));
        return false;
    }
    if (mCtx.omek.GetSetup().mTranscodeMode)
        return false;
    mPlaylistRefusal.clear();
    const QString errorBefore = EngineErrorText();
    if (!IsMosControlMode() && mCtx.playlist.GetCount() == 0) {
        if (showMessages)
            Message(2, tr("Playout mode"), tr("The playlist is empty."));
        return false;
    }
    mCtx.playlist.ValidateRegion();
    std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);

    const ChannelSettings& output = mCtx.settings.mOutput;
    const bool alphaAllowed = AlphaOnlyAllowed();
    QStringList failed;
    QStringList missing;
    std::vector<ClipParameter> clips;
    clips.reserve(static_cast<size_t>(mCtx.playlist.GetCount()) + 1);
    for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
        ClipParameter item = *mCtx.playlist.GetItem(i);
        ClipParameter work = item;
        const bool known = item.mScanned && mCtx.omek.GetSetup().mFlowMode && (item.GetLength(true) > 0 || item.mAudioCount > 0);
        if (!known)
            UpdateClipFiles(work, false, 0);
        if (!PlaysVideo(work) && item.mVideoEnabled)
            AddFailed(failed, QStringLiteral("Video: "), item.mVideoNames);
        if (!PlaysAudio(work) && RoutesAudio(item))
            AddFailed(failed, QStringLiteral("Audio: "), item.mAudioNames);
        AddMissing(missing, item, work);
        work.mTcSource = output.mTimecodeType;
        work.mAlphaOnly = item.mAlphaOnly && alphaAllowed;
        work.ComputeScaleToChannel(output.mScaling, output);
        mCtx.playlist.UpdateItem(work, i, false);
        item = work;
        item.ApplyVideoRangeToFile(output);
        clips.push_back(item);
    }
    clips.push_back(ClipParameter());
    if (!missing.isEmpty())
        mPlaylistRefusal = tr("the server does not hold %1").arg(missing.join(QStringLiteral(", ")));
    if (!failed.isEmpty() && showMessages)
        emit SigPlaylistItemsFailed(failed);

    if (IsFlowOrMultiDeviceFlow()) {
        const bool black = IsBetacardListPlayOut() && mCtx.settings.mStill.mBackToBackMode == StillSettings::BlackFrame;
        const int count = mCtx.playlist.GetCount();
        for (int i = 0; i < count; ++i) {
            ClipParameter* item = mCtx.playlist.GetItem(i);
            if (black || i == count - 1) {
                item->mBlackAfter = true;
            } else {
                item->mBlackAfter = false;
                item->mBlackFlowUid = -1;
            }
        }
        const OmekFlowUid uid = mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1);
        // A refused update leaves the list the engine holds: the worker's
        // list becomes that one again, and the failure is the playlist's.
        if (!mCtx.omek.FlowUpdate(mCtx.playlist, output, uid, mPoll.FlowPosition(), false)) {
            PlaylistError(QStringLiteral("Internal server error. Omek flow update failed."));
            if (mPlaylistRefusal.isEmpty())
                mPlaylistRefusal = EngineRefusal(tr("the engine refused the flow update"), errorBefore);
        }
        mCtx.clipOpen = true;
    } else {
        mCtx.clipOpen = mCtx.omek.FillSlot(mCtx.engineSlots.play, clips, output, false, SyncEffectList()) &&
                    mCtx.omek.RunSlot(mCtx.engineSlots.play, mCtx.speed, mCtx.playlist.GetCurrentPosition(), mPoll.Field(), false, -1,
                                  OmekTcType(6));
    }
    if (mCtx.clipOpen) {
        mCtx.playlist.SetCurrentByUid(mPoll.FlowUid());
        ApplyInOut(mCtx.playlist.GetCurrentPosition());
        return true;
    }
    if (mPlaylistRefusal.isEmpty())
        mPlaylistRefusal = EngineRefusal(tr("the engine could not load the list"), errorBefore);
    if (!mCtx.running && showMessages)
        Message(2, tr("Playout failed"), tr("Cannot open play list.\nPlease check 'Source' settings."));
    return false;
}

bool ClientCore::FlowUpdatePlaylist(Playlist& playlist, QString& reason)
{
    QMutexLocker lock(&mCtx.mutex);
    reason.clear();
    if (!IsConnected() || !IsFlowOrMultiDeviceFlow() || !IsPlayOutMode() || !IsListMode()) {
        // Without flow mode the list on air cannot change in place.
        playlist = mCtx.playlist;
        return false;
    }
    // The clips the engine does not hold an item of yet are looked up
    // first: one the server does not hold refuses the whole update, and
    // nothing of it reaches the engine.
    QStringList failed;
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const ClipParameter& item = *playlist.GetItem(i);
        if (item.mFlowUid.value != -1)
            continue;
        ClipParameter work = item;
        UpdateClipFiles(work, false, 0);
        AddMissing(failed, item, work);
    }
    if (!failed.isEmpty()) {
        reason = tr("the server does not hold %1").arg(failed.join(QStringLiteral(", ")));
        playlist = mCtx.playlist;
        return false;
    }
    // A refused edit leaves the list the engine held, loaded as it was: the
    // refusal is the edit's, not that list's.
    const QString loadRefusal = mPlaylistRefusal;
    mPlaylistRefusal.clear();
    OnSetPlaylist(playlist);
    playlist = mCtx.playlist;
    reason = mPlaylistRefusal;
    if (!reason.isEmpty())
        mPlaylistRefusal = loadRefusal;
    return reason.isEmpty();
}

QString ClientCore::GetPlaylistRefusal() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mPlaylistRefusal;
}

QString ClientCore::EngineErrorText() const
{
    OmekClient* client = mCtx.omek.GetOmekClient();
    return client ? QString::fromStdString(client->GetLastReply()).trimmed() : QString();
}

QString ClientCore::EngineRefusal(const QString& what, const QString& errorBefore) const
{
    // The engine keeps the text of its last error: only one that came since
    // is this refusal's.
    const QString text = EngineErrorText();
    return text.isEmpty() || text == errorBefore ? what : what + QStringLiteral(": ") + text;
}

void ClientCore::OpenPlaylist()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsMosControlMode() && IsListMode() && mCtx.playlist.GetCount() == 0) {
        ResetPlayState();
        if (mSetup.mApplyingSettings)
            return;
        if (IsTranscodeMode())
            Message(2, tr("Transform mode"), tr("The transforming list is empty."));
        else
            Message(2, tr("Playout mode"), tr("The playlist is empty."));
        OnChangeMode((EffectiveMode(GetMode()) & ~Mode_t(ModeList)) | ModeClip, false, false);
        return;
    }
    if (mCtx.playlist.GetCurrentIndex() < 0) {
        mCtx.playlist.mPreviousIndex = mCtx.playlist.mCurrentIndex;
        mCtx.playlist.mCurrentIndex = mCtx.playlist.GetCount() > 0 ? 0 : -1;
    }
    LoadCurrentPlaylistClip();
    if (!IsFlowOrMultiDeviceFlow())
        MarkStopped();
    if (!IsConnected() || !ActivatePlaylist(!mSetup.mApplyingSettings)) {
        CloseSlots();
        return;
    }
    if (IsTranscodeMode()) {
        if (mTransformer.mFrameReplaceMode && !mCtx.transcodeClip.mScanned)
            UpdateClipFiles(mCtx.transcodeClip, false, 0);
        SetupTransform(false);
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::CloseSlots()
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.omek.IsConnected())
        CloseEngineSlots(IsPlayOutMode() && !IsTranscodeMode() ? mCtx.engineSlots.dummy : mCtx.engineSlots.record);
    ResetPlayState();
}

void ClientCore::MarkStopped()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.speed = 0.0;
    mCtx.running = false;
    mCtx.recording = false;
    emit SigState();
}

void ClientCore::ResetPlayState()
{
    QMutexLocker lock(&mCtx.mutex);
    MarkStopped();
    mCtx.clipOpen = false;
    emit SigClipChanged();
}

void ClientCore::UpdatePlaylistItemFromClip()
{
    QMutexLocker lock(&mCtx.mutex);
    const int index = mCtx.playlist.GetCurrentIndex();
    if (index < 0)
        return;
    mCtx.playlist.UpdateItem(IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip, index, false);
    emit SigPlaylistChanged();
}

bool ClientCore::SetRunningRecordLength(int frames)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsIngestMode() || !mCtx.running)
        return false;
    return mCtx.omek.SetLastPrimaryVideoClipCount(frames);
}

void ClientCore::MovePreview(int frame, int field)
{
    QMutexLocker lock(&mCtx.mutex);
    int engineFrame = frame;
    if (!IsListMode() && !IsFlowEnabled()) {
        // A playlist frame of one clip at its speed.
        const double speed = mCtx.playoutClip.mSpeed;
        if (speed > 0.0)
            engineFrame = static_cast<int>(frame / speed + 0.5);
    }
    mTransport.mStopPosition = frame;
    GotoFrame(engineFrame, field);
    emit SigGotoDone(frame);
}

}  // namespace bc
