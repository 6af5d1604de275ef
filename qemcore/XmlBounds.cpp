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
    return true;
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
    if (text.size() > bounds.maxSize || !FewerTagsThanDepth(text, bounds.maxDepth)) {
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
