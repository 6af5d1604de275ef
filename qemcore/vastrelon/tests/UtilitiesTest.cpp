#include "qemcore/vastrelon/Utilities.h"

#include "platform/qemlog/LogCapture.h"
#include "qemcore/vastrelon/CommandLine.h"
#include "qemcore/vastrelon/Exception.h"
#include "qemcore/vastrelon/LevelRange.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using U = vastrelon::Utilities;

namespace {

std::string Message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const vastrelon::Exception::Generic& e) {
        return e.what();
    }
    return "no exception";
}

TEST(VastrelonUtilities, KnownFolders)
{
    qemtest::TempDir dir;
    qemtest::ScopedEnv user("QEM_USER_APPDATA", dir.File("user\\data"));
    qemtest::ScopedEnv common("QEM_COMMON_APPDATA", dir.File("common"));
    qemtest::ScopedEnv home("HOME", dir.File("home"));

    EXPECT_EQ(U::GetAppDataPath(), dir.File("user/data/")); // generic form, trailing '/'
    EXPECT_TRUE(fs::is_directory(dir.File("user/data")));   // created when missing
    EXPECT_EQ(U::GetCommonAppDataPath(), dir.File("common/"));
    EXPECT_TRUE(fs::is_directory(dir.File("common")));

    EXPECT_EQ(U::GetKnownFolderPath(9, false), dir.File("home/"));
    EXPECT_EQ(U::GetKnownFolderPath(8, false), dir.File("home/Desktop/"));
    EXPECT_EQ(U::GetKnownFolderPath(42, false), U::GetKnownFolderPath(8, false)); // any other id: the desktop
    EXPECT_EQ(U::GetKnownFolderPath(-1, false), U::GetKnownFolderPath(8, false));
    EXPECT_FALSE(fs::exists(dir.File("home"))); // nothing created without the flag
    for (int id = 2; id <= 7; ++id) {
        const std::string folder = U::GetKnownFolderPath(id, false);
        EXPECT_EQ(folder.front(), '/') << id;
        EXPECT_EQ(folder.back(), '/') << id;
    }

    ASSERT_TRUE(qemtest::WriteFile(dir.File("blocked"), ""));
    qemtest::ScopedEnv blocked("QEM_USER_APPDATA", dir.File("blocked/data"));
    EXPECT_EQ(Message([] { U::GetAppDataPath(); }), "Failed to get folder path.");
}

TEST(VastrelonUtilities, ExecutableAndTempFolders)
{
    const std::string folder = U::GetExecutablePath();
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::exists(folder + "qemcore_vastrelon_tests"));

    qemtest::ScopedEnv temp("TEMP", "C:\\Temp");
    EXPECT_EQ(U::GetTempPath(), "C:/Temp/");
    qemtest::ScopedEnv noTemp("TEMP", std::nullopt);
    qemtest::ScopedEnv tmpdir("TMPDIR", "/var/tmp");
    EXPECT_EQ(U::GetTempPath(), "/var/tmp/");
    qemtest::ScopedEnv noTmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(U::GetTempPath(), "/tmp/");
}

