// The proxy's filter and sort, the table's presses, context menu and menu
// commands, and the delegate's row size.
#include "qemwsdd/libclientview/WsddConnectionView.h"

#include "ClientViewTestSupport.h"
#include "gui/BaseStyle.h"
#include "gui/Messagebox.h"
#include "gui/OstrelStyle.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientview/WsddConnectionProxyModel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

using QemWsdd::ConnectionModel;
using QemWsdd::WebServiceInfo;
using QemWsdd::WsddConnectionProxyModel;
using QemWsdd::WsddConnectionView;
using viewtest::Record;

// A double underscore separates name and value, a single one the members. The third member, c,
// gets no row in the fixture, so tests can tell a group's member list from the rows in the table.
const char kMembers[] = "group_members__http://a:8011/S_http://b:8012/S_http://c:8013/S";

class ConnectionView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A channel row, a grouped MOS master and member, a QUILDO service.
        mModel.SetShownTypes({WebServiceInfo::CHANNEL, WebServiceInfo::MOS});
        // QUILDO is in neither set, so row d appears only when a test turns on "show all".
        mModel.SetEnabledTypes({WebServiceInfo::CHANNEL, WebServiceInfo::MOS});
        // The master is given as an index into the member list: 0 means a, in both grouped rows.
        // With grouping on, a stands for the group and b is hidden.
        mModel.Insert(0, Record("http://a:8011/S", {"service_name__MOS", "description_name__Zed", "status_name__active",
                                                   "group_type__ab", "group_master__0", kMembers}));
        mModel.Insert(1, Record("http://b:8012/S", {"service_name__MOS", "description_name__Bee", "status_name__active",
                                                   "group_type__ab", "group_master__0", kMembers}));
        mModel.Insert(2, Record("http://d:8014/S", {"service_name__QUILDO", "description_name__Quo"}));
        mModel.Insert(3, Record("http://e:8015/S", {"service_name__MOS", "description_name__Alpha",
                                                   "status_name__active"}));
        mProxy.setSourceModel(&mModel);
        mView.setModel(&mProxy);
        mView.SetupView();
        // High enough to leave free space below the four rows; the tests use the point (10, 390)
        // there as a place beside the rows.
        mView.resize(300, 400);
        mView.show();
    }

    // Reads through the proxy, so the list shows both what the filter lets through and the order
    // of the sort.
    QStringList Urls() const
    {
        QStringList urls;
        for (int i = 0; i < mProxy.rowCount(); ++i)
            urls.append(mProxy.index(i, 0).data(ConnectionModel::UrlRole).toString());
        return urls;
    }

    // The row is counted in the proxy, so which service it means depends on the options set last:
    // row 2 is d with "show all" and e without it, when sorted by URL and ungrouped.
    QPoint RowCentre(int row) { return mView.visualRect(mProxy.index(row, 0)).center(); }

    // Declared in the order of dependence, so that destruction runs from the view over the proxy
    // to the model and nothing outlives its source.
    ConnectionModel mModel;
    WsddConnectionProxyModel mProxy;
    WsddConnectionView mView;
};

