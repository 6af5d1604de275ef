// The playlist's XML form and its file: documents written by hand from the
// form's element table, what the writer produces, fallbacks of unreadable
// values, and the file's root, version and failures.
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/PlaylistFile.h"

#include "testing/channel/SettingsTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using bc::ClipParameter;
using bc::Playlist;

// Reads the given children into a playlist that already has a name and an item. A value that
// FromXml fails to reset therefore shows up in the result instead of passing for a fallback.
Playlist Read(const QString& children)
{
    const QDomDocument document = settingstest::Parse(QStringLiteral("<playlist>%1</playlist>").arg(children));
    Playlist playlist(10, QStringLiteral("previous"));
    playlist.AppendItem(ClipParameter(), true);
    playlist.FromXml(document.documentElement());
    return playlist;
}

// Builds the playlist whose values ExpectNews lists, so the two have to change together. Index 1,
// speed 1.5, region 100 to 200 and width 120 all differ from what an empty document yields (-1,
// 1.0, -1 and 160), so a value lost on the way cannot pass unnoticed.
Playlist News()
{
    Playlist playlist(10, QStringLiteral("News"));
    ClipParameter first;
    first.mClipName = QStringLiteral("one");
    first.mVideoInpoint = 0;
    first.mVideoOutpoint = 150;
    ClipParameter second;
    second.mClipName = QStringLiteral("two");
    second.mVideoInpoint = 0;
    second.mVideoOutpoint = 150;
    playlist.AppendItem(first, false);
    playlist.AppendItem(second, false);
    playlist.SetSelected(1, true);
    playlist.SetCurrentIndex(1);
    // 1.5 is exact both in binary and in the short text the writer produces, which is why
    // ExpectNews can compare it with plain equality.
    playlist.mSpeed = 1.5;
    playlist.SetRegion(100, 200);
    playlist.mThumbnailWidth = 120;
    return playlist;
}

// Used on playlists read back and also on ones that a failed load had to leave alone, so it must
// hold for News() itself too.
void ExpectNews(const Playlist& back)
{
    // The assertion guards the item pointers used below. It leaves this function only; the calling
    // test goes on.
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetItem(0)->mClipName, QStringLiteral("one"));
    EXPECT_EQ(back.GetItem(1)->mClipName, QStringLiteral("two"));
    // Appending numbered the items 1 and 2. The reader takes the number from the file and does not
    // count anew.
    EXPECT_EQ(back.GetItem(1)->mEventNumber, 2);
    EXPECT_FALSE(back.IsSelected(0));
    EXPECT_TRUE(back.IsSelected(1));
    EXPECT_EQ(back.GetName(), QStringLiteral("News"));
    EXPECT_EQ(back.mCurrentIndex, 1);
    EXPECT_EQ(back.mPreviousIndex, -1);
    EXPECT_EQ(back.mSpeed, 1.5);
    EXPECT_EQ(back.mInPoint, 100);
    EXPECT_EQ(back.mOutPoint, 200);
    EXPECT_EQ(back.mEventCounter, 2);
    EXPECT_EQ(back.mThumbnailWidth, 120);
}

TEST(PlaylistXml, RoundTrip)
{
    Playlist playlist = News();
    // The message and the running order id are set so that the last two checks can show that
    // neither travels through the XML.
    playlist.AddError(QStringLiteral("not written"));
    playlist.mRunningOrderId = QStringLiteral("RO1");
    QDomDocument document = settingstest::Empty();
    QDomElement root = document.documentElement();
    playlist.ToXml(root);
    Playlist back;
    // Reading goes through text rather than the element just filled, so escaping and number
    // formatting are part of the trip.
    back.FromXml(settingstest::Parse(settingstest::Text(root)).documentElement());
    ExpectNews(back);
    EXPECT_TRUE(back.GetMessages().empty());
    EXPECT_EQ(back.GetRunningOrderId(), QString());
}

