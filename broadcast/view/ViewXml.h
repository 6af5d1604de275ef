// Small DOM helpers of the viewer's settings files: each value is the text
// of a child element; numbers are decimal, flags "true" or "false".
#pragma once

#include <QDomElement>
#include <QString>

namespace bc {
namespace xml {

// The child element name of parent is read into value: its text as a
// decimal integer (0 when it is not one), emptyDefault when it has no text.
// False, value unchanged, when there is no such child.
bool ReadChildInt(const QDomElement& parent, const char* name, int emptyDefault, int& value);
// The same for a flag: true exactly when the text is "true"; a child without
// text reads as true.
bool ReadChildBool(const QDomElement& parent, const char* name, bool& value);

// A new element name appended to parent.
QDomElement AppendElement(QDomElement& parent, const char* name);
// The child name of parent (made and appended when missing) gets text as its
// only content.
void SetChildText(QDomElement& parent, const char* name, const QString& text);

inline QString BoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace xml
}  // namespace bc
