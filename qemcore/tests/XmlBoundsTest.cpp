#include "qemcore/XmlBounds.h"

#include <QList>
#include <QPair>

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

// The text in UTF-16 of that order, with or without a byte-order mark.
QByteArray Utf16(const QString& text, bool bigEndian, bool mark)
{
    QByteArray bytes;
    if (mark)
        bytes += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
    }
    return bytes;
}

TEST(XmlBounds, CharactersXml10ExcludesMakeADocumentNotWellFormed)
{
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    struct Case {
        const char* name;
        QString text;
        int line;
        int column;  // 0: not checked
    };
    const Case cases[] = {
        {"lone high surrogate in a text", "<a>x" + high + "y</a>", 1, 5},
        {"lone low surrogate in a text", "<a>x" + low + "</a>", 1, 5},
        {"high surrogate at the end of a text", "<a>\n<b>xy" + high + "</b></a>", 2, 6},
        {"lone surrogate in an attribute", "<a v=\"" + high + "\"/>", 1, 7},
        {"two high surrogates", "<a>" + high + high + low + "</a>", 1, 4},
        {"character reference to a surrogate", "<a>&#xD800;</a>", 1, 0},
        {"character reference to U+0001", "<a>&#1;</a>", 1, 0},
        {"control character", QStringLiteral("<a>\x01</a>"), 1, 0},
        {"U+FFFF", "<a>" + QString(QChar(0xFFFF)) + "</a>", 1, 0},
    };
    QemCore::XmlBounds bounds;
    QemCore::XmlBounds strict;
    strict.xmlCharactersOnly = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QPair<const char*, QByteArray>> forms = {
            {"UTF-16BE", Utf16(c.text, true, false)},
            {"UTF-16BE with mark", Utf16(c.text, true, true)},
            {"UTF-16LE", Utf16(c.text, false, false)},
            {"UTF-16LE with mark", Utf16(c.text, false, true)},
        };
        QemCore::XmlRefusal refusal;
        EXPECT_FALSE(QemCore::CheckXmlBounds(c.text, bounds, &refusal));
        EXPECT_FALSE(refusal.outOfBounds);
        EXPECT_EQ(refusal.line, c.line);
        if (c.column) {
            EXPECT_EQ(refusal.column, c.column);
            EXPECT_TRUE(refusal.reason.startsWith(QStringLiteral("lone surrogate U+D"))) << refusal.reason.toStdString();
        }
        for (const auto& form : forms) {
            SCOPED_TRACE(form.first);
            QemCore::XmlRefusal bytesRefusal;
            EXPECT_FALSE(QemCore::CheckXmlBounds(form.second, bounds, &bytesRefusal));
            EXPECT_EQ(bytesRefusal.line, c.line);
            if (c.column) {
                EXPECT_EQ(bytesRefusal.column, c.column);
            }
            QDomDocument document;
            EXPECT_FALSE(QemCore::SetBoundedContent(document, form.second, strict));
            EXPECT_TRUE(document.documentElement().isNull());
        }
        QDomDocument document;
        EXPECT_FALSE(QemCore::SetBoundedContent(document, c.text, strict));
        // Without the check QDom takes them, as it always did (a literal
        // U+FFFF it refuses itself).
        if (!c.text.contains(QChar(0xFFFF))) {
            EXPECT_TRUE(QemCore::SetBoundedContent(document, forms.first().second, bounds));
        }
    }
    // Bytes that are not UTF-8, and a surrogate in UTF-8's form.
    for (const QByteArray& bytes : {QByteArray("<a>caf\xE9</a>"), QByteArray("<a>\xED\xA0\x80</a>")}) {
        QDomDocument document;
        EXPECT_FALSE(QemCore::SetBoundedContent(document, bytes, strict));
        EXPECT_FALSE(QemCore::CheckXmlBounds(bytes, bounds));
    }
    // Whole pairs, in every form, are characters like any other.
    const QString pairs = "<a v=\"" + high + low + "\">\xF0\x9F" + high + low + "\t\r</a>";
    QDomDocument document;
    ASSERT_TRUE(QemCore::SetBoundedContent(document, Utf16(pairs, false, false), strict));
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("v")), high + low);
    EXPECT_TRUE(QemCore::SetBoundedContent(document, Utf16(pairs, true, true), strict));
    EXPECT_TRUE(QemCore::SetBoundedContent(document, pairs.toUtf8(), strict));
    EXPECT_TRUE(QemCore::SetBoundedContent(document, pairs, strict));
}

}  // namespace
