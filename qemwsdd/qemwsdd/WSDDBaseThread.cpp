#include "qemwsdd/qemwsdd/WSDDBaseThread.h"

#include "platform/os/Ipv4Multicast.h"
#include "platform/os/Sockets.h"
#include "qemwsdd/qemwsdd/SoapLoggingPlugin.h"
#include "qemwsdd/qemwsdd/WsddLog.h"
#include "qemwsdd/qemwsdd/gsoap/Gsoap.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cerrno>
#include <exception>
#include <sstream>
#include <streambuf>
#include <sys/socket.h>

namespace QemWsdd {

namespace {

// The wait for a worker that never reached running, in Shutdown and Start.
const unsigned kShutdownWaitMilliseconds = 500;

// Any local address, written so that the resolver gives IPv4 only.
const char kAnyAddress[] = "0.0.0.0";

const int kInitialMode = SOAP_IO_UDP | SOAP_ENC_XML | SOAP_XML_IGNORENS | SOAP_C_MBSTRING;

std::chrono::steady_clock::time_point Deadline(unsigned milliseconds)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

// Where the answers a served message would produce go: nowhere.
class DiscardBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void ReleaseContext(struct soap* context)
{
    if (!context)
        return;
    soap_destroy(context);
    soap_end(context);
    soap_free(context);
}

}  // namespace

// ---------------------------------------------------------------------------
// WorkerLink

WorkerLink::WorkerLink(WSDDBaseThread* owner) : mpOwner(owner) {}

void WorkerLink::Cut()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mpOwner = nullptr;
}

void WorkerLink::MarkDone()
{
    {
        std::lock_guard<std::mutex> lock(mDoneMutex);
        mDone = true;
    }
    mDoneChanged.notify_all();
}

bool WorkerLink::WaitDone(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mDoneMutex);
    return mDoneChanged.wait_until(lock, deadline, [this] { return mDone; });
}

// ---------------------------------------------------------------------------
// WSDDBaseThread

const char* const WSDDBaseThread::kMulticastGroup = "239.255.255.250";

WSDDBaseThread::WSDDBaseThread(const std::string& interfaceAddress, bool unicastUsed, std::uint16_t unicastPort,
                               std::uint16_t multicastPort)
    : mInterfaceAddress(interfaceAddress),
      mMulticastEndpoint(MakeUdpEndpoint(kMulticastGroup, multicastPort)),
      mUnicastPort(unicastPort),
      mMulticastPort(multicastPort),
      mUnicastUsed(unicastUsed)
{
    CreateSender();
}

WSDDBaseThread::~WSDDBaseThread()
{
    Shutdown();
    ReleaseSendSocket();
    std::lock_guard<std::mutex> lock(mSenderMutex);
    ReleaseContext(mpSender);
    mpSender = nullptr;
}

std::string WSDDBaseThread::NewMessageId()
{
    // The generator draws from the system's random source (getrandom), so
    // that every bit of the UUID differs between processes and messages.
    try {
        boost::uuids::random_generator generator;
        return "urn:uuid:" + boost::uuids::to_string(generator());
    } catch (const std::exception& e) {
        WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "NewMessageId",
                 std::string("No random source for the message ID: ") + e.what());
        return std::string();
    }
}

void WSDDBaseThread::KeepSendSocket(int unicastSocket)
{
    std::lock_guard<std::mutex> lock(mSenderMutex);
    if (mSendSocket >= 0)
        qemos::CloseSocket(mSendSocket);
    mSendSocket = -1;
    if (const int error = qemos::DuplicateSocket(unicastSocket, mSendSocket)) {
        mSendSocket = -1;
        WSDD_LOG(QemCore::LogWarning, error, "WSDDBaseThread", "KeepSendSocket",
                 "Requests go out from a socket of their own: the unicast socket cannot be shared");
    }
}

