// The content provider of the started system: its check of the system
// object, what it announces and relays, properties and header answers, and
// every query and job document it sends.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/config/ConfigStore.h"
#include "cms/browser/core/peers/HeaderRequestListener.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/system/SysInternal.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/cms/TreeFixture.h"

#include <QMetaObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using cms::Content;
using cms::ContentList;
using cms::ContentProvider;
using cms::DataNodeInfo;
using cms::MutableContent;
using cms::P2P::PeerDescription;
using cmstest::Info;

// Tests the content provider of the started system in two ways: slots are called directly through
// Invoke while lambdas and Callbacks note what is raised, and public methods are called while
// SentQueries records the documents leaving for peers. Provider builds the system before it
// returns the provider, so tests reach it through this function first. The tests share that one
// system and its tree, which is why they add peers of their own and undo connections,
// registrations and the run-as user when done.
ContentProvider& Provider()
{
    CMSystem::GetPeerManager();  // the system is built
    return ContentProvider::Instance();
}

// A node below the parent, of the parent's peer (as the resolver makes them).
Content Child(const Content& parent, std::uint32_t type, const QString& id, const QString& name = QString())
{
    const Content child = parent->CreateChild(Info(type, id, name));
    QString peerId;
    {
        // The peer id is read under the parent's lock, and the lock is released before the child
        // is changed. A parent without a PeerId, such as the root of a separate pool, gives a
        // child without one; the rescan test relies on that.
        cms::DataNodeLocker lock(parent.GetNode());
        peerId = parent.GetAttribute("PeerId");
    }
    if (!peerId.isEmpty())
        cmstest::SetAttribute(child, "PeerId", peerId);
    return child;
}

// A direct connection runs the slot in the calling thread before invokeMethod returns, so its
// effects can be checked on the next line. The call fails when the slot's name or argument types
// do not match. ASSERT_TRUE then leaves only this function, and the calling test goes on.
void Invoke(const char* slot, QGenericArgument a = QGenericArgument(), QGenericArgument b = QGenericArgument(),
            QGenericArgument c = QGenericArgument(), QGenericArgument d = QGenericArgument(),
            QGenericArgument e = QGenericArgument())
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&Provider(), slot, Qt::DirectConnection, a, b, c, d, e)) << slot;
}

// Records what the provider's callback signals raise.
struct Callbacks {
    Callbacks()
    {
        // The handlers are bound to this, so the object has to stay where it is while it is
        // connected.
        connections = {Provider().mPeerOnline.Connect(this, &Callbacks::Online),
                       Provider().mPropertiesReceived.Connect(this, &Callbacks::Properties),
                       Provider().mBrowsedTo.Connect(this, &Callbacks::BrowsedTo)};
    }
    void Online(const Content& c) { online.push_back(c); }
    void Properties(const Content& c, const QDomElement&) { properties.push_back(c); }
    void BrowsedTo(const Content& c, const QString& peer, const QString& path, const bool& failed)
    {
        // The three browsed lists grow together: the same index in each belongs to the same call.
        browsed.push_back(c);
        browsedFailed.push_back(failed);
        browsedTexts.push_back(peer + "|" + path);
    }
    std::vector<cms::Connection> connections;
    std::vector<Content> online, properties, browsed;
    std::vector<bool> browsedFailed;
    std::vector<QString> browsedTexts;
};

// Sets the defragmentation values that BuildJobDocument puts into the dest element: with "1" and
// "0" a copy job carries defrag="1" and a move job defrag="0".
void ConfigStoreDefrag(const char* copy, const char* move)
{
    cms::ConfigStore* store = cms::ConfigStore::Find("peer");
    ASSERT_NE(store, nullptr);
    store->SelectSection("jobs");
    store->SetValue("defrag_copy", copy);
    store->SetValue("defrag_move", move);
}

