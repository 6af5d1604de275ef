// The playlist: event numbering, the current index, selection, editing,
// moves and stable sorts; then its timeline: positions, the region, item and
// block ranges, flow uids, inserting at a position and the playlist as one
// clip.
#include "broadcast/lib/values/Playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using bc::ClipParameter;
using bc::Playlist;

// A clip of `length` source frames (in point 0, out point length).
ClipParameter Clip(const char* name, std::int32_t length = 100, double speed = 1.0)
{
    ClipParameter clip;
    clip.mClipName = QString::fromLatin1(name);
    clip.mVideoInpoint = 0;
    clip.mVideoOutpoint = length;
    clip.mSpeed = speed;
    return clip;
}

// Passing false appends without making the clip current, so the playlist returned here still has
// the current index -1.
Playlist Of(const std::vector<ClipParameter>& clips)
{
    Playlist playlist(10, QStringLiteral("test"));
    for (const ClipParameter& clip : clips)
        playlist.AppendItem(clip, false);
    return playlist;
}

// The clips have one-letter names, so the joined string shows the whole order in a single
// comparison.
std::string Names(const Playlist& playlist)
{
    std::string names;
    for (int i = 0; i < playlist.GetCount(); ++i)
        names += playlist.GetItem(i)->mClipName.toStdString();
    return names;
}

// ---- Numbering, current index, selection, editing

TEST(Playlist, EventNumbers)
{
    Playlist playlist;
    EXPECT_EQ(playlist.mThumbnailWidth, 160);
    EXPECT_EQ(playlist.GetCurrentIndex(), -1);
    for (const char* name : {"a", "b", "c"})
        playlist.AppendItem(Clip(name), false);
    ClipParameter numbered = Clip("d");
    numbered.mEventNumber = 10;
    playlist.AppendItem(numbered, false);
    playlist.AppendItem(Clip("e"), false);
    std::vector<int> numbers;
    for (int i = 0; i < playlist.GetCount(); ++i)
        numbers.push_back(playlist.GetItem(i)->mEventNumber);
    // A clip without a number gets the counter plus one. The clip that brings its own 10 keeps it
    // and lifts the counter to 10, so the next one becomes 11.
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 10, 11}));
    EXPECT_EQ(playlist.mEventCounter, 11);

    // An update past the end changes nothing, not even the counter.
    playlist.UpdateItem(Clip("x"), 5, true);
    EXPECT_EQ(playlist.mEventCounter, 11);
    EXPECT_EQ(playlist.GetCount(), 5);

    // Clear remembers the index it gives up as the previous one, here 3, and sets the current one
    // to -1.
    playlist.SetCurrentIndex(3);
    playlist.Clear();
    EXPECT_EQ(playlist.GetCount(), 0);
    EXPECT_EQ(playlist.mCurrentIndex, -1);
    EXPECT_EQ(playlist.mPreviousIndex, 3);
    EXPECT_EQ(playlist.GetName(), QString());
    // AppendItem returns the index of the new item. Numbering starts over at 1 because Clear also
    // resets the counter.
    EXPECT_EQ(playlist.GetItem(playlist.AppendItem(Clip("f"), false))->mEventNumber, 1);
}

TEST(Playlist, CurrentIndexIsClampedFromAbove)
{
    Playlist playlist = Of({Clip("a"), Clip("b"), Clip("c")});
    // Written to the field directly to get past the setter: the getter limits the value again when
    // it is read, so 5 gives 2 for three items.
    playlist.mCurrentIndex = 5;
    EXPECT_EQ(playlist.GetCurrentIndex(), 2);
    EXPECT_EQ(playlist.GetCurrentItem()->mClipName, QStringLiteral("c"));
    playlist.mCurrentIndex = 1;
    // The setter limits on the way in and notes the old value, so 7 is stored as 2 and the
    // previous index is 1.
    playlist.SetCurrentIndex(7);
    EXPECT_EQ(playlist.mCurrentIndex, 2);
    EXPECT_EQ(playlist.mPreviousIndex, 1);
    // There is no lower limit: -4 is stored and returned as it is. Code that tests for no current
    // item must check for any negative value, not just -1.
    playlist.SetCurrentIndex(-4);
    EXPECT_EQ(playlist.mCurrentIndex, -4);
    EXPECT_EQ(playlist.GetCurrentIndex(), -4);
    EXPECT_EQ(playlist.GetCurrentItem(), nullptr);
    EXPECT_EQ(Playlist().GetCurrentIndex(), -1);
}

