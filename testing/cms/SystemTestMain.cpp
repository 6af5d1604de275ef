// The tests of the started content system run in one process: the system is
// built once and lives until the process ends. Its data folders point at a
// private folder (no cipher key there: the network stays off), and a Qt core
// application carries the queued calls.
#include "testing/common/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    qemtest::TempDir folder;
    setenv("QEM_COMMON_APPDATA", folder.File("common").c_str(), 1);
    setenv("QEM_USER_APPDATA", folder.File("user").c_str(), 1);
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
