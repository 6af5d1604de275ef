// Documents cut from a byte stream: every encoding and split point, end tags
// matched by name, and the bounds on size and nesting.
#include "qemcore/XmlDocumentAssembler.h"
#include "testing/mos/StreamShapes.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using QemCore::XmlDocumentAssembler;
using Refusal = XmlDocumentAssembler::Refusal;
using Width = XmlDocumentAssembler::Width;
using qemtest::StreamEncoding;

QByteArray Utf16Text(const char* text, const char* codec)
{
    return QTextCodec::codecForName(codec)->fromUnicode(QString::fromUtf8(text)).mid(2);
}

QByteArray NestedElements(int depth)
{
    return QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
}

QByteArray InWidth(const QByteArray& text, Width width)
{
    return width == Width::Byte ? text : Utf16Text(text.constData(), XmlDocumentAssembler::WidthName(width));
}

// What one message sent in a width on a connection of another (or the
// same) width must come out as: read as it was sent in the connection's
// width; refused, naming its width, in another; in the other UTF-16 byte
// order, whose text holds the connection's tags one byte off, refused so or
// read one byte off (its text whole in the width it was read in, from its
// root on when a declaration came first).
void ExpectOutcome(const XmlDocumentAssembler::Document& d, const QByteArray& text, Width sent, Width connection)
{
    const bool otherByteOrder = sent != connection && sent != Width::Byte && connection != Width::Byte;
    if (sent == connection) {
        EXPECT_EQ(d.refusal, Refusal::None);
        EXPECT_EQ(d.bytes, InWidth(text, connection));
    } else if (otherByteOrder && d.refusal == Refusal::None) {
        EXPECT_EQ(d.width, connection);
        const QString read = QTextCodec::codecForName(XmlDocumentAssembler::WidthName(d.width))->toUnicode(d.bytes);
        EXPECT_TRUE(read == QString::fromLatin1(text) || read == QString::fromLatin1(text.mid(text.indexOf("<mos"))))
            << read.toStdString();
    } else {
        EXPECT_EQ(d.refusal, Refusal::OtherWidth);
        EXPECT_EQ(d.width, sent);
    }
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
        {"UTF-16LE, two joined", Utf16Text(b.constData(), "UTF-16LE") + Utf16Text(a.constData(), "UTF-16LE"), 2},
    };
    for (const auto& c : cases) {
        // Every split point, in one read and in two; without and with the
        // expected root, which the prologs lead to.
        for (int split = 0; split < 2 * (c.bytes.size() + 1); ++split) {
            const bool expected = split > c.bytes.size();
            const int at = expected ? split - c.bytes.size() - 1 : split;
            SCOPED_TRACE(std::string(c.name) + (expected ? ", root mos expected" : ""));
            XmlDocumentAssembler assembler(1 << 20, 64, expected ? "mos" : "");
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

// Whatever a peer sends before its well-formed messages (the shapes of
// testing/mos/StreamShapes.h), in UTF-8, UTF-16BE and UTF-16LE, fed a byte
// at a time and in two reads split at every byte: every message behind the
// shape comes out whole, and with its own last byte; what the shape makes
// comes out as refused, before the first of them.
TEST(XmlDocumentAssembler, ShapesBeforeWellFormedMessagesGiveWayToThem)
{
    const int depth = 16;
    // A message with content, and an empty root element.
    const QStringList forms = {
        QStringLiteral("<mos><mosID>M</mosID><ncsID>N</ncsID><messageID>%1</messageID><heartbeat/></mos>"),
        QStringLiteral("<mos messageID='%1'/>")};
    const auto decode = [](const XmlDocumentAssembler::Document& d) {
        return QTextCodec::codecForName(XmlDocumentAssembler::WidthName(d.width))->toUnicode(d.bytes);
    };
    for (const QString& message : forms)
    for (const StreamEncoding encoding : {StreamEncoding::Utf8, StreamEncoding::Utf16Be, StreamEncoding::Utf16Le}) {
        for (const qemtest::StreamShape& shape : qemtest::StreamShapes("mos", encoding, depth, message.arg(99))) {
            SCOPED_TRACE(shape.name + " in " + qemtest::StreamEncodingName(encoding) + ", " + message.toStdString());
            QByteArray stream;
            QStringList texts;
            QList<int> ends; // the stream offset after each message
            const auto add = [&](int number) {
                stream += shape.beforeEach + qemtest::EncodeStreamText(message.arg(number), encoding);
                texts << message.arg(number);
                ends << stream.size();
                stream += shape.afterEach;
            };
            if (!shape.atStart)
                add(0);
            stream += shape.before;
            const int first = texts.size(); // the first message behind the shape
            for (int number = 1; number <= 3; ++number)
                add(number);

            // The documents of one run, and the stream offset each came out at
            // (0: not known).
            const auto check = [&](const XmlDocumentAssembler::Output& out, const QList<int>& when,
                                   const char* how) {
                SCOPED_TRACE(how);
                int next = 0;
                for (int i = 0; i < out.size(); ++i) {
                    const XmlDocumentAssembler::Document& d = out[i];
                    if (d.refusal != Refusal::None) {
                        EXPECT_TRUE(d.bytes.isEmpty());
                        EXPECT_EQ(next, first) << "a refusal between the messages, at " << i;
                        continue;
                    }
                    ASSERT_LT(next, texts.size()) << "a document that is no message: " << decode(d).toStdString();
                    EXPECT_EQ(decode(d), texts[next]);
                    if (d.width == XmlDocumentAssembler::Width::Byte && encoding == StreamEncoding::Utf8) {
                        EXPECT_EQ(d.bytes, texts[next].toUtf8());
                    }
                    if (!when.isEmpty()) {
                        EXPECT_LE(when[i], ends[next]) << "message " << next << " came out late";
                    }
                    ++next;
                }
                EXPECT_EQ(next, texts.size());
            };
            {
                XmlDocumentAssembler assembler(1 << 20, depth, "mos");
                XmlDocumentAssembler::Output out;
                QList<int> when;
                for (int at = 0; at < stream.size(); ++at) {
                    for (const XmlDocumentAssembler::Document& d : assembler.Append(stream.mid(at, 1))) {
                        out << d;
                        when << at + 1;
                    }
                }
                check(out, when, "a byte at a time");
                EXPECT_FALSE(assembler.HasPending());
            }
            for (int at = 0; at <= stream.size(); ++at) {
                XmlDocumentAssembler assembler(1 << 20, depth, "mos");
                XmlDocumentAssembler::Output out = assembler.Append(stream.left(at));
                out += assembler.Append(stream.mid(at));
                check(out, {}, ("split at " + std::to_string(at)).c_str());
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// The first document tells the connection's width; every message in
// another width later on is refused as such (and passed over), each on its
// own, with or without a declaration in front, however the reads split
// them, and the messages in the connection's width behind them come out.
TEST(XmlDocumentAssembler, EveryMessageOfAnotherWidthIsRefusedNotFollowed)
{
    const char* heartbeat = "<mos><heartbeat/></mos>";
    const char* declared = "<?xml version=\"1.0\"?><mos><heartbeat/></mos>";
    const auto in = [](const char* text, Width width) {
        return width == Width::Byte ? QByteArray(text)
                                    : Utf16Text(text, width == Width::Utf16Be ? "UTF-16BE" : "UTF-16LE");
    };
    const struct {
        const char* name;
        Width connection;
        Width other;
    } cases[] = {
        {"UTF-8, then UTF-16BE", Width::Byte, Width::Utf16Be},
        {"UTF-8, then UTF-16LE", Width::Byte, Width::Utf16Le},
        {"UTF-16BE, then UTF-8", Width::Utf16Be, Width::Byte},
        {"UTF-16BE, then UTF-16LE", Width::Utf16Be, Width::Utf16Le},
        {"UTF-16LE, then UTF-8", Width::Utf16Le, Width::Byte},
        {"UTF-16LE, then UTF-16BE", Width::Utf16Le, Width::Utf16Be},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray first = in(heartbeat, c.connection);
        const char* texts[] = {heartbeat, declared, heartbeat, declared, declared};
        QByteArray others;
        for (const char* text : texts)
            others += in(text, c.other);
        const QByteArray stream = first + others + first;
        for (int at = 0; at <= stream.size(); ++at) {
            SCOPED_TRACE(at);
            XmlDocumentAssembler assembler(1 << 20, 16, "mos");
            XmlDocumentAssembler::Output out = assembler.Append(stream.left(at));
            out += assembler.Append(stream.mid(at));
            ASSERT_EQ(out.size(), 7);
            EXPECT_EQ(out[0].bytes, first);
            for (int i = 1; i <= 5; ++i) {
                SCOPED_TRACE(i);
                ExpectOutcome(out[i], texts[i - 1], c.other, c.connection);
            }
            EXPECT_EQ(out[6].bytes, first);
            EXPECT_EQ(assembler.ConnectionWidth(), c.connection);
        }
    }
}

// Every sequence of three messages in the three widths (the same width
// twice or three times too), each with or without its byte-order mark,
// behind a first message in the connection's width (with or without its
// mark) and before a last one: each message in the connection's width is
// read as it was sent, each other one is refused once and named by its own
// width, and the marks are no news; with and without the expected root, in
// one read and a byte at a time.
TEST(XmlDocumentAssembler, EveryOrderOfWidthsIsReadOrRefusedOnceByItsWidth)
{
    const Width widths[] = {Width::Byte, Width::Utf16Be, Width::Utf16Le};
    const auto encode = [](const QByteArray& text, Width width, bool mark) {
        if (!mark)
            return InWidth(text, width);
        return QByteArray(width == Width::Byte ? "\xEF\xBB\xBF" : width == Width::Utf16Be ? "\xFE\xFF" : "\xFF\xFE") +
               InWidth(text, width);
    };
    // Messages with and without a declaration and a message number of their
    // own.
    const auto message = [](int number) {
        const QByteArray body = "<mos><messageID>" + QByteArray::number(number) + "</messageID><heartbeat/></mos>";
        return number % 2 ? "<?xml version=\"1.0\"?>" + body : body;
    };
    for (const Width connection : widths) {
        for (int order = 0; order < 27; ++order) {
            const Width sent[] = {widths[order % 3], widths[order / 3 % 3], widths[order / 9]};
            for (int marks = 0; marks < 16; ++marks) {
                const auto marked = [marks](int i) { return (marks >> i & 1) != 0; };
                QByteArray stream = encode(message(0), connection, marked(0));
                for (int i = 0; i < 3; ++i)
                    stream += encode(message(i + 1), sent[i], marked(i + 1));
                stream += encode(message(4), connection, false);
                std::string name = std::string("on ") + XmlDocumentAssembler::WidthName(connection) + ":";
                for (int i = 0; i < 3; ++i)
                    name += std::string(" ") + XmlDocumentAssembler::WidthName(sent[i]) + (marked(i + 1) ? "+mark" : "");
                SCOPED_TRACE(name + (marked(0) ? ", first marked" : ""));
                for (const bool expected : {false, true}) {
                    for (const bool byByte : {false, true}) {
                        SCOPED_TRACE(std::string(expected ? "root mos" : "no root") + (byByte ? ", a byte a time" : ""));
                        XmlDocumentAssembler assembler(1 << 20, 16, expected ? "mos" : "");
                        XmlDocumentAssembler::Output out;
                        if (byByte) {
                            for (int at = 0; at < stream.size(); ++at)
                                out += assembler.Append(stream.mid(at, 1));
                        } else {
                            out = assembler.Append(stream);
                        }
                        ASSERT_EQ(out.size(), 5);
                        EXPECT_EQ(out[0].bytes, InWidth(message(0), connection));
                        for (int i = 0; i < 3; ++i) {
                            SCOPED_TRACE(i + 1);
                            ExpectOutcome(out[i + 1], message(i + 1), sent[i], connection);
                        }
                        EXPECT_EQ(out[4].bytes, InWidth(message(4), connection));
                        EXPECT_FALSE(assembler.HasPending());
                        if (::testing::Test::HasFailure())
                            return;
                    }
                }
            }
        }
    }
}

// One read of many documents costs in proportion to its bytes: 20,000
// heartbeats in one read take about as long as in reads of 64 KiB (when
// each document ended by moving the bytes behind it, 23 times as long).
TEST(XmlDocumentAssembler, OneLargeReadCostsInProportionToItsBytes)
{
    const QByteArray heartbeat =
        Utf16Text("<mos><mosID>M</mosID><ncsID>N</ncsID><messageID>1</messageID><heartbeat/></mos>", "UTF-16BE");
    const int count = 20000;
    const QByteArray stream = heartbeat.repeated(count);
    const auto run = [&](int read) {
        XmlDocumentAssembler assembler(1 << 20, 16, "mos");
        QElapsedTimer timer;
        timer.start();
        int documents = 0;
        for (int at = 0; at < stream.size(); at += read)
            documents += assembler.Append(stream.mid(at, read)).size();
        const qint64 elapsed = timer.nsecsElapsed();
        EXPECT_EQ(documents, count);
        return elapsed;
    };
    // The better of three runs each, against another program's load.
    qint64 whole = INT64_MAX;
    qint64 sliced = INT64_MAX;
    for (int round = 0; round < 3; ++round) {
        whole = std::min(whole, run(stream.size()));
        sliced = std::min(sliced, run(64 * 1024));
    }
    EXPECT_LT(whole, 3 * sliced) << whole / 1000000 << " ms in one read, " << sliced / 1000000 << " ms in 64 KiB reads";
}

// Bytes skipped between documents are reported once a run: not white space
// or the document's own byte-order mark, but NUL units, a lone mark and
// stray bytes; a run that goes on is reported once per size bound.
TEST(XmlDocumentAssembler, SkippedBytesAreReportedOnceARun)
{
    const QByteArray be = Utf16Text("<mos/>", "UTF-16BE");
    const struct {
        const char* name;
        QByteArray stream;
        QList<std::int64_t> runs;
    } cases[] = {
        {"white space", " \r\n<mos/>\t<mos/>", {}},
        {"a mark before each UTF-16BE document", "\xFE\xFF" + be + "\xFE\xFF" + be, {}},
        {"a NUL unit after each document", be + QByteArray(2, '\0') + be + QByteArray(2, '\0') + be, {2, 2}},
        {"NUL bytes and stray bytes in one run", "<mos/>" + QByteArray(3, '\0') + "junk \xFF<mos/>", {9}},
        {"a mark of another width", "\xFE\xFF<mos/>", {2}},
        {"two runs", "<mos/>x<mos/>y<mos/>", {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In two reads at every split point: the runs are the same.
        for (int at = 0; at <= c.stream.size(); ++at) {
            XmlDocumentAssembler assembler(1 << 20, 16, "mos");
            assembler.Append(c.stream.left(at));
            assembler.Append(c.stream.mid(at));
            QList<std::int64_t> sizes;
            for (const XmlDocumentAssembler::SkippedRun& run : assembler.TakeSkippedRuns())
                sizes << run.size;
            ASSERT_EQ(sizes, c.runs) << "split at " << at;
        }
    }
    // Garbage that never ends is reported each time it passes the bound,
    // and holds nothing.
    XmlDocumentAssembler assembler(100, 16, "mos");
    assembler.Append("<mos/>");
    for (int i = 0; i < 10; ++i)
        assembler.Append(QByteArray(50, 'x'));
    EXPECT_EQ(assembler.TakeSkippedRuns().size(), 4);
    EXPECT_LE(assembler.PendingSize(), 2);
    EXPECT_FALSE(assembler.HasPending());
}

// Messages of the three widths one after the other, behind a first message
// in the connection's width and before a last one, as a table: a width
// after a refused one, every order of the three widths on a connection of
// each width, and runs of one other width (a UTF-16LE message right behind
// another on a UTF-8 connection). Each message between comes out once: read
// as it was sent ('r'), refused naming its own width ('x'), or, in the other
// UTF-16 byte order, read in the connection's width one byte off, whole
// ('o') or from its root on ('R': the expected root's tag one byte into the
// message cuts its declaration off). Without a declaration the expected
// root changes nothing. In one read, a byte at a time and in two reads
// split at every byte.
TEST(XmlDocumentAssembler, WidthSequencesComeOutAsTheirTable)
{
    const struct {
        Width connection;
        const char* sent; // '8', 'B', 'L': UTF-8, UTF-16BE, UTF-16LE
        const char* bare;  // without declarations
        const char* declared;
        const char* declaredWithRoot; // with declarations, root mos expected
    } rows[] = {
        {Width::Byte, "8BL", "rxx", "rxx", "rxx"},
        {Width::Byte, "8LB", "rxx", "rxx", "rxx"},
        {Width::Byte, "B8L", "xrx", "xrx", "xrx"},
        {Width::Byte, "BL8", "xxr", "xxr", "xxr"},
        {Width::Byte, "L8B", "xrx", "xrx", "xrx"},
        {Width::Byte, "LB8", "xxr", "xxr", "xxr"},
        {Width::Byte, "LL", "xx", "xx", "xx"},
        {Width::Byte, "LLL", "xxx", "xxx", "xxx"},
        {Width::Byte, "BB", "xx", "xx", "xx"},
        {Width::Byte, "LBL", "xxx", "xxx", "xxx"},
        {Width::Byte, "BLB", "xxx", "xxx", "xxx"},
        {Width::Utf16Be, "8BL", "xrx", "xrx", "xrR"},
        {Width::Utf16Be, "8LB", "xxr", "xxr", "xRr"},
        {Width::Utf16Be, "B8L", "rxx", "rxx", "rxR"},
        {Width::Utf16Be, "BL8", "rxx", "rxx", "rRx"},
        {Width::Utf16Be, "L8B", "xxr", "xxr", "Rxr"},
        {Width::Utf16Be, "LB8", "xrx", "xrx", "Rrx"},
        {Width::Utf16Be, "LL", "xo", "xo", "Ro"},
        {Width::Utf16Be, "LLL", "xoo", "xoo", "Roo"},
        {Width::Utf16Be, "L8L", "xxx", "xxx", "RxR"},
        {Width::Utf16Le, "8BL", "xxr", "xxr", "xxr"},
        {Width::Utf16Le, "8LB", "xrx", "xrx", "xrx"},
        {Width::Utf16Le, "B8L", "xxr", "xxr", "xxr"},
        {Width::Utf16Le, "BL8", "xrx", "xrx", "xrx"},
        {Width::Utf16Le, "L8B", "rxx", "rxx", "rxx"},
        {Width::Utf16Le, "LB8", "rxx", "rxx", "rxx"},
        {Width::Utf16Le, "BB", "ox", "ox", "ox"},
        {Width::Utf16Le, "BBB", "oox", "oox", "oox"},
        {Width::Utf16Le, "B8B", "xxx", "xxx", "xxx"},
    };
    const auto widthOf = [](char code) {
        return code == '8' ? Width::Byte : code == 'B' ? Width::Utf16Be : Width::Utf16Le;
    };
    const auto message = [](int number, bool declared) {
        const QByteArray body = "<mos><messageID>" + QByteArray::number(number) + "</messageID><heartbeat/></mos>";
        return declared ? "<?xml version=\"1.0\"?>" + body : body;
    };
    for (const auto& row : rows) {
        const struct {
            bool declared;
            bool root;
            const char* outcomes;
        } runs[] = {{false, false, row.bare},
                    {false, true, row.bare},
                    {true, false, row.declared},
                    {true, true, row.declaredWithRoot}};
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string("on ") + XmlDocumentAssembler::WidthName(row.connection) + ": " + row.sent +
                         (run.declared ? ", declared" : "") + (run.root ? ", root mos" : ""));
            const int count = static_cast<int>(qstrlen(row.sent));
            ASSERT_EQ(qstrlen(run.outcomes), static_cast<uint>(count));
            QList<QByteArray> texts = {message(0, false)};
            QByteArray stream = InWidth(texts.last(), row.connection);
            for (int i = 0; i < count; ++i) {
                texts << message(i + 1, run.declared);
                stream += InWidth(texts.last(), widthOf(row.sent[i]));
            }
            texts << message(count + 1, false);
            stream += InWidth(texts.last(), row.connection);

            const auto check = [&](const XmlDocumentAssembler::Output& out, const std::string& how) {
                SCOPED_TRACE(how);
                ASSERT_EQ(out.size(), count + 2);
                EXPECT_EQ(out.first().bytes, InWidth(texts.first(), row.connection));
                EXPECT_EQ(out.last().bytes, InWidth(texts.last(), row.connection));
                for (int i = 0; i < count; ++i) {
                    SCOPED_TRACE(i + 1);
                    const XmlDocumentAssembler::Document& d = out[i + 1];
                    const QByteArray& text = texts[i + 1];
                    switch (run.outcomes[i]) {
                    case 'r':
                        EXPECT_EQ(d.refusal, Refusal::None);
                        EXPECT_EQ(d.bytes, InWidth(text, row.connection));
                        break;
                    case 'x':
                        EXPECT_EQ(d.refusal, Refusal::OtherWidth);
                        EXPECT_EQ(d.width, widthOf(row.sent[i]));
                        EXPECT_TRUE(d.bytes.isEmpty());
                        break;
                    default: {
                        EXPECT_EQ(d.refusal, Refusal::None);
                        EXPECT_EQ(d.width, row.connection);
                        QTextCodec* codec = QTextCodec::codecForName(XmlDocumentAssembler::WidthName(d.width));
                        const QByteArray read = codec->toUnicode(d.bytes).toLatin1();
                        EXPECT_EQ(read, run.outcomes[i] == 'o' ? text : text.mid(text.indexOf("<mos")));
                        break;
                    }
                    }
                }
            };
            const auto assembler = [&] { return XmlDocumentAssembler(1 << 20, 16, run.root ? "mos" : ""); };
            {
                XmlDocumentAssembler whole = assembler();
                check(whole.Append(stream), "one read");
                EXPECT_FALSE(whole.HasPending());
            }
            {
                XmlDocumentAssembler bytes = assembler();
                XmlDocumentAssembler::Output out;
                for (int at = 0; at < stream.size(); ++at)
                    out += bytes.Append(stream.mid(at, 1));
                check(out, "a byte at a time");
                EXPECT_FALSE(bytes.HasPending());
            }
            for (int at = 1; at < stream.size(); ++at) {
                XmlDocumentAssembler split = assembler();
                XmlDocumentAssembler::Output out = split.Append(stream.left(at));
                out += split.Append(stream.mid(at));
                check(out, "split at " + std::to_string(at));
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

} // namespace
