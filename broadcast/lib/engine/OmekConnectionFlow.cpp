// bc::OmekConnection: the engine's flow playlist changed in place while it
// plays. The running flow playlist mirrors the engine's flow with the uids
// the engine gave; an update marks the clips on air (or about to be) that
// must not be touched, drops the running flow when another playlist
// replaces it, compares the two playlists position by position into a queue
// of flow commands and sends the queue; on success the new playlist, now
// carrying the engine's uids, is the running one. Each engine step the
// queue takes is noted in a journal with what reverses it; when a command
// of an edit of the running playlist is refused, the steps already taken are
// reversed, the last first, so that the engine holds the running playlist
// again (its clips put back get new uids). Should the engine refuse one of
// those too, the running playlist becomes what the journal says the engine
// holds, and the log says so.
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "omek/client/OmekClient.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <vector>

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

Omek::EssenceType ItemEssence(const ClipParameter& clip)
{
    return static_cast<Omek::EssenceType>(clip.GetFlowMediaKind());
}

}  // namespace

// The engine's flow as an update changes it, and how to reverse each step
// taken: the items in play order (each a clip or a clip's black filler, with
// the clip it belongs to), and the undo steps in the order they were noted.
class OmekConnection::FlowJournal {
public:
    struct Item {
        long long uid = -1;
        bool black = false;
        ClipParameter clip; // the clip the item plays (or follows, for a filler)
    };
    struct Step {
        enum Kind { Remove, Reinsert, RestoreInOut } kind = Remove;
        Item item;          // Remove: the item inserted; Reinsert: the item deleted
        long long next = -1; // Reinsert: the item it stood before (-1: the end)
        std::int64_t in = 0; // RestoreInOut: the points before
        std::int64_t out = 0;
    };

    // whole: the update is an edit of the running playlist, which stops at
    // the first refusal (to be taken back).
    FlowJournal(const Playlist& running, bool whole) : mWhole(whole)
    {
        for (const PlaylistItem& entry : running.mItems) {
            const ClipParameter& clip = entry.mClip;
            if (IsValid(clip.mFlowUid))
                mOrder.push_back(Item{clip.mFlowUid.value, false, clip});
            if (clip.mBlackAfter && IsValid(clip.mBlackFlowUid))
                mOrder.push_back(Item{clip.mBlackFlowUid.value, true, clip});
        }
    }

    // An item went in before next (at the end when next is unknown).
    void Inserted(const Item& item, long long next, bool undoable = true)
    {
        const auto at = Find(next);
        mOrder.insert(at == mOrder.end() ? mOrder.end() : at, item);
        if (undoable)
            mSteps.push_back(Step{Step::Remove, item, -1, 0, 0});
    }
    // An item went out.
    void Deleted(long long uid, bool undoable = true)
    {
        const auto at = Find(uid);
        if (at == mOrder.end())
            return;
        const auto after = std::next(at);
        Step step{Step::Reinsert, *at, after == mOrder.end() ? -1 : after->uid, 0, 0};
        mOrder.erase(at);
        if (undoable)
            mSteps.push_back(step);
    }
    void Modified(long long uid, std::int64_t in, std::int64_t out)
    {
        Step step;
        step.kind = Step::RestoreInOut;
        step.item.uid = uid;
        step.in = in;
        step.out = out;
        mSteps.push_back(step);
    }
    bool Whole() const { return mWhole; }
    bool HasSteps() const { return !mSteps.empty(); }
    const std::vector<Step>& Steps() const { return mSteps; }
    const std::vector<Item>& Order() const { return mOrder; }
    // The uid an item has now (one put back got a new one).
    long long Now(long long uid) const
    {
        const auto it = mRenamed.find(uid);
        return it == mRenamed.end() ? uid : Now(it->second);
    }
    void Renamed(long long from, long long to) { mRenamed[from] = to; }

private:
    std::vector<Item>::iterator Find(long long uid)
    {
        return std::find_if(mOrder.begin(), mOrder.end(), [uid](const Item& item) { return item.uid == uid; });
    }

    bool mWhole;
    std::vector<Item> mOrder;
    std::vector<Step> mSteps;
    std::map<long long, long long> mRenamed;
};

