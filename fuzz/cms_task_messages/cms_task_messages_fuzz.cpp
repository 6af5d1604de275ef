// Task messages of peers: results become task records (with their jobs,
// triggers and extensions), which write themselves back without failing;
// results for a registered request arrive in its result list.
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/tasks/TaskRecords.h"
#include "cms/browser/core/jobs/TaskTypes.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <cstdlib>
#include <memory>

// Sends the parsed document down two paths. First a handler that already knows one request
// receives it as a peer's message; then each "task" child of the root is built into a record
// directly, whatever the handler made of it, and the record's parts write themselves to XML.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    cms::TaskHandler handler(0);
    {
        // The guard ends with this block, so the mutex is free again when ReceivedTask runs.
        QMutexLocker guard(&handler.Mutex());
        auto request = std::make_shared<cms::TaskRequest>();
        request->key = QStringLiteral("k");
        // These entries describe one request and must agree: three maps are keyed by its id "r",
        // while requestByKey leads from its key "k" back to that id.
        handler.requests.insert(QStringLiteral("r"), request);
        handler.requestByKey.insert(QStringLiteral("k"), QStringLiteral("r"));
        handler.statesById.insert(QStringLiteral("r"), std::make_shared<cms::TaskRequestState>());
        handler.results.insert(QStringLiteral("r"), std::make_shared<cms::TaskResultList>());
    }
    handler.ReceivedTask(cms::P2P::PeerDescription(), document);

    const QDomElement root = document.documentElement();
    QDomDocument out;
    QDomElement written = out.createElement(QStringLiteral("task"));
    out.appendChild(written);
    for (QDomElement task = root.firstChildElement(QStringLiteral("task")); !task.isNull();
         task = task.nextSiblingElement(QStringLiteral("task"))) {
        const cms::TaskBrowserEdition record(task);
        QDomElement job = out.createElement(QStringLiteral("job"));
        // A record may have no job or event, and its extension list may hold null entries, so each
        // pointer is tested before use.
        if (record.job)
            record.job->ToXml(job);
        QDomElement event = out.createElement(QStringLiteral("event"));
        if (record.event) {
            record.event->ToXml(event);
            (void)record.event->GetDisplayText();
        }
        for (const cms::TaskExtension::Ptr& extension : record.extensions)
            if (extension) {
                QDomElement element = out.createElement(QStringLiteral("extension"));
                extension->ToXml(element);
                (void)extension->GetDisplayText();
            }
    }
    return 0;
}
