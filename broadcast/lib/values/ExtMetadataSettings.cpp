/*
 * Keeps, per file format type name, a list of tagged metadata items and the tag of the default
 * input. The constructor builds this map from a server's formats, Merge overlays user entries
 * without adding formats or items, and ToXml and FromXml carry the map through XML. Tags are
 * stored there as names, so the two tag helpers have to mirror each other, with an empty text
 * standing for no tag.
 */
#include "broadcast/lib/values/ExtMetadataSettings.h"

#include "omek/io/FileFormatCapability.h"
#include "omek/io/OmekFileFormat.h"
#include "qemcore/MetadataTags.h"
#include "qemcore/XmlText.h"

namespace bc {

namespace xml = settingsxml;

namespace {

QString TagText(std::int32_t tag)
{
    return QString::fromStdString(QemCore::MetadataTagName(tag));
}

// The tag of element's text. An empty text is the written form of "no tag";
// a name the table does not hold is 0 (logged).
std::int32_t TagOf(const QDomElement& element)
{
    const QString text = QemCore::xmlNodeText(element, QString());
    if (text.isEmpty())
        return ExtMetadataSettings::kNoTag;
    const std::int32_t tag = QemCore::MetadataItemOfTagName(text.toStdString(), 0);
    if (tag == 0)
        xml::LogUnreadable(element, text, "not a tag name, 0 is taken");
    return tag;
}

// Both bounds are included: for AMTMXF, 140 and 143 are hidden while 139 and 144 stay visible.
// This sets only the starting visibility, which Merge overwrites with that of a matching user
// item.
bool HiddenInTemplate(const QString& typeName, std::int32_t tag)
{
    return typeName == QLatin1String("AMTMXF") && tag >= 140 && tag <= 143;
}

}  // namespace

ExtMetadataSettings::ExtMetadataSettings(const OmekFileFormatStorage& formats)
{
    for (const std::shared_ptr<OmekFileFormat>& format : formats) {
        if (!format)
            continue;
        Omek::FileFormatCapabilityGeneric* capability = format->capability;
        const std::int32_t defaultTag = capability ? capability->GetDefaultTapeNameTag() : kNoTag;
        // A capability whose default tag is 0 or 168 drops the whole format, while 167 is kept as
        // no default input. A format without a capability passes with 167 and gets no items.
        if (capability && (defaultTag < 1 || defaultTag > kNoTag))
            continue;
        const char* name = OmekFileFormat::GetTypeName(format.get());
        const QString typeName = QString::fromUtf8(name ? name : "");
        ExtMetadataFormat entry;
        entry.mDefaultInput = defaultTag;
        entry.mEnabled = true;
        if (capability) {
            for (const std::int32_t tag : capability->GetTags()) {
                ExtMetadataItem item;
                item.mTag = tag;
                item.mVisible = !HiddenInTemplate(typeName, tag);
                entry.mItems.append(item);
            }
        }
        // insert replaces, so of two formats with one type name the later stays.
        mFormats.insert(typeName, entry);
    }
}

void ExtMetadataSettings::Merge(const ExtMetadataSettings& user)
{
    for (auto userEntry = user.mFormats.cbegin(); userEntry != user.mFormats.cend(); ++userEntry) {
        const auto found = mFormats.find(userEntry.key());
        if (found == mFormats.end())
            continue;
        // The non-const find has already detached the map, so this reference stays valid while
        // FindItem searches the same map below.
        ExtMetadataFormat& target = found.value();
        // Cleared first, so a user entry without items ends with no default input, even if it
        // names a tag.
        target.mDefaultInput = kNoTag;
        for (const ExtMetadataItem& userItem : userEntry.value().mItems) {
            if (ExtMetadataItem* item = FindItem(userEntry.key(), userItem.mTag))
                *item = userItem;
            // The test looks at the user's items, not the template's. A user default of 150 is
            // taken when an item tagged 150 comes by; with only 139 and 140 in the list, kNoTag
            // remains.
            if (userItem.mTag == userEntry.value().mDefaultInput || userEntry.value().mDefaultInput == kNoTag)
                target.mDefaultInput = userEntry.value().mDefaultInput;
        }
    }
}

const ExtMetadataItem* ExtMetadataSettings::FindItem(const QString& typeName, std::int32_t tag) const
{
    const auto found = mFormats.constFind(typeName);
    if (found == mFormats.constEnd())
        return nullptr;
    for (const ExtMetadataItem& item : found.value().mItems)
        if (item.mTag == tag)
            return &item;
    return nullptr;
}

ExtMetadataItem* ExtMetadataSettings::FindItem(const QString& typeName, std::int32_t tag)
{
    const auto found = mFormats.find(typeName);
    if (found == mFormats.end())
        return nullptr;
    for (ExtMetadataItem& item : found.value().mItems)
        if (item.mTag == tag)
            return &item;
    return nullptr;
}

void ExtMetadataSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    // QMap iterates in key order, so formats are written sorted by type name, while items keep
    // their list order.
    for (auto entry = mFormats.cbegin(); entry != mFormats.cend(); ++entry) {
        QDomElement format = xml::Append(element, "fileformat");
        format.setAttribute(QStringLiteral("type"), entry.key());
        QDomElement defaultInput = xml::Append(format, "defaultinput");
        defaultInput.setAttribute(QStringLiteral("enabled"), xml::BoolText(entry.value().mEnabled));
        QemCore::xmlSetNodeText(defaultInput, TagText(entry.value().mDefaultInput));
        for (const ExtMetadataItem& item : entry.value().mItems) {
            QDomElement meta = xml::Append(format, "extmeta");
            QDomElement type = xml::Append(meta, "type");
            QemCore::xmlSetNodeText(type, TagText(item.mTag));
            QDomElement value = xml::Append(meta, "value");
            QemCore::xmlSetNodeText(value, item.mValue);
            QDomElement visible = xml::Append(meta, "visible");
            QemCore::xmlSetNodeText(visible, xml::BoolText(item.mVisible));
        }
    }
}

