// End to end with a scripted Agent on the private loopback network: a
// clip's edit lock taken, its fields saved and the lock given back; a
// marker answer; and the Agent's AMT and scan configuration giving a clip
// its Avid access settings.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/avid/AvidAccessInformation.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "testing/cms/ScriptedAgent.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(MetaEndToEnd, LockSaveMarkersAndAvidAccess)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    CMSystem::GetPeerManager();
    ASSERT_TRUE(CMSystem::ResolverThread()->WaitUntilReady(10000));
    cmstest::ScriptedAgent::Options options;
    options.id = "e2e-meta";
    options.answers["metaedit:lock"] =
        "<metaedit type=\"result\"><parent path=\"Media/\"/><object id=\"Clip.mxf\" lock=\"1\"/></metaedit>";
    options.answers["marker"] = "<result type=\"marker\" key=\"${@key}\" editable=\"1\"><parent path=\"Media/\"/>"
                                "<object id=\"Clip.mxf\"><marker uuid=\"u1\" pos=\"3\"/></object></result>";
    options.answers["config:query"] =
        "<config type=\"result\"><category type=\"amt\"><localaafpath default=\"A:/aaf\"/></category>"
        "<category type=\"scan\"><block type=\"watchfolder\"><share path=\"X:/\"/></block></category></config>";
    cmstest::ScriptedAgent agent(options);
    std::string why;
    ASSERT_TRUE(agent.Start(&why)) << why;
    ASSERT_TRUE(cmstest::WaitForAccessiblePeer("e2e-meta"));
    const cms::Content peer = cmstest::SystemPeers().FindById("e2e-meta");

    // A clip of the Agent, as a listing would have made it.
    const cms::Content folder = peer->CreateChild(cms::DataNodeInfo(cms::NodeType::Folder, "media", "media", "Media"));
    const cms::Content clip = folder->CreateChild(cms::DataNodeInfo(0x10000004, "clip", "clip.mxf", "Clip.mxf"));
    for (const cms::Content& node : {folder, clip}) {
        cms::DataNodeLocker lock(node.GetNode());
        node->Attributes().insert("PeerId", "e2e-meta");
        node->SetState(cms::DataNodeInfo::Accessible);
    }
    auto edit = std::make_unique<cms::MetaEditProcessor>(
        clip, std::make_shared<cms::MetaEditMapCollector>(QHash<QString, QString>{{"Scene", "4"}}));
    ASSERT_EQ(edit->GetPath(), "Media/Clip.mxf");
    edit->TryLock();
    EXPECT_TRUE(agent.WaitFor("answered metaedit:lock"));
    ASSERT_TRUE(cmstest::ProcessEventsUntil([&] { return edit->GetState() == cms::MetaEditState::Locked; }));
    edit->Save();
    EXPECT_TRUE(agent.WaitFor("metaedit save "));
    edit->TryLock();
    ASSERT_TRUE(cmstest::ProcessEventsUntil([&] { return edit->GetState() == cms::MetaEditState::Locked; }));
    edit.reset();
    EXPECT_TRUE(agent.WaitFor("metaedit cancel "));

    QObject receiver;
    std::vector<std::shared_ptr<cms::MarkerBunch>> bunches;
    QObject::connect(&CMSystem::GetMarkerDelegate(), &cms::MarkerDelegate::SigReceived, &receiver,
                     [&](const QString&, const QString& path, const QString& key, const cms::Content&,
                         const QDomElement& answer) {
                         if (key == "e2e-key" && path == "Media/Clip.mxf")
                             bunches.push_back(cms::MarkerBunch::FromElement(answer, clip));
                     });
    CMSystem::GetMarkerDelegate().QueryRaw("e2e-meta", "Media/Clip.mxf", "e2e-key");
    ASSERT_TRUE(cmstest::ProcessEventsUntil([&] { return !bunches.empty(); }));
    EXPECT_TRUE(bunches[0]->IsEditable());
    ASSERT_EQ(bunches[0]->GetMarkers().size(), 1);
    EXPECT_EQ(bunches[0]->GetMarkers().first()->GetUuid(), "u1");

    // The call blocks its thread while it polls; the network lives in this
    // one, as in the program, so the call runs in a thread of its own.
    cms::AvidAccessInformation info;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        info = cms::makeAvidAccessInformation("X:/clips/a.mxf", "e2e-meta");
        done = true;
    });
    EXPECT_TRUE(cmstest::ProcessEventsUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_TRUE(agent.WaitFor("answered config:query"));
    EXPECT_EQ(info.GetPeerId(), "e2e-meta");
    EXPECT_EQ(info.GetLocalAafPath(), "A:/aaf");
}

}  // namespace
