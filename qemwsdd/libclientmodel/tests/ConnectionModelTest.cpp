// The connection model: rows in URL order, channel rows made and merged,
// goodbyes, static rows, bounds, and the exact order of the model's signals
// and row notifications. Every model is watched by QAbstractItemModelTester.
#include "qemwsdd/libclientmodel/ConnectionModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMimeData>

#include <memory>
#include <string>
#include <vector>

namespace {

using QemWsdd::ConnectionModel;
using QemWsdd::TypeList;
using QemWsdd::WebServiceInfo;
using QemWsdd::WebServiceInfoPtr;

// Global because a Qt message handler is a plain function and cannot carry the fixture with it.
std::vector<std::string> gModelWarnings;

// Keeps warnings and worse; debug and info messages are dropped so that they cannot fail a test.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        gModelWarnings.push_back(text.toStdString());
}

std::string Name(const WebServiceInfo& service)
{
    return QemWsdd::QemTypesMaster::GetServiceName(service.GetTypeList()) + "@" +
           service.GetFirstXAddress().toStdString();
}

// A discovered service; the description name keeps its address unchanged.
WebServiceInfoPtr Service(const std::string& name, const std::string& url, TypeList extra = {},
                          const std::string& endpoint = "")
{
    // The derived endpoint depends on name and URL alone. Two calls with the same pair thus give
    // equal but separate records, which is how the tests imitate a later change or goodbye of a
    // service.
    TypeList types = {"service_name__" + name, "description_name__" + name + "_desc"};
    types.insert(types.end(), extra.begin(), extra.end());
    return std::make_shared<WebServiceInfo>((endpoint.empty() ? "urn:" + name + url : endpoint).c_str(), types,
                                            url.c_str());
}

// Records what the model emits, its own signals and Qt's row notifications alike, in one list, so
// that a test can compare their order across both kinds.
class Model : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is shared by the tests of this program, so leftovers of an earlier one must go.
        gModelWarnings.clear();
        // Installed before the tester is created, because the tester starts checking in its
        // constructor.
        mPrevious = qInstallMessageHandler(CollectWarnings);
        // Warning mode reports a breach as a message instead of ending the program. The handler
        // collects it and TearDown turns it into a failure of the test concerned.
        mTester = std::make_unique<QAbstractItemModelTester>(
            &mModel, QAbstractItemModelTester::FailureReportingMode::Warning);
        QObject::connect(&mModel, &ConnectionModel::SignalServiceAdded,
                         [this](const WebServiceInfo& s) { mEvents.push_back("added " + Name(s)); });
        QObject::connect(&mModel, &ConnectionModel::SignalServiceRemoved,
                         [this](const WebServiceInfo& s) { mEvents.push_back("removed " + Name(s)); });
        QObject::connect(&mModel, &ConnectionModel::SignalServiceChanged,
                         [this](const WebServiceInfo& before, const WebServiceInfo& after) {
                             mEvents.push_back("changed " + Name(before) + " -> " + Name(after));
                             // Copies the old state. Channel rows are altered in place, so this
                             // copy is the one place where a test can still see what a row held
                             // before.
                             mBefore.push_back(before);
                         });
        // The first row is enough here, since the model inserts and removes single rows.
        QObject::connect(&mModel, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int) {
            mEvents.push_back("insert " + std::to_string(first));
        });
        QObject::connect(&mModel, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int) {
            mEvents.push_back("remove " + std::to_string(first));
        });
        QObject::connect(&mModel, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             mEvents.push_back("data " + std::to_string(from.row()) + "-" + std::to_string(to.row()));
                         });
        QObject::connect(&mModel, &QAbstractItemModel::modelReset, [this] { mEvents.push_back("reset"); });
    }

    // Ends the watching and fails the test if the tester had complaints.
    void TearDown() override
    {
        // The tester goes while the collecting handler is still installed, so nothing of its
        // output escapes the check below.
        mTester.reset();
        qInstallMessageHandler(mPrevious);
        // The text after << is evaluated on failure alone, so front() is not called on an empty
        // list.
        EXPECT_TRUE(gModelWarnings.empty()) << gModelWarnings.front();
    }

    // Reads the rows back through the model's public interface, in row order.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < mModel.rowCount(); ++i)
            rows.push_back(Name(*mModel.GetService(i)));
        return rows;
    }

    // Hands over the events so far and starts a new recording. It empties mBefore too, so a test
    // that needs the earlier states must look at them first.
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        events.swap(mEvents);
        mBefore.clear();
        return events;
    }

    ConnectionModel mModel;
    std::unique_ptr<QAbstractItemModelTester> mTester;
    // One line per signal, for example "insert 0" or "data 0-0", in the order of arrival.
    std::vector<std::string> mEvents;
    std::vector<WebServiceInfo> mBefore;
    // Handler to put back in TearDown, so that other tests get their messages as usual.
    QtMessageHandler mPrevious = nullptr;
};

