// Transport and playlist control of the channel worker: selection and
// figures of the playlist, closing and pausing, the scrubbing hints and the
// VDCP status line.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/values/LocalSettings.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace bc {

void ClientCore::OnSetSelectedPlaylistClip(int index, bool selected)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.SetSelected(index, selected);
    emit SigPlaylistChanged();
}

void ClientCore::OnSetSelectedPlaylistClips(const Playlist::SelectionList& selection)
{
    QMutexLocker lock(&mCtx.mutex);
    for (const auto& entry : selection)
        mCtx.playlist.SetSelected(entry.first, entry.second);
    emit SigPlaylistChanged();
}

void ClientCore::OnSelectAllPlaylistClips()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.SetAllSelected(true);
    emit SigPlaylistChanged();
}

void ClientCore::OnClearPlaylistSelection()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.SetAllSelected(false);
    emit SigPlaylistChanged();
}

void ClientCore::OnSetThumbnailWidth(int width)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.mThumbnailWidth = width < 160 ? width : 160;
    emit SigPlaylistChanged();
}

void ClientCore::OnResetPlaylistClipsSpeed()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.omek.IsConnected())
        return;
    mCtx.playlist.ResetClipsSpeed();
    emit SigPlaylistChanged();
}

void ClientCore::OnSetPlaylist(const Playlist& playlist)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist = playlist;
    mCtx.playlist.ClearMessages();
    // In list playout the new list is what the engine plays next: its
    // current item becomes the playout clip and the list is loaded again
    // (a flow update of the running list in flow mode). A list without a
    // current item starts at its first one when it is opened.
    if (IsPlayOutMode() && IsListMode()) {
        // The engine's flow takes another list only while nothing of the
        // old one is on air: the channel stops first, as a list loaded into
        // a playback slot does.
        const Playlist& flow = mCtx.omek.GetFlowPlaylist();
        if (IsFlowOrMultiDeviceFlow() && mCtx.running && flow.GetCount() > 0 && flow.GetName() != mCtx.playlist.GetName())
            OnStop(false, false);
        if (mCtx.playlist.GetCurrentItem())
            LoadCurrentPlaylistClip();
        Reopen();
    } else {
        CheckCurrentPlaylistItem();
    }
    emit SigPlaylistChanged();
}

bool ClientCore::CanLinkPlaylistItems(int first, int second) const
{
    QMutexLocker lock(&mCtx.mutex);
    const ClipParameter* a = mCtx.playlist.GetItem(first);
    const ClipParameter* b = mCtx.playlist.GetItem(second);
    if (!a || !b)
        return false;
    auto pictureOnly = [](int kind) { return kind == ClipParameter::Video || kind == ClipParameter::Still; };
    const int ka = a->GetMediaKind();
    const int kb = b->GetMediaKind();
    return (ka == ClipParameter::AudioOnly && pictureOnly(kb)) || (kb == ClipParameter::AudioOnly && pictureOnly(ka));
}

void ClientCore::UpdateCurrentPlaylistItem()
{
    const int index = mCtx.playlist.GetCurrentIndex();
    if (index < 0)
        return;
    const ClipParameter* item = mCtx.playlist.GetItem(index);
    const bool offline = item && item->mVtrOffline;
    const bool playout = IsPlayOutMode();
    if (playout == offline) {
        emit SigPlaylistChanged();
        return;
    }
    mCtx.playlist.UpdateItem(playout ? mCtx.playoutClip : mCtx.recordClip, index, false);
    emit SigPlaylistChanged();
}

void ClientCore::CheckCurrentPlaylistItem()
{
    if (IsListMode())
        return;
    const ClipParameter* item = mCtx.playlist.GetItem(mCtx.playlist.GetCurrentIndex());
    if (item && *item == mCtx.playoutClip)
        return;
    mCtx.playlist.SetCurrentIndex(-1);
    PlaylistError(QStringLiteral("Internal server playlist error. Index is invalid."));
}

