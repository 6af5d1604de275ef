/*
 * Holds a running order as a tree of stories and items, with validation, durations and the
 * extension documents that carry the loop, ready-to-air and clip values. Validation, durations and
 * element counts run down the tree and are combined on the way back. Payloads are QDomDocument
 * handles onto shared trees, so copying a list does not copy its XML; BuildExtensions detaches its
 * document for that reason. In a derived class BuildExtensions calls the base first, while
 * ReadExtensions calls it last, because the base removes the entry that the derived class still
 * has to read.
 */
#include "broadcast/lib/values/MosRunningOrder.h"

#include "platform/qemlog/QemLog.h"

#include <QDomElement>
#include <QDomText>

#include <set>

namespace mos {
namespace {

const char kModule[] = "MOS";

// The prefix is part of these names and they are compared as plain tag text, so a document that
// binds the same namespace to another prefix is not recognised.
const QString kExtensionsTag = QStringLiteral("qem:extensions");
const QString kSettingsTag = QStringLiteral("qem:settings");
const QString kInfosTag = QStringLiteral("qem:infos");
const QString kLoopTag = QStringLiteral("qem:loop");
const QString kReadyToAirTag = QStringLiteral("qem:readyToAir");
const QString kFirstSourceTcTag = QStringLiteral("qem:firstSourceTC");
const QString kClipFrameCountTag = QStringLiteral("qem:clipFrameCount");
const QString kPathBackupTag = QStringLiteral("qem:pathbackup");
const QString kNamespaceAttribute = QStringLiteral("xmlns:qem");

const QString kOutOfRange = QStringLiteral("A string is too long or another value is out of range.");

// 2^32 - 1, the largest unsigned 32-bit value, held in 64 bits so that larger and negative input
// can be compared and refused.
constexpr std::int64_t kMaxMosLong = 4294967295LL;

bool TooLong(const QString& text)
{
    return text.size() > MosBase::MaxTextLength;
}

bool InMosRange(std::int64_t value)
{
    return value >= 0 && value <= kMaxMosLong;
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The text of the first key child of the first group child of root; a null
// text when either is missing.
QString KeyText(const QDomElement& root, const QString& group, const QString& key, bool* groupFound)
{
    const QDomElement groupElement = root.firstChildElement(group);
    *groupFound = !groupElement.isNull();
    // A null group gives a null key element, so no check is needed in between. With the group
    // there and the key missing, the result is an empty text with groupFound true, which the
    // callers turn into false.
    const QDomElement keyElement = groupElement.firstChildElement(key);
    return keyElement.isNull() ? QString() : keyElement.text();
}

// The first payload handle of document in list becomes a deep copy of it.
void DetachDocument(ExtensionList& list, const QDomDocument& document)
{
    if (document.isNull())
        return;
    for (ExternalMetadata& entry : list) {
        for (QDomDocument& payload : entry.payload) {
            // Compares node identity, not content, so this finds the very tree the caller holds.
            if (payload == document) {
                payload = document.cloneNode(true).toDocument();
                return;
            }
        }
    }
}

// Works for items and for stories, whose GetDuration() does not return a negative number. That
// keeps INT64_MAX - sum from overflowing; at the top the sum stays at INT64_MAX instead of
// wrapping round.
template <class T>
std::int64_t PositiveSum(const QList<T>& list)
{
    std::int64_t sum = 0;
    for (const T& element : list) {
        const std::int64_t duration = element.GetDuration();
        // Each duration lies within 0 .. 2^32 - 1 when positive; the list
        // cannot hold enough of them to overflow, but stay safe anyway.
        sum = duration > INT64_MAX - sum ? INT64_MAX : sum + duration;
    }
    return sum > 0 ? sum : 0;
}

}  // namespace

const QMap<std::int32_t, QString>& TriggerMode()
{
    static const QMap<std::int32_t, QString> table{{TriggerUnknown, QStringLiteral("UNKNOWN")},
                                                   {TriggerManual, QStringLiteral("MANUAL")},
                                                   {TriggerTimed, QStringLiteral("TIMED")},
                                                   {TriggerChained, QStringLiteral("CHAINED")}};
    return table;
}

bool ExternalMetadata::operator==(const ExternalMetadata& other) const
{
    if (scope != other.scope || schema != other.schema || payload.size() != other.payload.size())
        return false;
    // QDomDocument compares as a handle: copies of one list are equal, but two documents parsed
    // from the same text are not. The size check above keeps the index within both lists.
    for (int i = 0; i < payload.size(); ++i)
        if (!(payload[i] == other.payload[i]))
            return false;
    return true;
}

// ---- MosBase

MosBase::MosBase(std::int32_t elementKind) : kind(elementKind), trigger(TriggerManual), loop(false)
{
    MosBase::Reset();
}

MosBase::~MosBase() = default;

const QString& MosBase::NamespaceUri()
{
    static const QString uri = QStringLiteral("urn:qem:mos:extensions");
    return uri;
}

void MosBase::Reset()
{
    id.clear();
    slug.clear();
    trigger = TriggerManual;
    extensions.clear();
    loop = false;
}

bool MosBase::IsValid() const
{
    return !id.isEmpty() && !TooLong(id) && !TooLong(slug);
}

std::int64_t MosBase::GetDuration() const
{
    return 0;
}

QString MosBase::GetObjectPath() const
{
    return QString();
}

std::int64_t MosBase::GetStart() const
{
    return -1;
}

std::int32_t MosBase::GetElementCount() const
{
    return 1;
}

bool MosBase::BaseEquals(const MosBase& other) const
{
    return kind == other.kind && id == other.id && slug == other.slug && trigger == other.trigger &&
           loop == other.loop && extensions == other.extensions;
}

// Although the list is const, the namespace attribute is set on the document found, since the
// handle leads to the shared tree. The result is a handle as well: what a caller writes through it
// appears in the list.
QDomDocument MosBase::FindExtensionDocument(const ExtensionList& list, const QString& rootTag)
{
    for (const ExternalMetadata& entry : list) {
        for (const QDomDocument& document : entry.payload) {
            QDomElement root = document.firstChildElement();
            if (!root.isNull() && root.tagName() == rootTag) {
                root.setAttribute(kNamespaceAttribute, NamespaceUri());
                return document;
            }
        }
    }
    return QDomDocument();
}

QDomDocument MosBase::GetExtensionDocument(ExtensionList& list, bool create, const QString& rootTag)
{
    QDomDocument document = FindExtensionDocument(list, rootTag);
    if (!document.isNull() || !create)
        return document;
    document = QDomDocument();
    QDomElement root = document.createElement(rootTag);
    root.setAttribute(kNamespaceAttribute, NamespaceUri());
    document.appendChild(root);
    ExternalMetadata entry;
    entry.scope = 0;
    entry.schema = NamespaceUri();
    // The list and the returned handle share this tree, so values set after the return are in the
    // list too.
    entry.payload.append(document);
    list.append(entry);
    return document;
}

// Finds or makes the document, the group and the key in turn, leaving their other children alone.
// The loop flag, for example, ends up under qem:extensions, qem:settings, qem:loop as the text
// true or false. The tree is changed in place, so callers pass a list whose document is already a
// copy or new.
void MosBase::SetExtensionValue(ExtensionList& list, Group group, const QString& keyTag, const QString& value)
{
    QDomDocument document = GetExtensionDocument(list, true, kExtensionsTag);
    QDomElement root = document.documentElement();
    const QString& groupTag = group == GroupSettings ? kSettingsTag : kInfosTag;
    QDomElement groupElement = root.firstChildElement(groupTag);
    if (groupElement.isNull()) {
        groupElement = document.createElement(groupTag);
        root.appendChild(groupElement);
    }
    QDomElement key = groupElement.firstChildElement(keyTag);
    if (key.isNull()) {
        key = document.createElement(keyTag);
        groupElement.appendChild(key);
    }
    // The value replaces what the key held: a document that was not read
    // out first would otherwise carry both texts run together.
    while (!key.firstChild().isNull())
        key.removeChild(key.firstChild());
    key.appendChild(document.createTextNode(value));
}

QDomDocument MosBase::OwnExtensionDocument() const
{
    return FindExtensionDocument(extensions, kExtensionsTag);
}

// Derived classes add their own values to the returned list; by then its document is separate from
// the member's, so a second call starts from the same state.
ExtensionList MosBase::BuildExtensions() const
{
    ExtensionList list = extensions;
    // Payloads are shared handles: a document of ours still in the list is
    // written as a copy, so that this element's own document stays as it is.
    DetachDocument(list, OwnExtensionDocument());
    SetExtensionValue(list, GroupSettings, kLoopTag, BoolText(loop));
    return list;
}

// Call this after a derived class has read its values: an entry that starts with this document is
// taken out of extensions at the end, as BuildExtensions makes a new one from the fields. Without
// such a document nothing is removed and loop is false.
void MosBase::ReadExtensions()
{
    loop = false;
    const QDomDocument document = OwnExtensionDocument();
    if (document.isNull())
        return;
    bool found = false;
    const QString text = KeyText(document.documentElement(), kSettingsTag, kLoopTag, &found);
    // Exact comparison: True or 1 counts as false.
    if (found)
        loop = text == QLatin1String("true");
    for (int i = 0; i < extensions.size(); ++i) {
        const ExternalMetadata& entry = extensions[i];
        if (!entry.payload.isEmpty() && entry.payload.first().firstChildElement().tagName() == kExtensionsTag) {
            extensions.removeAt(i);
            // Ends the loop at once, since the removal leaves entry referring to an element that
            // is gone.
            break;
        }
    }
}

// ---- MosItem

MosItem::MosItem() : MosBase(KindItem)
{
    MosItem::Reset();
}

MosItem::~MosItem() = default;

void MosItem::Reset()
{
    objID.clear();
    mosID.clear();
    mosAbstract.clear();
    itemChannel.clear();
    macroIn.clear();
    macroOut.clear();
    itemEdDur = 0;
    itemEdStart = 0;
    itemUserTimingDur = 0;
    auxValue = 0;
    objPaths = ObjectPaths();
    // -1 means no count, which keeps 0 usable as a real one.
    clipFrameCount = -1;
    clipFirstTc.clear();
}

bool MosItem::IsValid() const
{
    return MosBase::IsValid() && !TooLong(objID) && !TooLong(itemChannel) && !TooLong(macroIn) &&
           !TooLong(macroOut) && InMosRange(itemEdStart) && InMosRange(itemEdDur) && InMosRange(itemUserTimingDur);
}

std::int64_t MosItem::GetDuration() const
{
    return itemEdDur > 0 ? itemEdDur : 0;
}

QString MosItem::GetObjectPath() const
{
    return objPaths.essence.isEmpty() ? QString() : objPaths.essence.first().path;
}

std::int64_t MosItem::GetStart() const
{
    return itemEdStart;
}

ExtensionList MosItem::BuildExtensions() const
{
    ExtensionList list = MosBase::BuildExtensions();
    SetExtensionValue(list, GroupInfos, kFirstSourceTcTag, clipFirstTc);
    // No count is written as empty text, which ReadExtensions reads back as -1 without a warning;
    // a count of 1500 is written as 1500.
    SetExtensionValue(list, GroupInfos, kClipFrameCountTag,
                      clipFrameCount < 0 ? QString() : QString::number(clipFrameCount));
    return list;
}

void MosItem::ReadExtensions()
{
    clipFrameCount = -1;
    clipFirstTc.clear();
    const QDomDocument document = OwnExtensionDocument();
    const QDomElement infos = document.documentElement().firstChildElement(kInfosTag);
    if (!infos.isNull()) {
        const QDomElement count = infos.firstChildElement(kClipFrameCountTag);
        if (!count.isNull()) {
            bool ok = false;
            // ok is false for empty or non-numeric text. So 1500 is taken, -1 is taken as none,
            // and -7 or 12x is logged and leaves -1.
            const qlonglong value = count.text().toLongLong(&ok, 10);
            // -1 stands for none; a count below it is no count (it would be
            // written back as none).
            if (ok && value >= -1) {
                clipFrameCount = value;
            } else if (!count.text().isEmpty()) {
                const QByteArray line = QStringLiteral("Item '%1': the clip frame count '%2' is not a frame count; "
                                                       "the item keeps no count")
                                            .arg(id.left(MaxTextLength), count.text().left(64))
                                            .toUtf8();
                QEM_LOG(QemCore::LogWarning, 0, kModule, line.constData());
            }
        }
        clipFirstTc = infos.firstChildElement(kFirstSourceTcTag).text();
    }
    MosBase::ReadExtensions();
}

bool MosItem::IsPathBackupAvailable() const
{
    const QDomDocument document = FindExtensionDocument(extensions, kPathBackupTag);
    return !document.isNull() && document.hasChildNodes();
}

bool MosItem::operator==(const MosItem& other) const
{
    return BaseEquals(other) && objID == other.objID && mosID == other.mosID && mosAbstract == other.mosAbstract &&
           itemChannel == other.itemChannel && macroIn == other.macroIn && macroOut == other.macroOut &&
           itemEdDur == other.itemEdDur && itemEdStart == other.itemEdStart &&
           itemUserTimingDur == other.itemUserTimingDur && auxValue == other.auxValue &&
           objPaths == other.objPaths && clipFrameCount == other.clipFrameCount &&
           clipFirstTc == other.clipFirstTc;
}

// ---- MosStory

MosStory::MosStory() : MosBase(KindStory)
{
    MosStory::Reset();
}

MosStory::~MosStory() = default;

void MosStory::Reset()
{
    storyNum.clear();
    items.clear();
}

// Stops at the first problem and leaves its text in reason, or an empty one on success. The
// duplicate test comes before the item's own check, so of the ids A, B, A the third is reported as
// a duplicate even if it is also invalid.
bool MosStory::Validate(QString& reason) const
{
    reason.clear();
    if (!MosBase::IsValid() || TooLong(storyNum)) {
        reason = kOutOfRange;
        return false;
    }
    std::set<QString> seen;
    for (const MosItem& item : items) {
        if (seen.count(item.id)) {
            reason = QStringLiteral("Couldn't insert item(s): Duplicate item ID found.");
            return false;
        }
        if (!item.IsValid()) {
            reason = QStringLiteral("Item is invalid.");
            return false;
        }
        seen.insert(item.id);
    }
    return true;
}

bool MosStory::IsValid() const
{
    QString reason;
    return Validate(reason);
}

std::int64_t MosStory::GetDuration() const
{
    return PositiveSum(items);
}

std::int32_t MosStory::GetElementCount() const
{
    // The story itself counts too: three items give 4.
    return items.size() + 1;
}

bool MosStory::IsPathBackupAvailable() const
{
    for (const MosItem& item : items)
        if (!item.IsPathBackupAvailable())
            return false;
    // Reached with no items as well, so an empty story answers true.
    return true;
}

// Returns the first match. The reference leads into items and is good until that list changes;
// with no match it is the shared empty item, whose id is empty.
const MosItem& MosStory::FindItem(const QString& itemId) const
{
    for (const MosItem& item : items)
        if (item.id == itemId)
            return item;
    return EmptyItem();
}

bool MosStory::operator==(const MosStory& other) const
{
    return BaseEquals(other) && storyNum == other.storyNum && items == other.items;
}

// ---- MosRunningOrder

MosRunningOrder::MosRunningOrder() : MosBase(KindRunningOrder)
{
    MosRunningOrder::Reset();
}

MosRunningOrder::~MosRunningOrder() = default;

void MosRunningOrder::Reset()
{
    roChannel.clear();
    roEdStart = QDateTime();
    roEdDur = QTime();
    auxValue = 0;
    macroIn.clear();
    macroOut.clear();
    stories.clear();
    readyToAir = false;
}

bool MosRunningOrder::Validate(QString& reason) const
{
    reason.clear();
    if (!MosBase::IsValid() || TooLong(roChannel) || TooLong(macroIn) || TooLong(macroOut)) {
        reason = kOutOfRange;
        return false;
    }
    // The set holds story ids, so an item id has to be unique within its story but may occur again
    // in another one.
    std::set<QString> seen;
    for (const MosStory& story : stories) {
        if (seen.count(story.id)) {
            reason = QStringLiteral("Couldn't insert stories: Duplicate story ID found.");
            return false;
        }
        if (!story.Validate(reason))
            return false;
        seen.insert(story.id);
    }
    return true;
}

bool MosRunningOrder::IsValid() const
{
    QString reason;
    return Validate(reason);
}

std::int64_t MosRunningOrder::GetDuration() const
{
    return PositiveSum(stories);
}

std::int32_t MosRunningOrder::GetElementCount() const
{
    // One for the running order, then the stories: two of them with 3 and 2 items give 1 + 4 + 3 =
    // 8.
    std::int32_t count = 1;
    for (const MosStory& story : stories)
        count += story.GetElementCount();
    return count;
}

ExtensionList MosRunningOrder::BuildExtensions() const
{
    ExtensionList list = MosBase::BuildExtensions();
    // Goes into the same document as the loop flag, under the infos group instead of the settings
    // group.
    SetExtensionValue(list, GroupInfos, kReadyToAirTag, BoolText(readyToAir));
    return list;
}

void MosRunningOrder::ReadExtensions()
{
    readyToAir = false;
    const QDomDocument document = OwnExtensionDocument();
    bool found = false;
    const QString text = KeyText(document.documentElement(), kInfosTag, kReadyToAirTag, &found);
    if (found)
        readyToAir = text == QLatin1String("true");
    MosBase::ReadExtensions();
}

bool MosRunningOrder::IsPathBackupAvailable() const
{
    for (const MosStory& story : stories)
        if (!story.IsPathBackupAvailable())
            return false;
    return true;
}

const MosStory& MosRunningOrder::FindStory(const QString& storyId) const
{
    for (const MosStory& story : stories)
        if (story.id == storyId)
            return story;
    return EmptyStory();
}

bool MosRunningOrder::operator==(const MosRunningOrder& other) const
{
    return BaseEquals(other) && roChannel == other.roChannel && roEdStart == other.roEdStart &&
           roEdDur == other.roEdDur && auxValue == other.auxValue && macroIn == other.macroIn &&
           macroOut == other.macroOut && stories == other.stories && readyToAir == other.readyToAir;
}

const MosStory& EmptyStory()
{
    // Made at the first call and kept until the program ends, so the reference FindStory() returns
    // for no match does not depend on any list.
    static const MosStory story;
    return story;
}

const MosItem& EmptyItem()
{
    static const MosItem item;
    return item;
}

}  // namespace mos
