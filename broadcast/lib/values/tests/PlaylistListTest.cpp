// The named playlist list of a project and the clip-list column layouts:
// unique names, lookups past the ends, removal and the current entry, the
// XML forms read from hand-written documents, and the default columns.
#include "broadcast/lib/values/PlaylistList.h"

#include "testing/channel/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using bc::Playlist;
using bc::PlaylistList;

// Every playlist carries a name of its own that the list must replace with the one passed to
// AddPlaylist.
PlaylistList Names(std::initializer_list<const char*> names)
{
    PlaylistList list;
    for (const char* name : names)
        list.AddPlaylist(QString::fromUtf8(name), Playlist(10, QStringLiteral("ignored")));
    return list;
}

// The list is filled and has a current entry before the read, so each caller also checks that
// FromXml drops the old entries and the old index.
PlaylistList ReadList(const QString& children)
{
    const QDomDocument document = settingstest::Parse(QStringLiteral("<rundownlist>%1</rundownlist>").arg(children));
    PlaylistList list = Names({"old"});
    list.SetCurrentIndex(0);
    list.FromXml(document.documentElement());
    return list;
}

TEST(PlaylistListTest, TakenNamesGetTheFirstFreeSuffix)
{
    PlaylistList list;
    // AddPlaylist returns the index of the new entry, and the name it finally got has to be read
    // back with GetName.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.AddPlaylist(QStringLiteral("News"), Playlist(10)), i);
    const char* expected[] = {"News", "News (2)", "News (3)"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetName(i), expected[i]);
        // The name is kept twice, in the list and in the playlist itself. Adding and renaming must
        // set both.
        EXPECT_EQ(list.GetPlaylist(i).mName, expected[i]);
    }
    // Adding does not select: the index stays at -1 until someone sets it.
    EXPECT_EQ(list.GetCurrentIndex(), -1);

    // The suffix is put after the whole requested name and an existing number is not counted on. A
    // taken "News (2)" therefore becomes "News (2) (2)", not "News (3)".
    PlaylistList two = Names({"News", "News (2)"});
    two.AddPlaylist(QStringLiteral("News (2)"), Playlist(10));
    EXPECT_EQ(two.GetName(2), "News (2) (2)");

    // The renamed entry itself counts as taken.
    PlaylistList one = Names({"News"});
    one.RenamePlaylist(0, QStringLiteral("News"));
    EXPECT_EQ(one.GetName(0), "News (2)");
    EXPECT_EQ(one.GetPlaylist(0).mName, "News (2)");
    // With one entry, both -1 and 1 are out of range, and renaming there changes nothing.
    one.RenamePlaylist(-1, QStringLiteral("x"));
    one.RenamePlaylist(1, QStringLiteral("x"));
    EXPECT_EQ(one.GetCount(), 1);
    EXPECT_EQ(one.GetName(0), "News (2)");
}

TEST(PlaylistListTest, LookupsAreLimitedToTheList)
{
    PlaylistList list = Names({"a", "b", "c"});
    // The two ends differ: a negative index gives an empty playlist, an index past the end gives
    // the last entry. An empty list has no last entry and gives the empty one too.
    EXPECT_EQ(list.GetPlaylist(-1).GetCount(), 0);
    EXPECT_TRUE(list.GetPlaylist(-1).mName.isEmpty());
    EXPECT_EQ(list.GetPlaylist(99).mName, "c");
    EXPECT_EQ(list.GetName(99), "c");
    EXPECT_TRUE(list.GetName(-1).isEmpty());
    EXPECT_TRUE(PlaylistList().GetPlaylist(0).mName.isEmpty());
    EXPECT_EQ(list.IndexOf(QStringLiteral("B")), -1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("b")), 1);

    PlaylistList two = Names({"a", "b"});
    // With two entries 5 is limited to 1, and any negative value such as -3 is stored as -1.
    two.SetCurrentIndex(5);
    EXPECT_EQ(two.GetCurrentIndex(), 1);
    two.SetCurrentIndex(-3);
    EXPECT_EQ(two.GetCurrentIndex(), -1);

    // ReplacePlaylist searches by the name in the list and returns the index, or -1 with nothing
    // changed. It does not touch the replacement's own name, so afterwards GetName says "b" while
    // mName says "own name".
    Playlist replacement(10, QStringLiteral("own name"));
    replacement.AppendItem(bc::ClipParameter(), false);
    EXPECT_EQ(two.ReplacePlaylist(QStringLiteral("missing"), replacement), -1);
    EXPECT_EQ(two.GetPlaylist(1).GetCount(), 0);
    EXPECT_EQ(two.ReplacePlaylist(QStringLiteral("b"), replacement), 1);
    EXPECT_EQ(two.GetName(1), "b");
    EXPECT_EQ(two.GetPlaylist(1).mName, "own name");
    EXPECT_EQ(two.GetPlaylist(1).GetCount(), 1);
}

