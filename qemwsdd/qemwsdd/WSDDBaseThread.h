// The SOAP-over-UDP transport of the discovery client and its one worker
// thread.
//
// The object keeps one gSOAP context for sending (made by the constructor)
// and, for each run of the worker, two listening contexts: one bound to the
// WS-Discovery port 3702 and joined to 239.255.255.250, one bound to a
// unicast port on the local interface. The worker binds both and then listens
// on them in turn, one listen time-out each, until it is stopped. Each
// datagram is taken whole and served on its own, from memory: it goes
// through gSOAP's WS-Discovery plug-in to the event callbacks of the derived
// class, which reach the object through the contexts' user pointer (a
// WorkerLink). Nothing is ever sent back to a datagram: a malformed or
// unexpected one is dropped with a log line, never answered with a fault.
//
// While the worker runs, the sending context sends from the bound unicast
// socket, so that the source port of every request is the port its ReplyTo
// names: a target that answers the source is heard like one that answers
// the ReplyTo address.
//
// Time-outs follow the gSOAP convention: positive seconds, negative
// microseconds, 0 none.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct soap;

namespace QemWsdd {

class WSDDBaseThread;

// The bond between the object and one run of its worker. The worker reaches
// the object only through With, under the link's lock; once the run is
// abandoned (Stop gave up waiting) or cut (the object goes), the worker no
// longer touches the object and only ends and frees its own contexts.
class WorkerLink {
public:
    explicit WorkerLink(WSDDBaseThread* owner);
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    // Runs use(owner) under the lock; false (without running it) once the
    // run is abandoned or cut.
    template <class Use>
    bool With(Use&& use)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mpOwner || mAbandoned)
            return false;
        use(*mpOwner);
        return true;
    }

    void Interrupt() { mInterrupted = true; }
    bool IsInterrupted() const { return mInterrupted; }
    // No further use of the owner; a use in progress finishes on its own.
    void Abandon() { mAbandoned = true; }
    // Waits for a use in progress; the owner is never used afterwards.
    void Cut();

    void MarkDone();
    // Waits until the worker has ended or the deadline has passed.
    bool WaitDone(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mMutex;
    WSDDBaseThread* mpOwner;
    std::atomic<bool> mAbandoned{false};
    std::atomic<bool> mInterrupted{false};
    std::mutex mDoneMutex;
    std::condition_variable mDoneChanged;
    bool mDone = false;
};

class WSDDBaseThread {
public:
    static const std::uint16_t kDiscoveryPort = 3702;
    static const char* const kMulticastGroup;  // "239.255.255.250"

    WSDDBaseThread(const std::string& interfaceAddress, bool unicastUsed, std::uint16_t unicastPort,
                   std::uint16_t multicastPort);
    virtual ~WSDDBaseThread();
    WSDDBaseThread(const WSDDBaseThread&) = delete;
    WSDDBaseThread& operator=(const WSDDBaseThread&) = delete;

    // Starts a worker; false when running, when the previous worker does not
    // end within 500 ms, or when no thread can be made. Does not wait for the
    // sockets.
    bool Start();
    // When running: OnStopping, interrupt the worker and wait for it up to
    // waitMilliseconds; a worker still alive then is detached (and no longer
    // touches this object). A worker still configuring or binding is
    // interrupted so that it ends without running, without waiting for it.
    // Always clears the running flag.
    void Stop(unsigned waitMilliseconds);
    // Waits until running, an error, the end of the worker or the limit.
    bool WaitForThreadRunning(unsigned limitMilliseconds);
    bool IsRunning() const { return mRunning; }
    bool HasError() const;
    std::string GetErrorString() const;

    // Resolves host (IPv4 only) into address (network order); logs and gives
    // false on failure, address unchanged.
    static bool GetIPAddressFromString(const char* host, std::uint32_t& address);
    // "soap.udp://" + host + ":" + port; "" for a null host.
    static std::string MakeUdpEndpoint(const char* host, std::uint16_t port);
    // "urn:uuid:" + a version 4 UUID from the system's random source, for the
    // MessageID of every request.
    static std::string NewMessageId();

