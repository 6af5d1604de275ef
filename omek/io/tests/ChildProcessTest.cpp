// Outside programs run with their standard output collected: argument
// vectors without a shell, the child always waited for, the decrypt program
// only from its configured place, the key never logged.
#include "omek/io/omek_io.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const std::string kLog = "vrel/omek/omek_io: ";

// No child of this process is left to collect.
bool NoChildLeft()
{
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

std::string Script(const qemtest::TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.File(name);
    EXPECT_TRUE(qemtest::WriteFile(path, "#!/bin/sh\n" + body));
    chmod(path.c_str(), 0700);
    return path;
}

TEST(ChildProcess, OutputIsCollectedAndTheChildWaitedFor)
{
    std::vector<char> buffer(2048);
    int length = -1;
    // Arguments keep their command-line grouping; nothing is read as shell
    // syntax.
    ASSERT_TRUE(OmekIo::CatchOutput(buffer.data(), 2048, length, "/bin/echo", "a \"b c\" $HOME;ls", "/tmp/x y"));
    EXPECT_EQ(std::string(buffer.data()), "a b c $HOME;ls /tmp/x y\n");
    EXPECT_EQ(length, static_cast<int>(std::strlen(buffer.data())) + 1);
    EXPECT_TRUE(NoChildLeft());

    // Nothing printed: only the terminator.
    ASSERT_TRUE(OmekIo::CatchOutput(buffer.data(), 2048, length, "/bin/true", nullptr, nullptr));
    EXPECT_EQ(length, 1);
    EXPECT_EQ(buffer[0], '\0');

    // Its standard input is at its end at once.
    ASSERT_TRUE(OmekIo::CatchOutput(buffer.data(), 2048, length, "/bin/cat", nullptr, nullptr));
    EXPECT_EQ(length, 1);

    // More output than fits: the buffer is filled, the overflow logged, and
    // the child, which still writes, ends and is collected.
    QemLog::Capture capture;
    ASSERT_TRUE(OmekIo::CatchOutput(buffer.data(), 1024, length, "/usr/bin/yes", nullptr, nullptr));
    EXPECT_EQ(length, 1024);
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_TRUE(capture.Has(kLog + "ReadFromPipe - buffer overflow"));
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, RefusedAndFailedStarts)
{
    std::vector<char> buffer(2048);
    int length = -1;
    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::CatchOutput(buffer.data(), 1023, length, "/bin/true", nullptr, nullptr));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::CatchOutput - invalid parameter(s)"));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(OmekIo::CatchOutput(buffer.data(), 2048, length, " /bin/true", nullptr, nullptr));
    EXPECT_TRUE(capture.Has(kLog + "CreateChildProcess - invalid parameter"));
    // No search through PATH: a bare name is a file of the current folder.
    EXPECT_FALSE(OmekIo::CatchOutput(buffer.data(), 2048, length, "true", nullptr, nullptr));
    EXPECT_TRUE(capture.Has(kLog + "CreateProcess() failed! GetLastError():"));
    EXPECT_EQ(length, 0);
}

TEST(ChildProcess, DecryptProgramFromItsConfiguredPlaceOnly)
{
    const std::string effectLog = "vrel/omek/omek_effect: ";
    qemtest::TempDir dir;
    const std::string plain = dir.File("lut.3dl");
    ASSERT_TRUE(qemtest::WriteFile(plain, "decrypted text"));
    // A decrypt stand-in: its one argument is the file, its key comes on its
    // input; it prints the file when the key is right.
    const std::string program = Script(dir, "decrypt",
                                       "[ $# -eq 1 ] || exit 1\n"
                                       "read -r key || true\n"
                                       "[ \"$key\" = \"s3cret key\" ] || exit 1\n"
                                       "/bin/cat \"$1\"\n");
    const std::string impostor = Script(dir, "omekdecrypt", "echo impostor\n");
    qemtest::ScopedEnv path("PATH", dir.Path());

    std::vector<char> buffer(2048);
    int length = 0;
    QemLog::Capture capture;
    OmekIo::SetDecryptProgram("decrypt");  // not an absolute place
    EXPECT_FALSE(OmekIo::DecryptDes(buffer.data(), 2048, length, "s3cret key", plain.c_str()));
    EXPECT_TRUE(capture.Has(effectLog + "OmekIo::DecryptDes - the decrypt program has no absolute location"));

    OmekIo::SetDecryptProgram(program);
    ASSERT_TRUE(OmekIo::DecryptDes(buffer.data(), 2048, length, "s3cret key", plain.c_str()));
    EXPECT_EQ(std::string(buffer.data()), "decrypted text");
    ASSERT_TRUE(OmekIo::DecryptDes(buffer.data(), 2048, length, "wrong key", plain.c_str()));
    EXPECT_EQ(length, 1);
    EXPECT_TRUE(NoChildLeft());
    EXPECT_FALSE(OmekIo::DecryptDes(buffer.data(), 2048, length, "k", " lut"));
    EXPECT_TRUE(capture.Has(effectLog + "OmekIo::DecryptDes - invalid parameter(s)"));
    EXPECT_FALSE(capture.HasPart("s3cret"));
    OmekIo::SetDecryptProgram("");
    EXPECT_NE(OmekIo::GetDecryptProgram(), impostor);
}

}  // namespace
