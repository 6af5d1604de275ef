// Channel workflows as a user of a channel runs them: through the channel
// client's public slots against the test engine's channel, record, job and
// VTR models on loopback, comparing what the engine holds.
#include "broadcast/lib/ClientInterface.h"

#include "broadcast/lib/ClientCore.h"
#include "broadcast/lib/tests/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

using bc::ClientInterface;
using bc::ClipParameter;
using clientcoretest::WaitProcessingEvents;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";

// A connected channel client without preview over a test engine whose
// playback channel knows a few media files.
struct Channel {
    omektest::Channel engine;
    std::unique_ptr<ClientInterface> client;

    Channel()
    {
        clientcoretest::EnsureApp();
        engine.engine.SetWhoisAnswer(kNobody);
        engine.engine.EnableChannelModel(25);
        for (const char* name : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf", "/media/x.mxf", "/media/y.mxf"})
            engine.engine.AddChannelClip(name, qemtest::TestEngine::ChannelClip{});
        QemCore::ServerInfo info;
        info.mIp = "127.0.0.1";
        info.mPort = static_cast<std::uint16_t>(engine.engine.Port());
        info.mChannel = 1;
        client = std::make_unique<ClientInterface>(info);
        client->SetReleasePause(0);
    }
    ~Channel()
    {
        if (client)
            client->Disconnect();
    }
    bool Connect()
    {
        return client->Connect(false, true) && Idle([&] { return client->IsConnected(); });
    }
    // Waits until pred holds and the channel is idle.
    bool Idle(const std::function<bool()>& pred = [] { return true; })
    {
        return WaitProcessingEvents([&] { return !client->IsBusy() && pred(); });
    }
    // The media of the engine's timeline, without the black between and
    // after them.
    std::vector<std::string> EngineNames()
    {
        std::vector<std::string> names;
        for (const std::string& name : engine.engine.ChannelState().names)
            if (name != "pitch.black")
                names.push_back(name);
        return names;
    }
};

ClipParameter MediaClip(const char* path)
{
    ClipParameter clip;
    clip.SetVideoNames({QString::fromLatin1(path)});
    clip.mVideoAutoEnable = true;
    clip.mAudioNames = QStringList{QString::fromLatin1(path)};
    clip.mAudioAutoEnable = true;
    return clip;
}

bc::Playlist ListOf(const char* name, std::initializer_list<const char*> paths)
{
    bc::Playlist playlist(bc::Playlist::DefaultReserve, QString::fromLatin1(name));
    for (const char* path : paths)
        playlist.AppendItem(MediaClip(path), true);
    return playlist;
}

TEST(ChannelWorkflow, PlaylistReplacedDuringListPlayoutIsWhatTheEnginePlays)
{
    for (const bool flow : {true, false}) {
        SCOPED_TRACE(flow ? "flow mode" : "slots");
        Channel c;
        ASSERT_TRUE(c.Connect());
        c.client->SetFlowMode(flow);
        c.client->SetPlaylist(ListOf("one", {"/media/a.mxf", "/media/b.mxf"}));
        c.client->SetListMode();
        ASSERT_TRUE(c.Idle([&] { return (c.client->GetMode() & bc::ClientCore::ModeList) != 0; }));
        EXPECT_EQ(c.EngineNames(), (std::vector<std::string>{"/media/a.mxf", "/media/b.mxf"}));
        c.client->Play();
        ASSERT_TRUE(c.Idle([&] { return c.engine.engine.ChannelState().speed == 1.0; }));

        c.client->SetPlaylist(ListOf("two", {"/media/x.mxf", "/media/y.mxf", "/media/c.mxf"}));
        ASSERT_TRUE(c.Idle([&] { return c.EngineNames().size() == 3; }));
        EXPECT_EQ(c.EngineNames(), (std::vector<std::string>{"/media/x.mxf", "/media/y.mxf", "/media/c.mxf"}));
        EXPECT_EQ(c.client->GetCorePlaylist().GetName(), QStringLiteral("two"));
    }
}

}  // namespace