    // Settings, read by the worker when a run starts.
    std::uint32_t GetMaxKeepAliveCalls() const { return mMaxKeepAliveCalls; }
    void SetMaxKeepAliveCalls(std::uint32_t calls) { mMaxKeepAliveCalls = calls; }
    std::int32_t GetIOTimeout() const { return mIOTimeout; }
    void SetIOTimeout(std::int32_t timeout) { mIOTimeout = timeout; }
    std::int32_t GetListenTimeout() const { return mListenTimeout; }
    void SetListenTimeout(std::int32_t timeout) { mListenTimeout = timeout; }
    bool IsSoapLoggingEnabled() const { return mSoapLogging; }
    void SetSoapLoggingEnabled(bool enabled) { mSoapLogging = enabled; }

    const std::string& GetInterfaceAddress() const { return mInterfaceAddress; }
    const std::string& GetMulticastEndpoint() const { return mMulticastEndpoint; }
    // The bound unicast port once a run has bound it (the chosen one for 0).
    std::uint16_t GetUnicastPort() const { return mUnicastPort; }

    // Serves one message held in memory exactly as a listening context serves
    // a received datagram (configuration, plug-ins, event callbacks, nothing
    // sent back). The fuzz target feeds outside input through it. Gives the
    // gSOAP result.
    int ServeMessage(const char* data, std::size_t size);

protected:
    // Worker, after both sockets are bound and before running is set, so
    // that whatever depends on the bound sockets is ready once a caller sees
    // the client running.
    virtual void OnBound() {}
    virtual void OnStarted() {}
    virtual void OnStopping() {}
    virtual void SetErrorString(const std::string& text);
    virtual void ConfigureSOAPServer(struct soap* soap, WorkerLink* link);
    virtual void OnIdle() {}

    // Ends every worker's use of this object. The most-derived destructor
    // calls it first, so that no hook or callback runs on a half-destroyed
    // object; calling it again does nothing.
    void Shutdown();

    // Guards the sending context (its creation, every send, its release) and
    // the socket it sends from.
    std::mutex mSenderMutex;
    struct soap* mpSender = nullptr;

private:
    // Runs ThreadFunction on the worker with the run's link.
    struct ThreadInvokeHelper {
        std::shared_ptr<WorkerLink> mLink;
        void operator()() const;
    };

    static void ThreadFunction(const std::shared_ptr<WorkerLink>& link);
    static void RunSOAPServer(WorkerLink& link, struct soap* multicast, struct soap* unicast);
    static void Listen(struct soap* context, int timeout, const char* failureText);
    // Serves one whole message from memory on context; a refused one is
    // logged and dropped, nothing is sent back.
    static int Serve(struct soap* context, const char* data, std::size_t size);
    // The sending context's way to a socket: a copy of the bound unicast
    // socket while there is one, else the transport's own.
    static int OpenSendSocket(struct soap* soap, const char* endpoint, const char* host, int port);
    // Keeps a copy of the bound unicast socket to send from; and lets it go.
    void KeepSendSocket(int unicastSocket);
    void ReleaseSendSocket();

    void CreateSender();
    bool BindMulticast(struct soap* soap);
    bool BindUnicast(struct soap* soap);
    void SetRunning();
    void WorkerEnded();
    // Joins the previous worker once it has ended (waiting a little for one
    // that is binding or ending); false when it is still busy.
    bool ReleaseFinishedWorker();
    void DetachWorker();

    const std::string mInterfaceAddress;
    const std::string mMulticastEndpoint;
    std::atomic<std::uint16_t> mUnicastPort;
    const std::uint16_t mMulticastPort;

    std::thread mWorker;
    std::shared_ptr<WorkerLink> mLink;                    // the current run
    std::vector<std::shared_ptr<WorkerLink>> mDetached;  // runs Stop gave up on

    std::uint32_t mMulticastInterface = 0;  // network order; outgoing multicast interface of the sender
    int mSendSocket = -1;                   // copy of the bound unicast socket; guarded by the sender lock
    int (*mDefaultOpen)(struct soap*, const char*, const char*, int) = nullptr;
    // Settings: set by the owner's thread, read by the worker when a run starts.
    std::atomic<std::uint32_t> mMaxKeepAliveCalls{5};
    std::atomic<std::int32_t> mIOTimeout{0};
    std::atomic<std::int32_t> mListenTimeout{-100000};
    std::atomic<bool> mSoapLogging{false};

    mutable std::mutex mErrorMutex;  // guards the error text and the worker state below
    std::condition_variable mStateChanged;
    std::string mErrorText;
    bool mWorkerActive = false;

    std::atomic<bool> mRunning{false};
    const bool mUnicastUsed;
};

}  // namespace QemWsdd
