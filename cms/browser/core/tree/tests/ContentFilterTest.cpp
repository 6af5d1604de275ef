/*
 * Checks how a ContentFilter judges a node and how walks through the tree use filters. Accepts is
 * the looser question and Matches the strict one, which also fails on a wrong state or flag. The
 * walks up (GetParent, FetchParent) and down (collectFilteredNodes) take two filters, first the
 * nodes wanted and then the nodes to look through. Small builders make the nodes and filters for
 * the table, while the walks run on the fixture's tree.
 */
#include "cms/browser/core/tree/ContentFilter.h"

#include "testing/cms/TreeFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace cms;
using cmstest::Info;
using cmstest::SetFlags;

// Builds a bare node description without a tree. Id and names are fixed because no expectation in
// the table depends on them.
DataNodeInfo Node(std::uint32_t type, DataNodeInfo::eState state, std::uint32_t flags = 0)
{
    DataNodeInfo info(type, QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("Name"));
    info.state = state;
    info.flags = flags;
    return info;
}

// Builds a filter from types and a state mask. The flag masks keep their defaults, and callers set
// them afterwards. With the default state mask 0 the peers in the table are accepted but not
// matched, whatever their state.
ContentFilter Filter(std::initializer_list<std::uint32_t> types, std::uint32_t stateMask = 0)
{
    ContentFilter filter;
    for (const std::uint32_t type : types)
        filter.AddType(type);
    filter.stateMask = stateMask;
    return filter;
}

TEST(ContentFilter, AcceptsAndMatches)
{
    ContentFilter removable = Filter({NodeType::RemovableDevice}, DataNodeInfo::Accessible);
    // This type value takes in Peer as well as ProxyServer, as the rows below show.
    ContentFilter peers = Filter({0x2FFFFFF});
    ContentFilter accessiblePeers = Filter({0x2FFFFFF}, DataNodeInfo::Accessible);
    // Setting the category by hand, without AddType, leaves the sub-type map empty, and then not
    // even a folder is accepted.
    ContentFilter noSubTypes;
    noSubTypes.categoryMask = NodeCategory::Folder;
    ContentFilter visibleVideo = Filter({NodeType::Video}, 0xF);
    visibleVideo.excludedFlags = NodeFlag::Hidden;
    // requiredFlags asks for both flags at once, whereas one of the anyFlags below is enough.
    ContentFilter localArchaic = Filter({NodeType::Video}, 0xF);
    localArchaic.requiredFlags = NodeFlag::Local | NodeFlag::Archaic;
    ContentFilter anyMark = Filter({NodeType::Video}, 0xF);
    anyMark.anyFlags = NodeFlag::Virtual | NodeFlag::MetaClip;

    struct Case {
        const char* what;
        // A pointer, so that the local filters and the static ones such as AcceptAll fit in one
        // table.
        const ContentFilter* filter;
        DataNodeInfo node;
        bool accepts;
        bool matches;
    };
    // No row matches without being accepted. The rows with true and false are the telling ones:
    // they pass the loose test and fail on sub-type, state or flags.
    const Case cases[] = {
        {"removable device", &removable, Node(NodeType::RemovableDevice, DataNodeInfo::Accessible), true, true},
        {"floppy: sub-type 0x100 not admitted", &removable, Node(NodeType::Floppy, DataNodeInfo::Accessible), true, false},
        {"floppy not accessible: bits overlap", &removable, Node(NodeType::Floppy, DataNodeInfo::NotAccessible), true, false},
        {"removable not accessible", &removable, Node(NodeType::RemovableDevice, DataNodeInfo::NotAccessible), true, false},
        {"folder: other sub-type, other state", &removable, Node(NodeType::Folder, DataNodeInfo::NotAccessible), false, false},
        {"video: other category", &removable, Node(NodeType::Video, DataNodeInfo::NotAccessible), false, false},
        {"peer, state mask 0", &peers, Node(NodeType::Peer, DataNodeInfo::Accessible), true, false},
        {"busy peer, state mask 0", &peers, Node(NodeType::Peer, DataNodeInfo::Busy), true, false},
        {"peer not accessible, state mask 0", &peers, Node(NodeType::Peer, DataNodeInfo::NotAccessible), true, false},
        {"accessible peer", &accessiblePeers, Node(NodeType::Peer, DataNodeInfo::Accessible), true, true},
        {"proxy server", &accessiblePeers, Node(NodeType::ProxyServer, DataNodeInfo::Accessible), true, true},
        {"busy peer", &accessiblePeers, Node(NodeType::Peer, DataNodeInfo::Busy), true, false},
        {"empty sub-type map", &noSubTypes, Node(NodeType::Folder, DataNodeInfo::Accessible), false, false},
        {"accept all", &ContentFilter::AcceptAll, Node(0, DataNodeInfo::Deleted), true, true},
        {"accept none", &ContentFilter::AcceptNone, Node(NodeType::Video, DataNodeInfo::Accessible, 0xFFFFFFFF), false, false},
        {"excluded flag", &visibleVideo, Node(NodeType::Video, DataNodeInfo::Accessible, NodeFlag::Hidden), true, false},
        {"without excluded flag", &visibleVideo, Node(NodeType::Video, DataNodeInfo::Accessible), true, true},
        {"one required flag of two", &localArchaic, Node(NodeType::Video, DataNodeInfo::Busy, NodeFlag::Local), true, false},
        {"both required flags", &localArchaic,
         Node(NodeType::Video, DataNodeInfo::Busy, NodeFlag::Local | NodeFlag::Archaic), true, true},
        {"required flag on a folder", &localArchaic, Node(NodeType::Folder, DataNodeInfo::Busy, NodeFlag::Local), true, false},
        {"no flag of any", &anyMark, Node(NodeType::Video, DataNodeInfo::Accessible), true, false},
        {"one flag of any", &anyMark, Node(NodeType::Video, DataNodeInfo::Accessible, NodeFlag::MetaClip), true, true},
        {"hidden from parent", &ContentFilter::HiddenFromParent, Node(NodeType::Folder, DataNodeInfo::Accessible, 0x800), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.filter->Accepts(c.node), c.accepts);
        EXPECT_EQ(c.filter->Matches(c.node), c.matches);
    }
    // Two bits are required, 0x800 and 0x100, so the last row, which has only 0x800, is accepted
    // but does not match.
    EXPECT_EQ(ContentFilter::HiddenFromParent.requiredFlags, 0x900u);
}