void WSDDBaseThread::ReleaseSendSocket()
{
    std::lock_guard<std::mutex> lock(mSenderMutex);
    if (mSendSocket >= 0)
        qemos::CloseSocket(mSendSocket);
    mSendSocket = -1;
}

int WSDDBaseThread::OpenSendSocket(struct soap* soap, const char* endpoint, const char* host, int port)
{
    // Called by the sending context under the sender lock.
    auto* self = static_cast<WSDDBaseThread*>(soap->user);
    if (!self)
        return SOAP_INVALID_SOCKET;
    std::uint32_t address = 0;
    int copy = -1;
    if (self->mSendSocket < 0 || !host || qemos::ResolveIpv4(host, address) != 0 ||
        qemos::DuplicateSocket(self->mSendSocket, copy) != 0)
        return self->mDefaultOpen(soap, endpoint, host, port);
    // The bound socket also sends multicast by the configured interface.
    if (self->mMulticastInterface != 0)
        qemos::SetIpv4MulticastInterface(copy, self->mMulticastInterface);
    soap->peerlen = qemos::MakeIpv4SocketAddress(&soap->peer, sizeof soap->peer, address,
                                                 static_cast<std::uint16_t>(port));
    return copy;
}

std::string WSDDBaseThread::MakeUdpEndpoint(const char* host, std::uint16_t port)
{
    if (!host)
        return std::string();
    return std::string("soap.udp://") + host + ":" + std::to_string(port);
}

bool WSDDBaseThread::GetIPAddressFromString(const char* host, std::uint32_t& address)
{
    if (!host)
        return false;
    const int error = qemos::ResolveIpv4(host, address);
    if (error != 0) {
        WSDD_LOG(QemCore::LogImportant, error, "WSDDBaseThread", "GetIPAddressFromString",
                 std::string("Failed to get address ") + host);
        return false;
    }
    return true;
}

void WSDDBaseThread::CreateSender()
{
    std::lock_guard<std::mutex> lock(mSenderMutex);
    if (mpSender)
        return;
    mpSender = soap_new1(SOAP_IO_UDP | SOAP_ENC_XML | SOAP_C_MBSTRING);
    if (!mpSender) {
        WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "CreateSender", "Failed to create the sending context");
        return;
    }
    mpSender->send_timeout = mIOTimeout;
    mpSender->connect_flags = SO_BROADCAST;

    mMulticastInterface = 0;
    if (!mInterfaceAddress.empty())
        GetIPAddressFromString(mInterfaceAddress.c_str(), mMulticastInterface);
    WSDD_LOG(QemCore::LogImportant, mMulticastInterface, "WSDDBaseThread", "CreateSender",
             "multicast_if " + qemos::FormatIpv4(mMulticastInterface));
    // The transport applies it as IP_MULTICAST_IF on every socket it sends through.
    mpSender->ipv4_multicast_if = reinterpret_cast<char*>(&mMulticastInterface);
    mpSender->bind_flags = SO_REUSEADDR;
    // Requests go out from the bound unicast socket while there is one.
    mpSender->user = this;
    mDefaultOpen = mpSender->fopen;
    mpSender->fopen = &OpenSendSocket;

    if (mSoapLogging && soap_register_plugin(mpSender, SoapLoggingPlugin) != SOAP_OK) {
        WSDD_LOG(QemCore::LogWarning, 0, "WSDDBaseThread", "CreateSender", "Failed to register Logging Plugin");
        WSDD_LOG_FAULT(mpSender, "WSDDBaseThread", "CreateSender");
    }
}

