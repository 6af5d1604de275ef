// The XML form shared by every settings record of a channel: one child
// element per field, written find-or-create (xmlSetChildText), read by the
// first child of a name. Flags are "true" / "false", integers decimal,
// enumerations the key text of their name table, floating-point numbers in
// the notation each record gives, always with '.' as the decimal point.
//
// Readers take a value only from a child that exists. A text that is not a
// number, or not a key of the field's table, gives the field's fallback (a
// fixed value, or the value it held) and a logged warning naming the element
// and the text; the rest of the document is read as usual.
#pragma once

#include "qemcore/NameTable.h"

#include <QDomElement>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace bc {

// The two name tables of one enumeration: key texts (lower-case, written
// into the XML) and display texts, over the same values. Each record's
// tables are made once, at first use, and only read afterwards.
struct NameTables {
    QemCore::NameTable keys;
    QemCore::NameTable names;
};

struct NameRow {
    std::int32_t value;
    const char* key;
    const char* name;
};

NameTables MakeNameTables(std::initializer_list<NameRow> rows);

namespace settingsxml {

// Whether a record may write into element: it is not null and belongs to a
// document.
bool CanWrite(const QDomElement& element);

// The first child element name of parent, made and appended when missing.
QDomElement FindOrCreate(QDomElement& parent, const char* name);
// A new child element name appended to parent.
QDomElement Append(QDomElement& parent, const char* name);
// Removes every child element name of parent.
void RemoveChildren(QDomElement& parent, const char* name);

// Value texts.
inline QString BoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
// Six decimals ("1.777778").
QString FixedText(double value);
// Six significant digits, the shorter of fixed and exponent notation
// ("1.77778", "-1", "1.23457e+06").
QString GeneralText(double value);
// The key text of value; empty when the table has no row for it.
QString KeyText(const QemCore::NameTable& table, std::int32_t value);

// Find-or-create writers of one child.
void WriteText(QDomElement& parent, const char* name, const QString& text);
void WriteBool(QDomElement& parent, const char* name, bool value);
void WriteInt(QDomElement& parent, const char* name, std::int64_t value);
void WriteKey(QDomElement& parent, const char* name, const QemCore::NameTable& table, std::int32_t value);

// The first child element name of parent (null when missing).
QDomElement Child(const QDomElement& parent, const char* name);

// Readers of one child: false, value unchanged, when the child is missing.
// emptyText stands for the text of a child that has none.
bool ReadText(const QDomElement& parent, const char* name, QString& value);
// True exactly for "true".
bool ReadBool(const QDomElement& parent, const char* name, bool& value);
// The value of the first entry whose key equals the text, else fallback.
bool ReadKey(const QDomElement& parent, const char* name, const QemCore::NameTable& table, std::int32_t fallback,
             std::int32_t& value, const QString& emptyText = QString());
// A decimal number; a text that is not one gives fallback, or keeps value
// when there is no fallback.
bool ReadInt(const QDomElement& parent, const char* name, std::int32_t& value,
             std::optional<std::int32_t> fallback, const QString& emptyText = QString());
bool ReadUInt(const QDomElement& parent, const char* name, std::uint32_t& value,
              std::optional<std::uint32_t> fallback);
// A finite floating-point number; otherwise as ReadInt.
bool ReadDouble(const QDomElement& parent, const char* name, double& value, std::optional<double> fallback);

// Text parsers of the readers (no log): false for a text that is not a
// number of the kind, or not finite.
bool ParseInt(const QString& text, std::int32_t& value);
bool ParseUInt(const QString& text, std::uint32_t& value);
bool ParseDouble(const QString& text, double& value);

// The warning of the readers, for records that read a value in their own way.
void LogUnreadable(const QDomElement& element, const QString& text, const char* outcome);

}  // namespace settingsxml
}  // namespace bc
