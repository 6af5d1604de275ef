// MOS requests and running-order editing through the newsroom peer: what
// each command answers, what it changes in the playlist list and the
// channel, and that a refused command changes nothing.
#include "broadcast/lib/mos/tests/MOSTestSupport.h"

namespace {

using mostest::DeviceFixture;
using mostest::Layout;
using qemtest::MosNcs;

// These roStatus texts are compared whole, so a change of wording in the device shows up here. The
// two playing texts differ in scope: kPlaying answers roDelete and roReadyToAir on a running order
// that is on air, kPlayingClip answers an element action that touches the story of the current
// clip or that the channel does not accept.
const QString kOk = QStringLiteral("OK");
const QString kUndefined = QStringLiteral("[UNDEFINED] Command cannot be executed.");
const QString kNotFound = QStringLiteral("Running order not found. Command cannot be executed.");
const QString kUnsupported = QStringLiteral("Unsupported command.");
const QString kPlaying = QStringLiteral("Running order is playing. Command cannot be executed during playout.");
const QString kPlayingClip =
    QStringLiteral("Running order is playing. Command cannot be executed while playing the current clip.");

// Builds one item whose itemID also makes its slug, its objID ("I1" gives "OI1") and its path. The
// extra XML goes ahead of the default itemEdStart and itemEdDur, so a case that passes an
// itemEdDur of -5 sends two elements of that name, and its expected refusal needs the first one to
// count. Nothing is escaped: IDs must hold no markup characters.
QString Item(const QString& id, const QString& extra = QString())
{
    return "<item><itemID>" + id + "</itemID><itemSlug>" + id + " slug</itemSlug><objID>O" + id +
           "</objID><mosID>video.mos</mosID><objPaths><objPath techDescription=\"MXF\">V:\\" + id +
           ".mxf</objPath></objPaths>" + extra + "<itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur></item>";
}

// The device makes one clip of each item, so a story with items I1 and I2 under S1 reads back
// through Layout as "S1/I1 S1/I2". The storyNum is 1 for every story, so stories are told apart by
// their ID alone.
QString Story(const QString& id, const QStringList& items)
{
    QString story = "<story><storyID>" + id + "</storyID><storySlug>" + id + " slug</storySlug><storyNum>1</storyNum>";
    for (const QString& item : items)
        story += item;
    return story + "</story>";
}

// The stories go in as ready XML, and an empty string gives a running order without stories.
// RoCreateStoresANewRunningOrderOnly expects the roEdDur written here back as the same text, so
// both have to change together.
QString RoCreate(const QString& roId, const QString& slug, const QString& stories)
{
    return "<roCreate><roID>" + roId + "</roID><roSlug>" + slug +
           "</roSlug><roChannel>A</roChannel><roEdStart>2009-04-17T17:02:00</roEdStart><roEdDur>00:58:25</roEdDur>" +
           stories + "</roCreate>";
}

QString Action(const QString& operation, const QString& roId, const QString& target, const QString& source)
{
    QString action = "<roElementAction operation=\"" + operation + "\"><roID>" + roId + "</roID>";
    // The test is for null, not for empty: QString() leaves the element out, while "" would still
    // write an empty element_target. The cases "insert without target" and "no element_source"
    // depend on this difference.
    if (!target.isNull())
        action += "<element_target>" + target + "</element_target>";
    if (!source.isNull())
        action += "<element_source>" + source + "</element_source>";
    return action + "</roElementAction>";
}

// GoogleTest builds the fixture anew for each test, so device, channel, peer and message numbers
// start fresh. Within a test the state carries over from one command to the next, and many
// expectations build on the command before.
class MOSRequestsTest : public DeviceFixture {
protected:
    // A failed ASSERT in here is fatal, and GoogleTest then skips the test body, so no test runs
    // against a device that is not connected.
    void SetUp() override { StartAndConnect(); }

