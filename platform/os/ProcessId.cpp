#include "platform/os/ProcessId.h"

#include <unistd.h>

namespace qemos {

int CurrentProcessId()
{
    return static_cast<int>(getpid());
}

}  // namespace qemos
