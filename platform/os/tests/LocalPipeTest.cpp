#include "platform/os/LocalPipe.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// A pipe server that listens but never accepts: once its queue of waiting
// connections is full, opening the pipe reports "busy" at once.
TEST(LocalPipe, FullServerQueueIsBusyWithoutBlocking)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("busy");
    const int server = qemtest::ListenLocalPipe(path, 0);
    ASSERT_GE(server, 0);

    std::vector<qemos::PipeHandle> waiting;
    qemos::PipeHandle pipe = qemos::InvalidPipe;
    int error = 0;
    for (int i = 0; i < 64; ++i) {
        pipe = qemos::PipeOpen(path);
        if (pipe == qemos::InvalidPipe) {
            error = errno;
            break;
        }
        waiting.push_back(pipe);
    }
    EXPECT_EQ(pipe, qemos::InvalidPipe);
    EXPECT_TRUE(qemos::PipeBusy(error)) << std::strerror(error);
    ASSERT_FALSE(waiting.empty());

    // A connection that did get in is an ordinary blocking pipe end.
    const int accepted = accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(send(accepted, "hello", 5, 0), 5);
    char buffer[16];
    EXPECT_EQ(qemos::PipeRead(waiting.front(), buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    close(accepted);
    for (qemos::PipeHandle p : waiting)
        qemos::PipeClose(p);
    close(server);
}

TEST(LocalPipe, MissingServerIsNotBusy)
{
    qemtest::TempDir dir;
    EXPECT_EQ(qemos::PipeOpen(dir.File("nobody")), qemos::InvalidPipe);
    EXPECT_FALSE(qemos::PipeBusy(errno));
}

}  // namespace
