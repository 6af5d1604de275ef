/*
 * Carries out Interplay asset operations as SOAP calls through a gSOAP proxy that the constructor
 * creates when the drive's settings are complete. A typical operation turns a workgroup-relative
 * path into a URI, fills a request, calls BeginCall, invokes the proxy, then handles a transport
 * failure separately from errors listed inside the reply. Turning a path into a URI may itself
 * need a service call, because a display name is looked up by listing its folder, so GetChildren
 * and ResolveInterplayUri call each other. The operations share one gSOAP context, one endpoint
 * buffer and one start time, so calls must run one after another.
 */
#include "avidwebclient/AvidWebClientCore.h"

#include "avidwebclient/AvidWebClientLog.h"
#include "avidwebclient/logging_qemcore.h"
#include "qemcore/Blob.h"
#include "qemcore/vastrelon/File.h"

#include "awcAssetsPortBindingProxy.h"
#include "awcH.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

// The namespace table that gSOAP's runtime asks for by the name
// "namespaces". The proxy sets its own table on its context, so this one is
// never consulted; it lives here, in the unit every user of the runtime
// links, so that the runtime's archive finds it. Weak, as the global SOAP
// functions of env.h are.
__attribute__((weak)) SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Text must be a string literal, since it is joined to the source prefix at compile time.
#define CORE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, AWC_CORE_SOURCE text)