void ClientCore::CloseEngineSlots(int slot)
{
    if (!mCtx.omek.CloseSlot(slot))
        PlaylistError(QStringLiteral("Internal server error. Omek close slot failed."));
    if (!mCtx.omek.CloseSlot(mCtx.engineSlots.proxy))
        PlaylistError(QStringLiteral("Internal server error. Omek close proxy slot failed."));
    if (!mCtx.omek.DummyThread(slot, true))
        PlaylistError(QStringLiteral("Internal server error. Omek dummy thread failed."));
}

void ClientCore::CloseClip()
{
    QMutexLocker lock(&mCtx.mutex);
    CloseEngineSlots((!IsPlayOutMode() || mCtx.omek.GetSetup().mTranscodeMode) ? mCtx.engineSlots.jackIn : mCtx.engineSlots.jackOut);
    ResetStateAndClip();
}

void ClientCore::OnCloseClip()
{
    QMutexLocker lock(&mCtx.mutex);
    CloseClip();
}

void ClientCore::ResetState()
{
    mCtx.speed = 0.0;
    mCtx.running = false;
    mCtx.transcodeRunning = false;
    emit SigState();
}

void ClientCore::ResetStateAndClip()
{
    ResetState();
    mCtx.clipOpen = false;
    emit SigClipChanged();
}

void ClientCore::OnPause()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.clipOpen) {
        CloseClip();
        return;
    }
    mCtx.speed = 0.0;
    mCtx.running = true;
    mCtx.omek.Speed(0.0, false);
    emit SigState();
}

void ClientCore::OnSetShuttle(bool shuttle)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.mShuttle = shuttle;
}

Omek::Scrubbing ClientCore::MakeScrubbing(double speed, bool forward, bool skip)
{
    const double c = forward ? speed : -speed;
    Omek::Scrubbing hints;
    hints.isForward = true;
    hints.isFrameAccurate = true;
    hints.isContinuousPlay = true;
    hints.absSpeed = std::fabs(c);
    hints.audioMayBeSkipped = false;
    hints.ancMayBeSkipped = false;
    hints.settingsAreValid = true;
    if (c == 0.0) {
        hints.isContinuousPlay = false;
    } else if (c > 1.0) {
        hints.isFrameAccurate = false;
    } else if (c < 0.0) {
        hints.isForward = false;
        hints.isFrameAccurate = false;
        hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    }
    if (skip)
        hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    return hints;
}

void ClientCore::OnEnterScrubbing()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.omek.SetDropGate(true);
    Omek::Scrubbing hints;
    hints.isForward = mCtx.speed >= 0.0;
    hints.absSpeed = std::fabs(mCtx.speed);
    hints.isFrameAccurate = false;
    hints.isContinuousPlay = false;
    hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    hints.settingsAreValid = true;
    mCtx.omek.UpdateRandomAccessOptions(hints);
    mScrubTimer.stop();
    mTransport.mScrubFollowUp = false;
}

void ClientCore::SlotResetScrubbingFollowUp()
{
    QMutexLocker lock(&mCtx.mutex);
    mScrubTimer.stop();
    mTransport.mScrubFollowUp = false;
}

void ClientCore::SlotResetDropGate()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.omek.SetDropGate(false);
}

void ClientCore::OnSetFrameReplaceMode(bool on)
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.omek.IsConnected())
        mTransformer.mFrameReplaceMode = on;
}