TEST(VastrelonUtilities, CommandArgumentsSplitWithoutShell)
{
    struct Case {
        std::string text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"x\"y z\"w", {"xy zw"}},
        {"\\\"quoted\\\"", {"\"quoted\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"C:\\path\\file.txt", {"C:\\path\\file.txt"}},
        {"\"in \"\"quotes\"\"\"", {"in \"quotes\""}},
        {"; rm -rf / $(id) `id` | > &", {";", "rm", "-rf", "/", "$(id)", "`id`", "|", ">", "&"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vastrelon::detail::SplitCommandArguments(c.text), c.arguments) << c.text;
}

TEST(VastrelonUtilities, ExecuteCommandRunsTheProgramItself)
{
    qemtest::TempDir dir;
    // Every argument reaches the program as it is: no shell reads it.
    const std::string arguments =
        "\"" + dir.File("a b") + "\" " + dir.File(";x") + " " + dir.File("$(id)") + " " + dir.File("`id`");
    U::ExecuteCommand("open", "touch", arguments, true, true); // waits: the files are there now
    for (const char* name : {"a b", ";x", "$(id)", "`id`"})
        EXPECT_TRUE(fs::exists(dir.File(name))) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 4);

    U::ExecuteCommand("", "/usr/bin/touch", dir.File("later"), false, false);
    EXPECT_TRUE(qemtest::WaitUntil([&] { return fs::exists(dir.File("later")); }));
}

TEST(VastrelonUtilities, DocumentsGoToTheDesktopOpener)
{
    qemtest::TempDir dir;
    // A stand-in opener in PATH that records what it was given.
    fs::create_directory(dir.File("bin"));
    const std::string opener = dir.File("bin/xdg-open");
    ASSERT_TRUE(qemtest::WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n"));
    fs::permissions(opener, fs::perms::owner_all);
    qemtest::ScopedEnv path("PATH", dir.File("bin") + ":/usr/bin:/bin");
    const std::string document = dir.File("manual $(id).pdf");
    ASSERT_TRUE(qemtest::WriteFile(document, "%PDF"));
    U::ExecuteCommand("open", document, "", true, true);
    EXPECT_EQ(qemtest::ReadFile(dir.File("bin/opened")), document);
}

TEST(VastrelonUtilities, RunCommandWaitsForTheProgram)
{
    qemtest::TempDir dir;
    const std::string script = dir.File("program");
    ASSERT_TRUE(qemtest::WriteFile(script, "#!/bin/sh\nsleep 0.2\necho done > \"$0.out\"\n"));
    fs::permissions(script, fs::perms::owner_all);
    U::RunCommand(script, true, true);
    EXPECT_EQ(qemtest::ReadFile(script + ".out"), "done\n");
}

TEST(VastrelonUtilities, ExecuteCommandFailures)
{
    QemLog::Capture capture;
    EXPECT_EQ(Message([] { U::RunCommand("/nonexistent/program", true, false); }),
              "Operation \"open\" on command \"/nonexistent/program\" could not be executed. No such file or "
              "directory");
    EXPECT_TRUE(capture.HasPart("could not be executed."));
    EXPECT_EQ(Message([] { U::ExecuteCommand("open", "no-such-program-here", "-x \"y\"", false, true); }),
              "Operation \"open\" on command \"no-such-program-here\" with arguments \"-x \"y\"\" could not be "
              "executed. No such file or directory");
    EXPECT_EQ(Message([] { U::ExecuteCommand("print", "touch", "", false, true); }),
              "Operation \"print\" on command \"touch\" could not be executed. Operation not supported");
}

TEST(VastrelonUtilities, GuidStrings)
{
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string guid = i % 2 ? U::CreateGuidString() : U::CreateGuidStringUtf8();
        EXPECT_EQ(guid.size(), 38u);
        EXPECT_TRUE(std::regex_match(guid, form)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(VastrelonUtilities, SystemQueries)
{
    EXPECT_FALSE(U::GetOperatingSystemName().empty());
    int major = 7, minor = 7;
    EXPECT_FALSE(U::GetWindowsVersion(major, minor));
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);

    EXPECT_FALSE(U::GetCurrentUserName().empty());
    EXPECT_EQ(U::GetCurrentUserName().find('\\'), std::string::npos);
    EXPECT_GE(U::GetProcessorCount(), 1);
    EXPECT_LE(U::GetProcessorCount(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    const std::string arch = U::GetProcessorArchitecture();
    EXPECT_TRUE(arch == "x86" || arch == "x86_64" || arch == "Itanium" || arch == "Unknown") << arch;
    const std::string name = U::GetProcessorName();
    EXPECT_TRUE(name.empty() || name.front() != ' ');
    EXPECT_GE(U::GetProcessorSpeedMHz(), 0);

    std::uint64_t physical = 0, address = 0;
    ASSERT_TRUE(U::GetMemoryStatus(physical, address));
    EXPECT_GT(physical, 0u);
    EXPECT_GT(address, 0u);
    EXPECT_EQ(U::GetPhysicalMemoryKB(), static_cast<std::uint32_t>(physical / 1024));

    // The content system's names answer as the queries they stand for.
    EXPECT_EQ(U::GetOsDescription(), U::GetOperatingSystemName());
    EXPECT_EQ(U::GetArchitecture(), arch);
    EXPECT_EQ(U::GetPhysicalMemoryKiB(), U::GetPhysicalMemoryKB());

    for (std::uint64_t mac : U::GetMacAddresses())
        EXPECT_EQ(mac >> 48, 0u); // six octets

    const QemCore::LevelRange range(-1000.0, 0.0);
    EXPECT_EQ(range.first, -1000.0);
    EXPECT_EQ(range.second, 0.0);
}

} // namespace
