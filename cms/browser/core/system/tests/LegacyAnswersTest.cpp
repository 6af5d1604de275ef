// Answers of version 1.1 peers: the conversions on their own, and the
// resolver of the started system reading converted listings.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/resolver/LegacyAnswers.h"
#include "cms/browser/core/system/SysInternal.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/FolderRegistry.h"
#include "testing/cms/TreeFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using cmstest::Doc;

QString Meta(const QDomElement& object, const QString& name)
{
    return cms::ParseMetaValues(object).value(name, "<none>");
}

// Gives the conversions a map in which one folder is known: id 12 stands for folder2. Ids in the
// old answers are turned into paths through this map.
class LegacyConversion : public cmstest::TreeTest {
protected:
    LegacyConversion()
    {
        // The id has to be on the node before Register, which is given nothing but the node.
        cmstest::SetAttribute(folder2, "FolderId", "12");
        folders.Register(folder2);
    }
    cms::PeerFolderMap folders;
};

// Old listings name folders and clips by their own elements and ids; the conversions rewrite the
// document in place into "object" elements below a parent path.
TEST_F(LegacyConversion, ListingsAndFolderIds)
{
    // Covers a known parent, a folder with an id and one without.
    QDomDocument dir = Doc("<result type=\"dir\"><parent id=\"12\"/><folder id=\"3\" name=\"Sub\"/>"
                           "<folder name=\"NoId\"/></result>");
    cms::legacy::ConvertDir(folders, dir);
    const QDomElement root = dir.documentElement();
    EXPECT_EQ(root.firstChildElement("parent").attribute("path"), folder2.GetFilePath());
    const QDomElement sub = root.firstChildElement("object");
    EXPECT_EQ(sub.attribute("type"), "folder");
    // The attributes change places: the old id 3 moves to "folder_id", and the name "Sub" becomes
    // the new id.
    EXPECT_EQ(sub.attribute("folder_id"), "3");
    EXPECT_EQ(sub.attribute("id"), "Sub");
    // A folder without an id gets -1 instead of an empty attribute.
    EXPECT_EQ(sub.nextSiblingElement("object").attribute("folder_id"), "-1");
    // The old elements are replaced, not kept beside the new ones.
    EXPECT_TRUE(root.firstChildElement("folder").isNull());

    // The parent 99 is not in the map. The first clip has a file name and some metadata, the
    // second nothing but a uid.
    QDomDocument content = Doc(
        "<result type=\"content\"><parent id=\"99\"/>"
        "<content uid=\"U1\" type=\"video\"><meta name=\"FileName\" value=\"a.mxf\"/>"
        "<meta name=\"StartFrame\" value=\"5\"/><meta name=\"TcEnd\" value=\"10:00:01:00\"/></content>"
        "<content uid=\"U2\"/></result>");
    cms::legacy::ConvertContent(folders, content);
    const QDomElement media = content.documentElement();
    EXPECT_EQ(media.attribute("type"), "media");
    // An unknown parent falls back to the root path, which is one backslash once the C++ escape is
    // read.
    EXPECT_EQ(media.firstChildElement("parent").attribute("path"), "\\");
    const QDomElement first = media.firstChildElement("object");
    // The file name, not the uid, becomes the id; the uid moves into the metadata below.
    EXPECT_EQ(first.attribute("id"), "a.mxf");
    EXPECT_EQ(first.attribute("name"), "a.mxf");
    EXPECT_EQ(first.attribute("type"), "content");
    EXPECT_EQ(first.attribute("mediatype"), "video");
    EXPECT_EQ(Meta(first, "uid"), "U1");
    // Metadata names are translated too: "StartFrame" becomes "FirstFrame" and "TcEnd" becomes
    // "LastTc".
    EXPECT_EQ(Meta(first, "FirstFrame"), "5");
    EXPECT_EQ(Meta(first, "LastTc"), "10:00:01:00");
    EXPECT_EQ(Meta(first, "FirstKc"), "");
    const QDomElement second = first.nextSiblingElement("object");
    // Without a file name the id is a fixed marker text, although the uid U2 was there.
    EXPECT_EQ(second.attribute("id"), "<bad>");
    EXPECT_EQ(second.attribute("name"), "<bad>");
    EXPECT_EQ(second.attribute("mediatype"), "<bad_type>");

    QDomDocument search = Doc("<result type=\"search\"><content uid=\"U\"/></result>");
    cms::legacy::ConvertContent(folders, search);
    // A search result keeps its type, while a plain content listing was turned into "media" above.
    EXPECT_EQ(search.documentElement().attribute("type"), "search");
}