TEST(Playlist, InsertKeepsTheCurrentIndexNumber)
{
    Playlist playlist = Of({Clip("a"), Clip("b")});
    playlist.SetCurrentIndex(0);
    // Inserting in front does not shift the current index. It stays 0 and now means x, not a.
    EXPECT_EQ(playlist.InsertItem(Clip("x"), 0, false), 0);
    EXPECT_EQ(playlist.GetCurrentIndex(), 0);
    EXPECT_EQ(playlist.GetCurrentItem()->mClipName, QStringLiteral("x"));
    // An index of -1 appends, which gives 3 in a list of three. An index equal to the count
    // appends as well, and the true flag makes the new item current.
    EXPECT_EQ(playlist.InsertItem(Clip("y"), -1, false), 3);
    EXPECT_EQ(playlist.InsertItem(Clip("z"), 4, true), 4);
    EXPECT_EQ(playlist.GetCurrentIndex(), 4);
    EXPECT_EQ(Names(playlist), "xabyz");
}

TEST(Playlist, RemoveChecksItsIndexAndDeleteSelectedKeepsOrder)
{
    Playlist playlist = Of({Clip("a"), Clip("b"), Clip("c"), Clip("d")});
    // Covers one below the first index, the count itself and a value far outside; each is ignored.
    for (int bad : {-1, 4, 100})
        playlist.RemoveItem(bad);
    EXPECT_EQ(Names(playlist), "abcd");
    playlist.RemoveItem(1);
    EXPECT_EQ(Names(playlist), "acd");
    // Indexes refer to the list after the removal, so 0 and 2 are a and d.
    playlist.SetSelected(0, true);
    playlist.SetSelected(2, true);
    playlist.DeleteSelected();
    EXPECT_EQ(Names(playlist), "c");
    // Removing items does not lower the counter: the next clip would get 5, so a number that was
    // used is not given out again before Clear.
    EXPECT_EQ(playlist.mEventCounter, 4);
}

TEST(Playlist, Selection)
{
    Playlist playlist = Of({Clip("a"), Clip("b"), Clip("c")});
    // The pairs are applied in order and the last one for an index wins, so item 1 ends up
    // unselected. Pairs for 9 and -1 are skipped.
    playlist.SetSelection({{1, true}, {9, true}, {1, false}, {-1, true}, {2, true}});
    EXPECT_FALSE(playlist.IsSelected(1));
    EXPECT_TRUE(playlist.IsSelected(2));
    EXPECT_FALSE(playlist.IsSelected(9));
    EXPECT_EQ(playlist.GetSelection(), QList<std::int32_t>({2}));
    playlist.SetAllSelected(true);
    EXPECT_EQ(playlist.GetSelection(), QList<std::int32_t>({0, 1, 2}));
    playlist.SetSelected(3, false);
    EXPECT_EQ(playlist.GetSelection().size(), 3);
}

