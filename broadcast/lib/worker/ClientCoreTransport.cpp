// Playlist and clip control of the channel worker: selection and figures
// of the playlist, closing the clip; the pause, shuttle and scrubbing slots
// (which ask the transport area).
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/values/LocalSettings.h"

#include <algorithm>

namespace bc {

// Handles the channel's requests on the playlist and the open clip, mostly by changing the shared
// context mCtx and then emitting a signal so that listeners read the new state. The On... slots
// begin with CheckOnChannelThread; the plain methods have no such check and rely on their callers
// for the right thread. Closing runs from CloseClip through CloseEngineSlots to ResetStateAndClip.
// Pause, shuttle, scrubbing, protocol and user requests are passed on to the area that owns them.
void ClientCore::OnSetSelectedPlaylistClip(int index, bool selected)
{
    CheckOnChannelThread(mCtx);
    mCtx.playlist.SetSelected(index, selected);
    emit SigPlaylistChanged();
}

// The signal goes out once after the whole batch, not once per entry.
void ClientCore::OnSetSelectedPlaylistClips(const Playlist::SelectionList& selection)
{
    CheckOnChannelThread(mCtx);
    for (const auto& entry : selection)
        mCtx.playlist.SetSelected(entry.first, entry.second);
    emit SigPlaylistChanged();
}

void ClientCore::OnSelectAllPlaylistClips()
{
    CheckOnChannelThread(mCtx);
    mCtx.playlist.SetAllSelected(true);
    emit SigPlaylistChanged();
}

void ClientCore::OnClearPlaylistSelection()
{
    CheckOnChannelThread(mCtx);
    mCtx.playlist.SetAllSelected(false);
    emit SigPlaylistChanged();
}

void ClientCore::OnSetThumbnailWidth(int width)
{
    CheckOnChannelThread(mCtx);
    // The width is capped at 160: 120 stays 120, 200 becomes 160.
    mCtx.playlist.mThumbnailWidth = width < 160 ? width : 160;
    emit SigPlaylistChanged();
}

void ClientCore::OnResetPlaylistClipsSpeed()
{
    CheckOnChannelThread(mCtx);
    // Without an engine connection nothing changes and no signal is sent.
    if (!mCtx.omek.IsConnected())
        return;
    mCtx.playlist.ResetClipsSpeed();
    emit SigPlaylistChanged();
}

void ClientCore::OnSetPlaylist(const Playlist& playlist)
{
    CheckOnChannelThread(mCtx);
    SetPlaylist(playlist);
}

// Two items link when one is audio only and the other is video or still, in either order. Two
// audio items, two picture items or a missing item do not link.
bool ClientCore::CanLinkPlaylistItems(int first, int second) const
{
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
    // The item is refreshed in two cases only: playout with an item that is not offline, from the
    // playout clip, and record mode with an offline item, from the record clip. Otherwise
    // listeners are just notified. A missing item counts as not offline.
    if (playout == offline) {
        emit SigPlaylistChanged();
        return;
    }
    mCtx.playlist.UpdateItem(playout ? mCtx.playoutClip : mCtx.recordClip, index, false);
    emit SigPlaylistChanged();
}

// Outside list mode the current item must equal the playout clip. If it does not, the index is
// cleared before the error is raised, so a handler of the error already finds no current item.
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

// Each step is tried even when the one before it failed, and each failure is reported by itself.
// The proxy slot is closed along with whichever slot is passed.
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
    // A transcode uses the input slot even in playout mode, so the mode alone does not decide
    // which slot to close.
    const bool input = !IsPlayOutMode() || mCtx.omek.GetSetup().mTranscodeMode;
    CloseEngineSlots(input ? mCtx.engineSlots.jackIn : mCtx.engineSlots.jackOut);
    ResetStateAndClip();
}

void ClientCore::OnCloseClip()
{
    CheckOnChannelThread(mCtx);
    CloseClip();
}

// The fields are set before the signal, so a directly connected listener sees the stopped state.
void ClientCore::ResetState()
{
    mCtx.speed = 0.0;
    mCtx.running = false;
    mCtx.transcodeRunning = false;
    emit SigState();
}

// SigState goes out while clipOpen still has its old value; SigClipChanged follows once it is
// false.
void ClientCore::ResetStateAndClip()
{
    ResetState();
    mCtx.clipOpen = false;
    emit SigClipChanged();
}

// With no clip open there is nothing to pause, and the request closes the engine slots and resets
// the state instead.
void ClientCore::OnPause()
{
    CheckOnChannelThread(mCtx);
    if (mCtx.clipOpen)
        mTransport.Pause();
    else
        CloseClip();
}

void ClientCore::OnSetShuttle(bool shuttle)
{
    CheckOnChannelThread(mCtx);
    mTransport.SetShuttle(shuttle);
}

void ClientCore::OnEnterScrubbing()
{
    CheckOnChannelThread(mCtx);
    mTransport.EnterScrubbing();
}

void ClientCore::OnSetFrameReplaceMode(bool on)
{
    CheckOnChannelThread(mCtx);
    // The request is dropped, not kept for later, while the engine is not connected.
    if (mCtx.omek.IsConnected())
        mTransformer.SetFrameReplaceMode(on);
}

ClipParameter ClientCore::GetMetadataClip(bool currentItem) const
{
    return mCtx.GetMetadataClip(currentItem);
}

int ClientCore::PlayoutLength() const
{
    return mCtx.PlayoutLength();
}

// Only stores the value; no signal tells listeners of it.
void ClientCore::SetPosition(int position)
{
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
    mPoll.SetFlowPosition(uid, position);
}

void ClientCore::OnAdjustPlaylistClipsTc(int inDelta, int outDelta, bool selectedOnly)
{
    CheckOnChannelThread(mCtx);
    if (mCtx.omek.IsConnected())
        mCtx.playlist.AdjustClipsTc(inDelta, outDelta, selectedOnly);
    // The signal is sent even when the missing connection left the timecodes as they were.
    emit SigPlaylistChanged();
}

void ClientCore::OnSetProtocol(int protocol, const QString& text)
{
    CheckOnChannelThread(mCtx);
    mPublisher.SetRemoteProtocol(protocol, text);
}

void ClientCore::OnSetUserInfo(const QString& user, const QString& address)
{
    CheckOnChannelThread(mCtx);
    mPublisher.SetControllingUser(user, address, GetPeerNameByIp(address));
}

}  // namespace bc