    // RO1 "Show": S1 (I1, I2), S2 (I3), S3 (I4); a user playlist "News".
    void ListWithShow()
    {
        // Clearing first lets a test call this again for each of its cases. Only the list and the
        // current index are reset; the channel's own playlist, its running state and its counters
        // stay as they were.
        channel->list.clear();
        channel->list << mostest::TestChannel::Entry{"News", bc::Playlist(bc::Playlist::DefaultReserve, "News")};
        channel->list << mostest::TestChannel::Entry{
            "Show", mostest::RunningOrder("RO1", "Show", {{"S1", "I1"}, {"S1", "I2"}, {"S2", "I3"}, {"S3", "I4"}})};
        // An index of -1 means that no entry of the list is loaded in the channel.
        channel->current = -1;
    }
    // Reads index 1, where ListWithShow and a first roCreate behind "News" put the running order.
    // QList's value() gives a default entry when the index is out of range, so a missing running
    // order shows as a wrong layout instead of a crash. Call it again after each command, and do
    // not use it once "News" has been removed.
    bc::Playlist Show() const { return channel->list.value(1).playlist; }
};

TEST_F(MOSRequestsTest, RoCreateStoresANewRunningOrderOnly)
{
    ListWithShow();
    // Only "News" is left, which frees the ID RO1. The first roCreate can then collide by name
    // alone, since its slug is "News".
    channel->list.removeLast();
    const QString stories =
        Story("S1", {Item("I1"), Item("I2", "<itemTrigger>CHAINED</itemTrigger>")}) + Story("S2", {Item("I3")});
    EXPECT_EQ(Status(RoCreate("RO1", "News", stories)),
              QStringLiteral("Running order already exists. Command cannot be executed."));
    // The same ID is accepted now, which also shows that the refusal before it left no trace of
    // RO1.
    EXPECT_EQ(Status(RoCreate("RO1", "Show", stories)), kOk);
    ASSERT_EQ(channel->list.size(), 2);
    const bc::Playlist show = Show();
    EXPECT_EQ(show.GetName(), QStringLiteral("Show"));
    EXPECT_EQ(show.GetRunningOrderId(), QStringLiteral("RO1"));
    EXPECT_EQ(show.mRunningOrderEdDur, QStringLiteral("00:58:25"));
    EXPECT_EQ(Layout(show), QStringLiteral("S1/I1 S1/I2 S2/I3"));
    // Indexes count from 0, so this is I2, the item that was sent with the CHAINED trigger.
    EXPECT_FALSE(show.GetItem(1)->mReadyWithoutRunningOrder);
    // No entry is current: the channel gets an empty playlist.
    ASSERT_FALSE(channel->coreSetPlaylists.isEmpty());
    EXPECT_EQ(channel->coreSetPlaylists.last().GetCount(), 0);

    // A collision by id, and refusals that store nothing.
    channel->current = 0;
    // The count is taken after the accepted roCreate. It has to be the same behind the refusals
    // below, which shows that none of them sent a playlist to the channel.
    const int sent = channel->coreSetPlaylists.size();
    EXPECT_EQ(Status(RoCreate("RO1", "Other", "")),
              QStringLiteral("Running order already exists. Command cannot be executed."));
    EXPECT_EQ(Status(RoCreate("", "Nameless", "")),
              QStringLiteral("A string is too long or another value is out of range."));
    // The first item of S9 is valid and the second is not. The whole roCreate is refused, so no
    // running order with half a story is stored.
    EXPECT_EQ(Status(RoCreate("RO2", "Bad", Story("S9", {Item("I9"), Item("IX", "<itemEdDur>-5</itemEdDur>")}))),
              QStringLiteral("Stories could not be inserted. [StoryID:S9/ItemID:IX-Item is invalid.]"));
    // Duplicates are also looked for within one message: neither S8 is stored yet, and the status
    // names the item of the second one.
    EXPECT_EQ(Status(RoCreate("RO2", "Twice", Story("S8", {Item("I8")}) + Story("S8", {Item("I9")}))),
              QStringLiteral("Stories could not be inserted. [StoryID:S8/ItemID:I9-Duplicate story ID found.]"));
    // The text up to the story ID has 40 characters and the ID has 120, so the full status would
    // be longer than 160. It is cut to 128 characters, the three dots included.
    const QString longStatus = Status(RoCreate("RO3", "Long", Story(QString(120, 's'), {Item("")})));
    EXPECT_EQ(longStatus.size(), 128);
    EXPECT_TRUE(longStatus.startsWith(QStringLiteral("Stories could not be inserted. [StoryID:sss")));
    EXPECT_TRUE(longStatus.endsWith(QStringLiteral("...")));
    EXPECT_EQ(channel->list.size(), 2);
    EXPECT_EQ(channel->coreSetPlaylists.size(), sent);

    // Without stories; with a current entry that entry goes to the channel again.
    EXPECT_EQ(Status(RoCreate("RO4", "Empty", "")), kOk);
    EXPECT_EQ(channel->list.size(), 3);
    EXPECT_EQ(channel->coreSetPlaylists.last().GetName(), QStringLiteral("News"));
}

TEST_F(MOSRequestsTest, RoReqAnswersTheRunningOrderOrTheSelectedPlaylist)
{
    ListWithShow();
    const MosNcs::Message list = Request("<roReq><roID>RO1</roID></roReq>");
    EXPECT_EQ(list.Command(), QStringLiteral("roList"));
    EXPECT_EQ(list.Text("roID"), QStringLiteral("RO1"));
    EXPECT_EQ(list.Text("roSlug"), QStringLiteral("Show"));
    // Three stories give four story elements, because the roList carries one story for each clip
    // and S1 holds two.
    EXPECT_EQ(list.document.elementsByTagName(QStringLiteral("story")).size(), 4);
    EXPECT_EQ(list.document.elementsByTagName(QStringLiteral("item")).size(), 4);

    EXPECT_EQ(Status("<roReq><roID>RO9</roID></roReq>"), kNotFound);
    // An empty roID asks for the playlist selected in the channel. Nothing is selected yet, hence
    // "empty" where the unknown RO9 gets "not found".
    EXPECT_EQ(Status("<roReq><roID></roID></roReq>"),
              QStringLiteral("Running order is empty. Command cannot be executed."));
    channel->selected = mostest::RunningOrder("", "Mine", {{"", "A"}});
    const MosNcs::Message selected = Request("<roReq><roID></roID></roReq>");
    EXPECT_EQ(selected.Command(), QStringLiteral("roList"));
    EXPECT_EQ(selected.Text("roID"), QString());
    EXPECT_EQ(selected.document.elementsByTagName(QStringLiteral("item")).size(), 1);

    // One long enough to be listed off the device's thread: whole, in order,
    // under its running-order id.
    QList<QPair<QString, QString>> clips;
    // The loop makes exactly as many clips as the constant says, so the test stays on the large
    // path when that bound changes.
    for (int i = 0; i < bc::MOSInterface::kStoriesBuiltAside; ++i)
        clips << qMakePair(QStringLiteral("S%1").arg(i), QStringLiteral("I%1").arg(i));
    channel->selected = mostest::RunningOrder("RO5", "Long", clips);
    const MosNcs::Message large = Request("<roReq><roID></roID></roReq>");
    EXPECT_EQ(large.Command(), QStringLiteral("roList"));
    EXPECT_EQ(large.Text("roID"), QStringLiteral("RO5"));
    EXPECT_EQ(large.Text("roSlug"), QStringLiteral("Long"));
    const QDomNodeList items = large.document.elementsByTagName(QStringLiteral("itemID"));
    // This has to be an ASSERT: the loop below uses the number of items in the reply as an index
    // into clips.
    ASSERT_EQ(items.size(), clips.size());
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(items.at(i).toElement().text(), clips[i].second);
}

TEST_F(MOSRequestsTest, DeleteAndReadyToAirAreRefusedOnAirWhilePlaying)
{
    ListWithShow();
    // On air means both that the channel's own playlist holds RO1 and that the channel is running.
    // The stored entry alone would not block the commands.
    channel->channelPlaylist = Show();
    channel->running = true;
    EXPECT_EQ(Status("<roDelete><roID>RO1</roID></roDelete>"), kPlaying);
    EXPECT_EQ(Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"), kPlaying);
    // An empty roID does not match "News", which was made without a running-order ID. For roReq
    // the same empty roID has a meaning of its own, the selected playlist.
    EXPECT_EQ(Status("<roDelete><roID></roID></roDelete>"), kNotFound);
    EXPECT_EQ(Status("<roReadyToAir><roID></roID><roAir>READY</roAir></roReadyToAir>"), kNotFound);
    EXPECT_EQ(channel->list.size(), 2);

    channel->running = false;
    EXPECT_EQ(Status("<roDelete><roID>RO1</roID></roDelete>"), kOk);
    EXPECT_EQ(channel->GetPlaylistNames(), QStringList{"News"});
    // Deleting a running order that is loaded but stopped also empties the channel's playlist, not
    // just the list entry.
    EXPECT_EQ(channel->channelPlaylist.GetCount(), 0);
}

TEST_F(MOSRequestsTest, ReadyToAirLoadsTheOnlyEntry)
{
    ListWithShow();
    const QString ready = "<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>";
    EXPECT_EQ(Status(ready), kOk);
    EXPECT_TRUE(Show().mReadyToAir);
    EXPECT_TRUE(channel->coreSetPlaylists.isEmpty()) << "two entries: the flag only";

    // RO1 is now the only entry and moves to index 0, so the checks from here on use list[0] and
    // no longer Show().
    channel->list.removeFirst();
    // The flag is still set from the step before. Without clearing it, the check after the load
    // would pass even if the device did not set it.
    channel->list[0].playlist.mReadyToAir = false;
    EXPECT_EQ(Status(ready), kOk);
    ASSERT_EQ(channel->coreSetPlaylists.size(), 1);
    EXPECT_EQ(channel->coreSetPlaylists.last().GetRunningOrderId(), QStringLiteral("RO1"));
    EXPECT_TRUE(channel->list[0].playlist.mReadyToAir);

    // A load the engine refused: not on air, not ready, and the NCS is told.
    channel->list[0].playlist.mReadyToAir = false;
    channel->loadRefusal = QStringLiteral("the server does not hold Video: /media/x.mxf");
    EXPECT_EQ(Status(ready), QStringLiteral("Running order could not be loaded: the server does not hold Video: "
                                            "/media/x.mxf"));
    EXPECT_FALSE(channel->list[0].playlist.mReadyToAir);
    // The entry had been loaded by the step before, so the refused load also takes it off the
    // channel and does not leave the earlier one standing.
    EXPECT_EQ(channel->current, -1);
    EXPECT_EQ(channel->channelPlaylist.GetCount(), 0);
    channel->loadRefusal.clear();
    // Loads the running order again, so that NOT READY below has something to take off the
    // channel.
    EXPECT_EQ(Status(ready), kOk);

    // The value of roAir is matched by case: "ready" counts as an undefined command.
    EXPECT_EQ(Status("<roReadyToAir><roID>RO1</roID><roAir>ready</roAir></roReadyToAir>"), kUndefined);
    // NOT READY undoes both effects of READY: the flag is cleared, and the channel is left with no
    // current entry and an empty playlist.
    EXPECT_EQ(Status("<roReadyToAir><roID>RO1</roID><roAir>NOT READY</roAir></roReadyToAir>"), kOk);
    EXPECT_FALSE(channel->list[0].playlist.mReadyToAir);
    EXPECT_EQ(channel->current, -1);
    EXPECT_EQ(channel->coreSetPlaylists.last().GetCount(), 0);
}

// An unknown target is treated differently by each operation: INSERT appends at the end, while
// MOVE and REPLACE refuse. Stories move as a block, so S1 moved before S3 turns "S1/I1 S1/I2 S2/I3
// S3/I4" into "S2/I3 S1/I1 S1/I2 S3/I4".
TEST_F(MOSRequestsTest, ElementActionsEditTheStoredRunningOrder)
{
    // An empty layout stands for "as before the command". A case that expects a running order with
    // no clips therefore cannot be written in this table.
    const QString unchanged;
    const struct {
        const char* name;
        QString action;
        // The status also sets the expected number of list changes: one for kOk, none for any
        // other text.
        QString status;
        QString layout; // of the stored running order afterwards
    } cases[] = {
        {"insert two stories before S2",
         Action("INSERT", "RO1", "<storyID>S2</storyID>",
                Story("SN", {Item("N1"), Item("N2")}) + Story("SM", {Item("M1")})),
         kOk, "S1/I1 S1/I2 SN/N1 SN/N2 SM/M1 S2/I3 S3/I4"},
        {"insert before an unknown story", Action("INSERT", "RO1", "<storyID>SX</storyID>", Story("SN", {Item("N1")})),
         kOk, "S1/I1 S1/I2 S2/I3 S3/I4 SN/N1"},
        {"insert without target", Action("INSERT", "RO1", QString(), Story("SN", {Item("N1")})), kOk,
         "S1/I1 S1/I2 S2/I3 S3/I4 SN/N1"},
        {"insert a bad item",
         Action("INSERT", "RO1", QString(), Story("SB", {Item("B1"), Item("B2", "<itemEdStart>x</itemEdStart>")})),
         "Stories could not be inserted. [StoryID:SB/ItemID:B2-Item is invalid.]", unchanged},
        {"insert an item", Action("INSERT", "RO1", "<storyID>S2</storyID>", Item("N1")), kUnsupported, unchanged},
        {"insert a story the running order holds", Action("INSERT", "RO1", QString(), Story("S2", {Item("N1")})),
         "Stories could not be inserted. [StoryID:S2/ItemID:N1-Duplicate story ID found.]", unchanged},
        {"insert two stories of one ID",
         Action("INSERT", "RO1", QString(), Story("SN", {Item("N1")}) + Story("SN", {Item("N2")})),
         "Stories could not be inserted. [StoryID:SN/ItemID:N2-Duplicate story ID found.]", unchanged},
        {"replace a story, one clip per item",
         Action("REPLACE", "RO1", "<storyID>S1</storyID>", Story("SR", {Item("R1"), Item("R2"), Item("R3")})), kOk,
         "SR/R1 SR/R2 SR/R3 S2/I3 S3/I4"},
        {"replace an unknown story", Action("REPLACE", "RO1", "<storyID>SX</storyID>", Story("SR", {Item("R1")})),
         "Story could not be replaced. Target does not exist.", unchanged},
        {"replace a story keeping its ID", Action("REPLACE", "RO1", "<storyID>S1</storyID>", Story("S1", {Item("R1")})),
         kOk, "S1/R1 S2/I3 S3/I4"},
        {"replace a story by another story's ID",
         Action("REPLACE", "RO1", "<storyID>S1</storyID>", Story("S3", {Item("R1")})),
         "Story could not be replaced. [StoryID:S3/ItemID:R1-Duplicate story ID found.]", unchanged},
        {"replace without target story", Action("REPLACE", "RO1", "<storyID></storyID>", Story("SR", {Item("R1")})),
         kUndefined, unchanged},
        {"replace an item", Action("REPLACE", "RO1", "<storyID>S2</storyID><itemID>I3</itemID>", Item("RX")), kOk,
         "S1/I1 S1/I2 S2/RX S3/I4"},
        {"replace an unknown item", Action("REPLACE", "RO1", "<storyID>S2</storyID><itemID>IX</itemID>", Item("RX")),
         "Item could not be replaced.", unchanged},
        {"move a story with all its clips", Action("MOVE", "RO1", "<storyID>S3</storyID>", "<storyID>S1</storyID>"),
         kOk, "S2/I3 S1/I1 S1/I2 S3/I4"},
        {"move a story to the end", Action("MOVE", "RO1", "<storyID></storyID>", "<storyID>S1</storyID>"), kOk,
         "S2/I3 S3/I4 S1/I1 S1/I2"},
        {"move before an unknown story", Action("MOVE", "RO1", "<storyID>SX</storyID>", "<storyID>S1</storyID>"),
         "Story could not be moved.", unchanged},
        {"move an unknown story", Action("MOVE", "RO1", "<storyID>S2</storyID>", "<storyID>SX</storyID>"),
         "Story could not be moved. Source does not exist.", unchanged},
        {"move an item", Action("MOVE", "RO1", "<storyID>S2</storyID>", "<itemID>I1</itemID>"), kUnsupported,
         unchanged},
        {"delete two stories", Action("DELETE", "RO1", QString(), "<storyID>S1</storyID><storyID>S3</storyID>"), kOk,
         "S2/I3"},
        {"delete an unknown story", Action("DELETE", "RO1", QString(), "<storyID>SX</storyID>"),
         "Story could not be deleted. Source does not exist.", unchanged},
        {"delete an item", Action("DELETE", "RO1", QString(), "<itemID>I1</itemID>"), kUnsupported, unchanged},
        {"swap", Action("SWAP", "RO1", QString(), "<storyID>S1</storyID><storyID>S2</storyID>"), kUnsupported,
         unchanged},
        {"no element_source", Action("DELETE", "RO1", QString(), QString()), kUndefined, unchanged},
        {"empty roID", Action("DELETE", "", QString(), "<storyID>S1</storyID>"), kNotFound, unchanged},
        {"unknown operation", Action("COPY", "RO1", QString(), "<storyID>S1</storyID>"), kUndefined, unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWithShow();
        const QString before = Layout(Show());
        // The counter runs on over all cases, so each case compares with its value just before its
        // own command.
        const int changes = channel->playlistChanges;
        const MosNcs::Message reply = Request(c.action);
        EXPECT_EQ(reply.Text("roStatus"), c.status);
        // The reply repeats the roID of the request, also when the command is refused. The case
        // with an empty roID is recognised by its empty tag.
        EXPECT_EQ(reply.Text("roID"), c.action.contains("<roID></roID>") ? QString() : QStringLiteral("RO1"));
        EXPECT_EQ(Layout(Show()), c.layout.isEmpty() ? before : c.layout);
        EXPECT_EQ(channel->playlistChanges, changes + (c.status == kOk ? 1 : 0));
        EXPECT_EQ(Layout(channel->list[0].playlist), QString()) << "the user playlist stays as it is";
    }
}

TEST_F(MOSRequestsTest, EditOnAirGoesToTheChannelAndTheStoredEntry)
{
    ListWithShow();
    channel->channelPlaylist = Show();
    channel->running = true;
    // Clip 0 is I1, so S1 is the story being played, and the edits refused first all touch it.
    channel->currentClip = 0;
    const QString before = Layout(Show());
    EXPECT_EQ(Status(Action("DELETE", "RO1", QString(), "<storyID>S1</storyID>")), kPlayingClip);
    // Replacing the playing item is refused with the general text for items, not with kPlayingClip
    // as for whole stories.
    EXPECT_EQ(Status(Action("REPLACE", "RO1", "<storyID>S1</storyID><itemID>I1</itemID>", Item("RX"))),
              QStringLiteral("Item could not be replaced."));
    EXPECT_EQ(Status(Action("MOVE", "RO1", "<storyID>S3</storyID>", "<storyID>S1</storyID>")), kPlayingClip);
    // S2 is not being played, so this refusal comes from the channel not accepting the changed
    // flow. When the channel gives a reason, as in the next step, the NCS gets that reason
    // instead.
    channel->flowAccepted = false;
    EXPECT_EQ(Status(Action("DELETE", "RO1", QString(), "<storyID>S2</storyID>")), kPlayingClip);
    channel->flowRefusal = QStringLiteral("the server does not hold Video: /media/x.mxf");
    EXPECT_EQ(Status(Action("INSERT", "RO1", QString(), Story("SN", {Item("N1")}))),
              QStringLiteral("Running order could not be changed on air: the server does not hold Video: /media/x.mxf"));
    EXPECT_EQ(Layout(Show()), before);
    EXPECT_TRUE(channel->coreSetPlaylists.isEmpty());
    EXPECT_TRUE(channel->flowUpdates.isEmpty());

    // The engine takes the edit itself: the channel is not loaded again.
    channel->flowAccepted = true;
    EXPECT_EQ(Status(Action("DELETE", "RO1", QString(), "<storyID>S3</storyID>")), kOk);
    ASSERT_EQ(channel->flowUpdates.size(), 1);
    // The channel receives the complete running order as it stands after the edit, not just the
    // story that was removed.
    EXPECT_EQ(Layout(channel->flowUpdates.last()), QStringLiteral("S1/I1 S1/I2 S2/I3"));
    EXPECT_TRUE(channel->coreSetPlaylists.isEmpty());
    EXPECT_EQ(Layout(Show()), QStringLiteral("S1/I1 S1/I2 S2/I3"));

    // A running order the engine did not take whole at its load is edited
    // where it is stored.
    channel->loadRefusal = QStringLiteral("the server does not hold Video: /media/y.mxf");
    EXPECT_EQ(Status(Action("DELETE", "RO1", QString(), "<storyID>S2</storyID>")), kOk);
    // The count is still 1: this edit did not go through the channel's flow, although the channel
    // is running.
    EXPECT_EQ(channel->flowUpdates.size(), 1);
    EXPECT_EQ(Layout(Show()), QStringLiteral("S1/I1 S1/I2"));
    channel->loadRefusal.clear();

    // Stopped, the story of the current clip may go.
    channel->running = false;
    EXPECT_EQ(Status(Action("DELETE", "RO1", QString(), "<storyID>S1</storyID>")), kOk);
    EXPECT_EQ(Layout(Show()), QStringLiteral("S2/I3"));
}

// The newsroom sends a request again under its messageID (its library does
// when no answer came in time, a link that was down): the device answers it
// as the first time and applies it once, also when it comes on a new
// connection and in another encoding. Another command under the same
// messageID, or the same one from another NCS, is a request of its own.
TEST_F(MOSRequestsTest, ARequestSentAgainIsAnsweredAsBeforeAndAppliedOnce)
{
    ListWithShow();
    // The roStatus of command sent as messageID by the NCS.
    const auto statusAs = [this](const QString& messageId, const QString& command, const QString& ncsId = "NCS1",
                                 Encoding encoding = Encoding::Utf16Be) {
        const int before = ncs->ReceivedCount(Link::Upper);
        ncs->Write(Link::Upper, MosNcs::Encode(MosNcs::Envelope(messageId, command, "DEVICE", ncsId), encoding));
        qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) > before; });
        return ncs->ReceivedCount(Link::Upper) > before ? ncs->Received(Link::Upper).last().Text("roStatus")
                                                        : QStringLiteral("(no answer)");
    };
    const QString insert = Action("INSERT", "RO1", "<storyID>S2</storyID>", Story("SX", {Item("X1")}));
    const QString once = QStringLiteral("S1/I1 S1/I2 SX/X1 S2/I3 S3/I4");
    EXPECT_EQ(statusAs("50", insert), kOk);
    // Applied a second time, this INSERT would be refused for its duplicate story SX. The "OK" can
    // only be the first answer given again.
    EXPECT_EQ(statusAs("50", insert), kOk);
    EXPECT_EQ(Layout(Show()), once);
    const int changes = channel->playlistChanges;
    // Again on a new connection, in UTF-8.
    const quint64 first = device->GetTransport()->GetUpperConnectionId();
    ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
    // IsConnected() may still be true for the earlier connection, so the wait also needs a new
    // connection ID.
    ASSERT_TRUE(qemtest::WaitWithEvents([&] {
        return device->GetTransport()->IsConnected() && device->GetTransport()->GetUpperConnectionId() != first;
    }));
    // A connection keeps the encoding width of its first message, so every later request on this
    // one has to pass Utf8 as well.
    EXPECT_EQ(statusAs("50", insert, "NCS1", Encoding::Utf8), kOk);
    EXPECT_EQ(Layout(Show()), once);
    EXPECT_EQ(channel->playlistChanges, changes);

