/*
 * Stores a channel's still interpretation, clip naming and storage threshold settings as children
 * of an XML element, and builds clip names from the naming part. The readers copy the defaults and
 * then overlay what the element holds, so a missing child or a null element leaves the default.
 * NamePathOptionsData takes the active prefix and postfix once, at construction, so later changes
 * to the settings do not reach it, and its token values have to be filled in before BuildName is
 * called.
 */
#include "broadcast/lib/values/StorageNamingSettings.h"

#include "broadcast/lib/values/SettingsXml.h"
#include "qemcore/XmlText.h"

namespace bc {

namespace xml = settingsxml;

// --- FileFormatOptionsSettings -------------------------------------------------

const NameTables& FileFormatOptionsSettings::InterpretationTables()
{
    static const NameTables tables = MakeNameTables(
        {{Auto, "auto", "Default"}, {Interlaced, "interlaced", "Interlaced"}, {Progressive, "progressive", "Progressive"}});
    return tables;
}

FileFormatOptionsSettings::FileFormatOptionsSettings()
{
    // These texts are both the map keys and the item names in the XML. The reader matches them
    // exactly, so changing one makes it pass over entries stored under the old text.
    mInterpretations.insert(QStringLiteral("BMP interpretation"), Auto);
    mInterpretations.insert(QStringLiteral("TGA interpretation"), Auto);
    mInterpretations.insert(QStringLiteral("TIFF interpretation"), Auto);
}

FileFormatOptionsSettings::~FileFormatOptionsSettings() = default;

bool FileFormatOptionsSettings::operator==(const FileFormatOptionsSettings& other) const
{
    return mInterpretations == other.mInterpretations;
}

void FileFormatOptionsSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    for (auto it = mInterpretations.constBegin(); it != mInterpretations.constEnd(); ++it) {
        // Append is needed here: a find-or-create call would return the first item on each pass
        // and leave a single entry holding the last mode.
        QDomElement item = xml::Append(element, "item");
        xml::WriteText(item, "name", it.key());
        xml::WriteKey(item, "mode", InterpretationTables().keys, it.value());
    }
}

void FileFormatOptionsSettings::FromXml(const QDomElement& element, const FileFormatOptionsSettings& defaults)
{
    mInterpretations = defaults.mInterpretations;
    if (element.isNull())
        return;
    for (QDomElement item = element.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        const QDomElement name = xml::Child(item, "name");
        if (name.isNull() || xml::Child(item, "mode").isNull())
            continue;
        // The lookup uses find because operator[] would insert unknown names. Non-const find also
        // detaches the map from the one shared with defaults, so writing through entry.value()
        // changes this record alone. If a name occurs twice, the later item wins.
        const auto entry = mInterpretations.find(QemCore::xmlNodeText(name, QString()));
        if (entry != mInterpretations.end())
            xml::ReadKey(item, "mode", InterpretationTables().keys, Auto, entry.value());
    }
}

// --- NamePathOptionsSettings -------------------------------------------------------

const QemCore::NameTable& NamePathOptionsSettings::TokenNames()
{
    static const QemCore::NameTable table{
        {0, "RESOLUTION"}, {1, "FORMATSHORT"}, {2, "FORMATLONG"},  {3, "FRAMERATE"}, {4, "DATE"},  {5, "DATE_SHORT"},
        {6, "DATE_GER"},   {7, "SERVERIP"},    {8, "CHANNELNAME"}, {9, "TIME"},      {10, "TIMEEX"},
    };
    return table;
}

NamePathOptionsSettings::NamePathOptionsSettings()
    : mActualOption(4), mPrefixActive(false), mPostfixActive(false)
{
}

NamePathOptionsSettings::~NamePathOptionsSettings() = default;

bool NamePathOptionsSettings::operator==(const NamePathOptionsSettings& other) const
{
    return mActualOption == other.mActualOption && mPrefix == other.mPrefix && mPostfix == other.mPostfix &&
           mPrefixActive == other.mPrefixActive && mPostfixActive == other.mPostfixActive;
}

void NamePathOptionsSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteKey(element, "actualoption", TokenNames(), mActualOption);
    // Both texts are written even while their flags are off, so a prefix that is switched off
    // survives saving.
    xml::WriteText(element, "prefix", mPrefix);
    xml::WriteText(element, "postfix", mPostfix);
    xml::WriteBool(element, "prefixactive", mPrefixActive);
    xml::WriteBool(element, "postfixactive", mPostfixActive);
}

