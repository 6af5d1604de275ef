/*
 * Turns the raw bytes of a MOS message into text, reads and builds small DOM elements, holds
 * incoming values to the limits and reduces a DOM tree to a SHA-1 digest. Decoding works on bytes
 * before any XML is parsed; the element helpers and the digest work on the parsed tree. The
 * functions do not call each other and keep no state between calls, so they need no set order.
 */
#include "broadcast/lib/mos/MOSText.h"

#include "qemcore/vastrelon/Paths.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QTextCodec>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace bc {

void MOSLog(int level, const QString& text)
{
    QEM_LOG(level, 0, "MOSInterface", text.toUtf8().constData());
}

QString MOSDecodeText(const QByteArray& document)
{
    // UTF-16 has to be settled first: there a zero byte sits beside each ASCII character, so the
    // byte search for the declaration below would not match.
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
            // Without a mark a leading '<' is 3C 00 here and 00 3C in the other order; skip stays
            // 0 because both bytes belong to the text.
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
        // Cut off here so that the word "encoding" in the body cannot choose the codec.
        const QByteArray declaration = document.left(declarationEnd);
        const int at = declaration.indexOf("encoding");
        if (at >= 0) {
            const int open =
                declaration.indexOf('"', at) >= 0 ? declaration.indexOf('"', at) : declaration.indexOf('\'', at);
            if (open >= 0) {
                const int close = declaration.indexOf(declaration[open], open + 1);
                if (close > open) {
                    // A name Qt has no codec for gives null, and UTF-8 stays in use.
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
    // QDom objects are handles to shared nodes, so the caller's tree changes although parent is
    // passed by value.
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
    // size() counts UTF-16 units, so a character outside the basic plane takes two of the 128.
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
    // "4294967295" passes and "4294967296" does not; "-1" parses but is refused here, with value
    // still 0.
    if (!ok || number < 0 || number > kMOSMaxNumber)
        return false;
    value = number;
    return true;
}

QByteArray MOSDigest(const QDomNode& root)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // What is hashed goes in blocks: a large running order has a million
    // small texts.
    std::string block;
    const auto put = [&](const void* bytes, std::size_t size) {
        block.append(static_cast<const char*>(bytes), size);
        if (block.size() >= 64 * 1024) {
            hash.addData(block.data(), static_cast<int>(block.size()));
            block.clear();
        }
    };
    const auto result = [&] {
        hash.addData(block.data(), static_cast<int>(block.size()));
        return hash.result();
    };
    // Each text with its length, so that no two trees give the same bytes.
    const auto add = [&](const QString& text) {
        // "ab","c" gives 2 ab 1 c, while "a","bc" gives 1 a 2 bc; without the lengths both would
        // be abc.
        const qint32 size = text.size();
        put(&size, sizeof size);
        put(text.constData(), static_cast<std::size_t>(size) * sizeof(QChar));
    };
    const auto mark = [&](char kind) { put(&kind, 1); };
    if (root.isNull())
        return result();
    // Walked without recursion: a node, its children, then the end of it.
    QDomNode node = root;
    for (;;) {
        mark(static_cast<char>(node.nodeType()));
        add(node.nodeName());
        add(node.nodeValue());
        if (node.isElement() && node.hasAttributes()) {
            const QDomNamedNodeMap attributes = node.attributes();
            std::vector<std::pair<QString, QString>> sorted;
            for (int i = 0; i < attributes.length(); ++i) {
                const QDomNode attribute = attributes.item(i);
                sorted.emplace_back(attribute.nodeName(), attribute.nodeValue());
            }
            // Attribute maps promise no order, so equal elements could otherwise give different
            // digests.
            std::sort(sorted.begin(), sorted.end());
            for (const auto& attribute : sorted) {
                mark('a');
                add(attribute.first);
                add(attribute.second);
            }
        }
        const QDomNode child = node.firstChild();
        if (!child.isNull()) {
            node = child;
            continue;
        }
        for (;;) {
            // Closes a node once its children are done: b and c as siblings give b / c /, c inside
            // b gives b c / /.
            mark('/');
            // Compares node identity, and comes before the sibling step so that the root's own
            // siblings stay out of the digest.
            if (node == root)
                return result();
            const QDomNode next = node.nextSibling();
            if (!next.isNull()) {
                node = next;
                break;
            }
            node = node.parentNode();
        }
    }
}

} // namespace bc
