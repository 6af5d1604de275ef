/*
 * Runs a discovery target on two gSOAP contexts: a thread listens on one, and Hello and
 * ProbeMatches go out through the other. The plug-in reports a message through the global
 * wsdd_event functions at the end, which find the object through the context's user pointer and
 * pass a Probe to HandleProbe. That method compares type names, answers and records the Probe,
 * which wakes WaitForProbes. mMutex guards the services, the recorded Types and the stop flag,
 * while mSendMutex lets one message go out at a time; the two are not held together.
 */
#include "testing/wsdd/StandardWsddTarget.h"

// The stubs generated from the installed wsdd.h as it is, with their
// namespace table.
#include "stdsoap2.h"
#include "soapH.h"
#include "wsaapi.h"
#include "wsddapi.h"
#include "wsdd.nsmap"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sstream>
#include <utility>

namespace qemtest {

namespace {

const char kMulticastEndpoint[] = "soap.udp://239.255.255.250:3702";

// A QName in one of the forms gSOAP gives and takes ("\"namespace\":local",
// "prefix:local" with a prefix of the namespace table, "local"), as
// (namespace, local name).
std::pair<std::string, std::string> Name(const struct soap* soap, const std::string& text)
{
    // The quoted form is tried first because a namespace may itself contain colons:
    // "\"urn:a\":Printer" gives ("urn:a", "Printer"), where a split at the first colon would cut
    // the namespace.
    if (!text.empty() && text[0] == '"') {
        const std::size_t close = text.find('"', 1);
        if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
            return {text.substr(1, close - 1), text.substr(close + 2)};
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return {"", text};
    const std::string prefix = text.substr(0, colon);
    // Prefers the context's local table, which reflects the namespaces of the message, over the
    // static one. A null id ends either table.
    for (const struct Namespace* entry = soap->local_namespaces ? soap->local_namespaces : soap->namespaces;
         entry && entry->id; ++entry)
        if (prefix == entry->id && entry->ns)
            return {entry->ns, text.substr(colon + 1)};
    // A prefix gSOAP could not resolve: it matches only itself.
    return {"?" + prefix, text.substr(colon + 1)};
}

// Splits a list of types at white space. Empty text gives an empty list.
std::vector<std::pair<std::string, std::string>> Names(const struct soap* soap, const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> names;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        names.push_back(Name(soap, word));
    return names;
}

// Only the listening context has its user pointer set, in Start; a context without one gives null.
StandardWsddTarget* TargetOf(struct soap* soap)
{
    return soap ? static_cast<StandardWsddTarget*>(soap->user) : nullptr;
}

}  // namespace

StandardWsddTarget::StandardWsddTarget()
{
    mLoopback = inet_addr("127.0.0.1");
}

StandardWsddTarget::~StandardWsddTarget()
{
    Stop();
}

// Start again only after Stop, since assigning to a thread that still runs ends the program. On
// failure everything made so far is released, and the reason is built before that because it may
// read the context's error.
bool StandardWsddTarget::Start(std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        Stop();
        return false;
    };
    mpListener = soap_new1(SOAP_IO_UDP | SOAP_ENC_XML | SOAP_C_MBSTRING);
    mpSender = soap_new1(SOAP_IO_UDP | SOAP_ENC_XML | SOAP_C_MBSTRING);
    if (!mpListener || !mpSender)
        return fail("out of memory");
    soap_set_namespaces(mpListener, namespaces);
    soap_set_namespaces(mpSender, namespaces);
    mpListener->user = this;
    // Must be set before soap_bind, which applies it.
    mpListener->bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(soap_bind(mpListener, "0.0.0.0", 3702, 100)))
        return fail("bind 3702 failed: gSOAP error " + std::to_string(mpListener->error));
    ip_mreq membership;
    std::memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
    membership.imr_interface.s_addr = mLoopback;
    if (setsockopt(mpListener->master, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return fail(std::string("joining the group failed: ") + std::strerror(errno));
    mpSender->connect_flags = SO_BROADCAST;
    // gSOAP keeps this pointer and reads it when sending, so the address lives in a member and not
    // in a local variable.
    mpSender->ipv4_multicast_if = reinterpret_cast<char*>(&mLoopback);
    {
        // Cleared before the thread starts; after an earlier Stop the flag is still set and Run
        // would return at once.
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = false;
    }
    mThread = std::thread([this] { Run(); });
    return true;
}

// The thread uses both contexts, so they are freed only after the join. Calling it twice or before
// Start does no harm, but it must not be called from the listening thread, which would wait for
// itself.
void StandardWsddTarget::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    if (mThread.joinable())
        mThread.join();
    for (struct soap** context : {&mpListener, &mpSender}) {
        if (*context) {
            // gSOAP wants this order: its C++ objects, then its other data, then the context
            // itself.
            soap_destroy(*context);
            soap_end(*context);
            soap_free(*context);
            *context = nullptr;
        }
    }
}

void StandardWsddTarget::Run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStop)
                return;
        }
        // A negative timeout counts microseconds, so the stop flag is looked at about every 50 ms
        // when nothing arrives. A timeout or a bad message just leads to the next round.
        soap_wsdd_listen(mpListener, -50000);
    }
}

