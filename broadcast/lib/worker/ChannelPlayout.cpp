// Playout activation: the clip or the playlist the user chose is checked
// against its files and loaded into the engine, into the playback slot that
// is not playing (so the previous clip plays on until the new one runs) or,
// with dynamic playlist control, into the engine's flow playlist in place;
// and the newsroom's edit of the list on air, whose clips are scanned and
// which the engine loads without the worker's lock.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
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

// How many times a flow edit's clips are scanned without the lock before
// the last scan runs under it.
constexpr int kFlowEditScanRounds = 3;

// Black after every item of a flow list (blackAfterEach) or after its last.
void SetBlackAfter(Playlist& playlist, bool blackAfterEach)
{
    const int count = playlist.GetCount();
    for (int i = 0; i < count; ++i) {
        ClipParameter* item = playlist.GetItem(i);
        if (blackAfterEach || i == count - 1) {
            item->mBlackAfter = true;
        } else {
            item->mBlackAfter = false;
            item->mBlackFlowUid = -1;
        }
    }
}

}  // namespace

ChannelPlayout::ChannelPlayout(ChannelContext& context, ChannelSetup& setup, ChannelPoll& poll,
                               ChannelRecorder& recorder)
    : mCtx(context), mSetup(setup), mPoll(poll), mRecorder(recorder)
{
}

void ChannelPlayout::Message(int type, const QString& caption, const QString& text)
{
    emit SigMessage(QemCore::MessageDialogHelper(type, caption.toStdString(), text.toStdString(), 1, 0, 0, 0, 0));
}

void ChannelPlayout::PlaylistError(const QString& text)
{
    mCtx.playlist.AddError(text);
}

