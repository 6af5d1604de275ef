/*
 * Checks the life of tree nodes: reference counts, deletion, child order and lookup by id, states
 * and flags, locks, and use from several threads. A handle holds a reference on its node, and a
 * referenced node holds one on its parent, so dropping the last handle can delete a whole chain
 * upwards. Deletion goes through a strategy installed in GarbageDelegate, which the tests swap to
 * record or hold back deletions. What cannot be asked of a node any more, such as its destruction,
 * is read from the captured log.
 */
#include "cms/browser/core/tree/DataNode.h"

#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/EssenceEntry.h"
#include "testing/cms/TreeFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace cms;
using cmstest::Info;
using cmstest::SetFlags;

// Deletes like the immediate strategy, recording the names of the nodes it
// deletes; while keep is set it deletes nothing.
class RecordingStrategy : public ImmediateDeleteDataNodeStrategy {
public:
    // Keeps a reference to the caller's list, which must outlive the use of the strategy.
    explicit RecordingStrategy(std::vector<std::string>& deleted) : mDeleted(deleted) {}
    bool Delete(DataNode* node) override
    {
        // Counted before the test of keep, so refused requests count as well.
        ++calls;
        // False means that the node was not deleted. It stays in the tree with count 0 and raw
        // pointers to it remain valid.
        if (keep)
            return false;
        // The name is read first because the node is gone after the deletion. The inner block ends
        // the lock before that, or the locker would unlock a deleted node.
        std::string name;
        {
            DataNodeLocker locker(node);
            name = node->Info().name.toStdString();
        }
        const bool deleted = ImmediateDeleteDataNodeStrategy::Delete(node);
        if (deleted)
            mDeleted.push_back(name);
        return deleted;
    }
    std::string GetName() const override { return "recording strategy"; }

    bool keep = false;
    int calls = 0;

private:
    std::vector<std::string>& mDeleted;
};

// Adds a recording strategy to the fixture's tree, together with the list it writes to.
class DataNodeTest : public cmstest::TreeTest {
protected:
    RecordingStrategy& Record()
    {
        // The returned reference is for use while this strategy is installed; TearDown replaces
        // it.
        auto* strategy = new RecordingStrategy(deleted);
        GarbageDelegate::Get()->SetStrategy(strategy);
        return *strategy;
    }
    void TearDown() override
    {
        // Must come before the fixture's own teardown: a test may leave keep set, and then the
        // nodes of the tree would not be deleted.
        GarbageDelegate::Get()->SetStrategy(new ImmediateDeleteDataNodeStrategy);
        TreeTest::TearDown();
    }
    std::vector<std::string> deleted;
};

TEST_F(DataNodeTest, ReviveRaisesTheWholeChainAndReleaseDeletesUpTheChain)
{
    RecordingStrategy& strategy = Record();
    // With keep set the counts can fall to 0 without deletion, so the raw pointers taken below are
    // still good after the handles have gone.
    strategy.keep = true;
    DataNode *grandparent = nullptr, *parent = nullptr, *leaf = nullptr;
    {
        Content top(new DataNode(nullptr, Info(NodeType::Folder, QStringLiteral("GP"))));
        Content middle = top->CreateChild(Info(NodeType::Folder, QStringLiteral("P")));
        Content bottom = middle->CreateChild(Info(NodeType::Video, QStringLiteral("L")));
        grandparent = top.GetNode();
        parent = middle.GetNode();
        leaf = bottom.GetNode();
    }
    EXPECT_EQ(grandparent->GetRefCount(), 0);
    EXPECT_EQ(parent->GetRefCount(), 0);
    EXPECT_EQ(leaf->GetRefCount(), 0);
    strategy.keep = false;
    {
        // A handle on a node with count 0 lifts the leaf to 1, which lifts its parent and then the
        // grandparent in turn.
        Content handle(leaf);
        EXPECT_EQ(leaf->GetRefCount(), 1);
        EXPECT_EQ(parent->GetRefCount(), 1);
        EXPECT_EQ(grandparent->GetRefCount(), 1);
        Content copy = handle;  // a referenced node counts without walking up
        EXPECT_EQ(leaf->GetRefCount(), 2);
        EXPECT_EQ(parent->GetRefCount(), 1);
    }
    // At the end of the block the leaf falls from 2 to 0 and is deleted; that releases its parent,
    // and so on up. Names are the lower-case form of the ids.
    EXPECT_EQ(deleted, (std::vector<std::string>{"l", "p", "gp"}));
}