TEST(Playlist, NamesComeFromTheFirstVideoFile)
{
    // A clip without a name takes the base name of its first video file, without folder and
    // extension. The audio file is used only when there is no video file, and a name already set
    // is kept.
    ClipParameter video;
    video.mVideoNames = QStringList{QStringLiteral("/media/take_01.mxf")};
    video.mAudioNames = QStringList{QStringLiteral("/media/sound.wav")};
    ClipParameter audio;
    audio.mAudioNames = QStringList{QStringLiteral("/media/sound.wav")};
    ClipParameter named = video;
    named.mClipName = QStringLiteral("kept");

    Playlist playlist;
    playlist.AppendItem(video, false);
    // Inserting at 0 pushes the video clip to index 1, which is where its name is checked.
    playlist.InsertItem(audio, 0, false);
    playlist.AppendItem(named, false);
    EXPECT_EQ(playlist.GetItem(0)->mClipName, QStringLiteral("sound"));
    EXPECT_EQ(playlist.GetItem(1)->mClipName, QStringLiteral("take_01"));
    EXPECT_EQ(playlist.GetItem(2)->mClipName, QStringLiteral("kept"));
    playlist.SetSelected(2, true);
    // The update replaces the clip, name included, so the name is derived anew. The selection
    // belongs to the place in the list and survives, and the true flag makes the item current.
    playlist.UpdateItem(video, 2, true);
    EXPECT_EQ(playlist.GetItem(2)->mClipName, QStringLiteral("take_01"));
    EXPECT_TRUE(playlist.IsSelected(2));
    EXPECT_EQ(playlist.GetCurrentIndex(), 2);
}

TEST(Playlist, MoveSelected)
{
    struct Case {
        std::vector<int> selected;
        int step;
        std::string order;
    };
    // The group moves as a whole or not at all. With 1 and 4 selected and a step of 1, item 4
    // would leave the list, so item 1 stays as well. Selecting 0 and 1 with a step of 2 puts a and
    // b at 2 and 3: cdabe.
    const Case cases[] = {
        {{1, 4}, 1, "abcde"},  // the last item cannot move: nothing moves
        {{2, 3}, -1, "acdbe"},
        {{0, 2}, -1, "abcde"},  // the first cannot move
        {{1, 3}, -1, "badce"},
        {{0, 1}, 2, "cdabe"},
        {{1}, 3, "acdeb"},
        {{1}, 4, "abcde"},
        {{2}, 0, "abcde"},
    };
    for (const Case& c : cases) {
        Playlist playlist = Of({Clip("a"), Clip("b"), Clip("c"), Clip("d"), Clip("e")});
        for (int index : c.selected)
            playlist.SetSelected(index, true);
        playlist.MoveSelected(c.step);
        EXPECT_EQ(Names(playlist), c.order) << c.step;
        for (int i = 0; i < playlist.GetCount(); ++i) {
            // The letter gives the starting index, as c minus a is 2. So this checks that the
            // selection travels with the clip and does not stay at its old place.
            const char name = playlist.GetItem(i)->mClipName.at(0).toLatin1();
            const bool wasSelected =
                std::find(c.selected.begin(), c.selected.end(), name - 'a') != c.selected.end();
            EXPECT_EQ(playlist.IsSelected(i), wasSelected);
        }
    }
}

