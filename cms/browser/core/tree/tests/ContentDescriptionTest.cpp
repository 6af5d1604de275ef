/*
 * Checks the XML text that BuildContentDescription makes for a node as seen with a given peer. One
 * test compares the whole text character by character; the others parse it and look at single
 * attributes and child elements, so they do not depend on its layout. The tests put flags and
 * attributes on the fixture's nodes first and build the text afterwards, since the text shows the
 * node as it is at that moment.
 */
#include "cms/browser/core/tree/ContentDescription.h"

#include "testing/cms/TreeFixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using namespace cms;
using cmstest::Info;
using cmstest::SetAttribute;
using cmstest::SetFlags;

class ContentDescriptionTest : public cmstest::TreeTest {
protected:
    void SetExtra(const Content& node, const QString& key, const QString& value)
    {
        // The node stays locked while its extra attributes change; the locker lets go at the end
        // of the function.
        DataNodeLocker locker(node.GetNode());
        node->ExtraAttributes().insert(key, value);
    }
    static QDomElement Parse(const QString& text)
    {
        QDomDocument document;
        QString error;
        // A parse error is reported with its message and the text, but the test goes on:
        // ASSERT_TRUE cannot be used in a function that returns a value.
        EXPECT_TRUE(document.setContent(text, &error)) << error.toStdString() << "\n" << text.toStdString();
        return document.documentElement();
    }
};

TEST_F(ContentDescriptionTest, VideoNode)
{
    // These two flags show up as LOCATION="local" and METACLIP="1"; the marks for flags not set
    // here are written as "0", not left out.
    SetFlags(video, NodeFlag::Local | NodeFlag::MetaClip);
    SetAttribute(video, QStringLiteral("GroupId"), QStringLiteral("g1"));
    SetAttribute(video, QStringLiteral("MachineId"), QStringLiteral("m1"));
    SetAttribute(video, QStringLiteral("FileSystem"), QStringLiteral("NTFS"));
    SetAttribute(video, QStringLiteral("FirstFrame"), QStringLiteral("10"));
    SetAttribute(video, QStringLiteral("LastFrame"), QStringLiteral("99"));
    SetAttribute(video, QStringLiteral("ProductionTitle"), QStringLiteral("News"));
    // IN and OUT are read from the extra attributes, while START and END come from the ordinary
    // attributes FirstFrame and LastFrame.
    SetExtra(video, QStringLiteral("InPoint"), QStringLiteral("12"));
    SetExtra(video, QStringLiteral("OutPoint"), QStringLiteral("50"));
    // Attribute order, the blank before '>' and the line ends all count here. Metadata without a
    // value still gets its empty element.
    const QString expected = QStringLiteral(
        "<CONTENT TYPE=\"video\" BASE=\"content\" ID=\"v1\" INTERNALPATH=\"B//p1//f1//f2//v1\" "
        "PATH=\"Folder1/Folder2/Clip.mxf\" PEERID=\"p1\" GROUPID=\"g1\" MACHINEID=\"m1\" LOCATION=\"local\" "
        "SEARCH=\"0\" ARCHAIC=\"0\" METACLIP=\"1\" UNCOMPLETE=\"0\" VIRTUAL=\"0\" FS=\"NTFS\" >\n"
        "<FILENAME>Folder1/Folder2/Clip.mxf</FILENAME>\n"
        "<RANGE START=\"10\" END=\"99\" IN=\"12\" OUT=\"50\" POS=\"\" />\n"
        "<METADATA>\n"
        "<PRODNAME></PRODNAME>\n"
        "<PRODTITLE>News</PRODTITLE>\n"
        "<PRODSCANFACILITY></PRODSCANFACILITY>\n"
        "<PRODOPERATOR></PRODOPERATOR>\n"
        "<PRODSCANNERID></PRODSCANNERID>\n"
        "<PRODTRANSFERDATE></PRODTRANSFERDATE>\n"
        "</METADATA>\n"
        "</CONTENT>\n");
    // Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(BuildContentDescription(video, peer).toStdString(), expected.toStdString());
    // A null node gives a bare element, even with a peer at hand.
    EXPECT_EQ(BuildContentDescription(Content::null, peer), QStringLiteral("<CONTENT/>"));
}

