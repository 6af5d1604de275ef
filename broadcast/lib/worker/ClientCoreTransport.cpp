// Transport and playlist control of the channel worker: selection and
// figures of the playlist, closing and pausing, the scrubbing hints and the
// VDCP status line.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/values/LocalSettings.h"
#include "cms/browser/core/avid/AvidAccessInformation.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace bc {

void ClientCore::OnSetSelectedPlaylistClip(int index, bool selected)
{
    QMutexLocker lock(&mMutex);
    mPlaylist.SetSelected(index, selected);
    emit SigPlaylistChanged();
}

void ClientCore::OnSetSelectedPlaylistClips(const Playlist::SelectionList& selection)
{
    QMutexLocker lock(&mMutex);
    for (const auto& entry : selection)
        mPlaylist.SetSelected(entry.first, entry.second);
    emit SigPlaylistChanged();
}

void ClientCore::OnSelectAllPlaylistClips()
{
    QMutexLocker lock(&mMutex);
    mPlaylist.SetAllSelected(true);
    emit SigPlaylistChanged();
}

void ClientCore::OnClearPlaylistSelection()
{
    QMutexLocker lock(&mMutex);
    mPlaylist.SetAllSelected(false);
    emit SigPlaylistChanged();
}

void ClientCore::OnSetThumbnailWidth(int width)
{
    QMutexLocker lock(&mMutex);
    mPlaylist.mThumbnailWidth = width < 160 ? width : 160;
    emit SigPlaylistChanged();
}

void ClientCore::OnResetPlaylistClipsSpeed()
{
    QMutexLocker lock(&mMutex);
    if (!mOmek.IsConnected())
        return;
    mPlaylist.ResetClipsSpeed();
    emit SigPlaylistChanged();
}

void ClientCore::OnSetPlaylist(const Playlist& playlist)
{
    QMutexLocker lock(&mMutex);
    mPlaylist = playlist;
    mPlaylist.ClearMessages();
    // In list playout the new list is what the engine plays next: its
    // current item becomes the playout clip and the list is loaded again
    // (a flow update of the running list in flow mode). A list without a
    // current item starts at its first one when it is opened.
    if (IsPlayOutMode() && IsListMode()) {
        // The engine's flow takes another list only while nothing of the
        // old one is on air: the channel stops first, as a list loaded into
        // a playback slot does.
        const Playlist& flow = mOmek.mFlowPlaylist;
        if (IsFlowOrMultiDeviceFlow() && mRunning && flow.GetCount() > 0 && flow.GetName() != mPlaylist.GetName())
            OnStop(false, false);
        if (mPlaylist.GetCurrentItem())
            LoadCurrentPlaylistClip();
        Reopen();
    } else {
        CheckCurrentPlaylistItem();
    }
    emit SigPlaylistChanged();
}

bool ClientCore::CanLinkPlaylistItems(int first, int second) const
{
    QMutexLocker lock(&mMutex);
    const ClipParameter* a = mPlaylist.GetItem(first);
    const ClipParameter* b = mPlaylist.GetItem(second);
    if (!a || !b)
        return false;
    auto pictureOnly = [](int kind) { return kind == ClipParameter::Video || kind == ClipParameter::Still; };
    const int ka = a->GetMediaKind();
    const int kb = b->GetMediaKind();
    return (ka == ClipParameter::AudioOnly && pictureOnly(kb)) || (kb == ClipParameter::AudioOnly && pictureOnly(ka));
}

void ClientCore::UpdateCurrentPlaylistItem()
{
    const int index = mPlaylist.GetCurrentIndex();
    if (index < 0)
        return;
    const ClipParameter* item = mPlaylist.GetItem(index);
    const bool offline = item && item->mVtrOffline;
    const bool playout = IsPlayOutMode();
    if (playout == offline) {
        emit SigPlaylistChanged();
        return;
    }
    mPlaylist.UpdateItem(playout ? mPlayoutClip : mRecordClip, index, false);
    emit SigPlaylistChanged();
}

