// The channel worker reaches the content system through the content port
// in place, and the program's port never starts the content core.
#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "cms/browser/core/system/CMSystem.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "testing/channel/ContentPortDouble.h"

#include <gtest/gtest.h>

namespace {

using bc::ClientCore;

cms::OmekServerServiceStatus ServerAt(const char* host)
{
    cms::OmekServerServiceStatus server;
    server.mHostAddress = host;
    return server;
}

bc::ClipParameter MediaClip(const char* path)
{
    bc::ClipParameter clip;
    clip.SetVideoNames({QString::fromLatin1(path)});
    return clip;
}

bool HasPrefix(const std::vector<std::string>& requests, const std::string& prefix)
{
    for (const std::string& request : requests)
        if (request.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(ContentPort, TheWorkerAsksThePortInPlace)
{
    clientcoretest::EnsureApp();
    contentporttest::ContentPortDouble port;
    port.AddPeer(QStringLiteral("10.1.2.3"), QStringLiteral("peer-7"), QStringLiteral("Server Seven"));
    ClientCore core(ServerAt("10.1.2.3"));
    // The proxy job configuration is asked of the server's peer by name.
    EXPECT_TRUE(HasPrefix(port.Requests(), "query Server Seven ")) << testing::PrintToString(port.Requests());

    // An opened clip is looked up on the server's peer by id.
    core.OnOpenClip(MediaClip("/media/a.mxf"));
    EXPECT_TRUE(port.Has("browse /media/a.mxf peer-7")) << testing::PrintToString(port.Requests());
    EXPECT_EQ(bc::ClientCoreTestPeer::Setup(core).GetServerPeerName(), QStringLiteral("Server Seven"));
}

TEST(ContentPort, TheProgramsPortNeverStartsTheContentCore)
{
    clientcoretest::EnsureApp();
    ASSERT_EQ(CMSystem::StartedSystem(), nullptr);
    {
        ClientCore core(ServerAt("10.1.2.3"));
        core.OnOpenClip(MediaClip("/media/a.mxf"));
        QemCore::Message message;
        (void)bc::ClientCoreTestPeer::Setup(core).IsSlaveModePossible(ClientCore::ModeSlave | ClientCore::ModePlayOut, message, true);
        bc::ContentPort& port = bc::ContentPort::Current();
        EXPECT_TRUE(port.PeerOfHost(QStringLiteral("10.1.2.3")).IsNull());
        EXPECT_TRUE(port.PeerIdOf(QStringLiteral("10.1.2.3")).isEmpty());
        EXPECT_TRUE(port.MountedOnlineAgents(QStringLiteral("peer-7")).isEmpty());
    }
    EXPECT_EQ(CMSystem::StartedSystem(), nullptr);
}

}  // namespace