void NamePathOptionsSettings::FromXml(const QDomElement& element, const NamePathOptionsSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    // The fallback is the fixed token 4, DATE: an unknown text selects it even where the defaults
    // hold another token.
    xml::ReadKey(element, "actualoption", TokenNames(), 4, mActualOption);
    xml::ReadText(element, "prefix", mPrefix);
    xml::ReadText(element, "postfix", mPostfix);
    xml::ReadBool(element, "prefixactive", mPrefixActive);
    xml::ReadBool(element, "postfixactive", mPostfixActive);
}

// --- NamePathOptionsData ------------------------------------------------------------

NamePathOptionsData::NamePathOptionsData(const NamePathOptionsSettings& settings)
    : mPrefix(settings.mPrefixActive ? settings.mPrefix : QString()),
      mPostfix(settings.mPostfixActive ? settings.mPostfix : QString())
{
}

NamePathOptionsData::~NamePathOptionsData() = default;

QString NamePathOptionsData::BuildName(const QString& name) const
{
    QString result = mPrefix + name + mPostfix;
    // The closing bracket is part of the match, so DATE does not match inside DATE_SHORT. The
    // replacements run one after another over the joined text, so a value that itself contains a
    // later token in brackets is expanded too.
    for (auto it = mTokens.constBegin(); it != mTokens.constEnd(); ++it)
        result.replace(QLatin1Char('<') + it.key() + QLatin1Char('>'), it.value(), Qt::CaseSensitive);
    static const QString kStripped = QStringLiteral("\\/:*?'|%<>\"");
    QString cleaned;
    cleaned.reserve(result.size());
    // Filtering has to follow the replacement, because the set holds the angle brackets that mark
    // tokens. If the joined text has become 10:30_clip, the result is 1030_clip. A token without a
    // value loses just its brackets and stays as plain text.
    for (const QChar c : result)
        if (!kStripped.contains(c))
            cleaned += c;
    return cleaned;
}

// --- StorageCapacitySettings ----------------------------------------------------------

const NameTables& StorageCapacitySettings::ModeTables()
{
    static const NameTables tables =
        MakeNameTables({{Percent, "percent", "%"}, {Gib, "gib", "GiB"}, {Tib, "tib", "TiB"}});
    return tables;
}

StorageCapacitySettings::StorageCapacitySettings()
    : mStorageCapacityPercent(90.0), mStorageCapacityGib(1.0), mStorageCapacityMode(Percent),
      mWarningLevelPercent(85.0), mWarningLevelGib(1.0), mWarningLevelMode(Percent)
{
}

StorageCapacitySettings::~StorageCapacitySettings() = default;

bool StorageCapacitySettings::operator==(const StorageCapacitySettings& other) const
{
    // The doubles are compared exactly, while the XML keeps six significant digits: 85.1234567 is
    // written as 85.1235, so the record read back is unequal to the saved one.
    return mStorageCapacityPercent == other.mStorageCapacityPercent &&
           mStorageCapacityGib == other.mStorageCapacityGib && mStorageCapacityMode == other.mStorageCapacityMode &&
           mWarningLevelPercent == other.mWarningLevelPercent && mWarningLevelGib == other.mWarningLevelGib &&
           mWarningLevelMode == other.mWarningLevelMode;
}

void StorageCapacitySettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteText(element, "storagecapacitypercent", xml::GeneralText(mStorageCapacityPercent));
    xml::WriteText(element, "storagecapacitygib", xml::GeneralText(mStorageCapacityGib));
    xml::WriteKey(element, "storagecapacitymode", ModeTables().keys, mStorageCapacityMode);
    xml::WriteText(element, "warninglevelpercent", xml::GeneralText(mWarningLevelPercent));
    xml::WriteText(element, "warninglevelgib", xml::GeneralText(mWarningLevelGib));
    xml::WriteKey(element, "warninglevelmode", ModeTables().keys, mWarningLevelMode);
}

void StorageCapacitySettings::FromXml(const QDomElement& element, const StorageCapacitySettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    // The fallback 0.0 replaces the default when the text is unreadable: with abc the threshold
    // becomes 0, not the 90 of a default record.
    xml::ReadDouble(element, "storagecapacitypercent", mStorageCapacityPercent, 0.0);
    xml::ReadDouble(element, "storagecapacitygib", mStorageCapacityGib, 0.0);
    xml::ReadKey(element, "storagecapacitymode", ModeTables().keys, Percent, mStorageCapacityMode);
    xml::ReadDouble(element, "warninglevelpercent", mWarningLevelPercent, 0.0);
    xml::ReadDouble(element, "warninglevelgib", mWarningLevelGib, 0.0);
    xml::ReadKey(element, "warninglevelmode", ModeTables().keys, Percent, mWarningLevelMode);
}

}  // namespace bc
