// Playout activation: the clip or the playlist the user chose is checked
// against its files and loaded into the engine, into the playback slot that
// is not playing (so the previous clip plays on until the new one runs) or,
// with dynamic playlist control, into the engine's flow playlist in place;
// and the newsroom's edit of the list on air.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"

#include <algorithm>
#include <cstring>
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

// An item whose scan (work) found all it plays, with nothing to report:
// the picture and the sound it asks for, and no output enabled without a
// routed input.
bool PlaysAll(const ClipParameter& item, const ClipParameter& work)
{
    if (!work.mScanned || !(PlaysVideo(work) || PlaysAudio(work)))
        return false;
    if (work.GetLength(true) <= 0 && work.mAudioCount <= 0)
        return false;
    if (item.mVideoEnabled && !PlaysVideo(work))
        return false;
    if (RoutesAudio(item) && !PlaysAudio(work))
        return false;
    if (!item.mAudioAutoEnable) {
        const std::uint32_t active = work.mAudioRouting.GetActiveOutputMask();
        for (int output = 0; output < 16; ++output)
            if ((active & (1u << output)) && !work.mAudioRouting.IsOutputRouted(output, false))
                return false;
    }
    return true;
}

}  // namespace

ChannelPlayout::ChannelPlayout(ChannelContext& context, ChannelSetup& setup, ChannelPoll& poll,
                               ChannelRecorder& recorder)
    : mCtx(context), mSetup(setup), mPoll(poll), mRecorder(recorder)
{
}

void ChannelPlayout::PlaylistError(const QString& text)
{
    mCtx.playlist.AddError(text);
}

bool ChannelPlayout::ScanClip(ClipParameter& clip)
{
    return mSteps->ScanClip(clip);
}

bool ChannelPlayout::IsPlayAfterWriteSlave() const
{
    // The coupling record answers for the role; the master must be known.
    const PlayAfterWrite record = mRecorder.GetPlayAfterWrite();
    return record.IsSlave() && record.CheckConnection();
}

bool ChannelPlayout::AlphaOnlyAllowed() const
{
    const int mode = mCtx.settings.mOutput.mMode;
    return mCtx.IsPlayOutMode() && mode >= 0 && mode <= 2;
}

