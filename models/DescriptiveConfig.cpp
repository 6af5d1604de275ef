#include "models/DescriptiveConfig.h"

#include "models/CommandDispatcher.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace QemCore {

namespace {

// Elements are found by name among the children of their parent, so the
// order of differently named children does not matter.
template <typename Visit>
void ForEachChild(const QDomElement& parent, const QString& name, Visit visit)
{
    for (QDomElement child = parent.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name)) {
        if (!visit(child))
            return;
    }
}

QDomElement DescriptiveSection(const QDomElement& parent)
{
    QDomElement found;
    ForEachChild(parent, QStringLiteral("section"), [&](const QDomElement& section) {
        if (section.attribute(QStringLiteral("name")) != QLatin1String("descriptive"))
            return true;
        found = section;
        return false;
    });
    return found;
}

std::int32_t FormatCode(const QString& format)
{
    static const struct {
        const char* name;
        std::int32_t code;
    } formats[] = {{"p2", DescriptiveFormatP2},
                   {"xdcam", DescriptiveFormatXdcam},
                   {"interplay", DescriptiveFormatInterplay},
                   {"as11", DescriptiveFormatAs11},
                   {"gfcam", DescriptiveFormatGfcam}};
    for (const auto& f : formats) {
        if (format == QLatin1String(f.name))
            return f.code;
    }
    return DescriptiveFormatUnknown;
}

bool FlagAttribute(const QDomElement& element, const char* name)
{
    return IsTrueText(element.attribute(QLatin1String(name)));
}

// Parses every child element of the name into a new object appended to list.
// The first failure stops: the message becomes the child's own message
// followed by the line made of chain and the child's attribute, and the list
// is emptied. A failed allocation gives allocationFailure.
template <typename T, typename Make, typename ParseOne>
bool ParseChildren(const QDomElement& parent, const char* name, QList<std::shared_ptr<T>>& list, QString& message,
                   const char* allocationFailure, const char* chain, const char* attribute, Make make,
                   ParseOne parse)
{
    bool ok = true;
    ForEachChild(parent, QLatin1String(name), [&](const QDomElement& child) {
        std::shared_ptr<T> object;
        try {
            object = make();
        } catch (const std::bad_alloc&) {
            message = QLatin1String(allocationFailure);
            list.clear();
            return ok = false;
        }
        if (!parse(*object, child)) {
            message = object->GetMessage() + QLatin1Char('\n') +
                      QString::fromLatin1(chain).arg(child.attribute(QLatin1String(attribute)));
            list.clear();
            return ok = false;
        }
        list.append(object);
        return true;
    });
    return ok;
}

}  // namespace

bool DescriptiveLocation::Parse(const QDomElement& element)
{
    if (element.tagName() != QLatin1String("location")) {
        mMessage = QStringLiteral("Descriptive Location element does not use tag 'location'.");
        return false;
    }
    mPosition = element.attribute(QStringLiteral("position"));
    mKey = element.attribute(QStringLiteral("key"));
    mGroup = element.attribute(QStringLiteral("group"));
    mAs11Header = element.attribute(QStringLiteral("as11header"));
    const QString format = element.attribute(QStringLiteral("format"));
    if (format.isEmpty()) {
        mMessage = QStringLiteral("When parsing descriptive Location: required attribute 'format' not set or empty.");
        return false;
    }
    mFormat = FormatCode(format);
    const bool needsPosition = mFormat == DescriptiveFormatP2 || mFormat == DescriptiveFormatXdcam ||
                               mFormat == DescriptiveFormatAs11;
    if (needsPosition && mPosition.isEmpty()) {
        mMessage = QStringLiteral("When parsing descriptive Location: required attribute 'position' missing for "
                                  "XDCAM/P2/AS-11 attribute.");
        return false;
    }
    if (mFormat == DescriptiveFormatInterplay && (mKey.isEmpty() || mGroup.isEmpty())) {
        mMessage = QStringLiteral("When parsing descriptive Location: required attribute 'key' or 'group' missing for "
                                  "INTERPLAY attribute.");
        return false;
    }
    return true;
}