TEST(PlaylistXml, WrittenElementsAndTheirOrder)
{
    Playlist playlist(10, QStringLiteral("N"));
    // More digits than the writer keeps: the text below holds 0.333333. A whole number such as 2.0
    // is written as a bare 2.
    playlist.mSpeed = 0.333333333;
    QDomDocument document = settingstest::Empty();
    QDomElement root = document.documentElement();
    playlist.ToXml(root);
    // Compares the complete text, so a new element, another order or a changed default in ToXml
    // has to be matched here.
    EXPECT_EQ(settingstest::Text(root).toStdString(),
              "<r><playlistitems/><thumbwidth>160</thumbwidth><index>-1</index><speed>0.333333</speed>"
              "<inpoint>-1</inpoint><outpoint>-1</outpoint><name>N</name><eventcounter>0</eventcounter></r>");

    // A second write appends the first three anew and updates the others.
    playlist.mSpeed = 2.0;
    playlist.ToXml(root);
    const char* const doubled[] = {"playlistitems", "thumbwidth", "index"};
    // elementsByTagName counts at any depth. The playlist has no items, so nothing nested can add
    // to the numbers.
    for (const char* name : doubled)
        EXPECT_EQ(root.elementsByTagName(QString::fromLatin1(name)).size(), 2) << name;
    const char* const single[] = {"speed", "inpoint", "outpoint", "name", "eventcounter"};
    for (const char* name : single)
        EXPECT_EQ(root.elementsByTagName(QString::fromLatin1(name)).size(), 1) << name;
    EXPECT_EQ(root.firstChildElement(QStringLiteral("speed")).text(), QStringLiteral("2"));
    Playlist back;
    back.FromXml(root);
    EXPECT_EQ(back.mSpeed, 2.0);

    // A null element has nowhere to put children; writing to it must neither crash nor turn it
    // into a real element.
    QDomElement null;
    playlist.ToXml(null);
    EXPECT_TRUE(null.isNull());
}

