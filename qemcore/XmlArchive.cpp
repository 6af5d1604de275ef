#include "qemcore/XmlArchive.h"

#include <QString>

namespace QemCore {

XmlArchive::XmlArchive(const QDomNode& node, Direction direction)
{
    if (node.isNull())
        return;
    if (direction == ForWriting) {
        mDocument = node.ownerDocument();
        if (mDocument.isNull())
            return;
        mWriting = true;
    } else {
        mReading = true;
    }
    mStack.append(node);
}

XmlArchive::~XmlArchive() = default;

QDomNode XmlArchive::Current() const
{
    return mStack.isEmpty() ? QDomNode() : mStack.last();
}

bool XmlArchive::Enter(const char* name)
{
    if (!name)
        return false;
    const QString tag = QString::fromUtf8(name);
    if (mWriting) {
        QDomElement child = mDocument.createElement(tag);
        Current().appendChild(child);
        mStack.append(child);
        return true;
    }
    if (!mReading)
        return false;
    QDomElement candidate;
    if (!mLastLeft.isNull() && mLastLeft.tagName() == tag)
        candidate = mLastLeft.nextSiblingElement(tag);
    else
        candidate = Current().firstChildElement(tag);
    if (candidate.isNull())
        return false;
    mStack.append(candidate);
    return true;
}

void XmlArchive::Leave()
{
    if (mStack.size() > 1)
        mLastLeft = mStack.takeLast().toElement();
}

void XmlArchive::Write(const char* name, const QString& text, bool asAttribute)
{
    if (!mWriting || !name)
        return;
    const QString key = QString::fromUtf8(name);
    QDomNode current = Current();
    if (asAttribute) {
        current.toElement().setAttribute(key, text);
        return;
    }
    QDomElement child = mDocument.createElement(key);
    child.appendChild(mDocument.createTextNode(text));
    current.appendChild(child);
}

void XmlArchive::WriteInt(const char* name, std::int32_t value, bool asAttribute)
{
    Write(name, QString::number(value), asAttribute);
}

void XmlArchive::WriteUInt(const char* name, std::uint32_t value, bool asAttribute)
{
    Write(name, QString::number(value), asAttribute);
}

void XmlArchive::WriteDouble(const char* name, double value, bool asAttribute)
{
    Write(name, QString::number(value, 'g', 16), asAttribute);
}

void XmlArchive::WriteBool(const char* name, bool value, bool asAttribute)
{
    Write(name, QString::fromLatin1(value ? "true" : "false"), asAttribute);
}

void XmlArchive::WriteString(const char* name, const std::string& value, bool asAttribute)
{
    Write(name, QString::fromUtf8(value.data(), static_cast<int>(value.size())), asAttribute);
}

bool XmlArchive::Find(const char* name, bool asAttribute, QString& text) const
{
    if (!mReading || !name)
        return false;
    const QString key = QString::fromUtf8(name);
    const QDomNode current = Current();
    if (asAttribute) {
        const QDomElement element = current.toElement();
        if (element.isNull() || !element.hasAttribute(key))
            return false;
        text = element.attribute(key);
        return true;
    }
    const QDomElement child = current.firstChildElement(key);
    if (child.isNull())
        return false;
    text = child.text();
    return true;
}

std::int32_t XmlArchive::ReadInt(const char* name, std::int32_t defaultValue, bool asAttribute) const
{
    QString text;
    bool ok = false;
    const int value = Find(name, asAttribute, text) ? text.toInt(&ok, 10) : 0;
    return ok ? value : defaultValue;
}

std::uint32_t XmlArchive::ReadUInt(const char* name, std::uint32_t defaultValue, bool asAttribute) const
{
    QString text;
    bool ok = false;
    const uint value = Find(name, asAttribute, text) ? text.toUInt(&ok, 10) : 0;
    return ok ? value : defaultValue;
}

double XmlArchive::ReadDouble(const char* name, double defaultValue, bool asAttribute) const
{
    QString text;
    bool ok = false;
    const double value = Find(name, asAttribute, text) ? text.toDouble(&ok) : 0.0;
    return ok ? value : defaultValue;
}

bool XmlArchive::ReadBool(const char* name, bool defaultValue, bool asAttribute) const
{
    QString text;
    if (!Find(name, asAttribute, text))
        return defaultValue;
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return defaultValue;
}

std::string XmlArchive::ReadString(const char* name, const std::string& defaultValue, bool asAttribute) const
{
    QString text;
    if (!Find(name, asAttribute, text))
        return defaultValue;
    return text.toUtf8().toStdString();
}

void XmlArchive::AppendNode(const QDomNode& node)
{
    if (node.isNull() || mStack.isEmpty())
        return;
    QDomDocument document = mDocument.isNull() ? Current().ownerDocument() : mDocument;
    // A node of another document is copied in; one of this document moves.
    const bool foreign = !document.isNull() && !(node.ownerDocument() == document);
    QDomNode imported = foreign ? document.importNode(node, true) : node;
    Current().appendChild(imported);
}

QDomElement XmlArchive::FindChildElement(const char* name, const QDomElement& fallback) const
{
    if (!name || mStack.isEmpty())
        return fallback;
    const QDomElement child = Current().firstChildElement(QString::fromUtf8(name));
    return child.isNull() ? fallback : child;
}

}  // namespace QemCore