namespace awc {

namespace {

// Compares the last characters of text with suffix, ignoring letter case. An empty suffix matches
// any text.
bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    // Keeps text.size() - n below from wrapping around when the text is shorter than the suffix.
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        // The casts matter: tolower is undefined for negative values, which a plain char can hold
        // for non-ASCII bytes.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

// Splits at the last '/': folder up to and including it, and the name.
void SplitAtLastSlash(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
}

// The asset key of a returned URI: the requested URI removed (first
// occurrence), then every '/'.
std::string AssetKey(const std::string& uri, const std::string& requested)
{
    std::string key = uri;
    const std::size_t at = requested.empty() ? std::string::npos : key.find(requested);
    if (at != std::string::npos)
        key.erase(at, requested.size());
    key.erase(std::remove(key.begin(), key.end(), '/'), key.end());
    return key;
}

}  // namespace

void AvidWebClientCore::ConvertResults(AssetMap& result, const types__AssetDescriptionList* list,
                                       const std::string& requested)
{
    if (!list)
        return;
    for (const types__AssetDescription& asset : list->AssetDescription) {
        // The entry is made before the attributes are looked at, so an asset without any still
        // appears in the result. Assets that yield the same key share one entry.
        auto& attributes = result.mAssets[AssetKey(asset.InterplayURI, requested)];
        if (!asset.Attributes)
            continue;
        for (const types__Attribute& attribute : asset.Attributes->Attribute)
            attributes[attribute.Name] = attribute.__item;
    }
}

namespace {

// A missing list and an empty list both count as success.
bool HasErrors(const types__ErrorList* list)
{
    return list && !list->Error.empty();
}

}  // namespace

// Leaves mpAwc null, and so the core unusable, when the settings are incomplete or the URL is too
// long; no exception reports this, so IsUsable tells. Otherwise the credentials are filled in
// before the header that points at them is attached, and the proxy exists before SetTimeouts
// writes to its context.
AvidWebClientCore::AvidWebClientCore(AmtDrive drive) : mAmtDrive(std::move(drive))
{
    // The zero fill also ends the URL copied in below, because that memcpy brings no terminator of
    // its own.
    std::memset(mEndpoint, 0, sizeof mEndpoint);
    if (!mAmtDrive.IsValid() || !mAmtDrive.IsInterplay()) {
        // The settings that made the core inert; never the password.
        GlobalOmekLog.Log(OmekLogTrace, 0, mAmtDrive.mPathIsis.c_str());
        GlobalOmekLog.Log(OmekLogTrace, 0, mAmtDrive.mPathAafProjects.c_str());
        GlobalOmekLog.Log(OmekLogTrace, 0, mAmtDrive.mGroupInterplay.c_str());
        GlobalOmekLog.Log(OmekLogTrace, 0, mAmtDrive.mUser.c_str());
        GlobalOmekLog.Log(OmekLogTrace, 0, mAmtDrive.GetWebServiceUrl().c_str());
        return;
    }
    const std::int64_t counter = OmekLog::Counter();
    const std::string url = mAmtDrive.GetWebServiceUrl();
    // One byte stays reserved for the terminator: 1023 characters fit the 1024-byte buffer, 1024
    // do not.
    if (url.size() >= sizeof mEndpoint) {
        CORE_ERROR("awc::AvidWebClientCore::AvidWebClientCore - web service URL longer than 1023 characters");
        return;
    }
    mpAwc = new AssetsPortBindingProxy();
    std::memcpy(mEndpoint, url.data(), url.size());
    // The proxy keeps a pointer into this object, not a copy. The buffer must stay in place while
    // the proxy lives, one reason the class cannot be copied.
    mpAwc->soap_endpoint = mEndpoint;
    mCredentials.Username = mAmtDrive.mUser;
    mCredentials.Password = mAmtDrive.mPass;
    AttachCredentialsHeader();
    SetTimeouts(mConnectTimeoutMs, mReplyTimeoutMs);
    // A failed plug-in registration is logged and the core stays usable; it merely runs without
    // message logging.
    if (mAmtDrive.mSoapMsgLogging && soap_register_plugin(mpAwc->soap, logging) != SOAP_OK)
        LogFault("soap_register_plugin");
    soap_set_imode(mpAwc->soap, SOAP_C_MBSTRING);
    // The MTOM flag makes the AAF bytes travel as an attachment instead of base64 text inside the
    // XML.
    soap_set_omode(mpAwc->soap, SOAP_C_MBSTRING | SOAP_XML_STRICT | SOAP_ENC_MTOM);
    GlobalOmekLog.Elapsed(OmekLogTrace, "AvidWebClientCore construction finished.", counter);
}

AvidWebClientCore::~AvidWebClientCore()
{
    if (mpAwc) {
        // Releases what the context manages, the header and deserialized replies included, before
        // the proxy goes. The header points at mCredentials, which still exists here because
        // members are destroyed after the destructor body.
        mpAwc->destroy();
        delete mpAwc;
    }
}

void AvidWebClientCore::AttachCredentialsHeader()
{
    // An existing header is kept, so repeated calls do not pile up headers. BeginCall comes here
    // again before a request in case the context no longer holds one.
    if (!mpAwc || mpAwc->soap->header)
        return;
    // Allocated in the context, which frees it. The credentials it refers to remain owned by this
    // object.
    mpAwc->soap->header = soap_new_SOAP_ENV__Header(mpAwc->soap);
    if (mpAwc->soap->header)
        mpAwc->soap->header->types__UserCredentials = &mCredentials;
}

namespace {

// A gSOAP time-out: whole seconds as they are, others in microseconds
// (negative).
int SoapTimeout(int milliseconds)
{
    return milliseconds % 1000 == 0 ? milliseconds / 1000 : -milliseconds * 1000;
}

}  // namespace

void AvidWebClientCore::SetTimeouts(int connectMs, int replyMs)
{
    // Up to 2000 s: the microseconds of gSOAP's form fit its int.
    const int most = 2000000;
    if (connectMs > 0)
        mConnectTimeoutMs = std::min(connectMs, most);
    if (replyMs > 0)
        mReplyTimeoutMs = std::min(replyMs, most);
    // On an unusable core the values are stored but there is no context to apply them to.
    if (!mpAwc)
        return;
    mpAwc->soap->connect_timeout = SoapTimeout(mConnectTimeoutMs);
    // Sending and receiving share the reply bound, and LogFault compares against these same stored
    // values, so both must change together.
    mpAwc->soap->send_timeout = SoapTimeout(mReplyTimeoutMs);
    mpAwc->soap->recv_timeout = SoapTimeout(mReplyTimeoutMs);
}

// Must come after ResolveInterplayUri: a name lookup there makes its own GetChildren call, which
// sets mCallStart again. Started earlier, the measured time would not be that of the call about to
// be made.
void AvidWebClientCore::BeginCall()
{
    AttachCredentialsHeader();
    mCallStart = std::chrono::steady_clock::now();
}

std::string AvidWebClientCore::FaultText() const
{
    // The fault string can be null or empty, for instance when no SOAP fault arrived; the numeric
    // gSOAP error then stands in.
    const char* text = mpAwc ? mpAwc->soap_fault_string() : nullptr;
    if (text && *text)
        return text;
    return "SOAP error " + std::to_string(mpAwc ? mpAwc->soap->error : 0);
}

void AvidWebClientCore::LogFault(const char* operation) const
{
    // gSOAP gives a connect that timed out as a TCP error without a system
    // error, and a stalled send or receive as the end of the stream; the
    // time the call took tells those from a refusal or a closed connection.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            mCallStart).count();
    const int error = mpAwc ? mpAwc->soap->error : 0;
    const bool quiet = mpAwc && mpAwc->soap->errnum == 0;
    // A tenth of slack is allowed: with the 10000 ms bound, a failure after 9000 ms or more is
    // reported as a time-out, while a quick refusal falls through to the general line. A non-zero
    // errnum means the system named a cause, which the general line should show.
    if (quiet && error == SOAP_TCP_ERROR && took >= mConnectTimeoutMs - mConnectTimeoutMs / 10) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           AWC_CORE_SOURCE "awc::AvidWebClientCore - %s failed: no connection to the web service "
                                           "within %d ms",
                           operation, mConnectTimeoutMs);
        return;
    }
    // With the 60000 ms bound, an end of stream from 54000 ms on counts as a stall; an earlier one
    // is logged as an ordinary failure.
    if (error == SOAP_EOF && took >= mReplyTimeoutMs - mReplyTimeoutMs / 10) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           AWC_CORE_SOURCE "awc::AvidWebClientCore - %s failed: the web service sent nothing for "
                                           "%d ms",
                           operation, mReplyTimeoutMs);
        return;
    }
    GlobalOmekLog.Logf(OmekLogError, __LINE__, AWC_CORE_SOURCE "awc::AvidWebClientCore - %s failed: %s", operation,
                       FaultText().c_str());
}

