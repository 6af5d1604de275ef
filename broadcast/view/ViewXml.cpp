/*
 * Reads and writes settings as the text of direct child elements, keeping a missing child apart
 * from one that is there but empty.
 */
#include "broadcast/view/ViewXml.h"

#include <QDomDocument>
#include <QDomText>

namespace bc {
namespace xml {

bool ReadChildInt(const QDomElement& parent, const char* name, int emptyDefault, int& value)
{
    const QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (child.isNull())
        return false;
    const QString text = child.text();
    value = text.isEmpty() ? emptyDefault : text.toInt();
    return true;
}

bool ReadChildBool(const QDomElement& parent, const char* name, bool& value)
{
    const QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (child.isNull())
        return false;
    const QString text = child.text();
    // The comparison is exact, so "TRUE" and "1" read as false.
    value = text.isEmpty() || text == QLatin1String("true");
    return true;
}

// The returned handle shares its data with the node in the tree, so editing it edits the document.
QDomElement AppendElement(QDomElement& parent, const char* name)
{
    QDomElement element = parent.ownerDocument().createElement(QLatin1String(name));
    parent.appendChild(element);
    return element;
}

void SetChildText(QDomElement& parent, const char* name, const QString& text)
{
    QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (child.isNull())
        child = AppendElement(parent, name);
    while (!child.firstChild().isNull())
        child.removeChild(child.firstChild());
    // Empty text leaves an empty child, which ReadChildBool takes as true and ReadChildInt as its
    // emptyDefault.
    if (!text.isEmpty())
        child.appendChild(parent.ownerDocument().createTextNode(text));
}

}  // namespace xml
}  // namespace bc
