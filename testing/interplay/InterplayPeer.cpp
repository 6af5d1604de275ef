/*
 * Runs a gSOAP server on a thread of its own, while the test's threads prepare its replies and
 * read back what arrived. The constructor binds a loopback socket, puts RecordingRecv in front of
 * gSOAP's receive function and starts a loop that serves one connection at a time. Each operation
 * of Service stores the request in the shared State, builds its normal reply and ends in Finish,
 * which takes the next script and may delay the reply, add errors to it or cut it off. The
 * destructor sets the stop flag and joins the thread before the server is freed.
 */
#include "testing/interplay/InterplayPeer.h"

#include "envH.h"
#include "interplay_peerAssetsPortBindingService.h"
#include "interplay_peerH.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

namespace interplaytest {

namespace {

// What happens to one request: errors matters only to kind Errors, and delay, in milliseconds,
// only to kind Delay.
struct Script {
    enum Kind { Errors, Delay, Drop } kind;
    std::vector<PeerError> errors;
    int delay = 0;
};

}  // namespace

// Shared by the serving thread and the test's threads. The lock guards the data except port and
// frecv, which the constructor sets before the thread starts and which stay fixed from then on, so
// they are read without it.
struct InterplayPeer::State {
    mutable std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::map<std::string, std::vector<PeerAsset>> children;
    std::map<std::string, std::string> files;
    std::deque<Script> scripts;
    std::vector<PeerRequest> requests;
    std::vector<std::string> created;
    std::string received;
    int answered = 0;
    int port = 0;
    size_t (*frecv)(struct soap*, char*, size_t) = nullptr;
};

namespace {

using namespace interplay_peer;

class Service : public AssetsPortBindingService {
public:
    explicit Service(InterplayPeer::State* state) : mState(state) {}

    AssetsPortBindingService* copy() override { return nullptr; }

    int GetChildren(_types__GetChildren* request, _types__GetChildrenResponse& response) override
    {
        PeerRequest record = Record("GetChildren", request ? request->InterplayURI : "");
        if (request) {
            record.includeFolders = request->IncludeFolders && *request->IncludeFolders;
            record.includeFiles = request->IncludeFiles && *request->IncludeFiles;
            record.includeMobs = request->IncludeMOBs && *request->IncludeMOBs;
            Attributes(request->ReturnAttributes, record);
        }
        // Copied under the lock and described after it is released. Finish takes the same
        // non-recursive mutex, so calling it with the lock held would deadlock.
        std::vector<PeerAsset> assets;
        {
            std::lock_guard<std::mutex> lock(mState->lock);
            mState->requests.push_back(record);
            auto found = mState->children.find(record.uri);
            if (found != mState->children.end())
                assets = found->second;
        }
        // Created even for an unknown folder, which therefore gets an empty list and not an error.
        response.Results = soap_new_types__AssetDescriptionList(soap);
        for (const PeerAsset& asset : assets)
            response.Results->AssetDescription.push_back(Describe(asset));
        return Finish(response.Errors);
    }

    int GetAttributes(_types__GetAttributes* request, _types__GetAttributesResponse& response) override
    {
        const std::string uri = request && request->InterplayURIs && !request->InterplayURIs->InterplayURI.empty()
                                    ? request->InterplayURIs->InterplayURI[0]
                                    : std::string();
        PeerRequest record = Record("GetAttributes", uri);
        if (request)
            Attributes(request->Attributes, record);
        std::vector<PeerAsset> found;
        {
            std::lock_guard<std::mutex> lock(mState->lock);
            mState->requests.push_back(record);
            // An asset added under two folders is found twice and described twice, in the order of
            // the folder URIs.
            for (const auto& folder : mState->children)
                for (const PeerAsset& asset : folder.second)
                    if (asset.uri == uri)
                        found.push_back(asset);
        }
        response.Results = soap_new_types__AssetDescriptionList(soap);
        for (const PeerAsset& asset : found)
            response.Results->AssetDescription.push_back(Describe(asset));
        return Finish(response.Errors);
    }

    int CreateFolder(_types__CreateFolder* request, _types__CreateFolderResponse& response) override
    {
        PeerRequest record = Record("CreateFolder", request ? request->InterplayURI : "");
        {
            std::lock_guard<std::mutex> lock(mState->lock);
            mState->requests.push_back(record);
            // Only noted for CreatedFolders(); children is not touched, so a later GetChildren
            // does not list the new folder.
            mState->created.push_back(record.uri);
        }
        return Finish(response.Errors);
    }