// The form of the path decides the way: a trailing '/' or a MOB ID needs no service call, any
// other name costs one folder listing. "/Projects/Show/Clip.aaf" is split, shortened to "Clip",
// looked up in "/Projects/Show/", and becomes root + "/Projects/Show/" + its MOB ID. On failure
// uri is left empty.
bool AvidWebClientCore::ResolveInterplayUri(std::string& uri, std::string& errors, const std::string& path)
{
    uri.clear();
    const std::string root = mAmtDrive.GetInterplayRoot();
    // This branch also ends the recursion: GetMobIdOfAsset lists a folder that ends in '/', so
    // resolving that folder returns here without another lookup. A folder passed without its final
    // '/' is taken for an asset name instead.
    if (!path.empty() && path.back() == '/') {
        uri = root + path;
        return true;
    }
    std::string folder, name;
    SplitAtLastSlash(path, folder, name);
    if (IsMobIdText(name)) {
        uri = root + path;
        return true;
    }
    if (IsAafOrMxfName(name))
        name.erase(name.rfind('.'));
    std::string mobId;
    if (!GetMobIdOfAsset(mobId, errors, folder + name))
        return false;
    uri = root + folder + mobId;
    return true;
}

bool AvidWebClientCore::GetMobIdOfAsset(std::string& mobId, std::string& errors, const std::string& asset)
{
    mobId.clear();
    // Stops the recursion for a name without any '/': its folder is empty, resolving that comes
    // back here with an empty asset, and the lookup fails instead of looping.
    if (asset.empty()) {
        errors += "Invalid URI.\n";
        return false;
    }
    std::string folder, name;
    SplitAtLastSlash(asset, folder, name);
    AssetMap children;
    // The empty attribute list leaves ReturnAttributes unset, so the display name and MOB ID must
    // come from what the service returns unasked.
    if (!GetChildren(children, errors, folder, true, true, true, {})) {
        errors += "GetChildren() failed.\n";
        return false;
    }
    for (const auto& entry : children.mAssets) {
        // The comparison is exact, letter case included. When several assets share the display
        // name, the first in map order wins; the search stops there even if its MOB ID is empty,
        // which then counts as not found.
        if (children.GetDisplayName(entry.first) == name) {
            mobId = children.GetMobId(entry.first);
            break;
        }
    }
    if (!mobId.empty())
        return true;
    errors += "Failed to find asset '" + name + "'.\n";
    return false;
}