void ExtMetadataSettings::FromXml(const QDomElement& element, const ExtMetadataSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    for (QDomElement format = element.firstChildElement(QStringLiteral("fileformat")); !format.isNull();
         format = format.nextSiblingElement(QStringLiteral("fileformat"))) {
        // Built from scratch, so no item or flag of the defaults' entry for this type carries
        // over. Unlike Merge, reading also adds formats the defaults lack.
        ExtMetadataFormat entry;
        const QDomElement defaultInput = xml::Child(format, "defaultinput");
        // Without the element there is no default input field at all (0).
        entry.mDefaultInput = defaultInput.isNull() ? 0 : TagOf(defaultInput);
        // A null element returns an empty attribute, so a missing "defaultinput" also reads as
        // disabled.
        entry.mEnabled = defaultInput.attribute(QStringLiteral("enabled")) == QLatin1String("true");
        for (QDomElement meta = format.firstChildElement(QStringLiteral("extmeta")); !meta.isNull();
             meta = meta.nextSiblingElement(QStringLiteral("extmeta"))) {
            ExtMetadataItem item;
            const QDomElement type = xml::Child(meta, "type");
            item.mTag = type.isNull() ? kNoTag : TagOf(type);
            item.mValue = QemCore::xmlNodeText(xml::Child(meta, "value"), QString()).left(kMaxValueLength);
            const QDomElement visible = xml::Child(meta, "visible");
            // An absent element means visible, but a present one needs the exact text "true", so
            // "1" hides the item.
            item.mVisible = visible.isNull() || QemCore::xmlNodeText(visible, QString()) == QLatin1String("true");
            entry.mItems.append(item);
        }
        mFormats.insert(format.attribute(QStringLiteral("type")), entry);
    }
}

}  // namespace bc
