/*
 * Checks the folders and socket path derived from environment variables, with their fallbacks when
 * a variable is unset, and that the program's folder and path agree.
 */
#include "platform/os/KnownFolders.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(KnownFolders, EnvironmentOverridesAndFallbacks)
{
    {
        // The trailing slash is dropped from the result.
        qemtest::ScopedEnv common("QEM_COMMON_APPDATA", "/srv/qem/");
        EXPECT_EQ(qemos::CommonAppDataFolder(), "/srv/qem");
    }
    {
        qemtest::ScopedEnv common("QEM_COMMON_APPDATA", std::nullopt);
        EXPECT_EQ(qemos::CommonAppDataFolder(), "/var/lib");
    }
    {
        qemtest::ScopedEnv user("QEM_USER_APPDATA", std::nullopt);
        qemtest::ScopedEnv xdg("XDG_CONFIG_HOME", "/home/u/cfg");
        EXPECT_EQ(qemos::UserAppDataFolder(), "/home/u/cfg");
        // Unset while the earlier value's scope is still open, so that the lookup falls through to
        // HOME with .config appended.
        qemtest::ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
        qemtest::ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(qemos::UserAppDataFolder(), "/home/u/.config");
    }
}

TEST(KnownFolders, ProgramFolderHoldsTheRunningProgram)
{
    const std::string exe = qemos::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    // The folder must be a leading part of the program's path.
    EXPECT_EQ(exe.substr(0, qemos::ProgramFolder().size()), qemos::ProgramFolder());
    // Ties the test to its binary's name: renaming the test program means changing this string.
    EXPECT_NE(exe.find("platform_os_tests"), std::string::npos);
}

TEST(KnownFolders, PipeSocketPath)
{
    qemtest::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(qemos::PipeSocketPath("omek"), "/run/user/1000/omek");
    qemtest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(qemos::PipeSocketPath("omek"), "/tmp/omek");
}

}  // namespace
