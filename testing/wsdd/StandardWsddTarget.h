// A WS-Discovery target service as network devices ship it: gSOAP's
// WS-Discovery plug-in over stubs generated from the installed wsdd.h as it
// is, so that Types are gSOAP's own QNames both ways (a prefix is declared
// for every namespace it sends, and a received name is read against the
// message's declarations). It answers a Probe with one ProbeMatches message
// holding its services that have every probed type, matched by namespace
// and local name (WS-Discovery 1.1, section 5.1), sent to the Probe's
// ReplyTo, and sends Hello.
//
// It carries its own copy of gSOAP: a program links it or testing_wsdd, not
// both. It binds port 3702 with address reuse and joins the group on the
// loopback interface: start it only inside a private network namespace
// (PrivateNetwork.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct soap;

namespace qemtest {

struct StandardService {
    std::string endpoint;
    // Types as gSOAP takes them: "\"namespace\":local" for a namespaced
    // type, a plain name for one without.
    std::string types;
    std::string transportAddresses;
    unsigned metadataVersion = 1;
};

class StandardWsddTarget {
public:
    StandardWsddTarget();
    ~StandardWsddTarget();
    StandardWsddTarget(const StandardWsddTarget&) = delete;
    StandardWsddTarget& operator=(const StandardWsddTarget&) = delete;

    bool Start(std::string* error = nullptr);
    void Stop();

    void AddService(const StandardService& service);
    bool SendHello(const StandardService& service);

    // The Types of each Probe received, as gSOAP read them, in order.
    std::vector<std::string> ProbedTypes() const;
    bool WaitForProbes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Called by the plug-in's Probe event on the listening thread.
    void HandleProbe(struct soap* soap, const char* messageId, const char* replyTo, const char* types);

private:
    void Run();

    struct soap* mpListener = nullptr;
    struct soap* mpSender = nullptr;
    std::uint32_t mLoopback = 0;
    std::mutex mSendMutex;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<StandardService> mServices;
    std::vector<std::string> mProbedTypes;
    bool mStop = false;
    std::thread mThread;
};

}  // namespace qemtest
