// The content resolver of the started system, fed with peers' answers on
// its slots: dispatch, browse answers into nodes, content attributes,
// update notices, searches, markers, lists, engine status and key store.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/system/SysInternal.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Timecode.h"
#include "testing/cms/TreeFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using cms::Content;
using cms::ContentResolver;
using cms::DataNodeInfo;
using cms::MutableContent;
using cms::P2P::PeerDescription;

using cmstest::Doc;

// Holds the node's lock for the read and hands the text back by value. A missing attribute and an
// empty one both compare equal to "", so the tests below can't tell the two apart.
QString Attr(const Content& node, const char* key)
{
    cms::DataNodeLocker lock(node.GetNode());
    return node->GetAttribute(QLatin1String(key));
}

// Same locked read, but from the extra attributes, a second set beside the ones Attr reads. The
// tests find InPoint, OutPoint and Pos here, and LastFrame through Attr.
QString Local(const Content& node, const char* key)
{
    cms::DataNodeLocker lock(node.GetNode());
    return node->GetExtraAttribute(QLatin1String(key));
}

// Looks among the direct children. When nothing matches, the handle stays as constructed and
// IsNull() is true, which the tests use to show that a node was not made. The key is what the
// resolver files a node under, which can differ from the id in the XML.
Content ChildOf(const Content& parent, const QString& key)
{
    Content child;
    parent.FindChild(key, child);
    return child;
}

// A resolver of the started system in the test's thread, and one peer. A
// node lives while a handle refers to it: the fixture keeps every node the
// resolver announces, as the provider's listeners do.
class Resolver : public ::testing::Test {
protected:
    Resolver()
    {
        // The returned manager is dropped; the call comes before StartedSystem() so that the peer
        // manager has been asked for by the time the system is fetched.
        CMSystem::GetPeerManager();
        sys = CMSystem::StartedSystem();
        resolver = std::make_unique<ContentResolver>(sys);
        // QSignalSpy stores the arguments of the signals it records, so the handles in it keep the
        // announced nodes alive until the test ends. It has to exist before the first answer is
        // fed in, or early nodes would go unheld.
        kept = std::make_unique<QSignalSpy>(resolver.get(), &ContentResolver::NewResolved);
        // The counter outlives the fixture object, so tests run in one process get rp1, rp2 and so
        // on, and none meets the nodes of another test's peer in the shared system.
        static int serial = 0;
        peerId = QStringLiteral("rp%1").arg(++serial);
        peer = cmstest::AddSystemPeer(cmstest::PeerOf(peerId, version));
    }
    // Calls the slot directly, so the effects of an answer can be checked as soon as this returns.
    // An empty fromVersion means the fixture's version; the sender's id stays the same either way,
    // which lets a test speak as an older release of the same peer.
    void Result(const QString& xml, const QString& fromVersion = QString())
    {
        PeerDescription sender = cmstest::PeerOf(peerId, fromVersion.isEmpty() ? version : fromVersion);
        resolver->ReceivedResult(sender, Doc(xml));
    }
    void Update(const QString& xml) { resolver->ReceivedUpdate(cmstest::PeerOf(peerId, version), Doc(xml)); }
    // The peer's root folder "/" and a folder "m" ("Media") in it.
    Content Media()
    {
        // The order matters: the second listing names "/" as its parent, which the first one
        // creates below the peer. That root folder is filed under the empty key although its id is
        // "r", hence ChildOf(peer, "").
        Result("<result type=\"dir\"><parent path=\"\"/><object type=\"folder\" id=\"r\" name=\"/\"/></result>");
        Result("<result type=\"dir\"><parent path=\"/\"/><object type=\"folder\" id=\"m\" name=\"Media\" "
               "status=\"watched\"/></result>");
        return ChildOf(ChildOf(peer, ""), "m");
    }
    // Sends the folder listings again on each call, then one clip. Repeating an id gives back the
    // node already there with its attributes brought up to date, which RangeFollowsTheClip relies
    // on.
    Content Clip(const QString& meta, const QString& mediatype = QStringLiteral("video"),
                 const QString& id = QStringLiteral("c"))
    {
        const Content media = Media();
        // objpos marks the listing as partial, so clips sent earlier under other ids are not taken
        // as deleted. The parent path is built from ids ("/m"), not from display names.
        Result("<result type=\"content\" objpos=\"0\"><parent path=\"/m\"/><object type=\"content\" id=\"" + id +
               "\" name=\"Clip.mxf\" mediatype=\"" + mediatype + "\">" + meta + "</object></result>");
        return ChildOf(media, id);
    }

