/*
 * Keeps the list of discovered web services down to a fixed set of names and reports changes to it
 * as Qt signals. The names are turned once into type strings, which RefreshServices sends as
 * probes, and the same names filter what comes back. Accepted services are created as
 * WebServiceInfo records, and the added, changed and removed callbacks pass these on to listeners.
 * A service that announces no transport address is resolved through the discovery client first.
 * The first repository constructed is also reachable through a mutex-guarded static pointer.
 */
#include "qemwsdd/libclientmodel/ClientWebServiceRepository.h"

#include "qemwsdd/libclientmodel/ClientModelLog.h"

#include <QMetaType>

#include <algorithm>
#include <mutex>

namespace QemWsdd {

namespace {

// Both the probes and the filter in IsWantedService are built from this list, so a new name takes
// effect in both.
const char* const kWantedNames[] = {"MOS",           "QUILDO",         "MAINTENANCE", "FIMS_capture",
                                    "FIMS_transfer", "FIMS_transform", "MORAVENT",    "OSTREL"};

std::mutex gInstanceMutex;
ClientWebServiceRepository* gpInstance = nullptr;

// Gives null for a record of another class, which is why the callbacks test the result before use.
WebServiceInfoPtr AsRecord(const WebServiceSpecificationPtr& service)
{
    // Every specification of this repository is made by CreateSpecification.
    return std::dynamic_pointer_cast<WebServiceInfo>(service);
}

}  // namespace

// The client may be null, in which case nothing can be probed or resolved. Only the raw pointer is
// kept, so a client must stay alive while this object uses it.
ClientWebServiceRepository::ClientWebServiceRepository(WSDDClient* client) : QObject(nullptr), mpClient(client)
{
    {
        std::lock_guard<std::mutex> lock(gInstanceMutex);
        if (!gpInstance) {
            gpInstance = this;
            // Queued signal connections look up argument types by the name written in the signal,
            // so the unqualified spelling is registered as well.
            qRegisterMetaType<WebServiceInfoPtr>();
            qRegisterMetaType<WebServiceInfoPtr>("WebServiceInfoPtr");
        }
    }
    // Each name gets its own type string and thus its own probe: a discovery probe matches only
    // services that carry all the types it lists.
    for (const char* name : kWantedNames) {
        TypeList types;
        QemTypesMaster::SetServiceName(types, name);
        mWantedTypes.push_back(JoinQNames(types));
    }
}

ClientWebServiceRepository::~ClientWebServiceRepository()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    // Destroying a later repository must not clear the pointer to the first one.
    if (gpInstance == this)
        gpInstance = nullptr;
}

// Null before the first construction and after the registered object is gone. The lock covers only
// the read of the pointer, so the caller must make sure the repository outlives its use.
ClientWebServiceRepository* ClientWebServiceRepository::GetInstance()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    return gpInstance;
}

void ClientWebServiceRepository::OnClientStarted() {}

void ClientWebServiceRepository::OnClientStopping() {}

void ClientWebServiceRepository::OnAutoProbe()
{
    RefreshServices();
}

void ClientWebServiceRepository::OnResolveMatch(const char* endpointAddress, const TypeList& types,
                                                const char* scopes, std::uint32_t metadataVersion,
                                                const char* transportAddresses)
{
    // A ResolveMatch may come from any sender and for any endpoint (also
    // when another program resolved it): it is held to the rule of a Hello.
    if (IsWantedService(types, scopes))
        WebServiceRepository::OnResolveMatch(endpointAddress, types, scopes, metadataVersion, transportAddresses);
}

IWebServiceSpecification* ClientWebServiceRepository::CreateSpecification(const char* endpointAddress,
                                                                          const TypeList& types,
                                                                          const char* /*scopes*/,
                                                                          std::uint32_t /*metadataVersion*/,
                                                                          const char* transportAddresses)
{
    return new WebServiceInfo(endpointAddress, types, transportAddresses);
}

// The types are reduced to one service name, which must equal a list entry exactly, including
// case. Scopes play no part.
bool ClientWebServiceRepository::IsWantedService(const TypeList& types, const char* /*scopes*/)
{
    const std::string name = QemTypesMaster::GetServiceName(types);
    return std::any_of(std::begin(kWantedNames), std::end(kWantedNames),
                       [&](const char* wanted) { return name == wanted; });
}

void ClientWebServiceRepository::OnServiceAdded(const WebServiceSpecificationPtr& service)
{
    const WebServiceInfoPtr record = AsRecord(service);
    if (!record)
        return;
    // Without an address listeners could not connect, so the record is not announced; the client
    // is asked to resolve its endpoint instead.
    if (record->GetXAddresses().isEmpty()) {
        if (mpClient)
            mpClient->SendResolve(record->GetEndpoint().c_str());
        else
            CLIENTMODEL_LOG(QemCore::LogWarning, "ClientWebServiceRepository", "OnServiceAdded",
                            "Service " + record->GetEndpoint() +
                                " announced no transport address and cannot be resolved without a discovery client");
        return;
    }
    emit ServiceAdded(record);
}

void ClientWebServiceRepository::OnServiceChanged(const WebServiceSpecificationPtr& service)
{
    const WebServiceInfoPtr record = AsRecord(service);
    // A change that leaves the record without an address is not reported.
    if (record && !record->GetXAddresses().isEmpty())
        emit ServiceChanged(record);
}

void ClientWebServiceRepository::OnServiceRemoved(const WebServiceSpecificationPtr& service)
{
    const WebServiceInfoPtr record = AsRecord(service);
    // There is no address check here, so listeners must tolerate the removal of a service they
    // were never told about.
    if (record)
        emit ServiceRemoved(record);
}

void ClientWebServiceRepository::RefreshServices()
{
    // The list is emptied first, even when no client exists and no probe can follow.
    Clear();
    if (!mpClient) {
        static const char text[] = "Network down. contact your administration.";
        CLIENTMODEL_LOG(QemCore::LogError, "ClientWebServiceRepository", "RefreshServices",
                        "No discovery client: no probe is sent");
        emit WSDDError(QString::fromLatin1(text));
        return;
    }
    for (const std::string& types : mWantedTypes)
        mpClient->SendProbe(types.c_str(), nullptr, nullptr);
    // Checked once after the whole loop, so several failing probes raise a single WSDDError.
    if (mpClient->HasError()) {
        const std::string error = mpClient->GetErrorString();
        CLIENTMODEL_LOG(QemCore::LogError, "ClientWebServiceRepository", "RefreshServices",
                        "Discovery client in error after probing: " + error);
        emit WSDDError(QString::fromStdString(error));
    }
}

}  // namespace QemWsdd
