// bc::OmekConnection: the engine's flow playlist changed in place while it
// plays. The running flow playlist mirrors the engine's flow with the uids
// the engine gave; an update marks the clips on air (or about to be) that
// must not be touched, drops the running flow when another playlist
// replaces it, compares the two playlists position by position into a queue
// of flow commands and sends the queue; on success the new playlist, now
// carrying the engine's uids, is the running one.
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "omek/client/OmekClient.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace bc {

namespace {

// Clips with fewer frames left than this are protected against changes.
constexpr std::int64_t kProtectedFrames = 30;
constexpr uint kProtectAll = OmekConnection::FlowCmdDelete | OmekConnection::FlowCmdReplace |
                             OmekConnection::FlowCmdModify;
constexpr uint kProtectPlace = OmekConnection::FlowCmdDelete | OmekConnection::FlowCmdReplace;

bool IsValid(OmekFlowUid uid)
{
    return uid.value != -1;
}

std::int64_t OutPoint(const ClipParameter& clip)
{
    if (clip.mVideoOutpoint >= 0)
        return clip.mVideoOutpoint;
    const std::int64_t length = clip.GetLength(true);
    return length > 0 ? length : 0;
}

void LogFlow(const QString& text, const char* function)
{
    OMEKCONNECTION_LOG(QemCore::LogWarning, text.toUtf8().constData(), function);
}

}  // namespace

bool OmekConnection::FlowUpdate(Playlist& playlist, const ChannelSettings& settings, OmekFlowUid current,
                                double position, bool prepareOnly)
{
    bool result = false;
    bool executed = false;
    std::vector<OmekFlowUid> failedDeletes;
    if (IsConnected() && (mSetup.mFlowMode || mSetup.mFlowMultiDevice)) {
        if (mFlowPlaylist.GetCount() == 0 && playlist.GetCount() == 0) {
            result = true;
        } else {
            ForbiddenClips table;
            FlowCommandQueue queue;
            result = FlowUpdateGetForbiddenClips(current, position, table) && FlowUpdateCleanup(playlist, table) &&
                     FlowUpdatePrepare(playlist, queue, table);
            if (!prepareOnly && result) {
                // A refused command fails the update in either flow mode:
                // the caller learns that the engine did not take it all.
                result = FlowUpdateExecute(playlist, queue, settings) && !mLastExecuteFailed;
                executed = true;
            }
        }
    }
    if (prepareOnly)
        return result;
    if (!result) {
        if (executed) {
            // Part of the queue ran: the running copy becomes what the engine
            // now holds, the new playlist without the clips that never got an
            // item, and the clips whose delete was refused where they were.
            Playlist held = playlist;
            for (std::int32_t i = held.GetCount() - 1; i >= 0; --i)
                if (!IsValid(held.mItems[static_cast<size_t>(i)].mClip.mFlowUid))
                    held.RemoveItem(i);
            for (const PlaylistItem& item : mFlowPlaylist.mItems) {
                if (!IsValid(item.mClip.mFlowUid) || held.IndexOfUid(item.mClip.mFlowUid) >= 0)
                    continue;
                if (!mLastExecuteKept.contains(static_cast<long long>(item.mClip.mFlowUid.value)))
                    continue;
                const std::int32_t at = std::min(mFlowPlaylist.IndexOfUid(item.mClip.mFlowUid), held.GetCount());
                held.mItems.insert(held.mItems.begin() + at, item);
            }
            mFlowPlaylist = held;
        }
        playlist = mFlowPlaylist;
        return false;
    }
    mFlowPlaylist = playlist;
    if (IsConnected() && mActiveSlot >= 0) {
        mSetup.mSlot = mActiveSlot;
        mpOmekClient->SelectSlot(mSetup.mSlot, 0);
    }
    return true;
}

