/*
 * Turns discovery notifications into a list of service records and reports each addition, change
 * and removal through the OnService hooks. Hello and ProbeMatch data pass the IsWantedService
 * filter first, while ResolveMatch data skips it; all three then go through TakeService to
 * HandleNewService, which compares the new record with the stored ones. A Bye takes the opposite
 * path and removes the equal record. One recursive mutex guards the list and stays locked during
 * the hooks, so a hook may call back into the repository on its own thread, but a slow one holds
 * up other threads.
 */
#include "qemwsdd/qemwsdd/WebServiceRepository.h"

namespace QemWsdd {

WebServiceRepository::WebServiceRepository() = default;

// Records still stored are dropped here without OnServiceRemoved; Clear is what reports them.
WebServiceRepository::~WebServiceRepository() = default;

unsigned WebServiceRepository::GetServiceCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return static_cast<unsigned>(mServices.size());
}

std::list<WebServiceSpecificationPtr> WebServiceRepository::GetAllServices() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The caller gets a copy of the list made under the lock and can walk it freely, but the
    // records in it are shared with the repository.
    return mServices;
}

WebServiceSpecificationPtr WebServiceRepository::FindEqual(const WebServiceSpecificationPtr& specification) const
{
    if (!specification)
        return WebServiceSpecificationPtr();
    // HandleNewService and OnBye already hold this mutex when they call in, so a non-recursive one
    // would deadlock here.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    for (const WebServiceSpecificationPtr& stored : mServices)
        if (specification->IsEqual(*stored))
            return stored;
    return WebServiceSpecificationPtr();
}

void WebServiceRepository::HandleNewService(WebServiceSpecificationPtr specification)
{
    // Held from the search to the update; otherwise two threads could both miss the same service
    // and add it twice.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const WebServiceSpecificationPtr stored = FindEqual(specification);
    if (!stored) {
        mServices.push_back(specification);
        OnServiceAdded(specification);
        return;
    }
    if (specification->IsIdentical(*stored))
        return;  // nothing about the service has changed
    // The new record replaces the old one and moves to the end: with A and B stored, a changed A
    // leaves B, A.
    mServices.remove(stored);
    mServices.push_back(specification);
    OnServiceChanged(specification);
}

void WebServiceRepository::TakeService(const char* endpointAddress, const TypeList& types, const char* scopes,
                                       std::uint32_t metadataVersion, const char* transportAddresses)
{
    IWebServiceSpecification* created =
        CreateSpecification(endpointAddress, types, scopes, metadataVersion, transportAddresses);
    // A null result means there is nothing to store. Otherwise the shared pointer takes ownership
    // of the raw one at once.
    if (created)
        HandleNewService(WebServiceSpecificationPtr(created));
}

void WebServiceRepository::OnHello(const char* endpointAddress, const TypeList& types, const char* scopes,
                                   std::uint32_t metadataVersion, const char* transportAddresses)
{
    if (IsWantedService(types, scopes))
        TakeService(endpointAddress, types, scopes, metadataVersion, transportAddresses);
}

void WebServiceRepository::OnProbeMatch(const IWSDDProbeMatches& matches, const char* /*messageId*/)
{
    const unsigned count = matches.GetMatchCount();
    for (unsigned i = 0; i < count; ++i) {
        // The pointers filled in here refer to the received message, which is released once it has
        // been handled.
        ProbeMatchInfo match;
        if (!matches.GetMatch(i, match))
            continue;
        // A match carries its types as one string, whereas the other notifications arrive with the
        // list already split.
        const TypeList types = SplitQNames(match.mpTypes);
        if (IsWantedService(types, match.mpScopes))
            TakeService(match.mpEndpointAddress, types, match.mpScopes, match.mMetadataVersion,
                        match.mpTransportAddresses);
    }
}

void WebServiceRepository::OnResolveMatch(const char* endpointAddress, const TypeList& types, const char* scopes,
                                          std::uint32_t metadataVersion, const char* transportAddresses)
{
    // A service the program chose to resolve is always taken.
    TakeService(endpointAddress, types, scopes, metadataVersion, transportAddresses);
}

void WebServiceRepository::OnBye(const char* endpointAddress, const TypeList& types, const char* scopes,
                                 std::uint32_t metadataVersion, const char* transportAddresses)
{
    // This record serves as the search key for IsEqual. No filter is needed, since a service that
    // was never stored is simply not found.
    IWebServiceSpecification* created =
        CreateSpecification(endpointAddress, types, scopes, metadataVersion, transportAddresses);
    if (!created)
        return;
    const WebServiceSpecificationPtr bye(created);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const WebServiceSpecificationPtr stored = FindEqual(bye);
    if (!stored)
        return;
    mServices.remove(stored);
    // Reported with the record built from the Bye; the two are equal.
    OnServiceRemoved(bye);
}

void WebServiceRepository::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The front is read afresh on each pass and removed before its hook runs, so a hook may alter
    // the list; with three records, the hooks see counts of 2, 1 and 0.
    while (!mServices.empty()) {
        const WebServiceSpecificationPtr stored = mServices.front();
        mServices.pop_front();
        OnServiceRemoved(stored);
    }
}

}  // namespace QemWsdd
