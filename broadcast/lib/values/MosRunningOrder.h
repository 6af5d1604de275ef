// The MOS running-order model: a running order owns its stories, a story its
// items; all three are values that share the fields of every MOS element
// (id, slug, trigger mode, external metadata, loop flag).
//
// Values the MOS protocol has no element for (loop, ready to air, a clip's
// frame count and first source timecode) travel in the elements' external
// metadata as one document of our own whose element names carry the prefix
// "qem:". ReadExtensions takes them out of that document (and drops it);
// BuildExtensions puts them into a fresh one in a copy of the list.
//
// External-metadata payloads are DOM handles: copies of an element share the
// document trees, and comparison of payloads is by identity.
#pragma once

#include <QDateTime>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>

#include <cstdint>

namespace mos {

// Trigger-mode codes and their texts: 0 "UNKNOWN", 1 "MANUAL", 2 "TIMED",
// 3 "CHAINED".
enum TriggerCode : std::int32_t { TriggerUnknown = 0, TriggerManual = 1, TriggerTimed = 2, TriggerChained = 3 };
const QMap<std::int32_t, QString>& TriggerMode();

// One block of an element's external metadata.
struct ExternalMetadata {
    std::int32_t scope = 0;
    QString schema;
    QList<QDomDocument> payload;

    // Payload documents compare as handles: the same document object.
    bool operator==(const ExternalMetadata& other) const;
    bool operator!=(const ExternalMetadata& other) const { return !(*this == other); }
};
using ExtensionList = QList<ExternalMetadata>;

struct ObjectPath {
    QString path;
    QString techDesc;
    bool operator==(const ObjectPath& other) const { return path == other.path && techDesc == other.techDesc; }
};

struct ObjectPaths {
    QList<ObjectPath> essence;
    QList<ObjectPath> proxy;
    bool operator==(const ObjectPaths& other) const { return essence == other.essence && proxy == other.proxy; }
};

class MosBase {
public:
    enum Kind : std::int32_t { KindRunningOrder = 0, KindStory = 1, KindItem = 2 };
    // The two groups of our extension document.
    enum Group { GroupSettings, GroupInfos };
    // Longest id, slug and other limited text, in UTF-16 code units.
    enum { MaxTextLength = 128 };

    virtual ~MosBase();

    // id of 1 to 128 characters, slug of at most 128.
    virtual bool IsValid() const;
    virtual std::int64_t GetDuration() const;
    virtual QString GetObjectPath() const;
    virtual std::int64_t GetStart() const;
    // The elements of the tree below and including this one.
    virtual std::int32_t GetElementCount() const;
    // A copy of extensions with our values written into a new extension
    // document; this element is left unchanged.
    virtual ExtensionList BuildExtensions() const;
    // Our values out of the extension document (defaults without one); the
    // document's entry is then removed from extensions.
    virtual void ReadExtensions();
    virtual bool IsPathBackupAvailable() const = 0;
    // The fields this class declares; kind is never reset.
    virtual void Reset();

    // The first payload document whose root element is rootTag, given the
    // "xmlns:qem" attribute; a null document when none.
    static QDomDocument FindExtensionDocument(const ExtensionList& list, const QString& rootTag);
    // As FindExtensionDocument; with create, a missing document is made and
    // appended to list in an entry of its own.
    static QDomDocument GetExtensionDocument(ExtensionList& list, bool create, const QString& rootTag);
    // Appends value as text of the key element of group in the "qem:extensions"
    // document of list, making document, group and key as needed.
    static void SetExtensionValue(ExtensionList& list, Group group, const QString& keyTag, const QString& value);
    // The namespace of our extension elements and the schema of their entries.
    static const QString& NamespaceUri();

    std::int32_t kind;
    QString id;
    QString slug;
    std::int32_t trigger;
    ExtensionList extensions;
    bool loop;

protected:
    explicit MosBase(std::int32_t elementKind);
    MosBase(const MosBase&) = default;
    MosBase& operator=(const MosBase&) = default;

    bool BaseEquals(const MosBase& other) const;
    // The "qem:extensions" document of extensions, or a null document.
    QDomDocument OwnExtensionDocument() const;
};

class MosItem : public MosBase {
public:
    MosItem();
    MosItem(const MosItem&) = default;
    MosItem& operator=(const MosItem&) = default;
    ~MosItem() override;

    bool IsValid() const override;
    std::int64_t GetDuration() const override;
    QString GetObjectPath() const override;
    std::int64_t GetStart() const override;
    ExtensionList BuildExtensions() const override;
    void ReadExtensions() override;
    // A "qem:pathbackup" document with content is present.
    bool IsPathBackupAvailable() const override;
    void Reset() override;

    bool operator==(const MosItem& other) const;
    bool operator!=(const MosItem& other) const { return !(*this == other); }

    QString objID;
    QString mosID;
    QString mosAbstract;
    QString itemChannel;
    QString macroIn;
    QString macroOut;
    std::int64_t itemEdDur;  // valid 0 .. 4294967295, as the two below
    std::int64_t itemEdStart;
    std::int64_t itemUserTimingDur;
    std::int64_t auxValue;  // kept, copied and compared only
    ObjectPaths objPaths;
    std::int64_t clipFrameCount;  // -1: no count
    QString clipFirstTc;
};

class MosStory : public MosBase {
public:
    MosStory();
    MosStory(const MosStory&) = default;
    MosStory& operator=(const MosStory&) = default;
    ~MosStory() override;

    bool IsValid() const override;
    // reason: empty on success, else why the story is refused.
    bool Validate(QString& reason) const;
    std::int64_t GetDuration() const override;
    std::int32_t GetElementCount() const override;
    bool IsPathBackupAvailable() const override;
    void Reset() override;

    // The first item with that id (exact comparison), else the shared empty
    // item.
    const MosItem& FindItem(const QString& itemId) const;

    bool operator==(const MosStory& other) const;
    bool operator!=(const MosStory& other) const { return !(*this == other); }

    QString storyNum;
    QList<MosItem> items;
};

class MosRunningOrder : public MosBase {
public:
    MosRunningOrder();
    MosRunningOrder(const MosRunningOrder&) = default;
    MosRunningOrder& operator=(const MosRunningOrder&) = default;
    ~MosRunningOrder() override;

    bool IsValid() const override;
    bool Validate(QString& reason) const;
    std::int64_t GetDuration() const override;
    std::int32_t GetElementCount() const override;
    ExtensionList BuildExtensions() const override;
    void ReadExtensions() override;
    bool IsPathBackupAvailable() const override;
    void Reset() override;

    // The first story with that id (exact comparison), else the shared empty
    // story.
    const MosStory& FindStory(const QString& storyId) const;

    bool operator==(const MosRunningOrder& other) const;
    bool operator!=(const MosRunningOrder& other) const { return !(*this == other); }

    QString roChannel;
    QDateTime roEdStart;
    QTime roEdDur;
    std::int64_t auxValue;  // kept, copied and compared only
    QString macroIn;
    QString macroOut;
    QList<MosStory> stories;
    bool readyToAir;
};

// The shared empty elements that lookups answer when they find nothing.
const MosStory& EmptyStory();
const MosItem& EmptyItem();

}  // namespace mos
