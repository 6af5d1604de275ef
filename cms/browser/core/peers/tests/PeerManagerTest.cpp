// Peers and virtual peers: peer descriptions become peer nodes below the
// browse root, with their flags, outcomes and lookups; mounted Agents get
// mirrors below the peers that mount them.
#include "testing/cms/TreeFixture.h"

#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/tree/FolderRegistry.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "testing/common/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using cms::Content;
using cms::DataNodeInfo;
using cms::PeerManager;
using cms::P2P::PeerDescription;
using cms::P2P::PeerState;
using cmstest::Flags;
using cmstest::State;

// The node flags that NodeAttributesAndVersionFlags compares. A node carries other flags too, such
// as those for its online state, so the test masks with these four before it compares.
constexpr std::uint32_t kVersionFlags = 0x4000 | 0x8000 | 0x80000 | 0x100000;

// A description under construction: a test sets only the fields it cares about and can change them
// between updates to play a peer whose state changes. The id has no default and has to be set,
// since the fixture's network and the manager's lookups go by it.
struct Peer {
    QString type = QStringLiteral("Agent");
    QString id;
    QString name;
    // Kept as a plain number rather than a PeerState, so that a test can also send a value outside
    // the valid range, such as 7.
    std::int32_t state = PeerState::Online;
    QString version = QStringLiteral("3.3.0.0");
    bool local = false;
    QString ip;
    QStringList mounts;
    QString adminGroup;
    QString netGroup;

    PeerDescription Description() const
    {
        // A peer without a name takes its id as name, so peers with different ids do not clash in
        // FindByPeerName unless a test wants them to.
        return PeerDescription(type, name.isEmpty() ? id : name, id, "{group}", "{machine}",
                               PeerState::fromValue(state), version, false, local, adminGroup, netGroup, ip, mounts);
    }
};

// The manager over a fresh pool, a security manager of admin group "ADM" and
// net group "A", and a network that knows the descriptions the test gives.
class PeerManagerTest : public ::testing::Test {
protected:
    // The connections made here turn signals into short strings in the order they arrive, so a
    // test can compare a whole sequence at once.
    PeerManagerTest()
    {
        // Written before the security manager is given the path. The group in it, id ADM and name
        // A, is what the adminGroup and netGroup of a test's peers are measured against.
        EXPECT_TRUE(qemtest::WriteFile(netGroupFile.toStdString(), "[1.1]\nNetGroup\\id=ADM\nNetGroup\\name=A\n"));
        security = std::make_unique<cms::SecurityManager>(netGroupFile);
        // The lookup reads known at each call, not at construction, so a description inserted
        // later is found. For an id that was never inserted, value() returns a default-constructed
        // description.
        manager = std::make_unique<PeerManager>(
            &pool, security.get(), [this](const QString& id) { return known.value(id); }, &folders);
        for (auto signal : {&PeerManager::PeerChangedOnline, &PeerManager::PeerChangedOffline,
                            &PeerManager::PeerUpdated}) {
            const char* what = signal == &PeerManager::PeerChangedOnline    ? "online "
                               : signal == &PeerManager::PeerChangedOffline ? "offline "
                                                                            : "updated ";
            // The label is captured by value and points to a string literal, so it stays valid
            // after the loop. An entry reads like "online p0": the label, then the id the node has
            // at the time of the signal.
            QObject::connect(manager.get(), signal, [this, what](const cms::MutableContent& node) {
                cms::DataNodeLocker lock(node.GetNode());
                events.push_back(what + node->Info().id.toStdString());
            });
        }
        QObject::connect(manager.get(), &PeerManager::LocalPeerChanged, [this] { events.push_back("local"); });
        // The provider is a single instance that outlives the fixture, while this lambda holds the
        // fixture's address. The connection is therefore kept, and the destructor cuts it;
        // otherwise a query in a later test would write into a destroyed object.
        queries = QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery,
                                   [this](const QString& peerId, const QDomDocument& doc) {
                                       sent.push_back(peerId.toStdString() + " " +
                                                      doc.documentElement().attribute("type").toStdString());
                                   });
    }
    ~PeerManagerTest() override { QObject::disconnect(queries); }

    // Plays one message from the network. The description goes into known first, because the
    // manager may look a peer up while it handles the update. The result is null when the manager
    // made no node for the id.
    Content Update(const Peer& peer, bool networkKnows = true)
    {
        if (networkKnows)
            known.insert(peer.id, peer.Description());
        manager->UpdatePeer(peer.Description());
        return manager->FindById(peer.id);
    }
    // Returns the events since the last call and leaves the list empty, so each check sees only
    // what the steps just before it caused. TakeSent does the same for queries.
    std::vector<std::string> TakeEvents() { return std::exchange(events, {}); }
    std::vector<std::string> TakeSent() { return std::exchange(sent, {}); }

    QemLog::Capture capture;
    qemtest::TempDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // declaration.
    QString netGroupFile = QString::fromStdString(dir.File("NetGroup.conf"));
    cms::DataRootPool pool;
    cms::FolderRegistry folders;
    std::unique_ptr<cms::SecurityManager> security;
    QHash<QString, PeerDescription> known;
    // Declared after the pool, the folders, the security manager and known, so it is destroyed
    // before them and its pointers to them hold for its whole life.
    std::unique_ptr<PeerManager> manager;
    std::vector<std::string> events;
    std::vector<std::string> sent;
    QMetaObject::Connection queries;
};

