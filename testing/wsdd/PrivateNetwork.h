// A private network namespace for tests that use multicast or fixed ports:
// the test program re-executes itself under `unshare -rn` (a user and a
// network namespace), then brings the loopback interface up and routes
// 239.0.0.0/8 over it. A program that runs as root already makes the network
// namespace alone, in place (where user namespaces are refused, as in a
// chroot, this still works). No datagram ever leaves the machine, and port
// 3702 of the machine is never touched.
//
// Call EnterPrivateNetwork first thing in main(). Where namespaces are not
// available the program goes on outside one; tests then skip with
// PrivateNetworkProblem() as the reason.
#pragma once

#include <string>

namespace qemtest {

void EnterPrivateNetwork(int argc, char** argv);
bool InPrivateNetwork();
// Why the program does not run in a private network ("" when it does).
std::string PrivateNetworkProblem();

}  // namespace qemtest

// Skips the current test unless it runs in a private network namespace.
#define QEM_REQUIRE_PRIVATE_NETWORK()                                                               \
    do {                                                                                            \
        if (!::qemtest::InPrivateNetwork())                                                         \
            GTEST_SKIP() << "needs a private network namespace: " << ::qemtest::PrivateNetworkProblem(); \
    } while (0)