bool WSDDBaseThread::Start()
{
    if (mRunning)
        return false;
    if (!ReleaseFinishedWorker()) {
        WSDD_LOG(QemCore::LogWarning, 0, "WSDDBaseThread", "Start", "The previous worker thread has not ended yet");
        return false;
    }
    auto link = std::make_shared<WorkerLink>(this);
    {
        std::lock_guard<std::mutex> lock(mErrorMutex);
        // Cleared here as well as by the worker, so that a wait for running
        // right after Start never sees the error of the previous run.
        mErrorText.clear();
        mWorkerActive = true;
    }
    try {
        mWorker = std::thread(ThreadInvokeHelper{link});
    } catch (const std::exception& e) {
        {
            std::lock_guard<std::mutex> lock(mErrorMutex);
            mWorkerActive = false;
        }
        WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "Start",
                 std::string("Failed to create the worker thread: ") + e.what());
        return false;
    }
    mLink = link;
    return true;
}

bool WSDDBaseThread::ReleaseFinishedWorker()
{
    if (!mWorker.joinable()) {
        mLink.reset();
        return true;
    }
    // A worker that is not running is binding or ending (after a failed bind,
    // say): both take moments.
    if (mLink && !mLink->WaitDone(Deadline(kShutdownWaitMilliseconds)))
        return false;
    mWorker.join();
    mLink.reset();
    return true;
}

void WSDDBaseThread::DetachWorker()
{
    WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "Stop", "Couldn't stop thread. Detaching.");
    // From now on the worker only ends and frees its own contexts.
    if (mLink) {
        mLink->Abandon();
        mDetached.push_back(mLink);
        mLink.reset();
    }
    mWorker.detach();
    // Forget detached runs that have ended meanwhile.
    for (auto it = mDetached.begin(); it != mDetached.end();) {
        if ((*it)->WaitDone(std::chrono::steady_clock::now()))
            it = mDetached.erase(it);
        else
            ++it;
    }
}

void WSDDBaseThread::Stop(unsigned waitMilliseconds)
{
    if (!mRunning && mLink) {
        // A worker still configuring or binding would otherwise go on to run
        // after Stop returned. Interrupted, it ends without running; the
        // empty use waits for a bind in progress, after which the worker
        // either has seen the interruption or already counts as running
        // (and is stopped below like any running worker).
        mLink->Interrupt();
        mLink->With([](WSDDBaseThread&) {});
    }
    if (mRunning) {
        try {
            OnStopping();
            if (mLink)
                mLink->Interrupt();
            if (mWorker.joinable()) {
                if (mLink && mLink->WaitDone(Deadline(waitMilliseconds))) {
                    mWorker.join();
                    mLink.reset();
                } else {
                    DetachWorker();
                }
            }
        } catch (...) {
            // Stopping never fails its caller.
        }
    }
    {
        std::lock_guard<std::mutex> lock(mErrorMutex);
        mRunning = false;
    }
    mStateChanged.notify_all();
    // The unicast port is free again once the worker has let go of it.
    ReleaseSendSocket();
}

void WSDDBaseThread::Shutdown()
{
    Stop(kShutdownWaitMilliseconds);
    // A worker that never reached running (still configuring or binding) is
    // ended and joined too.
    if (mWorker.joinable()) {
        if (mLink)
            mLink->Interrupt();
        if (mLink && mLink->WaitDone(Deadline(kShutdownWaitMilliseconds))) {
            mWorker.join();
            mLink.reset();
        } else {
            DetachWorker();
        }
    }
    // Detached workers: wait for a notification in progress, then they are
    // cut off from this object for good.
    for (const std::shared_ptr<WorkerLink>& link : mDetached) {
        link->Interrupt();
        link->Cut();
    }
    mDetached.clear();
}

bool WSDDBaseThread::WaitForThreadRunning(unsigned limitMilliseconds)
{
    if (mRunning)
        return true;
    const auto deadline = Deadline(limitMilliseconds);
    std::unique_lock<std::mutex> lock(mErrorMutex);
    mStateChanged.wait_until(lock, deadline, [this] { return mRunning || !mErrorText.empty() || !mWorkerActive; });
    return mRunning;
}

bool WSDDBaseThread::HasError() const
{
    std::lock_guard<std::mutex> lock(mErrorMutex);
    return !mErrorText.empty();
}

