// The value types of the content system that travel in queued Qt signals,
// and their registration with Qt's meta-type system at start-up.
#pragma once

#include "cms/browser/core/tree/DataNode.h"
#include "omek/client/OmekServerServiceStatus.h"

#include <QList>
#include <QPair>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <memory>

class QDomElement;

namespace cms {

class Marker;
class SegmentBunch;

// One hit of a marker search: the content and one of its markers.
struct MarkerContentPair {
    Content content;
    std::shared_ptr<Marker> marker;
};
using MarkerContentPairList = QList<MarkerContentPair>;

// The segments of a content, shared with whoever shows them.
using SegmentBunchPtr = std::shared_ptr<SegmentBunch>;

// One job type code and its name.
class JobType {
public:
    enum eJobType : std::int32_t {
        Unknown = 0,
        Copy = 1,
        Move = 2,
        Rename = 3,
        Defrag = 4,
        Delete = 5,
        Scan = 6,
        Folder = 7,
        MetaEdit = 8,
        Proxy = 10,
        Convert = 11,
        Search = 12,
        ShellCommand = 13,
        CreateMetaclip = 14,
        MountDevice = 15,
        ImportMetadata = 16,
        Sync = 17,
        RescanProxyWatchFolder = 18,
        DriveOperations = 19,
        Transform = 20,
        Refresh = 21,
    };

    explicit JobType(std::int32_t type = Unknown) : mType(type) {}
    virtual ~JobType() = default;
    virtual std::int32_t GetType() const { return mType; }
    virtual QString GetName() const { return GetName(mType); }
    static QString GetName(std::int32_t type);

private:
    std::int32_t mType;
};

// The trigger of a task: when it runs. The family lives in TaskTypes.h.
class TaskEventType {
public:
    enum EventType : std::int32_t {
        Unrecognised = 13,  // text not recognised; the text as read is kept for display
        Now = 100,
        Single = 101,
        Daily = 102,
        Weekly = 103,
        Monthly = 104,  // display only: never read, written as "<unknown>"
        CustomInterval = 105,
        FileNew = 200,
        FileChanged = 201,
    };
    enum TriggerType : std::int32_t { TypeUnknown = 0, TypeFile = 1, TypeTime = 2 };
    using KindChoices = QList<QPair<QString, std::int32_t>>;

    virtual ~TaskEventType() = default;
    virtual std::int32_t GetType() const = 0;
    QString GetTypeName() const;
    virtual QString GetDisplayText() const = 0;
    virtual TaskEventType* Clone() const = 0;
    virtual void Reset() = 0;
    virtual void GetKindChoices(KindChoices& choices) const;
    virtual void ToXml(QDomElement& element) const = 0;
    virtual void FromXml(const QDomElement& element) = 0;

    // The trigger an "event" element describes; null for any other element.
    static TaskEventType* Create(const QDomElement& element);
    void FromElement(const QDomElement& element);
    const QDomElement& Element() const;

protected:
    TaskEventType();
    TaskEventType(const TaskEventType& other);
    TaskEventType& operator=(const TaskEventType& other);

private:
    std::shared_ptr<QDomElement> mElement;
};

// Registers every value type of the content system under the names that
// queued connections use ("MutableContent", "Content", "ContentList", ...).
void RegisterContentMetaTypes();

}  // namespace cms

Q_DECLARE_METATYPE(cms::MarkerContentPairList)
Q_DECLARE_METATYPE(cms::SegmentBunchPtr)
Q_DECLARE_METATYPE(cms::OmekServerServiceStatus)
Q_DECLARE_METATYPE(cms::JobType::eJobType)
Q_DECLARE_METATYPE(cms::TaskEventType::EventType)
