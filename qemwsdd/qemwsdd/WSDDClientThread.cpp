#include "qemwsdd/qemwsdd/WSDDClientThread.h"

#include "qemwsdd/qemwsdd/IWSDDClientObserver.h"
#include "qemwsdd/qemwsdd/WsddLog.h"
#include "qemwsdd/qemwsdd/gsoap/Gsoap.h"
#include "qemwsdd/qemwsdd/gsoap/QNameList.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

namespace QemWsdd {

// The auto-probe timer. Its handlers run only where OnIdle polls the service,
// i.e. on the worker; the lock guards the timer between the caller's thread
// (start, stop) and the handler's re-arming on the worker.
struct WSDDClientThread::Timer {
    boost::asio::io_context mService;
    // Keeps the service from running out of work, so that a poll after a
    // cancelled chain still runs the next one.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> mWork{mService.get_executor()};
    boost::asio::steady_timer mTimer{mService};
    std::mutex mMutex;
};

namespace {

// The read-only view of the ProbeMatches data that the plug-in hands to the
// event; made on the stack for one notification.
class WSDDProbeMatches : public IWSDDProbeMatches {
public:
    explicit WSDDProbeMatches(const wsdd__ProbeMatchesType* matches) : mpMatches(matches) {}

    unsigned GetMatchCount() const override
    {
        if (!mpMatches || !mpMatches->ProbeMatch || mpMatches->__sizeProbeMatch <= 0)
            return 0;
        return static_cast<unsigned>(mpMatches->__sizeProbeMatch);
    }