using Events = std::vector<std::string>;

TEST_F(Model, ChannelServiceGetsItsChannelRowBeforeIt)
{
    const WebServiceInfoPtr ostrel = Service("OSTREL", "http://a:1/S", {"status_name__active"});
    // The service goes in first, at row 0. Its channel row is then inserted at 0 as well and
    // pushes it to row 1, which explains "insert 0" twice.
    mModel.AddSorted(ostrel);
    EXPECT_EQ(Rows(), (Events{"Channel@http://a:1/S", "OSTREL@http://a:1/S"}));
    EXPECT_EQ(TakeEvents(),
              (Events{"insert 0", "added OSTREL@http://a:1/S", "insert 0", "added Channel@http://a:1/S"}));
    // Keeps the row's own record. Later merges alter this same object, so the pointer shows the
    // new values further down.
    const WebServiceInfoPtr channel = mModel.GetService(0);
    EXPECT_EQ(channel->GetServiceType(), WebServiceInfo::CHANNEL);
    // A channel row just made has no status and no holder, although the service that caused it is
    // active. A merge into an existing channel row does set the holder.
    EXPECT_EQ(channel->GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
    EXPECT_EQ(channel->GetStatusName(), "");
    EXPECT_EQ(channel->GetStatusBlockedBy(), "");
    EXPECT_EQ(channel->GetServices(), (QList<WebServiceInfo::eServiceType>{WebServiceInfo::OSTREL}));
    EXPECT_EQ(mModel.GetService(1), ostrel);  // the row holds the record itself
    EXPECT_NE(channel, ostrel);

    // A MOS service of the same server channel merges into the channel row
    // and is listed after every row of its URL.
    mModel.AddSorted(Service("MOS", "http://a:1/S",
                             {"status_name__active", "hardware_name__HW", "software_version__7", "description_number__2"}));
    EXPECT_EQ(Rows(), (Events{"Channel@http://a:1/S", "OSTREL@http://a:1/S", "MOS@http://a:1/S"}));
    // Looked at before TakeEvents, which clears the list.
    EXPECT_EQ(mBefore.size(), 1u);
    EXPECT_TRUE(mBefore[0].GetServices() == QList<WebServiceInfo::eServiceType>{WebServiceInfo::OSTREL});
    // The order is reversed compared with the first service: the existing channel row is updated
    // before the new service row appears at 2.
    EXPECT_EQ(TakeEvents(), (Events{"changed Channel@http://a:1/S -> Channel@http://a:1/S", "data 0-0", "insert 2",
                                    "added MOS@http://a:1/S"}));
    EXPECT_EQ(channel->GetServices(),
              (QList<WebServiceInfo::eServiceType>{WebServiceInfo::OSTREL, WebServiceInfo::MOS}));
    // The channel row takes over description, hardware, software version and number from the
    // service merged last, but keeps its own service name.
    EXPECT_EQ(channel->GetDisplayName().toStdString(), "MOS_desc");
    EXPECT_EQ(channel->GetHardwareName(), "HW");
    EXPECT_EQ(channel->GetSoftwareVersion(), "7");
    EXPECT_EQ(channel->GetChannelNumber(), 2);
    EXPECT_EQ(channel->GetStatusBlockedBy(), "MOS");
    EXPECT_EQ(channel->GetServiceName(), "Channel");
}

TEST_F(Model, RowsStayInUrlOrder)
{
    mModel.AddSorted(Service("QUILDO", "http://c"));
    mModel.AddSorted(Service("QUILDO", "http://a"));
    mModel.AddSorted(Service("MORAVENT", "http://b"));
    mModel.AddSorted(Service("MAINTENANCE", "http://a"));
    mModel.AddSorted(Service("MACHINE", "http://B"));  // code-unit order: upper case first
    mModel.AddSorted(Service("UNKNOWNNAME", "http://a"));
    EXPECT_EQ(Rows(), (Events{"MACHINE@http://B", "QUILDO@http://a", "MAINTENANCE@http://a", "UNKNOWNNAME@http://a",
                              "MORAVENT@http://b", "QUILDO@http://c"}));
    // None of them is a channel service: no channel row.
    for (int i = 0; i < mModel.rowCount(); ++i)
        EXPECT_NE(mModel.GetService(i)->GetServiceType(), WebServiceInfo::CHANNEL);
}

TEST_F(Model, SameUrlAndTypeReplacesTheRow)
{
    const WebServiceInfoPtr first = Service("QUILDO", "http://a", {}, "urn:1");
    mModel.AddSorted(first);
    TakeEvents();
    // The endpoint differs on purpose: URL and type decide that this is the same row.
    const WebServiceInfoPtr second = Service("QUILDO", "http://a", {"status_name__blocked"}, "urn:2");
    mModel.AddSorted(second);
    EXPECT_EQ(mModel.rowCount(), 1);
    // The row now holds the new record itself, not the old one with new values.
    EXPECT_EQ(mModel.GetService(0), second);
    // A replacement is a change in place, without remove or insert, so a view can keep its
    // selection.
    EXPECT_EQ(TakeEvents(), (Events{"changed QUILDO@http://a -> QUILDO@http://a", "data 0-0"}));

    // A discovered service that replaces a static entry becomes static.
    auto fixed = std::make_shared<WebServiceInfo>(QString("10.0.0.1:8011"), true, WebServiceInfo::MAINTENANCE);
    mModel.AddSorted(fixed);
    auto discovered = std::make_shared<WebServiceInfo>(
        "urn:m", TypeList{"service_name__MAINTENANCE", "description_name__M"}, "10.0.0.1:8011");
    EXPECT_FALSE(discovered->IsStatic());
    // The static mark is set on the passed record, since the row holds that very object. Without
    // it the entry would vanish at the next goodbye.
    mModel.AddSorted(discovered);
    EXPECT_TRUE(discovered->IsStatic());
    EXPECT_EQ(mModel.rowCount(), 2);

    // A discovered CHANNEL service replaces the channel row of its URL.
    mModel.AddSorted(Service("OSTREL", "http://z"));
    auto channel = Service("CHANNEL", "http://z");
    mModel.AddSorted(channel);
    EXPECT_EQ(mModel.GetService(2), channel);
    EXPECT_EQ(mModel.rowCount(), 4);
}

TEST_F(Model, ChannelRowFollowsWhoHoldsTheChannel)
{
    mModel.AddSorted(Service("OSTREL", "http://a"));
    const WebServiceInfoPtr channel = mModel.GetService(0);
    // Added free: the add variant leaves the blocker alone.
    channel->SetStatusBlockedBy("OSTREL");
    mModel.AddSorted(Service("MOS", "http://a", {"status_name__free"}));
    EXPECT_EQ(channel->GetStatusBlockedBy(), "OSTREL");

    // An active service becomes the holder of its channel.
    mModel.Changed(Service("MOS", "http://a", {"status_name__active"}));
    EXPECT_EQ(channel->GetStatusBlockedBy(), "MOS");
    TakeEvents();
    // MOS itself was the holder, so its change to free clears the entry.
    mModel.Changed(Service("MOS", "http://a", {"status_name__free"}));
    EXPECT_EQ(channel->GetStatusBlockedBy(), "");
    // Here the service row comes first and its channel second, unlike an added service, which
    // updates an existing channel row before its own.
    EXPECT_EQ(TakeEvents(), (Events{"changed MOS@http://a -> MOS@http://a", "data 2-2",
                                    "changed Channel@http://a -> Channel@http://a", "data 0-0"}));
    // A blocked service passes on the name of whoever blocks it, not its own.
    mModel.Changed(Service("MOS", "http://a", {"status_name__blocked", "status_blockedby__FIMS_capture"}));
    EXPECT_EQ(channel->GetStatusBlockedBy(), "FIMS_capture");
    // Free again: only an entry naming the service itself goes.
    mModel.Changed(Service("MOS", "http://a", {"status_name__free"}));
    EXPECT_EQ(channel->GetStatusBlockedBy(), "FIMS_capture");
    // MOS was reported five times and is still listed once.
    EXPECT_EQ(channel->GetServices(), (QList<WebServiceInfo::eServiceType>{WebServiceInfo::OSTREL, WebServiceInfo::MOS}));
}

TEST_F(Model, ChangeOfAnUnknownServiceAddsIt)
{
    // Works like AddSorted when no row matches, including the channel row and the order of events.
    mModel.Changed(Service("MOS", "http://a"));
    EXPECT_EQ(Rows(), (Events{"Channel@http://a", "MOS@http://a"}));
    EXPECT_EQ(TakeEvents(), (Events{"insert 0", "added MOS@http://a", "insert 0", "added Channel@http://a"}));
}

TEST_F(Model, LastGoodbyeRemovesTheChannelRow)
{
    mModel.AddSorted(Service("OSTREL", "http://a", {"status_name__active"}));
    mModel.AddSorted(Service("MOS", "http://a"));
    mModel.AddSorted(Service("QUILDO", "http://b"));
    TakeEvents();

    // The goodbye record is built from the Bye: equal, not the row itself.
    mModel.Remove(Service("OSTREL", "http://a"));
    EXPECT_EQ(Rows(), (Events{"Channel@http://a", "MOS@http://a", "QUILDO@http://b"}));
    EXPECT_EQ(mModel.GetService(0)->GetStatusBlockedBy(), "");
    // MOS still uses the channel, so the channel row is updated instead of removed.
    EXPECT_EQ(TakeEvents(), (Events{"remove 1", "removed OSTREL@http://a",
                                    "changed Channel@http://a -> Channel@http://a", "data 0-0"}));

    // No service is left at this URL. The service row goes first, then the channel row above it.
    mModel.Remove(Service("MOS", "http://a"));
    EXPECT_EQ(Rows(), (Events{"QUILDO@http://b"}));
    EXPECT_EQ(TakeEvents(),
              (Events{"remove 1", "removed MOS@http://a", "remove 0", "removed Channel@http://a"}));

    // Unknown services and null pointers change nothing.
    mModel.Remove(Service("MOS", "http://q"));
    mModel.Remove(WebServiceInfoPtr());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(Model, EveryEqualRowGoesOnGoodbye)
{
    // Equal records (endpoint and type) under two URLs, each with its channel.
    mModel.AddSorted(Service("MOS", "http://a", {}, "urn:same"));
    mModel.Insert(2, Service("MOS", "http://b", {}, "urn:same"));
    // Its new channel row goes directly before OSTREL and thus after the MOS row of the same URL.
    mModel.AddSorted(Service("OSTREL", "http://b"));
    ASSERT_EQ(Rows(), (Events{"Channel@http://a", "MOS@http://a", "MOS@http://b", "Channel@http://b",
                              "OSTREL@http://b"}));
    TakeEvents();
    mModel.Remove(Service("MOS", "http://a", {}, "urn:same"));
    EXPECT_EQ(Rows(), (Events{"Channel@http://b", "OSTREL@http://b"}));
    EXPECT_EQ(TakeEvents(), (Events{"remove 1", "removed MOS@http://a", "remove 0", "removed Channel@http://a",
                                    "remove 0", "removed MOS@http://a"}));
}

TEST_F(Model, StaticRowsSurviveGoodbyes)
{
    auto fixed = std::make_shared<WebServiceInfo>(QString("10.0.0.1:8011"), true, WebServiceInfo::QUILDO);
    mModel.AddSorted(fixed);
    TakeEvents();
    // A goodbye for the static entry itself.
    mModel.Remove(fixed);
    EXPECT_EQ(mModel.rowCount(), 1);
    EXPECT_EQ(mModel.GetService(0)->GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
    // A static row answers a goodbye with a change instead of a removal.
    EXPECT_EQ(TakeEvents(), (Events{"changed @10.0.0.1:8011 -> @10.0.0.1:8011", "data 0-0"}));

    // A discovered service took the entry over, then said goodbye: the
    // row stays, static, with status unknown.
    auto discovered = std::make_shared<WebServiceInfo>(
        "10.0.0.1:8011", TypeList{"service_name__QUILDO", "status_name__active"}, "10.0.0.1:8011");
    // Same URL and type as the static entry, so it takes over that row and inherits the static
    // mark.
    mModel.AddSorted(discovered);
    EXPECT_EQ(mModel.GetService(0)->GetStatus(), QemWsdd::QemTypesMaster::STATUS_ACTIVE);
    TakeEvents();
    auto bye = std::make_shared<WebServiceInfo>("10.0.0.1:8011", TypeList{"service_name__QUILDO"}, "10.0.0.1:8011");
    mModel.Remove(bye);
    ASSERT_EQ(mModel.rowCount(), 1);
    EXPECT_TRUE(mModel.GetService(0)->IsStatic());
    // The row and the record handed in by the sender now differ: unknown here, still active there.
    // The model must therefore have put another record into the row.
    EXPECT_EQ(mModel.GetService(0)->GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
    EXPECT_EQ(discovered->GetStatus(), QemWsdd::QemTypesMaster::STATUS_ACTIVE);  // the sender's record is kept as is
    EXPECT_EQ(TakeEvents(), (Events{"changed QUILDO@10.0.0.1:8011 -> QUILDO@10.0.0.1:8011", "data 0-0"}));
}

TEST_F(Model, StaticChannelRowSurvivesItsLastService)
{
    auto fixed = std::make_shared<WebServiceInfo>(QString("h:8011"), true, WebServiceInfo::CHANNEL);
    mModel.AddSorted(fixed);
    mModel.AddSorted(std::make_shared<WebServiceInfo>(
        "urn:o", TypeList{"service_name__OSTREL", "status_name__active", "description_name__O"}, "h:8011"));
    // The configured channel row serves the new service; no second one is made. Its name part is
    // empty because it has no type strings.
    ASSERT_EQ(Rows(), (Events{"@h:8011", "OSTREL@h:8011"}));
    // The channel row existed already, so the active service is merged into it and entered as
    // holder.
    EXPECT_EQ(mModel.GetService(0)->GetStatusBlockedBy(), "OSTREL");
    TakeEvents();
    mModel.Remove(std::make_shared<WebServiceInfo>("urn:o", TypeList{"service_name__OSTREL"}, "h:8011"));
    ASSERT_EQ(mModel.rowCount(), 1);
    const WebServiceInfoPtr channel = mModel.GetService(0);
    EXPECT_EQ(channel->GetServiceType(), WebServiceInfo::CHANNEL);
    EXPECT_TRUE(channel->IsStatic());
    // Services and status are reset while type and static mark remain, so the row can take up a
    // service again.
    EXPECT_TRUE(channel->GetServices().isEmpty());
    EXPECT_EQ(channel->GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
    // The channel row ends with "changed" where a row that is not static would end with "remove
    // 0".
    EXPECT_EQ(TakeEvents(), (Events{"remove 1", "removed OSTREL@h:8011", "changed @h:8011 -> @h:8011", "data 0-0"}));
}

TEST_F(Model, BoundsAndHousekeeping)
{
    // Outside the rows GetService gives an empty record of type UNKNOWN rather than null, so
    // callers may use the result without a check.
    EXPECT_NE(mModel.GetService(-1), nullptr);
    EXPECT_EQ(mModel.GetService(0)->GetServiceType(), WebServiceInfo::UNKNOWN);
    // With no rows there is no range to report, so nothing is emitted.
    mModel.RefreshAll();
    EXPECT_TRUE(TakeEvents().empty());

    // Valid positions run from 0 to the number of rows. On the empty model both -1 and 1 are
    // ignored.
    mModel.Insert(-1, Service("QUILDO", "http://a"));
    mModel.Insert(1, Service("QUILDO", "http://a"));
    EXPECT_EQ(mModel.rowCount(), 0);
    mModel.Insert(0, Service("QUILDO", "http://a"));
    mModel.Insert(1, Service("MORAVENT", "http://b"));  // at the number of rows: appends
    // Two rows exist, so 3 is past the end and the record is dropped; so is the null pointer after
    // it.
    mModel.Insert(3, Service("MORAVENT", "http://c"));
    mModel.Insert(0, WebServiceInfoPtr());
    EXPECT_EQ(Rows(), (Events{"QUILDO@http://a", "MORAVENT@http://b"}));
    EXPECT_EQ(TakeEvents(), (Events{"insert 0", "insert 1"}));  // no own signal

    mModel.RefreshAll();
    EXPECT_EQ(TakeEvents(), (Events{"data 0-1"}));
    // Two rows exist, so 2 is one past the last and is ignored, as is -1.
    mModel.Remove(2);
    mModel.Remove(-1);
    EXPECT_TRUE(TakeEvents().empty());
    // Removal by row number sends Qt's notification alone, without SignalServiceRemoved. One row
    // is left for the checks below.
    mModel.Remove(0);
    EXPECT_EQ(TakeEvents(), (Events{"remove 0"}));

    EXPECT_EQ(mModel.columnCount(), 2);
    // The model is a flat table: a valid cell has neither rows nor columns below it.
    EXPECT_EQ(mModel.columnCount(mModel.index(0, 0)), 0);
    EXPECT_EQ(mModel.rowCount(mModel.index(0, 0)), 0);
    EXPECT_FALSE(mModel.index(0, 2).isValid());
    // One row is left, so row 1 does not exist.
    EXPECT_FALSE(mModel.index(1, 0).isValid());
    EXPECT_TRUE(mModel.flags(mModel.index(0, 1)) & Qt::ItemIsDragEnabled);
    // The invalid index stands for the empty area of a view, from which nothing can be dragged.
    EXPECT_FALSE(mModel.flags(QModelIndex()) & Qt::ItemIsDragEnabled);

    mModel.Clear();
    EXPECT_EQ(mModel.rowCount(), 0);
    // Clearing is one reset, without a removal per row.
    EXPECT_EQ(TakeEvents(), (Events{"reset"}));

    // Grouping and errors are kept without row notifications.
    EXPECT_TRUE(mModel.GetGrouping());
    mModel.SetGrouping(false);
    EXPECT_FALSE(mModel.GetGrouping());
    std::vector<std::string> errors;
    QObject::connect(&mModel, &ConnectionModel::SignalError,
                     [&](const QString& text) { errors.push_back(text.toStdString()); });
    mModel.SetError("Network down. contact your administration.");
    // The receiver gets the same text that GetLastError returns afterwards.
    EXPECT_EQ(errors, (Events{"Network down. contact your administration."}));
    EXPECT_EQ(mModel.GetLastError().toStdString(), "Network down. contact your administration.");
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(Model, ReceiversMayCallBackIntoTheModel)
{
    // The model's lock is recursive: a direct receiver reads the rows while
    // the model is still emitting.
    std::vector<int> counts;
    QObject::connect(&mModel, &ConnectionModel::SignalServiceAdded,
                     [&](const WebServiceInfo&) { counts.push_back(mModel.rowCount()); });
    mModel.AddSorted(Service("OSTREL", "http://a"));
    // The signal follows the insertion it reports: one row when the service is announced, two when
    // its channel row is. Emitting before inserting would give 0 and 1.
    EXPECT_EQ(counts, (std::vector<int>{1, 2}));
}

}  // namespace