bool ChannelPlayout::ActivatePlayout()
{
    if (!mCtx.IsPlayOutMode()) {
        mCtx.notices.Message(2, tr("Playout mode"), tr("Internal error."));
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
    const bool checked = ScanClip(work);
    if (IsPlayAfterWriteSlave())
        work.mFrameCount = mCtx.GetLastFrameOfDay();  // a day minus one frame: the master keeps writing
    if (!PlaysVideo(work) && (clip.mVideoAutoEnable || clip.mVideoEnabled))
        AddFailed(failed, QStringLiteral("Video: "), work.mVideoNames);
    if (!PlaysAudio(work) && (clip.mAudioAutoEnable || RoutesAudio(clip)))
        AddFailed(failed, QStringLiteral("Audio: "), work.mAudioNames);
    if (!mSetup.IsApplyingSettings()) {
        if (!failed.isEmpty()) {
            emit mCtx.notices.SigPlaylistItemsFailed(failed);
            PlaylistError(QStringLiteral("Internal server playlist error. Items failed."));
        } else if (clip.mVideoAutoEnable || clip.mAudioAutoEnable) {
            mSteps->CheckAvLength(work);
        }
    }
    mCtx.playoutClip = work;
    mCtx.playoutClip.mFrame = static_cast<std::int32_t>(mCtx.playoutClip.GetStartIndex(true) + offset);

    if (mCtx.omek.GetSetup().mTranscodeMode) {
        // The channel works on its input: nothing is loaded.
        if (!mCtx.IsListMode())
            emit mCtx.notices.SigPlayoutClipChanged();
        return false;
    }
    UpdatePlaylistItemFromClip();
    if (!checked) {
        PlaylistError(QStringLiteral("Internal server error. Check clip parameter failed."));
        return false;
    }
    const ChannelSettings output = mCtx.settings.mOutput;
    mCtx.playoutClip.ComputeScaleToChannel(output.mScaling, output);
    mCtx.playoutClip.mTcSource = output.mTimecodeType;
    mCtx.playoutClip.LimitAudioToVideo(output);

    if (mCtx.omek.GetSetup().mFlowMode) {
        mCtx.playoutClip.mBlackAfter = true;
        Playlist single(10000, QString());
        single.AppendItem(mCtx.playoutClip, true);
        const OmekFlowUid uid = mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1);
        // The engine's transport speed outlives a flow update: a channel at
        // rest stops it before the clip goes in, as the slot branch runs
        // its new slot at speed 0; else the new item would play while the
        // channel reports itself stopped.
        if (!mCtx.running)
            mCtx.omek.Speed(0.0, false);
        mCtx.clipOpen = mCtx.omek.FlowUpdate(single, output, uid, mPoll.FlowPosition(), false);
        // The engine keeps its previous flow playlist, but the new clip is
        // not in it: reporting it open would play the wrong clip.
        if (!mCtx.clipOpen)
            PlaylistError(QStringLiteral("Internal server error. Omek flow update failed."));
        if (const ClipParameter* item = single.GetItem(0))
            mCtx.playoutClip = *item;
        if (mCtx.clipOpen && !mCtx.running)
            mSteps->MovePreview(static_cast<int>(mCtx.playoutClip.GetPlayPosition()), mPoll.Field());
    } else {
        const std::vector<ClipParameter> clips{mCtx.playoutClip, ClipParameter()};
        std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);
        const int slot = mCtx.engineSlots.play;
        mCtx.clipOpen =
            mCtx.omek.FillSlot(slot, clips, output, false, SyncEffectList()) &&
            mCtx.omek.RunSlot(slot, mCtx.speed, static_cast<long>(mCtx.playoutClip.GetPlayPosition()), mPoll.Field(),
                              false, -1, OmekTcType(6));
        if (!mCtx.clipOpen)
            PlaylistError(QStringLiteral("Internal server error. Omek fill slot failed."));
    }
    if (mCtx.clipOpen) {
        mSteps->ApplyInOut(-1);
        return true;
    }
    // A load that failed is a failure also while the channel runs (the
    // previous clip plays on in the other slot); only the dialog waits for
    // a channel at rest.
    if (!mCtx.running)
        mCtx.notices.Message(2, tr("Playout failed"), tr("Cannot open clip.\nPlease check 'Source' settings."));
    return false;
}

