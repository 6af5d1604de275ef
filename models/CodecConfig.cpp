#include "models/CodecConfig.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/Trigraph.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QemCore {

namespace {

const char kLogModule[] = "CodecConfig";

// Keys are identifiers of ASCII letters, digits and underscores: they name
// XML elements and stand unescaped before '=' in the option string.
bool IsKey(const QString& tag)
{
    if (tag.isEmpty())
        return false;
    for (const QChar c : tag) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

void LogRefused(const char* function, const QString& what)
{
    const QByteArray text = (QString::fromLatin1(function) + QLatin1String(" - ") + what).toUtf8();
    QEM_LOG(LogWarning, 0, kLogModule, text.constData());
}

bool ParseInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

QByteArray JoinEscaped(const CodecConfig::ValueMap& map)
{
    QByteArray result;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QByteArray utf8 = it.value().toUtf8();
        result += it.key();
        result += '=';
        // Escaped text is at most four times as long as its source; it is
        // written in place and cut to its length (an unescapable value, which
        // cannot happen with that room, contributes nothing).
        const int at = result.size();
        const std::size_t room = static_cast<std::size_t>(utf8.size()) * 4 + 1;
        result.resize(at + static_cast<int>(room));
        char* out = result.data() + at;
        if (!ToTrigraph(out, room, utf8.constData(), static_cast<std::size_t>(utf8.size())))
            out[0] = '\0';
        result.resize(at + static_cast<int>(std::strlen(out)));
        result += ',';
    }
    if (!result.isEmpty())
        result.chop(1);
    return result;
}

void WriteMap(const QDomElement& container, const CodecConfig::ValueMap& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        CodecConfig::AppendTextElement(container, QString::fromLatin1(it.key()), it.value());
}

QString SlotName(const char* effect, const char* key)
{
    return effect ? QStringLiteral("effect %1 key %2").arg(QLatin1String(effect), QLatin1String(key))
                  : QLatin1String(key);
}

}  // namespace

int ClampToRange(int value, const CodecRange& range)
{
    return std::max(range.first, std::min(value, range.second));
}

QString TranslateChoice(const char* text, const char* comment)
{
    return QCoreApplication::translate("QemCore::CodecConfig", text, comment);
}

CodecConfig::~CodecConfig() = default;

bool CodecConfig::operator==(const CodecConfig& other) const
{
    return mOptions == other.mOptions && mEffects == other.mEffects && mAdditionals == other.mAdditionals;
}

void CodecConfig::Clear()
{
    mEffects.clear();
    mOptions.clear();
    mAdditionals.clear();
}

QString CodecConfig::GetOption(const QByteArray& key) const
{
    return mOptions.value(key);
}

QString CodecConfig::GetAdditional(const QByteArray& key) const
{
    return mAdditionals.value(key);
}

QString CodecConfig::GetEffectOption(const QByteArray& effect, const QByteArray& key) const
{
    const auto it = mEffects.constFind(effect);
    return it == mEffects.constEnd() ? QString() : it.value().value(key);
}

void CodecConfig::SetOption(const QByteArray& key, const QString& value)
{
    mOptions.insert(key, value);
}

void CodecConfig::SetAdditional(const QByteArray& key, const QString& value)
{
    mAdditionals.insert(key, value);
}

void CodecConfig::SetEffectOption(const QByteArray& effect, const QByteArray& key, const QString& value)
{
    ValueMap values = mEffects.value(effect);
    values.insert(key, value);
    mEffects.insert(effect, values);
}

void CodecConfig::RemoveOption(const QByteArray& key)
{
    mOptions.remove(key);
}

QByteArray CodecConfig::GetOptionString() const
{
    return JoinEscaped(mOptions);
}

QByteArray CodecConfig::GetEffectOptionString(const QByteArray& effect) const
{
    const auto it = mEffects.constFind(effect);
    return it == mEffects.constEnd() ? QByteArray() : JoinEscaped(it.value());
}

int CodecConfig::ValidateChoice(const CodecChoices& choices, int value)
{
    if (choices.isEmpty())
        return -1;
    for (const CodecChoice& choice : choices) {
        if (choice.value == value)
            return value;
    }
    return choices.front().value;
}

bool CodecConfig::AppendTextElement(const QDomElement& parent, const QString& name, const QString& text)
{
    if (parent.isNull())
        return false;
    QDomDocument document = parent.ownerDocument();
    if (document.isNull())
        return false;
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(text));
    QDomElement target = parent;
    target.appendChild(element);
    return true;
}

void CodecConfig::toXml(const QDomElement& parent) const
{
    if (parent.isNull())
        return;
    QDomDocument document = parent.ownerDocument();
    if (document.isNull())
        return;
    QDomElement target = parent;

    QDomElement effects = document.createElement(QStringLiteral("effects"));
    target.appendChild(effects);
    for (auto it = mEffects.constBegin(); it != mEffects.constEnd(); ++it) {
        QDomElement effect = document.createElement(QString::fromLatin1(it.key()));
        effects.appendChild(effect);
        WriteMap(effect, it.value());
    }
    QDomElement options = document.createElement(QStringLiteral("options"));
    target.appendChild(options);
    WriteMap(options, mOptions);
    QDomElement additionals = document.createElement(QStringLiteral("additionals"));
    target.appendChild(additionals);
    WriteMap(additionals, mAdditionals);
}