    QString version = QStringLiteral("3.3.0.0");
    // Not owned: the system is shared and outlives the fixture.
    cms::SysInternal* sys = nullptr;
    std::unique_ptr<ContentResolver> resolver;
    // Declared after the resolver, so it is destroyed first and never outlives the object it
    // listens to.
    std::unique_ptr<QSignalSpy> kept;
    QString peerId;
    Content peer;
    // Collects log text from before the constructor body runs to the end of the test, so HasPart
    // can match a message from any earlier step.
    QemLog::Capture capture;
};

TEST_F(Resolver, Dispatch)
{
    QSignalSpy offline(resolver.get(), &ContentResolver::PeerChangedOffline);
    QSignalSpy updated(resolver.get(), &ContentResolver::Updated);
    QSignalSpy events(resolver.get(), &ContentResolver::NewEventList);
    Result("<result type=\"Search\" key=\"0;x\"/>");
    Result("<result type=\"eventlist\"/>");
    // Of the two answers above, just the event list raises the signal; the search answer with its
    // key "0;x" does not.
    EXPECT_EQ(events.count(), 1);
    // Version 1.1 answers wait for their conversion; 1.10 is another version.
    Result("<result type=\"eventlist\"/>", "1.1.0.0");
    Result("<result type=\"eventlist\"/>", "1.10.2.0");
    EXPECT_EQ(events.count(), 2);
    EXPECT_TRUE(capture.HasPart("not converted; ignored"));

    // A null handle is accepted and has no effect, so no Updated signal follows.
    resolver->AlterTreeState(MutableContent(), DataNodeInfo::Busy);
    EXPECT_EQ(updated.count(), 0);
    // The expected number is counted in the tree instead of being written down, because the system
    // is shared and other peers may stand beside this test's own. It is taken before the call that
    // changes their state.
    const int peers = cms::collectFilteredNodes(sys->GetRootPool()->GetBrowseRoot().GetNode(), [] {
                          cms::ContentFilter f;
                          f.AddType(0x2FFFFFF);
                          f.stateMask = 0xFFFFFFFF;
                          return f;
                      }(), cms::ContentFilter::AcceptNone).size();
    // Handing in the browse root takes the peers below it offline in one call, with one signal per
    // peer. Both the state and the flag of a peer change.
    resolver->DeclarePeerOffline(sys->GetRootPool()->GetBrowseRoot());
    EXPECT_EQ(offline.count(), peers);
    EXPECT_EQ(cmstest::State(peer), DataNodeInfo::NotAccessible);
    EXPECT_TRUE(cmstest::Flags(peer) & cms::NodeFlag::Offline);
}