TEST_F(DataNodeTest, ReleasingTwiceLogsAndDeletesNothing)
{
    RecordingStrategy& strategy = Record();
    strategy.keep = true;
    DataNode* node = nullptr;
    {
        // The handle goes at the end of the block, but keep leaves the node in place with count 0.
        Content handle = folder2->CreateChild(Info(NodeType::Video, QStringLiteral("Twice")));
        node = handle.GetNode();
    }
    const int callsAtZero = strategy.calls;
    capture.Clear();
    // One release too many takes the count to -1. That is logged at level 1 and must not lead to a
    // second request for deletion.
    node->Drop();
    EXPECT_EQ(strategy.calls, callsAtZero);  // no deletion asked for
    EXPECT_EQ(node->GetRefCount(), -1);
    EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"DataNode::Drop(): reference counter < 0 !!!"});
    EXPECT_EQ(capture.Entries()[0].module, "libbrowser : NODE");
    EXPECT_EQ(capture.Entries()[0].level, 1);
    node->AddRef();  // back to 0, so that the test tree deletes it cleanly
}

TEST_F(DataNodeTest, PeerNodesWarnUnlessFlaggedForSecureDeleting)
{
    const std::string dropLine =
        "DataNode::Drop(): deleting peer object but it is not flagged for secure deleting! Name: peer two";
    const std::string destructorLine =
        "~DataNode(): deleting peer object but it is not flagged for secure deleting! Name: peer two";
    struct Case {
        std::uint32_t flags;
        bool warns;
    };
    // Internal is the flag that silences the warnings; the added 0x40 in the last case makes no
    // difference.
    for (const Case c : {Case{0, true}, Case{NodeFlag::Internal, false}, Case{NodeFlag::Internal | 0x40, false}}) {
        SCOPED_TRACE(c.flags);
        capture.Clear();
        {
            // The only handle ends with this block, so both lines are logged there, first by Drop
            // and then by the destructor.
            Content peer2 = pool.GetBrowseRoot()->CreateChild(Info(NodeType::Peer, QStringLiteral("Peer Two")));
            SetFlags(peer2, c.flags);
        }
        // Only the fixture's own peer is left: the warning does not stop the deletion.
        EXPECT_EQ(pool.GetBrowseRoot()->ChildCount(), 1);  // deleted
        if (c.warns)
            EXPECT_EQ(capture.CoreTexts(), (std::vector<std::string>{dropLine, destructorLine}));
        else
            EXPECT_TRUE(capture.CoreTexts().empty());
    }
}

TEST_F(DataNodeTest, ChildrenGoWithTheirParentLastFirst)
{
    RecordingStrategy& strategy = Record();
    strategy.keep = true;
    Content parent = folder2->CreateChild(Info(NodeType::Folder, QStringLiteral("Parent")));
    for (const char* id : {"c1", "c2", "c3"}) {
        // Peer-typed children name themselves when destroyed.
        parent->CreateChild(Info(NodeType::Peer, QLatin1String(id)));
    }
    EXPECT_EQ(parent->ChildCount(), 3);
    // Cleared before the parent is released, so that this release does delete.
    strategy.keep = false;
    capture.Clear();
    auto* essence = new EssenceEntry;
    essence->path = QStringLiteral("/media/a.mxf");
    {
        DataNodeLocker locker(parent.GetNode());
        parent->Essences().append(essence);  // owned by the node from now on
    }
    // Assigning an empty handle drops the last reference to the parent.
    parent = Content();
    std::vector<std::string> destroyed;
    // Only the destructor's lines count here, and their last two characters are the child's name.
    for (const std::string& text : capture.CoreTexts())
        if (text.rfind("~DataNode(): deleting peer object", 0) == 0)
            destroyed.push_back(text.substr(text.size() - 2));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"c3", "c2", "c1"}));
    // The strategy is asked for the parent alone; its destructor destroys the children without
    // asking again.
    EXPECT_EQ(deleted, std::vector<std::string>{"parent"});  // the children went with it
}

