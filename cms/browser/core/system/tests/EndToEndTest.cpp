// End to end: a scripted Agent in a process of its own becomes a peer node
// of the started content system, and its answer to a browse query reaches
// the content resolver in the resolver thread.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/resolver/ContentResolver.h"
#include "testing/cms/ScriptedAgent.h"
#include "testing/wsdd/PrivateNetwork.h"

#include "platform/qemlog/LogCapture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

TEST(EndToEnd, ScriptedAgentBecomesAPeerAndAnswersBrowseTo)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    CMSystem::GetPeerManager();
    cms::ContentResolverThread* thread = CMSystem::ResolverThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->WaitUntilReady(10000));

    cmstest::ScriptedAgent::Options options;
    options.id = "e2e-agent";
    options.name = "E2E Agent";
    options.answers["browseto"] = "<result type=\"browseto\" key=\"${key}\"><object folder=\"${folder}\"/></result>";
    options.answers["dir"] = "<result type=\"dir\"><parent path=\"${folder}\"/>"
                             "<object type=\"folder\" id=\"media\" name=\"Media\" status=\"watched\"/></result>";
    cmstest::ScriptedAgent agent(options);
    std::string why;
    ASSERT_TRUE(agent.Start(&why)) << why;

    // The browser's network connects from the event loop and finds the Agent;
    // the resolver thread makes it a node and evaluates it.
    ASSERT_TRUE(cmstest::WaitForAccessiblePeer("e2e-agent"));
    const cms::Content peer = cmstest::SystemPeers().FindById("e2e-agent");
    {
        cms::DataNodeLocker lock(peer.GetNode());
        EXPECT_EQ(peer->Info().displayName, "E2E Agent");
        EXPECT_EQ(peer->GetAttribute("Version"), "3.3.0.0");
    }

    // The slot runs in the resolver thread, which outlives this test: what it
    // writes is owned by the slot too, and the slot is disconnected at the end,
    // so a later result never reaches this test's stack.
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> results;
        bool inResolverThread = true;
    };
    const auto seen = std::make_shared<Seen>();
    const QMetaObject::Connection connection =
        QObject::connect(thread, &cms::ContentResolverThread::ReceivedResult, thread->Resolver(),
                         [seen, thread](const cms::P2P::PeerDescription& sender, const QDomDocument& doc) {
                             std::lock_guard<std::mutex> lock(seen->mutex);
                             seen->inResolverThread = seen->inResolverThread && QThread::currentThread() == thread;
                             seen->results.push_back(sender.getId().toStdString() + " " +
                                                     cmstest::Canonical(doc.documentElement()));
                         });
    EXPECT_TRUE(cms::ContentProvider::Instance().BrowseTo("\\media\\", "e2e-agent"));
    EXPECT_TRUE(agent.WaitFor("answered browseto"));
    const bool arrived = cmstest::ProcessEventsUntil([&] {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return !seen->results.empty();
    });
    QObject::disconnect(connection);
    ASSERT_TRUE(arrived);
    std::lock_guard<std::mutex> lock(seen->mutex);
    EXPECT_TRUE(seen->inResolverThread);
    EXPECT_EQ(seen->results.front(),
              "e2e-agent <result key=\"/media/\" type=\"browseto\"><object folder=\"/media/\"></object></result>");
}

// A listing of the Agent's root becomes a node below its peer node, which the
// provider announces.
TEST(EndToEnd, ScriptedAgentListingBecomesNodes)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    CMSystem::GetPeerManager();
    cmstest::ScriptedAgent::Options options;
    options.id = "e2e-lister";
    options.answers["dir"] = "<result type=\"dir\"><parent path=\"${folder}\"/>"
                             "<object type=\"folder\" id=\"media\" name=\"Media\" status=\"watched\"/></result>";
    cmstest::ScriptedAgent agent(options);
    std::string why;
    ASSERT_TRUE(agent.Start(&why)) << why;
    ASSERT_TRUE(cmstest::WaitForAccessiblePeer("e2e-lister"));
    const cms::Content peer = cmstest::SystemPeers().FindById("e2e-lister");
    // The provider's listeners keep what they are shown.
    std::vector<cms::Content> shown;
    const QMetaObject::Connection connection = QObject::connect(
        &cms::ContentProvider::Instance(), &cms::ContentProvider::NewContent,
        [&](const cms::Content& c) { shown.push_back(c); });
    cms::ContentProvider::Instance().RequestDirList(peer);
    EXPECT_TRUE(agent.WaitFor("answered dir"));
    cms::Content media;
    EXPECT_TRUE(cmstest::ProcessEventsUntil([&] {
        return peer.FindChild("media", media) && std::find(shown.begin(), shown.end(), media) != shown.end();
    }));
    QObject::disconnect(connection);
    ASSERT_FALSE(media.IsNull());
    EXPECT_EQ(media.GetFilePath(), "Media/");
}

// A listing nested far deeper than any folder tree (2,000 levels, which the
// Agent's own parser still builds) never reaches the resolver: the network
// refuses it, logged with its sender, and the Agent's next answer arrives.
TEST(EndToEnd, ADeepListingIsRefusedAndTheNextAnswerArrives)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    QemLog::Capture capture;
    CMSystem::GetPeerManager();
    cms::ContentResolverThread* thread = CMSystem::ResolverThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->WaitUntilReady(10000));
    cmstest::ScriptedAgent::Options options;
    options.id = "e2e-deep";
    std::string deep = "<result type=\"dir\"><parent path=\"${folder}\"/>";
    for (int i = 0; i < 2000; ++i)
        deep += "<object type=\"folder\" id=\"deep\" name=\"Deep\">";
    for (int i = 0; i < 2000; ++i)
        deep += "</object>";
    options.answers["dir"] = deep + "</result>";
    options.answers["browseto"] = "<result type=\"browseto\" key=\"${key}\"><object folder=\"${folder}\"/></result>";
    cmstest::ScriptedAgent agent(options);
    std::string why;
    ASSERT_TRUE(agent.Start(&why)) << why;
    ASSERT_TRUE(cmstest::WaitForAccessiblePeer("e2e-deep"));
    const cms::Content peer = cmstest::SystemPeers().FindById("e2e-deep");

    const auto results = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection connection = QObject::connect(
        thread, &cms::ContentResolverThread::ReceivedResult, thread->Resolver(),
        [results](const cms::P2P::PeerDescription& sender, const QDomDocument&) {
            if (sender.getId() == QLatin1String("e2e-deep"))
                ++*results;
        });
    cms::ContentProvider::Instance().RequestDirList(peer);
    EXPECT_TRUE(agent.WaitFor("answered dir"));
    EXPECT_TRUE(cmstest::ProcessEventsUntil(
        [&] { return capture.HasPart("refused a message: elements nested deeper than 256 levels"); }));
    EXPECT_TRUE(capture.HasPart("Sender: \"e2e-deep\". Source: 127.0.0.1."));
    EXPECT_TRUE(cms::ContentProvider::Instance().BrowseTo("\\media\\", "e2e-deep"));
    EXPECT_TRUE(agent.WaitFor("answered browseto"));
    EXPECT_TRUE(cmstest::ProcessEventsUntil([&] { return results->load() == 1; }));
    QObject::disconnect(connection);
    cms::Content child;
    EXPECT_FALSE(peer.FindChild("deep", child));
}

}  // namespace