TEST_F(Resolver, BrowseListings)
{
    QSignalSpy created(resolver.get(), &ContentResolver::NewResolved);
    QSignalSpy deleted(resolver.get(), &ContentResolver::Deleted);
    const Content media = Media();
    ASSERT_FALSE(media.IsNull());
    // The file path is made of names, while the listings address the same folder by ids as "/m".
    EXPECT_EQ(media.GetFilePath(), "/Media/");
    EXPECT_EQ(Attr(media, "PeerId"), peerId);
    EXPECT_FALSE(cmstest::Flags(media) & 0x10);  // watched

    // Contents keyed by uid, else id: a second complete listing finds them.
    const QString listing = "<result type=\"content\"><parent path=\"/m\"/>"
                            "<object type=\"content\" uid=\"U\" id=\"I\" name=\"a.mxf\" mediatype=\"video\"/>"
                            "<object type=\"content\" id=\"J\" name=\"b.wav\" mediatype=\"audio\"/>"
                            "<object type=\"folder\" id=\"F\" name=\"skipped\"/></result>";
    // Media() has already announced its folders, so the spy is emptied to count the contents
    // alone.
    created.clear();
    Result(listing);
    Result(listing);
    // Two, not four: the second listing finds U and J again. The folder entry in this content
    // listing is skipped with a log line and is left out of ContentCount too.
    EXPECT_EQ(created.count(), 2);
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(cmstest::State(ChildOf(media, "U")), DataNodeInfo::Accessible);
    EXPECT_EQ(ChildOf(media, "J")->GetType(), cms::NodeType::Audio);
    EXPECT_EQ(Attr(media, "ContentCount"), "2");
    EXPECT_TRUE(capture.HasPart("type mismatch -> skipping node! --> expected=\"content\" ,found=\"folder\" depth=0"));

    // A partial listing changes nothing of what it does not list; an empty
    // complete one marks every content deleted.
    Result("<result type=\"content\" objpos=\"0\"><parent path=\"/m\"/></result>");
    EXPECT_EQ(deleted.count(), 0);
    Result("<result type=\"content\"><parent path=\"/m\"/></result>");
    EXPECT_EQ(deleted.count(), 2);
    EXPECT_EQ(Attr(media, "ContentCount"), "0");
    // The deleted node can still be looked up, because the fixture's spy holds a handle to it.
    // Deletion shows as a state, not as an absent child.
    EXPECT_EQ(cmstest::State(ChildOf(media, "U")), DataNodeInfo::Deleted);

    // An answer for an unknown peer or an unknown folder changes nothing.
    created.clear();
    resolver->ReceivedResult(cmstest::PeerOf("nobody"), Doc("<result type=\"dir\"><parent path=\"\"/>"
                                                            "<object type=\"folder\" id=\"x\" name=\"x\"/></result>"));
    Result("<result type=\"dir\"><parent path=\"/gone\"/><object type=\"folder\" id=\"x\" name=\"x\"/></result>");
    EXPECT_EQ(created.count(), 0);
    EXPECT_TRUE(capture.HasPart("Could not resolve browsing result because the object branch is not present"));
}

TEST_F(Resolver, NestedListingWithoutRecursion)
{
    // The folder "/m" has to exist first, as the deep listing hangs below it.
    Media();
    QString xml = "<result type=\"dir\"><parent path=\"/m\"/>";
    const int depth = 3000;
    // Opens d0, d1 up to d2999 inside one another; the second loop closes them again. Handling
    // that called itself once per level would use stack in proportion to the depth a peer sends.
    for (int i = 0; i < depth; ++i)
        xml += QStringLiteral("<object type=\"folder\" id=\"d%1\" name=\"d%1\">").arg(i);
    for (int i = 0; i < depth; ++i)
        xml += "</object>";
    xml += "</result>";
    // Created after Media(), so its two folders are not counted and the total is exactly one
    // signal per nested folder.
    QSignalSpy created(resolver.get(), &ContentResolver::NewResolved);
    Result(xml);
    EXPECT_EQ(created.count(), depth);
}

