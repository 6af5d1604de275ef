// QemWsdd::ClientWebServiceRepository: the viewer's observer of the
// discovery client. It keeps the announced services whose "service_name" is
// one the viewer wants, as WebServiceInfo records, sends a Resolve for a
// service that announced no transport address, and reports new, changed and
// vanished services as Qt signals.
//
// Threads: announcements arrive on the discovery client's worker thread, so
// ServiceAdded, ServiceChanged and the ServiceRemoved of a Bye are emitted
// there; receivers in the GUI thread connected automatically get them
// queued (each signal holds its own reference to the record).
// RefreshServices emits on the thread that calls it.
//
// The first repository constructed becomes the process's global instance
// (until it is destroyed) and registers WebServiceInfoPtr as a meta type.
#pragma once

#include "qemwsdd/libclientmodel/WebServiceInfo.h"
#include "qemwsdd/qemwsdd/WSDDClient.h"
#include "qemwsdd/qemwsdd/WebServiceRepository.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace QemWsdd {

class ClientWebServiceRepository : public QObject, public WebServiceRepository {
    Q_OBJECT

public:
    // client may be null (no Resolve, no Probe) and is not owned: in the
    // viewer the client owns the repository through its observer list.
    explicit ClientWebServiceRepository(WSDDClient* client);
    ~ClientWebServiceRepository() override;

    // The global instance; null when none exists.
    static ClientWebServiceRepository* GetInstance();

    // The Types texts probed for, one per wanted service name, in probing
    // order ("service_name__MOS", ...).
    const std::vector<std::string>& GetWantedTypes() const { return mWantedTypes; }

    void OnClientStarted() override;
    void OnClientStopping() override;
    void OnAutoProbe() override;
    // A ResolveMatch is taken only for a wanted service, as a Hello.
    void OnResolveMatch(const char* endpointAddress, const TypeList& types, const char* scopes,
                        std::uint32_t metadataVersion, const char* transportAddresses) override;

signals:
    void ServiceAdded(QemWsdd::WebServiceInfoPtr service);
    void ServiceRemoved(QemWsdd::WebServiceInfoPtr service);
    void ServiceChanged(QemWsdd::WebServiceInfoPtr service);
    void WSDDError(QString text);

public slots:
    // Reports every stored service removed, then probes once per wanted
    // service name; without a client it reports "Network down. contact your
    // administration." instead of probing.
    void RefreshServices();

protected:
    IWebServiceSpecification* CreateSpecification(const char* endpointAddress, const TypeList& types,
                                                  const char* scopes, std::uint32_t metadataVersion,
                                                  const char* transportAddresses) override;
    void OnServiceAdded(const WebServiceSpecificationPtr& service) override;
    void OnServiceChanged(const WebServiceSpecificationPtr& service) override;
    void OnServiceRemoved(const WebServiceSpecificationPtr& service) override;
    // MOS, QUILDO, MAINTENANCE, FIMS_capture, FIMS_transfer, FIMS_transform,
    // MORAVENT and OSTREL; compared exactly.
    bool IsWantedService(const TypeList& types, const char* scopes) override;

private:
    WSDDClient* mpClient;
    std::vector<std::string> mWantedTypes;
};

}  // namespace QemWsdd