void ClientCore::ApplyInOut(int position)
{
    QMutexLocker lock(&mCtx.mutex);
    if (position < 0)
        position = mCtx.position;
    const bool flow = IsFlowEnabled();
    const ChannelSettings& output = mCtx.settings.mOutput;
    const double rate = output.GetFrameRate();
    const bool dropFrame = output.mTimecodeMode == ChannelSettings::DropFrame;
    const StillSettings& still = mCtx.settings.mStill;
    // The playlist region, narrowed to the item (Betacard list play-out) or
    // to the block of items (MOS control) that holds the position.
    const auto listRange = [&](int& lo, int& hi) {
        lo = std::max(mCtx.playlist.mInPoint, 0);
        hi = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
        if (IsBetacardListPlayOut())
            mCtx.playlist.GetItemRangeAt(position, lo, hi);
        else if (IsMosControlMode())
            mCtx.playlist.GetBlockRangeAt(position, lo, hi);
    };
    int lo = 0;
    int hi = 0;

    if (!flow) {
        if (IsPlayOutMode() && IsListMode()) {
            listRange(lo, hi);
            mCtx.omek.SetInOut(lo, hi, rate, dropFrame);
        } else if (IsPlayOutMode()) {
            mCtx.omek.SetClipInOut(mCtx.playoutClip, output);
        } else if (IsIngestMode() && IsSlaveMode()) {
            mCtx.omek.SetClipInOut(mCtx.recordClip, mCtx.settings.mInput);
        }
        return;
    }

    OmekFlowUid inUid = -1;
    OmekFlowUid outUid = -1;
    double inPosition = 0.0;
    double outPosition = 0.0;
    bool stopAtOut = false;
    if (IsListMode()) {
        listRange(lo, hi);
        const bool stillBetweenItems = still.mBackToBackMode == StillSettings::FirstFrame ||
                                       still.mBackToBackMode == StillSettings::BlackFrame;
        if (IsBetacardListPlayOut()) {
            stopAtOut = stillBetweenItems;
        } else if (IsMosControlMode()) {
            stopAtOut = stillBetweenItems;
            // Several devices play one flow: the block's last frame is
            // played too when the playlist goes on after it.
            const int end = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
            if (IsMultiDeviceFlow() && !IsLoopMode() && still.mBackToBackMode == StillSettings::FirstFrame &&
                end >= hi)
                ++hi;
        } else {
            stopAtOut = still.mListMode == StillSettings::BlackFrame;
        }
        GetFlowPosition(lo, inUid, inPosition);
        GetFlowPosition(hi, outUid, outPosition);
        mCtx.omek.SetInOut(lo, hi, rate, dropFrame);
    } else {
        inUid = outUid = mCtx.playoutClip.mFlowUid;
        inPosition = std::max(mCtx.playoutClip.mVideoInpoint, 0);
        outPosition = mCtx.playoutClip.GetVideoOutpoint(true);
        if (inUid.value != -1 && !mCtx.omek.FlowInOut(inUid, 0, mCtx.playoutClip.GetDuration()))
            PlaylistError(QStringLiteral("Internal server error. Omek flow in out failed."));
        stopAtOut = still.mClipMode == StillSettings::BlackFrame;
        mCtx.omek.SetClipInOut(mCtx.playoutClip, output);
    }
    if (!mCtx.omek.SetOption(QStringLiteral("stopatout"), stopAtOut))
        PlaylistError(QStringLiteral("Internal server error. Omek option stopatout failed."));
    // An empty flow (nothing loaded yet, or a load the engine refused) has
    // no item to hold the points: the engine would refuse them.
    if (inUid.value == -1 || outUid.value == -1) {
        CLIENTCORE_LOG(QemCore::LogNotice, 0, "no flow item holds the in and out points: none sent",
                       "bc::ClientCore::ApplyInOut");
        return;
    }
    if (!mCtx.omek.FlowGlobalInOut(inUid, inPosition, outUid, outPosition))
        PlaylistError(QStringLiteral("Internal server error. Omek flow global in out failed."));
}

void ClientCore::GetFlowPosition(int frame, OmekFlowUid& uid, double& position) const
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsListMode()) {
        int local = -1;
        uid = mCtx.playlist.FindUidAtPosition(frame, local);
        position = local;
        return;
    }
    uid = mCtx.playoutClip.mFlowUid;
    position = frame;
}

ClipParameter ClientCore::GetMetadataClip(bool currentItem) const
{
    return mCtx.GetMetadataClip(currentItem);
}

