// Slot and flow primitives and the dynamic flow update of the engine
// command layer, checked against the flow the strict test engine ends with.
#include "testing/channel/OmekConnectionSupport.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/LogCapture.h"

#include <algorithm>
#include <functional>
#include <random>

namespace {

using omektest::Channel;
using bc::OmekConnection;

struct FlowChannel : Channel {
    bc::ChannelSettings settings;

    FlowChannel()
    {
        EXPECT_TRUE(Connect());
        engine.SetStrictFlow(true);
        Playout();
        omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) { s.mFlowMode = true; });
        state = 3;
    }

    // The uids the engine plays, in order.
    std::vector<std::int64_t> EngineFlow()
    {
        std::vector<std::int64_t> uids;
        for (const auto& item : engine.Flow())
            uids.push_back(item.fuid);
        return uids;
    }
    // The uids a playlist says the engine plays: each clip, then its filler.
    static std::vector<std::int64_t> ListFlow(const bc::Playlist& list)
    {
        std::vector<std::int64_t> uids;
        for (const auto& item : list.mItems) {
            uids.push_back(item.mClip.mFlowUid.value);
            if (item.mClip.mBlackAfter)
                uids.push_back(item.mClip.mBlackFlowUid.value);
        }
        return uids;
    }
    bool Update(bc::Playlist& list, OmekFlowUid current = OmekFlowUid(-1), double position = 0)
    {
        return omek.FlowUpdate(list, settings, current, position);
    }
    std::vector<std::string> FlowRequests(size_t since)
    {
        std::vector<std::string> out;
        for (const std::string& r : Since(since))
            if (r.rfind("#COMMAND=flow ", 0) == 0)
                out.push_back(r);
        return out;
    }
};

bc::ClipParameter MakeClip(const QString& name, int frames, bool blackAfter = false)
{
    bc::ClipParameter clip;
    clip.mClipName = name;
    clip.mVideoNames = QStringList{"/media/" + name + ".mxf"};
    clip.mVideoEnabled = true;
    clip.mFrameCount = frames;
    clip.mBlackAfter = blackAfter;
    return clip;
}

bc::Playlist MakeList(const QString& name, const std::vector<bc::ClipParameter>& clips)
{
    bc::Playlist list(bc::Playlist::DefaultReserve, name);
    for (const auto& clip : clips)
        list.AppendItem(clip, false);
    return list;
}

TEST(OmekSlots, SlotActivateCloseAndLoop)
{
    FlowChannel c;
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mSlot = 1; });
    const struct {
        const char* name;
        std::function<bool(OmekConnection&)> call;
        bool result;
        std::vector<std::string> sent;
    } rows[] = {
        {"slot -1", [](auto& o) { return o.Slot(-1); }, true, {}},
        {"activate -1", [](auto& o) { return o.Activate(-1); }, true, {}},
        {"activate 2", [](auto& o) { return o.Activate(2); }, true, {"#COMMAND=activate 2"}},
        {"activate with a timecode", [](auto& o) { return o.Activate(2, 255, OmekTcType(3)); }, true,
         {"#COMMAND=activate 2,vtrtc=000000FF,starttcsource=3"}},
        {"close 3", [](auto& o) { return o.CloseSlot(3); }, true,
         {"#COMMAND=slot 3", "#COMMAND=close", "#COMMAND=slot 1"}},
        {"proxy slot", [](auto& o) { return o.SetProxySlot(2); }, true, {"#COMMAND=option proxy=[2]"}},
        {"goto flow item -1", [](auto& o) { return o.GotoFlow(OmekFlowUid(-1), 10.0); }, false, {}},
        {"goto flow item 5", [](auto& o) { return o.GotoFlow(OmekFlowUid(5), 10.5, 1); }, false,
         {"#COMMAND=option audioscrub=0", "#COMMAND=flow cmd=7,fuid=5,frame=10.500000,field=1"}},
        {"VDCP clip", [](auto& o) { return o.AddVdcpClip("news,1"); }, true,
         {"#COMMAND=vdcp add=\"news\\0541\""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = c.Count();
        EXPECT_EQ(row.call(c.omek), row.result);
        EXPECT_EQ(c.Since(before), row.sent);
    }
    EXPECT_EQ(c.omek.GetSetup().mSlot, 1);
    EXPECT_EQ(c.omek.GetActiveSlot(), 2);
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mRecordMode = true; });
    const size_t before = c.Count();
    EXPECT_FALSE(c.omek.Loop());
    EXPECT_EQ(c.Count(), before);
}