TEST(Playlist, StableSorts)
{
    ClipParameter slowA = Clip("A", 100, 0.5);
    ClipParameter fastB = Clip("B", 100, 1.0);
    ClipParameter slowC = Clip("C", 100, 0.5);
    ClipParameter fastD = Clip("D", 100, 1.0);
    // Both speeds occur twice, so the order within each pair shows whether the sort is stable.
    Playlist speeds = Of({fastB, slowA, fastD, slowC});
    speeds.SetCurrentIndex(1);
    speeds.SetSelected(0, true);
    speeds.Sort(Playlist::Speed, true);
    // The selected B moves from 0 to 2 and takes its selection along, while the current index
    // keeps its number and now stands for another clip.
    EXPECT_EQ(Names(speeds), "ACBD");
    EXPECT_TRUE(speeds.IsSelected(2));
    EXPECT_EQ(speeds.GetCurrentIndex(), 1);
    speeds.Sort(Playlist::Speed, false);
    // Descending is not the ascending result read backwards, which would be DBCA. Clips of equal
    // speed keep the order they had before the call.
    EXPECT_EQ(Names(speeds), "BDAC");
    // Neither the thumbnail column nor a value outside the enumeration gives an order to sort by,
    // so the list must stay as it is.
    speeds.Sort(Playlist::Thumbnail, true);
    EXPECT_EQ(Names(speeds), "BDAC");
    speeds.Sort(static_cast<Playlist::ValueType>(40), true);
    EXPECT_EQ(Names(speeds), "BDAC");

    // Essence: video only 1, audio only 2, both 3.
    ClipParameter video = Clip("V");
    video.mVideoEnabled = true;
    video.SetActiveAudioOutputs(0);
    ClipParameter audio = Clip("A");
    audio.mVideoEnabled = false;
    audio.SetActiveAudioOutputs(3);
    ClipParameter both = Clip("B");
    both.mVideoEnabled = true;
    both.SetActiveAudioOutputs(1);
    // W equals V in everything but its name, so V must come before W in both directions.
    ClipParameter video2 = video;
    video2.mClipName = QStringLiteral("W");
    Playlist media = Of({both, audio, video, both, video2});
    media.Sort(Playlist::MediaType, true);
    EXPECT_EQ(Names(media), "VWABB");
    media.Sort(Playlist::MediaType, false);
    EXPECT_EQ(Names(media), "BBAVW");

    Playlist names = Of({Clip("b"), Clip("a"), Clip("c")});
    names.Sort(Playlist::ClipName, true);
    EXPECT_EQ(Names(names), "abc");
    Playlist empty;
    empty.Sort(Playlist::ClipName, true);
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST(Playlist, AdjustClipsTcAndResetSpeed)
{
    ClipParameter clip = Clip("a");
    clip.mVtrInpoint = 100;
    clip.mVtrOutpoint = 200;
    Playlist playlist = Of({clip, clip});
    playlist.SetSelected(1, true);
    // The true flag limits the change to selected clips. Item 1 gets 10 added to its in point and
    // 20 to its out point, while item 0 keeps its values.
    playlist.AdjustClipsTc(10, 20, true);
    EXPECT_EQ(playlist.GetItem(0)->mVtrInpoint, 100);
    EXPECT_EQ(playlist.GetItem(1)->mVtrInpoint, 110);
    EXPECT_EQ(playlist.GetItem(1)->mVtrOutpoint, 220);
    // Item 0 is not selected, which shows that resetting the speed ignores the selection.
    playlist.GetItem(0)->mSpeed = 2.0;
    playlist.ResetClipsSpeed();
    EXPECT_EQ(playlist.GetItem(0)->mSpeed, 1.0);
    playlist.AddError(QStringLiteral("broken"));
    ASSERT_EQ(playlist.GetMessages().size(), 1U);
    EXPECT_EQ(playlist.GetMessages()[0].GetType(), 3);
    EXPECT_EQ(playlist.GetMessages()[0].GetCaption(), "Playlist");
    // The copy has its own messages, so clearing the original leaves the copy's message in place.
    const Playlist copy = playlist;
    playlist.ClearMessages();
    EXPECT_EQ(copy.GetMessages().size(), 1U);
}

// ---- Timeline

Playlist Timeline()
{
    // Most timeline tests below rest on these ranges: a covers 0 to 100, b 100 to 150, and c 150
    // to 180, because its 60 source frames last only 30 at double speed.
    return Of({Clip("a", 100), Clip("b", 50), Clip("c", 60, 2.0)});
}

TEST(PlaylistTimeline, Positions)
{
    const Playlist playlist = Timeline();
    struct Case {
        int index;
        int offset;
        int position;
    };
    // The offset counts source frames and is divided by the clip's speed: 10 frames into c are 5
    // on the timeline, giving 155. For an index outside the list the offset is dropped, and the
    // result is 0 or the total of 180.
    const Case cases[] = {{0, 0, 0}, {1, 0, 100}, {2, 0, 150}, {2, 10, 155}, {3, 99, 180}, {-1, 5, 0}, {7, 0, 180}};
    for (const Case& c : cases)
        EXPECT_EQ(playlist.GetPosition(c.index, c.offset), c.position) << c.index << "," << c.offset;
    EXPECT_EQ(playlist.GetDuration(), 180);

    struct Length {
        ClipParameter clip;
        int play;
    };
    ClipParameter whole = Clip("w");
    whole.mVideoOutpoint = -1;
    whole.mFrameCount = 250;
    ClipParameter reversed = Clip("r");
    reversed.mVideoInpoint = 80;
    reversed.mVideoOutpoint = 30;
    // 100 frames at triple speed give 33, rounded down. A speed of zero or below counts as normal
    // speed. An out point of -1 means the whole file, so the frame count is used. Reversed points
    // give a negative length that is not limited to zero.
    const Length lengths[] = {{Clip("x", 100, 3.0), 33}, {Clip("x", 100, 0.0), 100}, {Clip("x", 100, -1.0), 100},
                              {whole, 250}, {reversed, -49}};
    for (const Length& l : lengths)
        EXPECT_EQ(bc::PlayLength(l.clip), l.play);
}

TEST(PlaylistTimeline, CurrentPosition)
{
    Playlist playlist = Timeline();
    EXPECT_EQ(playlist.GetCurrentPosition(), 0);
    // Frame 20 of c is 10 on the timeline, so the position is 150 plus 10.
    playlist.GetItem(2)->mFrame = 20;
    playlist.mCurrentIndex = 2;
    EXPECT_EQ(playlist.GetCurrentPosition(), 160);
    // Frame 61 lies outside the 60 frames of c. The frame is then ignored and the position falls
    // back to the start of the clip.
    playlist.GetItem(2)->mFrame = 61;
    EXPECT_EQ(playlist.GetCurrentPosition(), 150);
    // An index past the end, written directly to the field, gives the end of the timeline.
    playlist.mCurrentIndex = 9;
    EXPECT_EQ(playlist.GetCurrentPosition(), 180);
}

TEST(PlaylistTimeline, Region)
{
    struct Case {
        const char* name;
        int storedIn;
        int in;
        int out;
        int expectIn;
        int expectOut;
    };
    // When the out point is not behind the in point, the stored in point decides which of the two
    // was moved. If the new in point equals the stored one, out was moved and in becomes 0.
    // Otherwise in was moved and out becomes the total, 180. So 100 and 50 give 0 to 50 when 100
    // was stored, but 100 to 180 when 20 was stored.
    const Case cases[] = {
        {"plain", -1, 20, 120, 20, 120},
        {"out moved before in", 100, 100, 50, 0, 50},
        {"in moved behind out", 20, 100, 50, 100, 180},
        {"cleared", 20, -1, -1, -1, -1},
        {"out past the end", -1, 10, 500, 10, -1},
        {"in at the end", -1, 180, -1, -1, -1},
        {"in past the end", -1, 181, -1, -1, -1},
        {"equal points, in moved", -1, 50, 50, 50, 180},
        {"equal points, out moved", 50, 50, 50, 0, 50},
    };
    for (const Case& c : cases) {
        Playlist playlist = Timeline();
        playlist.mInPoint = c.storedIn;
        playlist.SetRegion(c.in, c.out);
        EXPECT_EQ(playlist.mInPoint, c.expectIn) << c.name;
        EXPECT_EQ(playlist.mOutPoint, c.expectOut) << c.name;
    }
    Playlist playlist = Timeline();
    // The field can be set past SetRegion, so ValidateRegion has to drop an in point that lies at
    // the end. With no points set, the region is the whole playlist.
    playlist.mInPoint = 180;
    playlist.ValidateRegion();
    EXPECT_EQ(playlist.mInPoint, -1);
    EXPECT_EQ(playlist.GetRegionDuration(), 180);
    playlist.mInPoint = 20;
    playlist.mOutPoint = 120;
    EXPECT_EQ(playlist.GetRegionDuration(), 100);
}

TEST(PlaylistTimeline, ItemAndBlockRanges)
{
    Playlist playlist = Timeline();
    struct Case {
        int in;
        int out;
        int position;
        bool found;
        int start;
        int end;
    };
    // Ends are exclusive: 99 belongs to a and 100 to b. Positions outside are limited to the
    // timeline or the region, and the item is cut to the region, so 5000 with a region of 20 to
    // 120 gives b from 100 to 120. An out point of 500 lies past the end, so position 300 is not
    // pulled back and finds no item.
    const Case cases[] = {
        {-1, -1, 0, true, 0, 100},     {-1, -1, 99, true, 0, 100},   {-1, -1, 100, true, 100, 150},
        {-1, -1, 5000, true, 150, 180}, {-1, -1, -7, true, 0, 100},  {20, 120, 5000, true, 100, 120},
        {20, 120, 0, true, 20, 100},   {-1, 500, 300, false, 0, 0},
    };
    for (const Case& c : cases) {
        playlist.mInPoint = c.in;
        playlist.mOutPoint = c.out;
        // The start values appear in no case, so a result that was not written would be noticed.
        std::int32_t start = -9;
        std::int32_t end = -9;
        EXPECT_EQ(playlist.GetItemRangeAt(c.position, start, end), c.found) << c.position;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.position;
            EXPECT_EQ(end, c.end) << c.position;
        }
        // Every item is ready without a running order: blocks are items.
        std::int32_t blockStart = -9;
        std::int32_t blockEnd = -9;
        EXPECT_EQ(playlist.GetBlockRangeAt(c.position, blockStart, blockEnd), c.found);
        if (c.found) {
            EXPECT_EQ(blockStart, start);
            EXPECT_EQ(blockEnd, end);
        }
    }
    std::int32_t start = 0;
    std::int32_t end = 0;
    EXPECT_FALSE(Playlist().GetItemRangeAt(0, start, end));
    EXPECT_FALSE(Playlist().GetBlockRangeAt(0, start, end));
}