bool ChannelPlayout::ScanClip(ClipParameter& clip)
{
    return mSteps.scanClip ? mSteps.scanClip(clip) : false;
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
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsPlayOutMode()) {
        Message(2, tr("Playout mode"), tr("Internal error."));
        PlaylistError(QStringLiteral("Internal server error. Is playout mode failed."));
        return false;
    }
    // The clip's scan and the engine's load go without this call's hold of
    // the lock (a caller's hold stays); what they need is read under it, and
    // their answers apply only to the clip and channel they were asked for.
    ClipParameter work;
    bool checked = false;
    std::int64_t offset = 0;
    for (int round = 1;; ++round) {
        ClipParameter& clip = mCtx.playoutClip;
        if (!clip.mVideoPresent && clip.mAudioChannelMask == 0 && !clip.mVideoEnabled && !RoutesAudio(clip) &&
            !clip.mVideoAutoEnable && !clip.mAudioAutoEnable)
            clip.mVideoAutoEnable = clip.mAudioAutoEnable = true;
        offset = static_cast<std::int64_t>(clip.mFrame) - clip.GetStartIndex(true);
        if (!AlphaOnlyAllowed())
            clip.mAlphaOnly = false;
        const ClipParameter asked = clip;
        const ScanBasis basis = CurrentScanBasis();
        // The last round scans under the lock, should the channel keep
        // changing beneath the scans.
        const bool lastRound = round >= kFlowEditScanRounds;
        work = asked;
        if (!lastRound)
            lock.unlock();
        checked = ScanClip(work);
        if (lastRound)
            break;
        lock.relock();
        if (mCtx.playoutClip == asked && CurrentScanBasis() == basis)
            break;
        CLIENTCORE_LOG(QemCore::LogNotice, 0, "the play-out clip changed during its scan: scanned again",
                       "bc::ChannelPlayout::ActivatePlayout");
        if (!mCtx.IsPlayOutMode())
            return false;
    }
    const ClipParameter& clip = mCtx.playoutClip;
    QStringList failed;
    if (IsPlayAfterWriteSlave())
        work.mFrameCount = mCtx.GetLastFrameOfDay();  // a day minus one frame: the master keeps writing
    if (!PlaysVideo(work) && (clip.mVideoAutoEnable || clip.mVideoEnabled))
        AddFailed(failed, QStringLiteral("Video: "), work.mVideoNames);
    if (!PlaysAudio(work) && (clip.mAudioAutoEnable || RoutesAudio(clip)))
        AddFailed(failed, QStringLiteral("Audio: "), work.mAudioNames);
    if (!mSetup.IsApplyingSettings()) {
        if (!failed.isEmpty()) {
            emit SigPlaylistItemsFailed(failed);
            PlaylistError(QStringLiteral("Internal server playlist error. Items failed."));
        } else if (clip.mVideoAutoEnable || clip.mAudioAutoEnable) {
            if (mSteps.checkAvLength)
                mSteps.checkAvLength(work);
        }
    }
    mCtx.playoutClip = work;
    mCtx.playoutClip.mFrame = static_cast<std::int32_t>(mCtx.playoutClip.GetStartIndex(true) + offset);

    if (mCtx.omek.GetSetup().mTranscodeMode) {
        // The channel works on its input: nothing is loaded.
        if (!mCtx.IsListMode())
            emit SigPlayoutClipChanged();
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

    // The engine's load, from copies.
    const bool flow = mCtx.omek.GetSetup().mFlowMode;
    if (flow)
        mCtx.playoutClip.mBlackAfter = true;
    const ClipParameter loaded = mCtx.playoutClip;
    const ScanBasis basis = CurrentScanBasis();
    Playlist single(10000, QString());
    OmekFlowUid uid = OmekFlowUid(-1);
    double flowPosition = 0.0;
    int slot = 0;
    double speed = 0.0;
    if (flow) {
        single.AppendItem(loaded, true);
        uid = mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1);
        flowPosition = mPoll.FlowPosition();
    } else {
        std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);
        slot = mCtx.engineSlots.play;
        speed = mCtx.speed;
    }
    const int field = mPoll.Field();
    lock.unlock();
    bool open = false;
    if (flow) {
        open = mCtx.omek.FlowUpdate(single, output, uid, flowPosition, false);
    } else {
        const std::vector<ClipParameter> clips{loaded, ClipParameter()};
        open = mCtx.omek.FillSlot(slot, clips, output, false, SyncEffectList());
        if (open)
            open = mCtx.omek.RunSlot(slot, speed, static_cast<long>(loaded.GetPlayPosition()), field, false, -1,
                                     OmekTcType(6));
    }
    lock.relock();
    if (!(mCtx.playoutClip == loaded) || !(CurrentScanBasis() == basis)) {
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the play-out clip changed while the engine loaded it: the engine's answer is dropped",
                       "bc::ChannelPlayout::ActivatePlayout");
        return false;
    }
    if (flow) {
        if (!open) {
            // The engine keeps its previous flow playlist, but the new clip
            // is not in it: reporting it open would play the wrong clip.
            PlaylistError(QStringLiteral("Internal server error. Omek flow update failed."));
        }
        mCtx.clipOpen = open;
        if (const ClipParameter* item = single.GetItem(0))
            mCtx.playoutClip = *item;
        if (mCtx.clipOpen && !mCtx.running && mSteps.movePreview) {
            // The preview's move goes to the engine without this call's hold
            // of the lock; the points follow only on the clip it was moved
            // on.
            const int frame = static_cast<int>(mCtx.playoutClip.GetPlayPosition());
            const int previewField = mPoll.Field();
            const ClipParameter moved = mCtx.playoutClip;
            lock.unlock();
            mSteps.movePreview(frame, previewField);
            lock.relock();
            if (!(mCtx.playoutClip == moved) || !(CurrentScanBasis() == basis)) {
                CLIENTCORE_LOG(QemCore::LogNotice, 0,
                               "the play-out clip changed while the engine moved its preview: its in and out points "
                               "are not sent",
                               "bc::ChannelPlayout::ActivatePlayout");
                return false;
            }
        }
    } else {
        mCtx.clipOpen = open;
        if (!open)
            PlaylistError(QStringLiteral("Internal server error. Omek fill slot failed."));
    }
    if (mCtx.clipOpen) {
        if (!mSteps.prepareInOut) {
            // The points go without this call's hold of the lock; the step
            // tells their failures only on the clip they were sent for.
            lock.unlock();
            if (mSteps.applyInOut)
                mSteps.applyInOut(-1);
            return true;
        }
        // The in and out points go without the lock too; their failures are
        // the clip's while it is still the one on the channel.
        const std::function<QStringList()> send = mSteps.prepareInOut(-1);
        const ClipParameter sent = mCtx.playoutClip;
        lock.unlock();
        const QStringList errors = send ? send() : QStringList();
        lock.relock();
        if (mCtx.playoutClip == sent && CurrentScanBasis() == basis) {
            for (const QString& error : errors)
                PlaylistError(error);
        } else {
            CLIENTCORE_LOG(QemCore::LogNotice, 0,
                           "the play-out clip changed while the engine took its in and out points: their answer is "
                           "dropped",
                           "bc::ChannelPlayout::ActivatePlayout");
        }
        return true;
    }
    // A load that failed is a failure also while the channel runs (the
    // previous clip plays on in the other slot); only the dialog waits for
    // a channel at rest.
    if (!mCtx.running)
        Message(2, tr("Playout failed"), tr("Cannot open clip.\nPlease check 'Source' settings."));
    return false;
}