bool OmekConnection::FlowUpdate(Playlist& playlist, const ChannelSettings& settings, OmekFlowUid current,
                                double position, bool prepareOnly)
{
    bool result = false;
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
                const bool edit = playlist.GetName() == mFlowPlaylist.GetName();
                FlowJournal journal(mFlowPlaylist, edit);
                result = ExecuteQueue(playlist, queue, settings, &journal) && !mLastExecuteFailed;
                // An edit of the running playlist is whole or not at all:
                // what went to the engine is taken back. Another playlist
                // that replaced it stays as far as it went in.
                if (!result && journal.HasSteps() && !(edit && UndoJournal(journal, settings)))
                    mFlowPlaylist = HeldPlaylist(journal, playlist);
            }
        }
    }
    if (prepareOnly)
        return result;
    if (!result) {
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
    return ExecuteQueue(playlist, queue, settings, nullptr);
}

bool OmekConnection::ExecuteQueue(Playlist& playlist, FlowCommandQueue& queue, const ChannelSettings& settings,
                                  FlowJournal* journal)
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
            outcome = command.newClip && InsertFlowClip(*command.newClip, command.oldClip, settings, journal);
            break;
        case FlowCmdDelete:
            outcome = command.oldClip && DeleteFlowClip(*command.oldClip, journal);
            if (!outcome && command.oldClip)
                mLastExecuteKept.insert(static_cast<long long>(command.oldClip->mFlowUid.value));
            break;
        case FlowCmdReplace:
            outcome = command.oldClip && command.newClip &&
                      ReplaceFlowClip(*command.oldClip, *command.newClip, settings, journal);
            if (!outcome && command.oldClip && IsValid(command.oldClip->mFlowUid))
                mLastExecuteKept.insert(static_cast<long long>(command.oldClip->mFlowUid.value));
            break;
        case FlowCmdModify:
            if (command.oldClip && command.newClip) {
                // The points the engine plays the item with now, to restore.
                const std::int64_t in = std::max<std::int32_t>(command.oldClip->mVideoInpoint, 0);
                const std::int64_t out = OutPoint(*command.oldClip);
                outcome = FlowUpdateModifyClip(*command.oldClip, *command.newClip, settings);
                if (outcome && journal)
                    journal->Modified(command.oldClip->mFlowUid.value, in, out);
            }
            break;
        case FlowCmdRemoveBlack:
            if (command.oldClip && IsConnected()) {
                const OmekFlowUid black = command.oldClip->mBlackFlowUid;
                outcome = mpOmekClient->FlowDelete(black, Omek::EssenceTypeVideo);
                if (outcome && journal)
                    journal->Deleted(black.value);
            }
            break;
        default:
            break;
        }
        result = outcome;
        if (!outcome) {
            anyFailed = true;
            // An edit stops at the first refusal: its steps so far are taken
            // back, so nothing more is sent.
            if (journal && journal->Whole())
                break;
        }
    }
    mLastExecuteFailed = anyFailed;
    if (anyFailed && journal && journal->Whole()) {
        queue.clear();
        return false;
    }
    if (ClipParameter* last = playlist.GetItem(playlist.GetCount() - 1)) {
        if (IsValid(last->mFlowUid) && last->mBlackAfter && !IsValid(last->mBlackFlowUid)) {
            if (FlowInsertBlack(*last, OmekFlowUid(-1))) {
                if (journal)
                    journal->Inserted(FlowJournal::Item{last->mBlackFlowUid.value, true, *last}, -1);
                OMEKCONNECTION_LOG(QemCore::LogImportant,
                                   QStringLiteral(">> PLAYLIST INSERT: insert black [%1]")
                                       .arg(last->mFlowUid.value)
                                       .toUtf8()
                                       .constData(),
                                   "bc::OmekConnection::FlowUpdateExecute");
            } else {
                LogFlow(QStringLiteral("!FlowInsertBlack( p_lastclip )"), "bc::OmekConnection::FlowUpdateExecute");
            }
        }
    }
    if (count >= 1 && playlist.GetName() != mFlowPlaylist.GetName())
        if (const ClipParameter* first = playlist.GetItem(0))
            GotoFlow(first->mFlowUid, 0.0, 0);
    if (anyFailed && mSetup.mFlowMultiDevice)
        return false;
    return result;
}

