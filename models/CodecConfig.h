// QemCore::CodecConfig: the base of the encoder presets ("codec
// configurations") that the client hands to one encoder of the media engine.
//
// A configuration is three ordered string maps: options (sent to the engine
// in the option string), effects (named groups of settings of engine effects)
// and additionals (client-side settings stored with the configuration but
// never sent). Keys are byte strings compared byte by byte; values are text.
// The maps are implicitly shared, so copies are cheap and a write detaches.
//
// Each encoder kind is a subclass that adds its defaults, choice lists and
// ranges and overrides AssignOrReset: a source of the same class is copied,
// anything else loads the class defaults.
//
// Reading XML (fromXml) always starts from AssignOrReset of the base. Tags
// that are no identifiers of ASCII letters, digits and underscores are
// logged and skipped, and each kind checks the values it knows afterwards:
// a value that is no number where one is expected, or lies outside its list
// or range, is logged and replaced by the kind's default, so that it never
// reaches an option string.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

class QDomElement;

namespace QemCore {

// One allowed value of a setting with its (translated) display text.
struct CodecChoice {
    int value = 0;
    QString text;
};
using CodecChoices = QList<CodecChoice>;
// A closed range (minimum, maximum).
using CodecRange = std::pair<int, int>;

class CodecConfig {
public:
    using ValueMap = QMap<QByteArray, QString>;
    using EffectMap = QMap<QByteArray, ValueMap>;

    CodecConfig() = default;
    CodecConfig(const CodecConfig& other) = default;
    CodecConfig& operator=(const CodecConfig& other) = default;
    virtual ~CodecConfig();

    // Writes the children "effects", "options" and "additionals" (always all
    // three, in that order) into parent; nothing for a null parent or one
    // without a document. Nothing already in parent is removed.
    virtual void toXml(const QDomElement& parent) const;
    // AssignOrReset(base), then the settings found below element.
    virtual void fromXml(const QDomElement& element, const CodecConfig* base);
    // Copies source when it is of the same class, else clears and loads the
    // class defaults.
    virtual void AssignOrReset(const CodecConfig* source) = 0;

    bool operator==(const CodecConfig& other) const;
    bool operator!=(const CodecConfig& other) const { return !(*this == other); }

    void Clear();

    // A null string when the key (or the effect) is absent.
    QString GetOption(const QByteArray& key) const;
    QString GetAdditional(const QByteArray& key) const;
    QString GetEffectOption(const QByteArray& effect, const QByteArray& key) const;
    void SetOption(const QByteArray& key, const QString& value);
    void SetAdditional(const QByteArray& key, const QString& value);
    void SetEffectOption(const QByteArray& effect, const QByteArray& key, const QString& value);
    void RemoveOption(const QByteArray& key);

    const ValueMap& GetOptions() const { return mOptions; }
    const ValueMap& GetAdditionals() const { return mAdditionals; }
    const EffectMap& GetEffects() const { return mEffects; }

    // "key=value" items joined by ',' in key order, each value UTF-8 and
    // trigraph-escaped; empty for no options (or an unknown effect).
    QByteArray GetOptionString() const;
    QByteArray GetEffectOptionString(const QByteArray& effect) const;

    // value when choices offer it, else the first choice's value; -1 for an
    // empty list.
    static int ValidateChoice(const CodecChoices& choices, int value);
    // Appends <name>text</name> to parent; false (nothing made) for a null
    // parent or one without a document.
    static bool AppendTextElement(const QDomElement& parent, const QString& name, const QString& text);

    // Where a typed value lives: an option, an additional or a key of an
    // effect.
    struct Slot {
        enum Place { Option, Additional, Effect };
        Place place;
        const char* key;
        const char* effect = nullptr;
    };

protected:

    // The typed accessors of the subclasses: base-10 integers (0 when absent
    // or no number), flags "0"/"1".
    int GetInt(const Slot& slot) const;
    void SetInt(const Slot& slot, int value);
    bool GetFlag(const Slot& slot) const { return GetInt(slot) != 0; }
    void SetFlag(const Slot& slot, bool value) { SetInt(slot, value ? 1 : 0); }
    QString Get(const Slot& slot) const;
    void Set(const Slot& slot, const QString& value);

    // Checks of the values read by fromXml. Each leaves an absent value
    // absent; a present one that fails is logged (naming the operation
    // context) and replaced by the fallback.
    void CheckChoice(const char* context, const Slot& slot, const CodecChoices& choices, int fallback);
    void CheckRange(const char* context, const Slot& slot, const CodecRange& range, int fallback);
    void CheckInt(const char* context, const Slot& slot, int fallback);
    void CheckReal(const char* context, const Slot& slot, const QString& fallback);
    // Called by fromXml after reading: the kind's checks (none in the base).
    virtual void CheckReadValues();

    // Logs that the text of slot was refused (why) and stores the fallback
    // (a null fallback removes an option).
    void Replace(const char* context, const Slot& slot, const QString& text, const char* why,
                 const QString& fallback);

private:

    EffectMap mEffects;
    ValueMap mOptions;
    ValueMap mAdditionals;
};

// Clamps value into range.
int ClampToRange(int value, const CodecRange& range);
// The translated display text of a choice list entry (disambiguated by the
// comment that names the configuration, e.g. "CodecConfigMPEG2").
QString TranslateChoice(const char* text, const char* comment);

}  // namespace QemCore
