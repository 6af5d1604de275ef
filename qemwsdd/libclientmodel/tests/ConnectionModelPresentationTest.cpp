// What the connection model's rows show: column texts, group roles, tool
// tips, icons, details texts, roles that give nothing and the drag data.
#include "qemwsdd/libclientmodel/ConnectionModel.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDomDocument>
#include <QMimeData>

#include <memory>
#include <string>

namespace {

using QemWsdd::ConnectionModel;
using QemWsdd::TypeList;
using QemWsdd::WebServiceInfo;
using QemWsdd::WebServiceInfoPtr;

// Builds a record whose endpoint is derived from its URL, so different URLs give different
// endpoints. The types list alone decides name, status and group.
WebServiceInfoPtr Record(const std::string& url, TypeList types)
{
    return std::make_shared<WebServiceInfo>(("urn:" + url).c_str(), types, url.c_str());
}

// A group of three members; the record's URL names the second member.
const TypeList kGroupOfThree = {"service_name__MOS", "description_name__M", "group_type__ab", "group_master__0",
                                "group_name__",
                                "group_members__http://a:8011/S;FF0000_http://b:8012/S;00FF00_http://c:8013/S;0000FF"};

// An invalid value also turns into an empty string here. Tests for "no value" therefore ask
// isValid() instead of comparing texts.
std::string Str(const QVariant& value)
{
    return value.toString().toStdString();
}

// Asks the model for single values of single records. The tests share one helper that reduces the
// model to the record in question.
class Presentation : public ::testing::Test {
protected:
    // Puts record into an empty model at row 0 and answers its role.
    QVariant Data(const WebServiceInfoPtr& record, int role, int column = 0)
    {
        // Clearing first makes row 0 the given record. Insert is used rather than AddSorted, which
        // would put a channel row in front of a MOS or OSTREL record and so answer for the wrong
        // row.
        mModel.Clear();
        mModel.Insert(0, record);
        return mModel.data(mModel.index(0, column), role);
    }

