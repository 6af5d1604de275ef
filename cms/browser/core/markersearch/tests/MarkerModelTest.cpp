// The marker search model: its columns, the sort by several sections, and
// the answers it takes; checked by Qt's model tester throughout.
#include "testing/cms/MetaFixture.h"

#include "cms/browser/core/markersearch/MarkerModel.h"

#include <QAbstractItemModelTester>

namespace {

using cms::MarkerModel;
using Content = cms::Content;  // the name in the slot's signature
using Sections = QemCore::SortedSectionsList;

// Hits are built with Hit(), sent through the model's private slots with Deliver(), and read back
// as column texts or marker uuids. The model tester watches each reset on the way.
class MarkerSearch : public cmstest::MetaFixture {
protected:
    void SetUp() override
    {
        StartPeer();
        clip = Clip("c", "Clip.mxf");
        {
            cms::DataNodeLocker lock(clip.GetNode());
            clip->Attributes().insert("FileName", "Clip.mxf");
            // Together with 25 fps this puts the clip's first frame at frame 90000, the base of
            // the timecodes expected below.
            clip->Attributes().insert("FirstTc", "01:00:00:00");
            clip->Attributes().insert("FrameRate", "25");
        }
        // Must come before any delivery, since the model rejects answers while it has no peer.
        model.SetSearch(peer, media);
    }
    // All hits share one clip, so only the uuid tells them apart. Two hits with the same uuid
    // would count as the same pair and sort by the first one's values.
    cms::MarkerContentPair Hit(const QString& uuid, const QString& scene, const QString& take = QString())
    {
        auto marker = std::make_shared<cms::TakeMarker>(uuid, 0, false);
        cms::Marker::Meta meta{{"Scene", scene}};
        if (!take.isNull())
            meta.insert("Take", take);
        marker->SetMeta(meta);
        return {clip, marker};
    }
    // The slots are private, so they are invoked by name through the meta-object. The finish call
    // is always sent, because received hits become rows only then.
    void Deliver(const cms::MarkerContentPairList& hits, const QString& key = MarkerModel::kRequestKey)
    {
        QMetaObject::invokeMethod(&model, "OnReceiveMarkerSearch", Q_ARG(cms::Content, peer),
                                  Q_ARG(cms::Content, media), Q_ARG(cms::MarkerContentPairList, hits),
                                  Q_ARG(QString, key));
        Finish(peer, media);
    }
    void Finish(const cms::Content& p, const cms::Content& root)
    {
        // The type name given to Q_ARG must match the slot's signature as text. This slot is
        // declared with plain Content, the other one with cms::Content.
        QMetaObject::invokeMethod(&model, "OnSearchFinished", Q_ARG(Content, p), Q_ARG(Content, root));
    }
    QStringList Column(int column, int role = Qt::DisplayRole) const
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values << model.data(model.index(row, column), role).toString();
        return values;
    }
    QStringList Uuids() const
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values << model.HitAt(row).marker->GetUuid();
        return values;
    }

    cms::Content clip;
    MarkerModel model;
    // Declared after the model, so it is constructed on a finished model and destroyed before it.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(MarkerSearch, SortsBySections)
{
    Deliver({Hit("a", "10"), Hit("b", "9"), Hit("c", "9a")});
    EXPECT_EQ(Uuids(), (QStringList{"a", "b", "c"}));  // no sections: received order
    model.OnSortedSectionsChanged(Sections{{3, Qt::AscendingOrder}});
    // As plain text "10" would come before "9". As numbers they swap, and "9a", which is no
    // number, follows them.
    EXPECT_EQ(Column(3), (QStringList{"9", "10", "9a"}));
    model.OnSortedSectionsChanged(Sections{{3, Qt::DescendingOrder}});
    // Descending order reverses the kinds as well, so the text now comes before the numbers.
    EXPECT_EQ(Column(3), (QStringList{"9a", "10", "9"}));

    // Numbers before texts: a total order, whatever the received order.
    Deliver({Hit("a", "2a"), Hit("b", "10"), Hit("c", "9"), Hit("d", QString())});
    model.OnSortedSectionsChanged(Sections{{3, Qt::AscendingOrder}});
    // The null scene counts as an empty text rather than as no value, so it lands after the
    // numbers and before "2a".
    EXPECT_EQ(Column(3), (QStringList{"9", "10", "", "2a"}));

    // Scene ascending, within a scene take descending; kept over a rebuild.
    const cms::MarkerContentPairList hits{Hit("a", "2", "1"), Hit("b", "1", "1"), Hit("c", "2", "3"),
                                          Hit("d", "1", "2")};
    Deliver(hits);
    model.OnSortedSectionsChanged(Sections{{3, Qt::AscendingOrder}, {4, Qt::DescendingOrder}});
    // Scene 1 holds b with take 1 and d with take 2, so d leads; scene 2 likewise puts c with take
    // 3 before a with take 1.
    EXPECT_EQ(Uuids(), (QStringList{"d", "b", "c", "a"}));
    Deliver(hits);
    EXPECT_EQ(Uuids(), (QStringList{"d", "b", "c", "a"}));
}