TEST_F(DataNodeTest, FindChildIndexFollowsIdsAndOrder)
{
    // Two children share the id "A", and a lookup must give the one that is first in the child
    // list. The steps below rename and delete the first one and check that the lookup follows.
    Content a1 = folder1->CreateChild(Info(NodeType::Video, QStringLiteral("A")));
    Content b = folder1->CreateChild(Info(NodeType::Video, QStringLiteral("B")));
    Content a2 = folder1->CreateChild(Info(NodeType::Video, QStringLiteral("A")));
    struct Case {
        const char* id;
        const Content* expected;  // null: not found
    };
    auto check = [&](std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            Content found = video;  // the out handle is replaced either way
            EXPECT_EQ(folder1.FindChild(QLatin1String(c.id), found), c.expected != nullptr);
            if (c.expected)
                EXPECT_EQ(found, *c.expected);
            else
                EXPECT_TRUE(found.IsNull());
        }
    };
    // Lookup minds upper and lower case, so "a" finds nothing, and an empty id finds nothing
    // either.
    check({{"A", &a1}, {"B", &b}, {"a", nullptr}, {"f2", &folder2}, {"", nullptr}});
    a1->SetNames(QStringLiteral("Z"), QStringLiteral("z"), QStringLiteral("Z"));  // a2 is now the first "A"
    check({{"A", &a2}, {"Z", &a1}});
    a1->SetNames(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("A"));  // earlier in the list again
    check({{"A", &a1}, {"Z", nullptr}});
    // This was the only handle on the first "A", so the node is deleted and must leave the lookup
    // too.
    a1 = Content();  // deleted: a2 takes over
    check({{"A", &a2}, {"B", &b}});
    // Left are folder2, B and the second "A".
    EXPECT_EQ(folder1->ChildCount(), 3);
}

TEST_F(DataNodeTest, ManyChildrenKeepTheirOrderWhenMostAreDeleted)
{
    std::vector<Content> children;
    for (int i = 0; i < 200; ++i)
        children.push_back(folder2->CreateChild(Info(NodeType::Video, QString::number(i))));
    // Deletes nine of every ten children and keeps 0, 10, 20 up to 190.
    for (int i = 0; i < 200; ++i)
        if (i % 10 != 0)
            children[i] = Content();
    DataNodeShellList shells = collectFilteredNodes(folder2.GetNode(), ContentFilter::AcceptAll, ContentFilter::AcceptNone);
    QStringList ids;
    for (const DataNodeShell& shell : shells) {
        Content child(shell);
        DataNodeLocker locker(child.GetNode());
        ids << child->Info().id;
    }
    // The video was in the folder before the loop and so comes first.
    QStringList expected{QStringLiteral("v1")};
    for (int i = 0; i < 200; i += 10)
        expected << QString::number(i);
    EXPECT_EQ(ids, expected);
    Content found;
    // The lookup by id must have followed the deletions as well: 190 was kept and 191 was not.
    EXPECT_TRUE(folder2.FindChild(QStringLiteral("190"), found));
    EXPECT_EQ(found, children[190]);
    EXPECT_FALSE(folder2.FindChild(QStringLiteral("191"), found));
}