TEST_F(Resolver, BrowseToAndCheckDir)
{
    const Content media = Media();
    QSignalSpy browsed(resolver.get(), &ContentResolver::BrowseToResolved);
    QSignalSpy checked(resolver.get(), &ContentResolver::CheckDirResolved);
    // The entry with selected="1" becomes the target in argument 0. Argument 1 holds the listed
    // nodes, argument 3 returns the key unchanged and argument 4 is the error flag.
    Result("<result type=\"browseto\" key=\"/Media/c.mxf\"><parent path=\"/m\"/>"
           "<object type=\"content\" id=\"c\" name=\"c.mxf\" selected=\"1\" mediatype=\"video\"/></result>");
    ASSERT_EQ(browsed.count(), 1);
    EXPECT_EQ(browsed[0][0].value<MutableContent>(), ChildOf(media, "c"));
    EXPECT_EQ(browsed[0][1].value<cms::ContentList>().size(), 1);
    EXPECT_EQ(browsed[0][3].toString(), "/Media/c.mxf");
    EXPECT_FALSE(browsed[0][4].toBool());

    // An error from a 1.5.0.0 peer: the peer node is the target.
    Result("<result type=\"browseto\" key=\"k\"><error text=\"no\"/><parent path=\"/x\"/></result>", "1.5.0.0");
    ASSERT_EQ(browsed.count(), 2);
    // The path "/x" names no folder here, so the result falls back to the peer node instead of a
    // null target.
    EXPECT_EQ(browsed[1][0].value<MutableContent>(), peer);
    EXPECT_TRUE(browsed[1][4].toBool());

    Result("<result type=\"checkdir\" key=\"/Media/\"><parent path=\"/m\"/></result>");
    ASSERT_EQ(checked.count(), 1);
    // Without a selected object the flag is set even though the folder "/m" itself exists. It is
    // argument 3 here, against argument 4 for browse-to.
    EXPECT_TRUE(checked[0][3].toBool());  // no target

    // Dummy nodes complete the path of listings, never of browse-to answers.
    Result("<result type=\"dir\" objpos=\"0\"><parent path=\"/\"/><object type=\"folder\" id=\"v\" name=\"v\"/>"
           "</result>");
    const Content v = ChildOf(ChildOf(peer, ""), "v");
    ASSERT_FALSE(v.IsNull());
    // The switch is static and so reaches beyond this test. It is turned off again before the last
    // check, and nothing in between can leave the test early.
    CMSystem::EnableDummyNodes(true);
    Result("<result type=\"browseto\" key=\"k\"><parent path=\"/v/a/b\"/>"
           "<object type=\"folder\" id=\"z\" name=\"z\"/></result>");
    // The browse-to answer for "/v/a/b" leaves the missing folders missing; the directory listing
    // for the same path then creates a and b on the way to z.
    EXPECT_TRUE(ChildOf(v, "a").IsNull());
    Result("<result type=\"dir\"><parent path=\"/v/a/b\"/><object type=\"folder\" id=\"z\" name=\"z\"/></result>");
    CMSystem::EnableDummyNodes(false);
    EXPECT_FALSE(ChildOf(ChildOf(ChildOf(v, "a"), "b"), "z").IsNull());
}

TEST_F(Resolver, MirrorsGetTheListingToo)
{
    const QString host = peerId + "-host";
    // The host's description lists this test's peer. The mirror is a second node of type Peer with
    // the same id, placed below the host and marked Internal by hand.
    const Content hostNode =
        cmstest::AddSystemPeer(cmstest::PeerOf(host, "3.3.0.0", "Manager", false, QStringList{peerId}));
    const Content mirror = hostNode->CreateChild(cmstest::Info(cms::NodeType::Peer, peerId));
    cmstest::SetFlags(mirror, cms::NodeFlag::Internal);
    // A single answer from the peer fills both places: its own node and the mirror below the host.
    Result("<result type=\"dir\"><parent path=\"\"/><object type=\"folder\" id=\"r\" name=\"/\"/></result>");
    EXPECT_FALSE(ChildOf(peer, "").IsNull());
    const Content mirrored = ChildOf(mirror, "");
    ASSERT_FALSE(mirrored.IsNull());
    EXPECT_TRUE(cmstest::Flags(mirrored) & 0x40000000);  // below a peer other than its own
}