TEST(PlaylistListTest, RemovalKeepsTheCurrentEntry)
{
    struct Case {
        int current;
        int removed;
        int expected;
    };
    const Case cases[] = {
        {1, 1, -1},  // the current entry
        {2, 0, 1},   // before the current one: the same entry stays current
        {2, 2, -1},  // the last one while current
        {0, 2, 0},   // after the current one
        {1, 3, 1},   // out of range: ignored
        {1, -1, 1},
    };
    for (const Case& c : cases) {
        PlaylistList list = Names({"a", "b", "c"});
        list.SetCurrentIndex(c.current);
        // Taken before the removal, so that the check below compares the entry itself and not
        // merely its number. With 2 current and 0 removed, "c" has to be found at index 1.
        const QString name = list.GetName(c.current);
        list.RemovePlaylist(c.removed);
        EXPECT_EQ(list.GetCurrentIndex(), c.expected) << c.current << " " << c.removed;
        if (c.expected >= 0)
            EXPECT_EQ(list.GetName(c.expected), name);
    }
}

TEST(PlaylistListTest, ReadsNamesAndIndexWithFallbacks)
{
    // The name attribute wins over the inner name element, a repeated name gets a suffix just as
    // in AddPlaylist, and a playlist without the attribute is called Unnamed.
    PlaylistList list = ReadList(
        "<playlist name=\"News\"><name>inner</name></playlist><playlist name=\"News\"/><playlist/>"
        "<index>1</index>");
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetName(0), "News");
    EXPECT_EQ(list.GetPlaylist(0).mName, "News");
    EXPECT_EQ(list.GetName(1), "News (2)");
    EXPECT_EQ(list.GetName(2), "Unnamed");
    EXPECT_EQ(list.GetCurrentIndex(), 1);

    struct Case {
        const char* children;
        int current;
    };
    // An index past the end is limited to the last entry, so 4 becomes 1. An unreadable or missing
    // index selects the first entry, and a list without entries always ends at -1.
    const Case cases[] = {
        {"<playlist name=\"a\"/><playlist name=\"b\"/><index>4</index>", 1},
        {"<playlist name=\"a\"/><playlist name=\"b\"/><index>x</index>", 0},
        {"<playlist name=\"a\"/>", 0},
        {"<index>x</index>", -1},
        {"<index>3</index>", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadList(QString::fromUtf8(c.children)).GetCurrentIndex(), c.current) << c.children;
}

TEST(PlaylistListTest, WrittenListReadsBack)
{
    PlaylistList list = Names({"a", "b"});
    list.SetCurrentIndex(1);
    QDomDocument document = settingstest::Empty();
    QDomElement element = document.createElement(QStringLiteral("rundownlist"));
    document.appendChild(element);
    list.ToXml(element);
    EXPECT_EQ(element.firstChildElement(QStringLiteral("playlist")).attribute(QStringLiteral("name")), "a");
    PlaylistList back;
    back.FromXml(element);
    EXPECT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetName(1), "b");
    EXPECT_EQ(back.GetCurrentIndex(), 1);
}

// Returns the numbers of the columns that are shown, in ascending order, for comparison with a
// plain list.
std::vector<int> Visible(const Playlist::HeaderConfig& config)
{
    std::vector<int> visible;
    for (int v = 0; v < Playlist::ValueTypeCount; ++v)
        if (!config.mHidden[v])
            visible.push_back(v);
    return visible;
}

