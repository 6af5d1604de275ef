/*
 * Checks how a path is split into components and walked down the node tree, and how nodes are
 * found again by their folder id. The peer, folders and video come from the TreeTest fixture, and
 * the tests rename them or set attributes on them before looking them up. NodePathResolver starts
 * from a given node and keeps both the node it resolved and the deepest one it reached, while
 * FolderRegistry hands out one PeerFolderMap for each peer id.
 */
#include "cms/browser/core/tree/FolderRegistry.h"
#include "cms/browser/core/tree/NodePathResolver.h"

#include "testing/cms/TreeFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace cms;
using cmstest::Info;
using cmstest::SetAttribute;

class LookupTest : public cmstest::TreeTest {};

TEST_F(LookupTest, PathComponents)
{
    struct Case {
        const char* prefix;
        const char* path;
        const char* leaf;
        QStringList components;
    };
    // An empty part counts only at the front of the path: "/A/B" keeps it, "A//B/" loses the
    // middle and the last one. An empty prefix, path or leaf adds no component at all.
    const Case cases[] = {
        {"", "/A/B", "", {"", "A", "B"}},
        {"", "A//B/", "", {"A", "B"}},
        {"p1", "A/B", "c", {"p1", "A", "B", "c"}},
        {"p1", "/A", "", {"p1", "", "A"}},
        {"", "", "leaf", {"leaf"}},
        {"", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const NodePathResolver resolver(peer, QLatin1String(c.prefix), QLatin1String(c.path), QLatin1String(c.leaf));
        EXPECT_EQ(resolver.GetComponents(), c.components);
    }
    // A ready-made list is not cleaned up: its empty middle component stays, where splitting
    // "x//y" as a text would drop it.
    const NodePathResolver fromList(peer, QStringList{"x", "", "y"}, QStringLiteral("z"));
    EXPECT_EQ(fromList.GetComponents(), (QStringList{"x", "", "y", "z"}));
}

TEST_F(LookupTest, ResolveFindsTheNodeOrTheDeepest)
{
    // The components are p1, f1, f2, v1, walked from the browse root. Constructing the resolver
    // does not walk yet, so nothing is resolved before Resolve is called.
    NodePathResolver full(pool.GetBrowseRoot(), QStringLiteral("p1"), QStringLiteral("f1/f2"), QStringLiteral("v1"));
    EXPECT_TRUE(full.GetResolved().IsNull());
    ASSERT_TRUE(full.Resolve());
    EXPECT_EQ(full.GetResolved(), video);
    EXPECT_EQ(full.GetDeepest(), video);

    // The path breaks at its second component: the deepest node is the first
    // one's, and the node resolved before stays.
    folder2->SetNames(QStringLiteral("f2-renamed"), QStringLiteral("folder2"), QStringLiteral("Folder2"));
    // A second Resolve walks the tree anew and now stops after f1. Since GetResolved still gives
    // the video from the first run, callers must look at the return value before using it.
    EXPECT_FALSE(full.Resolve());
    EXPECT_EQ(full.GetDeepest(), folder1);
    EXPECT_EQ(full.GetResolved(), video);

    NodePathResolver fresh(peer, QStringList{"f1", "F2-RENAMED"}, QString());  // ids match exactly
    EXPECT_FALSE(fresh.Resolve());
    EXPECT_TRUE(fresh.GetResolved().IsNull());
    EXPECT_EQ(fresh.GetDeepest(), folder1);

    // With no components the walk ends where it began, which counts as success.
    NodePathResolver none(folder1, QStringList{}, QString());
    EXPECT_TRUE(none.Resolve());
    EXPECT_EQ(none.GetResolved(), folder1);

    NodePathResolver unknownStart(peer, QString(), QStringLiteral("/f1"), QString());  // no child with an empty id
    EXPECT_FALSE(unknownStart.Resolve());
    EXPECT_EQ(unknownStart.GetDeepest(), peer);
}

TEST_F(LookupTest, FolderRegistry)
{
    FolderRegistry registry;
    PeerFolderMap& map = registry.Get(QStringLiteral("p1"));
    EXPECT_EQ(&registry.Get(QStringLiteral("p1")), &map);
    EXPECT_NE(&registry.Get(QStringLiteral("p2")), &map);

    SetAttribute(peer, QStringLiteral("FolderId"), QStringLiteral("0"));
    SetAttribute(folder2, QStringLiteral("FolderId"), QStringLiteral("17"));
    map.Register(peer);
    map.Register(folder2);
    // A node without the attribute is filed under "-1", which is where the lookup below finds the
    // video.
    map.Register(video);  // no FolderId
    Content found;
    EXPECT_TRUE(map.Find(QStringLiteral("17"), found));
    EXPECT_EQ(found, folder2);
    EXPECT_TRUE(map.Find(QStringLiteral("-1"), found));
    EXPECT_EQ(found, video);
    // A failed lookup also clears the output: it held the video until here.
    EXPECT_FALSE(map.Find(QStringLiteral("18"), found));
    EXPECT_TRUE(found.IsNull());
    // The path leaves out the peer and ends each folder name with a slash. The peer itself
    // therefore has an empty path, and an unknown id gives a single backslash, so the two can be
    // told apart.
    EXPECT_EQ(map.PathOf(QStringLiteral("17")), QStringLiteral("Folder1/Folder2/"));
    EXPECT_EQ(map.PathOf(QStringLiteral("0")), QString(QLatin1String("")));
    EXPECT_EQ(map.PathOf(QStringLiteral("18")), QStringLiteral("\\"));
    EXPECT_FALSE(registry.Get(QStringLiteral("p2")).Find(QStringLiteral("17"), found));

    // A second node under the same id replaces the first; re-keying moves a
    // node to its new id.
    SetAttribute(folder1, QStringLiteral("FolderId"), QStringLiteral("17"));
    map.Register(folder1);
    EXPECT_TRUE(map.Find(QStringLiteral("17"), found));
    EXPECT_EQ(found, folder1);
    SetAttribute(folder2, QStringLiteral("FolderId"), QStringLiteral("21"));
    // Id 17 belongs to folder1 by now, so this removes folder1's entry. Registering folder2
    // afterwards files it under 21, the id it carries at that moment.
    map.Remove(QStringLiteral("17"));
    map.Register(folder2);
    EXPECT_FALSE(map.Find(QStringLiteral("17"), found));
    EXPECT_TRUE(map.Find(QStringLiteral("21"), found));
    EXPECT_EQ(found, folder2);
    map.Remove(QStringLiteral("99"));  // unknown ids change nothing
    EXPECT_TRUE(map.Find(QStringLiteral("21"), found));
}

}  // namespace