TEST_F(ContentDescriptionTest, ArchaicFoldersContentsAndAudio)
{
    // An archaic folder carries its FolderId as FOLDERID and has neither RANGE nor UID. The
    // archaic video below is the other way round: UID holds its id and FOLDERID is missing.
    SetFlags(folder2, NodeFlag::Archaic);
    SetAttribute(folder2, QStringLiteral("FolderId"), QStringLiteral("17"));
    SetFlags(video, NodeFlag::Archaic | NodeFlag::Search | NodeFlag::Uncomplete | NodeFlag::Virtual);
    const Content audio = folder2->CreateChild(Info(NodeType::Audio, QStringLiteral("a1"), QStringLiteral("Sound.wav")));

    const QDomElement folder = Parse(BuildContentDescription(folder2, peer));
    EXPECT_EQ(folder.attribute(QStringLiteral("TYPE")), QStringLiteral("folder"));
    EXPECT_EQ(folder.attribute(QStringLiteral("BASE")), QStringLiteral("folder"));
    EXPECT_EQ(folder.attribute(QStringLiteral("LOCATION")), QStringLiteral("remote"));
    EXPECT_EQ(folder.attribute(QStringLiteral("ARCHAIC")), QStringLiteral("1"));
    EXPECT_EQ(folder.firstChildElement(QStringLiteral("FOLDERID")).text(), QStringLiteral("17"));
    EXPECT_TRUE(folder.firstChildElement(QStringLiteral("RANGE")).isNull());
    EXPECT_TRUE(folder.firstChildElement(QStringLiteral("UID")).isNull());

    const QDomElement content = Parse(BuildContentDescription(video, Content::null));
    EXPECT_EQ(content.firstChildElement(QStringLiteral("UID")).text(), QStringLiteral("v1"));
    EXPECT_TRUE(content.firstChildElement(QStringLiteral("FOLDERID")).isNull());
    EXPECT_EQ(content.attribute(QStringLiteral("PEERID")), QString());
    EXPECT_EQ(content.attribute(QStringLiteral("SEARCH")), QStringLiteral("1"));
    EXPECT_EQ(content.attribute(QStringLiteral("UNCOMPLETE")), QStringLiteral("1"));
    EXPECT_EQ(content.attribute(QStringLiteral("VIRTUAL")), QStringLiteral("1"));
    // The video has no FirstFrame here, so START falls back to 0.
    EXPECT_EQ(content.firstChildElement(QStringLiteral("RANGE")).attribute(QStringLiteral("START")), QStringLiteral("0"));

    const QDomElement peerNode = Parse(BuildContentDescription(peer, peer));
    EXPECT_EQ(peerNode.attribute(QStringLiteral("TYPE")), QStringLiteral("peer"));
    EXPECT_EQ(peerNode.attribute(QStringLiteral("PATH")), QString());

    struct Samples {
        const char* value;  // null: no attribute
        const char* end;
    };
    // END of an audio node is the sample count less one, as 48000 gives 47999. A missing, zero,
    // negative or unreadable count gives -1.
    for (const Samples s : {Samples{nullptr, "-1"}, Samples{"0", "-1"}, Samples{"-5", "-1"}, Samples{"many", "-1"},
                            Samples{"48000", "47999"}, Samples{"1", "0"}}) {
        SCOPED_TRACE(s.value ? s.value : "none");
        // All rows share one audio node and an attribute stays once set, so the row without one
        // must come first.
        if (s.value)
            SetAttribute(audio, QStringLiteral("AudioSamples"), QLatin1String(s.value));
        const QDomElement range = Parse(BuildContentDescription(audio, peer)).firstChildElement(QStringLiteral("RANGE"));
        EXPECT_EQ(range.attribute(QStringLiteral("END")), QLatin1String(s.end));
    }
}

TEST_F(ContentDescriptionTest, ValuesAreEscapedSoTheTextParses)
{
    // The name holds all five characters that XML escapes. Parsing undoes one level of escaping,
    // so getting the raw text back shows that each value was escaped exactly once.
    const QString odd = QStringLiteral("Say \"<hi>\" & 'bye'");
    const Content clip = folder2->CreateChild(Info(NodeType::Video, QStringLiteral("id&<\">"), odd));
    SetAttribute(clip, QStringLiteral("ProductionCompany"), QStringLiteral("A & B <Films>"));
    SetAttribute(clip, QStringLiteral("FileSystem"), QStringLiteral("\"fs\""));
    const QDomElement element = Parse(BuildContentDescription(clip, peer));
    EXPECT_EQ(element.attribute(QStringLiteral("PATH")), QStringLiteral("Folder1/Folder2/") + odd);
    EXPECT_EQ(element.firstChildElement(QStringLiteral("FILENAME")).text(), QStringLiteral("Folder1/Folder2/") + odd);
    EXPECT_EQ(element.attribute(QStringLiteral("ID")), QStringLiteral("id&<\">"));
    EXPECT_EQ(element.attribute(QStringLiteral("FS")), QStringLiteral("\"fs\""));
    // PRODNAME is filled from the attribute ProductionCompany.
    EXPECT_EQ(element.firstChildElement(QStringLiteral("METADATA")).firstChildElement(QStringLiteral("PRODNAME")).text(),
              QStringLiteral("A & B <Films>"));
}

}  // namespace
