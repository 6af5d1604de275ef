/*
 * Turns an engine address into a transport in two steps: OmekParseEngineAddress takes the text
 * apart without connecting, and Factory builds the class that fits the result. The parser reads
 * the configured VMCI context id when the address gives none, so the configuration has to be read
 * before such an address is parsed.
 */
#include "omek/client/OmekClientIo.h"
#include "omek/client/OmekClientIoLocal.h"
#include "omek/client/OmekClientIoNet.h"

#include "platform/qemlog/OmekLog.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#define FACTORY_PATH "vrel/omek/omek_client_io: "

namespace {

const int kDefaultTcpPort = 4711;
const int kDefaultVmciPort = 12345;

}  // namespace

OmekEngineAddress OmekParseEngineAddress(const char* address)
{
    OmekEngineAddress parsed;
    if (!address) {
        parsed.defaultPipe = true;
        return parsed;
    }
    if (std::strncmp(address, "tcp:", 4) == 0) {
        // Host up to the next ':', then the port. Host names are not
        // resolved: their address stays 0.0.0.0, to which no socket connects.
        parsed.kind = OmekEngineAddress::Tcp;
        const char* host = address + 4;
        const char* colon = std::strchr(host, ':');
        parsed.text = colon ? std::string(host, static_cast<size_t>(colon - host)) : std::string(host);
        const long port = colon ? std::strtol(colon + 1, nullptr, 10) : 0;
        // A number beyond the port range would wrap onto another port.
        parsed.portInRange = port >= 0 && port <= 65535;
        parsed.port = static_cast<std::uint16_t>(!parsed.portInRange ? 0 : port == 0 ? kDefaultTcpPort : port);
        return parsed;
    }
    if (std::strncmp(address, "vmci:", 5) == 0) {
        parsed.kind = OmekEngineAddress::Vmci;
        const char* text = address + 5;
        // strtol stops at the colon, so "vmci:5000:7" gives port 5000 and context id 7, while
        // "vmci::7" gives port 0 here, hence 12345, and context id 7.
        const long port = std::strtol(text, nullptr, 10);
        const char* colon = std::strchr(text, ':');
        parsed.contextId = static_cast<std::uint32_t>(colon ? std::atoi(colon + 1) : 0);
        parsed.portInRange = port >= 0 && port <= 65535;
        parsed.port = static_cast<std::uint16_t>(!parsed.portInRange ? 0 : port == 0 ? kDefaultVmciPort : port);
        // Context id 0 counts as not given, even when it was written out.
        if (parsed.contextId == 0)
            parsed.contextId = static_cast<std::uint32_t>(OmekClientIoVMCI::GetConfiguredContextId());
        return parsed;
    }
    // The kind is still Pipe from its initial value; a bare name and one after "pipe:" end up the
    // same.
    parsed.text = std::strncmp(address, "pipe:", 5) == 0 ? address + 5 : address;
    return parsed;
}

std::unique_ptr<OmekClientIo> OmekClientIo::Factory(const char* address, bool delay, OmekConnect when,
                                                   const std::string& label)
{
    const OmekEngineAddress parsed = OmekParseEngineAddress(address);
    // The transport's lines name whom it serves: the owner's label, else
    // the address.
    const std::string named = !label.empty() ? label : address ? std::string(address) : std::string("default pipe");
    // The bad port is only reported here; a transport is still made, with port 0.
    if (!parsed.portInRange)
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OmekLabelled(FACTORY_PATH "OmekClientIo::Factory - port out of range", named).c_str());
    switch (parsed.kind) {
    case OmekEngineAddress::Tcp:
        return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoNet(
            vastrelon::NetAddress(parsed.text, parsed.port), vastrelon::GetTransportType("tcp"), delay, when, named));
    case OmekEngineAddress::Vmci:
        return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoVMCI(
            vastrelon::NetAddress(std::string(), parsed.port, parsed.contextId), vastrelon::GetTransportType("vmci"),
            when, named));
    case OmekEngineAddress::Pipe:
        break;
    }
    // A null address is passed on as a null name, which selects the default pipe. The address
    // "pipe:" is different: it passes an empty name.
    if (parsed.defaultPipe) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, FACTORY_PATH "OmekClientIo::Factory - !pName, default pipe");
        return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoLocal(nullptr, when, named));
    }
    return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoLocal(parsed.text.c_str(), when, named));
}