TEST(Provider, SetSysInternalChecksTheSystem)
{
    ContentProvider& provider = Provider();
    QemLog::Capture capture;
    EXPECT_THROW(provider.SetSysInternal(nullptr), std::invalid_argument);
    EXPECT_TRUE(capture.HasPart("ContentProvider - SetSysInternal: sys is not valid! -> throwing exception!"));
    int notTheSystem = 0;
    // A pointer that is not null but leads to something other than a system is refused as well, so
    // the check goes further than a test for null.
    EXPECT_THROW(provider.SetSysInternal(reinterpret_cast<cms::SysInternal*>(&notTheSystem)), std::invalid_argument);
    // The two refused calls have not displaced the system set when it was started.
    EXPECT_TRUE(provider.HasSystem());
    // The live one again: search root "0" is there already, no second root.
    cms::SysInternal* sys = CMSystem::StartedSystem();
    provider.SetSysInternal(sys);
    EXPECT_FALSE(sys->GetRootPool()->FindSearchRoot("0").IsNull());
    EXPECT_TRUE(sys->GetRootPool()->FindSearchRoot("1").IsNull());
}

TEST(Provider, AnnouncesNoInternalObjects)
{
    ContentProvider& provider = Provider();
    const Content folder = Child(cmstest::AddSystemPeer(cmstest::PeerOf("notices")), cms::NodeType::Folder, "f");
    std::vector<std::string> emitted;
    // The lambdas refer to the local emitted and have no receiver object that would end them, so
    // the connections are kept and cut by hand before the test returns.
    std::vector<QMetaObject::Connection> connections = {
        QObject::connect(&provider, &ContentProvider::NewContent, [&] { emitted.push_back("new"); }),
        QObject::connect(&provider, &ContentProvider::UpdatedContent, [&] { emitted.push_back("updated"); }),
        QObject::connect(&provider, &ContentProvider::RemovedContent, [&] { emitted.push_back("removed"); }),
        QObject::connect(&provider, &ContentProvider::SearchGot, [&] { emitted.push_back("searchgot"); }),
    };
    // The expected names follow the order of the slots called below; OnSearchUpdated announces a
    // folder as new too, hence "new" twice. Either flag alone silences all four slots.
    const struct {
        std::uint32_t flags;
        std::vector<std::string> expected;
    } cases[] = {{0, {"new", "new", "updated", "removed"}}, {0x100, {}}, {0x800, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        cmstest::SetFlags(folder, c.flags);
        for (const char* slot : {"OnNewContent", "OnSearchUpdated", "OnUpdatedContent", "OnDeletedContent"})
            Invoke(slot, Q_ARG(MutableContent, folder));
        // std::exchange hands over the list and leaves an empty one for the next case.
        EXPECT_EQ(std::exchange(emitted, {}), c.expected);
    }
    // The null content is not updated or removed.
    Invoke("OnUpdatedContent", Q_ARG(MutableContent, MutableContent()));
    Invoke("OnDeletedContent", Q_ARG(MutableContent, MutableContent()));
    EXPECT_TRUE(emitted.empty());

    // A finished search: updated, then got.
    const Content search = CMSystem::StartedSystem()->GetRootPool()->FindSearchRoot("0");
    // The Accessible state gives "updated" and then "searchgot"; Busy gives "updated" alone. The
    // state is set under the node's lock, which is released before the slot runs.
    for (const auto state : {DataNodeInfo::Accessible, DataNodeInfo::Busy}) {
        {
            cms::DataNodeLocker lock(search.GetNode());
            search->SetState(state);
        }
        Invoke("OnUpdatedContent", Q_ARG(MutableContent, search));
    }
    EXPECT_EQ(emitted, (std::vector<std::string>{"updated", "searchgot", "updated"}));
    emitted.clear();

    // Peer notices: a peer raises the callback and is updated; a folder does
    // nothing at all.
    Callbacks callbacks;
    // The loop above left 0x800 on the folder. It is cleared so that the silence that follows is
    // due to the node being a folder and not to the flag.
    cmstest::SetFlags(folder, 0);
    Invoke("OnPeerChangedOnline", Q_ARG(MutableContent, folder));
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(callbacks.online.empty());
    const Content peer = cms::ContentProvider::Instance().FindPeerById("notices");
    Invoke("OnPeerChangedOnline", Q_ARG(MutableContent, peer));
    EXPECT_EQ(emitted, std::vector<std::string>{"updated"});
    // The callback fires once, for the peer; the folder's notice before it left no trace.
    EXPECT_EQ(callbacks.online, std::vector<Content>{peer});
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
}

TEST(Provider, BrowsedToRefusesInternalObjects)
{
    Callbacks callbacks;
    const Content peer = cmstest::AddSystemPeer(cmstest::PeerOf("browsed"));
    const Content hidden = Child(peer, cms::NodeType::Folder, "hidden");
    // The same flag that silences the announcements in the test before marks this folder as
    // internal.
    cmstest::SetFlags(hidden, 0x800);
    QemLog::Capture capture;
    Invoke("OnBrowsedTo", Q_ARG(MutableContent, hidden), Q_ARG(ContentList, ContentList()), Q_ARG(QString, "browsed"),
           Q_ARG(QString, "hidden/"), Q_ARG(bool, false));
    Invoke("OnBrowsedTo", Q_ARG(MutableContent, peer), Q_ARG(ContentList, ContentList()), Q_ARG(QString, "browsed"),
           Q_ARG(QString, ""), Q_ARG(bool, false));
    // The refusal is still reported, so whoever asked gets an answer: the content is null and
    // failed is true although the slot was given false. The peer id and the path are passed on
    // unchanged. The second call shows the ordinary case.
    EXPECT_EQ(callbacks.browsed, (std::vector<Content>{Content(), peer}));
    EXPECT_EQ(callbacks.browsedFailed, (std::vector<bool>{true, false}));
    EXPECT_EQ(callbacks.browsedTexts[0], "browsed|hidden/");
    EXPECT_TRUE(capture.HasPart("ContentProvider - OnBrowsedTo: internal object matched -> forbidden!"));
}

TEST(Provider, PropertiesReachThePeerTreeAndEveryMirror)
{
    const Content agent = cmstest::AddSystemPeer(cmstest::PeerOf("propagent"));
    // The host names the Agent in its peer list, so the Agent's contents can appear twice in the
    // tree: below the Agent itself and below a mirror node under the host.
    const Content host = cmstest::AddSystemPeer(
        cmstest::PeerOf("prophost", "3.3.0.0", "Manager", false, QStringList{"propagent"}));
    // The network does not know the Agent here: the mirror is made by hand.
    const Content mirror = Child(host, cms::NodeType::Peer, "propagent");
    cmstest::SetFlags(mirror, 0x100);
    // This node and the next have the same path and id below different parents, so one answer has
    // to find both.
    const Content own = Child(Child(agent, cms::NodeType::Folder, "clips"), cms::NodeType::Video, "x1");
    const Content mirrored = Child(Child(mirror, cms::NodeType::Folder, "clips"), cms::NodeType::Video, "x1");

    Callbacks callbacks;
    QStringList arrived;
    const QMetaObject::Connection connection = QObject::connect(
        &Provider(), &ContentProvider::PropertiesArrived, [&](const QString& peer, const QDomElement&) { arrived << peer; });
    // The documents name only a path and an id. The peer they belong to comes from the sender.
    const PeerDescription sender = cmstest::PeerOf("propagent");
    QDomDocument content, peer, unresolved;
    content.setContent(QStringLiteral("<properties type=\"content\" path=\"clips/\" id=\"x1\"/>"));
    peer.setContent(QStringLiteral("<properties type=\"peer\" path=\"clips/\" id=\"x1\"/>"));
    unresolved.setContent(QStringLiteral("<properties type=\"content\" path=\"gone/\" id=\"x1\"/>"));
    Invoke("OnProperties", Q_ARG(PeerDescription, sender), Q_ARG(QDomDocument, content));
    // One answer raises the callback twice, for the Agent's own node first and then for the one
    // below the mirror.
    EXPECT_EQ(callbacks.properties, (std::vector<Content>{own, mirrored}));
    callbacks.properties.clear();
    Invoke("OnProperties", Q_ARG(PeerDescription, sender), Q_ARG(QDomDocument, peer));
    // With type "peer" the properties belong to the Agent's own node; the path and id in the
    // document, which would lead to the clip, are not followed.
    EXPECT_EQ(callbacks.properties, std::vector<Content>{agent});
    callbacks.properties.clear();
    Invoke("OnProperties", Q_ARG(PeerDescription, sender), Q_ARG(QDomDocument, unresolved));
    EXPECT_TRUE(callbacks.properties.empty());
    // The signal is raised for each of the three answers, also for the one whose path leads
    // nowhere and raises no callback.
    EXPECT_EQ(arrived, (QStringList{"propagent", "propagent", "propagent"}));
    QObject::disconnect(connection);
    cmstest::SetFlags(mirror, 0x100);
}

struct HeaderListener : cms::HeaderRequestListener {
    void HeaderReceived(const QString& header, const QString& path, unsigned frame,
                        const QHash<QString, QString>& meta) override
    {
        // The texts are appended, three for each call, while the meta values are replaced. The
        // parameter hides the member of the same name, hence this->meta.
        texts << header << path << QString::number(frame);
        this->meta = meta;
    }
    QStringList texts;
    QHash<QString, QString> meta;
};

TEST(Provider, HeaderAnswersGoToTheirListener)
{
    HeaderListener listener;
    // The controller gets the address of a local object, so the key has to be unregistered before
    // the test ends.
    cms::HeaderRequestListenerController::Register("k", &listener);
    QDomDocument answer;
    answer.setContent(QStringLiteral("<result><parent path=\"a/\"/><object id=\"b\"/><meta name=\"n\" value=\"1\"/>"
                                     "<meta name=\"n\" value=\"2\" options=\"x;y\"/><meta name=\"m\" value=\"3\"/>"
                                     "<header framenr=\"12\" key=\"k\">head</header></result>"));
    Invoke("OnHeaderReceived", Q_ARG(QDomElement, answer.documentElement()));
    // The path is the parent's path joined with the object's id, "a/" and "b".
    EXPECT_EQ(listener.texts, (QStringList{"head", "a/b", "12"}));
    // A later meta of the same name replaces the earlier one, so n is "2" and not "1". Options are
    // stored as an entry of their own under the name with ".options" added.
    EXPECT_EQ(listener.meta, (QHash<QString, QString>{{"n", "2"}, {"n.options", "x;y"}, {"m", "3"}}));
    // Another key: dropped.
    listener.texts.clear();
    // QDomElement is a handle to the shared node, so changing it through a temporary changes the
    // document that is sent again.
    answer.documentElement().firstChildElement("header").setAttribute("key", "other");
    Invoke("OnHeaderReceived", Q_ARG(QDomElement, answer.documentElement()));
    EXPECT_TRUE(listener.texts.isEmpty());
    cms::HeaderRequestListenerController::Unregister("k");
}

// Answers without a document element are logged with the sender and change
// nothing.
TEST(Provider, AnswersWithoutElementIgnored)
{
    const Content peer = cmstest::AddSystemPeer(cmstest::PeerOf("empty"));
    const int children = peer->ChildCount();
    Callbacks callbacks;
    QemLog::Capture capture;
    // All four slots get a document without a root element. Asking it for its element gives a null
    // one, so each slot has to notice that before reading on.
    for (const char* slot : {"OnProperties", "OnNotification", "OnConfig", "OnConversionTypes"})
        Invoke(slot, Q_ARG(PeerDescription, cmstest::PeerOf("empty")), Q_ARG(QDomDocument, QDomDocument()));
    EXPECT_TRUE(callbacks.properties.empty());
    EXPECT_EQ(peer->ChildCount(), children);
    int logged = 0;
    // find gives npos when the text is absent, so the comparison adds 1 for a matching line and 0
    // otherwise. Four matches make one line for each slot.
    for (const std::string& line : capture.CoreTexts())
        logged += line.find("from peer empty holds no XML element; ignored") != std::string::npos;
    EXPECT_EQ(logged, 4);
}

// --- Queries and jobs -----------------------------------------------------------

class Queries : public ::testing::Test {
protected:
    Queries()
    {
        Provider();
        // If the system already has another local peer, that one stays in charge. The tests then
        // use it, which is why expected texts call LocalId instead of naming "local".
        local = cmstest::AddSystemPeer(cmstest::PeerOf("local", "3.3.0.0", "Agent", true));
        if (cmstest::SystemPeers().GetLocalPeer() != local)
            local = cmstest::SystemPeers().GetLocalPeer();
        current = cmstest::AddSystemPeer(cmstest::PeerOf("current", "3.1.1.2"));
        archaic = cmstest::AddSystemPeer(cmstest::PeerOf("archaic", "1.1.0.0"));
    }
    std::string LocalId() const
    {
        cms::DataNodeLocker lock(local.GetNode());
        return local->Info().id.toStdString();
    }
    Content local, current, archaic;
    // Members are built before the constructor's body runs, so recording already covers the adding
    // of the peers. Tests that compare their first Take in full rely on that sending nothing.
    cmstest::SentQueries sent;
    QemLog::Capture capture;
};

TEST_F(Queries, BrowseToAndCheckDir)
{
    // An empty peer id means the local peer. Backslashes become slashes, and the closing slash
    // decides the form: with it the target is asked for as a folder, without it as a content.
    // CheckDir asks for a folder in either case.
    EXPECT_TRUE(Provider().BrowseTo("\\media\\clips\\", ""));
    EXPECT_TRUE(Provider().BrowseTo("media/a\"b<c&d.mxf", "current"));
    EXPECT_TRUE(Provider().CheckDir("media\\x", "current"));
    // Quotes and ampersands stand bare here because the recorder writes attribute values in plain
    // form; the text is for comparison, not for parsing.
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{
                               LocalId() + "|<query type=\"browseto\"><object folder=\"/media/clips/\" "
                                           "key=\"/media/clips/\"></object></query>",
                               "current|<query type=\"browseto\"><object content=\"media/a\"b<c&d.mxf\" "
                               "key=\"media/a\"b<c&d.mxf\"></object></query>",
                               "current|<query type=\"checkdir\"><object folder=\"media/x\" key=\"media/x\"></object>"
                               "</query>",
                           }));
    // Too old or unknown peers: nothing sent.
    cmstest::AddSystemPeer(cmstest::PeerOf("old", "3.1.1.1"));
    cmstest::AddSystemPeer(cmstest::PeerOf("unversioned", ""));
    EXPECT_FALSE(Provider().CheckDir("x", "old"));
    EXPECT_FALSE(Provider().CheckDir("x", "unversioned"));
    EXPECT_FALSE(Provider().BrowseTo("x", "nobody"));
    EXPECT_TRUE(sent.Take().empty());
    EXPECT_TRUE(capture.HasPart("ContentProvider - CheckDir: peer is too old, checkdir query is not supported yet!"));
    EXPECT_TRUE(capture.HasPart("ContentProvider - BrowseTo: peer does not exist. path=\"x\", peerid=nobody"));
}