TEST_F(Resolver, ContentAttributes)
{
    // A size moves to the next unit only above 1024: 1536 gives 1.50 KiB, but 1024 stays in bytes
    // and 1073741824 stays at 1024.00 MiB. AspectX and AspectY describe the pixel: 1440 * 4 / 3 =
    // 1920 wide, and 1920 / 1080 = 1.77777778. FirstTc 1000000 is read as 01000000, its leading
    // zero restored. An unreadable date gives an empty text. Name comes from the FileName meta,
    // not from the object's name, which is Clip.mxf in all rows.
    const struct {
        const char* meta;
        const char* key;
        const char* expected;
    } cases[] = {
        {"<meta name=\"DiskSize\" value=\"1024\"/>", "DiskSize", "1024.00 Byte"},
        {"<meta name=\"DiskSize\" value=\"1536\"/>", "DiskSize", "1.50 KiB"},
        {"<meta name=\"DiskSize\" value=\"1073741824\"/>", "DiskSize", "1024.00 MiB"},
        {"<meta name=\"DiskSize\" value=\"1536\"/>", "Bytes", "1536"},
        {"<meta name=\"Width\" value=\"1440\"/><meta name=\"Height\" value=\"1080\"/><meta name=\"AspectX\" "
         "value=\"4\"/><meta name=\"AspectY\" value=\"3\"/>",
         "ScreenWidth", "1920"},
        {"<meta name=\"Width\" value=\"1440\"/><meta name=\"Height\" value=\"1080\"/><meta name=\"AspectX\" "
         "value=\"4\"/><meta name=\"AspectY\" value=\"3\"/>",
         "AspectRatio", "1.77777778"},
        {"<meta name=\"Width\" value=\"1440\"/><meta name=\"Height\" value=\"1080\"/>", "Resolution",
         "1440 x 1080 Pixel"},
        {"<meta name=\"LastModified\" value=\"20240131235959\"/>", "LastModified", "2024-01-31 23:59:59"},
        {"<meta name=\"LastModified\" value=\"yesterday\"/>", "LastModified", ""},
        {"<meta name=\"FirstTc\" value=\"1000000\"/>", "FirstTc", "01:00:00:00"},
        {"<meta name=\"FieldMode\" value=\"i\"/>", "FieldMode", "interlaced"},
        {"<meta name=\"Duration\" value=\"2.5\"/>", "Duration", "2.50000"},
        {"", "Name", ""},
        {"<meta name=\"FileName\" value=\"Clip.mxf\"/>", "Name", "Clip.mxf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        // All rows use the default id, so one node is described anew by each answer in turn.
        EXPECT_EQ(Attr(Clip(c.meta), c.key), c.expected);
    }
    // Drop frame at 29.97 and 23.976, not at 59.94 or 25.
    for (const auto& [rate, drop] : {std::pair<const char*, bool>{"29.97", true},
                                     {"23.976", true}, {"59.94", false}, {"25", false}}) {
        SCOPED_TRACE(rate);
        const QString meta = QStringLiteral("<meta name=\"FrameRate\" value=\"%1\"/><meta name=\"FrameCount\" "
                                            "value=\"20000\"/>")
                                 .arg(rate);
        // Rate times 1000 as an integer, 29.97 giving 29970. It is rounded because the product of
        // a binary fraction can land just below the whole number, and a plain cast would then lose
        // one.
        const int code = static_cast<int>(std::llround(QString(rate).toDouble() * 1000));
        // No Duration is sent, so the resolver derives it from count and rate. At 29.97, 20000
        // frames run past eleven minutes, far enough for skipped frame numbers to change the text
        // and expose a wrong drop setting.
        EXPECT_EQ(Attr(Clip(meta), "Duration"), QemCore::FramesToTimecodeString(20000, code, drop));
    }
    // Audio: no range, no screen size.
    const Content audio = Clip("<meta name=\"FrameCount\" value=\"10\"/><meta name=\"Width\" value=\"8\"/>"
                               "<meta name=\"Height\" value=\"8\"/>",
                               "audio", "sound");
    // The audio clip has its own id, so nothing from the video node "c" can show through. Its
    // frame count and size are sent, yet neither a range nor a screen width is derived.
    EXPECT_EQ(Attr(audio, "LastFrame"), "");
    EXPECT_EQ(Local(audio, "InPoint"), "");
    EXPECT_EQ(Attr(audio, "ScreenWidth"), "");
}

TEST_F(Resolver, RangeFollowsTheClip)
{
    // Describes a clip covering the frames first to first + count - 1.
    const auto range = [](int first, int count) {
        return QStringLiteral("<meta name=\"FirstFrame\" value=\"%1\"/><meta name=\"FrameCount\" value=\"%2\"/>")
            .arg(first)
            .arg(count);
    };
    const Content clip = Clip(range(0, 100));
    // A new clip starts with its whole range selected: 0 to 0 + 100 - 1 = 99.
    EXPECT_EQ(Local(clip, "InPoint"), "0");
    EXPECT_EQ(Local(clip, "OutPoint"), "99");
    EXPECT_EQ(Attr(clip, "LastFrame"), "99");
    {
        // Puts a chosen range and position in place of the defaults. The block releases the lock
        // before the next answer is handled.
        cms::DataNodeLocker lock(clip.GetNode());
        clip->ExtraAttributes().insert("InPoint", "10");
        clip->ExtraAttributes().insert("OutPoint", "50");
        clip->ExtraAttributes().insert("Pos", "20");
    }
    // The same count, 10 frames later: everything moves by 10.
    EXPECT_EQ(Clip(range(10, 100)), clip);
    EXPECT_EQ(Local(clip, "InPoint"), "20");
    EXPECT_EQ(Local(clip, "OutPoint"), "60");
    EXPECT_EQ(Local(clip, "Pos"), "30");
    // An out point at the old end follows a longer clip.
    {
        cms::DataNodeLocker lock(clip.GetNode());
        // 109 is the last frame of the current clip, 10 + 100 - 1.
        clip->ExtraAttributes().insert("OutPoint", "109");
    }
    Clip(range(10, 200));
    // The new end is 10 + 200 - 1 = 209, and the out point goes with it. The first frame did not
    // move, so the in point stays at 20.
    EXPECT_EQ(Local(clip, "OutPoint"), "209");
    EXPECT_EQ(Local(clip, "InPoint"), "20");
    EXPECT_EQ(Attr(clip, "LastFrame"), "209");
}

TEST_F(Resolver, Updates)
{
    const Content media = Media();
    Result("<result type=\"content\"><parent path=\"/m\"/>"
           "<object type=\"content\" id=\"a\" name=\"a\" mediatype=\"video\"/>"
           "<object type=\"content\" id=\"b\" name=\"b\" mediatype=\"video\"/></result>");
    ASSERT_EQ(Attr(media, "ContentCount"), "2");
    QSignalSpy updated(resolver.get(), &ContentResolver::Updated);
    QSignalSpy deleted(resolver.get(), &ContentResolver::Deleted);
    QSignalSpy lists(resolver.get(), &ContentResolver::NewUpdateList);

    Update("<update type=\"deleted\" path=\"/m\"><object type=\"content\" id=\"a\"/><object type=\"content\" "
           "id=\"x\"/><object type=\"content\" id=\"y\"/></update>");
    // The count falls by the number of objects in the notice, known or not, and stops at zero: 2 -
    // 3 gives 0. The Deleted signal comes once, for "a", the one listed id that has a node.
    EXPECT_EQ(Attr(media, "ContentCount"), "0");
    EXPECT_EQ(deleted.count(), 1);

    Update("<update type=\"progress\" path=\"/m\"><object id=\"b\" progress=\"40\" time=\"3725\"/></update>");
    const Content b = ChildOf(media, "b");
    EXPECT_EQ(Attr(b, "RemainingTime"), "01:02:05");
    EXPECT_EQ(Attr(b, "Progress"), "40");
    EXPECT_EQ(cmstest::State(b), DataNodeInfo::Busy);
    Update("<update type=\"progress\" path=\"/m\"><object id=\"b\" time=\"soon\"/></update>");
    EXPECT_EQ(Attr(b, "RemainingTime"), "soon");
    Update("<update type=\"progress\" path=\"/m\"><object id=\"b\"/></update>");
    EXPECT_EQ(Attr(b, "RemainingTime"), "???");
    EXPECT_EQ(Attr(b, "Progress"), "0");

    // Renaming refiles the child under the new id. An id that has no node is passed over, so no
    // "u2" appears.
    Update("<update type=\"renamed\" path=\"/m\"><object id=\"b\" newid=\"b2\" newname=\"B2\"/>"
           "<object id=\"unknown\" newid=\"u2\" newname=\"U2\"/></update>");
    EXPECT_FALSE(ChildOf(media, "b2").IsNull());
    EXPECT_TRUE(ChildOf(media, "u2").IsNull());
    EXPECT_EQ(Attr(ChildOf(media, "b2"), "Name"), "B2");

    // Written into a folder in state 8: counts, no update.
    {
        cms::DataNodeLocker lock(media.GetNode());
        media->SetState(DataNodeInfo::NotAccessible);
    }
    updated.clear();
    Update("<update type=\"written\" path=\"/m\"><object type=\"folder\" id=\"n\"/></update>");
    EXPECT_EQ(Attr(media, "FolderCount"), "1");
    EXPECT_EQ(updated.count(), 0);
    EXPECT_TRUE(capture.HasPart("HandleUpdateWritten: supress update of invalid object"));

    Update("<update type=\"result\" path=\"/m\"/>");
    EXPECT_EQ(lists.count(), 1);
    Update("<update type=\"odd\" path=\"/m\"/>");
    EXPECT_TRUE(capture.HasPart("HandleUpdate: unknown update type, type=\"odd\""));

    QSignalSpy metaEdit(resolver.get(), &ContentResolver::ContentMetaEdit);
    // With neither parent nor object, the signal still comes, carrying a placeholder in place of
    // the content's path and a lock flag of false. Otherwise argument 0 is the parent path and the
    // id joined, "m/" + "c".
    resolver->ReceivedMetaEdit(cmstest::PeerOf(peerId), Doc("<metaedit type=\"result\"/>"));
    resolver->ReceivedMetaEdit(cmstest::PeerOf(peerId),
                               Doc("<metaedit type=\"result\"><parent path=\"m/\"/><object id=\"c\" lock=\"1\"/>"
                                   "</metaedit>"));
    ASSERT_EQ(metaEdit.count(), 2);
    EXPECT_EQ(metaEdit[0][0].toString(), "\\<bad_uid>");
    EXPECT_FALSE(metaEdit[0][2].toBool());
    EXPECT_EQ(metaEdit[1][0].toString(), "m/c");
    EXPECT_TRUE(metaEdit[1][2].toBool());
}

TEST_F(Resolver, Searches)
{
    const Content root = sys->GetRootPool()->CreateSearchRoot();
    // Prepares the root under its lock and takes its id, the first half of the key that answers
    // carry: "<root id>;<SearchKey>". The state starts as NotAccessible so that the first answer
    // has something to change.
    const QString rootKey = [&] {
        cms::DataNodeLocker lock(root.GetNode());
        root->Attributes().insert("SearchKey", "s1");
        root->SetFlags(root->Info().flags | cms::NodeFlag::Search);
        root->SetState(DataNodeInfo::NotAccessible);
        return root->Info().id;
    }();
    // SearchUpdated has two overloads, one for hits and one with positions for progress, so
    // qOverload must name the one each spy listens to.
    QSignalSpy results(resolver.get(), qOverload<const MutableContent&>(&ContentResolver::SearchUpdated));
    QSignalSpy progress(resolver.get(),
                        qOverload<const MutableContent&, uint, uint, const MutableContent&>(&ContentResolver::SearchUpdated));
    QSignalSpy finished(resolver.get(), &ContentResolver::SearchFinished);
    QSignalSpy updated(resolver.get(), &ContentResolver::Updated);
    const QString object = "<object type=\"content\" id=\"clips/a.mxf\" name=\"a.mxf\" mediatype=\"video\"/>";
    Result("<result type=\"search\" key=\"" + rootKey + ";s1\">" + object + "</result>");
    EXPECT_EQ(results.count(), 1);
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(updated.count(), 1);  // the root, resolved now
    EXPECT_EQ(cmstest::State(root), DataNodeInfo::Accessible);
    // Hits are filed under the peer's id plus the object's id, so equal paths on two peers stay
    // apart. FilePath keeps the folder part of the object's id.
    const Content hit = ChildOf(root, peerId + "/clips/a.mxf");
    ASSERT_FALSE(hit.IsNull());
    EXPECT_EQ(Attr(hit, "FilePath"), "clips/");
    EXPECT_TRUE(cmstest::Flags(hit) & cms::NodeFlag::Search);

    // Position equal to sum, 5 of 5, means the search is complete: progress and finish are both
    // reported. With no objects in it, the answer adds nothing to the hits, as the last count
    // below shows.
    Result("<result type=\"search\" key=\"" + rootKey + ";s1\" objpos=\"5\" objsum=\"5\"/>");
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    // An older search, a bad key, a database search on a 2.9 peer: nothing.
    Result("<result type=\"search\" key=\"" + rootKey + ";s0\">" + object + "</result>");
    Result("<result type=\"search\" key=\"bad\">" + object + "</result>");
    EXPECT_TRUE(capture.HasPart("ContentResolver - HandleSearch: Invalid key sent back from Agent!"));
    {
        // Set only now, as it turns the root into a database search. The answer that follows has
        // the valid key s1, so the peer's 2.9 version is what makes it drop out.
        cms::DataNodeLocker lock(root.GetNode());
        root->Attributes().insert("Database", "db");
    }
    const QString old = peerId + "-old";
    cmstest::AddSystemPeer(cmstest::PeerOf(old, "2.9.0.0"));
    resolver->ReceivedResult(cmstest::PeerOf(old, "2.9.0.0"),
                             Doc("<result type=\"search\" key=\"" + rootKey + ";s1\">" + object + "</result>"));
    EXPECT_EQ(results.count(), 1);

    // Marker answers: the key's root part and what is handed on.
    QSignalSpy markers(sys->GetMarkerDelegate(), &cms::MarkerDelegate::SigReceived);
    Result("<result type=\"marker\" key=\"plain\"><parent path=\"m/\"/><object id=\"c\"/></result>");
    Result("<result type=\"marker\" key=\" --///-- tail\"/>");
    ASSERT_EQ(markers.count(), 2);
    // A key without the separator is handed on whole; otherwise the part after " --///-- " is.
    // Argument 1 joins parent path and id, as for meta edits.
    EXPECT_EQ(markers[0][2].toString(), "plain");
    EXPECT_EQ(markers[0][1].toString(), "m/c");
    EXPECT_EQ(markers[1][2].toString(), "tail");

    QSignalSpy lists(resolver.get(), &ContentResolver::SigResultList);
    Result("<result type=\"getlist\" what=\"days\" key=\"k\"><meta value=\"1\"/><meta value=\"2\"/></result>");
    ASSERT_EQ(lists.count(), 1);
    // The values of the meta elements, in document order.
    EXPECT_EQ(lists[0][2].toStringList(), (QStringList{"1", "2"}));
    EXPECT_EQ(lists[0][0].value<cms::Content>(), peer);
}

TEST(ResolverValues, EngineStatus)
{
    // An answer without a state element counts as an error, so silence is not read as success. The
    // error value is compared as text, so "00" is not "0". An installed value of "2" counts as
    // installed, and a card number that is no number becomes 0.
    const struct {
        const char* xml;
        bool noError, installed, enabled;
        int cards, port;
        const char* ip;
    } cases[] = {
        {"<result type=\"omek\" key=\"k\"><config IP=\"10.0.0.1\" Username=\"u\" Enable=\"1\" NumberOfCards=\"2\" "
         "StartPort=\"4710\"/><state error=\"0\" installed=\"1\"/></result>",
         true, true, true, 2, 4710, "10.0.0.1"},
        {"<result type=\"omek\"/>", false, false, false, 0, 0, ""},
        {"<result type=\"omek\"><config NumberOfCards=\"x\"/><state error=\"00\" installed=\"2\"/></result>", false,
         true, false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString(c.xml)));
        const cms::OmekServerServiceStatus s = cms::ReadOmekServiceStatus(doc, cmstest::PeerOf("engine"));
        EXPECT_EQ(s.mNoError, c.noError);
        EXPECT_EQ(s.mInstalled, c.installed);
        EXPECT_EQ(s.mEnabled, c.enabled);
        EXPECT_EQ(s.mNumberOfCards, c.cards);
        EXPECT_EQ(s.mStartPort, c.port);
        EXPECT_EQ(s.mIp, c.ip);
        EXPECT_EQ(s.mPeerId, "engine");
    }
}