void StandardWsddTarget::AddService(const StandardService& service)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mServices.push_back(service);
}

// Only announces the service. To have it answer Probes as well, call AddService, which in turn
// sends nothing.
bool StandardWsddTarget::SendHello(const StandardService& service)
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    const int result = soap_wsdd_Hello(mpSender, SOAP_WSDD_ADHOC, kMulticastEndpoint, soap_wsa_rand_uuid(mpSender),
                                       nullptr, service.endpoint.c_str(), service.types.c_str(), nullptr, nullptr,
                                       service.transportAddresses.c_str(), service.metadataVersion);
    soap_destroy(mpSender);
    soap_end(mpSender);
    return result == SOAP_OK;
}

std::vector<std::string> StandardWsddTarget::ProbedTypes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mProbedTypes;
}

bool StandardWsddTarget::WaitForProbes(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Counts all Probes since construction, not since this call: after two have been recorded,
    // waiting for one more takes a count of 3. False means the time ran out.
    return mChanged.wait_for(lock, timeout, [&] { return mProbedTypes.size() >= count; });
}

void StandardWsddTarget::HandleProbe(struct soap* soap, const char* messageId, const char* replyTo, const char* types)
{
    const auto probed = Names(soap, types ? types : "");
    // Holds copies, so that mMutex is free again while the answer is being sent.
    std::vector<StandardService> matching;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const StandardService& service : mServices) {
            // Offered types are read with the sender's table and probed ones with the receiving
            // context, so different prefixes for one namespace still compare equal.
            const auto offered = Names(mpSender, service.types);
            // True for an empty list as well, so a Probe without types matches every service.
            if (std::all_of(probed.begin(), probed.end(), [&](const auto& name) {
                    return std::find(offered.begin(), offered.end(), name) != offered.end();
                }))
                matching.push_back(service);
        }
    }
    const std::string answerTo = replyTo ? replyTo : "";
    // No answer goes out when nothing matches or the reply address is not a UDP one, but the Probe
    // is still recorded.
    if (!matching.empty() && answerTo.rfind("soap.udp://", 0) == 0) {
        std::lock_guard<std::mutex> lock(mSendMutex);
        wsdd__ProbeMatchesType matches;
        soap_wsdd_init_ProbeMatches(mpSender, &matches);
        for (const StandardService& service : matching)
            soap_wsdd_add_ProbeMatch(mpSender, &matches, service.endpoint.c_str(), service.types.c_str(), nullptr,
                                     nullptr, service.transportAddresses.c_str(), service.metadataVersion);
        soap_wsdd_ProbeMatches(mpSender, answerTo.c_str(), soap_wsa_rand_uuid(mpSender), messageId ? messageId : "",
                               answerTo.c_str(), &matches);
        // The matches were allocated in the sender's memory and may be released only after
        // sending.
        soap_destroy(mpSender);
        soap_end(mpSender);
    }
    // Recorded after the answer went out.
    std::lock_guard<std::mutex> lock(mMutex);
    // A waiting test that wakes up can therefore rely on the send having been attempted. Missing
    // types are stored as empty text, so the count still grows.
    mProbedTypes.push_back(types ? types : "");
    mChanged.notify_all();
}

}  // namespace qemtest

// Events of gSOAP's WS-Discovery plug-in for the target's listening context.

void wsdd_event_Hello(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*, const char*,
                      const char*, const char*, const char*, const char*, unsigned int)
{
}

// The plug-in calls its handlers by fixed names, so they must exist to link even where the target
// ignores the event.
void wsdd_event_Bye(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*, const char*,
                    const char*, const char*, const char*, const char*, unsigned int*)
{
}

soap_wsdd_mode wsdd_event_Probe(struct soap* soap, const char* MessageID, const char* ReplyTo, const char* Types,
                                const char* /*Scopes*/, const char* /*MatchBy*/, struct wsdd__ProbeMatchesType*)
{
    // The plug-in's own matches argument stays untouched, because HandleProbe sends the answer
    // itself through the other context.
    if (auto* target = qemtest::TargetOf(soap))
        target->HandleProbe(soap, MessageID, ReplyTo, Types);
    return SOAP_WSDD_ADHOC;
}

void wsdd_event_ProbeMatches(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*,
                             struct wsdd__ProbeMatchesType*)
{
}

soap_wsdd_mode wsdd_event_Resolve(struct soap*, const char*, const char*, const char*, struct wsdd__ResolveMatchType*)
{
    return SOAP_WSDD_ADHOC;
}

void wsdd_event_ResolveMatches(struct soap*, unsigned int, const char*, unsigned int, const char*, const char*,
                               struct wsdd__ResolveMatchType*)
{
}