ClipParameter ChannelPlayout::PrepareLoadItem(const ClipParameter& item, const ChannelSettings& output,
                                              bool alphaAllowed, bool flowMode, QStringList& failed,
                                              QStringList& missing)
{
    ClipParameter work = item;
    const bool known = item.mScanned && flowMode && (item.GetLength(true) > 0 || item.mAudioCount > 0);
    if (!known)
        ScanClip(work);
    if (!PlaysVideo(work) && item.mVideoEnabled)
        AddFailed(failed, QStringLiteral("Video: "), item.mVideoNames);
    if (!PlaysAudio(work) && RoutesAudio(item))
        AddFailed(failed, QStringLiteral("Audio: "), item.mAudioNames);
    AddMissing(missing, item, work);
    work.mTcSource = output.mTimecodeType;
    work.mAlphaOnly = item.mAlphaOnly && alphaAllowed;
    work.ComputeScaleToChannel(output.mScaling, output);
    return work;
}

bool ChannelPlayout::ActivatePlaylist(bool showMessages)
{
    return LoadPlaylist(showMessages) == ListLoadResult::Open;
}

ChannelPlayout::ListLoadResult ChannelPlayout::LoadPlaylist(bool showMessages)
{
    ListLoad load;
    if (!BeginListLoad(showMessages, load))
        return ListLoadResult::Failed;
    // The engine's round trips need only the copies the load took; only the
    // worker's thread writes the channel's state, and it is here. A caller's
    // hold of the lock stays.
    RunListLoad(load);
    return FinishListLoad(load);
}

bool ChannelPlayout::BeginListLoad(bool showMessages, ListLoad& load)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsPlayOutMode() && mCtx.IsListMode()) {
        Message(2, tr("Playout mode"), tr("Internal error."));
        return false;
    }
    if (mCtx.omek.GetSetup().mTranscodeMode)
        return false;
    mPlaylistRefusal.clear();
    load.errorBefore = EngineErrorText();
    if (!mCtx.IsMosControlMode() && mCtx.playlist.GetCount() == 0) {
        if (showMessages)
            Message(2, tr("Playout mode"), tr("The playlist is empty."));
        return false;
    }
    mCtx.playlist.ValidateRegion();
    std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);

    load.list = mCtx.playlist;
    load.begun = mCtx.playlist;
    load.output = mCtx.settings.mOutput;
    load.alphaAllowed = AlphaOnlyAllowed();
    load.flowMode = mCtx.omek.GetSetup().mFlowMode;
    load.flowList = mCtx.IsFlowOrMultiDeviceFlow();
    load.blackAfterEach =
        mCtx.IsBetacardListPlayOut() && mCtx.settings.mStill.mBackToBackMode == StillSettings::BlackFrame;
    load.showMessages = showMessages;
    load.uid = mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1);
    load.position = mPoll.FlowPosition();
    load.slot = mCtx.engineSlots.play;
    load.speed = mCtx.speed;
    load.field = mPoll.Field();
    load.generation = ++mListGeneration;
    load.basis = CurrentScanBasis();
    return true;
}

