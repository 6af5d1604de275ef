/*
 * Tests list, fold, combo, tab and table widgets through their methods, signals and simulated
 * mouse and key input, and reads the outcome from getters, child widgets and signal spies. Each
 * test builds its own widgets, but the steps within a test depend on each other: spies keep
 * counting, and later expectations start from the order or selection left before. Context menus
 * are answered through guitest::WhenModal, because the menu runs its own event loop inside the
 * slot that opens it.
 */
#include "GuiTestSupport.h"

#include "gui/ApplicationBar.h"
#include "gui/ExtendableTabWidget.h"
#include "gui/FoldWidget.h"
#include "gui/ListSelectionFrame.h"
#include "gui/ServiceList.h"
#include "gui/TabBar.h"
#include "gui/TableView.h"
#include "gui/ToolButton.h"
#include "gui/ToolButtonCombo.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace QemGui;
using Item = ListSelectionFrame::Item;

QPushButton* Named(QWidget& owner, const char* name)
{
    // Gives null when no child has this object name. The callers dereference the result at once,
    // so the names here must match those the widget sets.
    return owner.findChild<QPushButton*>(QString::fromLatin1(name));
}

void Select(QListWidget* list, std::initializer_list<int> rows)
{
    // Clearing first makes rows the whole selection. Selecting several rows also needs a list
    // whose selection mode permits it.
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
}