// The folder should end in '/', or it is resolved as an asset name. On a false return, result may
// already hold entries, because a reply can carry both assets and errors.
bool AvidWebClientCore::GetChildren(AssetMap& result, std::string& errors, const std::string& folder,
                                    bool includeFolders, bool includeFiles, bool includeMobs,
                                    const std::vector<Attribute>& attributes)
{
    if (!mpAwc)
        return false;
    std::string uri;
    if (!ResolveInterplayUri(uri, errors, folder))
        return false;
    _types__GetChildren request;
    request.InterplayURI = uri;
    // The request holds addresses of the by-value parameters and, below, of the local list; they
    // need to live until the proxy call returns, as they do here.
    request.IncludeFolders = &includeFolders;
    request.IncludeFiles = &includeFiles;
    request.IncludeMOBs = &includeMobs;
    types__AttributeList list;
    if (!attributes.empty()) {
        if (!BuildRequestedAttributeList(list, attributes))
            return false;
        request.ReturnAttributes = &list;
    }
    BeginCall();
    _types__GetChildrenResponse response;
    if (mpAwc->GetChildren(mEndpoint, nullptr, &request, response) != SOAP_OK) {
        errors += "mpAwc->GetChildren failed: \n" + FaultText();
        LogFault("GetChildren");
        return false;
    }
    // Copies the assets out before the errors are checked, so a partial listing reaches the
    // caller. Passing the resolved uri makes the keys relative to the listed folder.
    ConvertResults(result, response.Results, uri);
    if (HasErrors(response.Errors)) {
        ProcessWebServiceErrors(response.Errors, errors, true);
        return false;
    }
    return true;
}

bool AvidWebClientCore::GetAttributes(AssetMap& result, std::string& errors, const std::string& asset,
                                      const std::vector<Attribute>& attributes)
{
    if (!mpAwc)
        return false;
    std::string uri;
    if (!ResolveInterplayUri(uri, errors, asset))
        return false;
    _types__GetAttributes request;
    // The service takes a list of URIs; this operation sends exactly one.
    types__InterplayURIList uris;
    uris.InterplayURI.push_back(uri);
    request.InterplayURIs = &uris;
    types__AttributeList list;
    if (!attributes.empty()) {
        if (!BuildRequestedAttributeList(list, attributes))
            return false;
        request.Attributes = &list;
    }
    BeginCall();
    _types__GetAttributesResponse response;
    if (mpAwc->GetAttributes(mEndpoint, nullptr, &request, response) != SOAP_OK) {
        errors += "mpAwc->GetAttributes failed: \n" + FaultText();
        LogFault("GetAttributes");
        return false;
    }
    // The requested URI is removed from each key, so if the service returns the asset under that
    // same URI, its attributes are found under the empty key.
    ConvertResults(result, response.Results, uri);
    if (HasErrors(response.Errors)) {
        ProcessWebServiceErrors(response.Errors, errors, true);
        return false;
    }
    return true;
}

// The folder must end in '/': "/Projects/New" would be looked up as an existing asset named "New",
// while "/Projects/New/" goes to the service as it stands. The AssetMap parameter is not used.
bool AvidWebClientCore::CreateFolder(AssetMap&, std::string& errors, const std::string& folder)
{
    if (!mpAwc)
        return false;
    std::string uri;
    if (!ResolveInterplayUri(uri, errors, folder))
        return false;
    _types__CreateFolder request;
    request.InterplayURI = uri;
    BeginCall();
    _types__CreateFolderResponse response;
    if (mpAwc->CreateFolder(mEndpoint, nullptr, &request, response) != SOAP_OK) {
        errors = "mpAwc->CreateFolder failed.";
        LogFault("CreateFolder");
        return false;
    }
    if (HasErrors(response.Errors)) {
        ProcessWebServiceErrors(response.Errors, errors, true);
        return false;
    }
    return true;
}

