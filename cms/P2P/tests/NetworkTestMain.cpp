// The transport and network tests use fixed ports and multicast: they run in
// a private network namespace (the program re-executes itself under
// `unshare -rn` before the tests start), with a Qt core application for the
// queued calls of the facade.
#include "testing/wsdd/PrivateNetwork.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
