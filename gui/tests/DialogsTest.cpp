#include "FakeModel.h"
#include "GuiTestSupport.h"

#include "gui/MessageBar.h"
#include "gui/SmallDialogs.h"
#include "gui/WizardDialog.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWizardPage>

#include <gtest/gtest.h>

namespace {

using namespace QemGui;

TEST(MessageBar, ShowsTheLatestMessageOnOneLineForFiveSeconds)
{
    MessageBar bar;
    bar.show();
    EXPECT_EQ(bar.GetLogButton()->toolTip(), "No unread messages");
    bar.ShowMessage(QemCore::Message(2, "Disk", "line one\nline two"));
    EXPECT_TRUE(bar.GetMessageLabel()->isVisible());
    EXPECT_EQ(bar.GetMessageLabel()->text(), "line one line two");
    EXPECT_EQ(bar.GetLogButton()->toolTip(), "Unread messages: 1\nLast Message:\nline one\nline two");
    EXPECT_EQ(bar.GetLogIconPath(), ":/data/OstrelStyle/icon_message_warning.png");

    bar.ShowMessage(QemCore::Message(1, "Ask", "A question %1"));
    EXPECT_EQ(bar.GetLogIconPath(), ":/data/OstrelStyle/icon_message_message.png");
    EXPECT_EQ(bar.GetLogButton()->toolTip(), "Unread messages: 2\nLast Message:\nA question %1");

    // The hide timer's end brings the idle strip back.
    ASSERT_TRUE(QMetaObject::invokeMethod(&bar, "SlotHideMessage"));
    EXPECT_FALSE(bar.GetMessageLabel()->isVisible());

    // Clearing the log empties it; the unread count stays.
    MessageLogDialog* log = bar.GetLogDialog();
    ASSERT_TRUE(QMetaObject::invokeMethod(log, "SlotClearMessages"));
    EXPECT_EQ(log->GetRowCount(), 0);
    EXPECT_EQ(log->GetTable()->rowCount(), 0);
    EXPECT_EQ(log->GetUnreadCount(), 2);
    EXPECT_EQ(log->GetLastMessage().GetText(), "");
    bar.ShowMessage(QemCore::Message(0, "Info", "after"));
    ASSERT_TRUE(QMetaObject::invokeMethod(log, "SlotClearMessages"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&bar, "SlotHideMessage"));
    EXPECT_EQ(bar.GetLogButton()->toolTip(), "No unread messages");
}

TEST(MessageBar, IconsByType)
{
    EXPECT_EQ(MessageIconPath(0), ":/data/OstrelStyle/icon_message_info.png");
    EXPECT_EQ(MessageIconPath(1), ":/data/OstrelStyle/icon_message_message.png");
    EXPECT_EQ(MessageIconPath(2), ":/data/OstrelStyle/icon_message_warning.png");
    EXPECT_EQ(MessageIconPath(3), ":/data/OstrelStyle/icon_message_error.png");
    EXPECT_EQ(MessageIconPath(77), ":/data/OstrelStyle/icon_message_message.png");
}

TEST(MessageLog, KeepsTheNewest1000MessagesNewestFirst)
{
    MessageLogDialog log;
    for (int i = 1; i <= 1001; ++i)
        log.AddMessage(QemCore::Message(i % 4, "Caption", std::to_string(i)));
    QTableWidget* table = log.GetTable();
    EXPECT_EQ(table->rowCount(), 1000);
    EXPECT_EQ(log.GetRowCount(), 1000);
    EXPECT_EQ(log.GetUnreadCount(), 1000);  // capped with the rows
    EXPECT_EQ(table->item(0, 3)->text(), "1001");
    EXPECT_EQ(table->item(999, 3)->text(), "2");
    EXPECT_EQ(table->item(0, 2)->text(), "Caption");
    EXPECT_EQ(table->item(0, 0)->toolTip(), "Question");  // 1001 % 4
    EXPECT_TRUE(QDateTime::fromString(table->item(0, 1)->text(), "yyyy-MM-dd hh:mm:ss").isValid());

    // Read messages leave room: the unread count grows again with new ones.
    log.MarkAllRead();
    log.AddMessage(QemCore::Message(3, "Caption", "new"));
    EXPECT_EQ(log.GetUnreadCount(), 1);
    EXPECT_EQ(log.GetRowCount(), 1000);
}

TEST(FailedItemsDialog, EndsWithTheClickedButtonsCode)
{
    FailedItemsDialog dialog("Failed", "These clips were not copied:", {"a.mov", "b.mov"},
                             FailedItemsDialog::Yes | FailedItemsDialog::No);
    ASSERT_NE(dialog.findChild<QPushButton*>("Yes"), nullptr);
    EXPECT_EQ(dialog.findChild<QPushButton*>("OK"), nullptr);
    guitest::WhenModal([](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>("No"), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), FailedItemsDialog::No);

    // A button that is not the dialog's own ends it with 1.
    auto* foreign = new QPushButton("Foreign", &dialog);
    QObject::connect(foreign, SIGNAL(clicked()), &dialog, SLOT(ButtonClicked()));
    guitest::WhenModal([foreign](QWidget*) { QTest::mouseClick(foreign, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(FailedItemsDialog::ButtonName(8), "No");
    EXPECT_EQ(FailedItemsDialog::ButtonName(0), "");
}

TEST(Jpeg2000SettingsDialog, TheSwitchEnablesTheComponentSettings)
{
    guitest::FakeModel model;
    model.AddAtom(JPEG2000CompressionSettingsDialog::ComponentwiseRateControlAtom).SetState(0, {QVariant(false)});
    JPEG2000CompressionSettingsDialog dialog(&model);
    const auto widgets = dialog.GetComponentwiseWidgets();
    ASSERT_EQ(widgets.size(), 6);
    for (QWidget* widget : widgets)
        EXPECT_FALSE(widget->isEnabled());

    model.atoms[JPEG2000CompressionSettingsDialog::ComponentwiseRateControlAtom].SetState(0, {QVariant(true)});
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "SettingChanged"));
    for (QWidget* widget : widgets)
        EXPECT_TRUE(widget->isEnabled());

    model.atoms.clear();  // an unknown switch counts as off
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "SettingChanged"));
    EXPECT_FALSE(widgets.front()->isEnabled());