std::string WSDDBaseThread::GetErrorString() const
{
    std::lock_guard<std::mutex> lock(mErrorMutex);
    return mErrorText;
}

void WSDDBaseThread::SetErrorString(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mErrorMutex);
        mErrorText = text;
    }
    mStateChanged.notify_all();
}

void WSDDBaseThread::SetRunning()
{
    {
        std::lock_guard<std::mutex> lock(mErrorMutex);
        mRunning = true;
    }
    mStateChanged.notify_all();
}

void WSDDBaseThread::WorkerEnded()
{
    ReleaseSendSocket();
    {
        std::lock_guard<std::mutex> lock(mErrorMutex);
        // A worker that ends on its own (an exception, a failed bind) leaves
        // the client not running.
        mRunning = false;
        mWorkerActive = false;
    }
    mStateChanged.notify_all();
}

// ---------------------------------------------------------------------------
// The worker

void WSDDBaseThread::ThreadInvokeHelper::operator()() const
{
    ThreadFunction(mLink);
}

void WSDDBaseThread::ThreadFunction(const std::shared_ptr<WorkerLink>& link)
{
    struct soap* multicast = soap_new1(kInitialMode);
    struct soap* unicast = soap_new1(kInitialMode);
    try {
        bool configured = false;
        link->With([&](WSDDBaseThread& self) {
            {
                std::lock_guard<std::mutex> lock(self.mErrorMutex);
                self.mErrorText.clear();
            }
            self.ConfigureSOAPServer(multicast, link.get());
            if (self.mUnicastUsed)
                self.ConfigureSOAPServer(unicast, link.get());
            configured = true;
        });
        if (configured && !link->IsInterrupted())
            RunSOAPServer(*link, multicast, unicast);
    } catch (const std::exception& e) {
        WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "ThreadFunction",
                 std::string("Thread stopped; caught exception '") + e.what() + "'");
    } catch (...) {
        WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "ThreadFunction", "Thread stopped; caught unknown exception");
    }
    ReleaseContext(multicast);
    ReleaseContext(unicast);
    link->With([](WSDDBaseThread& self) { self.WorkerEnded(); });
    link->MarkDone();
}

void WSDDBaseThread::ConfigureSOAPServer(struct soap* soap, WorkerLink* link)
{
    if (!soap) {
        WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "ConfigureSOAPServer", "pSoap == 0");
        return;
    }
    soap_imode(soap, kInitialMode);
    soap_omode(soap, kInitialMode);
    // The event callbacks find this object through the user pointer.
    soap->user = link;
    soap->accept_timeout = mListenTimeout;
    if (mMaxKeepAliveCalls != 0) {
        soap->max_keep_alive = static_cast<int>(mMaxKeepAliveCalls);
        WSDD_LOG(QemCore::LogInfo, mMaxKeepAliveCalls, "WSDDBaseThread", "ConfigureSOAPServer",
                 "SOAP server config: max keep alive");
    }
    if (mIOTimeout != 0) {
        soap->recv_timeout = mIOTimeout;
        soap->send_timeout = mIOTimeout;
        WSDD_LOG(QemCore::LogInfo, mIOTimeout, "WSDDBaseThread", "ConfigureSOAPServer", "SOAP server config: I/O timeout");
    }
    soap_set_imode(soap, SOAP_XML_STRICT | SOAP_C_MBSTRING);
    soap_set_omode(soap, SOAP_IO_STORE | SOAP_XML_STRICT | SOAP_XML_CANONICAL | SOAP_C_MBSTRING);
    if (mSoapLogging && soap_register_plugin(soap, SoapLoggingPlugin) != SOAP_OK) {
        WSDD_LOG(QemCore::LogWarning, 0, "WSDDBaseThread", "ConfigureSOAPServer", "Failed to register Logging Plugin");
        WSDD_LOG_FAULT(soap, "WSDDBaseThread", "ConfigureSOAPServer");
    }
}