    // A request of its own with that story: refused, the story stays once.
    EXPECT_EQ(statusAs("51", insert, "NCS1", Encoding::Utf8),
              QStringLiteral("Stories could not be inserted. [StoryID:SX/ItemID:X1-Duplicate story ID found.]"));
    EXPECT_EQ(statusAs("51", insert, "NCS2", Encoding::Utf8),
              QStringLiteral("Stories could not be inserted. [StoryID:SX/ItemID:X1-Duplicate story ID found.]"));
    // Another command under a messageID answered before is new.
    EXPECT_EQ(statusAs("50", Action("DELETE", "RO1", QString(), "<storyID>SX</storyID>"), "NCS1", Encoding::Utf8),
              kOk);
    EXPECT_EQ(Layout(Show()), QStringLiteral("S1/I1 S1/I2 S2/I3 S3/I4"));
    // A roDelete sent again gets its "OK" again, not "not found".
    EXPECT_EQ(statusAs("60", "<roDelete><roID>RO1</roID></roDelete>", "NCS1", Encoding::Utf8), kOk);
    EXPECT_EQ(statusAs("60", "<roDelete><roID>RO1</roID></roDelete>", "NCS1", Encoding::Utf8), kOk);
    // The same roDelete under a new messageID is carried out, and now finds no running order. This
    // is what the repeat under 60 would have got if it had been applied.
    EXPECT_EQ(statusAs("61", "<roDelete><roID>RO1</roID></roDelete>", "NCS1", Encoding::Utf8), kNotFound);