void ChannelPlayout::RunListLoad(ListLoad& load)
{
    const ChannelSettings& output = load.output;
    QStringList missing;
    std::vector<ClipParameter> clips;
    clips.reserve(static_cast<size_t>(load.list.GetCount()) + 1);
    for (int i = 0; i < load.list.GetCount(); ++i) {
        ClipParameter item = PrepareLoadItem(*load.list.GetItem(i), output, load.alphaAllowed, load.flowMode,
                                             load.failed, missing);
        load.list.UpdateItem(item, i, false);
        item.ApplyVideoRangeToFile(output);
        clips.push_back(item);
    }
    clips.push_back(ClipParameter());
    if (!missing.isEmpty())
        load.refusal = tr("the server does not hold %1").arg(missing.join(QStringLiteral(", ")));

    if (load.flowList) {
        SetBlackAfter(load.list, load.blackAfterEach);
        // A refused update leaves the list the engine holds: the channel's
        // list becomes that one again, and the failure is the playlist's.
        if (!mCtx.omek.FlowUpdate(load.list, output, load.uid, load.position, false)) {
            load.list.AddError(QStringLiteral("Internal server error. Omek flow update failed."));
            if (load.refusal.isEmpty())
                load.refusal = EngineRefusal(tr("the engine refused the flow update"), load.errorBefore);
        }
        load.open = true;
    } else {
        load.open = mCtx.omek.FillSlot(load.slot, clips, output, false, SyncEffectList()) &&
                    mCtx.omek.RunSlot(load.slot, load.speed, load.list.GetCurrentPosition(), load.field, false, -1,
                                      OmekTcType(6));
    }
    if (!load.open && load.refusal.isEmpty())
        load.refusal = EngineRefusal(tr("the engine could not load the list"), load.errorBefore);
}

bool ChannelPlayout::SameList(const Playlist& a, const Playlist& b)
{
    if (a.GetName() != b.GetName() || a.GetCount() != b.GetCount() || a.GetCurrentIndex() != b.GetCurrentIndex() ||
        a.GetSelection() != b.GetSelection())
        return false;
    for (int i = 0; i < a.GetCount(); ++i)
        if (!(*a.GetItem(i) == *b.GetItem(i)))
            return false;
    return true;
}

bool ChannelPlayout::ListLoadStillApplies(const ListLoad& load) const
{
    QMutexLocker lock(&mCtx.mutex);
    return load.generation == mListGeneration && CurrentScanBasis() == load.basis &&
           SameList(mCtx.playlist, load.begun);
}

ChannelPlayout::ListLoadResult ChannelPlayout::FinishListLoad(const ListLoad& load)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!ListLoadStillApplies(load)) {
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel's list changed while the engine loaded it: the engine's answer is dropped",
                       "bc::ChannelPlayout::FinishListLoad");
        return ListLoadResult::Dropped;
    }
    mCtx.playlist = load.list;
    if (!load.failed.isEmpty() && load.showMessages)
        emit SigPlaylistItemsFailed(load.failed);
    // The in and out points that follow do not touch the refusal.
    mPlaylistRefusal = load.refusal;
    mCtx.clipOpen = load.open;
    if (!load.open) {
        if (!mCtx.running && load.showMessages)
            Message(2, tr("Playout failed"), tr("Cannot open play list.\nPlease check 'Source' settings."));
        return ListLoadResult::Failed;
    }
    mCtx.playlist.SetCurrentByUid(mPoll.FlowUid());
    const int position = mCtx.playlist.GetCurrentPosition();
    if (!mSteps.prepareInOut) {
        // The points go without this call's hold of the lock; the step
        // tells their failures only on the list they were sent for.
        lock.unlock();
        if (mSteps.applyInOut)
            mSteps.applyInOut(position);
        return ListLoadResult::Open;
    }
    const std::function<QStringList()> send = mSteps.prepareInOut(position);
    const Playlist applied = mCtx.playlist;
    lock.unlock();
    const QStringList errors = send ? send() : QStringList();
    lock.relock();
    if (load.generation == mListGeneration && CurrentScanBasis() == load.basis &&
        SameList(mCtx.playlist, applied)) {
        for (const QString& error : errors)
            PlaylistError(error);
    } else {
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine took the in and out points of its list: their answer "
                       "is dropped",
                       "bc::ChannelPlayout::FinishListLoad");
    }
    return ListLoadResult::Open;
}