void WSDDBaseThread::RunSOAPServer(WorkerLink& link, struct soap* multicast, struct soap* unicast)
{
    bool bound = false;
    bool unicastUsed = false;
    int timeout = 0;
    link.With([&](WSDDBaseThread& self) {
        if (!self.BindMulticast(multicast)) {
            WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "RunSOAPServer", "BindMulticast failed");
            return;
        }
        if (self.mUnicastUsed && !self.BindUnicast(unicast)) {
            WSDD_LOG(QemCore::LogError, 0, "WSDDBaseThread", "RunSOAPServer", "BindUnicast failed");
            return;
        }
        // Deleted while binding: end without running.
        if (link.IsInterrupted())
            return;
        unicastUsed = self.mUnicastUsed;
        timeout = self.mListenTimeout;
        if (unicastUsed)
            self.KeepSendSocket(unicast->master);
        bound = true;
        self.OnBound();
        self.SetRunning();
        self.OnStarted();
    });
    if (!bound)
        return;

    // Serving two contexts in turn, each listens half the time-out, so that
    // one cycle lasts about one listen time-out. A halved time-out never
    // becomes 0, which the transport would take as "wait without limit".
    if (unicastUsed) {
        int halved = timeout / 2;
        if (halved == 0 && timeout != 0)
            halved = timeout > 0 ? -500000 : -1;
        timeout = halved;
    }

    for (;;) {
        Listen(multicast, timeout, "Multicast listen failed with error");
        if (unicastUsed)
            Listen(unicast, timeout, "Unicast listen failed with error");
        if (!link.With([](WSDDBaseThread& self) { self.OnIdle(); }))
            return;
        if (link.IsInterrupted())
            return;
    }
}

void WSDDBaseThread::Listen(struct soap* context, int timeout, const char* failureText)
{
    // Datagrams are taken one by one, each whole, until the time-out has
    // passed (0: without limit); a steady stream of them cannot hold the
    // worker on one socket past it.
    const long microseconds = timeout > 0 ? static_cast<long>(timeout) * 1000000 : -static_cast<long>(timeout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    std::string datagram;
    for (;;) {
        long wait = -1;
        if (timeout != 0) {
            wait = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         deadline - std::chrono::steady_clock::now())
                                         .count());
            if (wait <= 0)
                break;
        }
        bool truncated = false;
        const int error = qemos::ReceiveDatagram(context->master, wait, datagram, truncated);
        if (error == ETIMEDOUT)
            break;
        if (error != 0) {
            WSDD_LOG(QemCore::LogWarning, error, "WSDDBaseThread", "RunSOAPServer", failureText);
            break;
        }
        if (truncated) {
            WSDD_LOG(QemCore::LogInfo, 0, "WSDDBaseThread", "Listen",
                     "Dropped a datagram longer than " + std::to_string(qemos::MaxDatagramSize) + " bytes");
            continue;
        }
        Serve(context, datagram.data(), datagram.size());
    }
}

int WSDDBaseThread::Serve(struct soap* context, const char* data, std::size_t size)
{
    // The message is parsed from memory: it ends where the datagram ends and
    // never runs on into the next one. Whatever gSOAP would answer (a fault
    // for junk) is written nowhere.
    std::istringstream input(std::string(data ? data : "", data ? size : 0));
    DiscardBuffer discard;
    std::ostream output(&discard);
    context->is = &input;
    context->os = &output;
    int result = soap_begin_serve(context);
    if (result == SOAP_OK)
        result = soap_wsdd_serve_request(context);
    context->is = nullptr;
    context->os = nullptr;
    if (result != SOAP_OK)
        WSDD_LOG(QemCore::LogInfo, result, "WSDDBaseThread", "Listen",
                 "Dropped a malformed or unexpected message without answer");
    soap_destroy(context);
    soap_end(context);
    return result;
}