bool DescriptiveAutofill::Parse(const QDomElement& element)
{
    if (element.tagName() != QLatin1String("autofill")) {
        mMessage = QStringLiteral("Descriptive Autofill element does not use tag 'autofill'.");
        return false;
    }
    const QString type = element.attribute(QStringLiteral("type"));
    mType = type == QLatin1String("datetime") ? TypeDateTime : TypeUnknown;
    if (mType == TypeUnknown) {
        mMessage = QStringLiteral("Descriptive Autofill element unknown type '%1'.").arg(type);
        return false;
    }
    const QString event = element.attribute(QStringLiteral("event"));
    mEvent = event == QLatin1String("create") ? EventCreate : event == QLatin1String("copy") ? EventCopy : EventUnknown;
    if (mEvent == EventUnknown) {
        mMessage = QStringLiteral("Descriptive Autofill element unknown event '%1'.").arg(event);
        return false;
    }
    mOptions = element.attribute(QStringLiteral("options"));
    if (mOptions.isEmpty())
        mOptions = QStringLiteral("yyyyMMddHHmmss");
    return true;
}

DescriptiveMetadataType::DescriptiveMetadataType(const DescriptiveContextList& contexts) : mContexts(contexts) {}

DescriptiveLocation DescriptiveMetadataType::GetLocation(std::int32_t format) const
{
    for (const DescriptiveLocation& location : mLocations) {
        if (location.GetFormat() == format)
            return location;
    }
    return DescriptiveLocation();
}

bool DescriptiveMetadataType::Parse(const QDomElement& element)
{
    if (element.tagName() != QLatin1String("meta")) {
        mMessage = QStringLiteral("Metadata element does not use tag 'meta'.");
        return false;
    }
    const QString elementId = element.attribute(QStringLiteral("id"));
    bool ok = true;
    ForEachChild(element, QStringLiteral("location"), [&](const QDomElement& child) {
        DescriptiveLocation location;
        if (!location.Parse(child)) {
            mMessage = location.GetMessage() +
                       QStringLiteral("\nCould not parse location element for metadata element with id '%1'.")
                           .arg(elementId);
            mLocations.clear();
            return ok = false;
        }
        // A location of a format outside the table is dropped silently.
        if (location.GetFormat() != DescriptiveFormatUnknown)
            mLocations.append(location);
        return true;
    });
    if (!ok)
        return false;
    ForEachChild(element, QStringLiteral("autofill"), [&](const QDomElement& child) {
        DescriptiveAutofill autofill;
        if (!autofill.Parse(child)) {
            mMessage = autofill.GetMessage() +
                       QStringLiteral("\nCould not parse autofill element for metadata element with id '%1'.")
                           .arg(elementId);
            mAutofills.clear();
            return ok = false;
        }
        mAutofills.append(autofill);
        return true;
    });
    if (!ok)
        return false;

    mId = elementId;
    if (mId.isEmpty()) {
        mMessage = QStringLiteral("Required attribute 'id' is not set or empty.");
        return false;
    }
    mEditable = FlagAttribute(element, "editable");
    mType = element.attribute(QStringLiteral("type"));
    // Only an editable item needs a type; the datatype of any other item, or
    // of one whose type attribute is set, is ignored.
    if (mEditable && mType.isEmpty() && !ParseDatatype(element.firstChildElement(QStringLiteral("datatype")))) {
        if (!mMessage.isEmpty())
            mMessage += QLatin1Char('\n');
        mMessage += QStringLiteral("No type set in neither 'type' attribute nor 'datatype' element.");
        return false;
    }
    ForEachChild(element, QStringLiteral("alias"), [&](const QDomElement& child) {
        const QString alias = child.text();
        if (alias.isEmpty()) {
            mMessage += QStringLiteral("\nAlias element for metadata element with id '%1' should not be empty.")
                            .arg(elementId);
            mAliases.clear();
            return ok = false;
        }
        mAliases.append(alias);
        return true;
    });
    if (!ok)
        return false;
    mForcedVisible = FlagAttribute(element, "forcedvisible");
    return true;
}

