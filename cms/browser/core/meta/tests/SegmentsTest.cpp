#include "testing/cms/TreeFixture.h"

#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/meta/Markers.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using namespace cmstest;
using cms::SegmentBunchPtr;
using cms::SegmentHandler;

namespace {

QDomElement Segments(QDomDocument& doc, const QString& xml)
{
    EXPECT_TRUE(doc.setContent("<object>" + xml + "</object>"));
    return doc.documentElement().firstChildElement();
}

struct Observer : cms::SegmentObserver {
    void OnUpdatedSegmentFor(const cms::Content&, const SegmentBunchPtr&) override {}
};

class SegmentsTest : public TreeTest {
protected:
    SegmentsTest()
    {
        SetAttribute(video, "PeerId", "p1");
        SetAttribute(video, "FrameRate", "25");
        SetAttribute(video, "FilmGauge", "16mm");
        sendConnection = QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery,
                                          [this](const QString& peerId, const QDomDocument& doc) {
                                              sent.push_back({peerId, doc.toString(-1)});
                                          });
        QObject::connect(&handler, &SegmentHandler::UpdatedSegmentBunch,
                         [this](const cms::Content&, const SegmentBunchPtr& bunch) { bunches.push_back(bunch); });
    }
    ~SegmentsTest() override { QObject::disconnect(sendConnection); }

    void Answer(const cms::Content& content)
    {
        QDomDocument doc;
        handler.HandleSegmentResult("p1", Segments(doc, "<segment framestart=\"0\" frameend=\"9\"/>"), content);
    }

    std::vector<std::pair<QString, QString>> sent;
    std::vector<SegmentBunchPtr> bunches;
    QMetaObject::Connection sendConnection;
    SegmentHandler handler;
};

}  // namespace

TEST_F(SegmentsTest, ParsesTimecodesAndKeycodes)
{
    struct Case { const char* rate; int code; };
    for (const Case& c : {Case{"23.976", 23976}, Case{"59.94", 59940}, Case{"25", 25000}, Case{"", 0},
                          Case{"x", 0}}) {
        SetAttribute(video, "FrameRate", c.rate);
        QDomDocument doc;
        const SegmentBunchPtr bunch = SegmentHandler::ParseSegmentBunch(Segments(doc, "<segment/>"), nullptr, video);
        ASSERT_TRUE(bunch);
        EXPECT_EQ(bunch->FrameRate(), c.code) << c.rate;
    }

    SetAttribute(video, "FrameRate", "25");
    QDomDocument doc;
    const SegmentBunchPtr bunch = SegmentHandler::ParseSegmentBunch(
        Segments(doc, "<segment framestart=\"10\" frameend=\"x\" tcstart=\"1000000\" tcend=\"1000000\" "
                      "kcstart=\"KU 22 2345 0001+07\" kcend=\"other\"/>"
                      "<marker/><segment tcstart=\"\" kcstart=\"KU 22 ab\"/>"),
        nullptr, video);
    ASSERT_TRUE(bunch);
    ASSERT_EQ(bunch->Segments().size(), 2);
    const cms::Segment& first = bunch->Segments()[0];
    EXPECT_EQ(first.frameStart, 10u);
    EXPECT_EQ(first.frameEnd, 0u);
    EXPECT_TRUE(first.timecodeEndEqualsStart);
    EXPECT_FALSE(first.keycodeEndEqualsStart);
    ASSERT_TRUE(first.hasTimecode);
    EXPECT_EQ(first.timecode.FrameCount(), 90000);
    EXPECT_EQ(first.timecode.Hours(), 1);
    ASSERT_TRUE(first.hasKeycode);
    EXPECT_EQ(first.keycodePart1, "KU");
    EXPECT_EQ(first.keycodePart2, "22");
    EXPECT_EQ(first.keycodePart3, "2345");
    EXPECT_EQ(first.keycodeCount, 1);
    EXPECT_EQ(first.keycodeOffset, 7);
    EXPECT_EQ(first.filmGaugeCode, 3);
    EXPECT_EQ(first.keycodeFrame, 27);
    const cms::Segment& second = bunch->Segments()[1];
    EXPECT_FALSE(second.timecodeEndEqualsStart);
    EXPECT_FALSE(second.hasKeycode);

    // The keycode example: count 2345, offset 7 on 16 mm and 35 mm 4-perf.
    for (const auto& gauge : {std::make_pair("16mm", 46907), std::make_pair("35mm4p", 37527)}) {
        SetAttribute(video, "FilmGauge", gauge.first);
        QDomDocument d;
        const SegmentBunchPtr b =
            SegmentHandler::ParseSegmentBunch(Segments(d, "<segment kcstart=\"KU 22 0001 2345+07\"/>"), nullptr, video);
        ASSERT_TRUE(b && b->Segments().size() == 1);
        EXPECT_EQ(b->Segments()[0].keycodePart3, "0001");
        EXPECT_EQ(b->Segments()[0].keycodeFrame, gauge.second) << gauge.first;
    }

    QDomDocument wrong;
    EXPECT_FALSE(SegmentHandler::ParseSegmentBunch(Segments(wrong, "<segments/>"), nullptr, video));
}