TEST_F(ConnectionView, ProxyFiltersBySortsAndGroups)
{
    struct Case {
        int sortKind;
        bool descending, showAll, grouping;
        QStringList urls;
    };
    // The cases build on each other. The last one passes the unknown sort kind 2 and keeps the
    // name order of the case before; descending, that is Zed, Bee, Alpha, thus a, b, e. In the
    // third, grouping removes b but not d or e, which belong to no group.
    const Case cases[] = {
        {0, false, false, false, {"http://a:8011/S", "http://b:8012/S", "http://e:8015/S"}},
        {0, false, true, false, {"http://a:8011/S", "http://b:8012/S", "http://d:8014/S", "http://e:8015/S"}},
        {0, false, true, true, {"http://a:8011/S", "http://d:8014/S", "http://e:8015/S"}},
        {0, true, false, true, {"http://e:8015/S", "http://a:8011/S"}},
        {1, false, false, false, {"http://e:8015/S", "http://b:8012/S", "http://a:8011/S"}},  // Alpha, Bee, Zed
        {2, true, false, false, {"http://a:8011/S", "http://b:8012/S", "http://e:8015/S"}},  // name role kept
    };
    mModel.SetGrouping(false);
    for (const Case& c : cases) {
        mProxy.SetFilterOptions(c.sortKind, c.descending, c.showAll, c.grouping);
        EXPECT_EQ(Urls(), c.urls) << c.sortKind << c.descending << c.showAll << c.grouping;
    }
    // Without a connection model the options stay as they were.
    WsddConnectionProxyModel bare;
    // A plain item model is not a ConnectionModel: the options are refused, so the sort kind stays
    // 0, and none of its two rows passes the filter.
    QStandardItemModel other(2, 2);
    bare.setSourceModel(&other);
    bare.SetFilterOptions(1, true, true, true);
    EXPECT_EQ(bare.GetSortKind(), 0);
    EXPECT_EQ(bare.rowCount(), 0);
}

TEST_F(ConnectionView, PressesEmitTheRowsUrl)
{
    // "Show all" puts d at row 2, between b and e.
    mProxy.SetFilterOptions(0, false, true, false);
    QSignalSpy selection(&mView, &WsddConnectionView::SignalSelectionChanged);
    QTest::mouseClick(mView.viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(2));
    ASSERT_EQ(selection.count(), 1);
    EXPECT_EQ(selection.takeFirst().at(0).toString(), "http://d:8014/S");

    // Beside the rows: nothing.
    QTest::mouseClick(mView.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 390));
    EXPECT_EQ(selection.count(), 0);

    // A right press emits after its menu closed (dismissed here); with the
    // menu switched off it emits all the same.
    bool menuShown = false;
    auto timer = viewtest::AnswerModal([](QWidget*) { return false; });
    // The right press returns only after the menu has closed, so the menu must be closed from
    // within the event loop. The timer has to run before the click, or the test would hang.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&]() {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuShown = true;
            menu->close();
        }
    });
    closer.start(5);
    QTest::mouseClick(mView.viewport(), Qt::RightButton, Qt::NoModifier, RowCentre(0));
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(selection.count(), 1);
    mView.SetContextMenuEnabled(false);
    // The closer is still running, so a menu opened in spite of the switch would set the flag
    // again and be closed.
    menuShown = false;
    QTest::mouseClick(mView.viewport(), Qt::RightButton, Qt::NoModifier, RowCentre(1));
    EXPECT_FALSE(menuShown);
    EXPECT_EQ(selection.count(), 2);
}

TEST_F(ConnectionView, ContextMenuEntriesFollowTheRow)
{
    mProxy.SetFilterOptions(0, false, false, false);
    // Turns a menu into text: "-" for a separator, " (off)" after a disabled command. The caller
    // owns the menu, hence the unique_ptr.
    auto entries = [this](int row) {
        std::unique_ptr<QMenu> menu(mView.BuildContextMenu(RowCentre(row)));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (off)"));
        return texts;
    };
    // A group member while grouping is off: no "Stop MOS...", rename allowed.
    mModel.SetGrouping(false);
    qApp->setProperty("debug", false);
    EXPECT_EQ(entries(0), (QStringList{"Stop MOS... (off)", "-", "Open bin...", "-", "Rename channel..."}));
    // Only the model's flag changes here, the proxy stays ungrouped. The same row a now has "Stop
    // MOS..." enabled and renaming disabled, so the menu follows the model.
    mModel.SetGrouping(true);
    qApp->setProperty("debug", true);
    EXPECT_EQ(entries(0),
              (QStringList{"Stop MOS...", "-", "Open bin...", "-", "Rename channel... (off)", "-", "Query Group..."}));
    // The property belongs to the application object and would otherwise carry over into later
    // tests.
    qApp->setProperty("debug", false);
    EXPECT_EQ(mView.BuildContextMenu(QPoint(10, 390)), nullptr);
}

