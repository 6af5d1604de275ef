// Stand-ins for the worker operations of the playout and recording areas
// that the clip slots and the transform call: the least each caller needs
// (a single-clip playout load, the slot close, the play state reset, the
// record preparation's least check, the preview move, the end of a
// transform at the end of play). The full operations replace them.
#include "broadcast/lib/ClientCore.h"

#include "broadcast/lib/ClientCoreLog.h"

#include <QMutexLocker>

namespace bc {

bool ClientCore::ActivatePlayout()
{
    QMutexLocker lock(&mMutex);
    if (!mOmek.IsConnected())
        return false;
    if (IsTranscodeMode() || IsListMode()) {
        // The transform loads its source when it starts.
        mClipOpen = true;
        return true;
    }
    ChannelSettings settings = mCoreSettings.mOutput;
    settings.SetRasterList(mRasterList);
    const std::vector<ClipParameter> clips{mPlayoutClip};
    if (!mOmek.FillSlot(mSlotPlay, clips, settings, false, SyncEffectList())) {
        PlaylistError(QStringLiteral("Internal server error. Omek fill slot failed."));
        return false;
    }
    mClipOpen = true;
    return true;
}

void ClientCore::CloseSlots()
{
    QMutexLocker lock(&mMutex);
    const int slot = IsPlayOutMode() && !IsTranscodeMode() ? mSlotDummy : mSlotRecord;
    if (mOmek.IsConnected()) {
        if (!mOmek.CloseSlot(slot))
            PlaylistError(QStringLiteral("Internal server error. Omek close slot failed."));
        if (!mOmek.CloseSlot(mSlotProxy))
            PlaylistError(QStringLiteral("Internal server error. Omek close proxy slot failed."));
        if (!mOmek.DummyThread(slot, true))
            PlaylistError(QStringLiteral("Internal server error. Omek dummy thread failed."));
    }
    ResetPlayState();
}

void ClientCore::ResetPlayState()
{
    QMutexLocker lock(&mMutex);
    mRecording = false;
    ResetStateAndClip();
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
    mStopPosition = frame;
    if (mOmek.IsConnected())
        mOmek.Goto(frame, field);
}

void ClientCore::OnPlayEnded()
{
    QMutexLocker lock(&mMutex);
    const bool transform = IsTranscodeMode() && (mRecording || mTransWrapping);
    StopTransWrapping();
    mSpeed = 0.0;
    mRunning = false;
    mRecording = false;
    emit SigState();
    if (transform) {
        FinishTransform();
        emit SigTranscodeFinished(QString());
    }
}

}  // namespace bc