bool DescriptiveMetadataType::ParseDatatype(const QDomElement& element)
{
    if (element.isNull()) {
        mMessage = QStringLiteral("Datatype element does not exist.");
        return false;
    }
    if (element.tagName() != QLatin1String("datatype")) {
        mMessage = QStringLiteral("Datatype element does not use tag 'datatype'.");
        return false;
    }
    const QDomElement restriction = element.firstChildElement(QStringLiteral("restriction"));
    if (restriction.isNull()) {
        mMessage = QStringLiteral("Could not find child-element 'restriction'.");
        return false;
    }
    mType = restriction.attribute(QStringLiteral("base"));
    if (mType.isEmpty()) {
        mMessage = QStringLiteral("Required attribute 'base' not set or empty.");
        return false;
    }
    bool ok = true;
    ForEachChild(restriction, QStringLiteral("enumeration"), [&](const QDomElement& child) {
        const QString value = child.attribute(QStringLiteral("value"));
        if (value.isEmpty()) {
            mMessage = QStringLiteral("When parsing enum type: required attribute 'value' not set or empty.");
            mEnumerationValues.clear();
            return ok = false;
        }
        mEnumerationValues.append(value);
        return true;
    });
    return ok;
}

bool DescriptiveLayoutField::Parse(const QDomElement& element, const DescriptiveMetadataTypes& items)
{
    if (element.tagName() != QLatin1String("field")) {
        mMessage = QStringLiteral("Layout field element does not use tag 'field'.");
        return false;
    }
    mLabel = element.attribute(QStringLiteral("label"));
    if (mLabel.isEmpty()) {
        mMessage = QStringLiteral("No label/empty label set on field with metadata reference '%1'.")
                       .arg(element.attribute(QStringLiteral("metadataref")));
        return false;
    }
    mMultiline = FlagAttribute(element, "multiline");
    mMetadataReference = element.attribute(QStringLiteral("metadataref"));
    if (mMetadataReference.isEmpty()) {
        mMessage = QStringLiteral("No 'metadataref' attribute set or not filled.");
        return false;
    }
    std::shared_ptr<DescriptiveMetadataType> match;
    for (const auto& item : items) {
        if (!item || item->GetId() != mMetadataReference)
            continue;
        if (match) {
            mMessage = QStringLiteral("Metadata reference for 'metadataref' '%1' is not unique.").arg(mMetadataReference);
            return false;
        }
        match = item;
    }
    if (!match) {
        mMessage = QStringLiteral("Found no matching metadata entry for 'metadataref' '%1'.").arg(mMetadataReference);
        return false;
    }
    mMetadataType = match;
    return true;
}

bool DescriptiveLayoutGroup::Parse(const QDomElement& element, const DescriptiveMetadataTypes& items)
{
    if (element.tagName() != QLatin1String("group")) {
        mMessage = QStringLiteral("Layout group element does not use tag 'group'.");
        return false;
    }
    mLabel = element.attribute(QStringLiteral("label"));
    return ParseChildren(
        element, "field", mFields, mMessage, "Could not construct layout field.",
        "Could not parse layout field element with label '%1'.", "label",
        [] { return std::make_shared<DescriptiveLayoutField>(); },
        [&](DescriptiveLayoutField& field, const QDomElement& child) { return field.Parse(child, items); });
}

DescriptiveConfig::DescriptiveConfig(const QString& path, const QString& defaultPath,
                                     const DescriptiveContextList& contexts)
    : mPath(path), mDefaultPath(defaultPath), mContexts(contexts)
{
}

bool DescriptiveConfig::Load()
{
    QWriteLocker lock(&mLock);
    mMessage.clear();
    mLoaded = false;

    const bool primaryExists = QFileInfo::exists(mPath);
    QDomDocument document;
    if (!primaryExists) {
        mMessage = QStringLiteral("Metadata configuration file '%1' does not exist.").arg(mPath);
    } else if (ReadFile(mPath, document)) {
        mLoaded = ParseDocument(document);
        if (mLoaded)
            return true;
    }

    mMetadataTypes.clear();
    mLayoutGroups.clear();
    if (mDefaultPath.isEmpty())
        return false;
    if (!QFileInfo::exists(mDefaultPath)) {
        mMessage += QStringLiteral("\nMetadata default configuration file '%1' does not exist.").arg(mDefaultPath);
        return false;
    }
    QDomDocument fallback;
    if (!ReadFile(mDefaultPath, fallback))
        return false;
    if (!ParseDocument(fallback)) {
        mMetadataTypes.clear();
        mLayoutGroups.clear();
        return false;
    }
    mMessage += QStringLiteral("\nUsed metadata default configuration file '%1' instead.").arg(mDefaultPath);
    if (!primaryExists) {
        mLoaded = true;
        return true;
    }
    // A broken file is reported as a failure; the default file's items stay
    // readable.
    return false;
}