void ClientCore::CheckCurrentPlaylistItem()
{
    if (IsListMode())
        return;
    const ClipParameter* item = mPlaylist.GetItem(mPlaylist.GetCurrentIndex());
    if (item && *item == mPlayoutClip)
        return;
    mPlaylist.SetCurrentIndex(-1);
    PlaylistError(QStringLiteral("Internal server playlist error. Index is invalid."));
}

void ClientCore::CloseEngineSlots(int slot)
{
    if (!mOmek.CloseSlot(slot))
        PlaylistError(QStringLiteral("Internal server error. Omek close slot failed."));
    if (!mOmek.CloseSlot(mSlotProxy))
        PlaylistError(QStringLiteral("Internal server error. Omek close proxy slot failed."));
    if (!mOmek.DummyThread(slot, true))
        PlaylistError(QStringLiteral("Internal server error. Omek dummy thread failed."));
}

void ClientCore::CloseClip()
{
    QMutexLocker lock(&mMutex);
    CloseEngineSlots((!IsPlayOutMode() || mOmek.mTranscodeMode) ? mJackIn : mJackOut);
    ResetStateAndClip();
}

void ClientCore::OnCloseClip()
{
    QMutexLocker lock(&mMutex);
    CloseClip();
}

void ClientCore::ResetState()
{
    mSpeed = 0.0;
    mRunning = false;
    mTranscodeRunning = false;
    emit SigState();
}

void ClientCore::ResetStateAndClip()
{
    ResetState();
    mClipOpen = false;
    emit SigClipChanged();
}

void ClientCore::OnPause()
{
    QMutexLocker lock(&mMutex);
    if (!mClipOpen) {
        CloseClip();
        return;
    }
    mSpeed = 0.0;
    mRunning = true;
    mOmek.Speed(0.0, false);
    emit SigState();
}

void ClientCore::OnSetShuttle(bool shuttle)
{
    QMutexLocker lock(&mMutex);
    mShuttle = shuttle;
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
    QMutexLocker lock(&mMutex);
    mOmek.SetDropGate(true);
    Omek::Scrubbing hints;
    hints.isForward = mSpeed >= 0.0;
    hints.absSpeed = std::fabs(mSpeed);
    hints.isFrameAccurate = false;
    hints.isContinuousPlay = false;
    hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    hints.settingsAreValid = true;
    mOmek.UpdateRandomAccessOptions(hints);
    mScrubTimer.stop();
    mScrubFollowUp = false;
}

void ClientCore::SlotResetScrubbingFollowUp()
{
    QMutexLocker lock(&mMutex);
    mScrubTimer.stop();
    mScrubFollowUp = false;
}

void ClientCore::SlotResetDropGate()
{
    QMutexLocker lock(&mMutex);
    mOmek.SetDropGate(false);
}

void ClientCore::OnSetFrameReplaceMode(bool on)
{
    QMutexLocker lock(&mMutex);
    if (mOmek.IsConnected())
        mFrameReplaceMode = on;
}