TEST_F(Queries, RefreshAndListings)
{
    const Content media = Child(current, cms::NodeType::Folder, "m", "Me&dia");
    // A folder gets a refresh query and then both listings. The peer refreshed next gets only the
    // listings, with an empty folder path, and a video is refused without a query.
    EXPECT_TRUE(Provider().Refresh(media));
    EXPECT_TRUE(Provider().Refresh(current));
    EXPECT_FALSE(Provider().Refresh(Child(media, cms::NodeType::Video, "v")));
    EXPECT_EQ(sent.Take(),
              (std::vector<std::string>{
                  "current|<query type=\"refresh\"><object folder=\"Me&dia/\"></object></query>",
                  "current|<query type=\"dir\"><object folder=\"Me&dia/\" limitresultsize=\"1\"></object></query>",
                  "current|<query type=\"content\"><object folder=\"Me&dia/\" limitresultsize=\"1\"></object></query>",
                  "current|<query type=\"dir\"><object folder=\"\" limitresultsize=\"1\"></object></query>",
                  "current|<query type=\"content\"><object folder=\"\" limitresultsize=\"1\"></object></query>",
              }));

    // Virtual contents of peers up to 2.8.0.9 are listed without slashes.
    for (const char* version : {"2.8.0.9", "2.8.0.10"}) {
        const Content peer = cmstest::AddSystemPeer(cmstest::PeerOf(QStringLiteral("v%1").arg(version), version));
        const Content folder = Child(Child(peer, cms::NodeType::Folder, "a", "A"), cms::NodeType::Folder, "b", "B");
        cmstest::SetFlags(folder, cms::NodeFlag::Virtual);
        Provider().RequestContentList(folder);
    }
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{
                               "v2.8.0.9|<query type=\"content\"><object folder=\"AB\" limitresultsize=\"1\"></object>"
                               "</query>",
                               "v2.8.0.10|<query type=\"content\"><object folder=\"A/B/\" limitresultsize=\"1\">"
                               "</object></query>",
                           }));

    Provider().RequestMediaInfo(media, "clip.mxf");
    EXPECT_EQ(sent.Take(), std::vector<std::string>{
                               "current|<query type=\"media\"><object content=\"Me&dia/clip.mxf\"></object></query>"});
}