bool OmekConnection::FlowUpdateGetForbiddenClips(OmekFlowUid current, double position, ForbiddenClips& table)
{
    if (!IsValid(current))
        return true;
    std::int32_t i = -1;
    for (std::int32_t k = 0; k < mFlowPlaylist.GetCount(); ++k) {
        const ClipParameter& clip = mFlowPlaylist.mItems[static_cast<size_t>(k)].mClip;
        if (clip.mFlowUid == current || clip.mBlackFlowUid == current) {
            i = k;
            break;
        }
    }
    if (i < 0)
        return true;
    for (; i < mFlowPlaylist.GetCount(); ++i) {
        const ClipParameter& clip = mFlowPlaylist.mItems[static_cast<size_t>(i)].mClip;
        const std::int64_t played = clip.mFlowUid == current ? static_cast<std::int64_t>(position) : 0;
        const std::int64_t remaining = OutPoint(clip) - played;
        if (remaining < kProtectedFrames) {
            table[clip.mFlowUid.value] = kProtectAll;
        } else {
            table[clip.mFlowUid.value] = kProtectPlace;
            break;
        }
    }
    return true;
}

bool OmekConnection::FlowUpdateCleanup(Playlist& playlist, ForbiddenClips table)
{
    if (!IsConnected() || !(mSetup.mFlowMode || mSetup.mFlowMultiDevice))
        return false;
    if (playlist.GetName() == mFlowPlaylist.GetName() || mFlowPlaylist.GetCount() == 0)
        return true;
    if (!table.isEmpty())
        return false;
    for (PlaylistItem& item : mFlowPlaylist.mItems)
        if (IsValid(item.mClip.mFlowUid))
            FlowUpdateDeleteClip(item.mClip);
    const QString name = mFlowPlaylist.GetName();
    mFlowPlaylist.Clear();
    mFlowPlaylist.SetName(name);
    return true;
}

namespace {

// First positions of the uids of a playlist (flow uid and black flow uid of
// each clip), kept up to date while the comparison changes uids.
class UidPositions {
public:
    void Add(OmekFlowUid uid, std::int32_t position)
    {
        if (!IsValid(uid))
            return;
        std::vector<std::int32_t>& list = mPositions[uid.value];
        list.insert(std::lower_bound(list.begin(), list.end(), position), position);
    }
    void Remove(OmekFlowUid uid, std::int32_t position)
    {
        const auto it = mPositions.find(uid.value);
        if (it == mPositions.end())
            return;
        std::vector<std::int32_t>& list = it.value();
        const auto at = std::lower_bound(list.begin(), list.end(), position);
        if (at != list.end() && *at == position)
            list.erase(at);
    }
    void AddClip(const ClipParameter& clip, std::int32_t position)
    {
        Add(clip.mFlowUid, position);
        Add(clip.mBlackFlowUid, position);
    }
    void RemoveClip(const ClipParameter& clip, std::int32_t position)
    {
        Remove(clip.mFlowUid, position);
        Remove(clip.mBlackFlowUid, position);
    }
    // The first position at or after from; -1 when there is none.
    std::int32_t First(OmekFlowUid uid, std::int32_t from = 0) const
    {
        if (!IsValid(uid))
            return -1;
        const auto it = mPositions.constFind(uid.value);
        if (it == mPositions.constEnd())
            return -1;
        const auto at = std::lower_bound(it->begin(), it->end(), from);
        return at == it->end() ? -1 : *at;
    }

private:
    QHash<long long, std::vector<std::int32_t>> mPositions;
};

bool Matches(const ClipParameter& clip, OmekFlowUid uid)
{
    return IsValid(uid) && (clip.mFlowUid == uid || clip.mBlackFlowUid == uid);
}

}  // namespace

