// The server channel record: which two records stand for one channel, and
// the engine address of a channel.
#include "qemcore/ServerInfo.h"

#include <gtest/gtest.h>

namespace {

QemCore::ServerInfo Info(const char* ip, std::uint16_t port, int channel)
{
    QemCore::ServerInfo info;
    info.mIp = ip;
    info.mPort = port;
    info.mChannel = channel;
    return info;
}

TEST(ServerInfo, MatchesByHostAndEitherPortOrChannel)
{
    struct Case {
        QemCore::ServerInfo a;
        QemCore::ServerInfo b;
        bool match;
    };
    // A match needs the same host text plus an equal port or an equal channel. Ports 5003 and 5004
    // with channels 1 and 2 share only the host, so they fail.
    const Case cases[] = {
        {Info("10.0.0.5", 5003, 1), Info("10.0.0.5", 5004, 1), true},   // same channel
        {Info("10.0.0.5", 5003, 1), Info("10.0.0.5", 5003, 2), true},   // same port
        {Info("10.0.0.5", 5003, 1), Info("10.0.0.5", 5004, 2), false},  // neither
        {Info("server", 5003, 1), Info("SERVER", 5003, 1), false},      // letter case counts
        {Info("10.0.0.5", 5003, 1), Info("10.0.0.50", 5003, 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Matches(c.b), c.match) << c.a.mIp << ":" << c.a.mPort << "/" << c.b.mIp << ":" << c.b.mPort;
        // Matching must not depend on which record is asked.
        EXPECT_EQ(c.b.Matches(c.a), c.match);
    }
}

TEST(ServerInfo, AddressIsTcpHostAndPort)
{
    EXPECT_EQ(Info("10.0.0.5", 5003, 1).GetAddress(), "tcp:10.0.0.5:5003");
    // 65535 is the highest port, so a signed 16-bit conversion would show up here. The channel is
    // not part of the address.
    EXPECT_EQ(Info("h", 65535, 0).GetAddress(), "tcp:h:65535");
    const QemCore::ServerInfo none;
    // A default record still yields an address, with an empty host and port 0, so a non-empty
    // result doesn't prove that a host was set.
    EXPECT_EQ(none.GetAddress(), "tcp::0");
    EXPECT_EQ(none.mState, QemCore::ServerInfo::StateUnknown);
    EXPECT_EQ(none.GetIp(), "");
}

}  // namespace
