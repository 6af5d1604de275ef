// The security evaluation of peers against this machine's administration
// group and net group ("NetGroup.conf" below the version group "1.1").
#include "testing/cms/TreeFixture.h"

#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace cms::Security;
using cms::DataNodeInfo;
using cms::PeerSecurityContext;
using cms::SecurityManager;
using cmstest::Flags;
using cmstest::State;

// The accessors of a peer network description that the evaluation reads.
// A peer description of the given role and groups, on this machine or not.
cms::P2P::PeerDescription Description(const QString& type = QString(), const QString& adminGroup = QString(),
                                      const QString& netGroup = QString(), bool sameMachine = false)
{
    // Only the role, the two groups and the machine flag vary between descriptions. The remaining
    // values are the same each time, so differing results in the tests come from these four
    // arguments.
    return cms::P2P::PeerDescription(type, "peer", "{id}", "{group}", "{machine}", cms::P2P::PeerState::online(), "1.0",
                                     false, sameMachine, adminGroup, netGroup, "127.0.0.1", {});
}

// GoogleTest builds a new fixture object for each test, so each one gets its own temporary
// directory and a freshly written settings file on top of the node tree of TreeTest.
class SecurityManagerTest : public cmstest::TreeTest {
protected:
    SecurityManagerTest()
    {
        // Each doubled backslash is a single one in the file, so section [1.1] holds the keys
        // NetGroup\id and NetGroup\name. ADM and A are the groups that the descriptions in the
        // tests are compared with.
        EXPECT_TRUE(qemtest::WriteFile(file.toStdString(), "[1.1]\nNetGroup\\id=ADM\nNetGroup\\name=A\n"));
    }

    // Must stay declared before file, whose initialiser already uses the directory; members are
    // initialised in the order of their declaration.
    qemtest::TempDir dir;
    QString file = QString::fromStdString(dir.File("NetGroup.conf"));
};

TEST_F(SecurityManagerTest, ReadsTheNetGroupSettings)
{
    SecurityManager manager(file);
    EXPECT_EQ(manager.adminGroup(), QStringLiteral("ADM"));
    EXPECT_EQ(manager.netGroup(), QStringLiteral("A"));

    // A missing file is no error for the constructor: the manager exists with both groups empty,
    // and the log capture of the fixture shows the message.
    SecurityManager missing(QString::fromStdString(dir.File("missing.conf")));
    EXPECT_TRUE(missing.adminGroup().isEmpty());
    EXPECT_TRUE(missing.netGroup().isEmpty());
    EXPECT_TRUE(capture.HasPart("Load Settings from non existent file"));

    // The two descriptions differ only in the type, since the groups are empty in both. A peer
    // without a role is thus invalid, while one without groups is valid.
    EXPECT_TRUE(SecurityManager::IsValidPeer(Description("Agent", "", "", false)));
    EXPECT_FALSE(SecurityManager::IsValidPeer(Description()));
}