TEST(HeaderConfigTest, DefaultColumnsPerChannelKind)
{
    const std::vector<int> ingest = {2, 6, 9, 13, 15, 16, 23, 30, 31, 32, 33};
    const std::vector<int> playout = {6, 13, 14, 18, 19};
    struct Case {
        int mode;
        const std::vector<int>* visible;
    };
    // Mode 3 has the bits of both 1 and 2 and gets the ingest columns, so 2 takes precedence.
    // Modes 0 and 4 get the playout columns.
    const Case cases[] = {{1, &playout}, {2, &ingest}, {4, &playout}, {3, &ingest}, {0, &playout}};
    for (const Case& c : cases) {
        const Playlist::HeaderConfig config(c.mode);
        EXPECT_EQ(Visible(config), *c.visible) << c.mode;
        for (int v = 0; v < Playlist::ValueTypeCount; ++v) {
            EXPECT_EQ(config.mWidth[v], 141);
            EXPECT_EQ(config.mPosition[v], v);
        }
    }
    // Without a mode only the clip name is visible, which matches none of the mode defaults.
    EXPECT_EQ(Visible(Playlist::HeaderConfig()), std::vector<int>{13});
    EXPECT_EQ(bc::GetValueTypeKey(13), "clipname");
    // Columns run from 0 to 33. The count, 34, doubles as the answer for an unknown key, and its
    // own key is empty. Keys are matched with case.
    EXPECT_EQ(bc::GetValueTypeKey(34), "");
    EXPECT_EQ(bc::GetValueTypeFromKey(QStringLiteral("droppedframes")), 33);
    EXPECT_EQ(bc::GetValueTypeFromKey(QStringLiteral("Clipname")), 34);
    EXPECT_EQ(QString::fromStdString(QemCore::NameOf(bc::ValueTypeDisplayNames(), 14)), "Path+File name");
}

TEST(HeaderConfigTest, ReadsHeadersOverTheModeDefaults)
{
    Playlist::HeaderConfig config(2);
    // Each column gets a different width and position, and the positions run backwards from the
    // default. A header read into the wrong column would show.
    for (int v = 0; v < Playlist::ValueTypeCount; ++v) {
        config.mWidth[v] = 10 + v;
        config.mPosition[v] = 33 - v;
        config.mHidden[v] = v % 3 == 0;
    }
    QDomDocument document = settingstest::Empty();
    QDomElement element = document.createElement(QStringLiteral("headerconfig"));
    document.appendChild(element);
    config.ToXml(element);
    // One header is written for each column, hidden ones included.
    EXPECT_EQ(element.childNodes().count(), 34);
    Playlist::HeaderConfig back;
    back.FromXml(element, 2);
    EXPECT_TRUE(std::equal(config.mWidth, config.mWidth + 34, back.mWidth));
    EXPECT_TRUE(std::equal(config.mPosition, config.mPosition + 34, back.mPosition));
    EXPECT_TRUE(std::equal(config.mHidden, config.mHidden + 34, back.mHidden));

    // A header with an unknown type or none is skipped. An unreadable position leaves the default
    // 13, and TRUE does not hide the column. The two inpoint headers add up: the second sets the
    // width and keeps the hidden flag of the first.
    const QDomDocument hand = settingstest::Parse(QStringLiteral(
        "<headerconfig>"
        "<header type=\"bogus\"><width>5</width></header>"
        "<header type=\"clipname\"><width>7</width><position>x</position><hidden>TRUE</hidden></header>"
        "<header type=\"inpoint\"><hidden>true</hidden></header>"
        "<header type=\"inpoint\"><width>9</width></header>"
        "<header><width>3</width></header>"
        "</headerconfig>"));
    Playlist::HeaderConfig read;
    read.FromXml(hand.documentElement(), 1);
    const Playlist::HeaderConfig defaults(1);
    EXPECT_EQ(read.mWidth[13], 7);
    EXPECT_EQ(read.mPosition[13], 13);
    EXPECT_FALSE(read.mHidden[13]);
    EXPECT_EQ(read.mWidth[18], 9);
    EXPECT_TRUE(read.mHidden[18]);
    // All other columns must match the defaults of mode 1, although the object was built without a
    // mode. FromXml therefore sets the mode's defaults first and then applies the headers.
    for (int v = 0; v < Playlist::ValueTypeCount; ++v)
        if (v != 13 && v != 18) {
            EXPECT_EQ(read.mWidth[v], 141) << v;
            EXPECT_EQ(read.mHidden[v], defaults.mHidden[v]) << v;
        }
}

}  // namespace
