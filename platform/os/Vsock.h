// VMCI sockets are Linux vsock sockets here (AF_VSOCK). Where the vsock
// device is missing, the address family is -1, so VMCI sockets cannot be
// created, as on a Windows machine without the VMCI driver.
#pragma once

#include <string>

namespace qemos {

// AF_VSOCK when the device can be opened; -1 otherwise.
int VsockAddressFamily(const std::string& device = "/dev/vsock");

}  // namespace qemos
