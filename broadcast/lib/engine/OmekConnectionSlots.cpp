// bc::OmekConnection: the engine's slots (select, activate, close, loop,
// load a clip list), the items of the engine's flow and its VDCP clip list.
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "omek/client/OmekClient.h"

namespace bc {

bool OmekConnection::Slot(int slot, unsigned autoOpenFlags)
{
    if (!IsConnected())
        return false;
    if (slot < 0)
        return true;
    mSetup.mSlot = slot;
    return mpOmekClient->SelectSlot(slot, static_cast<int>(autoOpenFlags));
}

bool OmekConnection::Activate(int slot, int vtrtc, OmekTcType tcSource)
{
    if (!IsConnected())
        return false;
    if (slot < 0)
        return true;
    mActiveSlot = slot;
    return mpOmekClient->Activate(slot, vtrtc, static_cast<int>(tcSource));
}

bool OmekConnection::CloseSlot(int slot)
{
    if (!IsConnected())
        return false;
    const int selected = mSetup.mSlot;
    if (slot >= 0) {
        mSetup.mSlot = slot;
        if (!mpOmekClient->SelectSlot(slot, 0))
            return false;
    }
    const bool result = mpOmekClient->Close();
    if (IsConnected() && selected >= 0) {
        mSetup.mSlot = selected;
        mpOmekClient->SelectSlot(selected, 0);
    }
    return result;
}

bool OmekConnection::Loop(bool loop)
{
    if (!IsConnected() || mSetup.mSlaveMode || mSetup.mRecordMode || mSetup.mTranscodeMode)
        return false;
    return mpOmekClient->SetLoop(loop);
}

bool OmekConnection::SetProxySlot(int slot)
{
    if (!IsConnected())
        return false;
    return mpOmekClient->Option(QStringLiteral("proxy=[%1]").arg(slot).toUtf8().constData());
}

bool OmekConnection::LoadClipList(const std::vector<ClipParameter>& clips, double frameRate, double audioFrequency,
                                  int slot, int autoOpenFlags)
{
    if (!IsConnected())
        return false;
    if (slot >= 0 && !Slot(slot, static_cast<unsigned>(autoOpenFlags)))
        return false;
    if (!mpOmekClient->Close() || !mpOmekClient->Open())
        return false;
    if (!LoadClipListVideo(clips, frameRate, false, false, SyncEffectList(), 0))
        return false;
    return LoadClipListAudio(clips, audioFrequency, false, clips.size() > 1, false);
}

// ---- Flow items ---------------------------------------------------------------------

namespace {

Omek::EssenceType EssenceOf(const ClipParameter& clip)
{
    return static_cast<Omek::EssenceType>(clip.GetFlowMediaKind());
}

std::string FlowOptions(const ClipParameter& clip)
{
    return clip.BuildPlayRangeOptions().toStdString();
}

}  // namespace

bool OmekConnection::GotoFlow(OmekFlowUid uid, double frame, int field)
{
    if (!IsConnected() || frame < 0 || uid < 0)
        return false;
    SendAudioScrub();
    return mpOmekClient->GotoFlow(uid, frame, field);
}

bool OmekConnection::FlowErase(ClipParameter& clip)
{
    return IsConnected() && mpOmekClient->FlowErase(clip.mEssenceUid, EssenceOf(clip));
}

bool OmekConnection::FlowInsert(ClipParameter& clip, OmekFlowUid next)
{
    if (!IsConnected())
        return false;
    OmekFlowUid uid(-1);
    if (!mpOmekClient->InsertClip(uid, next, clip.mEssenceUid, FlowOptions(clip).c_str(), EssenceOf(clip)))
        return false;
    clip.mFlowUid = uid;
    if (uid != -1 && uid.value > mLastFlowUid.value)
        mLastFlowUid = uid;
    return true;
}

bool OmekConnection::FlowInsertBlack(ClipParameter& clip, OmekFlowUid next)
{
    if (!IsConnected())
        return false;
    if (!clip.mBlackAfter)
        return true;
    ClipParameter black;
    black.mFrameCount = 1;
    OmekFlowUid uid(-1);
    if (!mpOmekClient->InsertClip(uid, next, 0, FlowOptions(black).c_str(), Omek::EssenceTypeVideo))
        return false;
    clip.mBlackFlowUid = uid;
    if (uid != -1 && uid.value > mLastFlowUid.value)
        mLastFlowUid = uid;
    return true;
}

bool OmekConnection::FlowReplace(ClipParameter& clip, OmekFlowUid uid)
{
    if (!IsConnected())
        return false;
    if (!mpOmekClient->FlowReplace(uid, clip.mEssenceUid, FlowOptions(clip).c_str(), EssenceOf(clip)))
        return false;
    clip.mFlowUid = uid;
    return true;
}

bool OmekConnection::FlowDelete(OmekFlowUid uid, Omek::EssenceType essence)
{
    return IsConnected() && mpOmekClient->FlowDelete(uid, essence);
}

bool OmekConnection::FlowDelete(ClipParameter& clip)
{
    if (!IsConnected())
        return false;
    bool ok = true;
    if (clip.mBlackAfter) {
        // A filler that was never inserted (no uid) has nothing to delete.
        if (clip.GetBlackFlowUid() != -1)
            ok = IsConnected() && FlowDelete(clip.GetBlackFlowUid(), Omek::EssenceTypeVideo);
        if (ok)
            clip.mBlackAfter = false;
    }
    // The clip's own item goes even when its filler could not be deleted.
    const bool deleted = IsConnected() && FlowDelete(clip.mFlowUid, EssenceOf(clip));
    return deleted && ok;
}

bool OmekConnection::FlowInOut(OmekFlowUid uid, Omek::Huge in, Omek::Huge out)
{
    return IsConnected() && mpOmekClient->FlowInOut(uid, in, out);
}

bool OmekConnection::FlowGlobalInOut(OmekFlowUid uidIn, double in, OmekFlowUid uidOut, double out)
{
    return IsConnected() && mpOmekClient->FlowGlobalInOut(uidIn, in, uidOut, out);
}

bool OmekConnection::FlowSpeed(OmekFlowUid uid, double speed)
{
    return IsConnected() && mpOmekClient->FlowSpeed(uid, speed);
}

bool OmekConnection::FlowUpdateModifyClip(ClipParameter& oldClip, ClipParameter& newClip,
                                          const ChannelSettings& settings)
{
    (void)settings;
    const Omek::Huge in = std::max<std::int32_t>(newClip.mVideoInpoint, 0);
    Omek::Huge out = newClip.mVideoOutpoint;
    if (out < 0) {
        const std::int64_t length = newClip.GetLength(true);
        out = length > 0 ? length : 0;
    }
    if (oldClip.mFlowUid == -1 || !IsConnected())
        return false;
    return FlowInOut(oldClip.mFlowUid, in, out);
}

bool OmekConnection::AddVdcpClip(const char* name)
{
    return IsConnected() && name && mpOmekClient->AddVdcpClip(name, nullptr);
}

bool OmekConnection::RemoveVdcpClip(const char* name)
{
    return IsConnected() && name && mpOmekClient->RemoveVdcpClip(name);
}

}  // namespace bc