TEST_F(SegmentsTest, QueriesAnswersAndRefresh)
{
    Observer observer;
    handler.RequestSegmentBunch(video, &observer);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "p1");
    EXPECT_TRUE(sent[0].second.contains("type=\"segment\""));
    EXPECT_TRUE(sent[0].second.contains("Folder1/Folder2/Clip.mxf"));

    // Two requests of one observer while a query is outstanding: the second
    // replaces the first.
    const cms::Content other = folder2->CreateChild(Info(cms::NodeType::Video, "v2", "Other.mxf"));
    SetAttribute(other, "PeerId", "p1");
    const cms::Content third = folder2->CreateChild(Info(cms::NodeType::Video, "v3", "Third.mxf"));
    SetAttribute(third, "PeerId", "p1");
    handler.RequestSegmentBunch(other, &observer);
    handler.RequestSegmentBunch(third, &observer);
    handler.RequestSegmentBunch(video, &observer);  // the one in flight: refused
    EXPECT_EQ(sent.size(), 1u);

    cms::ContentProvider::Instance().mPeerOnline.Emit(peer);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(capture.HasPart("Segment pipe for peer=\"peer one\" is running again..."));

    Answer(video);
    ASSERT_EQ(bunches.size(), 1u);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[2].second.contains("Third.mxf"));
    Answer(third);
    ASSERT_EQ(bunches.size(), 2u);
    EXPECT_EQ(sent.size(), 3u);
    bunches.erase(bunches.begin() + 1);  // the third item's bunch is released

    // A held bunch is refreshed on update; a released one is not.
    emit cms::ContentProvider::Instance().UpdatedContent(video);
    ASSERT_EQ(sent.size(), 4u);
    Answer(video);
    ASSERT_EQ(bunches.size(), 2u);
    bunches.clear();
    emit cms::ContentProvider::Instance().UpdatedContent(video);
    EXPECT_EQ(sent.size(), 4u);

    // An answer for another item drops the waiting request silently.
    handler.RequestSegmentBunch(video, &observer);
    ASSERT_EQ(sent.size(), 5u);
    Answer(other);
    EXPECT_TRUE(bunches.empty());
    handler.Pump("nobody");
    EXPECT_TRUE(capture.HasPart("SegmentHandler - Pump: No queue for peer with id=nobody"));
}

TEST_F(SegmentsTest, BunchOutlivesItsHandler)
{
    SegmentBunchPtr kept;
    {
        SegmentHandler shortLived;
        QDomDocument doc;
        kept = SegmentHandler::ParseSegmentBunch(Segments(doc, "<segment/>"), &shortLived, video);
    }
    kept.reset();  // must not call into the destroyed handler
    SUCCEED();
}
