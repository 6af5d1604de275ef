// MOS items and clips: an item element of the protocol becomes one clip, and
// a playlist is written back as stories and items.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "broadcast/lib/values/Playlist.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

QDomElement ParseItem(QDomDocument& document, const QString& body)
{
    EXPECT_TRUE(document.setContent(QStringLiteral("<item>") + body + QStringLiteral("</item>")));
    return document.documentElement();
}

QString ItemXml(const QString& id, const QString& extra)
{
    return QStringLiteral("<itemID>") + id + QStringLiteral("</itemID><itemSlug>Slug ") + id +
           QStringLiteral("</itemSlug><objID>O") + id + QStringLiteral("</objID><mosID>video.mos</mosID>") + extra;
}

TEST(MOSItemsTest, ItemBecomesOneClip)
{
    const struct {
        const char* name;
        QString extra;
        bool manualStart;
        QString path;
    } cases[] = {
        {"chained", "<itemTrigger>CHAINED</itemTrigger>", false, ""},
        {"chained as prefix", "<itemTrigger>CHAINED-NEXT</itemTrigger>", false, ""},
        {"chained in lower case", "<itemTrigger>chained</itemTrigger>", true, ""},
        {"manual", "<itemTrigger>MANUAL</itemTrigger>", true, ""},
        {"two objPaths",
         "<objPaths><objPath techDescription=\"MXF\">D:\\media\\a.mxf</objPath>"
         "<objPath techDescription=\"MXF\">D:\\media\\b.mxf</objPath></objPaths>",
         true, "D:/media/a.mxf"},
        {"UNC path", "<objPaths><objPath>\\\\server\\share\\clip.mxf</objPath></objPaths>", true,
         "\\\\server/share/clip.mxf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        bc::Playlist playlist;
        ASSERT_EQ(
            bc::MOSInterface::InsertItem(playlist, ParseItem(document, ItemXml("I1", c.extra)), "S1", "Story one", -1),
            "OK");
        ASSERT_EQ(playlist.GetCount(), 1);
        const bc::ClipParameter& clip = *playlist.GetItem(0);
        EXPECT_EQ(clip.mReadyWithoutRunningOrder, c.manualStart);
        EXPECT_EQ(clip.mMosStoryId, QStringLiteral("S1"));
        EXPECT_EQ(clip.mMosStorySlug, QStringLiteral("Story one"));
        EXPECT_EQ(clip.mDescription, QStringLiteral("Story one"));
        EXPECT_EQ(clip.mMosItemId, QStringLiteral("I1"));
        EXPECT_EQ(clip.mMosItemSlug, QStringLiteral("Slug I1"));
        EXPECT_EQ(clip.mMosObjId, QStringLiteral("OI1"));
        EXPECT_EQ(clip.mMosId, QStringLiteral("video.mos"));
        if (c.path.isEmpty()) {
            EXPECT_TRUE(clip.mVideoNames.isEmpty());
        } else {
            EXPECT_EQ(clip.mVideoNames, QStringList{c.path});
            EXPECT_EQ(clip.mAudioNames, QStringList{c.path});
            EXPECT_TRUE(clip.mVideoAutoEnable);
            EXPECT_TRUE(clip.mAudioAutoEnable);
        }
    }
}

TEST(MOSItemsTest, ValuesBeyondTheirLimitsAreRefused)
{
    const struct {
        const char* name;
        QString id;
        QString extra;
    } cases[] = {
        {"no itemID", "", ""},
        {"itemID of 129", QString(129, 'i'), ""},
        {"itemChannel of 129", "I", "<itemChannel>" + QString(129, 'c') + "</itemChannel>"},
        {"negative duration", "I", "<itemEdDur>-1</itemEdDur>"},
        {"duration past 32 bits", "I", "<itemEdDur>4294967296</itemEdDur>"},
        {"duration no number", "I", "<itemEdDur>12s</itemEdDur>"},
        {"end past the clip frames", "I", "<itemEdStart>10</itemEdStart><itemEdDur>4294967295</itemEdDur>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        bc::Playlist playlist;
        EXPECT_EQ(bc::MOSInterface::InsertItem(playlist, ParseItem(document, ItemXml(c.id, c.extra)), "S1", "", -1),
                  "Item is invalid.");
        EXPECT_EQ(playlist.GetCount(), 0);
    }
    QDomDocument document;
    document.setContent(QStringLiteral("<story/>"));
    bc::Playlist playlist;
    EXPECT_EQ(bc::MOSInterface::InsertItem(playlist, document.documentElement(), "S1", "", -1),
              "[UNDEFINED] Command cannot be executed.");
}

TEST(MOSItemsTest, IndexPlacesTheClip)
{
    bc::Playlist playlist;
    QDomDocument document;
    for (const char* id : {"A", "B"})
        ASSERT_EQ(bc::MOSInterface::InsertItem(playlist, ParseItem(document, ItemXml(id, "")), "S", "", -1), "OK");
    ASSERT_EQ(bc::MOSInterface::InsertItem(playlist, ParseItem(document, ItemXml("C", "")), "S", "", 0), "OK");
    ASSERT_EQ(bc::MOSInterface::InsertItem(playlist, ParseItem(document, ItemXml("D", "")), "S", "", 99), "OK");
    QStringList order;
    for (int i = 0; i < playlist.GetCount(); ++i)
        order << playlist.GetItem(i)->mMosItemId;
    EXPECT_EQ(order, (QStringList{"C", "A", "B", "D"}));
}

TEST(MOSItemsTest, PlaylistIsWrittenAsOneStoryPerClip)
{
    bc::Playlist playlist;
    QDomDocument document;
    ASSERT_EQ(bc::MOSInterface::InsertItem(
                  playlist,
                  ParseItem(document, ItemXml("I1", "<objPaths><objPath>\\\\srv\\a.mxf</objPath></objPaths>"
                                                    "<itemChannel>A</itemChannel><itemEdStart>100</itemEdStart>"
                                                    "<itemEdDur>250</itemEdDur><itemTrigger>CHAINED</itemTrigger>")),
                  "S1", "One", -1),
              "OK");
    ASSERT_EQ(bc::MOSInterface::InsertItem(playlist, ParseItem(document, ItemXml("I2", "")), "S1", "One", -1), "OK");
    ASSERT_EQ(bc::MOSInterface::InsertItem(playlist, ParseItem(document, ItemXml("I3", "")), "S2", "Two", -1), "OK");
    EXPECT_EQ(playlist.GetItem(0)->mVideoInpoint, 100);
    EXPECT_EQ(playlist.GetItem(0)->mVideoOutpoint, 350);

    QDomDocument out;
    out.appendChild(out.createElement(QStringLiteral("roList")));
    bc::MOSInterface::WriteStories(out.documentElement(), playlist);
    const QDomNodeList stories = out.documentElement().elementsByTagName(QStringLiteral("story"));
    ASSERT_EQ(stories.size(), 3);
    EXPECT_EQ(stories.at(0).firstChildElement("storyID").text(), QStringLiteral("S1"));
    EXPECT_EQ(stories.at(1).firstChildElement("storyID").text(), QStringLiteral("S1"));
    EXPECT_EQ(stories.at(2).firstChildElement("storyID").text(), QStringLiteral("S2"));
    const QDomElement first = stories.at(0).firstChildElement("item");
    EXPECT_EQ(first.firstChildElement("itemEdStart").text(), QStringLiteral("100"));
    EXPECT_EQ(first.firstChildElement("itemEdDur").text(), QStringLiteral("250"));
    EXPECT_EQ(first.firstChildElement("itemTrigger").text(), QStringLiteral("CHAINED"));
    EXPECT_EQ(first.firstChildElement("itemChannel").text(), QStringLiteral("A"));
    // Audio and video name the same file: one objPath.
    const QDomNodeList paths = first.firstChildElement("objPaths").elementsByTagName(QStringLiteral("objPath"));
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(paths.at(0).toElement().text(), QStringLiteral("\\\\srv/a.mxf"));
    // A clip without in and out point: start 0, the length with the user range.
    const QDomElement second = stories.at(1).firstChildElement("item");
    EXPECT_EQ(second.firstChildElement("itemEdStart").text(), QStringLiteral("0"));
    EXPECT_EQ(second.firstChildElement("itemEdDur").text(),
              QString::number(std::max<std::int64_t>(playlist.GetItem(1)->GetLength(true), 0)));
}

} // namespace