TEST(OmekSlots, FlowItemPrimitives)
{
    FlowChannel c;
    c.engine.SetStrictFlow(false);
    bc::ClipParameter clip = MakeClip("a", 100);
    size_t before = c.Count();
    EXPECT_TRUE(c.omek.FlowInsertBlack(clip));  // no black after: nothing
    EXPECT_EQ(c.Count(), before);

    // In point -5 counts as 0, an unset out point as the usable length.
    bc::ClipParameter changed = clip;
    changed.mVideoInpoint = -5;
    clip.mFlowUid = OmekFlowUid(42);
    before = c.Count();
    EXPECT_TRUE(c.omek.FlowUpdateModifyClip(clip, changed, c.settings));
    EXPECT_EQ(c.Since(before), (std::vector<std::string>{"#COMMAND=flow cmd=7,fuid=42,in=0,out=100"}));

    // A filler whose delete fails: the clip's item is deleted all the same.
    clip.mBlackAfter = true;
    clip.mBlackFlowUid = OmekFlowUid(43);
    c.engine.SetError("#COMMAND=flow cmd=6,fuid=43,essence=1", " no such item");
    before = c.Count();
    EXPECT_FALSE(c.omek.FlowDelete(clip));
    EXPECT_EQ(c.Since(before), (std::vector<std::string>{"#COMMAND=flow cmd=6,fuid=43,essence=1",
                                                         "#COMMAND=flow cmd=6,fuid=42,essence=1"}));
    EXPECT_TRUE(clip.mBlackAfter);
}

