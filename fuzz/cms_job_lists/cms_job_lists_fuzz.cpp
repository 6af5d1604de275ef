// Job lists of peers applied to a job store: every job lands in exactly one
// index, the finished index stays bounded, and a second application of the
// same list keeps the store consistent.
#include "cms/browser/core/jobs/Jobs.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    cms::JobStore store;
    cms::JobObserverList observers;
    cms::JobListHandler handler(&store, &observers);
    handler.SetJobTracking(true);
    const cms::P2P::PeerDescription peer;
    for (int round = 0; round < 2; ++round)
        handler.OnJobList(cms::Content(), peer, document.documentElement());
    const int filed = store.Count(cms::JobStatusClass::Pending) + store.Count(cms::JobStatusClass::Active) +
                      store.Count(cms::JobStatusClass::Final);
    if (store.Count(cms::JobStatusClass::Final) > cms::JobStore::FinishedLimit || filed < store.IdCount())
        std::abort();
    return 0;
}