TEST(PlaylistTimeline, MosChainBlocks)
{
    // A B C D, 10 frames each; only C starts a block besides A.
    mos::MosRunningOrder order;
    order.id = QStringLiteral("RO");
    mos::MosStory story;
    story.id = QStringLiteral("S");
    for (const char* id : {"A", "B", "C", "D"}) {
        mos::MosItem item;
        item.id = QString::fromLatin1(id);
        // An item with the chained trigger continues the block before it, while one with the
        // manual trigger starts a new one. A opens the first block simply by being first.
        item.trigger = item.id == QLatin1String("C") ? mos::TriggerManual : mos::TriggerChained;
        story.items.append(item);
    }
    order.stories.append(story);

    std::vector<ClipParameter> clips;
    for (const char* id : {"A", "B", "C", "D"}) {
        ClipParameter clip = Clip(id, 10);
        clip.mMosItemRef = bc::MosItemRef(QStringLiteral("S"), QString::fromLatin1(id));
        // The clip's own flag says not ready, so any readiness seen while the order is set must
        // come from the order.
        clip.mReadyWithoutRunningOrder = false;
        clips.push_back(clip);
    }
    Playlist playlist = Of(clips);
    playlist.mRunningOrder = order;
    struct Case {
        int position;
        int start;
        int end;
    };
    // The two blocks are A with B, 0 to 20, and C with D, 20 to 40. Position 20 already belongs to
    // the second.
    for (const Case& c : {Case{0, 0, 20}, Case{15, 0, 20}, Case{20, 20, 40}, Case{39, 20, 40}}) {
        std::int32_t start = -1;
        std::int32_t end = -1;
        EXPECT_TRUE(playlist.GetBlockRangeAt(c.position, start, end));
        EXPECT_EQ(start, c.start) << c.position;
        EXPECT_EQ(end, c.end) << c.position;
    }
    EXPECT_FALSE(playlist.IsItemReady(nullptr));
    EXPECT_FALSE(playlist.IsItemReady(playlist.GetItem(1)));
    // A reference that finds nothing ends at the shared empty item: ready.
    ClipParameter stray = Clip("x");
    stray.mMosItemRef = bc::MosItemRef(QStringLiteral("S"), QStringLiteral("nope"));
    EXPECT_TRUE(playlist.IsItemReady(&stray));
    // Without a running order the clip's own flag decides.
    playlist.mRunningOrder = mos::MosRunningOrder();
    EXPECT_FALSE(playlist.IsItemReady(playlist.GetItem(2)));
    std::int32_t start = -1;
    std::int32_t end = -1;
    // With no order and every flag false, no item starts a block of its own, so all four join into
    // one from 0 to 40.
    EXPECT_TRUE(playlist.GetBlockRangeAt(25, start, end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 40);
}

TEST(PlaylistTimeline, FlowUids)
{
    ClipParameter a = Clip("a", 100);
    a.mFlowUid = 11;
    a.mBlackAfter = true;
    a.mBlackFlowUid = 12;
    ClipParameter b = Clip("b", 60);
    // In point 10 and out point 60 leave 50 frames, so b covers 100 to 150 and c follows up to
    // 160.
    b.mVideoInpoint = 10;
    b.mFlowUid = 21;
    ClipParameter c = Clip("c", 10);  // no uids
    Playlist playlist = Of({a, b, c});

    EXPECT_EQ(playlist.IndexOfUid(12), 0);
    EXPECT_EQ(playlist.IndexOfUid(21), 1);
    EXPECT_EQ(playlist.IndexOfUid(-1), 1);  // b has no black filler uid
    EXPECT_EQ(playlist.IndexOfUid(99), -1);
    // A bad index must return -1 and leave the output value untouched, which the 5 makes visible.
    OmekFlowUid black = 5;
    EXPECT_EQ(playlist.GetItemUids(7, &black), -1);
    EXPECT_EQ(black, 5);
    EXPECT_EQ(playlist.GetItemUids(0, &black), 11);
    EXPECT_EQ(black, 12);
    // The start of b, 100, plus the offset. For an unknown uid the offset is ignored and the
    // result is 0.
    EXPECT_EQ(playlist.GetPositionOfUid(21, 5), 105);
    EXPECT_EQ(playlist.GetPositionOfUid(99, 5), 0);

    struct Case {
        int position;
        OmekFlowUid uid;
        int frame;
    };
    // The frame is counted in the source, so the in point is added: position 120 is 20 frames into
    // b, and 20 plus 10 gives 30. Past the end the frame is the distance from the end at 160, and
    // the uid is the black one of the last item, which c does not have.
    const Case cases[] = {{0, 11, 0}, {99, 11, 99}, {120, 21, 30}, {149, 21, 59}, {500, -1, 500 - 160}};
    for (const Case& cs : cases) {
        std::int32_t frame = -7;
        EXPECT_EQ(playlist.FindUidAtPosition(cs.position, frame), cs.uid) << cs.position;
        EXPECT_EQ(frame, cs.frame) << cs.position;
    }
    std::int32_t frame = 0;
    EXPECT_EQ(Playlist().FindUidAtPosition(3, frame), -1);
    Playlist twoItems = Of({a});
    // Here the last item does have a black uid, so a position past the end finds 12.
    EXPECT_EQ(twoItems.FindUidAtPosition(500, frame), 12);

    playlist.SetCurrentIndex(0);
    // Uid 12 is the black of item 0, which is already current. Nothing changes then, and the
    // previous index stays at -1 instead of becoming 0.
    playlist.SetCurrentByUid(12);
    EXPECT_EQ(playlist.mCurrentIndex, 0);
    EXPECT_EQ(playlist.mPreviousIndex, -1);
    // An unknown uid does not keep the old item: the current index becomes -1 and the old one is
    // noted as previous.
    playlist.SetCurrentByUid(77);
    EXPECT_EQ(playlist.mCurrentIndex, -1);
    EXPECT_EQ(playlist.mPreviousIndex, 0);
    playlist.SetCurrentByUid(21);
    EXPECT_EQ(playlist.mCurrentIndex, 1);
}

TEST(PlaylistTimeline, InsertClipsAtPositionSplitsTheItemThere)
{
    ClipParameter b = Clip("b", 50);
    b.mEventNumber = 7;
    Playlist playlist = Of({Clip("a", 100), b, Clip("c", 30)});
    playlist.SetCurrentIndex(0);
    // Position 120 is 20 frames into b, so b is split there. Its first half keeps frames 0 to 20,
    // x and y follow, and the second half plays 20 to 50. Both halves keep the event number.
    playlist.InsertClipsAtPosition({Clip("x", 5), Clip("y", 5)}, 120);
    EXPECT_EQ(Names(playlist), "abxybc");
    EXPECT_EQ(playlist.GetItem(1)->mVideoOutpoint, 20);
    EXPECT_EQ(playlist.GetItem(4)->mVideoInpoint, 20);
    EXPECT_EQ(playlist.GetItem(4)->mVideoOutpoint, 50);
    EXPECT_EQ(playlist.GetItem(1)->mEventNumber, 7);
    EXPECT_EQ(playlist.GetItem(4)->mEventNumber, 7);
    // Set to the second half when it went in, then not adjusted.
    EXPECT_EQ(playlist.GetCurrentIndex(), 2);
    // The lengths are now 100, 20, 5, 5, 30 and 30. The stored start and end of every item must
    // have been brought up to date by the insertion.
    const int starts[] = {0, 100, 120, 125, 130, 160};
    for (int i = 0; i < playlist.GetCount(); ++i) {
        EXPECT_EQ(playlist.GetItem(i)->mTimelineStart, starts[i]);
        // For the last item, i + 1 is the count, and GetPosition then returns the total length.
        EXPECT_EQ(playlist.GetItem(i)->mTimelineEnd, playlist.GetPosition(i + 1, 0));
    }

    Playlist atStart = Of({Clip("a", 100), Clip("b", 50)});
    // Position 100 is exactly where b starts, so the clip goes in front of it and nothing is
    // split.
    atStart.InsertClipsAtPosition({Clip("x", 5)}, 100);
    EXPECT_EQ(Names(atStart), "axb");
    // With x inside, the total is 155. A position at the end or beyond it appends.
    atStart.InsertClipsAtPosition({Clip("y", 5)}, 155);
    atStart.InsertClipsAtPosition({Clip("z", 5)}, 9999);
    EXPECT_EQ(Names(atStart), "axbyz");
    // A negative position in a filled list puts the clip in front of the last item, not at the
    // start. In an empty list the clip is simply added.
    atStart.InsertClipsAtPosition({Clip("n", 5)}, -3);
    EXPECT_EQ(Names(atStart), "axbynz");
    Playlist empty;
    empty.InsertClipsAtPosition({Clip("x", 5)}, -1);
    EXPECT_EQ(Names(empty), "x");
}

TEST(PlaylistTimeline, MediaSummaryAndTheWholePlaylistAsOneClip)
{
    ClipParameter a = Clip("a", 200);
    a.mVideoEnabled = false;
    a.mTimecodeEnabled = false;
    a.SetActiveAudioOutputs(0x3);
    ClipParameter b = Clip("b", 100);
    b.mVideoEnabled = true;
    b.SetActiveAudioOutputs(0x30);
    Playlist playlist = Of({a, b});
    playlist.SetName(QStringLiteral("Show"));
    // The total is 300, so the region runs from 50 to the end and is 250 frames long. The single
    // clip made below reports this length, not the full 300.
    playlist.SetRegion(50, 300);
    EXPECT_TRUE(playlist.HasVideo());
    // The masks of all clips are combined: 0x3 and 0x30 give 0x33. For video, one clip that has it
    // is enough.
    EXPECT_EQ(playlist.GetAudioChannelMask(), 0x33);

    const ClipParameter clip = playlist.ToClipParameter();
    EXPECT_EQ(clip.GetVideoName(0), QStringLiteral("Show"));
    EXPECT_EQ(clip.GetAudioName(0), QStringLiteral("Show"));
    EXPECT_EQ(clip.mFrameCount, 250);
    EXPECT_TRUE(clip.mVideoEnabled);
    EXPECT_TRUE(clip.mVideoPresent);
    EXPECT_EQ(clip.mAudioRouting.GetActiveOutputMask(), 0x33U);
    EXPECT_EQ(clip.mAudioChannelMask, 0x33);

    // Only a is left, which has neither video nor timecode, so both answers must follow the
    // current contents.
    playlist.RemoveItem(1);
    EXPECT_FALSE(playlist.HasVideo());
    EXPECT_FALSE(playlist.HasTimecode());
}

}  // namespace
