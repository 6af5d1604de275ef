#include "testing/wsdd/WsddAnnouncer.h"

#include "qemwsdd/qemwsdd/gsoap/Gsoap.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sstream>

namespace qemtest {

namespace {

const char kMulticastEndpoint[] = "soap.udp://239.255.255.250:3702";

std::optional<std::string> Optional(const char* text)
{
    if (!text)
        return std::nullopt;
    return std::string(text);
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

bool Matches(const WsddService& service, const std::optional<std::string>& probedTypes)
{
    if (!probedTypes)
        return true;
    const std::vector<std::string> offered = Words(service.types);
    for (const std::string& wanted : Words(*probedTypes))
        if (std::find(offered.begin(), offered.end(), wanted) == offered.end())
            return false;
    return true;
}

WsddAnnouncer* AnnouncerOf(struct soap* soap)
{
    return soap ? static_cast<WsddAnnouncer*>(soap->user) : nullptr;
}

// Replies go to a "soap.udp://" ReplyTo only: an anonymous or empty one
// names no place to answer to.
bool CanReplyTo(const std::optional<std::string>& replyTo)
{
    return replyTo && replyTo->rfind("soap.udp://", 0) == 0 && replyTo->size() > 11;
}

// The sender of the datagram a listening context is serving.
void SetSource(struct soap* soap, qemtest::WsddRequest& request)
{
    if (soap->peerlen < sizeof(sockaddr_in) || soap->peer.addr.sa_family != AF_INET)
        return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &soap->peer.in.sin_addr, text, sizeof text);
    request.sourceAddress = text;
    request.sourcePort = ntohs(soap->peer.in.sin_port);
}

}  // namespace

std::string StatusTypes(const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::vector<std::string>& qnames)
{
    std::string text;
    for (const auto& entry : entries)
        text += (text.empty() ? "" : " ") + entry.first + "__" + entry.second;
    for (const std::string& name : qnames)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

WsddAnnouncer::WsddAnnouncer()
{
    mLoopback = inet_addr("127.0.0.1");
}

WsddAnnouncer::~WsddAnnouncer()
{
    Stop();
}

bool WsddAnnouncer::Start(std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        Stop();
        return false;
    };
    mpListener = soap_new1(SOAP_IO_UDP | SOAP_ENC_XML | SOAP_XML_IGNORENS | SOAP_C_MBSTRING);
    mpSender = soap_new1(SOAP_IO_UDP | SOAP_ENC_XML | SOAP_C_MBSTRING);
    if (!mpListener || !mpSender)
        return fail("out of memory");
    // Both contexts use the stubs' namespace table (naming it here also
    // links it in from this library).
    soap_set_namespaces(mpListener, namespaces);
    soap_set_namespaces(mpSender, namespaces);
    mpListener->user = this;
    mpListener->bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(soap_bind(mpListener, "0.0.0.0", 3702, 100)))
        return fail("bind 3702 failed: gSOAP error " + std::to_string(mpListener->error) + ", errno " +
                    std::to_string(mpListener->errnum));
    ip_mreq membership;
    std::memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
    membership.imr_interface.s_addr = mLoopback;
    if (setsockopt(mpListener->master, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return fail(std::string("joining the group failed: ") + std::strerror(errno));
    mpSender->connect_flags = SO_BROADCAST;
    mpSender->ipv4_multicast_if = reinterpret_cast<char*>(&mLoopback);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = false;
    }
    mThread = std::thread([this] { Run(); });
    return true;
}

void WsddAnnouncer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    if (mThread.joinable())
        mThread.join();
    for (struct soap** context : {&mpListener, &mpSender}) {
        if (*context) {
            soap_destroy(*context);
            soap_end(*context);
            soap_free(*context);
            *context = nullptr;
        }
    }
}

void WsddAnnouncer::Run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStop)
                return;
        }
        soap_wsdd_listen(mpListener, -50000);
    }
}

void WsddAnnouncer::AddService(const WsddService& service)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mServices.push_back(service);
}

void WsddAnnouncer::AnswerToSource(bool on)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAnswerToSource = on;
}

bool WsddAnnouncer::SendHello(const WsddService& service)
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    const int result = soap_wsdd_Hello(mpSender, SOAP_WSDD_ADHOC, kMulticastEndpoint, soap_wsa_rand_uuid(mpSender),
                                       nullptr, service.endpoint.c_str(), service.types.c_str(),
                                       service.scopes ? service.scopes->c_str() : nullptr, nullptr,
                                       service.transportAddresses.c_str(), service.metadataVersion);
    soap_destroy(mpSender);
    soap_end(mpSender);
    return result == SOAP_OK;
}