bool ChannelPlayout::ActivatePlaylist(bool showMessages)
{
    if (!mCtx.IsPlayOutMode() && mCtx.IsListMode()) {
        mCtx.notices.Message(2, tr("Playout mode"), tr("Internal error."));
        return false;
    }
    if (mCtx.omek.GetSetup().mTranscodeMode)
        return false;
    mPlaylistRefusal.clear();
    if (!mCtx.IsMosControlMode() && mCtx.playlist.GetCount() == 0) {
        if (showMessages)
            mCtx.notices.Message(2, tr("Playout mode"), tr("The playlist is empty."));
        return false;
    }
    mCtx.playlist.ValidateRegion();
    std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);

    const ChannelSettings output = mCtx.settings.mOutput;
    const bool alphaAllowed = AlphaOnlyAllowed();
    const bool flowMode = mCtx.omek.GetSetup().mFlowMode;
    QStringList failed;
    QStringList missing;
    std::vector<ClipParameter> clips;
    clips.reserve(static_cast<size_t>(mCtx.playlist.GetCount()) + 1);
    for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
        const ClipParameter item = *mCtx.playlist.GetItem(i);
        ClipParameter work = item;
        // In flow mode an item scanned before, with something to play, is
        // taken as it is.
        if (!(item.mScanned && flowMode && (item.GetLength(true) > 0 || item.mAudioCount > 0)))
            ScanClip(work);
        if (!PlaysVideo(work) && item.mVideoEnabled)
            AddFailed(failed, QStringLiteral("Video: "), item.mVideoNames);
        if (!PlaysAudio(work) && RoutesAudio(item))
            AddFailed(failed, QStringLiteral("Audio: "), item.mAudioNames);
        AddMissing(missing, item, work);
        work.mTcSource = output.mTimecodeType;
        work.mAlphaOnly = item.mAlphaOnly && alphaAllowed;
        work.ComputeScaleToChannel(output.mScaling, output);
        mCtx.playlist.UpdateItem(work, i, false);
        work.ApplyVideoRangeToFile(output);
        clips.push_back(work);
    }
    clips.push_back(ClipParameter());
    if (!missing.isEmpty())
        mPlaylistRefusal = tr("the server does not hold %1").arg(missing.join(QStringLiteral(", ")));
    if (!failed.isEmpty() && showMessages)
        emit mCtx.notices.SigPlaylistItemsFailed(failed);

    // Only what the engine and its client meet from here on is the load's.
    const EngineMarks before = Marks();
    if (mCtx.IsFlowOrMultiDeviceFlow()) {
        // Black after every item of a Betacard list that asks for it, else
        // after the last.
        const bool black =
            mCtx.IsBetacardListPlayOut() && mCtx.settings.mStill.mBackToBackMode == StillSettings::BlackFrame;
        const int count = mCtx.playlist.GetCount();
        for (int i = 0; i < count; ++i) {
            ClipParameter* item = mCtx.playlist.GetItem(i);
            item->mBlackAfter = black || i == count - 1;
            if (!item->mBlackAfter)
                item->mBlackFlowUid = -1;
        }
        const OmekFlowUid uid = mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1);
        // A channel at rest stops the engine's transport before the list
        // goes in, as for a single clip (ActivatePlayout).
        if (!mCtx.running)
            mCtx.omek.Speed(0.0, false);
        // A refused update leaves the list the engine holds: the channel's
        // list becomes that one again, and the failure is the playlist's.
        if (!mCtx.omek.FlowUpdate(mCtx.playlist, output, uid, mPoll.FlowPosition(), false)) {
            PlaylistError(QStringLiteral("Internal server error. Omek flow update failed."));
            if (mPlaylistRefusal.isEmpty())
                mPlaylistRefusal = EngineRefusal(tr("the engine refused the flow update"),
                                                 tr("the flow update did not reach the engine"), before);
        }
        mCtx.clipOpen = true;
    } else {
        const int slot = mCtx.engineSlots.play;
        mCtx.clipOpen = mCtx.omek.FillSlot(slot, clips, output, false, SyncEffectList()) &&
                        mCtx.omek.RunSlot(slot, mCtx.speed, mCtx.playlist.GetCurrentPosition(), mPoll.Field(), false,
                                          -1, OmekTcType(6));
    }
    if (mCtx.clipOpen) {
        mCtx.playlist.SetCurrentByUid(mPoll.FlowUid());
        mSteps->ApplyInOut(mCtx.playlist.GetCurrentPosition());
        return true;
    }
    if (mPlaylistRefusal.isEmpty())
        mPlaylistRefusal =
            EngineRefusal(tr("the engine could not load the list"), tr("the list did not reach the engine"), before);
    if (!mCtx.running && showMessages)
        mCtx.notices.Message(2, tr("Playout failed"), tr("Cannot open play list.\nPlease check 'Source' settings."));
    return false;
}

