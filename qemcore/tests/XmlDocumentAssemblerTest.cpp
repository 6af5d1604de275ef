// Documents cut from a byte stream: every encoding and split point, end tags
// matched by name, and the bounds on size and nesting.
#include "qemcore/XmlDocumentAssembler.h"

#include <QDomDocument>
#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

using QemCore::XmlDocumentAssembler;
using Refusal = XmlDocumentAssembler::Refusal;

QByteArray Utf16Text(const char* text, const char* codec)
{
    return QTextCodec::codecForName(codec)->fromUnicode(QString::fromUtf8(text)).mid(2);
}

QByteArray NestedElements(int depth)
{
    return QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
}

TEST(XmlDocumentAssembler, CutsDocumentsAtTheEndOfTheirRootWhateverTheReadsAre)
{
    const QByteArray a = "<?xml version=\"1.0\"?><mos><a x='>'>t</a><!-- </mos> --><![CDATA[</mos>]]><b/></mos>";
    const QByteArray b = "\r\n<!DOCTYPE mos [<!ENTITY e \"x>\">]><mos/>";
    const struct {
        const char* name;
        QByteArray bytes;
        int documents;
    } cases[] = {
        {"UTF-8, two joined", a + b, 2},
        {"UTF-16BE without mark", Utf16Text(a.constData(), "UTF-16BE") + Utf16Text(b.constData(), "UTF-16BE"), 2},
        {"UTF-16LE without mark", Utf16Text(a.constData(), "UTF-16LE"), 1},
        {"UTF-16BE with mark", QTextCodec::codecForName("UTF-16BE")->fromUnicode(QString::fromUtf8(a)), 1},
        {"UTF-16LE then UTF-8", Utf16Text(b.constData(), "UTF-16LE") + a, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every split point, in one read and in two.
        for (int at = 0; at <= c.bytes.size(); ++at) {
            XmlDocumentAssembler assembler(1 << 20, 64);
            XmlDocumentAssembler::Output documents = assembler.Append(c.bytes.left(at));
            documents += assembler.Append(c.bytes.mid(at));
            ASSERT_EQ(documents.size(), c.documents) << "split at " << at;
            QDomDocument document;
            for (const XmlDocumentAssembler::Document& piece : documents) {
                EXPECT_EQ(piece.refusal, Refusal::None);
                EXPECT_EQ(piece.size, piece.bytes.size());
                EXPECT_TRUE(document.setContent(piece.bytes)) << piece.bytes.toHex().constData();
            }
            EXPECT_FALSE(assembler.HasPending());
        }
    }
}

TEST(XmlDocumentAssembler, EndTagsCloseTheOpenElementOfTheirName)
{
    // Each stream is followed by "<next/>", which must come out whole.
    const struct {
        const char* name;
        QByteArray bytes;
        QList<QByteArray> documents;
    } cases[] = {
        {"an unclosed element before the root's end", "<mos><roCreate><story></roCreate></mos>",
         {"<mos><roCreate><story></roCreate></mos>"}},
        {"the root's end closes everything", "<mos><story><item></mos>", {"<mos><story><item></mos>"}},
        {"an end tag of no open element is passed over", "<mos><a></b></a></mos>", {"<mos><a></b></a></mos>"}},
        {"names, not depth: the same name nested", "<a><a></a>x</a>", {"<a><a></a>x</a>"}},
        {"a name in UTF-16", Utf16Text("<mos><s></mos>", "UTF-16BE"), {Utf16Text("<mos><s></mos>", "UTF-16BE")}},
        {"an end tag at the top level is a document of its own", "</x>", {"</x>"}},
        {"end tags with white space", "<mos ><s></mos\n>", {"<mos ><s></mos\n>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDocumentAssembler assembler(1 << 20, 64);
        const bool wide = c.bytes.startsWith('\0');
        XmlDocumentAssembler::Output out = assembler.Append(c.bytes + (wide ? Utf16Text("<next/>", "UTF-16BE") : "<next/>"));
        ASSERT_EQ(out.size(), c.documents.size() + 1);
        for (int i = 0; i < c.documents.size(); ++i)
            EXPECT_EQ(out[i].bytes, c.documents[i]);
        EXPECT_EQ(out.last().bytes, wide ? Utf16Text("<next/>", "UTF-16BE") : QByteArray("<next/>"));
        EXPECT_FALSE(assembler.HasPending());
    }
}

TEST(XmlDocumentAssembler, RefusesDocumentsBeyondItsBoundsAndKeepsTheNext)
{
    const QByteArray big = "<mos>" + QByteArray(200, 'x') + "</mos>";
    const struct {
        const char* name;
        QByteArray bytes;
        Refusal refusal;
    } cases[] = {
        {"larger than the size bound", big, Refusal::TooLarge},
        {"at the depth bound", NestedElements(8), Refusal::None},
        {"one level deeper", NestedElements(9), Refusal::TooDeep},
        {"an empty element at the bound", "<a>" + NestedElements(7).replace("<e></e>", "<e/>") + "<z/></a>",
         Refusal::None},
        {"an empty element one level deeper", QByteArray("<e>").repeated(8) + "<z/>" + QByteArray("</e>").repeated(8),
         Refusal::TooDeep},
        {"10,000 levels", NestedElements(10000), Refusal::TooDeep},
        {"100,000 levels", NestedElements(100000), Refusal::TooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDocumentAssembler assembler(c.refusal == Refusal::TooDeep ? 1 << 20 : 64, 8);
        // In reads of 100 bytes: what is held stays within the bounds.
        XmlDocumentAssembler::Output out;
        const QByteArray stream = c.bytes + "<next/>";
        for (int at = 0; at < stream.size(); at += 100) {
            out += assembler.Append(stream.mid(at, 100));
            EXPECT_LE(assembler.PendingSize(), c.refusal == Refusal::None ? stream.size() : 200);
        }
        ASSERT_EQ(out.size(), 2);
        EXPECT_EQ(out[0].refusal, c.refusal);
        EXPECT_EQ(out[0].size, c.bytes.size());
        EXPECT_EQ(out[0].bytes, c.refusal == Refusal::None ? c.bytes : QByteArray());
        EXPECT_EQ(out[1].refusal, Refusal::None);
        EXPECT_EQ(out[1].bytes, QByteArray("<next/>"));
    }
}

TEST(XmlDocumentAssembler, HoldsLittleOfADeepDocumentThatNeverEnds)
{
    XmlDocumentAssembler assembler(1 << 20, 64);
    const QByteArray opening = QByteArray("<element-with-a-long-name attribute='x'>").repeated(1000);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(assembler.Append(opening).isEmpty());
    EXPECT_TRUE(assembler.HasPending());
    EXPECT_EQ(assembler.PendingSize(), 0);
}

} // namespace