TEST_F(ConnectionView, MenuCommandsOnGroupAndSingleRows)
{
    mModel.SetGrouping(true);
    mProxy.SetFilterOptions(0, false, false, true);  // rows: a (master), e
    QSignalSpy bins(&mView, &WsddConnectionView::SignalConnectBinWidget);
    QSignalSpy stops(&mView, &WsddConnectionView::SignalStopMos);
    QSignalSpy renames(&mView, &WsddConnectionView::SignalRenameChannel);

    // The slots take no row argument; they work on the row of the preceding press. They are
    // private, so they are called by name.
    QTest::mousePress(mView.viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(0));
    QMetaObject::invokeMethod(&mView, "SlotOpenBinTriggered");
    // One signal for each group member, c included, although c has no row of its own.
    ASSERT_EQ(bins.count(), 3);
    EXPECT_EQ(bins.at(2).at(0).toString(), "http://c:8013/S");

    QString question;
    // The returned timer must stay alive while the slot blocks in its question, so each use keeps
    // it in a block around the call. Clearing the text first keeps an earlier question from
    // satisfying a later check.
    auto answer = [&question](int button) {
        return viewtest::AnswerModal([&question, button](QWidget* modal) {
            question.clear();
            for (QLabel* label : modal->findChildren<QLabel*>())
                question += label->text();
            static_cast<QDialog*>(modal)->done(button);
            return true;
        });
    };
    {
        auto timer = answer(QemGui::Messagebox::Yes);
        QMetaObject::invokeMethod(&mView, "SlotStopMosTriggered");
    }
    EXPECT_TRUE(question.contains("You are about to stop the MOS protocol service on:\n\n"
                                  "http://a:8011/S\nhttp://b:8012/S\nhttp://c:8013/S"))
        << question.toStdString();
    // Unlike opening bins, stopping a group sends one signal that carries all three URLs.
    ASSERT_EQ(stops.count(), 1);
    EXPECT_EQ(stops.at(0).at(0).toStringList().size(), 3);

    QTest::mousePress(mView.viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(1));
    {
        auto timer = answer(QemGui::Messagebox::No);
        QMetaObject::invokeMethod(&mView, "SlotStopMosTriggered");
    }
    EXPECT_TRUE(question.contains("Do you really want to stop the MOS protocol service on this Server?"));
    // Still the one signal from the group: "No" sends nothing.
    EXPECT_EQ(stops.count(), 1);
    // No new press is needed, since e is still the pressed row.
    QMetaObject::invokeMethod(&mView, "SlotRenameChannelTriggered");
    ASSERT_EQ(renames.count(), 1);
    EXPECT_EQ(renames.at(0).at(0).toString(), "http://e:8015/S");
    EXPECT_EQ(renames.at(0).at(1).toInt(), 0);
}

// The leftmost column of image with a pixel of colour or a darker shade of
// it (drawn over black, partly covered); -1 when there is none.
int LeftmostOf(const QImage& image, const QColor& colour)
{
    // Columns form the outer loop, so the first match is already the leftmost one.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor p = image.pixelColor(x, y);
            const int dominant = std::max({colour.red(), colour.green(), colour.blue()});
            // f is the pixel's brightness relative to the colour, measured on the brightest
            // channels. For (18, 254, 52) a half-covered pixel (9, 127, 26) gives 127 / 254 = 0.5
            // and matches. A white one gives about 1, but its red of 255 is far from 18 and it
            // fails. Asking for at least 0.5 keeps the black background out, and a black colour
            // gives 0 instead of a division by zero.
            const double f = dominant ? 1.0 * std::max({p.red(), p.green(), p.blue()}) / dominant : 0.0;
            if (f >= 0.5 && std::abs(p.red() - f * colour.red()) < 24 && std::abs(p.green() - f * colour.green()) < 24 &&
                std::abs(p.blue() - f * colour.blue()) < 24)
                return x;
        }
    return -1;
}

}  // namespace