void ClientCore::ApplyInOut(int position)
{
    QMutexLocker lock(&mMutex);
    if (position < 0)
        position = mPosition;
    const bool flow = IsFlowEnabled();
    const ChannelSettings& output = mCoreSettings.mOutput;
    const double rate = output.GetFrameRate();
    const bool dropFrame = output.mTimecodeMode == ChannelSettings::DropFrame;
    const StillSettings& still = mCoreSettings.mStill;
    // The playlist region, narrowed to the item (Betacard list play-out) or
    // to the block of items (MOS control) that holds the position.
    const auto listRange = [&](int& lo, int& hi) {
        lo = std::max(mPlaylist.mInPoint, 0);
        hi = mPlaylist.mOutPoint >= 0 ? mPlaylist.mOutPoint : mPlaylist.GetDuration();
        if (IsBetacardListPlayOut())
            mPlaylist.GetItemRangeAt(position, lo, hi);
        else if (IsMosControlMode())
            mPlaylist.GetBlockRangeAt(position, lo, hi);
    };
    int lo = 0;
    int hi = 0;

    if (!flow) {
        if (IsPlayOutMode() && IsListMode()) {
            listRange(lo, hi);
            mOmek.SetInOut(lo, hi, rate, dropFrame);
        } else if (IsPlayOutMode()) {
            mOmek.SetClipInOut(mPlayoutClip, output);
        } else if (IsIngestMode() && IsSlaveMode()) {
            mOmek.SetClipInOut(mRecordClip, mCoreSettings.mInput);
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
            const int end = mPlaylist.mOutPoint >= 0 ? mPlaylist.mOutPoint : mPlaylist.GetDuration();
            if (IsMultiDeviceFlow() && !IsLoopMode() && still.mBackToBackMode == StillSettings::FirstFrame &&
                end >= hi)
                ++hi;
        } else {
            stopAtOut = still.mListMode == StillSettings::BlackFrame;
        }
        GetFlowPosition(lo, inUid, inPosition);
        GetFlowPosition(hi, outUid, outPosition);
        mOmek.SetInOut(lo, hi, rate, dropFrame);
    } else {
        inUid = outUid = mPlayoutClip.mFlowUid;
        inPosition = std::max(mPlayoutClip.mVideoInpoint, 0);
        outPosition = mPlayoutClip.GetVideoOutpoint(true);
        if (!mOmek.FlowInOut(inUid, 0, mPlayoutClip.GetDuration()))
            PlaylistError(QStringLiteral("Internal server error. Omek flow in out failed."));
        stopAtOut = still.mClipMode == StillSettings::BlackFrame;
        mOmek.SetClipInOut(mPlayoutClip, output);
    }
    if (!mOmek.SetOption(QStringLiteral("stopatout"), stopAtOut))
        PlaylistError(QStringLiteral("Internal server error. Omek option stopatout failed."));
    if (!mOmek.FlowGlobalInOut(inUid, inPosition, outUid, outPosition))
        PlaylistError(QStringLiteral("Internal server error. Omek flow global in out failed."));
}

void ClientCore::GetFlowPosition(int frame, OmekFlowUid& uid, double& position) const
{
    QMutexLocker lock(&mMutex);
    if (IsListMode()) {
        int local = -1;
        uid = mPlaylist.FindUidAtPosition(frame, local);
        position = local;
        return;
    }
    uid = mPlayoutClip.mFlowUid;
    position = frame;
}

ClipParameter ClientCore::GetMetadataClip(bool currentItem) const
{
    QMutexLocker lock(&mMutex);
    if (currentItem && IsListMode() && IsBatchMode()) {
        const ClipParameter* item = mPlaylist.GetCurrentItem();
        if (item && item->GetTranscodeTarget())
            return *item->GetTranscodeTarget();
    }
    return mTranscodeClip;
}

bool ClientCore::CheckVolumeSize(std::int64_t& used, std::int64_t& free, const QString& path,
                                 const ClipParameter* clip)
{
    QMutexLocker lock(&mMutex);
    QString format;
    std::string access;
    if (clip) {
        format = clip->mVideoFormat;
        if (clip->mAvidAccessInfo)
            clip->mAvidAccessInfo->GetAmtDrive().ToOmekOption(access, true);
    }
    Omek::Huge usedBytes = -1;
    Omek::Huge freeBytes = -1;
    const bool ok = mOmek.CheckVolumeSize(usedBytes, freeBytes, path, format, access);
    used = usedBytes;
    free = freeBytes;
    return ok;
}