TEST_F(SecurityManagerTest, ResultWordsAndNodeMarks)
{
    const std::uint32_t fresh = 0;
    const std::uint32_t open = SecOpen;
    const std::uint32_t restricted = SecRestricted | SecAdminGroup;
    const std::uint32_t sameNet = SecSameNetGroup | SecSameAdminGroup | SecAdminGroup;
    // One row per evaluation. The last digit of result tells of a change: it is 0 for a node
    // without earlier security bits or with an unchanged standing, and 1, 2 or 4 where the
    // evaluation moved the node to another standing. For example, "foreign, was open" gives
    // 0x200004, while "foreign" on a fresh node and "foreign, was restricted" both give 0x200000.
    struct Case {
        const char* name;
        std::uint32_t before;  // security bits of the node before
        const char* adminGroup;
        const char* netGroup;
        std::uint32_t result;
        std::uint32_t bits;
        DataNodeInfo::eState state;
    } cases[] = {
        {"open, first", fresh, "", "", 0x100000, SecOpen, DataNodeInfo::Accessible},
        {"open again", open, "", "X", 0x100000, SecOpen, DataNodeInfo::Accessible},
        {"open after restricted", restricted, "", "", 0x100002, SecOpen, DataNodeInfo::Accessible},
        {"foreign, no net group", fresh, "OTHER", "", 0x300000, SecOpen | SecAdminGroup, DataNodeInfo::Accessible},
        {"foreign, no net group, was same", sameNet, "OTHER", "", 0x300002, SecOpen | SecAdminGroup,
         DataNodeInfo::Accessible},
        {"foreign", fresh, "OTHER", "A", 0x200000, SecRestricted | SecAdminGroup, DataNodeInfo::NotAccessible},
        {"foreign, was open", open, "OTHER", "A", 0x200004, SecRestricted | SecAdminGroup,
         DataNodeInfo::NotAccessible},
        {"foreign, was restricted", restricted, "OTHER", "A", 0x200000, SecRestricted | SecAdminGroup,
         DataNodeInfo::NotAccessible},
        {"same admin, no net group", fresh, "ADM", "", 0x500000, SecOpen | SecSameAdminGroup | SecAdminGroup,
         DataNodeInfo::Accessible},
        {"same net group", fresh, "ADM", "A", 0xC00000, sameNet, DataNodeInfo::Accessible},
        {"same net group, was restricted", restricted, "ADM", "A", 0xC00001, sameNet, DataNodeInfo::Accessible},
        {"same net group again", sameNet, "ADM", "A", 0xC00000, sameNet, DataNodeInfo::Accessible},
        {"other net group, was same", sameNet, "ADM", "B", 0x400004,
         SecRestricted | SecSameAdminGroup | SecAdminGroup, DataNodeInfo::NotAccessible},
        {"group names are case-sensitive", fresh, "adm", "A", 0x200000, SecRestricted | SecAdminGroup,
         DataNodeInfo::NotAccessible},
    };
    // One manager serves the whole table. None of the descriptions is flagged as this machine's
    // own, so its groups stay ADM and A from row to row.
    SecurityManager manager(file);
    for (const Case& c : cases) {
        const std::uint32_t other = cms::NodeFlag::Internal;  // bits outside the mask stay
        // Sets the starting bits anew for each row, so that no row depends on what the one before
        // it left on the peer.
        cmstest::SetFlags(peer, c.before | other);
        const Result result = manager.EvaluatePeer(Description("Agent", c.adminGroup, c.netGroup, false), peer);
        EXPECT_EQ(static_cast<std::uint32_t>(result), c.result) << c.name;
        // Comparing the whole flag word shows both halves of the rule: the old security bits are
        // replaced rather than added to, and the Internal bit survives.
        EXPECT_EQ(Flags(peer), c.bits | other) << c.name;
        EXPECT_EQ(State(peer), c.state) << c.name;
        // Masked, unlike the check on the peer, because the test sets no flags on the video itself
        // and only its security bits are of interest.
        EXPECT_EQ(Flags(video) & SecMask, c.bits) << c.name;  // the subtree follows
        EXPECT_EQ(State(video), c.state) << c.name;
        EXPECT_EQ(IsAccessible(result), c.state == DataNodeInfo::Accessible) << c.name;
    }
}

