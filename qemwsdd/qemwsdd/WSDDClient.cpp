/*
 * Each call is passed on to one client thread object, which is created in the constructor and
 * lives until the destructor. If that creation fails, the pointer stays null for the whole life of
 * the client, and every method then returns a fixed fallback or does nothing. The pointer does not
 * change in between, so the methods read it without a lock; locking of observers, sender and timer
 * is left to the thread object.
 */
#include "qemwsdd/qemwsdd/WSDDClient.h"

#include "qemwsdd/qemwsdd/WSDDClientThread.h"
#include "qemwsdd/qemwsdd/WsddLog.h"

#include <exception>

namespace QemWsdd {

namespace {

const unsigned kStopWaitMilliseconds = 500;

}  // namespace

WSDDClient::WSDDClient(const std::string& interfaceAddress, std::uint16_t unicastPort, std::uint16_t multicastPort)
    : mpThread(nullptr)
{
    // No exception leaves the library: a client thread that cannot be made is
    // logged, and the client then reports "CRITICAL error: no thread".
    try {
        // When this throws, the assignment never happens and mpThread keeps the null from the
        // initialiser list, which the other methods test for.
        mpThread = new WSDDClientThread(interfaceAddress, unicastPort, multicastPort);
    } catch (const std::exception& e) {
        WSDD_LOG(QemCore::LogError, 0, "WSDDClient", "WSDDClient",
                 std::string("Failed to create the client thread: ") + e.what());
    }
}

WSDDClient::~WSDDClient()
{
    if (!mpThread)
        return;
    // The wait for the worker is bounded here; the thread object's destructor then runs its own
    // Shutdown before it releases observers and timer.
    mpThread->Stop(kStopWaitMilliseconds);
    delete mpThread;
    mpThread = nullptr;
}

bool WSDDClient::Start()
{
    return mpThread ? mpThread->Start() : false;
}

void WSDDClient::Stop()
{
    if (mpThread)
        mpThread->Stop(kStopWaitMilliseconds);
}

bool WSDDClient::IsRunning() const
{
    return mpThread ? mpThread->IsRunning() : false;
}

bool WSDDClient::WaitForThreadRunning(unsigned milliseconds)
{
    return mpThread ? mpThread->WaitForThreadRunning(milliseconds) : false;
}

bool WSDDClient::HasError() const
{
    // True without a thread, so a caller that checks for errors after a failed Start goes on to
    // fetch the text below.
    return mpThread ? mpThread->HasError() : true;
}

std::string WSDDClient::GetErrorString() const
{
    return mpThread ? mpThread->GetErrorString() : std::string("CRITICAL error: no thread");
}

bool WSDDClient::AddObserver(const std::shared_ptr<IWSDDClientObserver>& observer)
{
    // False therefore has three causes: no thread, a null observer, or one already registered.
    return mpThread ? mpThread->AddObserver(observer) : false;
}

bool WSDDClient::RemoveObserver(const std::shared_ptr<IWSDDClientObserver>& observer)
{
    return mpThread ? mpThread->RemoveObserver(observer) : false;
}

void WSDDClient::SendProbe(const char* types, const char* scopes, const char* matchRule)
{
    // Nothing is returned to the caller: without a thread the request is dropped silently, and a
    // failed send shows only in the log.
    if (mpThread)
        mpThread->SendProbe(types, scopes, matchRule);
}

void WSDDClient::SendResolve(const char* endpointAddress)
{
    if (mpThread)
        mpThread->SendResolve(endpointAddress);
}

void WSDDClient::StartAutoProbe(std::uint32_t intervalSeconds)
{
    // An expiry calls OnAutoProbe on the observers and sends no Probe by itself. Changing 5 to 30
    // while active lets the armed 5 second wait finish first.
    if (mpThread)
        mpThread->StartAutoProbe(intervalSeconds);
}

void WSDDClient::StopAutoProbe()
{
    if (mpThread)
        mpThread->StopAutoProbe();
}

bool WSDDClient::IsAutoProbeActive() const
{
    return mpThread ? mpThread->IsAutoProbeActive() : false;
}

bool WSDDClient::IsKeepAliveEnabled() const
{
    // Derived from the count, with no flag of its own: 5 gives true, 0 gives false.
    return mpThread ? mpThread->GetMaxKeepAliveCalls() != 0 : false;
}

std::uint32_t WSDDClient::GetMaxKeepAliveCalls() const
{
    return mpThread ? mpThread->GetMaxKeepAliveCalls() : 5;
}

void WSDDClient::SetMaxKeepAliveCalls(std::uint32_t calls)
{
    if (mpThread)
        mpThread->SetMaxKeepAliveCalls(calls);
}

bool WSDDClient::HasIOTimeout() const
{
    // Negative values count too: -500 means 500 microseconds and gives true.
    return mpThread ? mpThread->GetIOTimeout() != 0 : false;
}

std::int32_t WSDDClient::GetIOTimeout() const
{
    return mpThread ? mpThread->GetIOTimeout() : 0;
}

void WSDDClient::SetIOTimeout(std::int32_t timeout)
{
    if (mpThread)
        mpThread->SetIOTimeout(timeout);
}

bool WSDDClient::IsSoapLoggingEnabled() const
{
    return mpThread ? mpThread->IsSoapLoggingEnabled() : false;
}

void WSDDClient::SetSoapLoggingEnabled(bool enabled)
{
    if (mpThread)
        mpThread->SetSoapLoggingEnabled(enabled);
}

std::int32_t WSDDClient::GetListenTimeout() const
{
    // The fallback is in microseconds, being negative: -100000 is a tenth of a second.
    return mpThread ? mpThread->GetListenTimeout() : -100000;
}

void WSDDClient::SetListenTimeout(std::int32_t timeout)
{
    if (mpThread)
        mpThread->SetListenTimeout(timeout);
}

}  // namespace QemWsdd