void CodecConfig::fromXml(const QDomElement& element, const CodecConfig* base)
{
    AssignOrReset(base);
    if (element.isNull() || element.ownerDocument().isNull())
        return;
    static const char kFunction[] = "QemCore::CodecConfig::fromXml";
    auto keyOf = [](const QDomElement& e, QByteArray& key) {
        if (!IsKey(e.tagName())) {
            LogRefused(kFunction, QStringLiteral("element \"%1\" is no key; skipped").arg(e.tagName()));
            return false;
        }
        key = e.tagName().toLatin1();
        return true;
    };
    auto readMap = [&](const QDomElement& container, ValueMap& map) {
        QByteArray key;
        for (QDomElement child = container.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (keyOf(child, key))
                map.insert(key, child.text());
        }
    };

    QByteArray key;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("effects")) {
            for (QDomElement effect = child.firstChildElement(); !effect.isNull();
                 effect = effect.nextSiblingElement()) {
                QByteArray name;
                if (!keyOf(effect, name))
                    continue;
                QByteArray effectKey;
                for (QDomElement value = effect.firstChildElement(); !value.isNull();
                     value = value.nextSiblingElement()) {
                    if (keyOf(value, effectKey))
                        SetEffectOption(name, effectKey, value.text());
                }
            }
        } else if (tag == QLatin1String("options")) {
            readMap(child, mOptions);
        } else if (tag == QLatin1String("additionals")) {
            readMap(child, mAdditionals);
        } else if (keyOf(child, key)) {
            mOptions.insert(key, child.text());
        }
    }
    CheckReadValues();
}

void CodecConfig::CheckReadValues() {}

QString CodecConfig::Get(const Slot& slot) const
{
    switch (slot.place) {
    case Slot::Option:
        return GetOption(slot.key);
    case Slot::Additional:
        return GetAdditional(slot.key);
    case Slot::Effect:
        return GetEffectOption(slot.effect, slot.key);
    }
    return QString();
}

void CodecConfig::Set(const Slot& slot, const QString& value)
{
    switch (slot.place) {
    case Slot::Option:
        SetOption(slot.key, value);
        break;
    case Slot::Additional:
        SetAdditional(slot.key, value);
        break;
    case Slot::Effect:
        SetEffectOption(slot.effect, slot.key, value);
        break;
    }
}

int CodecConfig::GetInt(const Slot& slot) const
{
    int value = 0;
    return ParseInt(Get(slot), value) ? value : 0;
}

void CodecConfig::SetInt(const Slot& slot, int value)
{
    Set(slot, QString::number(value));
}

void CodecConfig::Replace(const char* context, const Slot& slot, const QString& text, const char* why,
                          const QString& fallback)
{
    LogRefused(context, QStringLiteral("%1: \"%2\" %3; read as %4")
                            .arg(SlotName(slot.effect, slot.key), text, QLatin1String(why),
                                 fallback.isNull() ? QStringLiteral("absent") : fallback));
    if (fallback.isNull() && slot.place == Slot::Option)
        RemoveOption(slot.key);
    else
        Set(slot, fallback);
}

void CodecConfig::CheckChoice(const char* context, const Slot& slot, const CodecChoices& choices, int fallback)
{
    const QString text = Get(slot);
    if (text.isNull())
        return;
    int value = 0;
    const bool number = ParseInt(text, value);
    if (number && ValidateChoice(choices, value) == value)
        return;
    Replace(context, slot, text, number ? "is not one of its choices" : "is no number",
            QString::number(ValidateChoice(choices, fallback)));
}

void CodecConfig::CheckRange(const char* context, const Slot& slot, const CodecRange& range, int fallback)
{
    const QString text = Get(slot);
    if (text.isNull())
        return;
    int value = 0;
    const bool number = ParseInt(text, value);
    if (number && value >= range.first && value <= range.second)
        return;
    Replace(context, slot, text, number ? "is out of its range" : "is no number",
            QString::number(ClampToRange(fallback, range)));
}

void CodecConfig::CheckInt(const char* context, const Slot& slot, int fallback)
{
    const QString text = Get(slot);
    int value = 0;
    if (text.isNull() || ParseInt(text, value))
        return;
    Replace(context, slot, text, "is no number", QString::number(fallback));
}

void CodecConfig::CheckReal(const char* context, const Slot& slot, const QString& fallback)
{
    const QString text = Get(slot);
    if (text.isNull())
        return;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok && std::isfinite(value))
        return;
    Replace(context, slot, text, "is no number", fallback);
}

}  // namespace QemCore