bool OmekConnection::UndoJournal(FlowJournal& journal, const ChannelSettings& settings)
{
    const char* function = "bc::OmekConnection::FlowUpdate";
    bool undone = true;
    const std::vector<FlowJournal::Step> steps = journal.Steps();
    for (auto step = steps.crbegin(); step != steps.crend(); ++step) {
        const long long uid = journal.Now(step->item.uid);
        bool ok = false;
        switch (step->kind) {
        case FlowJournal::Step::Remove:
            ok = FlowDelete(OmekFlowUid(uid), step->item.black ? Omek::EssenceTypeVideo : ItemEssence(step->item.clip));
            if (ok)
                journal.Deleted(uid, false);
            break;
        case FlowJournal::Step::Reinsert: {
            // Put back before the item it stood before (which may itself
            // have been put back under a new uid).
            ClipParameter clip = step->item.clip;
            const OmekFlowUid next(step->next < 0 ? -1 : journal.Now(step->next));
            if (step->item.black) {
                clip.mBlackAfter = true;
                ok = FlowInsertBlack(clip, next);
                if (ok) {
                    journal.Renamed(step->item.uid, clip.mBlackFlowUid.value);
                    journal.Inserted(FlowJournal::Item{clip.mBlackFlowUid.value, true, clip}, next.value, false);
                }
            } else {
                ok = FlowAdd(clip, settings) && FlowInsert(clip, next);
                if (ok) {
                    journal.Renamed(step->item.uid, clip.mFlowUid.value);
                    journal.Inserted(FlowJournal::Item{clip.mFlowUid.value, false, clip}, next.value, false);
                    if (!FlowErase(clip))
                        LogFlow(QStringLiteral("!FlowErase( undo )"), function);
                }
            }
            break;
        }
        case FlowJournal::Step::RestoreInOut:
            ok = FlowInOut(OmekFlowUid(uid), step->in, step->out);
            break;
        }
        if (!ok) {
            undone = false;
            LogFlow(QStringLiteral("!undo of a refused flow update: the engine refused to take back flow item %1")
                        .arg(uid),
                    function);
        }
    }
    if (!undone)
        return false;
    // The running playlist again, its clips with the uids they have now.
    for (PlaylistItem& item : mFlowPlaylist.mItems) {
        ClipParameter& clip = item.mClip;
        if (IsValid(clip.mFlowUid))
            clip.mFlowUid = OmekFlowUid(journal.Now(clip.mFlowUid.value));
        if (IsValid(clip.mBlackFlowUid))
            clip.mBlackFlowUid = OmekFlowUid(journal.Now(clip.mBlackFlowUid.value));
    }
    OMEKCONNECTION_LOG(QemCore::LogWarning,
                       QStringLiteral("the engine refused a flow update of '%1': the %2 step(s) it took are taken back")
                           .arg(mFlowPlaylist.GetName())
                           .arg(steps.size())
                           .toUtf8()
                           .constData(),
                       function);
    return true;
}

Playlist OmekConnection::HeldPlaylist(const FlowJournal& journal, const Playlist& update) const
{
    // The clips in the order the engine holds their items; a filler belongs
    // to the clip before it. The list is the update's (its name, running
    // order and the like).
    Playlist held = update;
    held.Clear();
    const QString name = held.GetName();
    for (const FlowJournal::Item& item : journal.Order()) {
        if (item.black) {
            if (ClipParameter* last = held.GetItem(held.GetCount() - 1)) {
                last->mBlackAfter = true;
                last->mBlackFlowUid = OmekFlowUid(item.uid);
            }
            continue;
        }
        ClipParameter clip = item.clip;
        clip.mFlowUid = OmekFlowUid(item.uid);
        clip.mBlackAfter = false;
        clip.mBlackFlowUid = OmekFlowUid(-1);
        held.AppendItem(clip, false);
    }
    OMEKCONNECTION_LOG(QemCore::LogError,
                       QStringLiteral("the engine holds %1 clip(s) of '%2' after a refused flow update that could not "
                                      "be taken back whole")
                           .arg(held.GetCount())
                           .arg(name)
                           .toUtf8()
                           .constData(),
                       "bc::OmekConnection::FlowUpdate");
    return held;
}

bool OmekConnection::FlowUpdateDeleteClip(ClipParameter& clip)
{
    return DeleteFlowClip(clip, nullptr);
}