bool WsddAnnouncer::SendBye(const WsddService& service)
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    const int result = soap_wsdd_Bye(mpSender, SOAP_WSDD_ADHOC, kMulticastEndpoint, soap_wsa_rand_uuid(mpSender),
                                     service.endpoint.c_str(), service.types.c_str(),
                                     service.scopes ? service.scopes->c_str() : nullptr, nullptr,
                                     service.transportAddresses.c_str(), service.metadataVersion);
    soap_destroy(mpSender);
    soap_end(mpSender);
    return result == SOAP_OK;
}

std::vector<WsddRequest> WsddAnnouncer::Requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

bool WsddAnnouncer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return mRequests.size() >= count; });
}

void WsddAnnouncer::HandleProbe(const WsddRequest& request)
{
    std::vector<WsddService> matching;
    std::optional<std::string> answerTo = request.replyTo;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const WsddService& service : mServices)
            if (Matches(service, request.types))
                matching.push_back(service);
        if (mAnswerToSource)
            answerTo = "soap.udp://" + request.sourceAddress + ":" + std::to_string(request.sourcePort);
    }
    if (!matching.empty() && CanReplyTo(answerTo)) {
        std::lock_guard<std::mutex> lock(mSendMutex);
        wsdd__ProbeMatchesType matches;
        soap_wsdd_init_ProbeMatches(mpSender, &matches);
        for (const WsddService& service : matching)
            soap_wsdd_add_ProbeMatch(mpSender, &matches, service.endpoint.c_str(), service.types.c_str(),
                                     service.scopes ? service.scopes->c_str() : nullptr, nullptr,
                                     service.transportAddresses.c_str(), service.metadataVersion);
        soap_wsdd_ProbeMatches(mpSender, answerTo->c_str(), soap_wsa_rand_uuid(mpSender), request.messageId.c_str(),
                               answerTo->c_str(), &matches);
        soap_destroy(mpSender);
        soap_end(mpSender);
    }
    // Recorded after the answer went out, so that a test that saw the request
    // also has the answer on its way.
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.push_back(request);
    mChanged.notify_all();
}

void WsddAnnouncer::HandleResolve(const WsddRequest& request)
{
    std::optional<WsddService> found;
    std::optional<std::string> answerTo = request.replyTo;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const WsddService& service : mServices)
            if (service.endpoint == request.endpoint)
                found = service;
        if (mAnswerToSource)
            answerTo = "soap.udp://" + request.sourceAddress + ":" + std::to_string(request.sourcePort);
    }
    if (found && CanReplyTo(answerTo)) {
        std::lock_guard<std::mutex> lock(mSendMutex);
        soap_wsdd_ResolveMatches(mpSender, answerTo->c_str(), soap_wsa_rand_uuid(mpSender), request.messageId.c_str(),
                                 answerTo->c_str(), found->endpoint.c_str(),
                                 found->types.c_str(), found->scopes ? found->scopes->c_str() : nullptr, nullptr,
                                 found->transportAddresses.c_str(), found->metadataVersion);
        soap_destroy(mpSender);
        soap_end(mpSender);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.push_back(request);
    mChanged.notify_all();
}

}  // namespace qemtest

// Events of gSOAP's WS-Discovery plug-in for the announcer's listening
// context. Announcements of others (and its own, looped back) are ignored.

void wsdd_event_Hello(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*, const char*,
                      const char*, const char*, const char*, const char*, unsigned int)
{
}

void wsdd_event_Bye(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*, const char*,
                    const char*, const char*, const char*, const char*, unsigned int*)
{
}

soap_wsdd_mode wsdd_event_Probe(struct soap* soap, const char* MessageID, const char* ReplyTo, const char* Types,
                                const char* Scopes, const char* /*MatchBy*/, struct wsdd__ProbeMatchesType*)
{
    if (auto* announcer = qemtest::AnnouncerOf(soap)) {
        qemtest::WsddRequest request;
        request.probe = true;
        request.messageId = MessageID ? MessageID : "";
        request.replyTo = qemtest::Optional(ReplyTo);
        request.types = qemtest::Optional(Types);
        request.scopes = qemtest::Optional(Scopes);
        qemtest::SetSource(soap, request);
        announcer->HandleProbe(request);
    }
    return SOAP_WSDD_ADHOC;
}

void wsdd_event_ProbeMatches(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*,
                             struct wsdd__ProbeMatchesType*)
{
}

soap_wsdd_mode wsdd_event_Resolve(struct soap* soap, const char* MessageID, const char* ReplyTo,
                                  const char* EndpointReference, struct wsdd__ResolveMatchType*)
{
    if (auto* announcer = qemtest::AnnouncerOf(soap)) {
        qemtest::WsddRequest request;
        request.probe = false;
        request.messageId = MessageID ? MessageID : "";
        request.replyTo = qemtest::Optional(ReplyTo);
        request.endpoint = EndpointReference ? EndpointReference : "";
        qemtest::SetSource(soap, request);
        announcer->HandleResolve(request);
    }
    return SOAP_WSDD_ADHOC;
}

void wsdd_event_ResolveMatches(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*,
                               struct wsdd__ResolveMatchType*)
{
}
