// The proxy tests start dedicated avatars on the fixed loopback ports
// 12000-12007. The program re-executes itself in a private network namespace
// first, so that no other program on the machine (another test run, an
// avatar left over from one) listens on those ports and answers in place of
// the avatar a test started. Where namespaces are not available the tests
// run on the machine's loopback, one at a time (the CTest resource lock).
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
