/*
 * Checks the vsock address family lookup, whose expected answer depends on whether this machine
 * has a readable vsock device.
 */
#include "platform/os/Vsock.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(Vsock, MissingDeviceGivesNoAddressFamily)
{
    EXPECT_EQ(qemos::VsockAddressFamily("/nonexistent/vsock"), -1);
    if (access("/dev/vsock", R_OK) == 0)
        EXPECT_EQ(qemos::VsockAddressFamily(), AF_VSOCK);
    else
        EXPECT_EQ(qemos::VsockAddressFamily(), -1);
}

}  // namespace
