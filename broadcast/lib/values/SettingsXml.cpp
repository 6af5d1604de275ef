/*
 * Reads and writes single settings as child elements of an XML element, and builds the
 * value-to-key tables used for enumerated ones. The writers turn a value into text and hand it to
 * WriteText. The readers look up the first child of the given name and return whether it exists,
 * not whether its text was usable. A missing child leaves the caller's value alone, so defaults
 * are set before reading. Numbers and keys that cannot be read are logged and the read goes on.
 */
#include "broadcast/lib/values/SettingsXml.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/XmlText.h"

#include <QDomDocument>

#include <cmath>

namespace bc {

// Both tables are indexed by the same value; a value listed twice keeps its last row.
NameTables MakeNameTables(std::initializer_list<NameRow> rows)
{
    NameTables tables;
    for (const NameRow& row : rows) {
        tables.keys[row.value] = row.key;
        tables.names[row.value] = row.name;
    }
    return tables;
}

namespace settingsxml {

namespace {

const char kModule[] = "XML file";
constexpr int kShownLength = 64;

// The text as it goes into the log: at most kShownLength characters, control
// characters shown as '?' so that a value cannot start a log line of its own.
QString Shown(const QString& text)
{
    QString shown = text.left(kShownLength);
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    // Tests the full text, not the shortened copy, so 70 characters show as 64 and three dots.
    if (text.size() > kShownLength)
        shown += QStringLiteral("...");
    return shown;
}

// The child's text, or emptyText when it has none.
QString TextOf(const QDomElement& child, const QString& emptyText)
{
    return QemCore::xmlNodeText(child, emptyText);
}

}  // namespace

// Append gets its new element from the parent's document, so a writer checks for one before it
// starts.
bool CanWrite(const QDomElement& element)
{
    return !element.isNull() && !element.ownerDocument().isNull();
}

QDomElement FindOrCreate(QDomElement& parent, const char* name)
{
    QDomElement child = parent.firstChildElement(QLatin1String(name));
    if (child.isNull())
        child = Append(parent, name);
    return child;
}

// Adds a child at the end even when one of that name exists, which allows repeated elements;
// FindOrCreate reuses the first one instead.
QDomElement Append(QDomElement& parent, const char* name)
{
    QDomElement child = parent.ownerDocument().createElement(QLatin1String(name));
    parent.appendChild(child);
    return child;
}

void RemoveChildren(QDomElement& parent, const char* name)
{
    for (QDomElement child = parent.firstChildElement(QLatin1String(name)); !child.isNull();) {
        // The next match is fetched before the removal, because a removed node no longer has
        // siblings to walk to.
        const QDomElement next = child.nextSiblingElement(QLatin1String(name));
        parent.removeChild(child);
        child = next;
    }
}

// Six decimals in every case: 1.5 becomes "1.500000".
QString FixedText(double value)
{
    return QString::number(value, 'f', 6);
}

// Six significant digits without trailing zeros: 1.5 stays "1.5", and 1234567 becomes
// "1.23457e+06".
QString GeneralText(double value)
{
    return QString::number(value, 'g', 6);
}

QString KeyText(const QemCore::NameTable& table, std::int32_t value)
{
    return QString::fromStdString(QemCore::NameOf(table, value));
}

void WriteText(QDomElement& parent, const char* name, const QString& text)
{
    QemCore::xmlSetChildText(parent, QLatin1String(name), text);
}

void WriteBool(QDomElement& parent, const char* name, bool value)
{
    WriteText(parent, name, BoolText(value));
}

void WriteInt(QDomElement& parent, const char* name, std::int64_t value)
{
    WriteText(parent, name, QString::number(static_cast<qlonglong>(value)));
}

void WriteKey(QDomElement& parent, const char* name, const QemCore::NameTable& table, std::int32_t value)
{
    WriteText(parent, name, KeyText(table, value));
}

QDomElement Child(const QDomElement& parent, const char* name)
{
    return parent.firstChildElement(QLatin1String(name));
}

bool ReadText(const QDomElement& parent, const char* name, QString& value)
{
    const QDomElement child = Child(parent, name);
    if (child.isNull())
        return false;
    value = TextOf(child, QString());
    return true;
}

// Only the exact text "true" gives true; "TRUE", "1" and an empty element give false, and nothing
// is logged.
bool ReadBool(const QDomElement& parent, const char* name, bool& value)
{
    const QDomElement child = Child(parent, name);
    if (child.isNull())
        return false;
    value = TextOf(child, QString()) == QLatin1String("true");
    return true;
}

// The fallback is for a text that matches no key, not for a missing child. emptyText stands in for
// an element without text and is then matched like any other key.
bool ReadKey(const QDomElement& parent, const char* name, const QemCore::NameTable& table, std::int32_t fallback,
             std::int32_t& value, const QString& emptyText)
{
    const QDomElement child = Child(parent, name);
    if (child.isNull())
        return false;
    const QString text = TextOf(child, emptyText);
    const std::string key = text.toStdString();
    // The table runs from value to key, so the reverse lookup walks its rows; the match is
    // case-sensitive.
    for (const auto& row : table) {
        if (row.second == key) {
            value = row.first;
            return true;
        }
    }
    value = fallback;
    LogUnreadable(child, text, "not a key, the fallback is taken");
    return true;
}

bool ParseInt(const QString& text, std::int32_t& value)
{
    // toInt returns 0 on failure, so the result goes through a local and value changes on success
    // alone. Base 10 is fixed: "010" reads as 10 and "0x10" fails, as does a number beyond 32
    // bits.
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

bool ParseUInt(const QString& text, std::uint32_t& value)
{
    bool ok = false;
    const uint parsed = text.toUInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

bool ParseDouble(const QString& text, double& value)
{
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool ReadInt(const QDomElement& parent, const char* name, std::int32_t& value, std::optional<std::int32_t> fallback,
             const QString& emptyText)
{
    const QDomElement child = Child(parent, name);
    if (child.isNull())
        return false;
    const QString text = TextOf(child, emptyText);
    if (ParseInt(text, value))
        return true;
    // ParseInt left value untouched, so without a fallback the earlier setting stands. With value
    // 5, the text "12a" gives 0 for a fallback of 0, and 5 for none.
    if (fallback)
        value = *fallback;
    LogUnreadable(child, text, fallback ? "not a number, the fallback is taken" : "not a number, the value is kept");
    return true;
}

bool ReadUInt(const QDomElement& parent, const char* name, std::uint32_t& value,
              std::optional<std::uint32_t> fallback)
{
    const QDomElement child = Child(parent, name);
    if (child.isNull())
        return false;
    // There is no substitute for an empty element here, so it counts as unreadable and takes the
    // fallback path.
    const QString text = TextOf(child, QString());
    if (ParseUInt(text, value))
        return true;
    if (fallback)
        value = *fallback;
    LogUnreadable(child, text, fallback ? "not a number, the fallback is taken" : "not a number, the value is kept");
    return true;
}

bool ReadDouble(const QDomElement& parent, const char* name, double& value, std::optional<double> fallback)
{
    const QDomElement child = Child(parent, name);
    if (child.isNull())
        return false;
    const QString text = TextOf(child, QString());
    if (ParseDouble(text, value))
        return true;
    if (fallback)
        value = *fallback;
    LogUnreadable(child, text, fallback ? "not a number, the fallback is taken" : "not a number, the value is kept");
    return true;
}

void LogUnreadable(const QDomElement& element, const QString& text, const char* outcome)
{
    // One arg() call fills all three places in a single pass, so a "%2" inside the tag or text is
    // not replaced in turn.
    const QString line = QStringLiteral("FromXml(): element '%1' holds '%2': %3")
                             .arg(Shown(element.tagName()), Shown(text), QLatin1String(outcome));
    QEM_LOG(QemCore::LogWarning, 0, kModule, line.toUtf8().constData());
}

}  // namespace settingsxml
}  // namespace bc
