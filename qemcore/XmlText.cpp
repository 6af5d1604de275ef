/*
 * Reads and writes the text of a DOM node through its first direct text child, which
 * FirstTextChild finds for the reading and the writing functions alike.
 */
#include "qemcore/XmlText.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomText>

namespace QemCore {

namespace {

QDomText FirstTextChild(const QDomNode& node)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        if (child.isText())
            return child.toText();
    return QDomText();
}

}  // namespace

QString xmlNodeText(const QDomNode& node, const QString& defaultText)
{
    const QDomText text = FirstTextChild(node);
    // An existing but empty text node yields the empty string, not defaultText.
    return text.isNull() ? defaultText : text.data();
}

void xmlSetNodeText(QDomNode& node, const QString& text)
{
    QDomText existing = FirstTextChild(node);
    if (!existing.isNull()) {
        // Later text children and element children stay as they are.
        existing.setData(text);
        return;
    }
    QDomDocument document = node.ownerDocument();
    if (document.isNull())
        return;
    // With a null reference node, insertBefore still puts the text first, so a childless element
    // works too.
    node.insertBefore(document.createTextNode(text), node.firstChild());
}

QDomElement xmlSetChildText(QDomNode& parent, const QString& name, const QString& text)
{
    QDomDocument document = parent.ownerDocument();
    if (document.isNull())
        return QDomElement();
    QDomElement child = parent.firstChildElement(name);
    if (child.isNull()) {
        child = document.createElement(name);
        // QDomElement is a shared handle, so text set after appending reaches the tree.
        parent.appendChild(child);
    }
    xmlSetNodeText(child, text);
    return child;
}

}  // namespace QemCore
