#include "qemcore/vastrelon/Utilities.h"

#include "platform/os/Sockets.h"

namespace vastrelon {

std::string Utilities::GetHostName()
{
    return qemos::HostName();
}

}  // namespace vastrelon
