#include "broadcast/lib/mos/MOSText.h"

#include "qemcore/vastrelon/Paths.h"

#include <QDomDocument>
#include <QTextCodec>

namespace bc {

void MOSLog(int level, const QString& text)
{
    QEM_LOG(level, 0, "MOSInterface", text.toUtf8().constData());
}

QString MOSDecodeText(const QByteArray& document)
{
    if (document.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(document[0]);
        const auto b1 = static_cast<unsigned char>(document[1]);
        const char* name = nullptr;
        int skip = 0;
        if (b0 == 0xFE && b1 == 0xFF) {
            name = "UTF-16BE";
            skip = 2;
        } else if (b0 == 0xFF && b1 == 0xFE) {
            name = "UTF-16LE";
            skip = 2;
        } else if (b0 != 0 && b1 == 0) {
            name = "UTF-16LE";
        } else if (b0 == 0 && b1 != 0) {
            name = "UTF-16BE";
        }
        if (name)
            return QTextCodec::codecForName(name)->toUnicode(document.constData() + skip, document.size() - skip);
    }
    // An ASCII-compatible encoding: what the declaration names, else UTF-8.
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    const int declarationEnd = document.indexOf("?>");
    if (document.startsWith("<?xml") && declarationEnd > 0) {
        const QByteArray declaration = document.left(declarationEnd);
        const int at = declaration.indexOf("encoding");
        if (at >= 0) {
            const int open =
                declaration.indexOf('"', at) >= 0 ? declaration.indexOf('"', at) : declaration.indexOf('\'', at);
            if (open >= 0) {
                const int close = declaration.indexOf(declaration[open], open + 1);
                if (close > open) {
                    if (QTextCodec* named = QTextCodec::codecForName(declaration.mid(open + 1, close - open - 1)))
                        codec = named;
                }
            }
        }
    }
    return codec->toUnicode(document);
}

QString MOSChildText(const QDomElement& element, const char* tag)
{
    return element.firstChildElement(QLatin1String(tag)).text();
}

QDomElement MOSAppendText(QDomElement parent, const QString& tag, const QString& text)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(tag);
    if (!text.isNull())
        element.appendChild(document.createTextNode(text));
    parent.appendChild(element);
    return element;
}

QString normalizePathText(const QString& path, bool trailingSlash)
{
    if (path.isEmpty())
        return QString();
    std::string text = path.toStdString();
    vastrelon::normalizePath(text, trailingSlash);
    return QString::fromStdString(text);
}

bool IsValidMOSId(const QString& id)
{
    return !id.isEmpty() && id.size() <= kMOSMaxText;
}

bool IsValidMOSText(const QString& text)
{
    return text.size() <= kMOSMaxText;
}

bool ReadMOSNumber(const QString& text, std::int64_t& value)
{
    value = 0;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    bool ok = false;
    const qlonglong number = trimmed.toLongLong(&ok, 10);
    if (!ok || number < 0 || number > kMOSMaxNumber)
        return false;
    value = number;
    return true;
}

} // namespace bc