TEST_F(PeerManagerTest, NodeAttributesAndVersionFlags)
{
    const struct {
        const char* version;
        std::uint32_t flags;
    } cases[] = {
        {"1.1.9.9", 0x4000 | 0x8000},
        {"1.2.0.0", 0x8000},
        {"1.3", 0},
        {"1.3.0.0", 0},
        {"1.4.1.9", 0},
        {"1.4.2.0", 0x80000},
        {"x", 0x4000 | 0x8000},
        {"", 0x4000 | 0x8000},
        {"2147483647.2147483647.2147483647.2147483647", 0x80000 | 0x100000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Peer peer;
        // The increment happens here, so the name and the address use the next number: the third
        // case has the id "id2" but "Name 3" and 10.0.0.3. The address lookup after the loop
        // relies on this shift.
        peer.id = QStringLiteral("id%1").arg(n++);
        peer.name = QStringLiteral("Name %1").arg(n);
        peer.version = c.version;
        peer.ip = QStringLiteral("10.0.0.%1").arg(n);
        const Content node = Update(peer);
        ASSERT_FALSE(node.IsNull());
        EXPECT_EQ(Flags(node) & kVersionFlags, c.flags);
        cms::DataNodeLocker lock(node.GetNode());
        // The node's own name is in lower case; the display name and the attributes keep the
        // spelling of the description.
        EXPECT_EQ(node->Info().name, peer.name.toLower());
        EXPECT_EQ(node->Info().displayName, peer.name);
        EXPECT_EQ(node->GetType(), cms::NodeType::Peer);
        for (const char* key : {"Name", "FileName", "PeerName"})
            EXPECT_EQ(node->GetAttribute(key), peer.name);
        EXPECT_EQ(node->GetAttribute("PeerId"), peer.id);
        EXPECT_EQ(node->GetAttribute("Version"), peer.version);
        EXPECT_EQ(node->GetAttribute("Ip"), peer.ip);
        EXPECT_EQ(node->GetAttribute("FolderCount"), "-1");
        EXPECT_EQ(node->GetAttribute("ContentCount"), "0");
        // Peers with 0x4000 start with folder id 0 and are entered under it in the registry of
        // their own peer id. For others the attribute is empty and the registry has no entry 0.
        const bool archaic = c.flags & 0x4000;
        EXPECT_EQ(node->GetAttribute("FolderId"), archaic ? "0" : "");
        Content registered;
        EXPECT_EQ(folders.Get(peer.id).Find("0", registered), archaic);
        if (archaic)
            EXPECT_EQ(registered, node);
    }
    EXPECT_EQ(manager->FindByIp("10.0.0.3"), manager->FindById("id2"));
    EXPECT_TRUE(manager->FindByIp("10.0.0.99").IsNull());
}

// Outcomes of a peer's descriptions by the state it reports and by what the
// security evaluation finds.
TEST_F(PeerManagerTest, OutcomesByStateAndSecurity)
{
    // In the first case an unknown peer is signalled online even though it reports Offline; only
    // the repeats give "offline". In the second, Busy and NotResponding are mere updates because
    // the peer was already online. In the third, Busy after Offline counts as coming online.
    const struct {
        const char* name;
        std::vector<std::int32_t> states;
        std::vector<std::string> events;
        std::uint32_t flags;  // of 0x20, 0x40 and 0x200000 after the last
    } cases[] = {
        {"new offline peer comes online, then goes offline each time",
         {PeerState::Offline, PeerState::Offline, PeerState::Offline},
         {"online p", "offline p", "offline p"},
         0x40},
        {"known peer updated, busy, not responding",
         {PeerState::Online, PeerState::Online, PeerState::Busy, PeerState::NotResponding},
         {"online p", "updated p", "updated p", "updated p"},
         0x200000},
        {"offline peer back busy", {PeerState::Online, PeerState::Offline, PeerState::Busy},
         {"online p", "offline p", "online p"}, 0x20},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        peer.id = QStringLiteral("p%1").arg(n++);
        Content node;
        for (const std::int32_t state : c.states) {
            peer.state = state;
            node = Update(peer);
        }
        std::vector<std::string> expected;
        // n was already raised for this case, so n - 1 is the number in the peer's id: "online p"
        // becomes "online p0" in the first case.
        for (const std::string& e : c.events)
            expected.push_back(e + std::to_string(n - 1));
        EXPECT_EQ(TakeEvents(), expected);
        EXPECT_EQ(Flags(node) & (0x20 | 0x40 | 0x200000), c.flags);
    }
}

TEST_F(PeerManagerTest, SecurityDecidesWhatIsSignalled)
{
    // Same admin group, another net group: restricted, and nothing changed on
    // the first evaluation: entered, not signalled.
    Peer restricted;
    restricted.id = "r";
    restricted.adminGroup = "ADM";
    restricted.netGroup = "B";
    const Content node = Update(restricted);
    ASSERT_FALSE(node.IsNull());
    EXPECT_EQ(State(node), DataNodeInfo::NotAccessible);
    EXPECT_TRUE(TakeEvents().empty());
    // Its net group becomes ours: a change of the security state.
    restricted.netGroup = "A";
    // The result is not needed: node refers to the same tree node, and the changed state is read
    // through it below.
    Update(restricted);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"updated r"});
    EXPECT_EQ(State(node), DataNodeInfo::Accessible);
}