TEST(ListSelectionFrame, UpAndDownFollowTheSelection)
{
    ListSelectionFrame frame;
    const QList<Item> items{{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}};
    frame.SetItems(items);
    frame.SetIncludedItems(items);
    QListWidget* included = frame.GetIncludedList();
    struct Case {
        std::initializer_list<int> rows;
        bool up, down;
    };
    // Up is expected when a selected row has an unselected row somewhere above it, Down when one
    // has an unselected row below. With {0, 2}, row 2 can rise past row 1 and row 0 can sink past
    // it, so both are enabled.
    const Case cases[] = {
        {{0, 2}, true, true},      // not a block
        {{0, 1}, false, true},     // a block at the top
        {{2, 3}, true, false},     // a block at the bottom
        {{1, 2}, true, true},
        {{0, 1, 2, 3}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        Select(included, c.rows);
        EXPECT_EQ(Named(frame, "ButtonUp")->isEnabled(), c.up);
        EXPECT_EQ(Named(frame, "ButtonDown")->isEnabled(), c.down);
        EXPECT_EQ(Named(frame, "ButtonRemove")->isEnabled(), c.rows.size() > 0);
    }

    Select(included, {0, 2});
    // A is already at the top and stays, while C changes places with B: A B C D becomes A C B D.
    QTest::mouseClick(Named(frame, "ButtonUp"), Qt::LeftButton);  // the top row stays, C moves up
    QStringList order;
    for (const Item& item : frame.GetIncludedItems())
        order.append(item.text);
    EXPECT_EQ(order, (QStringList{"A", "C", "B", "D"}));
    // The selection travels with the moved item. The Down click below relies on this, as it acts
    // on A and C, now rows 0 and 1.
    EXPECT_TRUE(included->item(1)->isSelected());
    // A and C are now adjacent and move as a block past B, so A C B D becomes B A C D.
    QTest::mouseClick(Named(frame, "ButtonDown"), Qt::LeftButton);
    order.clear();
    for (const Item& item : frame.GetIncludedItems())
        order.append(item.text);
    EXPECT_EQ(order, (QStringList{"B", "A", "C", "D"}));  // both selected rows move down
}

TEST(ListSelectionFrame, InsertAndRemoveRebuildTheAvailableList)
{
    ListSelectionFrame frame;
    // A/1 occurs twice and A/9 shares only its text, so the test can tell matching by text and
    // value from matching by text or by row.
    frame.SetItems({{"A", 1}, {"B", 2}, {"A", 1}, {"A", 9}});
    QListWidget* available = frame.GetAvailableList();
    ASSERT_EQ(available->count(), 4);
    Select(available, {0});
    // Inserting one A/1 takes both copies out of the available list, leaving B/2 and A/9, but adds
    // a single entry to the included list.
    QTest::mouseClick(Named(frame, "ButtonInsert"), Qt::LeftButton);
    // Every item equal to an included one leaves the available list; an
    // item with the same text but another value stays.
    ASSERT_EQ(available->count(), 2);
    EXPECT_EQ(available->item(0)->text(), "B");
    // The item's value is kept under Qt::UserRole, the only thing that distinguishes the A entries
    // here.
    EXPECT_EQ(available->item(1)->data(Qt::UserRole).toInt(), 9);
    EXPECT_EQ(frame.GetIncludedItems(), (QList<Item>{{"A", 1}}));
    EXPECT_FALSE(Named(frame, "ButtonInsert")->isEnabled());

    emit available->itemDoubleClicked(available->item(0));  // double click inserts
    EXPECT_EQ(frame.GetIncludedItems(), (QList<Item>{{"A", 1}, {"B", 2}}));
    QListWidget* included = frame.GetIncludedList();
    emit included->itemDoubleClicked(included->item(0));  // and removes
    EXPECT_EQ(frame.GetIncludedItems(), (QList<Item>{{"B", 2}}));
    // Removing A/1 makes both of its copies available again: the full list without B/2 is A/1,
    // A/1, A/9, hence three rows.
    EXPECT_EQ(available->count(), 3);
    EXPECT_EQ(available->item(0)->text(), "A");  // in the full list's order
}

TEST(FoldWidget, FoldsToItsTitleRow)
{
    FoldWidget fold("Video settings with a long title");
    auto* content = new QLabel("content");
    content->setMinimumHeight(100);
    fold.SetContentWidgets(content, nullptr);
    fold.resize(150, 200);
    // The widget has to be shown, since isVisible() is false for any child of a hidden window and
    // the content checks below would mean nothing.
    fold.show();
    QSignalSpy folded(&fold, SIGNAL(Folded(bool)));
    QSignalSpy resized(&fold, SIGNAL(Resize(int)));
    // Taken before folding because Resize reports the change in height, not the new height. An
    // open height of 200 folded to 21 would report -179.
    const int open = fold.height();
    fold.Fold(true);
    EXPECT_TRUE(fold.IsFolded());
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(fold.height(), 15 + 2 * 3);  // metric 3 + 2 x metric 4
    ASSERT_EQ(resized.count(), 1);
    EXPECT_EQ(resized.at(0).at(0).toInt(), fold.height() - open);
    // The title may be shortened to fit the width of 150, so only its first three characters are
    // compared with the full text.
    const QString title = fold.findChild<QLabel*>("LabelFoldTitle")->text();
    EXPECT_FALSE(title.isEmpty());
    EXPECT_TRUE(QString("Video settings with a long title").startsWith(title.left(3)));

    fold.Fold(true);  // unchanged: nothing
    EXPECT_EQ(folded.count(), 1);
    fold.Toggle();
    EXPECT_FALSE(fold.IsFolded());
    EXPECT_TRUE(content->isVisible());
    // The title label carries text only while folded; open, it is empty.
    EXPECT_TRUE(fold.findChild<QLabel*>("LabelFoldTitle")->text().isEmpty());
    EXPECT_EQ(fold.height(), fold.minimumSizeHint().height());
    EXPECT_EQ(folded.count(), 2);
}

TEST(ToolButtonCombo, ChoicesAndPlaceholder)
{
    ToolButtonCombo combo("choose");
    QAction* first = combo.AddItem("First", "The first choice");
    combo.AddItem("Second");
    ToolButton* button = combo.GetButton();
    EXPECT_EQ(button->text(), "choose");
    combo.SetUpperCase(true);
    // Upper case applies to the placeholder as well as to the choices.
    EXPECT_EQ(button->text(), "CHOOSE");

    QSignalSpy changed(&combo, SIGNAL(SigCurrentIndexChanged()));
    first->trigger();
    EXPECT_EQ(combo.GetCurrentIndex(), 0);
    EXPECT_EQ(button->text(), "FIRST");
    EXPECT_EQ(button->toolTip(), "The first choice");
    EXPECT_EQ(changed.count(), 1);

    combo.SetCurrentIndex(1);
    EXPECT_TRUE(button->toolTip().isEmpty());  // tooltip equals the text
    // An index beyond the two choices clears the choice: the index becomes -1 and the placeholder
    // returns.
    combo.SetCurrentIndex(5);
    EXPECT_EQ(combo.GetCurrentIndex(), -1);
    EXPECT_EQ(button->text(), "CHOOSE");
    QAction stranger("Stranger");
    QObject::connect(&stranger, SIGNAL(triggered()), &combo, SLOT(SlotMenuActionTriggered()));
    stranger.trigger();  // not a choice: nothing
    // The count is still 1 from first->trigger(), so the two SetCurrentIndex calls above emitted
    // nothing either. Only a triggered choice is reported.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(combo.GetCurrentIndex(), -1);
}

TEST(ServiceList, StatusesGiveIconsColoursAndCommands)
{
    // Status 5 is not one the list knows: it gets the unknown icon and no commands.
    EXPECT_EQ(ServiceList::StatusIconPath(5), ":/GuiIcons/service_unknown.png");
    EXPECT_TRUE(ServiceList::StatusCommands(5).isEmpty());
    EXPECT_EQ(ServiceList::StatusCommands(0).size(), 2);
    EXPECT_EQ(ServiceList::StatusCommands(3).front().second, ServiceList::CommandUnlock);
    EXPECT_EQ(ServiceList::StatusTextColor(2), QColor(0, 147, 221));
    EXPECT_EQ(ServiceList::StatusTextColor(1), QColor(111, 111, 111));
    // The icons are the library's own resources.
    EXPECT_FALSE(QIcon(ServiceList::StatusIconPath(1)).pixmap(16).isNull());

    ServiceList list;
    QTreeWidgetItem* row = list.AddService("srv1", "engine", ServiceList::StatusStopped);
    QTreeWidgetItem* other = list.AddService("SRV1", "engine", ServiceList::StatusStopped);
    // The row is found by server and service name. Its status under Qt::UserRole goes from 1 to 3
    // and its text colour follows, while the row for SRV1 keeps status 1.
    list.SlotServiceStatus("srv1", "engine", ServiceList::StatusLocked);
    EXPECT_EQ(row->data(0, Qt::UserRole).toInt(), 3);
    EXPECT_EQ(row->foreground(0).color(), QColor(0, 147, 221));
    EXPECT_EQ(other->data(0, Qt::UserRole).toInt(), 1);  // names compare case-sensitively
}

// Opens the row's context menu and picks the action with text.
void PickFromContextMenu(ServiceList& list, QTreeWidgetItem* row, const QString& text, QStringList* offered)
{
    // Armed before the slot is invoked, because the slot returns only after the menu has closed.
    // The action therefore runs during the invokeMethod call below, while the caller's offered
    // list is still alive.
    guitest::WhenModal(
        [text, offered](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->styleSheet(), "QMenu::item:selected { background-color: #0093DD; }");
            for (QAction* action : menu->actions()) {
                offered->append(action->text());
                if (action->text() == text)
                    menu->setActiveAction(action);
            }
            // Return triggers the action made active in the loop, which also closes the menu and
            // lets the slot return.
            QTest::keyClick(menu, Qt::Key_Return);
        },
        true);
    // The position is in the coordinates of the list's viewport, as visualItemRect gives it.
    const QPoint pos = list.visualItemRect(row).center();
    // Invoking the slot by name works whatever its access level; the call returns false if no slot
    // has this name and signature.
    ASSERT_TRUE(QMetaObject::invokeMethod(&list, "SlotContextMenu", Q_ARG(QPoint, pos)));
}

