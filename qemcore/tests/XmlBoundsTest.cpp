#include "qemcore/XmlBounds.h"

#include <gtest/gtest.h>

namespace {

QByteArray Nested(int depth, const char* inner = "")
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

TEST(XmlBounds, TakesDocumentsWithinTheBoundsAndRefusesTheRestWithTheReason)
{
    QemCore::XmlBounds bounds;
    bounds.maxDepth = 8;
    bounds.maxSize = 4096;
    struct Case {
        const char* name;
        QByteArray text;
        bool taken;
        const char* reason;
        int line;
        bool outOfBounds;
    };
    const Case cases[] = {
        {"at the depth bound", Nested(8, "text"), true, "", 0, false},
        {"one level deeper", Nested(9), false, "elements nested deeper than 8 levels", 1, true},
        {"deep on a later line", "<a>\n<b>\n" + Nested(7), false, "elements nested deeper than 8 levels", 3, true},
        {"100,000 levels never closed", QByteArray("<e>").repeated(100000), false,
         "document of 300000 bytes, more than the 4096 taken", 0, true},
        {"siblings do not add up", QByteArray("<r>") + QByteArray("<e><e/></e>").repeated(300) + "</r>", true, "", 0,
         false},
        {"an end tag that does not match", "<a><b></a></b>", false, "", 1, false},
        {"a cut document", "<a><b>", false, "", 1, false},
        {"no document at all", "", false, "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemCore::XmlRefusal refusal;
        EXPECT_EQ(QemCore::CheckXmlBounds(c.text, bounds, &refusal), c.taken);
        EXPECT_EQ(QemCore::CheckXmlBounds(QString::fromUtf8(c.text), bounds), c.taken);
        if (c.taken)
            continue;
        EXPECT_FALSE(refusal.reason.isEmpty());
        EXPECT_EQ(refusal.outOfBounds, c.outOfBounds);
        if (*c.reason) {
            EXPECT_EQ(refusal.reason.toStdString(), c.reason);
        }
        if (c.line) {
            EXPECT_EQ(refusal.line, c.line);
        }
    }
}

TEST(XmlBounds, ADeepDocumentIsRefusedBeforeAnyTreeIsBuilt)
{
    // Far beyond what QDom's recursive parse and print survive.
    QemCore::XmlBounds bounds;
    QDomDocument document;
    document.setContent(QStringLiteral("<old/>"));
    QemCore::XmlRefusal refusal;
    EXPECT_FALSE(QemCore::SetBoundedContent(document, Nested(100000), bounds, &refusal));
    EXPECT_EQ(refusal.reason.toStdString(), "elements nested deeper than 64 levels");
    EXPECT_TRUE(document.documentElement().isNull());
}

TEST(XmlBounds, ADocumentWithinTheBoundsBecomesItsTree)
{
    QemCore::XmlBounds bounds;
    QDomDocument document;
    ASSERT_TRUE(QemCore::SetBoundedContent(document, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                                "<cms version=\"0.3\"><sender>p\xc3\xa9</sender></cms>"),
                                           bounds));
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("version")), QStringLiteral("0.3"));
    EXPECT_EQ(document.documentElement().firstChildElement().text(), QString::fromUtf8("p\xc3\xa9"));

    QemCore::XmlRefusal refusal;
    EXPECT_FALSE(QemCore::SetBoundedContent(document, QStringLiteral("<a><b></a>"), bounds, &refusal));
    EXPECT_FALSE(refusal.reason.isEmpty());
    EXPECT_TRUE(document.documentElement().isNull());
}

}  // namespace
