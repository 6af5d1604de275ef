// The repository of discovered services: an observer of the discovery client
// that turns every wanted Hello, ProbeMatch and ResolveMatch into a service
// specification made by the program, tells new, changed and known services
// apart, removes services on Bye and reports each change.
#pragma once

#include "qemwsdd/qemwsdd/IWSDDClientObserver.h"
#include "qemwsdd/qemwsdd/ScoutlinkExport.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace QemWsdd {

// One discovered service as the program models it.
class QEMWSDD_EXPORT IWebServiceSpecification {
public:
    IWebServiceSpecification() = default;
    IWebServiceSpecification(const IWebServiceSpecification&) = default;
    IWebServiceSpecification& operator=(const IWebServiceSpecification&) = default;
    virtual ~IWebServiceSpecification() = default;

    // Both describe the same service, whatever its current content.
    virtual bool IsEqual(const IWebServiceSpecification& other) const = 0;
    // The other (already equal) one also carries the same content.
    virtual bool IsIdentical(const IWebServiceSpecification& other) const = 0;
};

typedef std::shared_ptr<IWebServiceSpecification> WebServiceSpecificationPtr;

class QEMWSDD_EXPORT WebServiceRepository : public IWSDDClientObserver {
public:
    WebServiceRepository();
    // Releases the services without notifications.
    ~WebServiceRepository() override;

    void OnHello(const char* endpointAddress, const TypeList& types, const char* scopes,
                 std::uint32_t metadataVersion, const char* transportAddresses) override;
    void OnBye(const char* endpointAddress, const TypeList& types, const char* scopes,
               std::uint32_t metadataVersion, const char* transportAddresses) override;
    void OnProbeMatch(const IWSDDProbeMatches& matches, const char* messageId) override;
    void OnResolveMatch(const char* endpointAddress, const TypeList& types, const char* scopes,
                        std::uint32_t metadataVersion, const char* transportAddresses) override;

    unsigned GetServiceCount() const;
    // Copy of the list, in order of addition (a changed service moves last).
    std::list<WebServiceSpecificationPtr> GetAllServices() const;
    // The stored service equal to specification; null when none (or null given).
    WebServiceSpecificationPtr FindEqual(const WebServiceSpecificationPtr& specification) const;

protected:
    // A new specification (owned by the repository from then on), or null to
    // ignore the announcement. Called without the repository lock.
    virtual IWebServiceSpecification* CreateSpecification(const char* endpointAddress, const TypeList& types,
                                                          const char* scopes, std::uint32_t metadataVersion,
                                                          const char* transportAddresses) = 0;
    // Change reports, called with the repository lock held (it is recursive:
    // the accessors above and Clear may be called from inside).
    virtual void OnServiceAdded(const WebServiceSpecificationPtr& service) = 0;
    virtual void OnServiceChanged(const WebServiceSpecificationPtr& service) = 0;
    virtual void OnServiceRemoved(const WebServiceSpecificationPtr& service) = 0;
    // Whether services with these types interest the program. Called without
    // the repository lock.
    virtual bool IsWantedService(const TypeList& types, const char* scopes) = 0;

    // Removes every service, reporting each stored one in list order.
    void Clear();

private:
    // CreateSpecification, then HandleNewService unless it gave null.
    void TakeService(const char* endpointAddress, const TypeList& types, const char* scopes,
                     std::uint32_t metadataVersion, const char* transportAddresses);
    void HandleNewService(WebServiceSpecificationPtr specification);

    mutable std::recursive_mutex mMutex;
    std::list<WebServiceSpecificationPtr> mServices;
};

}  // namespace QemWsdd