// The working copy W of the running list is kept as three parts: the items
// before the position p, which never change again; at most one pending item
// at p (a copy just inserted, replaced, modified or stripped of its filler);
// and the running list's items from k on, untouched. So every lookup of a
// uid is a hash lookup instead of a scan of the list, and no item is copied
// or moved but the one at p.
bool OmekConnection::FlowUpdatePrepare(Playlist& playlist, FlowCommandQueue& queue, ForbiddenClips table)
{
    if (!IsConnected() || !(mSetup.mFlowMode || mSetup.mFlowMultiDevice))
        return false;
    const std::vector<PlaylistItem>& running = mFlowPlaylist.mItems;
    const std::int32_t runningCount = static_cast<std::int32_t>(running.size());
    UidPositions inNew, inRunning, settled;
    for (std::int32_t i = 0; i < playlist.GetCount(); ++i)
        inNew.AddClip(playlist.mItems[static_cast<size_t>(i)].mClip, i);
    QHash<long long, std::int32_t> runningIndex;
    for (std::int32_t i = 0; i < runningCount; ++i) {
        const ClipParameter& clip = running[static_cast<size_t>(i)].mClip;
        inRunning.AddClip(clip, i);
        if (IsValid(clip.mFlowUid) && !runningIndex.contains(clip.mFlowUid.value))
            runningIndex.insert(clip.mFlowUid.value, i);
    }
    ClipParameter pending;
    bool hasPending = false;
    std::int32_t k = 0;
    const auto indexInWork = [&](OmekFlowUid uid, std::int32_t p) -> std::int32_t {
        const std::int32_t before = settled.First(uid);
        if (before >= 0)
            return before;
        if (hasPending && Matches(pending, uid))
            return p;
        const std::int32_t j = inRunning.First(uid, k);
        return j < 0 ? -1 : p + (hasPending ? 1 : 0) + (j - k);
    };
    std::int64_t nextUid = mLastFlowUid.value + 1;
    bool result = true;
    for (std::int32_t p = 0;;) {
        const ClipParameter* o = nullptr;
        if (hasPending)
            o = &pending;
        else if (k < runningCount)
            o = &running[static_cast<size_t>(k)].mClip;
        ClipParameter* n = playlist.GetItem(p);
        if (!o && !n)
            break;
        const std::int32_t oIdx = o ? inNew.First(o->mFlowUid) : -1;
        const std::int32_t nIdx = n ? indexInWork(n->mFlowUid, p) : -1;
        const std::int32_t dO = std::abs(p - oIdx);
        const std::int32_t dN = std::abs(p - nIdx);
        int kind = FlowCmdNone;
        bool general = true;
        if (o && n && o->mFlowUid == n->mFlowUid && *o != *n) {
            kind = o->EqualsIgnoringVideoRange(*n) ? FlowCmdModify : FlowCmdReplace;
            general = false;
        } else if (o && n) {
            if (oIdx == -1 && nIdx == -1) {
                kind = FlowCmdReplace;
                general = false;
            } else if (o->mFlowUid != n->mFlowUid && oIdx >= 0 && nIdx >= 0) {
                kind = dO >= dN ? FlowCmdDelete : FlowCmdInsert;
                general = false;
            }
        }
        if (general) {
            if (n && nIdx == -1)
                kind = FlowCmdInsert;
            else if (o && oIdx == -1)
                kind = FlowCmdDelete;
            else if (o && n && o->mBlackAfter && !n->mBlackAfter)
                kind = FlowCmdRemoveBlack;
        }
        if (o) {
            const auto forbidden = table.constFind(o->mFlowUid.value);
            if (forbidden != table.constEnd() && (forbidden.value() & static_cast<uint>(kind))) {
                result = false;
                break;
            }
        }
        ClipParameter* oldClip = nullptr;
        if (o && IsValid(o->mFlowUid)) {
            const auto it = runningIndex.constFind(o->mFlowUid.value);
            if (it != runningIndex.constEnd())
                oldClip = &mFlowPlaylist.mItems[static_cast<size_t>(it.value())].mClip;
        }
        // The item at p leaves the untouched part of W when it is replaced.
        const auto takeFromRunning = [&] {
            if (!hasPending && o)
                ++k;
        };
        switch (kind) {
        case FlowCmdNone:
            if (o) {
                settled.AddClip(*o, p);
                takeFromRunning();
                hasPending = false;
            }
            ++p;
            break;
        case FlowCmdInsert:
        case FlowCmdReplace:
            inNew.RemoveClip(*n, p);
            n->mFlowUid = OmekFlowUid(nextUid++);
            inNew.AddClip(*n, p);
            if (kind == FlowCmdReplace)
                takeFromRunning();
            // An insert puts the copy before O; O is no pending item then
            // (a pending item carries the uid of N and compares as none).
            pending = *n;
            hasPending = true;
            break;
        case FlowCmdDelete:
            takeFromRunning();
            hasPending = false;
            break;
        case FlowCmdModify:
            inNew.RemoveClip(*n, p);
            n->mFlowUid = o->mFlowUid;
            n->mBlackAfter = o->mBlackAfter;
            n->mBlackFlowUid = o->mBlackFlowUid;
            inNew.AddClip(*n, p);
            takeFromRunning();
            pending = *n;
            hasPending = true;
            break;
        case FlowCmdRemoveBlack: {
            ClipParameter stripped = *o;
            stripped.mBlackAfter = false;
            stripped.mBlackFlowUid = OmekFlowUid(-1);
            takeFromRunning();
            pending = stripped;
            hasPending = true;
            break;
        }
        }
        if (kind != FlowCmdNone)
            queue.append(FlowCommand{kind, oldClip, n});
    }
    // The uids given out above only matched clips between rounds: the engine
    // gives the real ones when the commands run.
    for (const FlowCommand& command : queue)
        if ((command.kind == FlowCmdInsert || command.kind == FlowCmdReplace) && command.newClip)
            command.newClip->mFlowUid = OmekFlowUid(-1);
    return result;
}