    // A roCreate large enough to be built off the device's thread.
    QString stories;
    for (int i = 0; i < bc::MOSInterface::kStoriesBuiltAside; ++i)
        stories += Story("S" + QString::number(i), {Item("I" + QString::number(i))});
    const QString large = RoCreate("RO2", "Large", stories);
    EXPECT_EQ(statusAs("70", large, "NCS1", Encoding::Utf8), kOk);
    EXPECT_EQ(statusAs("70", large, "NCS1", Encoding::Utf8), kOk);
    // Under its own messageID the large roCreate collides with the stored RO2, which shows that
    // the "OK" to the second 70 was a repeated answer.
    EXPECT_EQ(statusAs("71", large, "NCS1", Encoding::Utf8),
              QStringLiteral("Running order already exists. Command cannot be executed."));
    // "News" and RO2 are left, since RO1 was deleted above. The ASSERT guards the access to index
    // 1 below.
    ASSERT_EQ(channel->list.size(), 2);
    EXPECT_EQ(channel->list[1].playlist.GetCount(), bc::MOSInterface::kStoriesBuiltAside);
}

// The device keeps the answers of the last kMaxAnsweredMessages requests: a
// request sent again after as many others is applied as a new one.
TEST_F(MOSRequestsTest, TheAnswersKeptForRequestsSentAgainAreBounded)
{
    const int kept = bc::MOSInterface::kMaxAnsweredMessages;
    const QString create = RoCreate("RO7", "Seven", Story("S1", {Item("I1")}));
    // Encoded once and written three times, so the repeats are the same bytes as the first
    // request.
    const QByteArray first = MosNcs::Encode(MosNcs::Envelope("1", create), Encoding::Utf16Be);
    ncs->Write(Link::Upper, first);
    // Waiting here makes sure that this answer is the oldest one kept when the others arrive.
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == 1; }));
    QByteArray others;
    // IDs 2 to kept are kept - 1 requests, which with the first one fill the store exactly. RO9
    // does not exist, so they change nothing in the list, yet their refusals count as kept answers
    // too.
    for (int id = 2; id <= kept; ++id)
        others += MosNcs::Encode(MosNcs::Envelope(QString::number(id), "<roDelete><roID>RO9</roID></roDelete>"),
                                 Encoding::Utf16Be);
    ncs->Write(Link::Upper, others);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == kept; }));
    EXPECT_EQ(device->GetAnsweredCount(), kept);
    // Still kept: answered as before, nothing stored twice.
    ncs->Write(Link::Upper, first);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == kept + 1; }));
    EXPECT_EQ(ncs->Received(Link::Upper).last().Text("roStatus"), kOk);
    EXPECT_EQ(channel->list.size(), 1);
    // One more request, and the first is forgotten: a new roCreate, refused
    // as the running order exists.
    EXPECT_EQ(Status("<roDelete><roID>RO9</roID></roDelete>"), kNotFound);
    EXPECT_EQ(device->GetAnsweredCount(), kept);
    ncs->Write(Link::Upper, first);
    // The answers add up to the kept ones, the first repeat, the roDelete and this second repeat:
    // kept + 3.
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == kept + 3; }));
    EXPECT_EQ(ncs->Received(Link::Upper).last().Text("roStatus"),
              QStringLiteral("Running order already exists. Command cannot be executed."));
}

} // namespace