    bool GetMatch(unsigned index, ProbeMatchInfo& match) const override
    {
        if (index >= GetMatchCount())
            return false;
        const wsdd__ProbeMatchType& source = mpMatches->ProbeMatch[index];
        match.mpEndpointAddress = source.wsa5__EndpointReference.Address;
        match.mpTypes = source.Types;
        match.mpScopes = source.Scopes ? source.Scopes->__item : nullptr;
        match.mpMatchRule = source.Scopes ? source.Scopes->MatchBy : nullptr;
        match.mpTransportAddresses = source.XAddrs;
        match.mMetadataVersion = source.MetadataVersion;
        return true;
    }

private:
    const wsdd__ProbeMatchesType* mpMatches;
};

// Whether the namespace table of the context binds the prefix (its
// namespaces are declared on every message it sends).
bool TableBinds(const struct soap* soap, const std::string& prefix)
{
    for (const struct Namespace* entry = soap->namespaces; entry && entry->id; ++entry)
        if (prefix == entry->id && entry->ns)
            return true;
    return false;
}

// The first received type whose prefix no declaration of the message bound
// (it was passed on as it came), or empty.
std::string UnboundType(const char* types)
{
    for (const std::string& type : SplitQNames(types)) {
        const std::size_t colon = type.find(':');
        if (!type.empty() && type[0] != '{' && colon != std::string::npos)
            return type;
    }
    return std::string();
}

void LogUnbound(const char* what, const char* endpoint, const char* types)
{
    const std::string type = UnboundType(types);
    if (type.empty())
        return;
    WSDD_LOG(QemCore::LogNotice, 0, "WSDDClientThread", "Notify",
             std::string(what) + " from " + (endpoint ? endpoint : "") + ": the type '" + type +
                 "' has a prefix that the message declares no namespace for; it is passed on as it came");
}

// Runs use(client) when the context belongs to a client whose worker may
// still use it.
template <class Use>
void WithClient(struct soap* soap, Use&& use)
{
    auto* link = soap ? static_cast<WorkerLink*>(soap->user) : nullptr;
    if (!link)
        return;
    link->With([&](WSDDBaseThread& thread) {
        if (auto* client = dynamic_cast<WSDDClientThread*>(&thread))
            use(*client);
    });
}

}  // namespace

WSDDClientThread::WSDDClientThread(const std::string& interfaceAddress, std::uint16_t unicastPort,
                                   std::uint16_t multicastPort)
    : WSDDBaseThread(interfaceAddress, true, unicastPort, multicastPort), mpTimer(new Timer)
{
}

WSDDClientThread::~WSDDClientThread()
{
    // The worker must be gone before the observers and the timer go: it
    // calls into both.
    Shutdown();
    {
        std::lock_guard<std::mutex> lock(mpTimer->mMutex);
        mpTimer->mTimer.cancel();
    }
    mpTimer.reset();
    std::lock_guard<std::mutex> lock(mObserverMutex);
    mObservers.clear();
}

// ---------------------------------------------------------------------------
// Sending

std::string WSDDClientThread::GetReplyAddress()
{
    std::lock_guard<std::mutex> lock(mSenderMutex);
    return mReplyAddress;
}

void WSDDClientThread::SendProbe(const char* types, const char* scopes, const char* matchRule)
{
    Send(true, types, scopes, matchRule, nullptr);
}

void WSDDClientThread::SendResolve(const char* endpointAddress)
{
    Send(false, nullptr, nullptr, nullptr, endpointAddress);
}

void WSDDClientThread::Send(bool probe, const char* types, const char* scopes, const char* matchRule,
                            const char* endpointAddress)
{
    std::lock_guard<std::mutex> lock(mSenderMutex);
    if (!mpSender)
        return;
    // Types are QNames: a namespaced one is given as "{namespace}local" and
    // goes out with a prefix the message declares; a prefix of the caller's
    // own would be declared nowhere, and a target could match nothing by it.
    const std::string refusal =
        CheckQNameList(types, [this](const std::string& prefix) { return TableBinds(mpSender, prefix); });
    if (!refusal.empty()) {
        WSDD_LOG(QemCore::LogError, 0, "WSDDClientThread", "SendProbe", "SendProbe refused: " + refusal);
        return;
    }
    // "urn:uuid:" + a version 4 UUID from the system's random source.
    const std::string id = NewMessageId();
    const char* messageId = id.c_str();
    const char* endpoint = GetMulticastEndpoint().c_str();
    // The reply address goes out also when it is empty.
    const int result =
        probe ? soap_wsdd_Probe(mpSender, SOAP_WSDD_ADHOC, SOAP_WSDD_TO_TS, endpoint, messageId, mReplyAddress.c_str(),
                                types, scopes, matchRule)
              : soap_wsdd_Resolve(mpSender, SOAP_WSDD_ADHOC, SOAP_WSDD_TO_TS, endpoint, messageId,
                                  mReplyAddress.c_str(), endpointAddress);
    if (result != SOAP_OK) {
        if (probe) {
            WSDD_LOG_FAULT(mpSender, "WSDDClientThread", "SendProbe");
            QemCore::Log(QemCore::LogWarning, mpSender->error, "WSDDClientThread", "SendProbe failed with error",
                         __FILE__, __LINE__, "QemWsdd::WSDDClientThread::SendProbe", 0);
        } else {
            WSDD_LOG_FAULT(mpSender, "WSDDClientThread", "SendResolve");
            QemCore::Log(QemCore::LogWarning, mpSender->error, "WSDDClientThread", "SendResolve failed with error",
                         __FILE__, __LINE__, "QemWsdd::WSDDClientThread::SendResolve", 0);
        }
    }
    // The socket a request went out from is not kept: while the client runs
    // it is a copy of the bound unicast socket, which must not outlive the
    // run.
    soap_force_closesock(mpSender);
    soap_destroy(mpSender);
    soap_end(mpSender);
}

// ---------------------------------------------------------------------------
// Observers

bool WSDDClientThread::AddObserver(const std::shared_ptr<IWSDDClientObserver>& observer)
{
    if (!observer)
        return false;
    std::lock_guard<std::mutex> lock(mObserverMutex);
    for (const auto& registered : mObservers)
        if (registered.get() == observer.get())
            return false;
    mObservers.push_back(observer);
    return true;
}

bool WSDDClientThread::RemoveObserver(const std::shared_ptr<IWSDDClientObserver>& observer)
{
    if (!observer)
        return false;
    std::lock_guard<std::mutex> lock(mObserverMutex);
    for (auto it = mObservers.begin(); it != mObservers.end(); ++it) {
        if (it->get() == observer.get()) {
            mObservers.erase(it);
            return true;
        }
    }
    return false;
}

void WSDDClientThread::OnBound()
{
    // Built once, from the bound port, and kept across restarts. Built before
    // the client counts as running, so that a Probe sent as soon as
    // WaitForThreadRunning returns carries it.
    std::lock_guard<std::mutex> lock(mSenderMutex);
    if (mReplyAddress.empty() && !GetInterfaceAddress().empty())
        mReplyAddress = MakeUdpEndpoint(GetInterfaceAddress().c_str(), GetUnicastPort());
}

void WSDDClientThread::OnStarted()
{
    std::lock_guard<std::mutex> lock(mObserverMutex);
    for (const auto& observer : mObservers)
        observer->OnClientStarted();
}

void WSDDClientThread::OnStopping()
{
    std::lock_guard<std::mutex> lock(mObserverMutex);
    for (const auto& observer : mObservers)
        observer->OnClientStopping();
}

void WSDDClientThread::NotifyAnnouncement(Announcement notification, const char* endpointAddress, const char* types,
                                          const char* scopes, std::uint32_t metadataVersion,
                                          const char* transportAddresses)
{
    // Every observer gets the same list.
    const TypeList typeList = SplitQNames(types);
    LogUnbound(notification == &IWSDDClientObserver::OnHello  ? "Hello"
               : notification == &IWSDDClientObserver::OnBye ? "Bye"
                                                              : "ResolveMatch",
               endpointAddress, types);
    std::lock_guard<std::mutex> lock(mObserverMutex);
    for (const auto& observer : mObservers)
        ((*observer).*notification)(endpointAddress, typeList, scopes, metadataVersion, transportAddresses);
}

void WSDDClientThread::NotifyHello(const char* endpointAddress, const char* types, const char* scopes,
                                   std::uint32_t metadataVersion, const char* transportAddresses)
{
    NotifyAnnouncement(&IWSDDClientObserver::OnHello, endpointAddress, types, scopes, metadataVersion,
                       transportAddresses);
}

void WSDDClientThread::NotifyBye(const char* endpointAddress, const char* types, const char* scopes,
                                 std::uint32_t metadataVersion, const char* transportAddresses)
{
    NotifyAnnouncement(&IWSDDClientObserver::OnBye, endpointAddress, types, scopes, metadataVersion,
                       transportAddresses);
}

void WSDDClientThread::NotifyProbeMatches(const IWSDDProbeMatches& matches, const char* messageId)
{
    ProbeMatchInfo match;
    for (unsigned i = 0; i < matches.GetMatchCount(); ++i)
        if (matches.GetMatch(i, match))
            LogUnbound("ProbeMatch", match.mpEndpointAddress, match.mpTypes);
    std::lock_guard<std::mutex> lock(mObserverMutex);
    for (const auto& observer : mObservers)
        observer->OnProbeMatch(matches, messageId);
}

void WSDDClientThread::NotifyResolveMatch(const char* endpointAddress, const char* types, const char* scopes,
                                          std::uint32_t metadataVersion, const char* transportAddresses)
{
    NotifyAnnouncement(&IWSDDClientObserver::OnResolveMatch, endpointAddress, types, scopes, metadataVersion,
                       transportAddresses);
}

// ---------------------------------------------------------------------------
// Auto-probe

void WSDDClientThread::StartAutoProbe(std::uint32_t intervalSeconds)
{
    mAutoProbeInterval = static_cast<std::int32_t>(intervalSeconds);
    std::lock_guard<std::mutex> lock(mpTimer->mMutex);
    if (mAutoProbeActive)
        return;
    try {
        ArmAutoProbeTimer();
        mAutoProbeActive = true;
    } catch (const std::exception& e) {
        // Exceptions do not leave the library: the failure is logged and
        // auto-probe stays inactive.
        WSDD_LOG(QemCore::LogError, 0, "WSDDClientThread", "StartAutoProbe",
                 std::string("expires_from_now: ") + e.what());
    }
}

void WSDDClientThread::StopAutoProbe()
{
    std::lock_guard<std::mutex> lock(mpTimer->mMutex);
    if (!mAutoProbeActive)
        return;
    // The pending wait completes with operation_aborted and is ignored.
    mpTimer->mTimer.cancel();
    mAutoProbeActive = false;
}

void WSDDClientThread::ArmAutoProbeTimer()
{
    // Setting the expiry cancels any other pending wait.
    mpTimer->mTimer.expires_after(std::chrono::seconds(mAutoProbeInterval.load()));
    mpTimer->mTimer.async_wait(
        [this](const boost::system::error_code& error) { OnAutoProbeTimer(error == boost::asio::error::operation_aborted); });
}

void WSDDClientThread::OnIdle()
{
    if (!mAutoProbeActive)
        return;
    // Ready handlers one by one, up to the first expiry: a timer re-armed by
    // its handler (an interval of 0 expires at once) waits for the next
    // cycle instead of firing again and again within this one.
    mFiredThisCycle = false;
    while (!mFiredThisCycle && mpTimer->mService.poll_one() > 0) {
    }
}

void WSDDClientThread::OnAutoProbeTimer(bool aborted)
{
    if (aborted)
        return;
    mFiredThisCycle = true;
    std::lock_guard<std::mutex> observerLock(mObserverMutex);
    for (const auto& observer : mObservers)
        observer->OnAutoProbe();
    std::lock_guard<std::mutex> timerLock(mpTimer->mMutex);
    if (!mAutoProbeActive)
        return;  // stopped by an observer or meanwhile
    try {
        ArmAutoProbeTimer();
    } catch (const std::exception& e) {
        mAutoProbeActive = false;
        WSDD_LOG(QemCore::LogError, 0, "WSDDClientThread", "OnAutoProbeTimer",
                 std::string("expires_from_now: ") + e.what());
    }
}

}  // namespace QemWsdd

