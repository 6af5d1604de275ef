// Text of DOM elements for the settings records and documents that keep one
// value per element: read the first text child, replace it, or set the text
// of a named child element, made when missing.
#pragma once

#include <QDomNode>
#include <QString>

namespace QemCore {

// The data of node's first child that is a text node (CDATA counts), in
// document order; defaultText when node is null or has no text child.
QString xmlNodeText(const QDomNode& node, const QString& defaultText);

// The first text child of node gets text as its data; without one, a new
// text node becomes node's first child. A node that belongs to no document
// (a null node among them) is left unchanged.
void xmlSetNodeText(QDomNode& node, const QString& text);

// The first child element name of parent (created in parent's document and
// appended when there is none) gets text through xmlSetNodeText. Returns
// that element; a null element, nothing changed, when parent belongs to no
// document.
QDomElement xmlSetChildText(QDomNode& parent, const QString& name, const QString& text);

}  // namespace QemCore
