// qemtest::StreamShapes: byte shapes a peer of an XML-over-TCP connection may
// send before (or around) its well-formed messages: a foreign or unclosed
// root, tags without a name or broken, NUL bytes and units, byte-order
// marks, comments, processing instructions, document type declarations and
// CDATA sections that never end, nesting past the depth bound, a message in
// another character width, stray bytes. Written from XML 1.0 and its
// Appendix F; header only, for the tests of the document assembler, the MOS
// transport and the command server.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextCodec>

#include <string>

namespace qemtest {

enum class StreamEncoding { Utf8, Utf16Be, Utf16Le };

inline const char* StreamEncodingName(StreamEncoding encoding)
{
    switch (encoding) {
    case StreamEncoding::Utf16Be:
        return "UTF-16BE";
    case StreamEncoding::Utf16Le:
        return "UTF-16LE";
    case StreamEncoding::Utf8:
        break;
    }
    return "UTF-8";
}

// The text in the encoding, without a byte-order mark.
inline QByteArray EncodeStreamText(const QString& text, StreamEncoding encoding)
{
    QByteArray bytes = QTextCodec::codecForName(StreamEncodingName(encoding))->fromUnicode(text);
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    return bytes;
}

inline QByteArray ByteOrderMark(StreamEncoding encoding)
{
    switch (encoding) {
    case StreamEncoding::Utf16Be:
        return QByteArray("\xFE\xFF", 2);
    case StreamEncoding::Utf16Le:
        return QByteArray("\xFF\xFE", 2);
    case StreamEncoding::Utf8:
        break;
    }
    return QByteArray("\xEF\xBB\xBF", 3);
}

struct StreamShape {
    std::string name;
    QByteArray before;     // once, before the messages
    QByteArray beforeEach; // before every message
    QByteArray afterEach;  // after every message
    // The shape comes first on the connection, where the first message has
    // not yet told the connection's width; otherwise one message comes
    // before it.
    bool atStart = false;
};

// The shapes in the encoding, for messages whose root element is root,
// read with the nesting bound depthBound; message is one well-formed message
// (its text), which the shape "a message in another width" sends in another
// encoding.
inline QList<StreamShape> StreamShapes(const QString& root, StreamEncoding encoding, int depthBound,
                                       const QString& message)
{
    const auto text = [encoding](const QString& t) { return EncodeStreamText(t, encoding); };
    const QString open = QLatin1Char('<') + root + QLatin1Char('>');
    const bool wide = encoding != StreamEncoding::Utf8;
    QList<StreamShape> shapes = {
        {"a root of another name never closed", text("<foo><bar>text"), {}, {}},
        {"a tag without a name", text("< >"), {}, {}},
        {"an empty tag in the root", text(open + "<>x"), {}, {}},
        {"a tag beginning with a digit in the root", text(open + "<1a/>"), {}, {}},
        {"a broken tag", text("<F/"), {}, {}},
        {"an unclosed root", text(open + "<a>text"), {}, {}},
        {"a comment never closed in the root", text(open + "<!-- no end"), {}, {}},
        {"a comment never closed before the root", text("<!-- no end"), {}, {}},
        {"a processing instruction never closed", text("<?pi no end"), {}, {}},
        {"a document type declaration never closed", text("<!DOCTYPE " + root + " [<!ENTITY e \"no end"), {}, {}},
        {"a CDATA section never closed", text(open + "<![CDATA[no end"), {}, {}},
        {"nesting past the bound, never closed", text(open + QStringLiteral("<a>").repeated(depthBound + 2)), {},
         {}},
        {"stray bytes", QByteArray("x\x01\xFF\x80y", 5), {}, {}},
        {"a NUL byte", QByteArray(1, '\0'), {}, {}, true},
        {"a NUL unit after each message", {}, {}, QByteArray(wide ? 2 : 1, '\0'), true},
        {"the encoding's byte-order mark before each message", {}, ByteOrderMark(encoding), {}, true},
        {"a lone byte-order mark of another width",
         ByteOrderMark(encoding == StreamEncoding::Utf16Be ? StreamEncoding::Utf16Le : StreamEncoding::Utf16Be), {},
         {}, true},
        {"a stray byte before each message", {}, QByteArray(1, 'x'), {}, true},
        {"a message in UTF-8", EncodeStreamText(message, StreamEncoding::Utf8), {}, {}},
        {"a message in UTF-16BE", EncodeStreamText(message, StreamEncoding::Utf16Be), {}, {}},
        {"a message in UTF-16LE", EncodeStreamText(message, StreamEncoding::Utf16Le), {}, {}},
    };
    // A message in the connection's own width is no shape.
    const QString own = QStringLiteral("a message in ") + QLatin1String(StreamEncodingName(encoding));
    for (int i = shapes.size() - 1; i >= 0; --i)
        if (shapes[i].name == own.toStdString())
            shapes.removeAt(i);
    return shapes;
}

} // namespace qemtest