bool ChannelPlayout::ScanBasis::operator==(const ScanBasis& other) const
{
    return editable == other.editable && client == other.client && mode == other.mode && flowMode == other.flowMode &&
           host == other.host && pathMapping == other.pathMapping && frameRate == other.frameRate &&
           sampleRate == other.sampleRate;
}

ChannelPlayout::ScanBasis ChannelPlayout::CurrentScanBasis() const
{
    QMutexLocker lock(&mCtx.mutex);
    ScanBasis basis;
    // Without flow mode the list on air cannot change in place.
    basis.editable =
        mCtx.IsConnected() && mCtx.IsFlowOrMultiDeviceFlow() && mCtx.IsPlayOutMode() && mCtx.IsListMode();
    basis.client = mCtx.omek.GetOmekClient();
    basis.mode = mCtx.GetMode();
    basis.flowMode = mCtx.omek.GetSetup().mFlowMode;
    basis.host = QString::fromStdString(mCtx.server.mHostAddress);
    basis.pathMapping = mCtx.pathMapping;
    basis.frameRate = mCtx.settings.mOutput.GetFrameRate();
    basis.sampleRate = mCtx.settings.mOutput.mAudioSampleRate;
    return basis;
}

void ChannelPlayout::ScanFlowEdit(Playlist& playlist, QStringList& missing, bool keepScanned)
{
    // The clips the engine does not hold an item of yet are looked up: one
    // the server does not hold refuses the whole update.
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const ClipParameter item = *playlist.GetItem(i);
        if (item.mFlowUid.value != -1)
            continue;
        ClipParameter work = item;
        ScanClip(work);
        AddMissing(missing, item, work);
        // In flow mode an item that plays all it asks for goes to the load
        // as scanned, which takes it as it is; any other is scanned again
        // by the load and reported by its own names, as it always was.
        if (keepScanned && PlaysAll(item, work))
            playlist.UpdateItem(work, i, false);
    }
}

bool ChannelPlayout::FlowUpdatePlaylist(Playlist& playlist, QString& reason)
{
    reason.clear();
    for (int round = 1;; ++round) {
        // What the scan depends on is read under the lock, the scans run
        // without it (the last round under it, should the channel keep
        // changing beneath them), and the edit is applied only when nothing
        // the scans depend on changed meanwhile.
        QMutexLocker lock(&mCtx.mutex);
        const ScanBasis basis = CurrentScanBasis();
        if (!basis.editable) {
            playlist = mCtx.playlist;
            return false;
        }
        const bool lastRound = round >= kFlowEditScanRounds;
        Playlist edit = playlist;
        QStringList failed;
        if (!lastRound)
            lock.unlock();
        ScanFlowEdit(edit, failed, basis.flowMode);
        if (!lastRound) {
            lock.relock();
            if (!(CurrentScanBasis() == basis)) {
                CLIENTCORE_LOG(QemCore::LogNotice, 0, "the channel changed during the flow edit's clip scan: scanned again",
                               "bc::ChannelPlayout::FlowUpdatePlaylist");
                continue;
            }
        }
        if (!failed.isEmpty()) {
            reason = tr("the server does not hold %1").arg(failed.join(QStringLiteral(", ")));
            playlist = mCtx.playlist;
            return false;
        }
        // A refused edit leaves the list the engine held, loaded as it was:
        // the refusal is the edit's, not that list's.
        const QString loadRefusal = mPlaylistRefusal;
        mPlaylistRefusal.clear();
        // The channel's own load of the edit lets the lock go around the
        // engine's round trips, which it can do only when this call does
        // not hold it meanwhile.
        lock.unlock();
        if (mSteps.setPlaylist)
            mSteps.setPlaylist(edit);
        lock.relock();
        playlist = mCtx.playlist;
        reason = mPlaylistRefusal;
        if (!reason.isEmpty())
            mPlaylistRefusal = loadRefusal;
        return reason.isEmpty();
    }
}