    // Grouping and enabled types outlast the Clear in Data, so a setting made in a test holds for
    // its later calls until it is set again.
    ConnectionModel mModel;
};

TEST_F(Presentation, ColumnOneTexts)
{
    // Neither a group nor a channel number: the column shows a dash.
    EXPECT_EQ(Str(Data(Record("http://h/S", {"description_name__A"}), Qt::DisplayRole, 1)), " - ");
    EXPECT_EQ(Str(Data(Record("http://h/S", {"description_number__3"}), Qt::DisplayRole, 1)), "CH 3");
    // The URL is the second of the three member URLs, so its position is 1 counted from zero.
    const WebServiceInfoPtr member = Record("http://b:8012/S", kGroupOfThree);
    mModel.SetGrouping(false);
    // Ungrouped, the text is position plus one and the member count: 1 + 1 of 3 gives "2 / 3".
    // Grouped, the single row stands for the group and shows the count alone.
    EXPECT_EQ(Str(Data(member, Qt::DisplayRole, 1)), "2 / 3");
    mModel.SetGrouping(true);
    EXPECT_EQ(Str(Data(member, Qt::DisplayRole, 1)), "( 3 )");
    EXPECT_EQ(Data(member, ConnectionModel::GroupPositionRole).toInt(), 1);
    // The colour follows the URL in the member list: "00FF00" after the second one is pure green.
    EXPECT_EQ(Data(member, ConnectionModel::GroupColorRole).value<QColor>(), QColor(0, 255, 0));
    EXPECT_EQ(Data(member, ConnectionModel::GroupMemberCountRole).toInt(), 3);
    // The grouped record's name is its group's, "AB Group" when unnamed.
    EXPECT_EQ(Str(Data(member, ConnectionModel::SortNameRole)), "AB Group");
    EXPECT_EQ(Str(Data(Record("http://h/S", {"description_name__A"}), ConnectionModel::SortNameRole)), "A");
}

TEST_F(Presentation, GroupRolesOfMasterAndOfOutsider)
{
    // group_master__0 names the member at index 0, which is the one with this URL.
    const WebServiceInfoPtr master = Record("http://a:8011/S", kGroupOfThree);
    EXPECT_TRUE(Data(master, ConnectionModel::GroupMasterRole).toBool());
    EXPECT_FALSE(Data(master, ConnectionModel::GroupSlaveRole).toBool());
    EXPECT_EQ(Data(master, ConnectionModel::GroupMemberUrlsRole).toStringList(),
              (QStringList{"http://a:8011/S", "http://b:8012/S", "http://c:8013/S"}));

    // This URL is not in the member list although the record carries the group's strings. It gets
    // position -1, black and no member URLs, yet still counts as a slave and not as the master.
    const WebServiceInfoPtr outsider = Record("http://z:1/S", kGroupOfThree);
    EXPECT_EQ(Data(outsider, ConnectionModel::GroupPositionRole).toInt(), -1);
    EXPECT_EQ(Data(outsider, ConnectionModel::GroupColorRole).value<QColor>(), QColor(Qt::black));
    EXPECT_TRUE(Data(outsider, ConnectionModel::GroupSlaveRole).toBool());
    EXPECT_FALSE(Data(outsider, ConnectionModel::GroupMasterRole).toBool());
    EXPECT_TRUE(Data(outsider, ConnectionModel::GroupMemberUrlsRole).toStringList().isEmpty());
}

TEST_F(Presentation, ChannelRowToolTipsAndIcons)
{
    struct Case {
        // Name of the service holding the channel; empty leaves the type list unset.
        std::string blockedBy;
        QList<WebServiceInfo::eServiceType> services;
        // Status text of the tool tip. It depends on who holds the channel: FIMS_capture gives "In
        // use", while QUILDO is named as the active service and the channel still reads "Free".
        std::string status;
        std::string activeLine;
        std::string servicesLine;
        // File name without folder and extension, which the check adds.
        std::string icon;
    };
    const Case cases[] = {
        {"", {}, "Free", "", "Services:\n", "icon_discovery_ostrel_playout"},
        {"FIMS_capture", {WebServiceInfo::MOS, WebServiceInfo::OSTREL}, "In use", "Active service: FIMS_capture\n",
         "Services: MOS,Ostrel\n", "icon_discovery_ostrel_capture_active"},
        {"QUILDO", {WebServiceInfo::OSTREL}, "Free", "Active service: QUILDO\n", "Services: Ostrel\n",
         "icon_discovery_ostrel_playout"},
    };
    for (const Case& c : cases) {
        auto channel = std::make_shared<WebServiceInfo>(QString("h:8011"), false, WebServiceInfo::CHANNEL);
        if (!c.blockedBy.empty())
            channel->SetTypeList({"status_blockedby__" + c.blockedBy});
        // The tool tip lists services in the order they were added, so MOS before OSTREL gives
        // "MOS,Ostrel".
        for (auto type : c.services)
            channel->AddService(type);
        const std::string tip = Str(Data(channel, Qt::ToolTipRole));
        SCOPED_TRACE(tip);
        // The line break belongs to the search text, so a longer status beginning with the same
        // word would not match.
        EXPECT_NE(tip.find("Status: " + c.status + "\n"), std::string::npos);
        // Checks both directions: the line is there when a holder is set and absent when none is.
        EXPECT_EQ(tip.find("Active service:") != std::string::npos, !c.activeLine.empty());
        if (!c.activeLine.empty()) {
            EXPECT_NE(tip.find(c.activeLine), std::string::npos);
        }
        EXPECT_NE(tip.find(c.servicesLine), std::string::npos);
        EXPECT_EQ(tip.find("\n", tip.rfind("IP: ")), std::string::npos);  // no line break at the end
        EXPECT_EQ(mModel.IconPath(*channel).toStdString(), ":/data/OstrelStyle/" + c.icon + ".png");
    }
}

TEST_F(Presentation, IconsToolTipAndDetailsOfServiceRows)
{
    struct Case {
        // Type strings of the record; status and service name together choose the icon.
        TypeList types;
        std::string icon;
    };
    const Case cases[] = {
        {{"service_name__MOS", "status_name__blocked"}, "icon_discovery_unknown"},
        {{"service_name__MOS", "status_name__free"}, "icon_discovery_ostrel_playout"},
        {{"service_name__MOS", "status_name__active"}, "icon_discovery_ostrel_playout_active"},
        {{"service_name__FIMS_transfer"}, "icon_discovery_ostrel_transfer"},
        {{"service_name__OSTREL"}, "icon_discovery_ostrel_blocked"},
        {{"service_name__MAINTENANCE"}, "icon_discovery_maintenance"},
    };
    for (const Case& c : cases) {
        // IconPath works on the record passed in, which need not be a row of the model.
        WebServiceInfo record("urn:x", c.types, "http://h:1/S");
        EXPECT_EQ(mModel.IconPath(record).toStdString(), ":/data/OstrelStyle/" + c.icon + ".png") << c.types.back();
    }
    // The same kind of OSTREL record had the blocked icon above, where its type was not enabled.
    // Enabling it switches the icon to playout.
    mModel.SetEnabledTypes({WebServiceInfo::OSTREL});
    EXPECT_EQ(mModel.IconPath(WebServiceInfo("urn:x", {"service_name__OSTREL"}, "http://h/S")).toStdString(),
              ":/data/OstrelStyle/icon_discovery_ostrel_playout.png");

    const WebServiceInfoPtr blocked = Record("http://192.0.2.1:8011/S",
                                             {"service_name__MOS", "service_version__2", "description_name__M",
                                              "status_name__blocked", "status_blockedby__OSTREL",
                                              "software_name__SW", "software_version__9", "description_number__1"});
    // Three lines: display name, then software and service each with its version, then the holder,
    // since the status is blocked.
    EXPECT_EQ(Str(Data(blocked, ConnectionModel::DetailsTextRole)), "M\nSW 9, MOS 2\nBLOCKED BY: OSTREL");
    const std::string tip = Str(Data(blocked, Qt::ToolTipRole));
    EXPECT_NE(tip.find("Status: blocked\nBlocked by: OSTREL\nService name: MOS\nService version: 2\n"),
              std::string::npos);
    EXPECT_NE(tip.find("Channel number: 1\nHW manufacturer: \n"), std::string::npos);
    // Takes the text after the last line break. Port and path are cut from the address, and no
    // break follows it.
    EXPECT_EQ(tip.substr(tip.rfind('\n') + 1), "IP: 192.0.2.1");
    const std::string details =
        Str(Data(Record("http://h/S", {"description_name__N", "status_name__odd"}), ConnectionModel::DetailsTextRole));
    // "\nSTATUS: " is nine characters long. The status name "odd" is not a known one, so nothing
    // follows the colon.
    EXPECT_EQ(details.substr(details.size() - 9), "\nSTATUS: ");
}

TEST_F(Presentation, RolesThatGiveNoValue)
{
    const WebServiceInfoPtr record = Record("http://h/S", {"description_name__A"});
    // The casts give the list one element type, as the loop needs to mix Qt's roles with plain
    // numbers.
    for (int role : {int(Qt::EditRole), int(Qt::UserRole) + 3, int(Qt::UserRole) + 8, int(Qt::UserRole) + 16, 100})
        EXPECT_FALSE(Data(record, role).isValid()) << role;
    // Display text belongs to column 1, tool tip and icon to column 0; the opposite column answers
    // with an invalid value.
    EXPECT_FALSE(Data(record, Qt::DisplayRole, 0).isValid());
    EXPECT_FALSE(Data(record, Qt::ToolTipRole, 1).isValid());
    EXPECT_FALSE(Data(record, Qt::DecorationRole, 1).isValid());
    // Column 2 does not exist, so sibling gives an invalid index, and data has to cope with that.
    EXPECT_FALSE(mModel.data(mModel.index(0, 0).sibling(0, 2), Qt::DisplayRole).isValid());
    // Every row is white where the CHANNEL type is enabled, gray otherwise
    // unless free.
    mModel.SetEnabledTypes({WebServiceInfo::CHANNEL});
    const WebServiceInfoPtr active = Record("http://h:1/S", {"status_name__active"});
    // The record itself is no CHANNEL service; the enabled type alone turns the row white.
    EXPECT_EQ(Data(active, Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    mModel.SetEnabledTypes({});
    EXPECT_EQ(Data(active, Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    // Unlike the tool tip, the URL is available from column 1 as well.
    EXPECT_EQ(Data(active, ConnectionModel::UrlRole, 1).toString(), active->GetFirstXAddress());
    EXPECT_TRUE(Data(active, ConnectionModel::ActiveRole).toBool());
}

TEST_F(Presentation, DragData)
{
    EXPECT_EQ(mModel.mimeTypes(), QStringList{"text/uri-list"});
    // The caller owns the returned object. With no indexes it is still a real object, just without
    // formats.
    std::unique_ptr<QMimeData> empty(mModel.mimeData({}));
    EXPECT_TRUE(empty->formats().isEmpty());

    mModel.Insert(0, Record("http://192.0.2.5:8012/S", {"service_name__MOS", "description_name__M"}));
    // An index in column 1 adds the format but no content; the record is written for column 0.
    std::unique_ptr<QMimeData> column1(mModel.mimeData({mModel.index(0, 1)}));
    EXPECT_TRUE(column1->hasFormat("text/xml"));
    EXPECT_TRUE(column1->data("text/xml").isEmpty());

    // Selecting a whole row passes both columns, and the result must still be one well-formed
    // document.
    std::unique_ptr<QMimeData> drag(mModel.mimeData({mModel.index(0, 0), mModel.index(0, 1)}));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(drag->data("text/xml")));
    ASSERT_EQ(document.documentElement().tagName(), "webserviceinfo");
    // Reading the XML into a fresh record shows that address and name survive the drag.
    WebServiceInfo back;
    back.ReadXml(document.documentElement());
    EXPECT_EQ(back.GetFirstXAddress(), "http://192.0.2.5:8012/S");
    EXPECT_EQ(back.GetDisplayName(), "M");
}

}  // namespace