TEST_F(PeerManagerTest, LocalPeerAndItsIdChange)
{
    Peer local;
    local.id = "own1";
    local.local = true;
    const Content node = Update(local);
    EXPECT_EQ(manager->GetLocalPeer(), node);
    EXPECT_TRUE(Flags(node) & cms::NodeFlag::Local);
    // The order matters: the local peer is announced before its node is signalled online.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"local", "online own1"}));

    // The description is still marked local, so the manager renames the existing node instead of
    // adding a second one. The old id keeps leading to it, and the local peer is not announced
    // again.
    local.id = "own2";
    Update(local);
    EXPECT_EQ(manager->FindById("own2"), node);
    EXPECT_EQ(manager->FindById("own1"), node);
    EXPECT_EQ(manager->GetLocalPeer(), node);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"updated own2"});
    EXPECT_EQ(pool.GetBrowseRoot()->ChildCount(), 1);
}

TEST_F(PeerManagerTest, DuplicateNamesAndIgnoredDescriptions)
{
    for (const char* id : {"a", "b"}) {
        Peer peer;
        peer.id = id;
        peer.name = "Same";
        Update(peer);
    }
    capture.Clear();
    EXPECT_TRUE(manager->FindByPeerName("Same").IsNull());
    // Asked twice on purpose: each ambiguous lookup has to warn, not just the first.
    EXPECT_TRUE(manager->FindByPeerName("Same").IsNull());
    int warnings = 0;
    for (const std::string& line : capture.CoreTexts())
        warnings += line.find("PeerManager - FindByPeerName: peers with same name!") != std::string::npos;
    EXPECT_EQ(warnings, 2);
    EXPECT_FALSE(manager->FindById("a").IsNull());
    EXPECT_FALSE(manager->FindById("b").IsNull());

    // Browsers, empty types and states outside 0-3 make no node; the last is
    // logged with the peer's id.
    const int children = pool.GetBrowseRoot()->ChildCount();
    Peer browser;
    browser.type = "Browser";
    browser.id = "c";
    Update(browser);
    browser.type = "";
    Update(browser);
    Peer odd;
    odd.id = "odd";
    odd.state = 7;
    Update(odd);
    Update(odd);
    EXPECT_EQ(pool.GetBrowseRoot()->ChildCount(), children);
    EXPECT_TRUE(manager->FindById("odd").IsNull());
    EXPECT_TRUE(capture.HasPart("description of peer odd has the invalid state 7"));
    EXPECT_TRUE(TakeEvents().size() == 2);  // the two named peers only
}

// --- Virtual peers -------------------------------------------------------------

class VirtualPeerTest : public PeerManagerTest {
protected:
    VirtualPeerTest()
    {
        host.id = "host";
        host.type = "Manager";
        host.mounts = QStringList{"agent"};
        agent.id = "agent";
        agent.name = "Agent";
    }
    // The mirror is found as the child of the host that carries the Agent's id, so the host has to
    // be entered first. Null when there is no such child.
    Content Mirror()
    {
        Content child;
        manager->FindById("host").FindChild("agent", child);
        return child;
    }
    Peer host;
    Peer agent;
};