TEST(ResolverValues, KeyStoreAnswers)
{
    // An answer is accepted when its key is the awaited one and, if expectOk is set, its text is
    // "ok". The payload is the element inside the result, made the root of its own document; an
    // accepted answer without one gives an empty document.
    const struct {
        const char* answer;
        bool expectOk;
        bool accepted;
        const char* payload;
    } cases[] = {
        {"<result key=\"k\">failed<key id=\"1\"/></result>", true, false, ""},
        {"<result key=\"k\">failed<key id=\"1\"/></result>", false, true, "key"},
        {"<result key=\"k\">ok</result>", true, true, ""},
        {"<result key=\"other\">ok<key/></result>", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A new delegate per row, so no row starts out waiting for the key of the one before.
        cms::KeyStoreDelegate delegate;
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString(c.answer)));
        delegate.OnKeyStoreResult("p", doc);  // nothing outstanding: ignored
        EXPECT_FALSE(delegate.IsWaiting());
        delegate.ExpectAnswer("k", c.expectOk);
        delegate.OnKeyStoreResult("p", doc);
        // A refused answer leaves the delegate waiting, so a later matching one can still arrive.
        EXPECT_EQ(delegate.IsWaiting(), !c.accepted);
        EXPECT_EQ(delegate.Answer().documentElement().tagName(), c.payload);
    }
}

}  // namespace
