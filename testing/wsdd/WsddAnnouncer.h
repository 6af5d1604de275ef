// A WS-Discovery target service for tests: a real peer on the discovery port
// that sends Hello and Bye to 239.255.255.250:3702, answers every Probe with
// one ProbeMatches message holding all its matching services and every
// Resolve of one of its services with ResolveMatches, both sent to the
// request's ReplyTo address (or, as many devices do, to the address and port
// the request came from), and records the requests it received. Its
// services can publish the system's status entries in their Types
// (StatusTypes).
//
// It binds port 3702 with address reuse on every interface and joins the
// group on the loopback interface: start it only inside a private network
// namespace (PrivateNetwork.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct soap;

namespace qemtest {

struct WsddService {
    std::string endpoint;               // endpoint reference address
    std::string types;                  // Types text as sent
    std::optional<std::string> scopes;  // no Scopes element when empty
    std::string transportAddresses;     // XAddrs
    unsigned metadataVersion = 1;
};

struct WsddRequest {
    bool probe = true;           // Probe, else Resolve
    std::string messageId;
    std::optional<std::string> replyTo;
    std::optional<std::string> types;   // Probe
    std::optional<std::string> scopes;  // Probe
    std::string endpoint;               // Resolve
    std::string sourceAddress;          // where the datagram came from
    std::uint16_t sourcePort = 0;
};

// Status entries key + "__" + value followed by plain QNames, as one Types
// text.
std::string StatusTypes(const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::vector<std::string>& qnames = {});

class WsddAnnouncer {
public:
    WsddAnnouncer();
    ~WsddAnnouncer();
    WsddAnnouncer(const WsddAnnouncer&) = delete;
    WsddAnnouncer& operator=(const WsddAnnouncer&) = delete;

    // Binds and starts listening; false with a reason in error.
    bool Start(std::string* error = nullptr);
    void Stop();

    // Services answered on Probe (all of whose types contain every probed
    // QName) and Resolve (by endpoint).
    void AddService(const WsddService& service);
    // Answers go to the request's source address and port instead of its
    // ReplyTo.
    void AnswerToSource(bool on);

    bool SendHello(const WsddService& service);
    bool SendBye(const WsddService& service);

    std::vector<WsddRequest> Requests() const;
    // Waits until at least count requests have arrived.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Called by the plug-in's events on the listening thread.
    void HandleProbe(const WsddRequest& request);
    void HandleResolve(const WsddRequest& request);

private:
    void Run();

    struct soap* mpListener = nullptr;
    struct soap* mpSender = nullptr;
    std::uint32_t mLoopback = 0;
    std::mutex mSendMutex;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<WsddService> mServices;
    std::vector<WsddRequest> mRequests;
    bool mStop = false;
    bool mAnswerToSource = false;
    std::thread mThread;
};

}  // namespace qemtest
