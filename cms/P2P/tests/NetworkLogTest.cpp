// The peer network log hands every line to the installed handler and loses
// lines while there is none.
#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/tests/P2PTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace cms::P2P;

TEST(NetworkLog, LinesGoToTheHandlerAndAreLostWithoutOne)
{
    // The log instance is shared by the whole process, so the test sets the state without a
    // handler itself.
    NetworkLog::instance().setHandler(nullptr);
    writeLog(kLogInfo, "lost");
    writeLogAt(kLogError, "lost too", "file", 1, "function");

    // Installed only after two lines were written: the count of exactly two below shows that lines
    // without a handler are dropped, not kept for the next one.
    p2ptest::LogCapture capture;
    writeLog(kLogInfo, "progress");
    writeLogAt(kLogCriticalError, "broken", "vrel/cms/P2P/Network", 42, "cms::P2P::Network::handlePeerInfo");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, "Info");
    EXPECT_EQ(lines[0].message, "progress");
    EXPECT_EQ(lines[0].file, "");
    EXPECT_EQ(lines[0].line, 0);
    EXPECT_EQ(lines[0].function, "");
    EXPECT_EQ(lines[1].severity, "Critical error");
    EXPECT_EQ(lines[1].message, "broken");
    EXPECT_EQ(lines[1].file, "vrel/cms/P2P/Network");
    EXPECT_EQ(lines[1].line, 42);
    EXPECT_EQ(lines[1].function, "cms::P2P::Network::handlePeerInfo");
    EXPECT_EQ(std::string(kLogError), "Error");
}

}  // namespace