// ---------------------------------------------------------------------------
// Event callbacks of gSOAP's WS-Discovery plug-in, on the worker while a
// listening context serves one received message. The plug-in has checked the
// WS-Addressing headers and rejected incomplete messages before it calls
// them; the context's data is released by the listen loop after the message.

using QemWsdd::WSDDClientThread;

void wsdd_event_Hello(struct soap* soap, unsigned int /*InstanceId*/, const char* /*SequenceId*/,
                      unsigned int /*MessageNumber*/, const char* /*MessageID*/, const char* /*RelatesTo*/,
                      const char* EndpointReference, const char* Types, const char* Scopes, const char* /*MatchBy*/,
                      const char* XAddrs, unsigned int MetadataVersion)
{
    QemWsdd::WithClient(soap, [&](WSDDClientThread& client) {
        client.NotifyHello(EndpointReference, Types, Scopes, MetadataVersion, XAddrs);
    });
}

void wsdd_event_Bye(struct soap* soap, unsigned int /*InstanceId*/, const char* /*SequenceId*/,
                    unsigned int /*MessageNumber*/, const char* /*MessageID*/, const char* /*RelatesTo*/,
                    const char* EndpointReference, const char* Types, const char* Scopes, const char* /*MatchBy*/,
                    const char* XAddrs, unsigned int* MetadataVersion)
{
    QemWsdd::WithClient(soap, [&](WSDDClientThread& client) {
        client.NotifyBye(EndpointReference, Types, Scopes, MetadataVersion ? *MetadataVersion : 0, XAddrs);
    });
}