TEST_F(VirtualPeerTest, UnknownAgentMountedOnceItComesOnline)
{
    // The host comes first, so its mount names an Agent nobody knows and no mirror can be made.
    // The mount is remembered, and the Agent's own update below then creates the mirror.
    Update(host);
    EXPECT_TRUE(capture.HasPart("PeerManager - DoMountVPeers: creation of vpeer failed!"));
    EXPECT_TRUE(Mirror().IsNull());
    TakeSent();

    const Content agentNode = Update(agent);
    const Content mirror = Mirror();
    ASSERT_FALSE(mirror.IsNull());
    EXPECT_NE(mirror, agentNode);
    EXPECT_TRUE(Flags(mirror) & cms::NodeFlag::Internal);
    EXPECT_EQ(State(mirror), DataNodeInfo::Busy);
    EXPECT_EQ(manager->GetVPeers(manager->FindById("host")).value("agent"), mirror);
    EXPECT_EQ(manager->GetVPeersOf(agentNode), QList<Content>{mirror});
    // The mirror's listing is asked of the Agent.
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"agent dir"});

    // Content below the mirror is in a virtual peer, the same below the Agent
    // is not.
    const Content inMirror = mirror->CreateChild(cmstest::Info(cms::NodeType::Folder, "f"));
    const Content inAgent = agentNode->CreateChild(cmstest::Info(cms::NodeType::Folder, "f"));
    // Both folders carry the same peer id, so the attribute cannot tell them apart; only their
    // place in the tree can.
    cmstest::SetAttribute(inMirror, "PeerId", "agent");
    cmstest::SetAttribute(inAgent, "PeerId", "agent");
    EXPECT_TRUE(manager->IsInVirtualPeer(inMirror));
    EXPECT_FALSE(manager->IsInVirtualPeer(inAgent));
}

TEST_F(VirtualPeerTest, HostOnlineAgainListsTheSameMirror)
{
    Update(agent);
    Update(host);
    ASSERT_FALSE(Mirror().IsNull());
    host.state = PeerState::Offline;
    Update(host);
    EXPECT_TRUE(manager->GetVPeers(manager->FindById("host")).isEmpty());
    // Its mount entry stays: the Agent still counts as mounted and online.
    EXPECT_EQ(manager->GetMountedOnlineAgents("host"), QSet<QString>{"agent"});
    TakeSent();

    host.state = PeerState::Online;
    Update(host);
    // Still one child: the mirror from before is used again, not doubled. The single query goes to
    // the Agent, as the host is not asked for the mirror's content.
    EXPECT_EQ(manager->FindById("host")->ChildCount(), 1);
    const std::vector<std::string> sent = TakeSent();
    EXPECT_EQ(sent, std::vector<std::string>{"agent dir"});
}

TEST_F(VirtualPeerTest, AgentOfflineAndBack)
{
    Update(agent);
    Update(host);
    const Content mirror = Mirror();
    ASSERT_FALSE(mirror.IsNull());
    // A node below the mirror, to show that going offline and coming back reach the whole subtree
    // and not just its top.
    const Content below = mirror->CreateChild(cmstest::Info(cms::NodeType::Folder, "f"));
    std::vector<Content> pushed;
    const QMetaObject::Connection updates =
        QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::UpdatedContent,
                         [&](const Content& c) { pushed.push_back(c); });

    agent.state = PeerState::Offline;
    Update(agent);
    for (const Content& node : {mirror, below}) {
        EXPECT_TRUE(Flags(node) & cms::NodeFlag::Offline);
        EXPECT_EQ(State(node), DataNodeInfo::NotAccessible);
    }
    EXPECT_TRUE(std::find(pushed.begin(), pushed.end(), below) != pushed.end());
    EXPECT_TRUE(manager->GetVPeers(manager->FindById("host")).isEmpty());
    // The two lookups differ here: GetVPeers leaves out the offline mirror, while GetVPeersOf
    // still returns it, so it can be found again when the Agent is back.
    EXPECT_EQ(manager->GetVPeersOf(manager->FindById("agent")), QList<Content>{mirror});
    EXPECT_TRUE(manager->GetMountedOnlineAgents("host").isEmpty());

    // Back: the mirror is no longer offline and is listed again.
    agent.state = PeerState::Online;
    Update(agent);
    EXPECT_FALSE(Flags(mirror) & cms::NodeFlag::Offline);
    EXPECT_FALSE(Flags(below) & cms::NodeFlag::Offline);
    EXPECT_EQ(State(mirror), DataNodeInfo::Busy);
    EXPECT_EQ(manager->GetVPeers(manager->FindById("host")).value("agent"), mirror);
    EXPECT_EQ(manager->FindById("host")->ChildCount(), 1);
    // The lambda refers to the local list pushed, and the provider lives on, so the connection has
    // to end before the test returns.
    QObject::disconnect(updates);
}

}  // namespace