TEST_F(Queries, ArchaicPeersByIdentifiers)
{
    const Content folder = Child(archaic, cms::NodeType::Folder, "17", "Old");
    cmstest::SetFlags(folder, cms::NodeFlag::Archaic);
    // The queries address the folder by this id. Neither its name "Old" nor a path appears in
    // them, and there is no limitresultsize.
    cmstest::SetAttribute(folder, "FolderId", "17");
    cmstest::SetAttribute(folder, "PeerId", "archaic");
    const Content child = Child(folder, cms::NodeType::Video, "u1");
    std::vector<Content> declared;
    const QMetaObject::Connection connection =
        QObject::connect(&Provider(), &ContentProvider::DeclareState,
                         [&](const MutableContent& c, DataNodeInfo::eState state) {
                             // Other states may be declared along the way; the test is only
                             // interested in children that lose access.
                             if (state == DataNodeInfo::NotAccessible)
                                 declared.push_back(c);
                         });
    EXPECT_TRUE(Provider().Refresh(folder));
    // Refreshing the folder declares its child not accessible. The folder itself is not declared
    // so.
    EXPECT_EQ(declared, std::vector<Content>{child});
    // For an archaic folder the second argument is sent as a uid; for other folders it is joined
    // to the folder's path.
    Provider().RequestMediaInfo(folder, "u1");
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{
                               "archaic|<query type=\"refresh\"><folder id=\"17\"></folder></query>",
                               "archaic|<query type=\"dir\"><folder id=\"17\"></folder></query>",
                               "archaic|<query type=\"content\"><folder id=\"17\"></folder></query>",
                               "archaic|<query type=\"media\"><content uid=\"u1\"></content></query>",
                           }));
    // A folder no longer in the tree by its ids.
    cms::DataRootPool elsewhere;
    // The folder hangs in a separate pool, so the provider cannot find it in its own tree. The
    // refresh gives up before sending the first of its three queries.
    const Content lost = Child(elsewhere.GetBrowseRoot(), cms::NodeType::Folder, "lost");
    cmstest::SetFlags(lost, cms::NodeFlag::Archaic);
    EXPECT_FALSE(Provider().Refresh(lost));
    EXPECT_TRUE(sent.Take().empty());
    EXPECT_TRUE(capture.HasPart("ContentProvider - Refresh - 1.1 compatible mode: Target not resolved."));
    QObject::disconnect(connection);
}