TEST(ContentFilter, AddTypeCollectsCategoriesAndSubTypes)
{
    // Video and Audio share the category Content, so their sub-type bits are joined under one key
    // to 0x14, while Folder gets a key of its own.
    ContentFilter filter = Filter({NodeType::Video, NodeType::Audio, NodeType::Folder});
    EXPECT_EQ(filter.categoryMask, NodeCategory::Content | NodeCategory::Folder);
    EXPECT_EQ(filter.subTypes.value(NodeCategory::Content), 0x14u);
    EXPECT_EQ(filter.subTypes.value(NodeCategory::Folder), 0x2u);
    ContentFilter copy = filter;
    // Still adds the bit 0x8, turning 0x14 into 0x1C in the copy alone.
    copy.AddType(NodeType::Still);
    EXPECT_EQ(filter.subTypes.value(NodeCategory::Content), 0x14u);  // values, not shared
    EXPECT_EQ(copy.subTypes.value(NodeCategory::Content), 0x1Cu);
}

// Walks over the fixture's chain, from the top: browse root, peer, folder1, folder2, video.
class FilteredWalkTest : public cmstest::TreeTest {};

TEST_F(FilteredWalkTest, GetParentLooksThroughInternalObjects)
{
    const ContentFilter folders = Filter({0x8FFFFFF}, 0xF);
    EXPECT_EQ(video.GetParent(folders, ContentFilter::AcceptNone), folder2);
    // Each step marks one more folder, and the search for a folder then finds the next one up,
    // until none is left and the handle is null.
    SetFlags(folder2, NodeFlag::Internal);
    EXPECT_EQ(video.GetParent(folders, ContentFilter::AcceptNone), folder1);
    SetFlags(folder1, NodeFlag::HiddenFromParent);
    EXPECT_TRUE(video.GetParent(folders, ContentFilter::AcceptNone).IsNull());
    // The peer has flag 0x100 too: it is never the parent found.
    EXPECT_TRUE(video.GetParent(Filter({0x2FFFFFF}, 0xF), ContentFilter::AcceptNone).IsNull());
    // The browse root is found although marked folders and the peer lie between.
    EXPECT_EQ(video.GetParent(Filter({0x1FFFFFF}, 0xF), ContentFilter::AcceptNone), pool.GetBrowseRoot());
}