TEST(ServiceList, ContextMenuCommands)
{
    ServiceList list;
    list.resize(300, 200);
    // Shown at a fixed size so that the rows have real positions to click and there is empty space
    // below them.
    list.show();
    QTreeWidgetItem* row = list.AddService("srv1", "engine", ServiceList::StatusUnlocked);
    QTreeWidgetItem* colons = list.AddService("srv2", "a:b", ServiceList::StatusUnlocked);
    // The enum is spelled with its full scope because the SIGNAL text must match the declared
    // signature, and the spy can only store argument types known to the meta-type system.
    QSignalSpy commands(&list, SIGNAL(SignalServiceCommand(QString, QString, QemGui::ServiceList::ServiceCommand)));

    QStringList offered;
    PickFromContextMenu(list, row, "Lock", &offered);
    EXPECT_EQ(offered, (QStringList{"Stop", "Lock"}));
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toString(), "srv1");
    EXPECT_EQ(commands.at(0).at(1).toString(), "engine");
    EXPECT_EQ(commands.at(0).at(2).value<ServiceList::ServiceCommand>(), ServiceList::CommandLock);

    offered.clear();
    // The colon in the service name makes the row split into srv2, a and b instead of a server and
    // a service. Stop is offered and picked, but no signal follows.
    PickFromContextMenu(list, colons, "Stop", &offered);
    EXPECT_EQ(commands.count(), 1);  // three parts: no command

    // Empty space and a status without commands open no menu.
    ASSERT_TRUE(QMetaObject::invokeMethod(&list, "SlotContextMenu", Q_ARG(QPoint, QPoint(150, 190))));
    // From here no WhenModal is armed, so a menu that did open would hold the test inside the
    // slot.
    list.SlotServiceStatus("srv1", "engine", ServiceList::ServiceStatus(5));
    ASSERT_TRUE(QMetaObject::invokeMethod(&list, "SlotContextMenu",
                                          Q_ARG(QPoint, list.visualItemRect(row).center())));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(ApplicationBar, TabsAndCurrentIndex)
{
    ApplicationBar bar;
    bar.AddTab("Record");
    bar.AddTab("Play");
    QSignalSpy changed(&bar, SIGNAL(CurrentIndexChanged(int)));
    bar.SetCurrentIndex(1);
    bar.SetCurrentIndex(1);  // reported again
    bar.SetCurrentIndex(5);  // outside: nothing
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(bar.GetTab(1)->isChecked());

    // A click on a tab goes through the button group and gives the third report; the count of 3
    // below shows that the foreign button adds none.
    QTest::mouseClick(bar.GetTab(0), Qt::LeftButton);
    EXPECT_EQ(bar.GetCurrentIndex(), 0);
    EXPECT_EQ(changed.last().at(0).toInt(), 0);

    // A button of the group that is not a tab is ignored.
    QPushButton stranger("Other");
    // The id 99 matches no tab index.
    bar.GetButtonGroup()->addButton(&stranger, 99);
    QTest::mouseClick(&stranger, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 3);
    bar.GetButtonGroup()->removeButton(&stranger);

    // Only the format of the clock text is checked, so the result does not depend on the time of
    // the run.
    EXPECT_TRUE(QTime::fromString(bar.GetClockLabel()->text(), "HH:mm:ss").isValid());
}

