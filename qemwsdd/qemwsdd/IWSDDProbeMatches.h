// The read-only view of one received ProbeMatches message that observers get
// in OnProbeMatch.
#pragma once

#include "qemwsdd/qemwsdd/ScoutlinkExport.h"

#include <cstdint>

namespace QemWsdd {

// One match. The texts point into the received message and stay valid only
// during the notification.
struct ProbeMatchInfo {
    const char* mpEndpointAddress = nullptr;     // endpoint reference address
    // The space-separated QName list as received, each prefixed name
    // resolved to "{namespace}local".
    const char* mpTypes = nullptr;
    const char* mpScopes = nullptr;              // null without a Scopes element
    const char* mpMatchRule = nullptr;           // MatchBy of Scopes; null when absent
    const char* mpTransportAddresses = nullptr;  // space-separated as received
    std::uint32_t mMetadataVersion = 0;
};

class QEMWSDD_EXPORT IWSDDProbeMatches {
public:
    IWSDDProbeMatches() = default;
    IWSDDProbeMatches(const IWSDDProbeMatches&) = default;
    IWSDDProbeMatches& operator=(const IWSDDProbeMatches&) = default;
    virtual ~IWSDDProbeMatches() = default;

    // Number of matches in the message (0 when it has none).
    virtual unsigned GetMatchCount() const = 0;
    // Fills match and gives true; false when index is not below the count.
    virtual bool GetMatch(unsigned index, ProbeMatchInfo& match) const = 0;
};

}  // namespace QemWsdd
