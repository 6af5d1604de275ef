// The discovery client: the one class through which a program drives
// WS-Discovery. It owns the client thread for one local interface and a pair
// of ports and forwards every operation to it.
//
// Typical use: construct with the interface address, unicast port 0 and
// multicast port 3702; AddObserver; set the transport settings; Start;
// WaitForThreadRunning(2000) and on false report GetErrorString and delete
// the client; later SendProbe / SendResolve; delete the client at shut-down
// (its worker stops within 500 ms and observers get one OnClientStopping).
//
// Observers get OnClientStarted, OnAutoProbe, OnHello, OnBye, OnProbeMatch
// and OnResolveMatch on the client's worker thread and OnClientStopping on
// the thread that stops or deletes the client, all under the observer lock.
// The client keeps a shared reference to each registered observer.
#pragma once

#include "qemwsdd/qemwsdd/IWSDDClientObserver.h"
#include "qemwsdd/qemwsdd/ScoutlinkExport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QemWsdd {

class WSDDClientThread;

class QEMWSDD_EXPORT WSDDClient {
public:
    // interfaceAddress: dotted IPv4 or empty; unicastPort 0 lets the system
    // choose; multicastPort is the port Probe and Resolve are sent to (the
    // listening socket always binds 3702).
    WSDDClient(const std::string& interfaceAddress, std::uint16_t unicastPort, std::uint16_t multicastPort);
    // Stop with 500 ms, then the client thread is deleted.
    virtual ~WSDDClient();
    WSDDClient(const WSDDClient&) = delete;
    WSDDClient& operator=(const WSDDClient&) = delete;

    bool Start();
    // Stops a running client, waiting up to 500 ms for its worker.
    void Stop();
    bool IsRunning() const;
    bool WaitForThreadRunning(unsigned milliseconds);
    bool HasError() const;
    // The worker's error ("" when none), e.g. "Multicast socket bind failed
    // with error code 28".
    std::string GetErrorString() const;

    bool AddObserver(const std::shared_ptr<IWSDDClientObserver>& observer);
    bool RemoveObserver(const std::shared_ptr<IWSDDClientObserver>& observer);

    // May be called from any thread, also from inside a notification.
    // Types: QNames separated by blanks, a namespaced one as
    // "{namespace}local" (it goes out with a prefix the Probe declares), an
    // unprefixed one as it is; a Probe with a prefix of the caller's own is
    // refused and logged.
    void SendProbe(const char* types, const char* scopes, const char* matchRule);
    void SendResolve(const char* endpointAddress);

    void StartAutoProbe(std::uint32_t intervalSeconds);
    void StopAutoProbe();
    bool IsAutoProbeActive() const;

    // Transport settings, read by the worker when it starts: set them before
    // Start (they apply from the next Start on). Time-outs: positive seconds,
    // negative microseconds, 0 none.
    bool IsKeepAliveEnabled() const;
    std::uint32_t GetMaxKeepAliveCalls() const;
    void SetMaxKeepAliveCalls(std::uint32_t calls);
    bool HasIOTimeout() const;
    std::int32_t GetIOTimeout() const;
    void SetIOTimeout(std::int32_t timeout);
    bool IsSoapLoggingEnabled() const;
    void SetSoapLoggingEnabled(bool enabled);
    std::int32_t GetListenTimeout() const;
    void SetListenTimeout(std::int32_t timeout);

private:
    WSDDClientThread* mpThread;
};

}  // namespace QemWsdd