// Each message type has its own conversion, because the folder id stands in a different place in
// each: on the root of an update, on the header element of a header.
TEST_F(LegacyConversion, UpdatesHeadersAndJobs)
{
    // Holds a clip and a folder at once, to show which of them is taken.
    QDomDocument update = Doc("<update parent=\"12\"><content uid=\"U\"/><folder name=\"New\"/></update>");
    cms::legacy::ConvertUpdate(folders, update);
    QDomElement root = update.documentElement();
    EXPECT_EQ(root.attribute("path"), folder2.GetFilePath());
    EXPECT_EQ(root.firstChildElement("object").attribute("id"), "New");
    EXPECT_EQ(root.firstChildElement("object").attribute("type"), "folder");
    EXPECT_FALSE(root.firstChildElement("content").isNull()) << "only the folder is converted";

    // With no folder in it the clip is converted. No parent is given either, so the path is the
    // root.
    QDomDocument contentUpdate = Doc("<update><content uid=\"U\"/></update>");
    cms::legacy::ConvertUpdate(folders, contentUpdate);
    EXPECT_EQ(contentUpdate.documentElement().attribute("path"), "\\");
    // An update brings no file name here, and the uid serves as the id, unlike in a listing, where
    // it would be the marker text.
    EXPECT_EQ(contentUpdate.documentElement().firstChildElement("object").attribute("id"), "U");

    QDomDocument header = Doc("<result type=\"header\"><header uid=\"v1\" folderid=\"12\"/></result>");
    cms::legacy::ConvertHeader(folders, header);
    EXPECT_EQ(header.documentElement().firstChildElement("parent").attribute("path"), folder2.GetFilePath());
    EXPECT_EQ(header.documentElement().firstChildElement("object").attribute("id"), "v1");

    QDomDocument view = Doc("<result type=\"headerview\"><header uid=\"v1\" framenr=\"4\"/><metadataview/></result>");
    // Needs no folder map, as no path is looked up. The frame number moves from the header element
    // to "metadataview".
    cms::legacy::ConvertHeaderView(view);
    EXPECT_EQ(view.documentElement().firstChildElement("object").attribute("id"), "v1");
    EXPECT_EQ(view.documentElement().firstChildElement("metadataview").attribute("framenr"), "4");

    QDomDocument jobs = Doc("<result type=\"joblist\"><job/><job/></result>");
    cms::legacy::ConvertJobList("p9", "Nine", jobs);
    // Checks the second job, so the conversion has to go on past the first.
    const QDomElement job = jobs.documentElement().firstChildElement("job").nextSiblingElement("job");
    // The creator is not known from the answer and gets a placeholder, while the source peer is
    // filled in from the arguments.
    EXPECT_EQ(job.attribute("creatorpeerid"), "???");
    EXPECT_EQ(job.attribute("srcpeerid"), "p9");
    EXPECT_EQ(job.attribute("srcpeername"), "Nine");
}

// Takes the conversions through the resolver of the running system: a listing registers a folder,
// a second listing refers to it by id, and a metadata answer then finds the clip. Each step
// depends on what the one before it left in the tree and in the folder map.
TEST(LegacyResolver, DirAnswersAreReportedAndRegistered)
{
    CMSystem::GetPeerManager();
    cms::SysInternal* sys = CMSystem::StartedSystem();
    ASSERT_NE(sys, nullptr);
    cms::ContentResolver resolver(sys);
    QSignalSpy kept(&resolver, &cms::ContentResolver::NewResolved);
    QSignalSpy browsed(&resolver, &cms::ContentResolver::BrowseToResolved);
    const QString peerId = QStringLiteral("legacy-peer");
    const cms::Content peer = cmstest::AddSystemPeer(cmstest::PeerOf(peerId, "1.1.3"));
    ASSERT_FALSE(peer.IsNull());

    const QString listing = "<result type=\"dir\"><parent id=\"0\"/><folder id=\"7\" name=\"Media\"/></result>";
    // A 1.2 peer's answer is not converted: its old-form folders are not read.
    resolver.ReceivedResult(cmstest::PeerOf(peerId, "1.2"), Doc(listing));
    EXPECT_EQ(browsed.count(), 0);
    // The same listing as before; only the peer's version differs, so the version alone decides
    // about the conversion.
    resolver.ReceivedResult(cmstest::PeerOf(peerId, "1.1.3"), Doc(listing));
    EXPECT_EQ(browsed.count(), 1) << "reported without a browse request";

    // The map the resolver itself fills, so it shows what the listing registered.
    cms::PeerFolderMap& folders = sys->GetFolderRegistry()->Get(peerId);
    cms::Content media;
    // Fatal, because the steps below read the path and the children of this node.
    ASSERT_TRUE(folders.Find("7", media));
    EXPECT_EQ(folders.PathOf("7"), media.GetFilePath());

    // A listing of that folder by its id lands in it.
    resolver.ReceivedResult(cmstest::PeerOf(peerId, "1.1.3"),
                            Doc("<result type=\"content\"><parent id=\"7\"/><content uid=\"U1\" type=\"video\">"
                                "<meta name=\"FileName\" value=\"a.mxf\"/></content></result>"));
    cms::Content clip;
    // The clip may be filed under its uid or its file name; either is accepted.
    ASSERT_TRUE(media.FindChild("U1", clip) || media.FindChild("a.mxf", clip));

    // A metadata-edit answer naming the clip by uid and folder id gains its
    // parent path and object; one for an unknown uid stays as it was.
    const cms::Content browseRoot = sys->GetRootPool()->GetBrowseRoot();
    // The answer has only a uid and a folder id. The conversion has to look up the clip in the
    // tree, which is why it also takes the browse root and the peer id.
    QDomDocument edit = Doc("<metaedit type=\"result\"><content uid=\"U1\" folderid=\"7\" lock=\"1\"/></metaedit>");
    cms::legacy::ConvertMetaEdit(folders, browseRoot, peerId, edit);
    const QDomElement object = edit.documentElement().firstChildElement("object");
    EXPECT_EQ(edit.documentElement().firstChildElement("parent").attribute("path"), media.GetFilePath());
    EXPECT_EQ(object.attribute("type"), "content");
    // Attributes that play no part in the lookup are carried over to the new element.
    EXPECT_EQ(object.attribute("lock"), "1");
    EXPECT_FALSE(object.attribute("id").isEmpty());
    // The folder is known but the uid is not, so the failing lookup is the one for the clip.
    QDomDocument unknown = Doc("<metaedit type=\"result\"><content uid=\"nope\" folderid=\"7\"/></metaedit>");
    cms::legacy::ConvertMetaEdit(folders, browseRoot, peerId, unknown);
    EXPECT_TRUE(unknown.documentElement().firstChildElement("object").isNull());
}

}  // namespace
