// The value types of the content system that travel in queued Qt signals,
// and their registration with Qt's meta-type system at start-up.
#pragma once

#include "cms/browser/core/DataNode.h"
#include "omek/client/OmekServerServiceStatus.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <memory>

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
        Proxy = 9,
        Convert = 10,
        Search = 11,
        ShellCommand = 12,
        CreateMetaclip = 13,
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

// The trigger kinds of tasks.
class TaskEventType {
public:
    enum EventType : std::int32_t { Unknown = 0 };
    virtual ~TaskEventType() = default;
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
