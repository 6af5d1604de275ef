// Markers: the marker answer read into a bunch, the marker query, the
// controller that keeps one content's markers; and the metadata display
// names that the start-up fills.
#include "testing/cms/MetaFixture.h"

#include "cms/browser/core/meta/MetadataDisplayNames.h"

namespace {

using cms::MarkerBunch;

// The names are filled while the system starts; filling them again must neither add nor lose
// entries.
TEST(MetadataDisplayNames, FilledOnceAtStartUp)
{
    CMSystem::GetPeerManager();
    // A reference to the shared table, so the later size check sees what the repeated calls did to
    // it.
    const QHash<QString, QString>& names = cms::MetadataDisplayNames();
    EXPECT_EQ(names.size(), 155);
    CMSystem::Init(false);
    cms::FillMetadataDisplayNames();
    EXPECT_EQ(names.size(), 155);
    // Several keys may share one display name, so a name cannot be turned back into its key.
    EXPECT_EQ(names.value("Path"), "File Path");
    EXPECT_EQ(names.value("FilePath"), "File Path");
    EXPECT_EQ(names.value("dpx.image.channels.integer"), "Channels");
    EXPECT_EQ(names.value("dpx.image.channels.uint32"), "Channels");
    EXPECT_EQ(names.value("r3d.frame.timecode_start.timecode"), "Start Timecode");
    EXPECT_EQ(names.value(".group.imagechannel-0"), "Image Channel 0");
}

// Covers reading markers from XML, where bad or absent numbers become 0, and the metadata that a
// single marker carries.
TEST(MarkerAnswer, Parsing)
{
    // Only "1" makes a bunch editable; "true" does not. Markers are kept by position, so of a and
    // b at 7 the later b remains, and c at 2 comes first. In the last row -4 and "no" both read as
    // 0, and the marker of the second object is missing because only the first object is read.
    const struct {
        const char* xml;
        bool editable;
        const char* markers;  // pos:in:out:uuid, in position order
    } cases[] = {
        {"<result editable=\"1\"><object><marker uuid=\"a\" pos=\"25\"/></object></result>", true, "25:0:0:a"},
        {"<result editable=\"true\"><object><marker uuid=\"a\" pos=\"5\" in=\"3\" out=\"9\"/></object></result>",
         false, "5:3:9:a"},
        {"<result><object><marker uuid=\"a\" pos=\"7\"/><marker uuid=\"b\" pos=\"7\"/><marker uuid=\"c\" pos=\"2\"/>"
         "</object></result>",
         false, "2:0:0:c 7:0:0:b"},
        {"<result editable=\"1\"/>", true, ""},
        {"<result><object><marker uuid=\"x\" pos=\"-4\" in=\"no\"/></object><object><marker pos=\"1\"/></object>"
         "</result>",
         false, "0:0:0:x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto bunch = MarkerBunch::FromElement(cmstest::Xml(c.xml).documentElement(), cms::Content());
        ASSERT_TRUE(bunch);
        EXPECT_EQ(bunch->IsEditable(), c.editable);
        QStringList got;
        for (const auto& m : bunch->GetMarkers())
            got << QStringLiteral("%1:%2:%3:%4").arg(m->GetPosition()).arg(m->GetIn()).arg(m->GetOut()).arg(m->GetUuid());
        EXPECT_EQ(got.join(' ').toStdString(), c.markers);
    }
    const auto marker = cms::TakeMarker::FromElement(
        cmstest::Xml("<marker pos=\"1\"><meta name=\"Scene\" value=\"1\"/><meta name=\"Scene\" value=\"2\"/>"
                     "<meta name=\"Take\"/></marker>")
            .documentElement(),
        true);
    ASSERT_TRUE(marker);
    // When a name occurs twice, the later value wins.
    EXPECT_EQ(marker->GetMeta("Scene"), "2");
    // The entry is there without a value, so the default is not used; it applies only to a name
    // that is absent, as on the next line.
    EXPECT_EQ(marker->GetMeta("Take", "none"), "");
    EXPECT_EQ(marker->GetMeta("Roll", "none"), "none");
    EXPECT_FALSE(cms::TakeMarker::FromElement(QDomElement(), true));
    // A null element gives no marker at all, but it does give a bunch, one that cannot be edited.
    // Callers of the two functions have to expect different results.
    EXPECT_FALSE(MarkerBunch::FromElement(QDomElement(), cms::Content())->IsEditable());
    // A fresh marker spans one frame.
    const cms::Marker plain("u", 9, false);
    // The constructor derives the range from the position, 9 to 10, whereas a marker read from XML
    // without a range has 0 for both ends.
    EXPECT_EQ(plain.GetIn(), 9u);
    EXPECT_EQ(plain.GetOut(), 10u);
}

// Counts the clear calls and keeps the bunches received, so the test can tell a reset from an
// answer.
class Listener : public cms::MarkerListener {
public:
    void OnMarkersCleared() override { ++cleared; }
    void OnMarkersReceived(const cms::MarkerBunchPtr& m) override { received.push_back(m); }
    int cleared = 0;
    std::vector<cms::MarkerBunchPtr> received;
};

// Adds a record of the queries sent to the fixture's peer and media folder.
class Markers : public cmstest::MetaFixture {
protected:
    cmstest::SentQueries sent;
};

// First the delegate's queries are checked on their own, then a controller that sends one and
// picks its answer out of those reported.
TEST_F(Markers, QueryAndController)
{
    StartPeer();
    const cms::Content clip = Clip("c", "Clip.mxf");
    cms::MarkerDelegate& delegate = CMSystem::GetMarkerDelegate();
    // Drops what the set-up has sent, so the next Take() returns only the queries made here.
    sent.Take();
    // A folder path goes as "folder", any other as "content"; no peer id, a
    // node that is neither content nor folder: nothing is sent.
    delegate.QueryRaw(peerId, "/Media/", "k");
    delegate.QueryRaw(peerId, "/Media/a.mxf", "k");
    delegate.QueryRaw("", "/Media/a.mxf", "k");
    delegate.Query(peer, "k");
    const std::string id = peerId.toStdString();
    // Comparing the whole list also shows that the last two calls sent nothing. The trailing slash
    // is what makes the first path a folder.
    EXPECT_EQ(sent.Take(), (std::vector<std::string>{
                               id + "|<query key=\"k\" type=\"marker\"><object folder=\"/Media/\"></object></query>",
                               id + "|<query key=\"k\" type=\"marker\"><object content=\"/Media/a.mxf\"></object></query>",
                           }));
    EXPECT_TRUE(capture.HasPart("MarkerDelegate::Query(): invalid peer id!"));
    EXPECT_TRUE(capture.HasPart("MarkerDelegate::Query(): invalid content object!"));

    cms::MarkerController controller;
    Listener listener;
    controller.AddListener(&listener);
    // The bunch returned is empty, not null: the markers arrive later through the delegate, and
    // until then callers can use the result without a check.
    const cms::MarkerBunchPtr empty = controller.SetContent(clip);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->GetMarkers().isEmpty());
    EXPECT_EQ(listener.cleared, 1);
    const std::vector<std::string> query = sent.Take();
    ASSERT_EQ(query.size(), 1u);
    // The controller's key ends the key of the query, after a separator, so an answer can be
    // traced to the controller that asked.
    EXPECT_NE(query[0].find(" --///-- " + controller.GetKey().toStdString() + "\""), std::string::npos) << query[0];

    const QDomElement answer =
        cmstest::Xml("<result type=\"marker\" editable=\"1\"><object><marker uuid=\"u\" pos=\"4\"/></object></result>")
            .documentElement();
    // Another controller's key, another content: ignored.
    delegate.EmitReceived(peerId, "/Media/Clip.mxf", controller.GetKey() + "0", clip, answer);
    delegate.EmitReceived(peerId, "/Media/Clip.mxf", controller.GetKey(), media, answer);
    EXPECT_TRUE(listener.received.empty());
    delegate.EmitReceived(peerId, "/Media/Clip.mxf", controller.GetKey(), clip, answer);
    ASSERT_EQ(listener.received.size(), 1u);
    // The controller's own bunch is replaced as well, not just handed to the listener.
    EXPECT_EQ(controller.GetMarkers()->GetMarkers().size(), 1);
    EXPECT_TRUE(controller.GetMarkers()->IsEditable());

    // The null content: cleared, no query, later answers ignored.
    controller.SetContent(cms::Content());
    EXPECT_EQ(listener.cleared, 2);
    EXPECT_TRUE(sent.Take().empty());
    EXPECT_TRUE(controller.GetContent().IsNull());
    // Key and content would both match here, as the controller's content is null too; the answer
    // must still be dropped.
    delegate.EmitReceived(peerId, "/Media/Clip.mxf", controller.GetKey(), cms::Content(), answer);
    EXPECT_EQ(listener.received.size(), 1u);
    EXPECT_TRUE(controller.GetMarkers()->GetMarkers().isEmpty());
}

}  // namespace
