// What the discovery client notifies. Every notification arrives on the
// client's worker thread, except OnClientStopping, which arrives on the
// thread that stops or deletes the client; all arrive under the client's
// observer lock, so an observer may send Probe and Resolve from a
// notification but must not add or remove observers there.
//
// Texts are borrowed for the call (scopes and transport addresses may be
// null); types is the message's Types split at blanks (SplitQNames), each
// prefixed name resolved against the message's namespace declarations to
// "{namespace}local" (an unprefixed one, and one whose prefix the message
// does not declare, as it came).
#pragma once

#include "qemwsdd/qemwsdd/IWSDDProbeMatches.h"
#include "qemwsdd/qemwsdd/QemTypesMaster.h"
#include "qemwsdd/qemwsdd/ScoutlinkExport.h"

#include <cstdint>

namespace QemWsdd {

class QEMWSDD_EXPORT IWSDDClientObserver {
public:
    IWSDDClientObserver() = default;
    IWSDDClientObserver(const IWSDDClientObserver&) = default;
    IWSDDClientObserver& operator=(const IWSDDClientObserver&) = default;
    virtual ~IWSDDClientObserver() = default;

    // The client's sockets are bound and it listens.
    virtual void OnClientStarted() = 0;
    // The running client is being stopped (before its worker is interrupted).
    virtual void OnClientStopping() = 0;
    // The auto-probe interval has elapsed: time to probe again.
    virtual void OnAutoProbe() = 0;
    virtual void OnHello(const char* endpointAddress, const TypeList& types, const char* scopes,
                         std::uint32_t metadataVersion, const char* transportAddresses) = 0;
    virtual void OnBye(const char* endpointAddress, const TypeList& types, const char* scopes,
                       std::uint32_t metadataVersion, const char* transportAddresses) = 0;
    // All matches of one ProbeMatches message in one call.
    virtual void OnProbeMatch(const IWSDDProbeMatches& matches, const char* messageId) = 0;
    virtual void OnResolveMatch(const char* endpointAddress, const TypeList& types, const char* scopes,
                                std::uint32_t metadataVersion, const char* transportAddresses) = 0;
};

}  // namespace QemWsdd