TEST_F(MarkerSearch, ColumnsAndForeignAnswers)
{
    cms::MarkerContentPair circled = Hit("a", "1");
    // Replaces the marker made by Hit() with one that has a range of 25 frames, from 10 up to but
    // not including 35.
    auto marker = std::make_shared<cms::TakeMarker>("a", 10, false);
    marker->SetMeta({{"ShootDate", "20240131"}, {"CircleTake", "1"}});
    marker->SetIn(10);
    marker->SetOut(35);
    circled.marker = marker;
    cms::MarkerContentPair zero = Hit("b", "1");
    zero.marker->SetMeta({{"CircleTake", "0"}, {"ShootDate", "20231201"}});
    Deliver({circled, zero, Hit("c", "1")});
    EXPECT_EQ(Column(6), (QStringList{"2024-01-31", "2023-12-01", ""}));
    EXPECT_EQ(Column(6, Qt::UserRole), (QStringList{"20240131", "20231201", ""}));
    EXPECT_EQ(Column(11), (QStringList{"Yes", "No", "No"}));
    EXPECT_EQ(Column(0)[0], "Clip.mxf");
    EXPECT_EQ(Column(2)[0], "V");
    EXPECT_EQ(model.data(model.index(0, 12)).toString(), "01:00:00:10");
    // The last frame inside the marker is 90000 + 34, which is one second and nine frames after
    // the start.
    EXPECT_EQ(model.data(model.index(0, 13)).toString(), "01:00:01:09");
    EXPECT_EQ(model.data(model.index(0, 14)).toString(), "00:00:01:00");
    EXPECT_FALSE(model.data(model.index(0, 3), Qt::ToolTipRole).isValid());
    model.OnSortedSectionsChanged(Sections{{6, Qt::AscendingOrder}});
    // Sorting uses the stored dates: c has none and comes first, then December 2023, then January
    // 2024.
    EXPECT_EQ(Uuids(), (QStringList{"c", "b", "a"}));

    // Another request's key, another peer or search root: nothing changes.
    const cms::MarkerContentPairList other{Hit("x", "5")};
    // Deliver still sends a finish for the model's own search, so the model rebuilds here, but
    // from the hits it already had.
    Deliver(other, "ShootDayModelRequest");
    const cms::Content stranger = cmstest::AddSystemPeer(cmstest::PeerOf(peerId + "-other"));
    QMetaObject::invokeMethod(&model, "OnReceiveMarkerSearch", Q_ARG(cms::Content, stranger),
                              Q_ARG(cms::Content, media), Q_ARG(cms::MarkerContentPairList, other),
                              Q_ARG(QString, QString(MarkerModel::kRequestKey)));
    QMetaObject::invokeMethod(&model, "OnReceiveMarkerSearch", Q_ARG(cms::Content, peer), Q_ARG(cms::Content, clip),
                              Q_ARG(cms::MarkerContentPairList, other),
                              Q_ARG(QString, QString(MarkerModel::kRequestKey)));
    // This finish is accepted. Had one of the rejected answers been stored, its single hit would
    // now replace the three rows.
    Finish(peer, media);
    Finish(stranger, media);
    EXPECT_EQ(Uuids(), (QStringList{"c", "b", "a"}));

    // A row whose content is not resolved shows nothing.
    {
        cms::DataNodeLocker lock(clip.GetNode());
        // Only the state changes; the row remains and its values become invalid.
        clip->SetState(cms::DataNodeInfo::Busy);
    }
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
    {
        cms::DataNodeLocker lock(clip.GetNode());
        clip->SetState(cms::DataNodeInfo::Accessible);
    }
}

}  // namespace

namespace {

TEST_F(MarkerSearch, ShootDays)
{
    cms::ShootDayModel days;
    QAbstractItemModelTester dayTester(&days, QAbstractItemModelTester::FailureReportingMode::Fatal);
    days.SetPeer(peer);
    // Sends the same two days each time, so the cases below differ only in sender, subject and
    // key.
    const auto deliver = [&](const cms::Content& from, const QString& what, const QString& key) {
        QMetaObject::invokeMethod(&days, "ReceiveResult", Q_ARG(cms::Content, from), Q_ARG(QString, what),
                                  Q_ARG(QStringList, (QStringList{"20240101", "20240102"})), Q_ARG(QString, key));
    };
    // Each of these three calls has exactly one wrong argument: the subject, then the key, then
    // the sender. An empty list afterwards shows that each condition is checked on its own.
    deliver(peer, "Scene", cms::ShootDayModel::kRequestKey);
    deliver(peer, "ShootDate", MarkerModel::kRequestKey);
    deliver(media, "ShootDate", cms::ShootDayModel::kRequestKey);  // no peer node
    EXPECT_EQ(days.rowCount(), 0);
    deliver(peer, "ShootDate", cms::ShootDayModel::kRequestKey);
    ASSERT_EQ(days.rowCount(), 2);
    EXPECT_EQ(days.data(days.index(1, 0)).toString(), "20240102");
}

}  // namespace
