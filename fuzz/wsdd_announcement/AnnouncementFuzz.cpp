// A received WS-Discovery message: the bytes are served exactly as a
// datagram on a listening socket (gSOAP's parser, the WS-Discovery plug-in,
// the client's event callbacks) and reach a repository whose service records
// read the status entries of the Types and split the scopes.
#include "qemwsdd/qemwsdd/WSDDClientThread.h"
#include "qemwsdd/qemwsdd/WebServiceRepository.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using QemWsdd::QemTypesMaster;
using QemWsdd::TypeList;

class ServiceRecord : public QemWsdd::IWebServiceSpecification, public QemTypesMaster {
public:
    ServiceRecord(const char* endpoint, const TypeList& types, const char* scopes, const char* addresses)
        : mEndpoint(endpoint ? endpoint : ""),
          mTypes(types),
          mScopes(QemWsdd::SplitQNames(scopes)),
          mAddresses(QemWsdd::SplitQNames(addresses))
    {
        UpdateStatus();
        mName = GetServiceName() + GetDescriptionName() + GetStatusBlockedBy();
    }
    bool IsEqual(const IWebServiceSpecification& other) const override
    {
        return mEndpoint == static_cast<const ServiceRecord&>(other).mEndpoint;
    }
    bool IsIdentical(const IWebServiceSpecification& other) const override
    {
        const auto& o = static_cast<const ServiceRecord&>(other);
        return mTypes == o.mTypes && mAddresses == o.mAddresses;
    }
    const TypeList& GetTypeList() const override { return mTypes; }
    void SetTypeList(const TypeList& types) override { mTypes = types; }

private:
    std::string mEndpoint;
    TypeList mTypes, mScopes, mAddresses;
    std::string mName;
};

class Repository : public QemWsdd::WebServiceRepository {
public:
    void OnClientStarted() override {}
    void OnClientStopping() override {}
    void OnAutoProbe() override {}
    QemWsdd::IWebServiceSpecification* CreateSpecification(const char* endpoint, const TypeList& types,
                                                           const char* scopes, std::uint32_t,
                                                           const char* addresses) override
    {
        return new ServiceRecord(endpoint, types, scopes, addresses);
    }
    void OnServiceAdded(const QemWsdd::WebServiceSpecificationPtr&) override {}
    void OnServiceChanged(const QemWsdd::WebServiceSpecificationPtr&) override {}
    void OnServiceRemoved(const QemWsdd::WebServiceSpecificationPtr&) override {}
    bool IsWantedService(const TypeList& types, const char*) override
    {
        return !QemTypesMaster::GetServiceName(types).empty();
    }
    using QemWsdd::WebServiceRepository::Clear;
};

struct Target {
    Target() : client("127.0.0.1", 0, 3702), repository(std::make_shared<Repository>())
    {
        client.AddObserver(repository);
    }
    QemWsdd::WSDDClientThread client;  // never started: no socket is opened
    std::shared_ptr<Repository> repository;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Target target;
    target.client.ServeMessage(reinterpret_cast<const char*>(data), size);
    target.repository->Clear();
    return 0;
}
