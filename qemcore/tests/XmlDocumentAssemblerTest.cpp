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
    // Elements of another name than the root's: none of them begins a
    // document of its own once the bound is passed.
    EXPECT_TRUE(assembler.Append("<mos>").isEmpty());
    const QByteArray opening = QByteArray("<element-with-a-long-name attribute='x'>").repeated(1000);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(assembler.Append(opening).isEmpty());
    EXPECT_TRUE(assembler.HasPending());
    EXPECT_EQ(assembler.PendingSize(), 0);
}

// A malformed document ends where the stray '<' or the never-ending comment
// is seen, and the document behind it comes out whole, in every encoding
// and at every split point.
TEST(XmlDocumentAssembler, MalformedDocumentsEndAndTheNextComesOut)
{
    const QByteArray next = "<mos><heartbeat/></mos>";
    const struct {
        const char* name;
        QByteArray bytes;
        bool wellFormed; // comes out as it is; else refused
    } cases[] = {
        {"a '<' right after '<'", "<mos><mosID>M</mosID><heartbeat/>x<</mos>", false},
        {"a quote opened in a tag", "<mos><roID x='a></roID></mos>", false},
        {"a '<' in an attribute value", "<mos><a x=\"1<2\"/></mos>", false},
        {"a '<' in an end tag", "<mos><a></a<</mos>", false},
        {"a '<' in the root's start tag", "<mos x='<'>t</mos>", false},
        {"a comment that never ends", "<mos><!-- no end", false},
        {"a comment that never ends, in a child", "<mos><a><!-- <a> </mos>", false},
        {"a processing instruction that never ends", "<mos><?pi ?", false},
        {"a declaration inside the root", "<mos><!x '></mos>", false},
        {"a stray '<' before the document", "<", false},
        {"well-formed: '<' in a comment and CDATA", "<mos><!-- a < b <mosx </mos --><![CDATA[<mos>]]></mos>", true},
    };
    const struct {
        const char* name;
        const char* codec;
    } encodings[] = {{"UTF-8", nullptr}, {"UTF-16BE", "UTF-16BE"}, {"UTF-16LE", "UTF-16LE"}};
    for (const auto& c : cases) {
        for (const auto& e : encodings) {
            SCOPED_TRACE(std::string(c.name) + ", " + e.name);
            const auto encode = [&](const QByteArray& text) {
                return e.codec ? Utf16Text(text.constData(), e.codec) : text;
            };
            const QByteArray stream = encode(c.bytes) + encode(next);
            for (int at = 0; at <= stream.size(); ++at) {
                XmlDocumentAssembler assembler(1 << 20, 64);
                XmlDocumentAssembler::Output out = assembler.Append(stream.left(at));
                out += assembler.Append(stream.mid(at));
                ASSERT_EQ(out.size(), 2) << "split at " << at;
                EXPECT_EQ(out[0].refusal, c.wellFormed ? Refusal::None : Refusal::Malformed);
                EXPECT_EQ(out[0].bytes, c.wellFormed ? encode(c.bytes) : QByteArray());
                EXPECT_EQ(out[1].refusal, Refusal::None);
                EXPECT_EQ(out[1].bytes, encode(next)) << "split at " << at;
                EXPECT_FALSE(assembler.HasPending());
            }
        }
    }
}

// A document left open past the size bound no longer holds what follows:
// the next start tag of its root begins the next document.
TEST(XmlDocumentAssembler, DocumentLeftOpenPastTheBoundGivesWayToTheNext)
{
    const QByteArray open = "<mos><roCreate><story>";
    const QByteArray heartbeat = "<mos><heartbeat/></mos>";
    XmlDocumentAssembler assembler(256, 16);
    XmlDocumentAssembler::Output out;
    const QByteArray stream = open + heartbeat.repeated(1000);
    for (int at = 0; at < stream.size(); at += 97)
        out += assembler.Append(stream.mid(at, 97));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.first().refusal, Refusal::TooLarge);
    EXPECT_GT(out.first().size, 256);
    // Only the heartbeats within the bound went with the open document.
    ASSERT_GE(out.size(), 1 + 1000 - 256 / heartbeat.size() - 1);
    for (int i = 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i].refusal, Refusal::None);
        EXPECT_EQ(out[i].bytes, heartbeat) << i;
    }
    EXPECT_FALSE(assembler.HasPending());
    EXPECT_EQ(out.first().size + (out.size() - 1) * heartbeat.size(), stream.size());
}

} // namespace
