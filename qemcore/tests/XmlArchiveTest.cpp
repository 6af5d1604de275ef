#include "qemcore/XmlArchive.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

using QemCore::XmlArchive;

struct Doc {
    QDomDocument document;
    QDomElement root;
    Doc()
    {
        root = document.createElement("root");
        document.appendChild(root);
    }
    std::string Text() const { return document.toString(-1).toStdString(); }
};

TEST(XmlArchive, WritesAttributesAndElementsInCallOrder)
{
    Doc doc;
    XmlArchive archive(doc.root, XmlArchive::ForWriting);
    ASSERT_TRUE(archive.IsWriting());
    EXPECT_FALSE(archive.IsReading());
    archive.WriteInt("a", -5, true);
    archive.WriteBool("b", true, false);
    ASSERT_TRUE(archive.Enter("child"));
    archive.WriteDouble("d1", 0.1, true);
    archive.WriteDouble("d3", 1.0 / 3.0, true);
    archive.WriteUInt("u", 4294967295u, false);
    archive.WriteString("s", "gr\xc3\xbc\xc3\x9f", false);
    archive.Leave();
    // Attribute order is Qt's business; elements come in call order.
    EXPECT_EQ(doc.root.attribute("a"), "-5");
    QDomElement b = doc.root.firstChildElement();
    EXPECT_EQ(b.tagName(), "b");
    EXPECT_EQ(b.text(), "true");
    QDomElement child = b.nextSiblingElement();
    EXPECT_EQ(child.tagName(), "child");
    EXPECT_EQ(child.attribute("d1"), "0.1");
    EXPECT_EQ(child.attribute("d3"), "0.3333333333333333");
    QDomElement u = child.firstChildElement();
    EXPECT_EQ(u.tagName(), "u");
    EXPECT_EQ(u.text(), "4294967295");
    EXPECT_EQ(u.nextSiblingElement().tagName(), "s");
    EXPECT_EQ(u.nextSiblingElement().text().toStdString(), "gr\xc3\xbc\xc3\x9f");
    EXPECT_TRUE(u.nextSiblingElement().nextSiblingElement().isNull());
}

TEST(XmlArchive, ReadsValuesOrDefaults)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QString::fromUtf8("<root i=\"12\" bad=\"12x\" f=\"yes\" t=\"true\" e=\"\">"
                                                      "<n>-7</n><u>-1</u><d>2.5</d><s></s></root>")));
    XmlArchive archive(document.documentElement(), XmlArchive::ForReading);
    ASSERT_TRUE(archive.IsReading());
    EXPECT_EQ(archive.ReadInt("i", 0, true), 12);
    EXPECT_EQ(archive.ReadInt("bad", 99, true), 99);
    EXPECT_EQ(archive.ReadInt("missing", 98, true), 98);
    EXPECT_EQ(archive.ReadInt("i", 97, false), 97);  // no element i
    EXPECT_EQ(archive.ReadInt("n", 0, false), -7);
    EXPECT_EQ(archive.ReadUInt("u", 5, false), 5u);  // "-1" does not convert to unsigned
    EXPECT_EQ(archive.ReadDouble("d", 0.0, false), 2.5);
    EXPECT_TRUE(archive.ReadBool("t", false, true));
    EXPECT_TRUE(archive.ReadBool("f", true, true));  // neither "true" nor "false"
    EXPECT_EQ(archive.ReadString("e", "default", true), "");
    EXPECT_EQ(archive.ReadString("s", "default", false), "");
    EXPECT_EQ(archive.ReadString("missing", "default", false), "default");
}

TEST(XmlArchive, RepeatedChildrenAreEnteredOneAfterTheOther)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QString("<root><list><item v=\"1\"/><other/><item v=\"2\"/><item v=\"3\"/></list>"
                                            "<list2><item v=\"9\"/></list2></root>")));
    XmlArchive archive(document.documentElement(), XmlArchive::ForReading);
    ASSERT_TRUE(archive.Enter("list"));
    std::vector<int> values;
    while (archive.Enter("item")) {
        values.push_back(archive.ReadInt("v", -1, true));
        archive.Leave();
    }
    archive.Leave();
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    // The container was left, so the next loop starts at its own first child.
    ASSERT_TRUE(archive.Enter("list2"));
    ASSERT_TRUE(archive.Enter("item"));
    EXPECT_EQ(archive.ReadInt("v", -1, true), 9);
}

TEST(XmlArchive, ClosedArchivesAndTheStartNode)
{
    XmlArchive closed(QDomNode(), XmlArchive::ForReading);
    EXPECT_FALSE(closed.IsReading());
    EXPECT_FALSE(closed.Enter("x"));
    EXPECT_EQ(closed.ReadInt("x", 3, true), 3);

    QDomElement orphan;  // null: no document either
    XmlArchive noDocument(orphan, XmlArchive::ForWriting);
    EXPECT_FALSE(noDocument.IsWriting());

    Doc doc;
    XmlArchive archive(doc.root, XmlArchive::ForWriting);
    archive.Leave();  // only the start node: nothing happens
    archive.WriteInt("x", 1, true);
    EXPECT_EQ(doc.root.attribute("x"), "1");
    // A reading archive ignores writes.
    XmlArchive reader(doc.root, XmlArchive::ForReading);
    reader.WriteInt("y", 1, true);
    EXPECT_FALSE(doc.root.hasAttribute("y"));
}

TEST(XmlArchive, AppendNodeAndFindChildElement)
{
    Doc doc;
    QDomDocument other;
    QDomElement foreign = other.createElement("foreign");
    foreign.setAttribute("k", "v");
    XmlArchive archive(doc.root, XmlArchive::ForWriting);
    archive.Enter("first");
    archive.Leave();
    archive.AppendNode(foreign);
    EXPECT_EQ(doc.Text(), "<root><first/><foreign k=\"v\"/></root>");
    QDomElement fallback = doc.document.createElement("fallback");
    EXPECT_EQ(archive.FindChildElement("foreign", fallback).attribute("k"), "v");
    EXPECT_EQ(archive.FindChildElement("none", fallback).tagName(), "fallback");
}

}  // namespace