int ClientCore::DetectInputSignalInternal()
{
    QMutexLocker lock(&mMutex);
    int index = -1;
    if (mOmek.IsConnected() && mOmek.WaitForInputDetection()) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            int raster = -1;
            if (!mOmek.GetDetectedInputRaster(raster))
                break;
            index = raster;
            if (raster >= 0)
                break;
            mSleep(100);
        }
    }
    const QString text = QStringLiteral("DetectInputSignal() index %1").arg(index);
    CLIENTCORE_LOG(QemCore::LogImportant, 0, text.toUtf8().constData(), "bc::ClientCore::DetectInputSignalInternal");
    return index;
}

int ClientCore::PlayoutLength() const
{
    return IsListMode() ? mPlaylist.GetRegionDuration() : ClipDuration(mPlayoutClip);
}

int ClientCore::GetEndPosition() const
{
    if (IsPlayOutMode() && IsListMode())
        return mPlaylist.mOutPoint >= 0 ? mPlaylist.mOutPoint : mPlaylist.GetDuration();
    if (IsPlayOutMode()) {
        if (mPlayoutClip.mVideoOutpoint >= 0)
            return mPlayoutClip.mVideoOutpoint;
        const std::int64_t length = mPlayoutClip.GetLength(true);
        return length > 0 ? static_cast<int>(length) : 0;
    }
    return mRecordClip.mVideoOutpoint;
}

int ClientCore::GetLoadedLength() const
{
    QMutexLocker lock(&mMutex);
    if (IsPlayOutMode() && IsListMode())
        return mPlaylist.GetDuration();
    return static_cast<int>((IsPlayOutMode() ? mPlayoutClip : mRecordClip).GetLength(true));
}

void ClientCore::UpdateVdcpInfo(const std::vector<std::uint32_t>& clipId, int loopCount, int speed)
{
    QMutexLocker lock(&mMutex);
    mLastVdcpInfo = mVdcpInfo;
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
        mVdcpInfo = QStringLiteral("CLIP=%1 LOOP=%2 SPEED=%3")
                        .arg(name)
                        .arg(loopCount)
                        .arg(static_cast<double>(speed) / 65536.0, 0, 'f', 3);
    } else {
        mVdcpInfo = QStringLiteral("OFFLINE");
    }
    if (mVdcpInfo != mLastVdcpInfo)
        emit SigVdcpInfo(mVdcpInfo);
}

void ClientCore::SetPosition(int position)
{
    QMutexLocker lock(&mMutex);
    mPosition = position;
}

}  // namespace bc

namespace bc {

int ClientCore::GetTranscodeLength() const
{
    QMutexLocker lock(&mMutex);
    if (!IsTranscodeMode())
        return -1;
    if (mTransWrapping)
        return IsListMode() ? mPlaylist.GetRegionDuration() : ClipDuration(mPlayoutClip);
    return ClipDuration(mTranscodeClip);
}

bool ClientCore::FlowUpdatePlaylist(Playlist& playlist)
{
    QMutexLocker lock(&mMutex);
    const OmekFlowUid uid = mRunning ? mFlowUid : OmekFlowUid(-1);
    return mOmek.FlowUpdate(playlist, mCoreSettings.mOutput, uid, mFlowPosition, true);
}

void ClientCore::SetFlowPosition(OmekFlowUid uid, double position)
{
    QMutexLocker lock(&mMutex);
    mFlowUid = uid;
    mFlowPosition = position;
}

void ClientCore::OnAdjustPlaylistClipsTc(int inDelta, int outDelta, bool selectedOnly)
{
    QMutexLocker lock(&mMutex);
    if (mOmek.IsConnected())
        mPlaylist.AdjustClipsTc(inDelta, outDelta, selectedOnly);
    emit SigPlaylistChanged();
}

void ClientCore::OnSetProtocol(int protocol, const QString& text)
{
    QMutexLocker lock(&mMutex);
    mProtocol = protocol;
    mProtocolText = text;
}

void ClientCore::OnSetUserInfo(const QString& user, const QString& address)
{
    QMutexLocker lock(&mMutex);
    mUserName = user;
    mUserIp = address;
    mUserPeerName = GetPeerNameByIp(address);
}

}  // namespace bc