    int CheckInAAF(_types__CheckInAAF* request, _types__CheckInAAFResponse& response) override
    {
        PeerRequest record = Record("CheckInAAF", request ? request->InterplayURI : "");
        if (request && request->AAF.__ptr && request->AAF.__size > 0)
            record.aaf.assign(reinterpret_cast<const char*>(request->AAF.__ptr),
                              static_cast<size_t>(request->AAF.__size));
        {
            std::lock_guard<std::mutex> lock(mState->lock);
            mState->requests.push_back(record);
        }
        return Finish(response.Errors);
    }

    int GetLatest(_types__GetLatest* request, _types__GetLatestResponse& response) override
    {
        PeerRequest record = Record("GetLatest", request ? request->InterplayURI : "");
        std::string bytes;
        {
            std::lock_guard<std::mutex> lock(mState->lock);
            mState->requests.push_back(record);
            auto found = mState->files.find(record.uri);
            if (found != mState->files.end())
                bytes = found->second;
        }
        if (!bytes.empty()) {
            response.File = soap_new_xsd__base64Binary(soap);
            // Allocated from the soap context because the reply is serialized after this method
            // returns, when bytes is gone; destroy() in the serving loop releases it.
            response.File->__ptr = static_cast<unsigned char*>(soap_malloc(soap, bytes.size()));
            std::memcpy(response.File->__ptr, bytes.data(), bytes.size());
            response.File->__size = static_cast<int>(bytes.size());
            // gSOAP sends the data as an attachment when id or type is set; with null it goes
            // inline as base64.
            response.File->id = nullptr;
            response.File->type = nullptr;
            response.File->options = nullptr;
        }
        return Finish(response.Errors);
    }

private:
    PeerRequest Record(const char* operation, const std::string& uri)
    {
        PeerRequest record;
        record.operation = operation;
        record.uri = uri;
        if (soap->header && soap->header->types__UserCredentials) {
            record.hasCredentials = true;
            record.user = soap->header->types__UserCredentials->Username;
            record.password = soap->header->types__UserCredentials->Password;
        }
        return record;
    }

    static void Attributes(const types__AttributeList* list, PeerRequest& record)
    {
        if (!list)
            return;
        for (const types__Attribute& attribute : list->Attribute)
            record.attributes.emplace_back(attribute.Group, attribute.Name);
    }

    // Returns every attribute of the asset, in group USER, whatever groups and names the request
    // asked for; those are only recorded.
    types__AssetDescription Describe(const PeerAsset& asset)
    {
        types__AssetDescription description;
        description.InterplayURI = asset.uri;
        description.Attributes = soap_new_types__AttributeList(soap);
        for (const auto& attribute : asset.attributes) {
            types__Attribute element;
            element.Group = "USER";
            element.Name = attribute.first;
            element.__item = attribute.second;
            description.Attributes->Attribute.push_back(element);
        }
        return description;
    }

    // Applies the next script to the reply.
    int Finish(types__ErrorList*& errors)
    {
        Script script{Script::Errors, {}, 0};
        bool scripted = false;
        {
            std::unique_lock<std::mutex> lock(mState->lock);
            if (!mState->scripts.empty()) {
                // A request takes at most one script. ScriptDelay(200) followed by ScriptErrors()
                // delays the first request and puts the errors into the second; they do not
                // combine on one reply.
                script = mState->scripts.front();
                mState->scripts.pop_front();
                scripted = true;
            }
            // wait_for gives up the lock while it sleeps, so tests can still read State, and the
            // predicate ends the wait early when the peer is being destroyed.
            if (scripted && script.kind == Script::Delay)
                mState->wake.wait_for(lock, std::chrono::milliseconds(script.delay), [&] { return mState->stop; });
        }
        if (scripted && script.kind == Script::Drop) {
            ::shutdown(soap->socket, SHUT_RDWR);
            // SOAP_STOP tells gSOAP that the operation has dealt with the response itself, so
            // neither a reply nor a fault is written to the socket just shut down.
            return SOAP_STOP;
        }
        if (scripted && script.kind == Script::Errors) {
            // The errors join the results already in the response, and the call still returns
            // SOAP_OK: the client gets a regular reply, not a SOAP fault.
            errors = soap_new_types__ErrorList(soap);
            for (const PeerError& e : script.errors) {
                types__Error element;
                element.Code = e.code;
                element.Message = e.message;
                element.Details = e.details;
                errors->Error.push_back(element);
            }
        }
        return SOAP_OK;
    }