TEST_F(DataNodeTest, IdListsAndPaths)
{
    struct Case {
        const char* what;
        Content node;
        Content from;
        bool result;
        QStringList ids;
    };
    // The start node is not part of the list, so from the peer it begins with f1, and from the
    // node itself it is empty but still a success. A start that is no ancestor fails. The null
    // node counted from the top succeeds with one null id.
    const Case cases[] = {
        {"from the top", video, Content::null, true, {"B", "p1", "f1", "f2", "v1"}},
        {"from the peer", video, peer, true, {"f1", "f2", "v1"}},
        {"from itself", video, video, true, {}},
        {"from below", folder1, video, false, {}},
        {"from elsewhere", video, pool.CreateSearchRoot(), false, {}},
        {"null from the top", Content::null, Content::null, true, {QString()}},
        {"null from a node", Content::null, peer, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand to show that old contents are thrown away, on failure too.
        QStringList ids{QStringLiteral("stale")};
        EXPECT_EQ(c.node.BuildIdListFrom(ids, c.from), c.result);
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_EQ(pool.GetBrowseRoot().GetIdPath(), QStringLiteral("B"));
    // An id path is the list from the top, joined with "//".
    EXPECT_EQ(peer.GetIdPath(), QStringLiteral("B//p1"));
    EXPECT_EQ(video.GetIdPath(), QStringLiteral("B//p1//f1//f2//v1"));
    EXPECT_EQ(Content().GetIdPath(), QString());
    EXPECT_TRUE(peer.IsAncestorOf(video));
    EXPECT_FALSE(video.IsAncestorOf(peer));
    // A node is not its own ancestor.
    EXPECT_FALSE(video.IsAncestorOf(video));
    EXPECT_TRUE(video.IsDescendantOf(folder1));
    EXPECT_FALSE(folder1.IsDescendantOf(video));
}

TEST_F(DataNodeTest, HandlesOfTheNullNode)
{
    const Content none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none, Content::null);
    // A null pointer and an empty shell both lead to the same null node.
    EXPECT_EQ(Content(static_cast<DataNode*>(nullptr)), Content::null);
    EXPECT_EQ(Content(DataNodeShell()), Content::null);
    DataNodeLocker locker(none.GetNode());
    // Reading through a null handle works: it reaches a node with a null id, type 0 and state
    // NotAccessible.
    EXPECT_TRUE(none->Info().id.isNull());
    EXPECT_EQ(none->Info().name, QStringLiteral("<Content::null>"));
    EXPECT_EQ(none->Info().displayName, QStringLiteral("<Content::null>"));
    EXPECT_EQ(none->GetType(), 0u);
    EXPECT_EQ(none->Info().state, DataNodeInfo::NotAccessible);
    EXPECT_EQ(none->GetParentNode(), nullptr);
    MutableContent changeable = video;
    Content back = changeable;
    EXPECT_EQ(back, video);
    back.SetNode(nullptr);  // no change
    EXPECT_EQ(back, video);
}

TEST_F(DataNodeTest, VisualContents)
{
    struct Case {
        std::uint32_t type;
        bool visual;
    };
    // 0x14 holds the sub-type bits of Video and Audio together, and having the one for Video is
    // enough. The last row has that bit but no category and is not visual.
    const Case cases[] = {{NodeType::Video, true},  {NodeType::Container, true}, {NodeType::Still, true},
                          {NodeType::Audio, false}, {0x10000014, true},          {NodeType::Folder, false},
                          {0x00000004, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The child lives only for this statement, so the cases do not meet in the folder.
        EXPECT_EQ(folder1->CreateChild(Info(c.type, QStringLiteral("x"))).IsVisualContent(), c.visual);
    }
}

TEST_F(DataNodeTest, SearchRoots)
{
    const Content first = pool.CreateSearchRoot();
    {
        DataNodeLocker locker(first.GetNode());
        EXPECT_EQ(first->Info().id, QStringLiteral("0"));
        EXPECT_EQ(first->Info().name, QStringLiteral("<SearchRoot 0>"));
        EXPECT_EQ(first->Info().displayName, QStringLiteral("<SearchRoot 0>"));
        EXPECT_EQ(first->Info().flags, NodeFlag::Search);
        EXPECT_EQ(first->Info().state, DataNodeInfo::NotAccessible);
        EXPECT_EQ(first->GetType(), NodeType::SearchRoot);
    }
    // Search roots are found by their number as text.
    EXPECT_EQ(pool.FindSearchRoot(QStringLiteral("0")), first);
    EXPECT_TRUE(pool.FindSearchRoot(QStringLiteral("1")).IsNull());
    // A search root is itself the top of a tree, so its path is just its id.
    EXPECT_EQ(first.GetIdPath(), QStringLiteral("0"));
    // Every number up to 64998 is handed out once; then the pool is full.
    for (int i = 1; i < DataRootPool::SearchRootNumbers; ++i) {
        // Each handle goes at the end of its turn, yet no number comes back: the pool keeps the
        // roots, as the lookup of 64998 below shows.
        const Content root = pool.CreateSearchRoot();
        DataNodeLocker locker(root.GetNode());
        // ASSERT_EQ stops at the first wrong number instead of reporting thousands.
        ASSERT_EQ(root->Info().id, QString::number(i));
    }
    EXPECT_TRUE(pool.CreateSearchRoot().IsNull());
    EXPECT_FALSE(pool.FindSearchRoot(QStringLiteral("64998")).IsNull());

    // The limit is set by the constructor argument; a pool of 3 gives 0, 1 and 2 and then null.
    DataRootPool small(3);
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        const Content root = small.CreateSearchRoot();
        DataNodeLocker locker(root.GetNode());
        ids << root->Info().id;
    }
    EXPECT_EQ(ids, (QStringList{"0", "1", "2"}));
    EXPECT_TRUE(small.CreateSearchRoot().IsNull());
    DataNodeLocker locker(small.GetBrowseRoot().GetNode());
    EXPECT_EQ(small.GetBrowseRoot()->Info().id, QStringLiteral("B"));
    EXPECT_EQ(small.GetBrowseRoot()->Info().name, QStringLiteral("<BrowseRoot>"));
    EXPECT_EQ(small.GetBrowseRoot()->Info().state, DataNodeInfo::Accessible);
    EXPECT_EQ(small.GetBrowseRoot()->GetType(), NodeType::BrowseRoot);
}

TEST_F(DataNodeTest, StatesAndFlagsOverSubtrees)
{
    Content busy = folder2->CreateChild(Info(NodeType::Video, QStringLiteral("busy")));
    Content gone = folder2->CreateChild(Info(NodeType::Video, QStringLiteral("gone")));
    // Zero for both flag arguments changes the state and leaves the flags alone.
    video->SetStateRecursive(DataNodeInfo::Accessible, 0, 0, false, false);
    busy->SetStateRecursive(DataNodeInfo::Busy, 0, 0, false, false);
    gone->SetStateRecursive(DataNodeInfo::Deleted, 0, 0, false, false);
    // The bit 0x4 is set here to show below that it is taken away again.
    SetFlags(video, 0x4);

    // keepBusy: Busy and Deleted nodes keep their state, but every node gets
    // the flags.
    folder2->SetStateRecursive(DataNodeInfo::NotAccessible, 0x4, 0x40, false, true);
    struct Case {
        const Content* node;
        DataNodeInfo::eState state;
        std::uint32_t flags;
    };
    for (const Case& c : {Case{&folder2, DataNodeInfo::NotAccessible, 0x40}, Case{&video, DataNodeInfo::NotAccessible, 0x40},
                          Case{&busy, DataNodeInfo::Busy, 0x40}, Case{&gone, DataNodeInfo::Deleted, 0x40}}) {
        EXPECT_EQ(cmstest::State(*c.node), c.state);
        EXPECT_EQ(cmstest::Flags(*c.node), c.flags);
    }

    // A peer going offline keeps its own state; its subtree does not.
    peer->SetStateRecursive(DataNodeInfo::Accessible, 0, 0, false, false);
    SetFlags(peer, NodeFlag::Internal | NodeFlag::Offline);
    // The fourth argument spares the state of the node called on, not its flags. The last one is
    // false this time, so the busy node changes as well.
    peer->SetStateRecursive(DataNodeInfo::NotAccessible, 0, NodeFlag::Offline, true, false);
    EXPECT_EQ(cmstest::State(peer), DataNodeInfo::Accessible);
    EXPECT_EQ(cmstest::State(busy), DataNodeInfo::NotAccessible);
    EXPECT_EQ(cmstest::Flags(folder1), NodeFlag::Offline);
    // ... and coming back clears the mark everywhere.
    peer->SetFlagsRecursive(NodeFlag::Offline, 0, false);
    EXPECT_EQ(cmstest::Flags(peer), NodeFlag::Internal);
    EXPECT_EQ(cmstest::Flags(gone), 0u);
    EXPECT_EQ(cmstest::State(gone), DataNodeInfo::NotAccessible);
}

TEST_F(DataNodeTest, ShellListsAreHandedOverNotShared)
{
    DataNodeShellList shells = collectFilteredNodes(folder1.GetNode(), ContentFilter::AcceptAll, ContentFilter::AcceptNone);
    ASSERT_EQ(shells.size(), 1);
    EXPECT_EQ(folder2->GetRefCount(), 3);  // handle, child's reference, shell
    DataNodeShellList copy = shells;       // shared until changed
    // Non-const access makes the copy detach from the shared list. Copying a shell moves its
    // reference, so the original list is left with an empty shell and the count stays at 3.
    copy[0];                               // changing the copy hands the shells over
    EXPECT_EQ(folder2->GetRefCount(), 3);
    // Read with at(), which does not detach; operator[] on a non-const list could move shells
    // again.
    EXPECT_TRUE(Content(shells.at(0)).IsNull());
    EXPECT_FALSE(copy.at(0).IsEmpty());
    Content taken(copy.at(0));  // takes the reference without counting
    EXPECT_EQ(taken, folder2);
    EXPECT_TRUE(copy.at(0).IsEmpty());
    EXPECT_EQ(folder2->GetRefCount(), 3);
}

TEST_F(DataNodeTest, StrategyChangesAreLogged)
{
    capture.Clear();
    // A null strategy is refused with a warning and the old one stays in use.
    GarbageDelegate::Get()->SetStrategy(nullptr);
    GarbageDelegate::Get()->SetStrategy(new ImmediateDeleteDataNodeStrategy);
    const std::vector<QemLog::Entry> entries = capture.Entries();
    // ASSERT_EQ guards the indexing below.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "GarbageDelegate - new strategy is invalid -> keeping old one.");
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[1].text, "GarbageDelegate - set strategy to 'immediate deletion strategy'.");
    EXPECT_EQ(entries[1].level, 5);
    EXPECT_EQ(entries[1].module, "libbrowser : system");
}

