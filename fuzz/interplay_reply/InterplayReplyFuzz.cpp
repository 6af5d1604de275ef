// Replies of the Interplay "Assets" service: the bytes are read as the body
// of a GetChildren and of a GetAttributes reply with the client's generated
// deserialisers, and whatever they give is converted into a result record
// and an error text as the service core does.
#include "avidwebclient/AvidWebClientCore.h"

#include "awcAssetsPortBindingProxy.h"
#include "awcH.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace {

template <typename Response, typename Read>
void Convert(const std::string& bytes, Read read, const std::string& requested)
{
    awc::AssetsPortBindingProxy proxy;
    soap_set_imode(proxy.soap, SOAP_C_MBSTRING);
    std::istringstream in(bytes);
    proxy.soap->is = &in;
    Response response;
    if (read(proxy.soap, &response) == SOAP_OK) {
        awc::AssetMap assets;
        std::string errors;
        awc::AvidWebClientCore::ConvertResults(assets, response.Results, requested);
        awc::AvidWebClientCore::ProcessWebServiceErrors(response.Errors, errors, false);
    }
    proxy.destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Convert<awc::_types__GetChildrenResponse>(
        bytes, [](struct soap* s, awc::_types__GetChildrenResponse* r) { return awc::soap_read__types__GetChildrenResponse(s, r); },
        "interplay://WG/Projects/Show/");
    Convert<awc::_types__GetAttributesResponse>(
        bytes,
        [](struct soap* s, awc::_types__GetAttributesResponse* r) { return awc::soap_read__types__GetAttributesResponse(s, r); },
        "interplay://WG/Projects/Show/Clip");
    return 0;
}