// Sends the caller's bytes without copying them, so data must stay valid until the return. A null
// pointer or fewer than two bytes fails without adding text.
bool AvidWebClientCore::CheckInAAF(AssetMap&, std::string& errors, const unsigned char* data, std::uint32_t count,
                                   const std::string& folder)
{
    if (!mpAwc)
        return false;
    std::string uri;
    if (!ResolveInterplayUri(uri, errors, folder) || !data || count < 2)
        return false;
    // The size field of the gSOAP binary type is an int; a larger count would turn negative in the
    // cast below.
    if (count > static_cast<std::uint32_t>(INT_MAX)) {
        CORE_ERROR("awc::AvidWebClientCore::CheckInAAF - AAF larger than 2 GiB");
        return false;
    }
    const std::int64_t counter = OmekLog::Counter();
    _types__CheckInAAF request;
    request.InterplayURI = uri;
    // The cast is needed because the generated type has a non-const pointer, used here for
    // sending.
    request.AAF.__ptr = const_cast<unsigned char*>(data);
    request.AAF.__size = static_cast<int>(count);
    request.AAF.id = nullptr;
    request.AAF.type = const_cast<char*>("application/octet-stream");
    request.AAF.options = nullptr;
    BeginCall();
    _types__CheckInAAFResponse response;
    bool ok = true;
    if (mpAwc->CheckInAAF(mEndpoint, nullptr, &request, response) != SOAP_OK) {
        errors += "mpAwc->CheckInAAF failed.";
        LogFault("CheckInAAF");
        ok = false;
    } else if (HasErrors(response.Errors)) {
        ProcessWebServiceErrors(response.Errors, errors, true);
        ok = false;
    }
    GlobalOmekLog.Elapsed(OmekLogTrace, "past mpAwc->CheckInAAF()", counter);
    return ok;
}

// Reads the whole file into memory and hands it to the overload above. The checks on the local
// file come first, so a wrong extension or an unreadable file costs no service call.
bool AvidWebClientCore::CheckInAAF(AssetMap& result, std::string& errors, const std::string& localPath,
                                   const std::string& folder)
{
    if (!EndsWithNoCase(localPath, ".aaf")) {
        errors += "invalid source specified.";
        return false;
    }
    vastrelon::File file(localPath);
    if (!file.Open(vastrelon::FileRead)) {
        errors += "Open AAF Metadata File() failed!";
        return false;
    }
    const std::uint64_t size = file.GetSize();
    QemCore::Blob blob;
    // Blob sizes are int, so the range test precedes the cast. An empty file skips the allocation
    // and is rejected by the read count further down.
    if (size > static_cast<std::uint64_t>(INT_MAX) || (size > 0 && !blob.Request(static_cast<int>(size)))) {
        errors += "!blob.Request( file.size() ) failed!";
        file.Close();
        return false;
    }
    const std::uint32_t read = size > 0 ? file.Read(blob.data, static_cast<std::uint32_t>(size)) : 0;
    file.Close();
    if (read == 0) {
        errors += "Open AAF Metadata File() returned filesize <= 0!";
        return false;
    }
    // The call is synchronous, so the blob outlives the use of its bytes. A one-byte file gets
    // this far and is refused there by the minimum of two.
    return CheckInAAF(result, errors, reinterpret_cast<const unsigned char*>(blob.data), read, folder);
}