bool ChannelPlayout::BeginFlowLoad(const Playlist& edit, FlowLoad& load)
{
    QMutexLocker lock(&mCtx.mutex);
    // The steps of a list handed to the channel in list play-out with the
    // engine's flow, up to the engine's first round trip.
    const Playlist& flow = mCtx.omek.GetFlowPlaylist();
    const bool anotherList = mCtx.running && flow.GetCount() > 0 && flow.GetName() != edit.GetName();
    if (!mCtx.IsConnected() || !mCtx.IsPlayOutMode() || !mCtx.IsListMode() || !mCtx.IsFlowOrMultiDeviceFlow() ||
        mCtx.IsTranscodeMode() || mCtx.omek.GetSetup().mTranscodeMode || anotherList ||
        (!mCtx.IsMosControlMode() && edit.GetCount() == 0))
        return false;
    mCtx.playlist = edit;
    mCtx.playlist.ClearMessages();
    if (mCtx.playlist.GetCurrentItem())
        LoadCurrentPlaylistClip();
    if (mCtx.playlist.GetCurrentIndex() < 0) {
        mCtx.playlist.mPreviousIndex = mCtx.playlist.mCurrentIndex;
        mCtx.playlist.mCurrentIndex = mCtx.playlist.GetCount() > 0 ? 0 : -1;
    }
    LoadCurrentPlaylistClip();
    mCtx.playlist.ValidateRegion();
    std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);

    load.list = mCtx.playlist;
    load.output = mCtx.settings.mOutput;
    load.alphaAllowed = AlphaOnlyAllowed();
    load.flowMode = mCtx.omek.GetSetup().mFlowMode;
    load.blackAfterEach =
        mCtx.IsBetacardListPlayOut() && mCtx.settings.mStill.mBackToBackMode == StillSettings::BlackFrame;
    load.showMessages = !mSetup.IsApplyingSettings();
    load.uid = mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1);
    load.position = mPoll.FlowPosition();
    load.basis = CurrentScanBasis();
    // A list load begun before this one does not apply its answer.
    ++mListGeneration;
    return true;
}

bool ChannelPlayout::FlowLoadStillApplies(const FlowLoad& load) const
{
    return CurrentScanBasis() == load.basis;
}

void ChannelPlayout::RunFlowLoad(FlowLoad& load)
{
    const ChannelSettings& output = load.output;
    if (!mCtx.omek.SendOption(QStringLiteral("dropframetc"), output.mTimecodeMode))
        load.list.AddError(QStringLiteral("Internal server error. Omek option dropframetc failed."));
    mCtx.omek.SendOption(QStringLiteral("tloffset"), output.mTimecodeOffset);
    const QString errorBefore = EngineErrorText();
    QStringList missing;
    for (int i = 0; i < load.list.GetCount(); ++i) {
        const ClipParameter item = PrepareLoadItem(*load.list.GetItem(i), output, load.alphaAllowed, load.flowMode,
                                                   load.failed, missing);
        load.list.UpdateItem(item, i, false);
    }
    if (!missing.isEmpty())
        load.refusal = tr("the server does not hold %1").arg(missing.join(QStringLiteral(", ")));
    SetBlackAfter(load.list, load.blackAfterEach);
    // A refused update leaves the list the engine holds: the channel's list
    // becomes that one again, and the failure is the playlist's.
    if (!mCtx.omek.FlowUpdate(load.list, output, load.uid, load.position, false)) {
        load.list.AddError(QStringLiteral("Internal server error. Omek flow update failed."));
        if (load.refusal.isEmpty())
            load.refusal = EngineRefusal(tr("the engine refused the flow update"), errorBefore);
    }
}

