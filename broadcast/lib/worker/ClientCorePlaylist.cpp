// Playlist operations of the channel worker: loading the current entry, the seamless-join tests and offline marking.
#include "broadcast/lib/worker/ClientCore.h"

#include "omek/io/omek_io.h"

#include <QMutexLocker>

#include <QHash>

#include <algorithm>
#include <vector>

namespace bc {

// Copies the current entry into playoutClip in play-out mode and into recordClip otherwise. A null
// entry is an error only when the playlist holds items; with an empty list the clip simply keeps
// its old content.
void ClientCore::LoadCurrentPlaylistClip()
{
    QMutexLocker lock(&mCtx.mutex);
    const ClipParameter* item = mCtx.playlist.GetItem(mCtx.playlist.GetCurrentIndex());
    if (item) {
        (IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip) = *item;
    } else if (mCtx.playlist.GetCount() > 0) {
        PlaylistError(QStringLiteral("Internal server playlist error. Current clip is invalid."));
    }
}

// Tests the settings, then picture, sound and engine, and the first test that fails ends it with
// false. A chunking mode other than 0 rules out every join.
bool ClientCore::IsSeamlessCompatible(const ClipParameter& entry, const ClipParameter& reference,
                                      bool ignoreAudio) const
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.settings.mIngest.mClipChunking.mMode != 0)
        return false;
    const bool sameShape = entry.mFrameRate == reference.mFrameRate && entry.mFields == reference.mFields &&
                           entry.mSizeX == reference.mSizeX;
    const bool sameVideo = sameShape && entry.mPixelType == reference.mPixelType && entry.mSizeY == reference.mSizeY;
    // Types 128, 129 and 133 may differ in height in one direction only: an entry of 480 lines
    // joins a reference of 486, while 486 against 480 fails. Rate, fields and width must still
    // match through sameShape.
    const bool dv = entry.mPixelType == reference.mPixelType &&
                    (entry.mPixelType == 128 || entry.mPixelType == 129 || entry.mPixelType == 133) &&
                    entry.mSizeY == 480 && reference.mSizeY == 486;
    const bool avcIntra = reference.mPixelType == 166 && entry.mPixelType == 138 && entry.mSizeY == 720 &&
                          reference.mSizeY == 720;
    if (!sameVideo && !(sameShape && (dv || avcIntra)))
        return false;
    const std::uint32_t active = entry.mAudioRouting.GetActiveOutputMask();
    // Audio counts only if some output is active. With an active mask of 0x3 the entry's channel
    // mask must be exactly 3, and its video and audio must carry the same name.
    if (!ignoreAudio && active != 0) {
        if (entry.GetVideoName(0) != entry.GetAudioName(0) ||
            static_cast<std::uint32_t>(entry.mAudioChannelMask) != active || entry.mAudioBits != reference.mAudioBits ||
            entry.mAudioFrequency != reference.mAudioFrequency)
            return false;
        const auto& inputs = entry.mAudioRouting.GetOutputChannels();
        if (inputs && inputs->HasRoutings())
            return false;
    }
    return mCtx.omek.IsConnected() && OmekIo::IsJoinablePixelType(entry.mPixelType);
}

bool ClientCore::IsPlaylistSeamless(const Playlist& playlist, const ClipParameter& reference, bool ignoreAudio) const
{
    if (IsBatchMode())
        return false;
    // An empty playlist passes, since no entry can fail; a null entry fails the whole list.
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const ClipParameter* item = playlist.GetItem(i);
        if (!item || !IsSeamlessCompatible(*item, reference, ignoreAudio))
            return false;
    }
    return true;
}

bool ClientCore::IsClipSeamless(const ClipParameter& entry, const ClipParameter& reference, bool ignoreAudio) const
{
    // The test for one clip refuses list mode as well, whereas IsPlaylistSeamless refuses only
    // batch mode.
    if (IsListMode() || IsBatchMode())
        return false;
    return IsSeamlessCompatible(entry, reference, ignoreAudio);
}

void ClientCore::OnSetSelectedPlaylistClipsOffline()
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.omek.IsConnected()) {
        for (int index : mCtx.playlist.GetSelection()) {
            if (ClipParameter* item = mCtx.playlist.GetItem(index))
                item->mVtrOffline = true;
        }
    }
    emit SigPlaylistChanged();
}

}  // namespace bc