TEST(TabBar, CurrentIndexIsClamped)
{
    TabBar bar;
    QSignalSpy changed(&bar, SIGNAL(CurrentIndexChanged(int)));
    bar.SetCurrentIndex(1);  // no tabs: nothing
    EXPECT_EQ(changed.count(), 0);
    for (const char* text : {"One", "Two", "Three"})
        bar.AddTab(text);
    // With three tabs 99 becomes 2, the first report. Next, 7 also becomes 2 and changes nothing,
    // and -4 becomes 0, the second report. The total of 2 shows that adding tabs reports nothing.
    bar.SetCurrentIndex(99);
    EXPECT_EQ(bar.GetCurrentIndex(), 2);
    bar.SetCurrentIndex(7);  // clamps to the current tab: no report
    bar.SetCurrentIndex(-4);
    EXPECT_EQ(bar.GetCurrentIndex(), 0);
    EXPECT_EQ(changed.count(), 2);
    bar.resize(400, 30);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, bar.TabRect(1).center());
    EXPECT_EQ(bar.GetCurrentIndex(), 1);
}

TEST(ExtendableTabWidget, CloseButtonsHideWhileFewTabsAreOpen)
{
    using namespace QemGui::CustomWidgets;
    ExtendableTabWidget tabs;
    tabs.SetPlusTab(true);
    // The 1 is the number of real tabs up to which the close buttons stay hidden: with two tabs
    // they show, and after one is closed the remaining tab's button disappears.
    tabs.SetCloseButtons(true, 1);
    tabs.AddTab(new QWidget, "One");
    tabs.AddTab(new QWidget, "Two");
    tabs.show();
    ExtendableTabBar* bar = tabs.GetTabBar();
    // count() includes the plus tab, which stays last; GetRealTabCount() leaves it out.
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(bar->tabText(2), "+");
    ASSERT_NE(bar->tabButton(0, QTabBar::RightSide), nullptr);
    EXPECT_TRUE(bar->tabButton(0, QTabBar::RightSide)->isVisible());
    EXPECT_TRUE(bar->tabButton(1, QTabBar::RightSide)->isVisible());
    EXPECT_EQ(bar->tabButton(2, QTabBar::RightSide), nullptr);  // the plus tab

    QSignalSpy closed(&tabs, SIGNAL(CloseButtonClicked(uint)));
    // The click both reports the index and removes the tab, so Two moves from index 1 to 0 and the
    // plus tab from 2 to 1.
    QTest::mouseClick(bar->tabButton(0, QTabBar::RightSide), Qt::LeftButton);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toUInt(), 0u);
    EXPECT_EQ(tabs.GetRealTabCount(), 1);
    EXPECT_EQ(bar->tabText(0), "Two");
    EXPECT_FALSE(bar->tabButton(0, QTabBar::RightSide)->isVisible());

    QSignalSpy plus(&tabs, SIGNAL(PlusButtonClicked()));
    const int current = tabs.currentIndex();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    EXPECT_EQ(plus.count(), 1);
    EXPECT_EQ(tabs.currentIndex(), current);  // the plus tab is never selected
}