    InterplayPeer::State* mState;
};

// Member order matters: service takes its raw pointer from state, whose shared ownership keeps
// that pointer valid for the life of the service. The thread must be joined before destruction, as
// destroying a joinable std::thread terminates the program.
struct Server {
    std::shared_ptr<InterplayPeer::State> state;
    Service service;
    std::thread thread;
    explicit Server(std::shared_ptr<InterplayPeer::State> s) : state(std::move(s)), service(state.get()) {}
};

size_t RecordingRecv(struct soap* soap, char* buffer, size_t size)
{
    auto* state = static_cast<InterplayPeer::State*>(soap->user);
    // The read can block until the client sends, so it runs before the lock is taken. A count of 0
    // appends nothing.
    const size_t count = state->frecv(soap, buffer, size);
    std::lock_guard<std::mutex> lock(state->lock);
    state->received.append(buffer, count);
    return count;
}

std::map<InterplayPeer::State*, std::unique_ptr<Server>>& Servers()
{
    static std::map<InterplayPeer::State*, std::unique_ptr<Server>> servers;
    return servers;
}
std::mutex gServersLock;

}  // namespace

InterplayPeer::InterplayPeer() : mState(std::make_shared<State>())
{
    auto server = std::make_unique<Server>(mState);
    struct soap* soap = server->service.soap;
    soap->bind_flags = SO_REUSEADDR;
    soap->accept_timeout = -50000;  // 50 ms, to see a stop request
    // Positive gSOAP timeouts are seconds, negative ones microseconds. These limits stop a silent
    // client from holding the only serving thread, and with it the destructor's join, forever.
    soap->recv_timeout = 10;
    soap->send_timeout = 10;
    soap->user = mState.get();
    // Saved before it is replaced; the other way round RecordingRecv would call itself.
    mState->frecv = soap->frecv;
    soap->frecv = RecordingRecv;
    if (!soap_valid_socket(server->service.bind("127.0.0.1", 0, 16)))
        throw std::runtime_error("interplay peer: bind failed");
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Port 0 left the choice to the system, so the number has to be asked for after the bind.
    getsockname(soap->master, reinterpret_cast<sockaddr*>(&address), &length);
    mState->port = ntohs(address.sin_port);
    // The thread keeps the plain pointer because server is moved into the map below; the Server
    // object itself stays where it is.
    Server* raw = server.get();
    raw->thread = std::thread([raw] {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(raw->state->lock);
                if (raw->state->stop)
                    return;
            }
            if (!soap_valid_socket(raw->service.accept()))
                continue;
            raw->service.serve();
            raw->service.destroy();
            std::lock_guard<std::mutex> lock(raw->state->lock);
            // Counted after serve() has returned, whatever its result, so a client can hold its
            // reply a moment before Answered() goes up.
            ++raw->state->answered;
        }
    });
    std::lock_guard<std::mutex> lock(gServersLock);
    Servers()[mState.get()] = std::move(server);
}

InterplayPeer::~InterplayPeer()
{
    std::unique_ptr<Server> server;
    {
        // Taken out of the map under the lock but joined outside it, so a slow stop does not block
        // other peers.
        std::lock_guard<std::mutex> lock(gServersLock);
        server = std::move(Servers()[mState.get()]);
        Servers().erase(mState.get());
    }
    {
        // Set under the lock so that Finish cannot miss the wake-up between testing stop and going
        // to sleep.
        std::lock_guard<std::mutex> lock(mState->lock);
        mState->stop = true;
    }
    mState->wake.notify_all();
    server->thread.join();
}

int InterplayPeer::Port() const
{
    return mState->port;
}

void InterplayPeer::AddChild(const std::string& folderUri, const PeerAsset& asset)
{
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->children[folderUri].push_back(asset);
}

void InterplayPeer::SetFile(const std::string& assetUri, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mState->lock);
    // A second call for the same URI replaces the bytes, whereas AddChild appends.
    mState->files[assetUri] = bytes;
}

void InterplayPeer::ScriptErrors(const std::vector<PeerError>& errors)
{
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->scripts.push_back({Script::Errors, errors, 0});
}

void InterplayPeer::ScriptDelay(int milliseconds)
{
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->scripts.push_back({Script::Delay, {}, milliseconds});
}

void InterplayPeer::ScriptDrop()
{
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->scripts.push_back({Script::Drop, {}, 0});
}

std::vector<PeerRequest> InterplayPeer::Requests() const
{
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->requests;
}

std::vector<std::string> InterplayPeer::CreatedFolders() const
{
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->created;
}

std::string InterplayPeer::ReceivedBytes() const
{
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->received;
}

int InterplayPeer::Answered() const
{
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->answered;
}

}  // namespace interplaytest
