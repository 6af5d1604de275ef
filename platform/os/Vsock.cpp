/*
 * Opens the device read-only merely to learn whether it can be, and closes it again.
 */
#include "platform/os/Vsock.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qemos {

int VsockAddressFamily(const std::string& device)
{
    const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    close(fd);
    return AF_VSOCK;
}

}  // namespace qemos