TEST_F(DataNodeTest, LockDepthAndOwner)
{
    DataNode* node = video.GetNode();
    EXPECT_FALSE(node->IsLockedByCurrentThread());
    // The lock can be taken again by the thread that holds it, and it is free only after as many
    // calls of Unlock.
    node->Lock();
    node->Lock();
    EXPECT_TRUE(node->IsLockedByCurrentThread());
    bool otherSees = true;
    // The other thread asks while this one holds the lock, so the question must not wait for the
    // lock, or join would hang.
    std::thread([&] { otherSees = node->IsLockedByCurrentThread(); }).join();
    EXPECT_FALSE(otherSees);
    node->Unlock();
    EXPECT_TRUE(node->IsLockedByCurrentThread());
    node->Unlock();
    EXPECT_FALSE(node->IsLockedByCurrentThread());
}

// Handles copied and dropped in several threads while others find, create,
// collect and delete children of the same folder.
TEST_F(DataNodeTest, HandlesAcrossThreads)
{
    // These handles keep the 64 children alive through all the threads, so lookups by number must
    // succeed at any time.
    std::vector<Content> leaves;
    for (int i = 0; i < 64; ++i)
        leaves.push_back(folder2->CreateChild(Info(NodeType::Video, QString::number(i))));
    // The threads only raise this flag; it is checked once, after they have all been joined.
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // The loop variable is captured by value because it changes while the threads run; the
        // rest outlives them and is captured by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                Content found;
                // 7 and 64 have no common factor, so each thread comes past all 64 ids.
                if (folder2.FindChild(QString::number((i * 7 + t) % 64), found)) {
                    Content copy = found;
                    // Building the path walks up through the parents while other threads change
                    // the folder's child list.
                    if (copy.GetIdPath().isEmpty())
                        failed = true;
                }
                // Children that another thread is dropping: found ones are
                // revived and stay whole until the handle goes.
                if (folder2.FindChild(QStringLiteral("t%1").arg(i % 5), found)) {
                    DataNodeLocker locker(found.GetNode());
                    if (!found->Info().id.startsWith(QLatin1Char('t')))
                        failed = true;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            // New children live as long as the handle: created and deleted.
            Content temporary = folder2->CreateChild(Info(NodeType::Video, QStringLiteral("t%1").arg(i % 5)));
            Content found;
            // Only this thread creates "t" children, one at a time, so the next id is found only
            // while another thread still holds an older node.
            folder2.FindChild(QStringLiteral("t%1").arg((i + 1) % 5), found);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            const DataNodeShellList shells =
                collectFilteredNodes(folder2.GetNode(), ContentFilter::AcceptAll, ContentFilter::AcceptNone);
            // Only a lower limit can be checked, since temporary children may or may not be in the
            // list.
            if (shells.size() < 64)
                failed = true;
            // Changes states over the same subtree that the other threads are reading and
            // changing.
            folder1->SetStateRecursive(DataNodeInfo::Busy, 0, 0, true, false);
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(failed);
    // The 64 children and the video: no temporary child may be left behind.
    EXPECT_EQ(folder2->ChildCount(), 65);
    // Drops the last handles, which deletes all 64 children.
    leaves.clear();
    EXPECT_EQ(folder2->ChildCount(), 1);
    EXPECT_EQ(folder2->GetRefCount(), 2);  // the fixture's handle and the video's reference
}

}  // namespace