// The registration functions of the style's resource bundle.
int qCleanupResources_OstrelStyle();

namespace {

TEST(ConnectionDelegate, TextStartsBesideTheIcon)
{
    // Group member colour: the name is drawn in it.
    const QColor ink(0x12, 0xfe, 0x34);
    // The part after the semicolon is the member's colour, 12FE34, the same value as ink.
    const char* members = "group_members__http://a:8011/S;12FE34_http://b:8012/S";
    ConnectionModel model;
    model.SetGrouping(false);
    model.Insert(0, Record("http://a:8011/S", {"service_name__QUILDO", "description_name__HHHH", "group_type__ab",
                                              "group_master__0", members}));
    WsddConnectionProxyModel proxy;
    proxy.setSourceModel(&model);
    // "Show all" is needed, as otherwise the QUILDO row could be filtered out and index(0, 0)
    // would be invalid.
    proxy.SetFilterOptions(0, false, true, false);
    QemWsdd::WsddConnectionItemDelegate delegate;
    const int m = BaseStyle::GetMetric(4);

    auto paint = [&]() {
        QImage image(200, 24, QImage::Format_ARGB32);
        // LeftmostOf takes partly covered pixels for darker shades, which holds only over black.
        image.fill(Qt::black);
        QPainter painter(&image);
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        QStyleOptionViewItem option;
        // The cell starts at x = 0, so a column found in the image is directly the distance from
        // the cell's left edge.
        option.rect = QRect(0, 0, 200, 24);
        delegate.paint(&painter, option, proxy.index(0, 0));
        return image;
    };
    // Without the style's pictures the row has no icon: the text starts at
    // 2 m.
    qCleanupResources_OstrelStyle();
    const int bare = LeftmostOf(paint(), ink);
    EXPECT_GE(bare, 2 * m);
    // The 3 pixels of tolerance allow for the blank space left of the first H and for edge pixels
    // that are less than half covered.
    EXPECT_LE(bare, 2 * m + 3);
    // With the style's pictures it starts at 3 m + the icon's width.
    OstrelStyle::RegisterResources();
    // Read only now, because the pixmap can be loaded only while the pictures are registered. A
    // width of 0 would leave no icon to test against, hence the check that stops the test.
    const int iconWidth = model.data(model.index(0, 0), Qt::DecorationRole).value<QPixmap>().width();
    ASSERT_GT(iconWidth, 0);
    const int beside = LeftmostOf(paint(), ink);
    EXPECT_GE(beside, 3 * m + iconWidth);
    EXPECT_LE(beside, 3 * m + iconWidth + 3);
    // A model that is no connection model behind the index: nothing at all.
    QStandardItemModel other(1, 1);
    other.setData(other.index(0, 0), "text");
    QImage untouched(50, 24, QImage::Format_ARGB32);
    untouched.fill(Qt::black);
    {
        QPainter painter(&untouched);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 50, 24);
        delegate.paint(&painter, option, other.index(0, 0));
    }
    // Looking for white also finds greys down to half brightness, so text in a light shade would
    // be noticed.
    EXPECT_EQ(LeftmostOf(untouched, Qt::white), -1);
}

TEST_F(ConnectionView, DelegateRowHeights)
{
    // Option and index are left empty because the height depends on the details flag alone.
    EXPECT_EQ(mView.GetDelegate()->sizeHint({}, {}), QSize(20, 24));
    mView.SetDetails(true);
    EXPECT_EQ(mView.GetDelegate()->sizeHint({}, {}), QSize(20, 50));
    // Checks that SetDetails also resizes the existing rows, beyond changing the delegate's hint.
    EXPECT_GE(mView.rowHeight(0), 50);
}

}  // namespace