bool OmekConnection::FlowUpdateExecute(Playlist& playlist, FlowCommandQueue& queue, const ChannelSettings& settings)
{
    mLastExecuteFailed = false;
    mLastExecuteKept.clear();
    if (!IsConnected() || !(mSetup.mFlowMode || mSetup.mFlowMultiDevice)) {
        queue.clear();
        return false;
    }
    const int count = queue.size();
    bool result = true;
    bool anyFailed = false;
    while (!queue.isEmpty()) {
        const FlowCommand command = queue.takeFirst();
        bool outcome = false;
        switch (command.kind) {
        case FlowCmdInsert:
            outcome = command.newClip && FlowUpdateInsertClip(*command.newClip, command.oldClip, settings);
            break;
        case FlowCmdDelete:
            outcome = command.oldClip && FlowUpdateDeleteClip(*command.oldClip);
            if (!outcome && command.oldClip)
                mLastExecuteKept.insert(static_cast<long long>(command.oldClip->mFlowUid.value));
            break;
        case FlowCmdReplace:
            outcome = command.oldClip && command.newClip &&
                      FlowUpdateReplaceClip(*command.oldClip, *command.newClip, settings);
            if (!outcome && command.oldClip && IsValid(command.oldClip->mFlowUid))
                mLastExecuteKept.insert(static_cast<long long>(command.oldClip->mFlowUid.value));
            break;
        case FlowCmdModify:
            outcome = command.oldClip && command.newClip &&
                      FlowUpdateModifyClip(*command.oldClip, *command.newClip, settings);
            break;
        case FlowCmdRemoveBlack:
            outcome = command.oldClip && IsConnected() &&
                      mpOmekClient->FlowDelete(command.oldClip->mBlackFlowUid, Omek::EssenceTypeVideo);
            break;
        default:
            break;
        }
        result = outcome;
        if (!outcome)
            anyFailed = true;
    }
    mLastExecuteFailed = anyFailed;
    if (ClipParameter* last = playlist.GetItem(playlist.GetCount() - 1)) {
        if (IsValid(last->mFlowUid) && last->mBlackAfter && !IsValid(last->mBlackFlowUid)) {
            if (FlowInsertBlack(*last, OmekFlowUid(-1)))
                OMEKCONNECTION_LOG(QemCore::LogImportant,
                                   QStringLiteral(">> PLAYLIST INSERT: insert black [%1]")
                                       .arg(last->mFlowUid.value)
                                       .toUtf8()
                                       .constData(),
                                   "bc::OmekConnection::FlowUpdateExecute");
            else
                LogFlow(QStringLiteral("!FlowInsertBlack( p_lastclip )"), "bc::OmekConnection::FlowUpdateExecute");
        }
    }
    if (count >= 1 && playlist.GetName() != mFlowPlaylist.GetName())
        if (const ClipParameter* first = playlist.GetItem(0))
            GotoFlow(first->mFlowUid, 0.0, 0);
    if (anyFailed && mSetup.mFlowMultiDevice)
        return false;
    return result;
}

bool OmekConnection::FlowUpdateDeleteClip(ClipParameter& clip)
{
    if (!FlowDelete(clip)) {
        LogFlow(QStringLiteral("!FlowDelete( rClip ) "), "bc::OmekConnection::FlowUpdateDeleteClip");
        return false;
    }
    return true;
}