// The update as one table: the running list, the new list, the commands
// queued and the flow the engine ends with.
TEST(OmekFlowUpdate, ListsQueuesAndTheEngineFlow)
{
    FlowChannel c;
    bc::Playlist list = MakeList("news", {});
    size_t before = c.Count();
    EXPECT_TRUE(c.Update(list));
    EXPECT_TRUE(c.FlowRequests(before).empty());  // both empty: no flow command

    // Append two clips, the second with a black filler.
    list = MakeList("news", {MakeClip("a", 100), MakeClip("b", 100, true)});
    EXPECT_TRUE(c.Update(list));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(c.EngineFlow(), FlowChannel::ListFlow(list));
    EXPECT_EQ(c.EngineFlow().size(), 3u);
    EXPECT_EQ(FlowChannel::ListFlow(c.omek.GetFlowPlaylist()), FlowChannel::ListFlow(list));
    EXPECT_TRUE(c.engine.Essences().empty());  // every registration released

    // The same list again: no flow command, no jump.
    bc::Playlist same = c.omek.GetFlowPlaylist();
    bc::OmekConnection::FlowCommandQueue queue;
    EXPECT_TRUE(c.omek.FlowUpdatePrepare(same, queue, {}));
    EXPECT_TRUE(queue.isEmpty());
    before = c.Count();
    EXPECT_TRUE(c.Update(same));
    EXPECT_TRUE(c.FlowRequests(before).empty());

    struct Case {
        const char* name;
        std::function<void(bc::Playlist&)> edit;
        std::vector<int> kinds;
    };
    const std::vector<Case> cases = {
        {"in and out only", [](bc::Playlist& l) { l.GetItem(0)->mVideoInpoint = 10; },
         {OmekConnection::FlowCmdModify}},
        {"another file", [](bc::Playlist& l) { l.GetItem(0)->mVideoNames = QStringList{"/media/z.mxf"}; },
         {OmekConnection::FlowCmdReplace}},
        {"append", [](bc::Playlist& l) { l.AppendItem(MakeClip("c", 50), false); }, {OmekConnection::FlowCmdInsert}},
        {"swap", [](bc::Playlist& l) { std::swap(l.mItems[1], l.mItems[2]); },
         {OmekConnection::FlowCmdDelete, OmekConnection::FlowCmdInsert}},
        {"filler removed",
         [](bc::Playlist& l) {
             for (auto& item : l.mItems)
                 item.mClip.mBlackAfter = false;
         },
         {OmekConnection::FlowCmdRemoveBlack}},
        {"delete", [](bc::Playlist& l) { l.RemoveItem(0); }, {OmekConnection::FlowCmdDelete}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bc::Playlist next = c.omek.GetFlowPlaylist();
        k.edit(next);
        bc::Playlist probe = next;
        bc::OmekConnection::FlowCommandQueue planned;
        ASSERT_TRUE(c.omek.FlowUpdatePrepare(probe, planned, {}));
        std::vector<int> kinds;
        for (const auto& command : planned)
            kinds.push_back(command.kind);
        EXPECT_EQ(kinds, k.kinds);
        EXPECT_TRUE(c.Update(next));
        EXPECT_EQ(c.EngineFlow(), FlowChannel::ListFlow(next));
        for (const auto& item : next.mItems)
            EXPECT_NE(item.mClip.mFlowUid.value, -1);
    }
    const auto flow = c.engine.Flow();
    ASSERT_FALSE(flow.empty());
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

// Random edits, round after round: the engine always ends with the flow
// the updated list names, and every clip of it has its item.
TEST(OmekFlowUpdate, RandomEditsKeepListAndEngineInStep)
{
    FlowChannel c;
    std::mt19937 random(1234);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int made = 0;
    bc::Playlist list = MakeList("random", {});
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        bc::Playlist next = c.omek.GetFlowPlaylist();
        const int edits = 1 + pick(3);
        for (int e = 0; e < edits; ++e) {
            const int count = next.GetCount();
            switch (count == 0 ? 0 : pick(6)) {
            case 0:
                next.InsertItem(MakeClip(QStringLiteral("c%1").arg(made++), 40 + pick(100), pick(3) == 0),
                                count ? pick(count + 1) : 0, false);
                break;
            case 1: next.RemoveItem(pick(count)); break;
            case 2: std::swap(next.mItems[static_cast<size_t>(pick(count))], next.mItems[static_cast<size_t>(pick(count))]); break;
            case 3: next.GetItem(pick(count))->mVideoInpoint = pick(20); break;
            case 4: next.GetItem(pick(count))->mVideoNames = QStringList{QStringLiteral("/media/r%1.mxf").arg(made++)}; break;
            case 5: {
                bc::ClipParameter* clip = next.GetItem(pick(count));
                clip->mBlackAfter = !clip->mBlackAfter;
                if (!clip->mBlackAfter)
                    break;
                clip->mBlackFlowUid = OmekFlowUid(-1);
                break;
            }
            }
        }
        QemLog::Capture log;
        const size_t sent = c.Count();
        const bool updated = c.Update(next);
        if (!updated) {
            for (const auto& t : log.CoreTexts())
                ADD_FAILURE() << t;
            for (const auto& r : c.FlowRequests(sent))
                ADD_FAILURE() << r;
        }
        ASSERT_TRUE(updated);
        // A filler switched on in the middle of the list goes in with its
        // clip's next replace; only the list's last filler is added at once.
        std::vector<std::int64_t> named;
        for (const auto& item : next.mItems) {
            ASSERT_NE(item.mClip.mFlowUid.value, -1);
            named.push_back(item.mClip.mFlowUid.value);
            if (item.mClip.mBlackAfter && item.mClip.mBlackFlowUid.value != -1)
                named.push_back(item.mClip.mBlackFlowUid.value);
        }
        EXPECT_EQ(c.EngineFlow(), named);
    }
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

TEST(OmekFlowUpdate, ClipsOnAirAreProtected)
{
    FlowChannel c;
    bc::Playlist list = MakeList("news", {MakeClip("a", 100), MakeClip("b", 20), MakeClip("c", 10), MakeClip("d", 50),
                                          MakeClip("e", 100)});
    ASSERT_TRUE(c.Update(list));
    const OmekFlowUid a = list.GetItem(0)->mFlowUid;
    const auto uid = [&](int i) { return static_cast<long long>(list.GetItem(i)->mFlowUid.value); };

    // 20 frames left of the clip on air: it and the short clips after it are
    // fully protected, the chain ends with the first clip of 30 or more.
    bc::OmekConnection::ForbiddenClips table;
    EXPECT_TRUE(c.omek.FlowUpdateGetForbiddenClips(a, 80.5, table));
    EXPECT_EQ(table, (bc::OmekConnection::ForbiddenClips{{uid(0), 28}, {uid(1), 28}, {uid(2), 28}, {uid(3), 12}}));
    table.clear();
    EXPECT_TRUE(c.omek.FlowUpdateGetForbiddenClips(a, 10, table));
    EXPECT_EQ(table, (bc::OmekConnection::ForbiddenClips{{uid(0), 12}}));

    // Deleting or replacing the clip on air is refused and the caller's
    // list returns to the running one; modifying it is allowed.
    const std::vector<std::int64_t> flowBefore = c.EngineFlow();
    for (const bool replace : {false, true}) {
        bc::Playlist next = c.omek.GetFlowPlaylist();
        if (replace)
            next.GetItem(0)->mVideoNames = QStringList{"/media/other.mxf"};
        else
            next.RemoveItem(0);
        const size_t before = c.Count();
        EXPECT_FALSE(c.Update(next, a, 10));
        EXPECT_TRUE(c.FlowRequests(before).empty());
        EXPECT_EQ(FlowChannel::ListFlow(next), flowBefore);
        EXPECT_EQ(c.EngineFlow(), flowBefore);
    }
    bc::Playlist next = c.omek.GetFlowPlaylist();
    next.GetItem(0)->mVideoOutpoint = 90;
    EXPECT_TRUE(c.Update(next, a, 10));
    EXPECT_EQ(c.engine.Flow().front().out, 90);
    next = c.omek.GetFlowPlaylist();
    next.GetItem(0)->mVideoOutpoint = 95;
    EXPECT_FALSE(c.Update(next, a, 80));
}

TEST(OmekFlowUpdate, AnotherListReplacesTheFlowAndJumpsToItsStart)
{
    FlowChannel c;
    bc::Playlist list = MakeList("morning", {MakeClip("a", 100), MakeClip("b", 100)});
    ASSERT_TRUE(c.Update(list));
    bc::Playlist evening = MakeList("evening", {MakeClip("x", 100), MakeClip("y", 100)});
    // Refused while a clip of the running list is on air.
    bc::Playlist refused = evening;
    EXPECT_FALSE(c.Update(refused, list.GetItem(0)->mFlowUid, 5));
    EXPECT_EQ(refused.GetName(), "morning");
    const size_t before = c.Count();
    EXPECT_TRUE(c.Update(evening));
    EXPECT_EQ(c.EngineFlow(), FlowChannel::ListFlow(evening));
    const auto flow = c.FlowRequests(before);
    ASSERT_FALSE(flow.empty());
    EXPECT_EQ(flow.back(),
              "#COMMAND=flow cmd=7,fuid=" + std::to_string(evening.GetItem(0)->mFlowUid.value) +
                  ",frame=0.000000,field=0");
    EXPECT_EQ(c.omek.GetFlowPlaylist().GetName(), "evening");
}

TEST(OmekFlowUpdate, DeleteSelectedKeepsTheClipOnAir)
{
    FlowChannel c;
    bc::Playlist list = MakeList("news", {MakeClip("a", 100), MakeClip("b", 100), MakeClip("c", 100)});
    ASSERT_TRUE(c.Update(list));
    list.SetAllSelected(true);
    const OmekFlowUid onAir = list.GetItem(0)->mFlowUid;
    EXPECT_TRUE(c.omek.FlowUpdateDeleteSelected(list, onAir));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0)->mFlowUid, onAir);
    EXPECT_FALSE(list.IsSelected(0));
    // The last clip left gets its black filler.
    EXPECT_TRUE(list.GetItem(0)->mBlackAfter);
    EXPECT_EQ(c.EngineFlow(), FlowChannel::ListFlow(list));
    EXPECT_EQ(FlowChannel::ListFlow(c.omek.GetFlowPlaylist()), FlowChannel::ListFlow(list));
}