TEST_F(Queries, ServiceStatus)
{
    // The null content and the browse root both stand for everybody: the query goes to "*". A
    // single peer is addressed by its id and gets the additional "required=1".
    EXPECT_TRUE(Provider().RequestServiceStatus(Content(), "k1"));
    EXPECT_TRUE(Provider().RequestServiceStatus(Provider().GetBrowseRoot(), "k2"));
    EXPECT_TRUE(Provider().RequestServiceStatus(current, "k3"));
    const Content offline = cmstest::AddSystemPeer(cmstest::PeerOf("gone"));
    cmstest::SetFlags(offline, cms::NodeFlag::Offline);
    // An offline peer and a node that is no peer are both refused; neither k4 nor k5 appears in
    // the record.
    EXPECT_FALSE(Provider().RequestServiceStatus(offline, "k4"));
    EXPECT_FALSE(Provider().RequestServiceStatus(Child(current, cms::NodeType::Folder, "f"), "k5"));
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{
                               "*|<query key=\"k1\" type=\"omek\"></query>",
                               "*|<query key=\"k2\" type=\"omek\"></query>",
                               "current|<query additional=\"required=1\" key=\"k3\" type=\"omek\"></query>",
                           }));
}

TEST_F(Queries, JobDocuments)
{
    QDomDocument description;
    // Describes a clip by both path and uid, so that one description serves both modes. The range
    // includes both ends: 10 to 109 gives start="10" and len="100".
    ASSERT_TRUE(description.setContent(QStringLiteral(
        "<CONTENT TYPE=\"video\" BASE=\"content\" PATH=\"a&amp;b/c&quot;d&lt;e.mxf\" PEERID=\"p\">"
        "<FOLDERID></FOLDERID><UID>u9</UID><RANGE START=\"10\" END=\"109\"/></CONTENT>")));
    const QDomElement e = description.documentElement();
    // Pasted into a document as plain text, this value would end its own attribute and begin
    // another one called runasuser. Properly escaped, it stays one value.
    const QString evil = QStringLiteral("x\" runasuser=\"root<&");
    // Copy and move get different values, so the table below would reveal a mix-up of the two
    // settings.
    ConfigStoreDefrag("1", "0");
    // The meaning of the two text arguments depends on the type: a peer and a target folder for
    // copy and move, a new name and a start for rename. idMode names the source by uid instead of
    // by path, turns the target into a folder id, and makes a rename use a template. The range
    // appears only for the move and the delete by uid.
    const struct {
        int type;
        const char* peerOrName;
        const char* folderOrStart;
        bool idMode;
        std::string expected;
    } cases[] = {
        {1, "peer2", "dest/", false,
         "<job type=\"copy\"><src content=\"a&b/c\"d<e.mxf\" groupid=\"g\" peerid=\"peer2\"></src>"
         "<dest defrag=\"1\" folder=\"dest/\"></dest></job>"},
        {2, "peer2", "42", true,
         "<job type=\"move\"><src len=\"100\" start=\"10\" uid=\"u9\"></src>"
         "<dest defrag=\"0\" folderid=\"42\" peerid=\"peer2\"></dest></job>"},
        {3, "new\"name<&", "5", false,
         "<job type=\"rename\"><src content=\"a&b/c\"d<e.mxf\" newname=\"new\"name<&\" start=\"5\"></src></job>"},
        {3, "tmpl", "5", true, "<job type=\"rename\"><src startframe=\"5\" template=\"tmpl\" uid=\"u9\"></src></job>"},
        {5, "", "", true, "<job type=\"delete\"><src len=\"100\" start=\"10\" uid=\"u9\"></src></job>"},
        {6, "", "", true, "<job type=\"scan\"><src uid=\"u9\"></src></job>"},
        {6, "", "", false, "<job type=\"scan\"><src content=\"a&b/c\"d<e.mxf\"></src></job>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(cmstest::Canonical(ContentProvider::BuildJobDocument(e, c.type, c.peerOrName, c.folderOrStart, "g",
                                                                      c.idMode, false)),
                  c.expected);
    }
    // Types 4 and 7 have no job document; the result is an empty string.
    EXPECT_TRUE(ContentProvider::BuildJobDocument(e, 4, "p", "f", "g", false, false).isEmpty());
    EXPECT_TRUE(ContentProvider::BuildJobDocument(e, 7, "p", "f", "g", false, false).isEmpty());

    // A folder's rename has no start; values holding quotes add no attribute.
    QDomDocument folder;
    folder.setContent(QStringLiteral("<CONTENT TYPE=\"folder\" BASE=\"folder\" PATH=\"f/\"/>"));
    QDomDocument renamed;
    // Parsing the result again and counting attributes proves more than comparing text would,
    // since the plain form used above does not show whether quotes were escaped.
    ASSERT_TRUE(renamed.setContent(ContentProvider::BuildJobDocument(folder.documentElement(), 3, evil, "1", "",
                                                                     false, false)));
    const QDomElement src = renamed.documentElement().firstChildElement("src");
    // These two are newname and folder. The "1" passed as start is left out because the source is
    // a folder.
    EXPECT_EQ(src.attributes().count(), 2);
    EXPECT_EQ(src.attribute("newname"), evil);
    EXPECT_EQ(src.attribute("folder"), "f/");

    // Run as another user: the values as given, nothing more.
    ASSERT_TRUE(cms::ProcessImpersonation().SetRunAs(evil, QStringLiteral("p\"w<&")));
    const QString job = ContentProvider::BuildJobDocument(folder.documentElement(), 5, "", "", "", false, true);
    QDomDocument parsed;
    ASSERT_TRUE(parsed.setContent(job));
    // The three are type, runasuser and runaspass. They appear because the last argument is true;
    // the jobs built above with false carry no user.
    EXPECT_EQ(parsed.documentElement().attributes().count(), 3);
    EXPECT_EQ(parsed.documentElement().attribute("runasuser"), evil);
    EXPECT_EQ(parsed.documentElement().attribute("runaspass"), "p\"w<&");
    // The run-as user is held for the whole process, so it is removed again before other tests
    // build jobs.
    ASSERT_TRUE(cms::ProcessImpersonation().SetRunAs(QString(), QString()));
}

TEST_F(Queries, RescanGoesToThePeerOfTheContent)
{
    const Content clip = Child(Child(current, cms::NodeType::Folder, "m", "Media"), cms::NodeType::Video, "c", "a&b.mxf");
    cmstest::SetAttribute(clip, "PeerId", "current");
    EXPECT_TRUE(Provider().RescanContent(clip));
    EXPECT_FALSE(Provider().RescanContent(Content()));
    // A content of no known peer: no job to an empty peer id.
    cms::DataRootPool elsewhere;
    // The separate pool's root has no PeerId, so Child sets none on the clip and there is no peer
    // to address.
    EXPECT_FALSE(Provider().RescanContent(Child(elsewhere.GetBrowseRoot(), cms::NodeType::Video, "loose")));
    // Only the first call sent a job. It names the clip by its path below the peer, not by its id
    // "c".
    EXPECT_EQ(sent.Take(),
              std::vector<std::string>{"current|<job type=\"scan\"><src content=\"Media/a&b.mxf\"></src></job>"});
}

}  // namespace
