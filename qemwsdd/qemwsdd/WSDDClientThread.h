// The WS-Discovery 2009 client: sends Probe and Resolve in ad hoc mode to the
// multicast endpoint, receives Hello, Bye, ProbeMatches and ResolveMatches on
// the worker and hands them to its observers, and runs the optional
// auto-probe timer. Probe and Resolve of other clients are ignored.
//
// Locks, always taken in this order: worker link (while the worker uses the
// object), observer lock (every notification), the repository lock of an
// observer, sender lock (every send).
#pragma once

#include "qemwsdd/qemwsdd/QemTypesMaster.h"
#include "qemwsdd/qemwsdd/WSDDBaseThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QemWsdd {

class IWSDDClientObserver;
class IWSDDProbeMatches;

class WSDDClientThread : public WSDDBaseThread {
public:
    // Always binds and serves a unicast listening socket besides the
    // multicast one.
    WSDDClientThread(const std::string& interfaceAddress, std::uint16_t unicastPort, std::uint16_t multicastPort);
    ~WSDDClientThread() override;

    // One Probe (types, scopes and match rule may each be null; types as
    // WSDDClient::SendProbe takes them) and one Resolve, sent without
    // waiting for matches. Failures are logged.
    void SendProbe(const char* types, const char* scopes, const char* matchRule);
    void SendResolve(const char* endpointAddress);

    // False for null and for an observer already registered.
    bool AddObserver(const std::shared_ptr<IWSDDClientObserver>& observer);
    // False for null and for an observer not registered.
    bool RemoveObserver(const std::shared_ptr<IWSDDClientObserver>& observer);

    // Stores the interval (also while active: it applies from the next expiry
    // on) and arms the timer unless it is active.
    void StartAutoProbe(std::uint32_t intervalSeconds);
    void StopAutoProbe();
    bool IsAutoProbeActive() const { return mAutoProbeActive; }

    // "soap.udp://" + interface address + ":" + bound unicast port, built
    // when the client first starts; empty before that or without an
    // interface address.
    std::string GetReplyAddress();

    // Notifications of every observer in registration order, under the
    // observer lock; called from the gSOAP event callbacks on the worker.
    void NotifyHello(const char* endpointAddress, const char* types, const char* scopes,
                     std::uint32_t metadataVersion, const char* transportAddresses);
    void NotifyBye(const char* endpointAddress, const char* types, const char* scopes,
                   std::uint32_t metadataVersion, const char* transportAddresses);
    void NotifyProbeMatches(const IWSDDProbeMatches& matches, const char* messageId);
    void NotifyResolveMatch(const char* endpointAddress, const char* types, const char* scopes,
                            std::uint32_t metadataVersion, const char* transportAddresses);

protected:
    void OnBound() override;
    void OnStarted() override;
    void OnStopping() override;
    void OnIdle() override;

private:
    struct Timer;
    typedef void (IWSDDClientObserver::*Announcement)(const char*, const TypeList&, const char*, std::uint32_t,
                                                      const char*);

    void NotifyAnnouncement(Announcement notification, const char* endpointAddress, const char* types,
                            const char* scopes, std::uint32_t metadataVersion, const char* transportAddresses);

    void Send(bool probe, const char* types, const char* scopes, const char* matchRule, const char* endpointAddress);
    void ArmAutoProbeTimer();
    void OnAutoProbeTimer(bool aborted);

    std::string mReplyAddress;  // guarded by the sender lock

    std::mutex mObserverMutex;
    std::vector<std::shared_ptr<IWSDDClientObserver>> mObservers;

    std::atomic<std::int32_t> mAutoProbeInterval{5};
    std::atomic<bool> mAutoProbeActive{false};
    bool mFiredThisCycle = false;  // worker only
    std::unique_ptr<Timer> mpTimer;
};

}  // namespace QemWsdd