soap_wsdd_mode wsdd_event_Probe(struct soap* /*soap*/, const char* /*MessageID*/, const char* /*ReplyTo*/,
                                const char* /*Types*/, const char* /*Scopes*/, const char* /*MatchBy*/,
                                struct wsdd__ProbeMatchesType* /*matches*/)
{
    // Probes of other clients: ad hoc mode, nothing is sent back.
    return SOAP_WSDD_ADHOC;
}

void wsdd_event_ProbeMatches(struct soap* soap, unsigned int /*InstanceId*/, const char* /*SequenceId*/,
                             unsigned int /*MessageNumber*/, const char* MessageID, const char* /*RelatesTo*/,
                             struct wsdd__ProbeMatchesType* matches)
{
    QemWsdd::WithClient(soap, [&](WSDDClientThread& client) {
        const QemWsdd::WSDDProbeMatches view(matches);
        client.NotifyProbeMatches(view, MessageID);
    });
}

soap_wsdd_mode wsdd_event_Resolve(struct soap* /*soap*/, const char* /*MessageID*/, const char* /*ReplyTo*/,
                                  const char* /*EndpointReference*/, struct wsdd__ResolveMatchType* /*match*/)
{
    return SOAP_WSDD_ADHOC;
}

void wsdd_event_ResolveMatches(struct soap* soap, unsigned int /*InstanceId*/, const char* /*SequenceId*/,
                               unsigned int /*MessageNumber*/, const char* /*MessageID*/, const char* /*RelatesTo*/,
                               struct wsdd__ResolveMatchType* match)
{
    if (!match)
        return;
    QemWsdd::WithClient(soap, [&](WSDDClientThread& client) {
        client.NotifyResolveMatch(match->wsa5__EndpointReference.Address, match->Types,
                                  match->Scopes ? match->Scopes->__item : nullptr, match->MetadataVersion,
                                  match->XAddrs);
    });
}
