// The tests of the started content system on a real peer network: the
// program re-executes itself in a private network namespace (the peer
// network's fixed ports), points the data folders at a private folder with a
// network key, and runs a Qt core application for the queued calls.
#include "testing/cms/ScriptedAgent.h"
#include "testing/common/TestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    qemtest::TempDir folder;
    setenv("QEM_COMMON_APPDATA", folder.File("common").c_str(), 1);
    setenv("QEM_USER_APPDATA", folder.File("user").c_str(), 1);
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!cmstest::WriteNetworkKey())
        return 3;
    return RUN_ALL_TESTS();
}