TEST_F(SecurityManagerTest, NetGroupAttributeAndBusyDescendants)
{
    SecurityManager manager(file);
    {
        // The lock is needed only for setting the state; the braces release it before the
        // evaluation below walks over the same folder.
        cms::DataNodeLocker locker(folder2.GetNode());
        folder2->SetState(DataNodeInfo::Busy);
    }
    EXPECT_EQ(manager.EvaluatePeer(PeerSecurityContext{"Agent", "ADM", "A", false}, peer), 0xC00000u);
    EXPECT_EQ(peer.GetAttribute(QStringLiteral("NetGroup")), QStringLiteral("A"));
    // The peer was in the same net group a moment ago, so the move to B carries the change digit
    // 4, as in the table row "other net group, was same".
    EXPECT_EQ(manager.EvaluatePeer(PeerSecurityContext{"Agent", "ADM", "B", false}, peer), 0x400004u);
    EXPECT_EQ(peer.GetAttribute(QStringLiteral("NetGroup")), QStringLiteral("B"));
    // The busy folder keeps its state, its bits follow the peer; others change.
    EXPECT_EQ(State(folder2), DataNodeInfo::Busy);
    EXPECT_EQ(Flags(folder2) & SecMask, SecRestricted | SecSameAdminGroup | SecAdminGroup);
    EXPECT_EQ(State(folder1), DataNodeInfo::NotAccessible);
    EXPECT_EQ(State(video), DataNodeInfo::NotAccessible);
    // A foreign group does not touch the attribute.
    manager.EvaluatePeer(PeerSecurityContext{"Agent", "OTHER", "C", false}, peer);
    // Group C came with the foreign admin group OTHER, so the attribute still shows B from the
    // last evaluation within ADM.
    EXPECT_EQ(peer.GetAttribute(QStringLiteral("NetGroup")), QStringLiteral("B"));
}

TEST_F(SecurityManagerTest, OwnDescriptionWithAnotherNetGroup)
{
    SecurityManager manager(file);
    QStringList netGroupCalls;
    int evaluations = 0;
    bool lockedDuringSignal = false;
    // The flag is only ever raised, never cleared, so one check at the end covers the calls of
    // both callbacks up to then. They must run without the peer's lock.
    manager.SetNetGroupSink([&](const QString& admin, const QString& net) {
        netGroupCalls << admin + QLatin1Char('/') + net;
        lockedDuringSignal = lockedDuringSignal || peer->IsLockedByCurrentThread();
    });
    // Without a context object Qt calls the functor directly in the emitting thread, so no event
    // loop is needed and the lock check sees the thread that evaluates.
    QObject::connect(&manager, &SecurityManager::ScheduleEvaluationForAllPeers, [&] {
        ++evaluations;
        // At the first signal the counter is 1 and the list must already hold "ADM/B". Were the
        // signal sent before the sink call, the list would still be empty here.
        EXPECT_EQ(netGroupCalls.size(), evaluations);  // after the net-group sink
        lockedDuringSignal = lockedDuringSignal || peer->IsLockedByCurrentThread();
    });

    // Another machine's description changes nothing of the manager.
    manager.EvaluatePeer(Description("Browser", "ADM", "B", false), peer);
    EXPECT_TRUE(netGroupCalls.isEmpty());

    // This machine's own with B: the result is that of the old group; the manager takes B over.
    EXPECT_EQ(manager.EvaluatePeer(Description("Browser", "ADM", "B", true), peer), 0x400000u);
    EXPECT_EQ(manager.netGroup(), QStringLiteral("B"));
    EXPECT_EQ(netGroupCalls, QStringList({"ADM/B"}));
    EXPECT_EQ(evaluations, 1);
    EXPECT_FALSE(lockedDuringSignal);

    // The same description now matches the adopted group B, so the restricted peer becomes a
    // member of the same net group, with change digit 1. Since B is already the manager's group,
    // neither callback runs again.
    EXPECT_EQ(manager.EvaluatePeer(Description("Browser", "ADM", "B", true), peer), 0xC00001u);
    EXPECT_EQ(netGroupCalls.size(), 1);
    EXPECT_EQ(evaluations, 1);

    // Without a node nothing is marked (the shared null node least of all),
    // and the own net group is still taken over.
    EXPECT_EQ(manager.EvaluatePeer(Description("Browser", "ADM", "C", true), cms::MutableContent()), 0x400000u);
    EXPECT_EQ(Flags(cms::Content::null), 0u);
    EXPECT_EQ(netGroupCalls, QStringList({"ADM/B", "ADM/C"}));
    EXPECT_TRUE(capture.HasPart("no node for the peer"));
}

}  // namespace
