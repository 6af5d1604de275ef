// The network tests run in a private network namespace: the program
// re-executes itself under `unshare -rn` before the tests start.
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
