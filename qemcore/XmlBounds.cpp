#include "qemcore/XmlBounds.h"

#include <QXmlStreamReader>

namespace QemCore {

namespace {

bool RefuseXml(XmlRefusal* refusal, const QString& reason, int line, int column, bool outOfBounds = false)
{
    if (refusal) {
        refusal->reason = reason;
        refusal->line = line;
        refusal->column = column;
        refusal->outOfBounds = outOfBounds;
    }
    return false;
}

// The 16-bit units of a document: those of a QString, or of bytes in
// UTF-16 of either order, which a byte-order mark or a first character
// below U+0100 tells (XML 1.0, appendix F); no units for other bytes.
struct Units {
    const uchar* bytes = nullptr;
    const QChar* chars = nullptr;
    qint64 count = 0;
    bool bigEndian = false;
    ushort At(qint64 i) const
    {
        if (chars)
            return chars[i].unicode();
        const uchar* b = bytes + 2 * i;
        return bigEndian ? ushort(b[0] << 8 | b[1]) : ushort(b[1] << 8 | b[0]);
    }
};

Units UnitsOf(const QString& text)
{
    Units units;
    units.chars = text.constData();
    units.count = text.size();
    return units;
}

Units UnitsOf(const QByteArray& text)
{
    Units units;
    if (text.size() < 2)
        return units;
    const auto b0 = static_cast<uchar>(text[0]);
    const auto b1 = static_cast<uchar>(text[1]);
    const bool mark = (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE);
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 != 0))
        units.bigEndian = true;
    else if (!mark && !(b0 != 0 && b1 == 0))
        return units;
    // The byte-order mark is no character of the document.
    units.bytes = reinterpret_cast<const uchar*>(text.constData()) + (mark ? 2 : 0);
    units.count = text.size() / 2 - (mark ? 1 : 0);
    return units;
}

// A lone surrogate among the units: a high one not followed by a low one,
// or a low one that no high one precedes. XML 1.0 takes neither as a
// character, and QXmlStreamReader does not look for them.
bool RefuseLoneSurrogate(const Units& units, XmlRefusal* refusal)
{
    int line = 1;
    qint64 lineStart = 0;
    for (qint64 i = 0; i < units.count; ++i) {
        const ushort u = units.At(i);
        if (u == '\n') {
            ++line;
            lineStart = i + 1;
            continue;
        }
        if (u < 0xD800 || u > 0xDFFF)
            continue;
        if (u <= 0xDBFF && i + 1 < units.count) {
            const ushort next = units.At(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                ++i;
                continue;
            }
        }
        return RefuseXml(refusal,
                         QStringLiteral("lone surrogate U+%1, which XML 1.0 excludes")
                             .arg(QString::number(u, 16).toUpper()),
                         line, static_cast<int>(i - lineStart + 1));
    }
    return true;
}

template <typename Text>
bool CheckWithinBounds(const Text& text, const XmlBounds& bounds, XmlRefusal* refusal)
{
    if (text.size() > bounds.maxSize)
        return RefuseXml(refusal,
                      QStringLiteral("document of %1 bytes, more than the %2 taken").arg(text.size()).arg(bounds.maxSize),
                      0, 0, true);
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > bounds.maxDepth)
                return RefuseXml(refusal, QStringLiteral("elements nested deeper than %1 levels").arg(bounds.maxDepth),
                              static_cast<int>(reader.lineNumber()), static_cast<int>(reader.columnNumber()), true);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return RefuseXml(refusal, reader.errorString(), static_cast<int>(reader.lineNumber()),
                      static_cast<int>(reader.columnNumber()));
    return RefuseLoneSurrogate(UnitsOf(text), refusal);
}

// Every level of nesting takes a '<': a text with no more of them than the
// depth bound cannot nest deeper, and QDom, which checks the rest, needs no
// streaming pass before it.
template <typename Text>
bool FewerTagsThanDepth(const Text& text, int maxDepth)
{
    return text.count(QLatin1Char('<')) <= maxDepth;
}

bool FewerTagsThanDepth(const QByteArray& text, int maxDepth)
{
    return text.count('<') <= maxDepth;
}

template <typename Text>
bool SetDomWithinBounds(QDomDocument& document, const Text& text, const XmlBounds& bounds, XmlRefusal* refusal,
                bool namespaceProcessing)
{
    document = QDomDocument();
    if (bounds.xmlCharactersOnly || text.size() > bounds.maxSize || !FewerTagsThanDepth(text, bounds.maxDepth)) {
        if (!CheckWithinBounds(text, bounds, refusal))
            return false;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (document.setContent(text, namespaceProcessing, &message, &line, &column))
        return true;
    document = QDomDocument();
    return RefuseXml(refusal, message, line, column);
}

}  // namespace

bool CheckXmlBounds(const QByteArray& text, const XmlBounds& bounds, XmlRefusal* refusal)
{
    return CheckWithinBounds(text, bounds, refusal);
}

bool CheckXmlBounds(const QString& text, const XmlBounds& bounds, XmlRefusal* refusal)
{
    return CheckWithinBounds(text, bounds, refusal);
}

bool SetBoundedContent(QDomDocument& document, const QByteArray& text, const XmlBounds& bounds, XmlRefusal* refusal,
                       bool namespaceProcessing)
{
    return SetDomWithinBounds(document, text, bounds, refusal, namespaceProcessing);
}

bool SetBoundedContent(QDomDocument& document, const QString& text, const XmlBounds& bounds, XmlRefusal* refusal,
                       bool namespaceProcessing)
{
    return SetDomWithinBounds(document, text, bounds, refusal, namespaceProcessing);
}

}  // namespace QemCore
