// The registration of the content system's values with Qt's meta-type
// system, under the names that queued connections use.
#include "cms/browser/core/jobs/ContentMetaTypes.h"

#include "cms/P2P/Configuration.h"
#include "cms/P2P/NetworkThread.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/config/Notification.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataNode.h"
#include "qemcore/SortedSections.h"

namespace cms {

// Must run before the first queued emission that carries one of these types, because Qt looks up
// the argument types of a queued call by name in order to copy them. Each string therefore has to
// be spelled as the signal signatures spell the type, with or without the namespace. A repeated
// call does no harm: Qt returns the existing id for a name already registered with the same type.
void RegisterContentMetaTypes()
{
    qRegisterMetaType<MutableContent>("MutableContent");
    // An id that already exists for the qualified name is reused instead of registering the type a
    // second time.
    int contentId = QMetaType::type("cms::Content");
    if (contentId == QMetaType::UnknownType)
        contentId = qRegisterMetaType<Content>("cms::Content");
    // The short name becomes an alias of the same id, so signatures written either way carry one
    // and the same type.
    if (QMetaType::type("Content") == QMetaType::UnknownType)
        QMetaType::registerTypedef("Content", contentId);
    qRegisterMetaType<ContentFilter>("ContentFilter");
    qRegisterMetaType<ContentList>("ContentList");
    qRegisterMetaType<DataNodeInfo::eState>("DataNodeInfo::eState");
    qRegisterMetaType<SegmentBunchPtr>("SegmentBunchPtr");
    qRegisterMetaType<Security::Result>("Security::Result");
    qRegisterMetaType<OmekServerServiceStatus>("cms::OmekServerServiceStatus");
    qRegisterMetaType<MarkerContentPairList>("cms::MarkerContentPairList");
    qRegisterMetaType<QemCore::SortedSectionsList>("QemCore::SortedSectionsList");
    qRegisterMetaType<JobType::eJobType>("cms::JobType::eJobType");
    qRegisterMetaType<TaskEventType::EventType>("cms::TaskEventType::EventType");
    // The signatures of the peer network's values, and the notification.
    qRegisterMetaType<P2P::PeerDescription>("PeerDescription");
    qRegisterMetaType<P2P::Configuration>("Configuration");
    qRegisterMetaType<Notification>("Notification");
    qRegisterMetaType<QDomDocument>("QDomDocument");
    qRegisterMetaType<QDomElement>("QDomElement");
}

}  // namespace cms