// A non-empty localPath sends the AAF to that file and leaves result untouched; an empty one puts
// the bytes into result. A reply counts as a success only if it has no errors, holds at least one
// byte and those bytes were stored.
bool AvidWebClientCore::GetLatest(AssetMap& result, std::string& errors, const std::string& asset,
                                  const std::string& localPath)
{
    if (!mpAwc)
        return false;
    std::string uri;
    if (!ResolveInterplayUri(uri, errors, asset))
        return false;
    const std::int64_t counter = OmekLog::Counter();
    _types__GetLatest request;
    request.InterplayURI = uri;
    BeginCall();
    _types__GetLatestResponse response;
    bool ok = false;
    if (mpAwc->GetLatest(mEndpoint, nullptr, &request, response) != SOAP_OK) {
        errors += "mpAwc->GetLatest failed.";
        LogFault("GetLatest");
    } else if (HasErrors(response.Errors)) {
        ProcessWebServiceErrors(response.Errors, errors, true);
    } else if (response.File && response.File->__ptr && response.File->__size > 0) {
        const std::uint32_t size = static_cast<std::uint32_t>(response.File->__size);
        if (!localPath.empty()) {
            vastrelon::File file(localPath);
            if (file.Open(vastrelon::FileWrite | vastrelon::FileCreate | vastrelon::FileCreateAlways)) {
                // A short write counts as failure, though the file with the bytes written so far
                // stays on disk.
                ok = file.Write(response.File->__ptr, size) == size;
                file.Close();
            }
            if (!ok)
                CORE_ERROR("awc::AvidWebClientCore::GetLatest - local AAF file not written");
        } else {
            ok = result.SetData(response.File->__size, response.File->__ptr);
        }
    } else {
        CORE_ERROR("awc::AvidWebClientCore::GetLatest - reply holds no AAF bytes");
    }
    GlobalOmekLog.Elapsed(OmekLogTrace, "past mpAwc->CheckOutAAF()", counter);
    return ok;
}

// Callers test HasErrors first, since a list without entries would still append the heading line.
void AvidWebClientCore::ProcessWebServiceErrors(const types__ErrorList* list, std::string& errors, bool log)
{
    if (!list)
        return;
    std::string text = "Avid webclient errors:";
    for (const types__Error& error : list->Error)
        text += "\n\nErrorCode:" + error.Code + "\nMessage:" + error.Message + "\nDetails:" + error.Details + "\n";
    errors += text;
    if (log) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "AvidWebClientCore::ProcessWebServiceErrors()");
        // Logs the whole accumulated text, so anything the caller had in errors before this reply
        // appears in the trace too.
        GlobalOmekLog.Log(OmekLogTrace, 0, errors.c_str());
    }
}

// True means the list may be sent, not that it holds something: if all attributes lack a group or
// key, it returns true with nothing added.
bool AvidWebClientCore::BuildRequestedAttributeList(types__AttributeList& list,
                                                    const std::vector<Attribute>& attributes)
{
    if (attributes.empty())
        return false;
    // Counts accepted attributes and serves as the number in the log line of an ignored one. For
    // valid, invalid, valid, the ignored one is logged with 1.
    int counter = 0;
    for (const Attribute& attribute : attributes) {
        if (!attribute.group.empty() && !attribute.key.empty()) {
            types__Attribute element;
            element.Group = attribute.group;
            element.Name = attribute.key;
            list.Attribute.push_back(element);
            ++counter;
            continue;
        }
        // Returns a pointer into the attribute's own string, which lives through the log call.
        auto shown = [](const std::string& text) { return text.empty() ? "empty" : text.c_str(); };
        GlobalOmekLog.Logf(OmekLogTrace, counter,
                           "AvidWebClientCore::BuildRequestedAttributeList - invalid attribute ignored. group: %.200s, "
                           "key: %.200s, meta_id: %.200s, value: %.200s",
                           shown(attribute.group), shown(attribute.key), shown(attribute.meta_id),
                           shown(attribute.value));
    }
    return true;
}

bool IsMobIdText(const std::string& text)
{
    if (text.size() != 68)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dash positions follow from the group lengths: 26 digits put the first at 26, then
        // 26+1+6 = 33, 33+1+16 = 50 and 50+1+12 = 63; four more digits end the text at 68.
        const bool dash = i == 26 || i == 33 || i == 50 || i == 63;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool IsAafOrMxfName(const std::string& name)
{
    return EndsWithNoCase(name, ".aaf") || EndsWithNoCase(name, ".mxf");
}

std::string GetInterplayAttributeName(unsigned tag)
{
    switch (tag) {
    case 140: return "InterplaySoundRoll";
    case 141: return "InterplayFilmManufacturer";
    case 142: return "InterplayFilmModel";
    case 143: return "InterplayFilmName";
    default: return {};
    }
}

}  // namespace awc