bool OmekConnection::FlowUpdateInsertClip(ClipParameter& clip, ClipParameter* before, const ChannelSettings& settings)
{
    const char* function = "bc::OmekConnection::FlowUpdateInsertClip";
    const OmekFlowUid next = before ? before->mFlowUid : OmekFlowUid(-1);
    if (!FlowAdd(clip, settings)) {
        LogFlow(QStringLiteral("!FlowAdd( rInsertClip )"), function);
        return false;
    }
    if (!IsValid(next)) {
        if (!FlowInsert(clip, OmekFlowUid(-1))) {
            LogFlow(QStringLiteral("!FlowInsert( rInsertClip )"), function);
            return false;
        }
        if (!FlowInsertBlack(clip, OmekFlowUid(-1))) {
            LogFlow(QStringLiteral("!FlowInsertBlack( rInsertClip )"), function);
            return false;
        }
    } else {
        if (!FlowInsert(clip, next)) {
            LogFlow(QStringLiteral("!FlowInsert( rInsertClip, %1 )").arg(next.value), function);
            return false;
        }
        if (!FlowInsertBlack(clip, next)) {
            LogFlow(QStringLiteral("!FlowInsertBlack( rInsertClip, %1 )").arg(next.value), function);
            return false;
        }
    }
    if (!FlowErase(clip)) {
        LogFlow(QStringLiteral("!FlowErase( rInsertClip )"), function);
        return false;
    }
    return true;
}

bool OmekConnection::FlowUpdateReplaceClip(ClipParameter& oldClip, ClipParameter& newClip,
                                           const ChannelSettings& settings)
{
    const bool inserted = FlowUpdateInsertClip(newClip, &oldClip, settings);
    if (!inserted && mSetup.mFlowMultiDevice)
        return false;
    if (!FlowDelete(oldClip)) {
        LogFlow(QStringLiteral("!FlowDelete( rClip ) "), "bc::OmekConnection::FlowUpdateDeleteClip");
        return false;
    }
    return inserted;
}

bool OmekConnection::FlowUpdateDeleteSelected(Playlist& playlist, OmekFlowUid current)
{
    if (!IsConnected() || !(mSetup.mFlowMode || mSetup.mFlowMultiDevice))
        return false;
    const char* function = "bc::OmekConnection::FlowUpdateDeleteSelected";
    const std::int32_t onAir = IsValid(current) ? mFlowPlaylist.IndexOfUid(current) : -1;
    for (std::int32_t i = 0; i < playlist.GetCount(); ++i) {
        if (!playlist.IsSelected(i))
            continue;
        if (i == onAir) {
            playlist.SetSelected(i, false);
            continue;
        }
        if (!FlowDelete(*playlist.GetItem(i)))
            LogFlow(QStringLiteral("!FlowDelete( *p_clip ) "), function);
    }
    playlist.DeleteSelected();
    if (ClipParameter* last = playlist.GetItem(playlist.GetCount() - 1)) {
        if (!last->mBlackAfter) {
            last->mBlackAfter = true;
            if (!FlowInsertBlack(*last, OmekFlowUid(-1)))
                LogFlow(QStringLiteral("!FlowInsertBlack( *p_lastclip )"), function);
        }
    }
    mFlowPlaylist = playlist;
    return true;
}

bool OmekConnection::FlowAdd(ClipParameter& clip, const ChannelSettings& settings)
{
    if (!IsConnected())
        return false;
    ++mEssenceCounter;
    const QString name = QStringLiteral("essence%1.zolt").arg(mEssenceCounter);
    std::vector<ClipParameter> clips(1, clip);
    clips.front().mSpeed = 1.0;
    if (!LoadClipList(clips, settings.GetFrameRate(), settings.mAudioSampleRate, mMetaClipSlot, 0))
        return false;
    OmekFlowUid euid(-1);
    if (!mpOmekClient->AddClip(euid, mMetaClipSlot, name.toUtf8().constData(), nullptr,
                               static_cast<Omek::EssenceType>(clip.GetFlowMediaKind())))
        return false;
    clip.mEssenceUid = euid.value;
    return true;
}

}  // namespace bc