TEST(TableView, KeysAreReported)
{
    TableView view;
    QStandardItemModel model(3, 2);
    view.setModel(&model);
    QSignalSpy deleted(&view, SIGNAL(DeletePressed()));
    QSignalSpy all(&view, SIGNAL(SelectAllPressed()));
    QSignalSpy refresh(&view, SIGNAL(RefreshPressed()));
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_F5);
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(all.count(), 1);
    EXPECT_EQ(refresh.count(), 1);
    // Ctrl+A selects the cells as well as reporting the key: 3 rows by 2 columns are 6 indexes.
    EXPECT_EQ(view.selectionModel()->selectedIndexes().size(), 6);

    MultiSortHeaderView header(Qt::Horizontal);
    QSignalSpy sorted(&header, SIGNAL(SortedSectionsChanged(QemGui::MultiSortHeaderView::SortedSectionsList)));
    // Emitting sectionClicked stands in for header clicks. The second one on section 1 changes its
    // existing entry to descending instead of adding another, so the list still has one element.
    emit header.sectionClicked(1);
    emit header.sectionClicked(1);
    ASSERT_EQ(sorted.count(), 2);
    const auto sections = sorted.last().at(0).value<MultiSortHeaderView::SortedSectionsList>();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.front(), qMakePair(1, Qt::DescendingOrder));
}

}  // namespace
