#include "omek/client/OmekClientIo.h"
#include "omek/client/OmekClientIoLocal.h"

#include "platform/qemlog/OmekLog.h"

#include <cstring>
#include <new>

#define FACTORY_PATH "vrel/omek/omek_client_io: "

namespace {

// Stands in for the socket transports until the socket layer is there: it is
// invalid and says so in the log.
class OmekClientIoUnavailable : public OmekClientIo {
public:
    std::string Describe() override { return "<disconnected>"; }
    bool Read(char*, int, int& length) override
    {
        length = -1;
        return false;
    }
    bool Write(const char*, int) override { return false; }
    bool ReadRaw(char*, int, int& length) override
    {
        length = -1;
        return false;
    }
    bool WriteRaw(const char*, int) override { return false; }
    void Close() override { mValid = false; }
    bool Open() override { return false; }
};

}  // namespace

std::unique_ptr<OmekClientIo> OmekClientIo::Factory(const char* address, bool delay)
{
    if (!address) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, FACTORY_PATH "OmekClientIo::Factory - !pName, default pipe");
        return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoLocal(nullptr));
    }
    if (std::strncmp(address, "pipe:", 5) == 0)
        return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoLocal(address + 5));
    if (std::strncmp(address, "tcp:", 4) == 0 || std::strncmp(address, "vmci:", 5) == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, FACTORY_PATH "OmekClientIo::Factory - socket transport not available");
        return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoUnavailable);
    }
    return std::unique_ptr<OmekClientIo>(new (std::nothrow) OmekClientIoLocal(address));
}