bool DescriptiveConfig::ReadFile(const QString& file, QDomDocument& document)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        mMessage = QStringLiteral("Could not open metadata configuration file '%1'.").arg(file);
        return false;
    }
    if (!document.setContent(&input, false)) {
        mMessage = QStringLiteral("Could not parse metadata configuration file '%1' as XML.").arg(file);
        return false;
    }
    return true;
}

bool DescriptiveConfig::ParseDocument(const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("metadata")) {
        mMessage = QStringLiteral("Root document element 'metadata' does not exit.");
        return false;
    }
    const QDomElement quildo = root.firstChildElement(QStringLiteral("quildo"));
    if (quildo.isNull()) {
        mMessage = QStringLiteral("Element 'quildo' not found.");
        return false;
    }
    const QDomElement data = quildo.firstChildElement(QStringLiteral("data"));
    if (data.isNull()) {
        mMessage = QStringLiteral("Element 'data' not found.");
        return false;
    }
    const QDomElement layout = quildo.firstChildElement(QStringLiteral("layout"));
    if (layout.isNull()) {
        mMessage = QStringLiteral("Element 'layout' not found.");
        return false;
    }
    return ParseData(data) && ParseLayout(layout);
}

bool DescriptiveConfig::ParseData(const QDomElement& data)
{
    if (data.tagName() != QLatin1String("data")) {
        mMessage = QStringLiteral("Data element does not use tag 'data'.");
        return false;
    }
    mMetadataTypes.clear();
    const QDomElement section = DescriptiveSection(data);
    if (section.isNull()) {
        mMessage = QStringLiteral("Parsing Metadata: Descriptive metadata section not found.");
        return false;
    }
    return ParseChildren(
        section, "meta", mMetadataTypes, mMessage,
        "Could not allocation shared pointer for descriptive metadata type.",
        "Could not parse descriptive meta element with id '%1'.", "id",
        [&] { return std::make_shared<DescriptiveMetadataType>(mContexts); },
        [](DescriptiveMetadataType& item, const QDomElement& child) { return item.Parse(child); });
}

bool DescriptiveConfig::ParseLayout(const QDomElement& layout)
{
    if (layout.tagName() != QLatin1String("layout")) {
        mMessage = QStringLiteral("Layout element does not use tag 'layout'.");
        return false;
    }
    mLayoutGroups.clear();
    const QDomElement section = DescriptiveSection(layout);
    if (section.isNull()) {
        mMessage = QStringLiteral("Parsing Layout: Descriptive metadata section not found.");
        return false;
    }
    return ParseChildren(
        section, "group", mLayoutGroups, mMessage, "Could not construct Layout group.",
        "Could not parse layout group element with label '%1'.", "label",
        [] { return std::make_shared<DescriptiveLayoutGroup>(); },
        [&](DescriptiveLayoutGroup& group, const QDomElement& child) { return group.Parse(child, mMetadataTypes); });
}

DescriptiveMetadataTypes DescriptiveConfig::GetMetadataTypes() const
{
    QReadLocker lock(&mLock);
    return mMetadataTypes;
}

DescriptiveLayoutGroups DescriptiveConfig::GetLayoutGroups() const
{
    QReadLocker lock(&mLock);
    return mLayoutGroups;
}

QString DescriptiveConfig::GetMessage() const
{
    QReadLocker lock(&mLock);
    return mMessage;
}

bool DescriptiveConfig::IsLoaded() const
{
    QReadLocker lock(&mLock);
    return mLoaded;
}

int CompareVariantValues(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return 0;
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong x = a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    if (aNumber && bNumber)
        return x < y ? -1 : x > y ? 1 : 0;
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}

}  // namespace QemCore