bool ClientCore::CheckVolumeSize(std::int64_t& used, std::int64_t& free, const QString& path,
                                 const ClipParameter* clip)
{
    return mCtx.CheckVolumeSize(used, free, path, clip);
}

int ClientCore::DetectInputSignalInternal()
{
    QMutexLocker lock(&mCtx.mutex);
    int index = -1;
    if (mCtx.omek.IsConnected() && mCtx.omek.WaitForInputDetection()) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            int raster = -1;
            if (!mCtx.omek.GetDetectedInputRaster(raster))
                break;
            index = raster;
            if (raster >= 0)
                break;
            mCtx.sleep(100);
        }
    }
    const QString text = QStringLiteral("DetectInputSignal() index %1").arg(index);
    CLIENTCORE_LOG(QemCore::LogImportant, 0, text.toUtf8().constData(), "bc::ClientCore::DetectInputSignalInternal");
    return index;
}

int ClientCore::PlayoutLength() const
{
    return mCtx.PlayoutLength();
}

int ClientCore::GetEndPosition() const
{
    if (IsPlayOutMode() && IsListMode())
        return mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
    if (IsPlayOutMode()) {
        if (mCtx.playoutClip.mVideoOutpoint >= 0)
            return mCtx.playoutClip.mVideoOutpoint;
        const std::int64_t length = mCtx.playoutClip.GetLength(true);
        return length > 0 ? static_cast<int>(length) : 0;
    }
    return mCtx.recordClip.mVideoOutpoint;
}

int ClientCore::GetLoadedLength() const
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsPlayOutMode() && IsListMode())
        return mCtx.playlist.GetDuration();
    return static_cast<int>((IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip).GetLength(true));
}

void ClientCore::UpdateVdcpInfo(const std::vector<std::uint32_t>& clipId, int loopCount, int speed)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.mLastVdcpInfo = mTransport.mVdcpInfo;
    if (IsSlaveMode()) {
        // One character in each word, at most 256, up to the first 0: an id
        // of 256 words without a terminator ends with the last word.
        QByteArray bytes;
        for (size_t i = 0; i < clipId.size() && i < 256; ++i) {
            if (clipId[i] == 0)
                break;
            bytes.append(static_cast<char>(clipId[i] & 0xFF));
        }
        const QString text = QString::fromUtf8(bytes);
        const QString name = text.isEmpty() ? QStringLiteral("<undefined>") : QStringLiteral("'") + text + "'";
        mTransport.mVdcpInfo = QStringLiteral("CLIP=%1 LOOP=%2 SPEED=%3")
                        .arg(name)
                        .arg(loopCount)
                        .arg(static_cast<double>(speed) / 65536.0, 0, 'f', 3);
    } else {
        mTransport.mVdcpInfo = QStringLiteral("OFFLINE");
    }
    if (mTransport.mVdcpInfo != mTransport.mLastVdcpInfo)
        emit SigVdcpInfo(mTransport.mVdcpInfo);
}

void ClientCore::SetPosition(int position)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.position = position;
}

}  // namespace bc

namespace bc {

int ClientCore::GetTranscodeLength() const
{
    return mCtx.GetTranscodeLength();
}

void ClientCore::SetFlowPosition(OmekFlowUid uid, double position)
{
    QMutexLocker lock(&mCtx.mutex);
    mPoll.SetFlowPosition(uid, position);
}

void ClientCore::OnAdjustPlaylistClipsTc(int inDelta, int outDelta, bool selectedOnly)
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.omek.IsConnected())
        mCtx.playlist.AdjustClipsTc(inDelta, outDelta, selectedOnly);
    emit SigPlaylistChanged();
}

void ClientCore::OnSetProtocol(int protocol, const QString& text)
{
    QMutexLocker lock(&mCtx.mutex);
    mPublisher.SetRemoteProtocol(protocol, text);
}

void ClientCore::OnSetUserInfo(const QString& user, const QString& address)
{
    QMutexLocker lock(&mCtx.mutex);
    mPublisher.SetControllingUser(user, address, GetPeerNameByIp(address));
}

}  // namespace bc