TEST(PlaylistXml, ReadingFallbacks)
{
    // One row is a document and the full state expected after reading it, so a bad value in one
    // element is also shown to leave the others at their fallbacks.
    struct Case {
        const char* name;
        QString children;
        int count;
        int index;
        double speed;
        int in;
        int out;
        int counter;
        int thumb;
    };
    // Only the first item ends up selected: the attribute is compared with lower-case "true", and
    // "TRUE" counts as not selected.
    const QString three = QStringLiteral(
        "<playlistitems><playlistitem selected=\"true\"/><playlistitem/><playlistitem selected=\"TRUE\"/>"
        "</playlistitems>");
    // An index past the end is pulled back to the last item (7 of three gives 2), while -5 and x
    // give -1, no current item. Qt parses "nan" and "inf" as numbers, so they need a finiteness
    // check of their own. In the last row the index stands before the items and is still accepted,
    // so document order does not matter; the first of two equal elements counts, as 9 would have
    // given 2.
    const Case cases[] = {
        {"nothing", QString(), 0, -1, 1.0, -1, -1, 0, 160},
        {"index 7 of three", three + QStringLiteral("<index>7</index>"), 3, 2, 1.0, -1, -1, 0, 160},
        {"index x", three + QStringLiteral("<index>x</index>"), 3, -1, 1.0, -1, -1, 0, 160},
        {"index -5", three + QStringLiteral("<index>-5</index>"), 3, -1, 1.0, -1, -1, 0, 160},
        {"speed fast", QStringLiteral("<speed>fast</speed>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"speed nan", QStringLiteral("<speed>nan</speed>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"speed inf", QStringLiteral("<speed>inf</speed>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"speed -inf", QStringLiteral("<speed>-inf</speed>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"speed 0.333333", QStringLiteral("<speed>0.333333</speed>"), 0, -1, 0.333333, -1, -1, 0, 160},
        {"empty points", QStringLiteral("<inpoint/><outpoint>z</outpoint>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"points", QStringLiteral("<inpoint>5</inpoint><outpoint>9</outpoint>"), 0, -1, 1.0, 5, 9, 0, 160},
        {"counter", QStringLiteral("<eventcounter>12</eventcounter>"), 0, -1, 1.0, -1, -1, 12, 160},
        {"bad counter", QStringLiteral("<eventcounter>1.5</eventcounter>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"thumb 400", QStringLiteral("<thumbwidth>400</thumbwidth>"), 0, -1, 1.0, -1, -1, 0, 400},
        {"thumb bad", QStringLiteral("<thumbwidth>wide</thumbwidth>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"no items", QStringLiteral("<playlistitems/><name>kept</name>"), 0, -1, 1.0, -1, -1, 0, 160},
        {"first of two", QStringLiteral("<index>0</index><index>9</index>") + three, 3, 0, 1.0, -1, -1, 0, 160},
    };
    for (const Case& c : cases) {
        const Playlist playlist = Read(c.children);
        EXPECT_EQ(playlist.GetCount(), c.count) << c.name;
        EXPECT_EQ(playlist.mCurrentIndex, c.index) << c.name;
        // Exact comparison works for 0.333333 as well, since the text and the literal convert to
        // the same double.
        EXPECT_EQ(playlist.mSpeed, c.speed) << c.name;
        EXPECT_EQ(playlist.mInPoint, c.in) << c.name;
        EXPECT_EQ(playlist.mOutPoint, c.out) << c.name;
        EXPECT_EQ(playlist.mEventCounter, c.counter) << c.name;
        EXPECT_EQ(playlist.mThumbnailWidth, c.thumb) << c.name;
        EXPECT_EQ(playlist.mPreviousIndex, -1) << c.name;
    }
    // A refused value says why.
    const std::pair<QString, const char*> refused[] = {
        {three + QStringLiteral("<index>x</index>"), "element 'index' holds 'x': not an item index, no item is current"},
        {QStringLiteral("<speed>inf</speed>"), "element 'speed' holds 'inf': not a finite number, the fallback is taken"},
    };
    // The capture has to exist before Read runs, and a fresh one per row keeps the message of one
    // row from satisfying the next.
    for (const auto& r : refused) {
        QemLog::Capture log;
        Read(r.first);
        EXPECT_TRUE(log.HasPart(r.second)) << r.second;
    }
    const Playlist items = Read(three);
    EXPECT_TRUE(items.IsSelected(0));
    EXPECT_FALSE(items.IsSelected(1));
    EXPECT_FALSE(items.IsSelected(2));
    // Items read are not numbered or named.
    EXPECT_EQ(items.GetItem(0)->mEventNumber, ClipParameter().mEventNumber);
    // An empty item list does not stop the reader from taking the name. Without a name element the
    // old "previous" is cleared, not kept.
    EXPECT_EQ(Read(QStringLiteral("<playlistitems/><name>kept</name>")).GetName(), QStringLiteral("kept"));
    EXPECT_EQ(Read(QString()).GetName(), QString());

    Playlist reset = News();
    // A null element acts like an empty document: the playlist is reset, not left as it was.
    reset.FromXml(QDomElement());
    EXPECT_EQ(reset.GetCount(), 0);
    EXPECT_EQ(reset.GetName(), QString());
}

// ---- The file

class PlaylistFileTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return QString::fromStdString(mFiles.File(name)); }

    // The file is closed when the function returns, so a Load that follows sees the whole text.
    // Opening for writing also empties an existing file, which lets a test use one path for
    // several documents.
    void Write(const QString& path, const QByteArray& text) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A file that cannot be opened gives an empty array, the same as an empty file.
    QByteArray Contents(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // GoogleTest builds a new fixture object for each test, so files of one test are not seen by
    // another.
    qemtest::TempDir mFiles;
};

TEST_F(PlaylistFileTest, SaveAndLoad)
{
    const QString path = Path("news.xml");
    ASSERT_TRUE(bc::PlaylistFile().Save(path, News()));
    const QByteArray text = Contents(path);
    // The saved file starts directly with the root element, without an XML declaration, and is
    // indented by two spaces.
    EXPECT_TRUE(text.startsWith("<playlist version=\"3.3.0.0\">\n  <playlistitems>")) << text.left(80).toStdString();
    Playlist back;
    ASSERT_TRUE(bc::PlaylistFile().Load(path, back));
    ExpectNews(back);
    EXPECT_EQ(bc::PlaylistFile().GetRootTag(), QStringLiteral("playlist"));
}

TEST_F(PlaylistFileTest, DocumentsThatLoad)
{
    struct Case {
        const char* text;
        int count;
        QString name;
    };
    // Neither a missing version nor an older one stops a load.
    const Case cases[] = {
        {"<playlist><name>No version</name><playlistitems><playlistitem selected=\"true\">"
         "<global><clipname>Take 1</clipname></global></playlistitem></playlistitems></playlist>",
         1, QStringLiteral("No version")},
        {"<playlist version=\"1.0.0.0\"><name>Old</name></playlist>", 0, QStringLiteral("Old")},
        {"<playlist/>", 0, QString()},
    };
    for (const Case& c : cases) {
        const QString path = Path("in.xml");
        Write(path, c.text);
        // Starting from a filled playlist shows that a successful load replaces the content: after
        // "<playlist/>" both items and the name are gone.
        Playlist playlist = News();
        ASSERT_TRUE(bc::PlaylistFile().Load(path, playlist)) << c.text;
        EXPECT_EQ(playlist.GetCount(), c.count) << c.text;
        EXPECT_EQ(playlist.GetName(), c.name) << c.text;
        if (c.count == 1) {
            EXPECT_EQ(playlist.GetItem(0)->mClipName, QStringLiteral("Take 1"));
            EXPECT_TRUE(playlist.IsSelected(0));
        }
    }
}

TEST_F(PlaylistFileTest, BadFilesAreLoggedAndLeaveThePlaylist)
{
    struct Case {
        const char* text;
        const char* logged;
    };
    // The root's whole name has to match: "playlists" is refused although a playlist element lies
    // inside it. Text that is cut off or empty fails earlier, in the parser.
    const Case cases[] = {
        {"<playlists><playlist/></playlists>", "No root tag found"},
        {"<other><name>x</name></other>", "No root tag found"},
        {"<playlist><name>cut", "Parse error"},
        {"", "Parse error"},
    };
    for (const Case& c : cases) {
        const QString path = Path("bad.xml");
        Write(path, c.text);
        QemLog::Capture capture;
        Playlist playlist = News();
        EXPECT_FALSE(bc::PlaylistFile().Load(path, playlist)) << c.text;
        ExpectNews(playlist);
        EXPECT_TRUE(capture.HasPart(c.logged)) << c.text;
    }
    QemLog::Capture capture;
    Playlist playlist = News();
    EXPECT_FALSE(bc::PlaylistFile().Load(Path("missing.xml"), playlist));
    ExpectNews(playlist);
    EXPECT_TRUE(capture.HasPart("File error"));
}

TEST_F(PlaylistFileTest, ASaveThatCannotOpenItsFileFails)
{
    QemLog::Capture capture;
    // The first target is an existing folder, the second lies in a folder that does not exist;
    // Save does not create missing folders.
    EXPECT_FALSE(bc::PlaylistFile().Save(QString::fromStdString(mFiles.Path()), News()));
    EXPECT_FALSE(bc::PlaylistFile().Save(Path("no/such/folder.xml"), News()));
    EXPECT_TRUE(capture.HasPart("File error"));
    EXPECT_FALSE(QFile::exists(Path("no/such/folder.xml")));
}

TEST_F(PlaylistFileTest, ASaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    // Root may write regardless of the mode bits, so the saves would succeed and the test would
    // say nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    const QString folder = Path("locked");
    ASSERT_EQ(mkdir(folder.toLocal8Bit().constData(), 0755), 0);
    const QString path = folder + QStringLiteral("/old.xml");
    Write(path, "<playlist><name>old</name></playlist>");
    // Both locks are needed: the read-only file blocks writing in place, the read-only folder
    // blocks creating a new file or swapping one in. The folder comes after Write, which still had
    // to create old.xml.
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
    ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0555), 0);
    QemLog::Capture capture;
    // From here on the checks are EXPECT, so that a failure does not skip the chmod calls at the
    // end.
    EXPECT_FALSE(bc::PlaylistFile().Save(path, News()));
    EXPECT_FALSE(bc::PlaylistFile().Save(folder + QStringLiteral("/new.xml"), News()));
    EXPECT_TRUE(capture.HasPart("File error"));
    EXPECT_EQ(Contents(path), QByteArray("<playlist><name>old</name></playlist>"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/new.xml")));
    // Entries of a folder without write permission cannot be deleted, so the rights are given back
    // before the fixture's folder goes away.
    chmod(folder.toLocal8Bit().constData(), 0755);
    chmod(path.toLocal8Bit().constData(), 0644);
}

}  // namespace