    QTest::mouseClick(dialog.findChild<QPushButton*>("ButtonResetSettings"), Qt::LeftButton);
    ASSERT_EQ(model.actions.size(), 1);
    EXPECT_EQ(model.actions.front(), qMakePair(1, QString()));  // every atom
}

// A page that refuses to be left until it is allowed.
class GatePage : public QWizardPage {
public:
    explicit GatePage(const QString& title) { setTitle(title); }
    bool validatePage() override { return open; }
    void initializePage() override { ++initialised; }
    void cleanupPage() override { ++cleaned; }
    bool open = true;
    int initialised = 0;
    int cleaned = 0;
};

class TestWizard : public WizardDialog {
public:
    using WizardDialog::ButtonNextClicked;
    using WizardDialog::ButtonPrevClicked;
    void PageChanged(int previous, int current, int next) override { changes.append({previous, current, next}); }
    QList<QList<int>> changes;
};

TEST(WizardDialog, DisabledPagesAreSkippedAndPagesValidate)
{
    TestWizard wizard;
    auto* first = new GatePage("First");
    auto* skipped = new GatePage("Skipped");
    auto* last = new GatePage("Last");
    wizard.AddPage(first);
    wizard.AddPage(skipped);
    wizard.AddPage(last);
    skipped->setEnabled(false);
    wizard.SetCurrentIndex(0);
    auto* previous = wizard.findChild<QPushButton*>("ButtonPrevious");
    auto* next = wizard.findChild<QPushButton*>("ButtonNext");
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_EQ(wizard.changes.last(), (QList<int>{-1, 0, 2}));

    EXPECT_TRUE(wizard.ButtonNextClicked());
    EXPECT_EQ(wizard.GetCurrentIndex(), 2);
    EXPECT_EQ(last->initialised, 1);
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_EQ(next->text(), "Finish");  // the last page

    EXPECT_TRUE(wizard.ButtonPrevClicked());
    EXPECT_EQ(wizard.GetCurrentIndex(), 0);
    EXPECT_EQ(last->cleaned, 1);
    EXPECT_FALSE(wizard.ButtonPrevClicked());

    first->open = false;  // a refusing page keeps the dialog where it is
    EXPECT_FALSE(wizard.ButtonNextClicked());
    EXPECT_EQ(wizard.GetCurrentIndex(), 0);

    // Next on the last page accepts the dialog after the page validated.
    first->open = true;
    wizard.SetCurrentIndex(2);
    guitest::WhenModal([&wizard](QWidget*) { EXPECT_TRUE(wizard.ButtonNextClicked()); });
    EXPECT_EQ(wizard.exec(), QDialog::Accepted);

    // A plain widget page has no validation and lets the user go on.
    TestWizard plain;
    plain.AddPage(new QWidget);
    plain.AddPage(new QWidget);
    EXPECT_TRUE(plain.ButtonNextClicked());
    EXPECT_EQ(plain.GetCurrentIndex(), 1);
}

TEST(WizardDialog, BreadcrumbSeparatorsMarkFirstMiddleAndLastPage)
{
    TestWizard wizard;
    for (const char* title : {"Source", "Options", "Target"})
        wizard.AddPage(new GatePage(title));
    QList<int> widths;
    QStringList texts;
    QLayout* header = wizard.GetHeader()->layout();
    for (int i = 0; i < header->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(header->itemAt(i)->widget());
        if (!label)
            continue;
        if (label->objectName() == "WizardSeparator")
            widths.append(label->pixmap(Qt::ReturnByValue).width());
        else if (!label->text().isEmpty())
            texts.append(label->text());
    }
    EXPECT_EQ(widths, (QList<int>{19, 10, 6}));  // kinds 4, 2, 1
    EXPECT_EQ(texts, (QStringList{"  Source  ", "  Options  ", "  Target  "}));

    // A banner pixmap replaces the breadcrumb.
    QPixmap banner(50, 10);
    banner.fill(Qt::red);
    wizard.SetHeaderPixmap(banner);
    ASSERT_EQ(header->count(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(header->itemAt(0)->widget())->pixmap(Qt::ReturnByValue).size(), QSize(50, 10));
}

TEST(WizardDialog, SeparatorAndArrowPictures)
{
    std::unique_ptr<QLabel> last(WizardDialog::MakeSeparatorLabel(1, Qt::red));
    const QImage image = last->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(image.size(), QSize(6, 15));
    EXPECT_EQ(QColor(image.pixel(3, 7)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(0, 7)), 0);
    std::unique_ptr<QLabel> arrow(WizardDialog::MakeArrowLabel(Qt::blue));
    const QImage head = arrow->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(head.size(), QSize(36, 48));
    EXPECT_EQ(QColor(head.pixel(5, 24)), QColor(Qt::blue));
    EXPECT_EQ(qAlpha(head.pixel(30, 5)), 0);
}

}  // namespace