bool ChannelPlayout::FlowUpdatePlaylist(Playlist& playlist, QString& reason)
{
    reason.clear();
    // Without flow mode the list on air cannot change in place.
    if (!mCtx.IsConnected() || !mCtx.IsFlowOrMultiDeviceFlow() || !mCtx.IsPlayOutMode() || !mCtx.IsListMode()) {
        playlist = mCtx.playlist;
        return false;
    }
    // The clips the engine does not hold an item of yet are looked up: one
    // the server does not hold refuses the whole update.
    Playlist edit = playlist;
    QStringList missing;
    for (int i = 0; i < edit.GetCount(); ++i) {
        const ClipParameter item = *edit.GetItem(i);
        if (item.mFlowUid.value != -1)
            continue;
        ClipParameter work = item;
        ScanClip(work);
        AddMissing(missing, item, work);
        // In flow mode an item that plays all it asks for goes to the load
        // as scanned, which takes it as it is; any other is scanned again
        // by the load and reported by its own names.
        if (mCtx.omek.GetSetup().mFlowMode && PlaysAll(item, work))
            edit.UpdateItem(work, i, false);
    }
    if (!missing.isEmpty()) {
        reason = tr("the server does not hold %1").arg(missing.join(QStringLiteral(", ")));
        playlist = mCtx.playlist;
        return false;
    }
    // A refused edit leaves the list the engine held, loaded as it was: the
    // refusal is the edit's, not that list's.
    const QString loadRefusal = mPlaylistRefusal;
    mPlaylistRefusal.clear();
    mSteps->SetPlaylist(edit);
    playlist = mCtx.playlist;
    reason = mPlaylistRefusal;
    if (!reason.isEmpty())
        mPlaylistRefusal = loadRefusal;
    return reason.isEmpty();
}

QString ChannelPlayout::GetPlaylistRefusal() const
{
    return mPlaylistRefusal;
}

QString ChannelPlayout::EngineErrorText() const
{
    OmekClient* client = mCtx.omek.GetOmekClient();
    return client ? QString::fromStdString(client->GetLastReply()).trimmed() : QString();
}

ChannelPlayout::EngineMarks ChannelPlayout::Marks() const
{
    EngineMarks marks;
    OmekClient* client = mCtx.omek.GetOmekClient();
    if (!client)
        return marks;
    std::string reason;
    marks.errorText = QString::fromStdString(client->GetLastReply()).trimmed();
    marks.errors = client->GetLastReplyCount();
    marks.refusals = client->GetLastRefusal(reason);
    return marks;
}

QString ChannelPlayout::EngineRefusal(const QString& what, const QString& notSent, const EngineMarks& before) const
{
    OmekClient* client = mCtx.omek.GetOmekClient();
    if (!client)
        return notSent + QStringLiteral(": ") + tr("no engine connection");
    // The engine keeps the text of its last error: only a refusal that came
    // since is this load's.
    if (client->GetLastReplyCount() != before.errors) {
        const QString text = EngineErrorText();
        return text.isEmpty() ? what : what + QStringLiteral(": ") + text;
    }
    std::string reason;
    if (client->GetLastRefusal(reason) != before.refusals)
        return notSent + QStringLiteral(": ") + QString::fromStdString(reason);
    if (const int error = client->GetConnectionError())
        return notSent + QStringLiteral(": ") +
               tr("the engine did not answer (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    return notSent;
}

void ChannelPlayout::MarkStopped()
{
    mCtx.speed = 0.0;
    mCtx.running = false;
    mCtx.recording = false;
    emit mCtx.notices.SigState();
}

void ChannelPlayout::ResetPlayState()
{
    MarkStopped();
    mCtx.clipOpen = false;
    emit mCtx.notices.SigClipChanged();
}

void ChannelPlayout::UpdatePlaylistItemFromClip()
{
    const int index = mCtx.playlist.GetCurrentIndex();
    if (index < 0)
        return;
    mCtx.playlist.UpdateItem(mCtx.IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip, index, false);
    emit mCtx.notices.SigPlaylistChanged();
}

bool ChannelPlayout::SetRunningRecordLength(int frames)
{
    if (!mCtx.IsIngestMode() || !mCtx.running)
        return false;
    return mCtx.omek.SetLastPrimaryVideoClipCount(frames);
}

}  // namespace bc