int ChannelPlayout::ApplyFlowLoad(const FlowLoad& load)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist = load.list;
    if (!load.failed.isEmpty() && load.showMessages)
        emit SigPlaylistItemsFailed(load.failed);
    mCtx.clipOpen = true;
    mCtx.playlist.SetCurrentByUid(mPoll.FlowUid());
    // The in and out points that follow do not touch the refusal.
    mPlaylistRefusal = load.refusal;
    return mCtx.playlist.GetCurrentPosition();
}

void ChannelPlayout::FinishFlowLoad(const FlowLoad& load)
{
    QMutexLocker lock(&mCtx.mutex);
    FinishAppliedFlowLoad(ApplyFlowLoad(load), lock);
}

void ChannelPlayout::FinishAppliedFlowLoad(int position, QMutexLocker& lock)
{
    // The points go without the caller's hold of the lock (a hold further up
    // stays); the step tells their failures only on the list they were sent
    // for. The list changed in either case: the notices go out.
    lock.unlock();
    if (mSteps.applyInOut)
        mSteps.applyInOut(position);
    lock.relock();
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

ChannelPlayout::FlowFinish ChannelPlayout::FinishFlowLoadWithoutLock(const FlowLoad& load)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!FlowLoadStillApplies(load))
        return FlowFinish::Changed;
    if (!mSteps.prepareInOut) {
        FinishAppliedFlowLoad(ApplyFlowLoad(load), lock);
        return FlowFinish::Done;
    }
    const int position = ApplyFlowLoad(load);
    const std::function<QStringList()> send = mSteps.prepareInOut(position);
    // The engine's commands need only what the plan took; only the worker's
    // thread writes the channel's state, and it is here.
    lock.unlock();
    const QStringList errors = send ? send() : QStringList();
    lock.relock();
    FlowFinish finish = FlowFinish::Done;
    if (FlowLoadStillApplies(load)) {
        for (const QString& error : errors)
            PlaylistError(error);
    } else {
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine took the in and out points of the edit: their answer "
                       "is dropped",
                       "bc::ChannelPlayout::FinishFlowLoadWithoutLock");
        finish = FlowFinish::InOutDropped;
    }
    // The list changed in either case: the notices go out.
    emit SigClipChanged();
    emit SigPlaylistChanged();
    return finish;
}

QString ChannelPlayout::GetPlaylistRefusal() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mPlaylistRefusal;
}

QString ChannelPlayout::EngineErrorText() const
{
    OmekClient* client = mCtx.omek.GetOmekClient();
    return client ? QString::fromStdString(client->GetLastReply()).trimmed() : QString();
}

QString ChannelPlayout::EngineRefusal(const QString& what, const QString& errorBefore) const
{
    // The engine keeps the text of its last error: only one that came since
    // is this refusal's.
    const QString text = EngineErrorText();
    return text.isEmpty() || text == errorBefore ? what : what + QStringLiteral(": ") + text;
}

void ChannelPlayout::MarkStopped()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.speed = 0.0;
    mCtx.running = false;
    mCtx.recording = false;
    emit SigState();
}

void ChannelPlayout::ResetPlayState()
{
    QMutexLocker lock(&mCtx.mutex);
    MarkStopped();
    mCtx.clipOpen = false;
    emit SigClipChanged();
}

void ChannelPlayout::UpdatePlaylistItemFromClip()
{
    QMutexLocker lock(&mCtx.mutex);
    const int index = mCtx.playlist.GetCurrentIndex();
    if (index < 0)
        return;
    mCtx.playlist.UpdateItem(mCtx.IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip, index, false);
    emit SigPlaylistChanged();
}

bool ChannelPlayout::SetRunningRecordLength(int frames)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsIngestMode() || !mCtx.running)
        return false;
    // The engine's option goes without this call's hold of the lock (a
    // caller's hold stays): its answer changes nothing of the channel.
    lock.unlock();
    return mCtx.omek.SetLastPrimaryVideoClipCount(frames);
}

}  // namespace bc
