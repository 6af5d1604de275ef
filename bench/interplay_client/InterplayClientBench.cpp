// The Interplay client against a raw gSOAP call, each pair against the same
// loopback peer:
//  - GetAttributes: one AvidWebClient::GetAttributes (direct mode, an asset
//    named by its MOB ID, so no lookup) against the generated proxy's call
//    on one reused context with the credentials header attached;
//  - Lookup: resolving a clip name to its MOB ID in a folder of 10 000
//    assets (AvidWebClientCore::ResolveInterplayUri) against the raw
//    GetChildren call on a reused context and a scan of its reply.
// Ours and the peer run interleaved (random order, five repetitions); the
// labelled peer/ours ratios follow the table.
#include "avidwebclient/AvidWebClient.h"
#include "avidwebclient/AvidWebClientCore.h"
#include "bench/common/RatioReporter.h"
#include "testing/interplay/InterplayPeer.h"

#include "awcAssetsPortBindingProxy.h"
#include "awcH.h"

#include <cstdio>
#include <memory>

namespace {

const char* const kMob = "060a2b340101010101010f0013-000000-0123456789abcdef-0123456789ab-cdef";

struct Fixture {
    Fixture()
    {
        peer.AddChild("interplay://WG/Projects/Show/",
                      {std::string("interplay://WG/Projects/Show/") + kMob,
                       {{"Display Name", "Clip"}, {"MOB ID", kMob}, {"Type", "masterclip"}}});
        for (int i = 0; i < 10000; ++i) {
            char mob[80];
            std::snprintf(mob, sizeof mob, "060a2b340101010101010f0013-000000-%016x-0123456789ab-cdef", i);
            peer.AddChild("interplay://WG/Big/", {std::string("interplay://WG/Big/") + mob,
                                                  {{"Display Name", "clip" + std::to_string(i)}, {"MOB ID", mob}}});
        }
        drive.mGroupInterplay = "WG";
        drive.mPathIsis = "/isis";
        drive.mPathAafProjects = "/aaf";
        drive.mIpWebService = "127.0.0.1";
        drive.mPortWebService = static_cast<std::uint16_t>(peer.Port());
        drive.mUser = "editor";
        drive.mPass = "pw";
        endpoint = drive.GetWebServiceUrl();
    }
    interplaytest::InterplayPeer peer;
    awc::AmtDrive drive;
    std::string endpoint;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

// The raw proxy on one context, reused across calls.
struct RawClient {
    explicit RawClient(const Fixture& f) : proxy(f.endpoint.c_str())
    {
        credentials.Username = f.drive.mUser;
        credentials.Password = f.drive.mPass;
    }
    void Header()
    {
        proxy.soap->header = soap_new_SOAP_ENV__Header(proxy.soap);
        proxy.soap->header->types__UserCredentials = &credentials;
    }
    awc::AssetsPortBindingProxy proxy;
    ::types__UserCredentialsType credentials;
};

void GetAttributesOurs(benchmark::State& state)
{
    Fixture& f = Shared();
    const std::string uri = std::string("interplay://WG/Projects/Show/") + kMob;
    for (auto _ : state) {
        awc::AvidWebClient client(f.drive, 3000);
        awc::AssetMap assets;
        if (!client.GetAttributes(&assets, nullptr, uri, {}, awc::CallModeDirect))
            state.SkipWithError("GetAttributes failed");
        benchmark::DoNotOptimize(assets);
    }
}

void GetAttributesPeer(benchmark::State& state)
{
    Fixture& f = Shared();
    RawClient raw(f);
    for (auto _ : state) {
        raw.Header();
        awc::_types__GetAttributes request;
        awc::types__InterplayURIList uris;
        uris.InterplayURI.push_back(std::string("interplay://WG/Projects/Show/") + kMob);
        request.InterplayURIs = &uris;
        awc::_types__GetAttributesResponse response;
        if (raw.proxy.GetAttributes(&request, response) != SOAP_OK)
            state.SkipWithError("raw GetAttributes failed");
        benchmark::DoNotOptimize(response.Results);
        raw.proxy.destroy();
    }
}

void LookupOurs(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        awc::AvidWebClientCore core(f.drive);
        std::string uri, errors;
        if (!core.ResolveInterplayUri(uri, errors, "/Big/clip9999.mxf"))
            state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(uri);
    }
}

void LookupPeer(benchmark::State& state)
{
    Fixture& f = Shared();
    RawClient raw(f);
    for (auto _ : state) {
        raw.Header();
        awc::_types__GetChildren request;
        bool yes = true;
        request.InterplayURI = "interplay://WG/Big/";
        request.IncludeFolders = request.IncludeFiles = request.IncludeMOBs = &yes;
        awc::_types__GetChildrenResponse response;
        if (raw.proxy.GetChildren(&request, response) != SOAP_OK || !response.Results)
            state.SkipWithError("raw GetChildren failed");
        std::string mob;
        for (const auto& asset : response.Results->AssetDescription) {
            bool named = false;
            std::string id;
            for (const auto& attribute : asset.Attributes->Attribute) {
                if (attribute.Name == "Display Name" && attribute.__item == "clip9999")
                    named = true;
                else if (attribute.Name == "MOB ID")
                    id = attribute.__item;
            }
            if (named) {
                mob = id;
                break;
            }
        }
        benchmark::DoNotOptimize(mob);
        raw.proxy.destroy();
    }
}

}  // namespace

BENCHMARK(GetAttributesOurs)->UseRealTime();
BENCHMARK(GetAttributesPeer)->UseRealTime();
BENCHMARK(LookupOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LookupPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, false);
}
