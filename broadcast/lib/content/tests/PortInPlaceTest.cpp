// The content port in place: without a program's port the channel code
// meets a content system that knows nothing and sends nothing; the
// program's port answers once it is in place, and a test's port goes
// before it.
#include "broadcast/lib/content/ClipAvidAccess.h"
#include "broadcast/lib/content/ContentPort.h"
#include "testing/channel/ContentPortDouble.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using contentporttest::ContentPortDouble;

TEST(ContentPortInPlace, WithoutAProgramPortNothingIsKnownAndNothingGoesOut)
{
    bc::ContentPort& port = bc::ContentPort::Current();
    EXPECT_TRUE(port.PeerOfHost(QStringLiteral("10.0.0.1")).IsNull());
    EXPECT_TRUE(port.PeerIdOf(QStringLiteral("10.0.0.1")).isEmpty());
    EXPECT_TRUE(bc::GetPeerNameByIp(QStringLiteral("10.0.0.1")).isEmpty());
    EXPECT_FALSE(port.BrowseTo(QStringLiteral("/media/a.mxf"), QStringLiteral("peer-1")));
    EXPECT_FALSE(port.Rescan(cms::Content()));
    EXPECT_FALSE(port.CheckDir(QStringLiteral("/media"), QStringLiteral("peer-1")));
    port.SendQuery(QStringLiteral("peer-1"), QDomDocument());
    port.QueryServiceStatus();
    EXPECT_TRUE(port.MountedOnlineAgents(QStringLiteral("peer-1")).isEmpty());
    EXPECT_FALSE(port.MakeMetadataEdit(cms::Content(), {{QStringLiteral("Title"), QStringLiteral("News")}}));

    // No record is made up: the clip keeps the cache it had.
    bc::ClipParameter clip;
    clip.mRecordPaths << QStringLiteral("INTERPLAY:/wg1/projects/");
    EXPECT_FALSE(bc::UpdateAvidAccessInfoCache(clip, QStringLiteral("10.0.0.1"), true));
    EXPECT_FALSE(clip.mAvidAccessInfo);
    EXPECT_TRUE(
        bc::MetadataKeysForWriter({{QStringLiteral("Title"), QStringLiteral("News")}}, QStringLiteral("MXF"), 0)
            .isEmpty());
}

TEST(ContentPortInPlace, ATestsPortGoesBeforeTheProgramsPort)
{
    ContentPortDouble program;
    bc::ContentPort::SetCurrent(nullptr);
    bc::ContentPort::SetProgram(&program);
    program.AddPeer(QStringLiteral("10.0.0.1"), QStringLiteral("peer-1"), QStringLiteral("Program Peer"));
    EXPECT_EQ(&bc::ContentPort::Current(), &program);
    EXPECT_EQ(bc::GetPeerNameByIp(QStringLiteral("10.0.0.1")), QStringLiteral("Program Peer"));
    {
        ContentPortDouble test;
        test.AddPeer(QStringLiteral("10.0.0.1"), QStringLiteral("peer-2"), QStringLiteral("Test Peer"));
        EXPECT_EQ(bc::GetPeerNameByIp(QStringLiteral("10.0.0.1")), QStringLiteral("Test Peer"));
    }
    EXPECT_EQ(&bc::ContentPort::Current(), &program);
    bc::ContentPort::SetProgram(nullptr);
    EXPECT_NE(&bc::ContentPort::Current(), &program);
    EXPECT_TRUE(bc::GetPeerNameByIp(QStringLiteral("10.0.0.1")).isEmpty());
}

}  // namespace