bool OmekConnection::DeleteFlowClip(ClipParameter& clip, FlowJournal* journal)
{
    if (!IsConnected())
        return false;
    // The filler first, then the clip's own item (which goes even when its
    // filler could not be deleted). With a journal the clip, one of the
    // running list's, stays as it was: the journal tells what the engine
    // holds.
    bool ok = true;
    if (clip.mBlackAfter && IsValid(clip.mBlackFlowUid)) {
        const OmekFlowUid black = clip.mBlackFlowUid;
        ok = FlowDelete(black, Omek::EssenceTypeVideo);
        if (ok && journal)
            journal->Deleted(black.value);
        else if (ok)
            clip.mBlackAfter = false;
    } else if (clip.mBlackAfter && !journal) {
        clip.mBlackAfter = false;
    }
    const long long uid = clip.mFlowUid.value;
    const bool deleted = IsConnected() && FlowDelete(clip.mFlowUid, ItemEssence(clip));
    if (deleted && journal)
        journal->Deleted(uid);
    if (!deleted || !ok) {
        LogFlow(QStringLiteral("!FlowDelete( rClip ) "), "bc::OmekConnection::FlowUpdateDeleteClip");
        return false;
    }
    return true;
}

bool OmekConnection::FlowUpdateInsertClip(ClipParameter& clip, ClipParameter* before, const ChannelSettings& settings)
{
    return InsertFlowClip(clip, before, settings, nullptr);
}

bool OmekConnection::InsertFlowClip(ClipParameter& clip, ClipParameter* before, const ChannelSettings& settings,
                                    FlowJournal* journal)
{
    const char* function = "bc::OmekConnection::FlowUpdateInsertClip";
    const OmekFlowUid next = before ? before->mFlowUid : OmekFlowUid(-1);
    if (!FlowAdd(clip, settings)) {
        LogFlow(QStringLiteral("!FlowAdd( rInsertClip )"), function);
        return false;
    }
    if (!FlowInsert(clip, next)) {
        LogFlow(IsValid(next) ? QStringLiteral("!FlowInsert( rInsertClip, %1 )").arg(next.value)
                              : QStringLiteral("!FlowInsert( rInsertClip )"),
                function);
        // The registration is given back; the clip never went in.
        if (journal && journal->Whole() && !FlowErase(clip))
            LogFlow(QStringLiteral("!FlowErase( rInsertClip )"), function);
        return false;
    }
    if (journal)
        journal->Inserted(FlowJournal::Item{clip.mFlowUid.value, false, clip}, next.value);
    const OmekFlowUid blackBefore = clip.mBlackFlowUid;
    if (!FlowInsertBlack(clip, next)) {
        LogFlow(IsValid(next) ? QStringLiteral("!FlowInsertBlack( rInsertClip, %1 )").arg(next.value)
                              : QStringLiteral("!FlowInsertBlack( rInsertClip )"),
                function);
        if (journal && journal->Whole() && !FlowErase(clip))
            LogFlow(QStringLiteral("!FlowErase( rInsertClip )"), function);
        return false;
    }
    if (journal && clip.mBlackAfter && IsValid(clip.mBlackFlowUid) && clip.mBlackFlowUid != blackBefore)
        journal->Inserted(FlowJournal::Item{clip.mBlackFlowUid.value, true, clip}, next.value);
    if (!FlowErase(clip)) {
        LogFlow(QStringLiteral("!FlowErase( rInsertClip )"), function);
        return false;
    }
    return true;
}

bool OmekConnection::FlowUpdateReplaceClip(ClipParameter& oldClip, ClipParameter& newClip,
                                           const ChannelSettings& settings)
{
    return ReplaceFlowClip(oldClip, newClip, settings, nullptr);
}

bool OmekConnection::ReplaceFlowClip(ClipParameter& oldClip, ClipParameter& newClip, const ChannelSettings& settings,
                                     FlowJournal* journal)
{
    const bool inserted = InsertFlowClip(newClip, &oldClip, settings, journal);
    // An edit stops at the first refusal; otherwise the old clip goes all
    // the same, as it always did.
    if (!inserted && (mSetup.mFlowMultiDevice || (journal && journal->Whole())))
        return false;
    if (!DeleteFlowClip(oldClip, journal))
        return false;
    return inserted;
}

bool OmekConnection::FlowUpdateDeleteSelected(Playlist& playlist, OmekFlowUid current)
{
    if (!IsConnected() || !(mSetup.mFlowMode || mSetup.mFlowMultiDevice))
        return false;
    const char* function = "bc::OmekConnection::FlowUpdateDeleteSelected";
    // The item on air is found in the list edited, by its flow uid.
    const std::int32_t onAir = IsValid(current) ? playlist.IndexOfUid(current) : -1;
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
