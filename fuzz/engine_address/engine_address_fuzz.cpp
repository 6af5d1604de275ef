// Engine address texts as settings and discovery give them ("tcp:" host
// and port, "pipe:" names, "vmci:" port and context id, bare pipe names):
// taken apart the way the transport factory does, and the pipe names turned
// into the socket paths that stand in for them. Nothing connects.
#include "omek/client/OmekClientIo.h"
#include "platform/os/LocalPipe.h"
#include "qemcore/vastrelon/NetAddress.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const OmekEngineAddress address = OmekParseEngineAddress(text.c_str());
    switch (address.kind) {
    case OmekEngineAddress::Tcp: {
        const vastrelon::NetAddress net(address.text, address.port);
        volatile std::size_t dotted = net.ToString().size();
        (void)dotted;
        if (address.port == 0 && address.portInRange)
            __builtin_trap();  // 0 becomes the default port; only a number out of range stays 0
        break;
    }
    case OmekEngineAddress::Vmci:
        if (address.port == 0 && address.portInRange)
            __builtin_trap();
        break;
    case OmekEngineAddress::Pipe: {
        const std::string path = qemos::PipePathForName(address.text);
        if (!address.text.empty() && address.text.find('\0') == std::string::npos && path.empty() &&
            address.text.size() > 9 && address.text.compare(0, 2, "//") != 0 && address.text.compare(0, 2, "\\\\") != 0)
            __builtin_trap();  // a name that is no "//./pipe/" form always has a path
        break;
    }
    }
    return 0;
}
