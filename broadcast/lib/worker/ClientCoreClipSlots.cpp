// The clip slots of the channel worker: open a clip for playout, create the
// record clip, replace the playout, record or transform clip, set in and out
// points and the record timecode offset, and switch the options that need
// the engine channel rebuilt (dynamic playlist control, stereoscopic eye,
// tile position).
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "cms/browser/core/system/ContentProvider.h"

#include <QMutexLocker>

#include <algorithm>

namespace bc {

void ClientCore::OnOpenClip(const ClipParameter& clip)
{
    QMutexLocker lock(&mMutex);
    const bool videoChanged = clip.GetVideoName(0) != mPlayoutClip.GetVideoName(0);
    const bool audioChanged = clip.GetAudioName(0) != mPlayoutClip.GetAudioName(0);
    mPlayoutClip = clip;

    // The source's metadata; the answer arrives through Slot_OnBrowsedTo.
    if (!cms::ContentProvider::Instance().BrowseTo(clip.GetVideoName(0), ServerPeerId())) {
        ::QemCore::Log(QemCore::LogError, 0, "Open clip", "BrowseTo(} failed.", __FILE__, __LINE__,
                       "bc::ClientCore::OnOpenClip", 0);
        Message(2, tr("Meta data"), tr("Cannot query meta data for source clip."));
        PlaylistError(QStringLiteral("Internal server error. CMS browse to failed."));
    }
    mPlayoutClip.mMonoChannel = false;
    if (videoChanged || audioChanged) {
        mPlaylist.mPreviousIndex = mPlaylist.mCurrentIndex;
        mPlaylist.mCurrentIndex = -1;
        mPlayoutClip.UpdateClipNameFromFiles();
        mPlayoutClip.mDescription.clear();
    }
    ClipParameter& c = mPlayoutClip;
    if (videoChanged || audioChanged || c.mVideoAutoEnable || c.mAudioAutoEnable) {
        c.mFrame = static_cast<std::int32_t>(c.GetStartIndex(true));
        c.mUserStartIndex = -1;
        c.mUserStopIndex = -1;
        c.mLinkOffset = 0;
        if ((videoChanged && c.mVideoAutoEnable) ||
            (audioChanged && c.mAudioAutoEnable && !c.mVideoEnabled && !c.mVideoPresent)) {
            c.mSpeed = 1.0;
            c.mFrame = static_cast<std::int32_t>(c.GetStartIndex(true));
            c.mVideoInpoint = -1;
            c.mVideoOutpoint = -1;
            mCoreSettings.mGenericTcOffset = -1;
        }
        if (audioChanged && !IsPaWMode())
            c.mAudioRouting = ClipParameter().mAudioRouting;
    }
    mSpeed = 0.0;
    mRunning = false;
    mRecording = false;
    emit SigState();
    if (!IsConnected()) {
        CloseSlots();
        return;
    }
    if (IsTranscodeMode())
        SetupTransform(false);
    if (ActivatePlayout())
        emit SigClipChanged();
    else
        CloseSlots();
}

void ClientCore::OnCreateClip(const ClipParameter& clip, const RecordSettings& settings, int index,
                              OmekTcType tcType)
{
    QMutexLocker lock(&mMutex);
    mRecordClip = clip;
    bool changed = false;
    ChangeRecordSettings(settings, changed, true);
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
    QMutexLocker lock(&mMutex);
    mPlayoutClip = clip;
    if (IsConnected() && IsPlayOutMode() && !IsTranscodeMode() && !IsListMode()) {
        ResetPlayState();
        Reopen();
    }
    emit SigPlayoutClipChanged();
}

void ClientCore::OnSetRecordClip(const ClipParameter& clip)
{
    QMutexLocker lock(&mMutex);
    mRecordClip = clip;
    if (IsConnected() && IsIngestMode()) {
        ResetPlayState();
        Reopen();
    }
    emit SigRecordClipChanged();
}

void ClientCore::OnSetTranscodeClip(const ClipParameter& clip)
{
    QMutexLocker lock(&mMutex);
    mTranscodeClip = clip;
    if (IsConnected() && IsTranscodeMode() && !IsListMode()) {
        ResetPlayState();
        Reopen();
    }
    emit SigTranscodeClipChanged();
}

void ClientCore::OnSetInOutPoint(int in, int out, bool internalTc)
{
    QMutexLocker lock(&mMutex);
    const bool playout = IsPlayOutMode();
    const bool listPlayout = playout && IsListMode();
    ClipParameter& c = playout ? mPlayoutClip : mRecordClip;
    const int oldLength = listPlayout ? mPlaylist.GetRegionDuration()
                                      : static_cast<int>(std::max<std::int64_t>(c.mVideoOutpoint >= 0 ? c.mVideoOutpoint
                                                                                                       : c.GetDuration(),
                                                                                0) -
                                                         std::max(c.mVideoInpoint, 0));
    const ChannelSettings& side = IsIngestMode() ? mCoreSettings.mInput : mCoreSettings.mOutput;
    if (!internalTc && side.mTimecodeType == 2) {
        const std::int64_t offset = mCoreSettings.mGenericTcOffset;
        const auto toFrame = [offset](int point) {
            return point < 0 || offset < 0 ? -1 : static_cast<int>(point - offset);
        };
        in = toFrame(in);
        out = toFrame(out);
    }
    if (listPlayout) {
        mPlaylist.SetRegion(in, out);
        emit SigPlaylistChanged();
    } else {
        c.mVideoInpoint = in;
        // An out point not after the in point falls back to the duration.
        c.mVideoOutpoint = out >= 0 && out <= in ? static_cast<std::int32_t>(c.GetDuration()) : out;
        if (playout) {
            c.NormalizeVideoRange();
            c.AdjustLengths(mCoreSettings.mOutput.GetFrameRate(), mCoreSettings.mOutput.mAudioSampleRate);
            UpdatePlaylistItemFromClip();
        } else if (IsMasterMode() && !mRunning) {
            OnCreateClip(mRecordClip, mCoreSettings.mRecord, -1, OmekTcType(6));
        } else if (IsMasterMode()) {
            SetRunningRecordLength(out - in);
        } else if (IsSlaveMode()) {
            c.NormalizeVideoRange();
        }
    }
    AdjustVtrInOutToLength(oldLength);
    emit SigClipChanged();
}

void ClientCore::OnSetTcOffset(int tcOffset)
{
    QMutexLocker lock(&mMutex);
    if (IsIngestMode() && mCoreSettings.mInput.mTimecodeType == 1) {
        mCoreSettings.mRecord.mTimecodeOffset = tcOffset;
        OnCreateClip(mRecordClip, mCoreSettings.mRecord, -1, OmekTcType(6));
    }
    emit SigClipChanged();
}

void ClientCore::OnSetFlowMode(bool enable)
{
    const Mode_t oldMode = GetMode();
    if (!IsConnected())
        return;
    mOmek.mFlowDisabled = !enable;
    SetupEngineChannel(!UsesInput());
    Reopen();
    bool flow;
    {
        QMutexLocker lock(&mMutex);
        flow = mOmek.mFlowMode;
    }
    Message(0, tr("Option"),
            tr("Dynamic playlist control %1.").arg(flow ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED")));
    OnModeChanged(oldMode);
    emit SigClipChanged();
    emit SigState();
}

void ClientCore::OnChangeS3DMode(OmekConnection::S3DMode mode)
{
    QMutexLocker lock(&mMutex);
    if (mode == mS3DMode)
        return;
    mS3DMode = mode;
    mOmek.SetEyeMode(mode);
    mOmek.Restart(-1);
    Reopen();
}

void ClientCore::OnChangeTilePosition(OmekConnection::eTilePosition position)
{
    QMutexLocker lock(&mMutex);
    if (position == mTilePosition)
        return;
    mTilePosition = position;
    mOmek.SetTilePosition(position);
    mOmek.Restart(-1);
    Reopen();
}

}  // namespace bc