// A refused command of an edit of the running list fails the update in
// plain flow mode too, and is whole or not at all: the engine steps taken
// before it are taken back, the last first, so that the engine holds the
// running list again (a clip put back under a new uid) and the caller gets
// that list. Should the engine refuse a step of the undo as well, the
// running list is what the engine holds by the steps it took, and the log
// says so.
TEST(OmekFlowUpdate, ARefusedEditIsTakenBackOnTheEngine)
{
    const auto insertOf = [](std::int64_t essence) {
        return "#COMMAND=flow cmd=4,fuid=-1,euid=" + std::to_string(essence) +
               ",essence=1,in=0,out=100,loopcount=1,speed=1";
    };
    const auto deleteOf = [](std::int64_t uid) {
        return "#COMMAND=flow cmd=6,fuid=" + std::to_string(uid) + ",essence=1";
    };
    struct Case {
        const char* name;
        std::function<void(bc::Playlist&)> edit;
        // The request refused, of the running list and the last uid given.
        std::function<std::vector<std::string>(const bc::Playlist&, std::int64_t)> refused;
        bool undone;
    };
    const std::vector<Case> cases = {
        {"two appends, the second refused",
         [](bc::Playlist& l) {
             l.AppendItem(MakeClip("d", 100), false);
             l.AppendItem(MakeClip("e", 100), false);
         },
         // d's essence and item take the next two uids, e's essence the third.
         [&](const bc::Playlist&, std::int64_t last) { return std::vector<std::string>{insertOf(last + 3)}; }, true},
        {"a clip with its filler moved, its insert refused",
         [](bc::Playlist& l) { std::swap(l.mItems[1], l.mItems[2]); },
         [&](const bc::Playlist&, std::int64_t last) { return std::vector<std::string>{insertOf(last + 1)}; }, true},
        {"two deletes, the second refused",
         [](bc::Playlist& l) {
             l.RemoveItem(2);
             l.RemoveItem(0);
         },
         [&](const bc::Playlist& l, std::int64_t) {
             return std::vector<std::string>{deleteOf(l.GetItem(2)->mFlowUid.value)};
         },
         true},
        {"points changed, then a delete refused",
         [](bc::Playlist& l) {
             l.GetItem(0)->mVideoInpoint = 10;
             l.RemoveItem(2);
         },
         [&](const bc::Playlist& l, std::int64_t) {
             return std::vector<std::string>{deleteOf(l.GetItem(2)->mFlowUid.value)};
         },
         true},
        {"two appends, the second refused and the first's undo too",
         [](bc::Playlist& l) {
             l.AppendItem(MakeClip("d", 100), false);
             l.AppendItem(MakeClip("e", 100), false);
         },
         [&](const bc::Playlist&, std::int64_t last) {
             return std::vector<std::string>{insertOf(last + 3), deleteOf(last + 2)};
         },
         false},
    };
    const auto names = [](const bc::Playlist& list) {
        std::vector<std::string> out;
        for (const auto& item : list.mItems)
            out.push_back(item.mClip.mClipName.toStdString() + (item.mClip.mBlackAfter ? "+black" : "") + "@" +
                          std::to_string(item.mClip.mVideoInpoint));
        return out;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FlowChannel c;
        QemLog::Capture log;
        bc::Playlist list = MakeList("news", {MakeClip("a", 100), MakeClip("b", 100, true), MakeClip("c", 100)});
        ASSERT_TRUE(c.Update(list));
        const bc::Playlist running = c.omek.GetFlowPlaylist();
        bc::Playlist next = running;
        k.edit(next);
        const std::vector<std::string> refused = k.refused(running, c.omek.GetLastFlowUid().value);
        for (const std::string& request : refused)
            c.engine.SetError(request, " refused");
        const size_t sent = c.Count();
        EXPECT_FALSE(c.Update(next));
        // The refused request was asked: the edit went part way.
        const std::vector<std::string> flow = c.FlowRequests(sent);
        EXPECT_NE(std::find(flow.begin(), flow.end(), refused.front()), flow.end());
        EXPECT_EQ(c.EngineFlow(), FlowChannel::ListFlow(next)) << "the caller's list is what the engine holds";
        EXPECT_EQ(FlowChannel::ListFlow(c.omek.GetFlowPlaylist()), c.EngineFlow());
        if (k.undone) {
            EXPECT_EQ(names(next), names(running));
            EXPECT_TRUE(log.HasPart("step(s) it took are taken back"));
            // The points the engine plays are the running list's again.
            const auto items = c.engine.Flow();
            ASSERT_FALSE(items.empty());
            if (items.front().in >= 0) {
                EXPECT_EQ(items.front().in, 0);
                EXPECT_EQ(items.front().out, 100);
            }
        } else {
            EXPECT_EQ(names(next), (std::vector<std::string>{"a@-1", "b+black@-1", "c@-1", "d@-1"}));
            EXPECT_TRUE(log.HasPart("could not be taken back whole"));
        }
        EXPECT_EQ(c.engine.UnmatchedRequests(), std::vector<std::string>{});
    }
}

TEST(OmekFlowUpdate, NeedsAFlowMode)
{
    FlowChannel c;
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mFlowMode = false; });
    bc::Playlist list = MakeList("news", {MakeClip("a", 100)});
    const size_t before = c.Count();
    EXPECT_FALSE(c.Update(list));
    EXPECT_EQ(c.Count(), before);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(c.omek.FlowUpdateDeleteSelected(list, OmekFlowUid(-1)));
}

TEST(OmekFlowUpdate, BlackFillerOfTheLastClipIsTracedToTheLog)
{
    FlowChannel c;
    QemLog::Capture log;
    bc::Playlist list = MakeList("news", {MakeClip("a", 100)});
    ASSERT_TRUE(c.Update(list));
    bc::Playlist next = c.omek.GetFlowPlaylist();
    next.GetItem(0)->mBlackAfter = true;
    next.GetItem(0)->mBlackFlowUid = OmekFlowUid(-1);
    EXPECT_TRUE(c.Update(next));
    EXPECT_TRUE(log.Has(">> PLAYLIST INSERT: insert black [" + std::to_string(next.GetItem(0)->mFlowUid.value) + "]"));
    EXPECT_EQ(c.EngineFlow(), FlowChannel::ListFlow(next));
}

}  // namespace
