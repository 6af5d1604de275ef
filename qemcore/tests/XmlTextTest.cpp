// Text of DOM elements: reading the first text child, replacing it, and
// setting the text of a named child that is made when missing.

#include "qemcore/XmlText.h"

#include <QDomDocument>
#include <QDomElement>
#include <QTextStream>

#include <gtest/gtest.h>

using QemCore::xmlNodeText;
using QemCore::xmlSetChildText;
using QemCore::xmlSetNodeText;

namespace {

// EXPECT is used because ASSERT needs a function returning void; after a failed parse the document
// is still returned and the test goes on.
QDomDocument Parse(const char* xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QByteArray(xml)));
    return document;
}

QString Serialised(const QDomNode& node)
{
    QString text;
    QTextStream stream(&text);
    // An indent of -1 adds no whitespace at all, so the results can be compared as exact strings.
    node.save(stream, -1);
    return text;
}

}  // namespace

TEST(XmlTextTest, NodeTextIsTheFirstTextChildOrTheDefault)
{
    // In b the leading element is skipped and "two" wins over "three"; in d a CDATA section counts
    // as text; in e the text belongs to the nested f and is not collected, so the default comes
    // back.
    const QDomDocument document =
        Parse("<r><a>one</a><b><x/>two<y/>three</b><c/><d><![CDATA[raw<]]></d><e><f>inner</f></e></r>");
    const QDomElement root = document.documentElement();
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a", "one"}, {"b", "two"}, {"c", "dflt"}, {"d", "raw<"}, {"e", "dflt"}, {"missing", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xmlNodeText(root.firstChildElement(c.name), "dflt"), QString(c.expected)) << c.name;
    EXPECT_EQ(xmlNodeText(QDomNode(), "dflt"), QString("dflt"));
}

TEST(XmlTextTest, SetNodeTextReplacesTheFirstTextOrInsertsItFirst)
{
    // Here a has two texts, of which only "old" may change, and b has none, so its new text must
    // land before x.
    QDomDocument document = Parse("<r><a>old<x/>keep</a><b><x/></b></r>");
    QDomElement a = document.documentElement().firstChildElement("a");
    xmlSetNodeText(a, "new");
    EXPECT_EQ(Serialised(a), QString("<a>new<x/>keep</a>"));

    QDomElement b = document.documentElement().firstChildElement("b");
    xmlSetNodeText(b, "first");
    EXPECT_EQ(Serialised(b), QString("<b>first<x/></b>"));
    EXPECT_EQ(xmlNodeText(b, "dflt"), QString("first"));

    // Neither a null node nor one without a document changes or fails.
    QDomNode none;
    xmlSetNodeText(none, "x");
    EXPECT_TRUE(none.isNull());
    // A default-constructed element is null and has no owner document that could create a text
    // node.
    QDomElement detached;
    xmlSetNodeText(detached, "x");
    EXPECT_EQ(xmlNodeText(detached, "dflt"), QString("dflt"));
}

TEST(XmlTextTest, SetChildTextFindsTheFirstChildOrAppendsOne)
{
    QDomDocument document = Parse("<r><k>1</k><other/><k>2</k></r>");
    // QDom objects are handles to shared nodes, so writing through root changes the document's own
    // tree.
    QDomElement root = document.documentElement();
    const QDomElement first = xmlSetChildText(root, "k", "one");
    // The returned element is the child written to: the first k, while the second keeps its 2.
    EXPECT_EQ(first, root.firstChildElement("k"));
    xmlSetChildText(root, "n", "new");
    xmlSetChildText(root, "n", "again");  // a second write finds the child made by the first
    EXPECT_EQ(Serialised(root), QString("<r><k>one</k><other/><k>2</k><n>again</n></r>"));

    // A null parent cannot take a child, so the result is null too.
    QDomElement detached;
    EXPECT_TRUE(xmlSetChildText(detached, "k", "x").isNull());
}