TEST_F(FilteredWalkTest, FetchParentStopsAtTheStopNode)
{
    bool reached = true;
    const ContentFilter roots = Filter({0x1FFFFFF}, 0xF);
    // folder1 lies between the video and the browse root, so the walk ends there with null and
    // reached is true. Without a stop node the same walk gets to the browse root and reached is
    // set back to false.
    EXPECT_EQ(DataNodeFetcher::FetchParent(video.GetNode(), roots, ContentFilter::AcceptNone, folder1.GetNode(), &reached),
              nullptr);
    EXPECT_TRUE(reached);
    EXPECT_EQ(DataNodeFetcher::FetchParent(video.GetNode(), roots, ContentFilter::AcceptNone, nullptr, &reached),
              pool.GetBrowseRoot().GetNode());
    EXPECT_FALSE(reached);
    // A stop node that is not above: the walk runs to the top.
    EXPECT_EQ(DataNodeFetcher::FetchParent(folder1.GetNode(), ContentFilter::AcceptAll, ContentFilter::AcceptNone,
                                           video.GetNode(), &reached),
              peer.GetNode());
    EXPECT_FALSE(reached);
    // Looking through wins over being wanted: even the browse root, which the first filter
    // matches, is passed by.
    EXPECT_EQ(DataNodeFetcher::FetchParent(folder1.GetNode(), roots, ContentFilter::AcceptAll, nullptr, &reached),
              nullptr);  // every ancestor is looked through
    // The browse root has no parent, so there is nothing to find.
    EXPECT_EQ(DataNodeFetcher::FetchParent(pool.GetBrowseRoot().GetNode(), ContentFilter::AcceptAll,
                                           ContentFilter::AcceptNone),
              nullptr);
}

TEST_F(FilteredWalkTest, CollectFindsTheFrontier)
{
    // folder1 / { a (video), s (folder) / { b (audio), t (folder) / { c (video) } }, folder2 / ... }
    const Content a = folder1->CreateChild(Info(NodeType::Video, QStringLiteral("a")));
    const Content s = folder1->CreateChild(Info(NodeType::Folder, QStringLiteral("s")));
    const Content b = s->CreateChild(Info(NodeType::Audio, QStringLiteral("b")));
    const Content t = s->CreateChild(Info(NodeType::Folder, QStringLiteral("t")));
    const Content c = t->CreateChild(Info(NodeType::Video, QStringLiteral("c")));

    // A Content made from a shell takes over the shell's reference, so a list can be read only
    // once. The locker is declared after the handle and so unlocks before the handle lets the node
    // go.
    auto ids = [](const DataNodeShellList& shells) {
        QStringList out;
        for (const DataNodeShell& shell : shells) {
            const Content node(shell);
            DataNodeLocker locker(node.GetNode());
            out << node->Info().id;
        }
        return out;
    };
    const ContentFilter media = Filter({NodeType::Video, NodeType::Audio}, 0xF);
    // The state mask is 0, which matches no peer in the table above, yet it is enough here for
    // folders to be looked through.
    const ContentFilter folders = Filter({0x8FFFFFF});
    struct Case {
        const char* what;
        const ContentFilter& target;
        const ContentFilter& skip;
        QStringList ids;
    };
    // A wanted node ends its branch, so "direct children" stops at f2, a and s. A node that is
    // looked through is replaced in place by what lies below it: f2 gives v1, then comes a, then s
    // gives b and, through t, c. A node that is neither wanted nor looked through cuts its branch
    // off, which leaves only a in the third row.
    const Case cases[] = {
        {"direct children", ContentFilter::AcceptAll, ContentFilter::AcceptNone, {"f2", "a", "s"}},
        {"media through folders", media, folders, {"v1", "a", "b", "c"}},
        {"media without looking through", media, ContentFilter::AcceptNone, {"a"}},
        {"nothing wanted", ContentFilter::AcceptNone, folders, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(ids(collectFilteredNodes(folder1.GetNode(), k.target, k.skip)), k.ids);
    }
    EXPECT_EQ(c->GetRefCount(), 1);  // the shells' references went with them
}

}  // namespace
