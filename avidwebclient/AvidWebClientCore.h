// awc::AvidWebClientCore: the calls to the Interplay "Assets" SOAP service
// (list a folder, read attributes, create a folder, check an AAF in, fetch
// the latest AAF) through a gSOAP client proxy of its own. Paths are
// workgroup-relative ("/Projects/Show/" for a folder, "/Projects/Show/Clip"
// or a path ending in a MOB ID for an asset); the core puts the configured
// workgroup in front. A core belongs to one thread and makes one or a few
// calls; nothing is shared or cached.
//
// Every operation returns false on failure and appends its reason to the
// caller's error text (CreateFolder replaces it on a failed call). A core
// whose settings are not a complete Interplay record is inert: every
// operation returns false without text. The password goes into the SOAP
// header only; it is never logged nor put into an error text.
//
// Every call is bounded: the connect to the service by kConnectTimeoutMs,
// and each send or receive of the request and the reply by kReplyTimeoutMs
// (the time no byte moves; a reply that keeps arriving is not cut). A call
// that runs into a bound fails like any other, and its log line names the
// bound.
#pragma once

#include "avidwebclient/AmtDrive.h"
#include "avidwebclient/AssetMap.h"

#include "envH.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace awc {

class AssetsPortBindingProxy;
class types__AttributeList;
class types__AssetDescriptionList;
class types__ErrorList;
using types__UserCredentialsType = ::types__UserCredentialsType;

// One requested Interplay attribute; only group and key are sent.
struct Attribute {
    std::string group;
    std::string key;
    std::string value;
    std::string meta_id;
};

class AWC_EXPORT AvidWebClientCore {
public:
    explicit AvidWebClientCore(AmtDrive drive);
    ~AvidWebClientCore();
    AvidWebClientCore(const AvidWebClientCore&) = delete;
    AvidWebClientCore& operator=(const AvidWebClientCore&) = delete;

    // The bounds the core starts with: a service that does not take the
    // connection within 10 s, or lets a request or reply stall for 60 s
    // (an AAF check-in is still being stored), is taken as not answering.
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReplyTimeoutMs = 60000;

    bool IsUsable() const { return mpAwc != nullptr; }
    // Other bounds for the following calls, in milliseconds; a value of 0 or
    // less keeps that bound as it is.
    void SetTimeouts(int connectMs, int replyMs);

    bool GetChildren(AssetMap& result, std::string& errors, const std::string& folder, bool includeFolders,
                     bool includeFiles, bool includeMobs, const std::vector<Attribute>& attributes);
    bool GetAttributes(AssetMap& result, std::string& errors, const std::string& asset,
                       const std::vector<Attribute>& attributes);
    bool CreateFolder(AssetMap& result, std::string& errors, const std::string& folder);
    bool CheckInAAF(AssetMap& result, std::string& errors, const unsigned char* data, std::uint32_t count,
                    const std::string& folder);
    bool CheckInAAF(AssetMap& result, std::string& errors, const std::string& localPath, const std::string& folder);
    bool GetLatest(AssetMap& result, std::string& errors, const std::string& asset, const std::string& localPath);

    // The Interplay URI of a workgroup-relative path: folders as they are,
    // a name that is a MOB ID as it is, any other name (".aaf"/".mxf"
    // dropped) replaced by the MOB ID of the asset of that display name.
    bool ResolveInterplayUri(std::string& uri, std::string& errors, const std::string& path);
    bool GetMobIdOfAsset(std::string& mobId, std::string& errors, const std::string& asset);

    // Appends the reply's errors ("Avid webclient errors:" and one block per
    // error) to errors; logs them with log set. Nothing for no errors.
    static void ProcessWebServiceErrors(const types__ErrorList* list, std::string& errors, bool log);
    // Adds the assets of a reply to result, each under its key: its URI with
    // the requested URI (first occurrence) and then every '/' removed.
    static void ConvertResults(AssetMap& result, const types__AssetDescriptionList* list,
                               const std::string& requestedUri);
    // Fills the request's attribute list with the attributes that have group
    // and key; others are logged as ignored. False for an empty request.
    static bool BuildRequestedAttributeList(types__AttributeList& list, const std::vector<Attribute>& attributes);

private:
    void AttachCredentialsHeader();
    // Before each service call: the credentials header, and the call's start
    // for the log line of a call that ran into a bound.
    void BeginCall();
    std::string FaultText() const;
    void LogFault(const char* operation) const;

    AmtDrive mAmtDrive;
    AssetsPortBindingProxy* mpAwc = nullptr;
    char mEndpoint[1024];
    types__UserCredentialsType mCredentials;
    int mConnectTimeoutMs = kConnectTimeoutMs;
    int mReplyTimeoutMs = kReplyTimeoutMs;
    std::chrono::steady_clock::time_point mCallStart;
};

// 68 characters: 26 hex digits, '-', 6, '-', 16, '-', 12, '-', 4 hex digits.
AWC_EXPORT bool IsMobIdText(const std::string& text);
// Ends in ".aaf" or ".mxf", any letter case.
AWC_EXPORT bool IsAafOrMxfName(const std::string& name);
// The Interplay attribute that stands for a clip-metadata tag (140-143);
// empty for other tags.
AWC_EXPORT std::string GetInterplayAttributeName(unsigned tag);

}  // namespace awc