bool WSDDBaseThread::BindMulticast(struct soap* soap)
{
    if (!soap)
        return false;
    soap->bind_flags = SO_REUSEADDR;
    WSDD_LOG(QemCore::LogInfo, 0, "WSDDBaseThread", "BindMulticast",
             "Binding multicast listening socket to " + mInterfaceAddress + ":" + std::to_string(kDiscoveryPort));
    // Always the WS-Discovery port, whatever multicast port the sender uses.
    if (!soap_valid_socket(soap_bind(soap, kAnyAddress, kDiscoveryPort, 100))) {
        WSDD_LOG_FAULT(soap, "WSDDBaseThread", "BindMulticast");
        WSDD_LOG(QemCore::LogError, soap->error, "WSDDBaseThread", "BindMulticast", "Socket bind failed with error code");
        SetErrorString("Multicast socket bind failed with error code " + std::to_string(soap->error));
        return false;
    }

    std::uint32_t membershipInterface = qemos::ParseDottedIpv4(mInterfaceAddress.c_str());
    if (membershipInterface == qemos::InvalidIpv4)
        membershipInterface = 0;  // any interface
    WSDD_LOG(QemCore::LogImportant, membershipInterface, "WSDDBaseThread", "BindMulticast",
             "imr_interface " + qemos::FormatIpv4(membershipInterface));
    const std::uint32_t group = qemos::ParseDottedIpv4(kMulticastGroup);
    WSDD_LOG(QemCore::LogImportant, group, "WSDDBaseThread", "BindMulticast", "imr_multiaddr " + qemos::FormatIpv4(group));

    const int error = qemos::JoinIpv4MulticastGroup(soap->master, group, membershipInterface);
    if (error != 0) {
        WSDD_LOG(QemCore::LogError, error, "WSDDBaseThread", "BindMulticast",
                 "Socket join mutlicast group failed with error");
        SetErrorString("Socket join mutlicast group failed with error code " + std::to_string(error));
        return false;
    }
    WSDD_LOG(QemCore::LogInfo, 0, "WSDDBaseThread", "BindMulticast", "Socket bound successfully");
    return true;
}

bool WSDDBaseThread::BindUnicast(struct soap* soap)
{
    if (!soap)
        return false;
    soap->bind_flags = SO_REUSEADDR;
    const std::uint16_t port = mUnicastPort;
    WSDD_LOG(QemCore::LogInfo, 0, "WSDDBaseThread", "BindUnicast",
             "Binding listening socket to " + mInterfaceAddress + ":" + std::to_string(port));
    // An empty interface address binds to every interface.
    const char* host = mInterfaceAddress.empty() ? kAnyAddress : mInterfaceAddress.c_str();
    if (!soap_valid_socket(soap_bind(soap, host, port, 100))) {
        WSDD_LOG_FAULT(soap, "WSDDBaseThread", "BindUnicast");
        WSDD_LOG(QemCore::LogError, soap->error, "WSDDBaseThread", "BindUnicast", "Socket bind failed with error code");
        SetErrorString("Unicast socket bind failed with error code " + std::to_string(soap->error));
        return false;
    }
    if (port == 0) {
        std::uint16_t bound = 0;
        if (qemos::BoundIpv4Port(soap->master, bound) != 0) {
            WSDD_LOG(QemCore::LogError, soap->error, "WSDDBaseThread", "BindUnicast", "Failed to determine listen port");
            return false;
        }
        mUnicastPort = bound;
    }
    WSDD_LOG(QemCore::LogInfo, 0, "WSDDBaseThread", "BindUnicast", "Socket bound successfully");
    return true;
}

int WSDDBaseThread::ServeMessage(const char* data, std::size_t size)
{
    auto link = std::make_shared<WorkerLink>(this);
    struct soap* context = soap_new1(kInitialMode);
    if (!context)
        return SOAP_EOM;
    ConfigureSOAPServer(context, link.get());
    const int result = Serve(context, data, size);
    ReleaseContext(context);
    link->Cut();
    return result;
}

}  // namespace QemWsdd
